// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The preview's G-code parser and the compact path it builds: figures of
// small jobs worked out by hand, the moves and their lines read back, the
// refusals, and the chunked parse a worker thread runs.
#include "job/toolpathparser.h"
#include "job/toolpathreader.h"

#include <QtTest>

#include <atomic>
#include <cmath>

namespace {

// Each test feeds a short G-code text to the parser, takes the path out of it and compares moves,
// bounds, lengths, times and line numbers with values worked out apart from the parser. The table
// tests get their rows from a function ending in _data and run once per row, while the others
// build their own text. Accepted jobs mostly go through the helper parse(). Tests of refusals, of
// the path's size limit and of cancelling drive the parser directly, because they look at its
// state after parseAll() has returned false. The slots share no state, so they can run in any
// order or alone.
constexpr double Pi = 3.14159265358979323846;
// The figures are computed in double precision from the file's numbers; the
// moves' end points are kept to the micrometre.
constexpr double Exact = 1e-9;
// Slightly over 0.001, so that a difference of one whole micrometre still passes after binary
// rounding.
constexpr double Micrometre = 0.0011;

// What is left of one parse once its parser is gone. A refused text fills it too, with the moves
// read before the refusal, so a test has to look at error before it relies on path.
struct Parsed
{
    ToolPath path;
    QString error;
    qint64 errorLine = 0;
};

// Runs the whole text in one go. The result of parseAll() is dropped here, so a refusal shows only
// in error and errorLine. The parser works on the bytes of text by pointer and length, which must
// stay alive until takePath() has returned.
Parsed parse(const QByteArray &text)
{
    ToolPathParser parser(text.constData(), text.size());
    parser.parseAll();
    Parsed parsed;
    parsed.error = parser.errorMessage();
    parsed.errorLine = parser.errorLine();
    parsed.path = parser.takePath();
    return parsed;
}

// Compares axis by axis, not by distance, and a difference equal to the tolerance passes. A NaN on
// either side fails, since comparisons with NaN are false.
bool near(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::fabs(a.x() - b.x()) <= tolerance && std::fabs(a.y() - b.y()) <= tolerance;
}

// Compares opposite corners instead of position and size, so an error in a width shows up at the
// right or bottom edge.
bool near(const QRectF &a, const QRectF &b)
{
    return near(a.topLeft(), b.topLeft(), Exact) && near(a.bottomRight(), b.bottomRight(), Exact);
}

// Text for a failed comparison, in the order of box()'s arguments. Numbers come out with six
// significant digits, so a mismatch near 1e-9 can print as the expected figures.
QByteArray describe(const QRectF &r)
{
    return QByteArray::number(r.left()) + "," + QByteArray::number(r.top()) + " to "
        + QByteArray::number(r.right()) + "," + QByteArray::number(r.bottom());
}

// G-code's Y grows upwards while QRectF calls its smaller Y the top, so the job's lower edge goes
// into top(). With box(0, -15, 15, 5), top() is -15, bottom() is 5 and the height is 20.
QRectF box(double left, double bottom, double right, double top)
{
    return QRectF(QPointF(left, bottom), QPointF(right, top));
}

} // namespace

class TestToolPath : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data before its namesake, which then runs once for each row
    // added. The pairing is by name, so both have to be renamed together.
    void figures_data();
    void figures();
    void movesAndLines();
    void linesOfALongJob();
    void arcChordsFollowTheArc_data();
    void arcChordsFollowTheArc();
    void powerKeptPerMove();
    void storedPositionBreaksThePath();
    void refusals_data();
    void refusals();
    void tooManyMovesForTheFile();
    void chunksReportProgressAndCancel();
    void emptyAndCommentOnlyFiles_data();
    void emptyAndCommentOnlyFiles();
};

// Every figure of a job: bounds of the burning moves and of all moves,
// lengths, and the estimate at 3000 mm/min travel. Worked out by hand.
void TestToolPath::figures_data()
{
    QTest::addColumn<QByteArray>("text");
    // -1 marks a job with an arc, whose number of chords is left open. Other rows give the exact
    // count.
    QTest::addColumn<int>("moves");
    QTest::addColumn<QRectF>("workBounds");
    // Takes in the starting point 0,0 as well, which is why a job that first travels to 10,10
    // still has bounds from 0,0. workBounds begins where the first burning move starts.
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<double>("workLength");
    QTest::addColumn<double>("travelLength");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("lines");

    // Length of a move of 1 mm in both X and Y, so that G0 X10 Y10 from the start is 10 *
    // diagonal, about 14.14 mm.
    const double diagonal = std::sqrt(2.0);
    // Travel at 3000 mm/min: 50 mm a second.
    QTest::newRow("absolute") << QByteArray("G0 X10 Y10\nG1 X20 Y10 F600 S100\nG1 X20 Y30\n") << 3
                              << box(10, 10, 20, 30) << box(0, 0, 20, 30) << 30.0 << 10 * diagonal
                              << 3.0 + 10 * diagonal / 50 << qint64(3);
    // The head goes to 5,5, then 15,5 and 15,-15, and G90 makes the last X0 Y0 the origin again.
    // The burn is 10 + 20 + 15 * diagonal at F1200, which is 20 mm a second.
    QTest::newRow("relative, then absolute")
        << QByteArray("G91\nG0 X5 Y5\nG1 X10 F1200 S1\nG1 Y-20\nG90\nG1 X0 Y0\n") << 4
        << box(0, -15, 15, 5) << box(0, -15, 15, 5) << 30 + 15 * diagonal << 5 * diagonal
        << (30 + 15 * diagonal) / 20 + 5 * diagonal / 50 << qint64(6);
    // F10 is read in inches, 254 mm/min, and keeps that speed after G21. The burns take 25.4 mm in
    // 6 s and 50.8 mm in 12 s, together the 18 s below. Reading the kept 10 as millimetres after
    // G21 would give a far longer time.
    QTest::newRow("inches, feed in inches, back to mm")
        << QByteArray("G20\nG0 X1 Y1\nG1 X2 F10 S5\nG21 G1 X0\n") << 3 << box(0, 25.4, 50.8, 25.4)
        << box(0, 0, 50.8, 25.4) << 76.2 << 25.4 * diagonal << 18 + 25.4 * diagonal / 50
        << qint64(4);
    QTest::newRow("relative inches")
        << QByteArray("G91 G20 G1 X1 F60 S1\nX1\n") << 2 << box(0, 0, 50.8, 0) << box(0, 0, 50.8, 0)
        << 50.8 << 0.0 << 2.0 << qint64(2);
    QTest::newRow("words run together, lower case")
        << QByteArray("g00x3.y4.\ng1x0.y0.f300s10\n") << 2 << box(0, 0, 3, 4) << box(0, 0, 3, 4)
        << 5.0 << 5.0 << 1.0 + 0.1 << qint64(2);
    // The first line has no G word and counts as travel. The G1 line without coordinates makes no
    // move but sets the mode for the two bare X lines after it, hence three moves from four lines.
    QTest::newRow("modal G: bare coordinates")
        << QByteArray("X1 Y1\nG1 F60 S1\nX2\nX3\n") << 3 << box(1, 1, 3, 1) << box(0, 0, 3, 1)
        << 2.0 << diagonal << 2 + diagonal / 50 << qint64(4);
    QTest::newRow("comments, settings, blank lines, mixed line ends")
        << QByteArray("$32=1\r\n(start)\r\n\r\nG0 X1 ; go\rG1 X2 (burn) S3 F60\n%\n\n") << 2
        << box(1, 0, 2, 0) << box(0, 0, 2, 0) << 1.0 << 1.0 << 1.02 << qint64(7);
    QTest::newRow("spaces between letter and number, signs")
        << QByteArray("G1 X -2 Y +3 F 600 S 7\n") << 1 << box(-2, 0, 0, 3) << box(-2, 0, 0, 3)
        << std::hypot(2, 3) << 0.0 << std::hypot(2, 3) / 10 << qint64(1);
    // The two S0 moves count as travel in length but run at the feed: 40 mm at 10 mm a second
    // gives 4 s. At the travel speed their 20 mm would take 0.4 s and the total would be 2.4 s.
    QTest::newRow("S0 moves do not burn")
        << QByteArray("G1 X10 S0 F600\nG1 X20 S500\nG1 X30\nG1 X40 S0\n") << 4 << box(10, 0, 30, 0)
        << box(0, 0, 40, 0) << 20.0 << 20.0 << 4.0 << qint64(4);
    // A file with no S word at all differs from one that says S0: its G1 moves count as burning.
    QTest::newRow("no power words: the machine's power burns")
        << QByteArray("G1 X10 Y5 F600\nG0 X50\n") << 2 << box(0, 0, 10, 5) << box(0, 0, 50, 5)
        << std::hypot(10, 5) << 40.0 << std::hypot(10, 5) / 10 + 0.8 << qint64(2);
    // 10 mm in 0.6 s means a default feed of 1000 mm/min.
    QTest::newRow("no feed: the default feed")
        << QByteArray("G1 X10 S1\n") << 1 << box(0, 0, 10, 0) << box(0, 0, 10, 0) << 10.0 << 0.0
        << 0.6 << qint64(1);
    // P counts seconds: 1 s for the move and 1.5 s of waiting. The dwell adds a line but no move.
    QTest::newRow("dwell") << QByteArray("G1 X10 S1 F600\nG4 P1.5\n") << 1 << box(0, 0, 10, 0)
                           << box(0, 0, 10, 0) << 10.0 << 0.0 << 2.5 << qint64(2);
    // After G92 the head's place at 10,10 is called 0,0, so X5 ends at 15,10 in the path's
    // coordinates. Once G92.1 has dropped the shift, X0 Y0 is the true origin, hypot(15, 10) away.
    QTest::newRow("G92 shifts the coordinates, G92.1 takes it back")
        << QByteArray("G0 X10 Y10\nG92 X0 Y0\nG1 X5 S1 F600\nG92.1\nG0 X0 Y0\n") << 3
        << box(10, 10, 15, 10) << box(0, 0, 15, 10) << 5.0 << 10 * diagonal + std::hypot(15, 10)
        << 0.5 + (10 * diagonal + std::hypot(15, 10)) / 50 << qint64(5);
    // Lengths and bounds have to match the true arc to 1e-9. Sums over the chords would fall short
    // of 5 * Pi, so the figures cannot be taken from the chords.
    QTest::newRow("arc by I J, clockwise half circle over the top")
        << QByteArray("G2 X10 Y0 I5 J0 F600 S1\n") << -1 << box(0, 0, 10, 5) << box(0, 0, 10, 5)
        << 5 * Pi << 0.0 << 5 * Pi / 10 << qint64(1);
    QTest::newRow("arc by I J, counter-clockwise half circle under")
        << QByteArray("G3 X10 Y0 I5 F600 S1\n") << -1 << box(0, -5, 10, 0) << box(0, -5, 10, 0)
        << 5 * Pi << 0.0 << 5 * Pi / 10 << qint64(1);
    QTest::newRow("arc quarter counter-clockwise")
        << QByteArray("G0 X10\nG3 X0 Y10 I-10 J0 S1 F600\n") << -1 << box(0, 0, 10, 10)
        << box(0, 0, 10, 10) << 5 * Pi << 10.0 << 5 * Pi / 10 + 0.2 << qint64(2);
    // Two circles of radius 10 pass through 0,0 and 10,10, with centres at 10,0 and 0,10.
    // Clockwise, a positive R takes the first and turns 90 degrees, for a length of 5 * Pi.
    QTest::newRow("arc by R, the short way")
        << QByteArray("G2 X10 Y10 R10 S1 F600\n") << -1 << box(0, 0, 10, 10) << box(0, 0, 10, 10)
        << 5 * Pi << 0.0 << 5 * Pi / 10 << qint64(1);
    // The negative R picks the centre 0,10 and turns 270 degrees, so the arc reaches X -10 and Y
    // 20, well outside the box of its two ends.
    QTest::newRow("arc by R < 0, the long way")
        << QByteArray("G2 X10 Y10 R-10 S1 F600\n") << -1 << box(-10, 0, 10, 20)
        << box(-10, 0, 10, 20) << 15 * Pi << 0.0 << 15 * Pi / 10 << qint64(1);
    // With a centre given, an end equal to the start means a whole turn, not an empty move.
    QTest::newRow("full circle") << QByteArray("G0 X10\nG2 X10 Y0 I-10 J0 S1 F600\n") << -1
                                 << box(-10, -10, 10, 10) << box(-10, -10, 10, 10) << 20 * Pi
                                 << 10.0 << 2 * Pi + 0.2 << qint64(2);
    // I5 is the centre's own X here. Taken as an offset from the start at X10 it would put the
    // centre at 15, and the end at X0 would not lie on that circle.
    QTest::newRow("arc centre absolute (G90.1)")
        << QByteArray("G90.1 G0 X10\nG2 X0 Y0 I5 J0 S1 F600\n") << -1 << box(0, -5, 10, 0)
        << box(0, -5, 10, 0) << 5 * Pi << 10.0 << 5 * Pi / 10 + 0.2 << qint64(2);
    // Radius 25.4 mm at 60 inches a minute is one radius a second, so the half circle takes Pi
    // seconds.
    QTest::newRow("arc in inches, relative end")
        << QByteArray("G20 G91 G3 X-2 Y0 I-1 J0 S1 F60\n") << -1 << box(-50.8, 0, 0, 25.4)
        << box(-50.8, 0, 0, 25.4) << 25.4 * Pi << 0.0 << 25.4 * Pi / (60 * 25.4) * 60 << qint64(1);
}

void TestToolPath::figures()
{
    QFETCH(QByteArray, text);
    QFETCH(int, moves);
    QFETCH(QRectF, workBounds);
    QFETCH(QRectF, bounds);
    QFETCH(double, workLength);
    QFETCH(double, travelLength);
    QFETCH(double, seconds);
    QFETCH(qint64, lines);

    const Parsed parsed = parse(text);
    // Checked first, because the figures of a refused job cover only the moves before the refusal.
    QCOMPARE(parsed.error, QString());
    const ToolPath &path = parsed.path;
    if (moves >= 0)
        QCOMPARE(path.size(), qint64(moves));
    else
        QVERIFY2(path.size() > 4, "an arc is drawn as chords");
    QVERIFY(path.hasWork());
    QVERIFY2(near(path.workBounds(), workBounds), describe(path.workBounds()));
    QVERIFY2(near(path.bounds(), bounds), describe(path.bounds()));
    QVERIFY2(std::fabs(path.workLength() - workLength) < Exact,
             QByteArray::number(path.workLength(), 'g', 17));
    QVERIFY2(std::fabs(path.travelLength() - travelLength) < Exact,
             QByteArray::number(path.travelLength(), 'g', 17));
    QVERIFY2(std::fabs(path.estimatedSeconds(3000) - seconds) < Exact,
             QByteArray::number(path.estimatedSeconds(3000), 'g', 17));
    QCOMPARE(path.lineCount(), lines);
    // Every move lies within the job's bounds (to the micrometre).
    const QRectF outer = bounds.adjusted(-Micrometre, -Micrometre, Micrometre, Micrometre);
    // The box is made from the expected bounds, not the path's own, so a wrong bounds() cannot
    // hide a stray move.
    for (ToolPathReader reader(path); !reader.atEnd();) {
        const ToolPath::Move move = reader.next();
        // next() has already moved the reader on, so the number printed counts moves from 1.
        QVERIFY2(outer.contains(move.end), QByteArray::number(reader.index()));
        QVERIFY(move.line >= 1 && move.line <= lines);
    }
}

void TestToolPath::movesAndLines()
{
    const Parsed parsed = parse("G0 X1.5 Y-2.25\n\n; c\nG1 X2 S255 F100\r\nG1 X3.001\n(x)\n"
                                "G1 Y7 S0.5\n");
    QCOMPARE(parsed.error, QString());
    const ToolPath &path = parsed.path;
    QCOMPARE(path.size(), qint64(4));
    QCOMPARE(path.lineCount(), qint64(7));

    struct Expected
    {
        QPointF end;
        qint64 line;
        bool working;
        float power;
    };
    const Expected expected[] = {{QPointF(1.5, -2.25), 1, false, 0.0f},
                                 {QPointF(2, -2.25), 4, true, 255.0f},
                                 {QPointF(3.001, -2.25), 5, true, 255.0f},
                                 {QPointF(3.001, 7), 7, true, 0.5f}};
    // Moves are numbered from 0, while positionAfter() takes a count of moves done: the end of
    // move i is the position after i + 1.
    for (int i = 0; i < 4; ++i) {
        const ToolPath::Move move = path.move(i);
        QCOMPARE(move.end, expected[i].end);
        QCOMPARE(move.line, expected[i].line);
        QCOMPARE(move.working, expected[i].working);
        QCOMPARE(move.power, expected[i].power);
        QVERIFY(move.joined);
        QCOMPARE(path.positionAfter(i + 1), expected[i].end);
    }
    QCOMPARE(path.positionAfter(0), ToolPath::start());
    // A count beyond the last of the 4 moves gives the end of the path.
    QCOMPARE(path.positionAfter(99), QPointF(3.001, 7));
    QCOMPARE(path.maxPower(), 255.0f);

    // Moves done once the machine has taken a line: blank and comment lines
    // carry none.
    const qint64 through[] = {0, 1, 1, 1, 2, 3, 3, 4, 4};
    for (qint64 line = 0; line <= 8; ++line)
        QCOMPARE(path.movesThroughLine(line), through[line]);
}

// Thousands of moves, so that the keys matter: every move's end and line read
// back, from the start and from any place, and the moves of every line.
void TestToolPath::linesOfALongJob()
{
    QByteArray text;
    QVector<QPointF> ends;
    QVector<qint64> lineOfMove;
    qint64 line = 0;
    for (int i = 0; i < 5000; ++i) {
        // Comment lines, blank lines and a line of two moves' worth of
        // words (the second X wins) now and then.
        if (i % 7 == 3) {
            text += "; scanline\n";
            ++line;
        }
        // Both extras can fall on the same move: i = 38 gives 3 modulo 7 and 5 modulo 11, so its
        // line comes 5 after that of move 37.
        if (i % 11 == 5) {
            text += "\n\n\n";
            line += 3;
        }
        // Rows of 300 points 0.1 mm apart. The row number comes from an integer division, so Y
        // stays level for 300 moves and then steps by 0.1, from -20 up to -18.4.
        const double x = (i % 300) * 0.1;
        const double y = (i / 300) * 0.1 - 20;
        text += QStringLiteral("G1 X%1 Y%2 S%3\n")
                    .arg(x, 0, 'f', 1)
                    .arg(y, 0, 'f', 1)
                    .arg(i % 256)
                    .toLatin1();
        ++line;
        // 3 * 0.1 is not quite 0.3 in binary. Rounding to the micrometre gives the nearest double
        // to the figure printed in the text, which the 1e-9 comparison below needs.
        ends << QPointF(std::round(x * 1000) / 1000, std::round(y * 1000) / 1000);
        lineOfMove << line;
    }
    const Parsed parsed = parse(text);
    QCOMPARE(parsed.error, QString());
    const ToolPath &path = parsed.path;
    QCOMPARE(path.size(), qint64(ends.size()));
    QCOMPARE(path.lineCount(), line);

    ToolPathReader reader(path);
    for (int i = 0; i < ends.size(); ++i) {
        // index() names the move that next() is about to return, so it is read first.
        QCOMPARE(reader.index(), qint64(i));
        const ToolPath::Move move = reader.next();
        QVERIFY2(near(move.end, ends[i], 1e-9), QByteArray::number(i));
        QCOMPARE(move.line, lineOfMove[i]);
        QCOMPARE(move.power, float(i % 256));
    }
    QVERIFY(reader.atEnd());
    for (int i : {0, 1, 63, 64, 65, 127, 128, 2500, 4999}) {
        QCOMPARE(path.move(i).line, lineOfMove[i]);
        // A reader opened at move i stands where move i - 1 ended, or at the start for move 0.
        ToolPathReader from(path, i);
        QCOMPARE(from.position(), i == 0 ? ToolPath::start() : ends[i - 1]);
    }
    int move = 0;
    for (qint64 l = 0; l <= line + 1; ++l) {
        // Line numbers in lineOfMove only rise, so one running count is enough: it stops at the
        // first move beyond line l. The outer loop goes one line past the end, where the count
        // must stay the same.
        while (move < lineOfMove.size() && lineOfMove[move] <= l)
            ++move;
        QCOMPARE(path.movesThroughLine(l), qint64(move));
    }
}

// An arc becomes chords whose ends lie on it and whose middles stay within
// the tolerance, ending exactly at the arc's end; all on the arc's line.
void TestToolPath::arcChordsFollowTheArc_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("radius");
    QTest::addColumn<QPointF>("end");

    QTest::newRow("small") << QByteArray("G0 X1\nG2 X-1 Y0 I-1 J0 S1\n") << QPointF(0, 0) << 1.0
                           << QPointF(-1, 0);
    QTest::newRow("large, capped chords") << QByteArray("G0 X500\nG3 X500 Y0 I-500 J0 S1\n")
                                          << QPointF(0, 0) << 500.0 << QPointF(500, 0);
    // From 0,-3 to 3,0 the short counter-clockwise way is a quarter turn about 0,0. The other
    // circle of radius 3 is centred on 3,-3 and would take 270 degrees.
    QTest::newRow("by R") << QByteArray("G0 Y-3\nG3 X3 Y0 R3 S1\n") << QPointF(0, 0) << 3.0
                          << QPointF(3, 0);
}

void TestToolPath::arcChordsFollowTheArc()
{
    QFETCH(QByteArray, text);
    QFETCH(QPointF, centre);
    QFETCH(double, radius);
    QFETCH(QPointF, end);

    const Parsed parsed = parse(text);
    QCOMPARE(parsed.error, QString());
    const ToolPath &path = parsed.path;
    QVERIFY(path.size() >= 3);
    // One travel move, then at most the capped number of chords.
    QVERIFY(path.size() <= 1 + ToolPathParser::MaxArcSegments);
    // A chord's middle lies radius * (1 - cos(half its angle)) inside the arc. A full circle in N
    // chords has a half angle of Pi / N; four chords at radius 1 would stray by 0.29. Once the cap
    // holds on a large circle this gap can exceed ArcTolerance, so the larger of the two applies.
    const double sagittaOfCap = radius * (1 - std::cos(Pi / ToolPathParser::MaxArcSegments));
    const double tolerance = std::max(ToolPathParser::ArcTolerance, sagittaOfCap) + Micrometre;
    // Starts at move 1, past the travel, so that position() is the arc's start and the first chord
    // has its true middle.
    ToolPathReader reader(path, 1);
    QPointF previous = reader.position();
    while (!reader.atEnd()) {
        const ToolPath::Move move = reader.next();
        QCOMPARE(move.line, qint64(2));
        QVERIFY(move.working);
        const QPointF middle = (previous + move.end) / 2;
        QVERIFY(std::fabs(QLineF(centre, move.end).length() - radius) < Micrometre);
        // The middle of a chord lies on the inner side of the circle, so only the shortfall from
        // the radius needs a limit.
        QVERIFY(radius - QLineF(centre, middle).length() <= tolerance);
        previous = move.end;
    }
    QCOMPARE(previous, end);
}

void TestToolPath::powerKeptPerMove()
{
    const Parsed parsed = parse("G1 X1 S1000 F100\nG0 X2\nG1 X3 S12.5\nG1 X4 S2047\nM5\nG1 X5\n");
    QCOMPARE(parsed.error, QString());
    const float powers[] = {1000, 1000, 12.5f, 2047, 2047};
    // M5 puts the laser off: the last move burns nothing.
    const bool working[] = {true, false, true, true, false};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(parsed.path.move(i).power, powers[i]);
        QCOMPARE(parsed.path.move(i).working, working[i]);
    }
    QCOMPARE(parsed.path.maxPower(), 2047.0f);
}

// Where a return to a stored position takes the head is in the machine, not
// in the file: no move to a guessed place, and the next move starts unknown.
void TestToolPath::storedPositionBreaksThePath()
{
    const Parsed parsed = parse("G0 X10\nG28\nG0 X20 Y5\nG1 X30 S1 F600\nG30 X1\n");
    QCOMPARE(parsed.error, QString());
    const ToolPath &path = parsed.path;
    QCOMPARE(path.storedPositionLine(), qint64(2));
    QCOMPARE(path.size(), qint64(3));
    QVERIFY(path.move(0).joined);
    // joined is false when the move's start is unknown. Its end is given by the file, so the path
    // is certain again from 20,5 and the next move is joined.
    QVERIFY(!path.move(1).joined);
    QCOMPARE(path.move(1).end, QPointF(20, 5));
    QVERIFY(path.move(2).joined);
    // The move from the unknown place has no length.
    QCOMPARE(path.travelLength(), 10.0);
    QCOMPARE(path.workLength(), 10.0);
    QCOMPARE(path.bounds(), box(0, 0, 30, 5));

    QVERIFY(parse("G28\nG2 X1 I1\n").error.contains("unknown position"));
}

void TestToolPath::refusals_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    // Moves kept from the lines before the refused one. The refused line itself adds none.
    QTest::addColumn<int>("movesBefore");

    QTest::newRow("coordinate 99999999")
        << QByteArray("G0 X1\nG1 X99999999\n")
        << "line 2: the move goes to X 99999999 mm, beyond ±100000 mm" << 1;
    // A 1 and 308 zeros make the 309 digits. The column is that of the letter Y, not of the place
    // where the number grew too long.
    QTest::newRow("309 digits") << QByteArray("G1 Y1" + QByteArray(308, '0') + "\n")
                                << "line 1, column 4: the number of Y is too long" << 0;
    QTest::newRow("no exponent: E is a word of its own")
        << QByteArray("G1 X1e400 Y-100001\n")
        << "line 1: the move goes to Y -100001 mm, beyond ±100000 mm" << 0;
    QTest::newRow("NaN") << QByteArray("G0 X0\nG1 XNaN Y0\n") << "line 2, column 4: X has no number"
                         << 1;
    QTest::newRow("inf") << QByteArray("G1 Y-inf\n") << "line 1, column 4: Y has no number" << 0;
    // The limit applies to the place reached, 60000 + 60000, not to the number written in the
    // word.
    QTest::newRow("relative moves run off")
        << QByteArray("G91\nG1 X60000\nG1 X60000\n")
        << "line 3: the move goes to X 120000 mm, beyond ±100000 mm" << 1;
    // The limit is checked after conversion: 4000 * 25.4 = 101600 mm.
    QTest::newRow("inches run off")
        << QByteArray("G20 G0 X4000\n") << "line 1: the move goes to X 101600 mm, beyond ±100000 mm"
        << 0;
    QTest::newRow("negative power")
        << QByteArray("G1 X1 S-1\n") << "line 1: power S -1 is outside 0 to 65504" << 0;
    QTest::newRow("huge power") << QByteArray("G1 X1 S1000000000\n")
                                << "line 1: power S 1000000000 is outside 0 to 65504" << 0;
    QTest::newRow("dwell out of range")
        << QByteArray("G4 P-1\n") << "line 1: dwell P -1 is out of range" << 0;
    QTest::newRow("arc without centre")
        << QByteArray("G1 X1\nG2 X10 Y0 F100\n") << "line 2: arc with neither I, J nor R" << 1;
    // The ends are 10 mm apart, so a radius under 5 cannot span them.
    QTest::newRow("arc radius too small")
        << QByteArray("G2 X10 Y0 R2\n") << "line 1: arc radius R 2 is too small to reach its end"
        << 0;
    // Any number of circles of one radius pass through a single point, so R alone does not fix a
    // centre.
    QTest::newRow("arc by R back to its start")
        << QByteArray("G2 X0 Y0 R2\n") << "line 1: arc by R that ends where it starts" << 0;
    // The centre is 4,0 and the start lies 4 mm from it, but the end lies 6 mm away, hence the 2
    // mm in the message.
    QTest::newRow("arc end off its circle")
        << QByteArray("G2 X10 Y0 I4 J0\n") << "line 1: the arc's end lies 2.000 mm off its circle"
        << 0;
    QTest::newRow("arc of radius 0")
        << QByteArray("G3 X0 Y0 I0 J0\n") << "line 1: arc of radius 0" << 0;
    QTest::newRow("arc in another plane")
        << QByteArray("G18\nG2 X1 I1\n") << "line 2: arc outside the XY plane (G18, G19)" << 0;
    // The first circle is centred on 99998 and just touches 99999. The second ends at the same
    // permitted point but is centred on 100009 and swings out to 100019, so checking the end alone
    // would let it pass.
    QTest::newRow("arc reaching beyond")
        << QByteArray("G0 X99999\nG2 X99999 Y0 I-1 J0\nG2 X99999 Y0 I10 J0\n")
        << "line 3: the arc reaches beyond ±100000 mm" << 1 + 23; // 23 chords: 1 mm radius
    QTest::newRow("stray character")
        << QByteArray("G1 X10 @\n") << "line 1, column 8: unexpected character '@'" << 0;
    QTest::newRow("binary") << QByteArray("G1 X1\n\x01\x02\x03", 9)
                            << "line 2, column 1: control byte 0x01" << 1;
    // The length is given because the literal holds a NUL, where a QByteArray made from the bare
    // literal would stop.
    QTest::newRow("NUL") << QByteArray("G1 X1\nG1\0X2\n", 12)
                         << "line 2, column 3: control byte 0x00" << 1;
    // The two bytes of the first ü count as one column, which puts the second at 11 and not 12.
    // Inside a comment the letter is accepted, outside it is refused.
    QTest::newRow("columns count characters")
        << QByteArray("(\xC3\xBC) G1 X1 \xC3\xBC\n") << "line 1, column 11: byte 0xC3" << 0;
    QTest::newRow("realtime stop in a line")
        << QByteArray("G1 X1 !\n")
        << "line 1: \"!\" at line 1, column 7 (the machine takes it as a stop wherever it stands)"
        << 0;
    QTest::newRow("checksum") << QByteArray("N10 G1 X1*57\n")
                              << "line 1, column 10: a \"*\" checksum, which the firmware does not "
                                 "take"
                              << 0;
    QTest::newRow("text after the program's end")
        << QByteArray("G1 X1\nM2\nG0 X0\n")
        << "line 3: text after the program's end (M2 or M30 at line 2)" << 1;
}

void TestToolPath::refusals()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QFETCH(int, movesBefore);

    ToolPathParser parser(text.constData(), text.size());
    QVERIFY(!parser.parseAll());
    // A refusal counts as the end, so a loop that runs until atEnd() stops. The parseChunk() below
    // shows that a refused parser does not go on.
    QVERIFY(parser.atEnd());
    QVERIFY(parser.failed());
    QCOMPARE(parser.errorMessage(), message);
    // The line the message names is the one errorLine() gives.
    const QRegularExpressionMatch named = QRegularExpression("^line (\\d+)[,:]").match(message);
    QVERIFY(named.hasMatch());
    QCOMPARE(parser.errorLine(), named.captured(1).toLongLong());
    QVERIFY(!parser.parseChunk());
    const ToolPath path = parser.takePath();
    QCOMPARE(path.size(), qint64(movesBefore));
    QVERIFY(std::isfinite(path.bounds().width()) && std::isfinite(path.bounds().height()));
    // Also makes sure that a refused arc has left no chords behind.
    for (ToolPathReader reader(path); !reader.atEnd();)
        QVERIFY(reader.next().line < parser.errorLine());
}

// Full circles of 100 mm on lines of 8 bytes: each would take hundreds of
// bytes of path. The parse stops with a message before the path takes more
// than twice the file.
void TestToolPath::tooManyMovesForTheFile()
{
    QByteArray text = "G0 X100\n";
    // With neither X nor Y each line ends where it starts, which makes it a full circle about 0,0.
    while (text.size() < 400000)
        text += "G2 I-100\n";
    ToolPathParser parser(text.constData(), text.size());
    QVERIFY(!parser.parseAll());
    QVERIFY2(parser.errorMessage().contains("too many moves"), qPrintable(parser.errorMessage()));
    // The slack lets a short file take more than twice its size, so the refusal must not come
    // within the first thousand lines.
    QVERIFY(parser.errorLine() > 1000);
    const ToolPath path = parser.takePath();
    // Measured against the bytes parsed so far, not the file's size, with room for the slack and
    // one more block.
    QVERIFY(path.heapBytes() <= 2 * parser.parsedBytes() + ToolPathParser::PathSlackBytes
                + ToolPath::LargestBlockBytes);
}

// A file of several chunks, with the longest line taken: progress grows to
// the whole file, the result does not depend on the chunks, and a cancel
// stops between two of them.
void TestToolPath::chunksReportProgressAndCancel()
{
    // The two brackets and the filler add up to exactly MaxLineBytes, not counting the line end.
    // One more character would go past the limit.
    QByteArray text = "G0 X1 Y1\n(" + QByteArray(GcodeLexer::MaxLineBytes - 2, 'c') + ")\n";
    for (int i = 0; text.size() < 5 * ToolPathParser::ChunkBytes; ++i)
        text += "G1 X" + QByteArray::number(i % 1000) + " S" + QByteArray::number(i % 7) + "\n";
    // Has no line end on purpose: the last line must still be parsed and counted.
    text += "G1 X-5 Y-6";

    ToolPathParser parser(text.constData(), text.size());
    QVector<qint64> reported;
    // The null pointer means that this run cannot be cancelled. A QCOMPARE failing inside the
    // lambda returns from the lambda only, so the parse goes on while the test is marked as
    // failed.
    QVERIFY(parser.parseAll(nullptr, [&](qint64 done, qint64 total) {
        QCOMPARE(total, qint64(text.size()));
        reported << done;
    }));
    // The text holds at least five times ChunkBytes, but a chunk may run past that size, as the
    // check on the first report allows, so fewer than five reports are accepted.
    QVERIFY(reported.size() >= 4);
    QVERIFY(std::is_sorted(reported.begin(), reported.end()));
    QVERIFY(reported.first() >= ToolPathParser::ChunkBytes);
    QCOMPARE(reported.last(), qint64(text.size()));
    const ToolPath whole = parser.takePath();
    QCOMPARE(whole.move(whole.size() - 1).end, QPointF(-5, -6));
    QCOMPARE(whole.move(whole.size() - 1).line, whole.lineCount());

    std::atomic<bool> cancel {false};
    ToolPathParser cancelled(text.constData(), text.size());
    int calls = 0;
    // The flag is set during the second report and has to be seen before another chunk is parsed,
    // so a third call would fail the test.
    QVERIFY(!cancelled.parseAll(&cancel, [&](qint64, qint64) {
        if (++calls == 2)
            cancel = true;
    }));
    QCOMPARE(calls, 2);
    // parseAll() returns false for a cancel and for a refusal alike. A caller tells them apart by
    // failed(), and after a cancel atEnd() is false as well.
    QVERIFY(!cancelled.atEnd());
    QVERIFY(!cancelled.failed());
    QVERIFY(cancelled.parsedBytes() < text.size());
}

void TestToolPath::emptyAndCommentOnlyFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("lines");
    QTest::newRow("empty") << QByteArray() << qint64(0);
    // The mark is skipped and does not count as a line, so the file is as empty as the row above.
    QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << qint64(0);
    QTest::newRow("comments only") << QByteArray("; a\n(b)\n\n$H\n") << qint64(4);
    QTest::newRow("no line end") << QByteArray("(b)") << qint64(1);
    // Words that only set modes, and a G1 without coordinates, make no move.
    QTest::newRow("modes without moves")
        << QByteArray("G21 G90 S100 F600 M3\nG1\nM5\n") << qint64(3);
}

void TestToolPath::emptyAndCommentOnlyFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, lines);
    const Parsed parsed = parse(text);
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.path.size(), qint64(0));
    QCOMPARE(parsed.path.lineCount(), lines);
    QVERIFY(!parsed.path.hasWork());
    // isNull() looks at width and height only. The bounds of all moves are checked in full on the
    // next line: the bare starting point.
    QVERIFY(parsed.path.workBounds().isNull());
    QCOMPARE(parsed.path.bounds(), QRectF(0, 0, 0, 0));
    QCOMPARE(parsed.path.estimatedSeconds(3000), 0.0);
    QCOMPARE(parsed.path.movesThroughLine(5), qint64(0));
    QCOMPARE(parsed.path.positionAfter(3), ToolPath::start());
}

// Supplies main(). The include after it brings in the meta-object code for the class, which is
// needed here because a Q_OBJECT class is declared in a .cpp file, and it has to follow the class.
QTEST_MAIN(TestToolPath)
#include "tst_toolpath.moc"
