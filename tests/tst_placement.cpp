// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// A job placed on the material: the text rewritten for a turn and a move,
// read back by the job's reader and by an independent one, and the
// two-point alignment.
#include "job/gcodeinterpreter.h"
#include "job/gcodelexer.h"
#include "job/jobplacement.h"
#include "job/jobplacer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// Checks that a job's text, rewritten for a turn and a move, still describes the same job at its
// new place. The table tests hand text to JobPlacer::place and compare the result byte for byte,
// then read the original and the placed text through the job's own interpreter and compare them
// step by step. Whole job files are also written to a temporary folder and measured by a Python
// script, whose bounds must agree with the placer's. The alignment tests go the other way: they
// derive marks from a known placement and expect JobPlacement::align to find it again. A table
// slot must run before its test, which Qt Test does by the _data suffix.
Q_DECLARE_METATYPE(JobPlacement)

namespace {

// Degrees count counter-clockwise, and the turn about the pivot comes before the move by dx and
// dy. With the pivot left at the origin, 90 degrees takes (10, 0) to (0, 10).
JobPlacement placementOf(double dx, double dy, double degrees, QPointF pivot = QPointF())
{
    JobPlacement p;
    p.dx = dx;
    p.dy = dy;
    p.degrees = degrees;
    p.pivot = pivot;
    return p;
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Every move and arc a text makes, as the job's reader sees it.
struct Reading : GcodeInterpreter::Handler
{
    // For a straight move centre stays at the origin and sweep at 0, so both mean something only
    // when arc is true. Positions are in millimetres even under G20, since the checks map them
    // with a placement given in millimetres.
    struct Step
    {
        QPointF to;
        bool arc;
        QPointF centre;
        double sweep;
        bool burns;
        qint64 line;
    };
    std::vector<Step> steps;
    // Empty when the text was read to its end. Otherwise steps still holds what came before the
    // line that stopped the reading, so check this first.
    QString error;

    void move(const GcodeInterpreter::Move &m) override
    {
        steps.push_back({QPointF(m.toX, m.toY), false, QPointF(), 0.0, m.burns, m.line});
    }
    void arc(const GcodeInterpreter::Arc &a) override
    {
        steps.push_back(
            {QPointF(a.toX, a.toY), true, QPointF(a.centreX, a.centreY), a.sweep, a.burns, a.line});
    }

    // Runs the text through lexer and interpreter line by line; the interpreter calls back into
    // move() and arc(), which fill steps. Reading stops at the first line that either of them
    // refuses.
    static Reading of(const QByteArray &text)
    {
        Reading reading;
        GcodeInterpreter interpreter(&reading);
        GcodeLexer::Line line;
        QByteArray kept;
        qint64 at = 0;
        qint64 number = 0;
        while (at < text.size()) {
            kept.clear();
            GcodeLexer::readLine(text.constData() + at, text.size() - at, &line, &kept);
            ++number;
            // A line the lexer could not read must not reach the interpreter, so the two kinds of
            // failure are told apart here and each gives its own message.
            if (line.problem != GcodeLexer::NoProblem) {
                reading.error = GcodeLexer::where(line.problem, number, line.column, line.value);
                break;
            }
            if (!interpreter.execute(line, number)) {
                reading.error = interpreter.error();
                break;
            }
            // The line's end is counted apart from its text. For a blank line endLength alone
            // moves the position on, and without it the loop would stay on that line.
            at += line.length + line.endLength;
        }
        return reading;
    }
};

// The placed text lands every move and arc where the placement puts the
// original's, line for line.
void verifyLands(const QByteArray &original, const QByteArray &placed,
                 const JobPlacement &placement, double tolerance)
{
    const Reading before = Reading::of(original);
    const Reading after = Reading::of(placed);
    // A failed check in here returns from this helper only. The test is marked as failed, but the
    // calling test function carries on after the call.
    QVERIFY2(before.error.isEmpty(), qPrintable(before.error));
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
    // The loop below indexes both lists by the original's count, so equal sizes have to be settled
    // first.
    QCOMPARE(after.steps.size(), before.steps.size());
    for (size_t i = 0; i < before.steps.size(); ++i) {
        const Reading::Step &a = before.steps[i];
        const Reading::Step &b = after.steps[i];
        const QByteArray where = QByteArray("line ") + QByteArray::number(a.line);
        // Equal line numbers mean that placing may neither add nor drop a line ahead of a move,
        // even where it adds words to one.
        QCOMPARE(b.line, a.line);
        QCOMPARE(b.arc, a.arc);
        QCOMPARE(b.burns, a.burns);
        QVERIFY2(distance(b.to, placement.map(a.to)) <= tolerance, where.constData());
        if (a.arc) {
            QVERIFY2(distance(b.centre, placement.map(a.centre)) <= tolerance, where.constData());
            // A turn and a move change neither the angle an arc spans nor its direction, so the
            // sweep is compared as it stands, without mapping.
            QVERIFY2(std::fabs(b.sweep - a.sweep) < 1e-3, where.constData());
        }
    }
}

// Needs LENSIVO_SOURCE_DIR in the environment. When it is unset the path starts at /tests/jobs/,
// and the tests then fail on an empty text unless such files exist there.
QString jobsFolder()
{
    return qEnvironmentVariable("LENSIVO_SOURCE_DIR") + QStringLiteral("/tests/jobs/");
}

// A file that cannot be opened gives the same empty array as an empty file, so callers check for
// emptiness before they use the text.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills a table,
// and the slot of the same name without the ending then runs once for each row.
class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void moves_data();
    void moves();
    void refused_data();
    void refused();
    void identityIsByteForByte_data();
    void identityIsByteForByte();
    void camJobsLandWhereTheTransformSays_data();
    void camJobsLandWhereTheTransformSays();
    void numberFormat_data();
    void numberFormat();
    void halfCircleByRadius();
    void alignment_data();
    void alignment();
    void alignmentRefused();
};

void TestPlacement::moves_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<JobPlacement>("placement");
    QTest::addColumn<QByteArray>("expected");

    // About the origin, a quarter turn takes (x, y) to (-y, x), which is enough to work out the
    // turned rows by hand.
    const JobPlacement quarter = placementOf(0, 0, 90);
    QTest::newRow("absolute, moved")
        << QByteArray("G0 X10 Y20\nG1 X30 Y20 S500\n") << placementOf(5, -3, 0)
        << QByteArray("G0 X15 Y17\nG1 X35 Y17 S500\n");
    // Without a turn the axes do not mix: X is still 15 from the line before, so G1 Y30 needs no X
    // word.
    QTest::newRow("absolute, an axis left out stays out when moved")
        << QByteArray("G0 X10 Y20\nG1 Y30\n") << placementOf(5, 0, 0)
        << QByteArray("G0 X15 Y20\nG1 Y30\n");
    // The first point (10, 0) becomes (0, 10). The second line leaves X at 10, so its point is
    // (10, 10), which becomes (-10, 10) and needs both words.
    QTest::newRow("absolute, turned: the axis left out is added")
        << QByteArray("G1 X10\nG1 Y10\n") << quarter << QByteArray("G1 X0 Y10\nG1 X-10 Y10\n");
    // The point lies 5 to the right of the pivot at X15, so half a turn puts it 5 to the left, at
    // X10.
    QTest::newRow("turned about a pivot")
        << QByteArray("G0 X20 Y10\n") << placementOf(0, 0, 180, QPointF(15, 10))
        << QByteArray("G0 X10 Y10\n");
    // The head starts at the origin, which is not placed, so the first step has to carry the whole
    // move: (10, 0) goes to (15, 2). From there on the differences between points are the same as
    // before.
    QTest::newRow("relative, moved: only the first move changes")
        << QByteArray("G91\nG1 X10\nG1 X5 Y1\n") << placementOf(5, 2, 0)
        << QByteArray("G91\nG1 X15 Y2\nG1 X5 Y1\n");
    QTest::newRow("relative, turned") << QByteArray("G91\nG1 X10\nG1 X5\n") << quarter
                                      << QByteArray("G91\nG1 X0 Y10\nG1 X0 Y5\n");
    QTest::newRow("arc by I and J, turned")
        << QByteArray("G0 X10 Y0\nG3 X0 Y10 I-10 J0\n") << quarter
        << QByteArray("G0 X0 Y10\nG3 X-10 Y0 I0 J-10\n");
    // A J left out counts as 0. Once turned, the offset (-10, 0) lies wholly along J, so the word
    // has to be added.
    QTest::newRow("arc by I alone, turned: J added")
        << QByteArray("G0 X10 Y0\nG2 X-10 Y0 I-10\n") << quarter
        << QByteArray("G0 X0 Y10\nG2 X0 Y-10 I0 J-10\n");
    // From the pivot (10, 0) the end lies at (10, 10), which 30 degrees turns to (3.66, 13.66).
    // Adding the pivot and the move of 5 gives X18.66 Y13.66, and the radius is the same at every
    // angle.
    QTest::newRow("arc by R keeps its R")
        << QByteArray("G0 X10 Y0\nG2 X20 Y10 R10\n") << placementOf(5, 0, 30, QPointF(10, 0))
        << QByteArray("G0 X15 Y0\nG2 X18.66 Y13.66 R10\n");
    QTest::newRow("absolute arc centres (G90.1)")
        << QByteArray("G90.1\nG0 X10 Y0\nG3 X0 Y10 I0 J0\n") << placementOf(1, 2, 0)
        << QByteArray("G90.1\nG0 X11 Y2\nG3 X1 Y12 I1 J2\n");
    // The placement is in millimetres whatever the text uses, so 25.4 adds exactly one inch.
    QTest::newRow("inches: the move converted")
        << QByteArray("G20\nG0 X1 Y1\n") << placementOf(25.4, 0, 0)
        << QByteArray("G20\nG0 X2 Y1\n");
    // One millimetre is 0.03937 inch, so X becomes 1.03937 and is written as 1.0394. Three places
    // would be coarser than a hundredth of a millimetre.
    QTest::newRow("inches: four places") << QByteArray("G20\nG0 X1 Y1\n") << placementOf(1, 0, 0)
                                         << QByteArray("G20\nG0 X1.0394 Y1\n");
    // The system's origin stays at (50, 5). The move goes to machine point (60, 5), is placed at
    // (65, 5), and less the offset reads X15 Y0.
    QTest::newRow("G10 offset: the line stays, the moves in its system move")
        << QByteArray("G10 L2 P2 X50 Y5\nG55\nG0 X10 Y0\n") << placementOf(5, 0, 0)
        << QByteArray("G10 L2 P2 X50 Y5\nG55\nG0 X15 Y0\n");
    // With the offset, X10 is machine point (20, 0). The turn takes that to (0, 20), and taking
    // off the offset of 10 leaves X-10 Y20.
    QTest::newRow("G10 offset, turned about the machine's origin")
        << QByteArray("G10 L2 P1 X10\nG54\nG0 X10 Y0\n") << quarter
        << QByteArray("G10 L2 P1 X10\nG54\nG0 X-10 Y20\n");
    // G92 names the spot where the head stands. The placed head stands at 110, so X5 after it
    // already means 115, which is the original's 15 moved by 100, and the word stays.
    QTest::newRow("G92: the shift follows the placed head")
        << QByteArray("G0 X10\nG92 X0\nG1 X5\n") << placementOf(100, 0, 0)
        << QByteArray("G0 X110\nG92 X0\nG1 X5\n");
    QTest::newRow("jog, relative") << QByteArray("$J=G91 X10 F1000\n") << placementOf(5, 0, 0)
                                   << QByteArray("$J=G91 X15 F1000\n");
    QTest::newRow("jog, inches, absolute")
        << QByteArray("$J=G20 X1 Y0 F40\n") << placementOf(0, 25.4, 0)
        << QByteArray("$J=G20 X1 Y1 F40\n");
    QTest::newRow("comments, spacing and other words stay")
        << QByteArray("N10 G1  X10 Y10 F300 (edge; here) ; end\n") << placementOf(1, 0, 0)
        << QByteArray("N10 G1  X11 Y10 F300 (edge; here) ; end\n");
    // The word reads as X10 because the comment splits its digits. The new number is written in
    // one piece and the comment is kept after it.
    QTest::newRow("a comment inside a word")
        << QByteArray("G1 X1(c)0\n") << placementOf(1, 0, 0) << QByteArray("G1 X11(c)\n");
    // The two characters in the comment take six bytes, so the edit lands on the right word only
    // if its place is counted in bytes.
    QTest::newRow("characters beyond ASCII in a comment before the words")
        << QByteArray("(\xC3\xA4\xF0\x9F\x98\x80) G1 X10\n") << placementOf(1, 0, 0)
        << QByteArray("(\xC3\xA4\xF0\x9F\x98\x80) G1 X11\n");
    // An added word follows the case of the line, and in the next row its spacing too: g1 x10
    // gains a lower-case y10, G1X10 a Y10 with no blank before it.
    QTest::newRow("lower case") << QByteArray("g1 x10\n") << quarter << QByteArray("g1 x0 y10\n");
    QTest::newRow("no blanks") << QByteArray("G1X10\n") << quarter << QByteArray("G1X0Y10\n");
    QTest::newRow("a machine's own M code keeps its parameters")
        << QByteArray("M96X400Y800\nG0 X10 Y0\n") << placementOf(1, 1, 0)
        << QByteArray("M96X400Y800\nG0 X11 Y1\n");
    // Two pairs of X and Y share the line. The first sets the offset of system P3 and stays, the
    // second is the target of G0 and moves.
    QTest::newRow("words of G10 on a moving line stay")
        << QByteArray("G10 L2 P3 X1 Y1 G0 X10 Y0\n") << placementOf(1, 0, 0)
        << QByteArray("G10 L2 P3 X1 Y1 G0 X11 Y0\n");
    QTest::newRow("a word given twice: the last one counts")
        << QByteArray("G0 X5 X10\n") << placementOf(1, 0, 0) << QByteArray("G0 X5 X11\n");
    // The three lines end in CR LF, in a bare CR and in nothing, and each ending has to come back
    // unchanged.
    QTest::newRow("line ends kept") << QByteArray("G0 X1\r\nG0 X2\rG0 X3") << placementOf(1, 0, 0)
                                    << QByteArray("G0 X2\r\nG0 X3\rG0 X4");
    QTest::newRow("non-move lines byte for byte")
        << QByteArray("; header\n%\n$32=1\nM4 S300\nG4 P0.5\n\nG90 G21\nG1 X1\n")
        << placementOf(2, 0, 0)
        << QByteArray("; header\n%\n$32=1\nM4 S300\nG4 P0.5\n\nG90 G21\nG1 X3\n");
}

void TestPlacement::moves()
{
    QFETCH(QByteArray, text);
    QFETCH(JobPlacement, placement);
    QFETCH(QByteArray, expected);

    const JobPlacer::Result result = JobPlacer::place(text, placement);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.text, expected);
    // Exact text pins the format, and this pins the meaning. Three decimals are off by at most
    // 0.0005 on each axis, about 0.0007 across both, which leaves a little room under 0.0011.
    verifyLands(text, result.text, placement, 0.0011);
}

void TestPlacement::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("line");
    // A fragment of the expected message, since refused() looks for it inside the error instead of
    // comparing the whole.
    QTest::addColumn<QString>("reason");

    QTest::newRow("G28") << QByteArray("G0 X1\nG28 X0 Y0\n") << qint64(2)
                         << QStringLiteral("line 2 holds G28, a return to a position stored");
    QTest::newRow("G30") << QByteArray("G0 X1\nG1 X2\nM5\nG30\n") << qint64(4)
                         << QStringLiteral("line 4 holds G30");
    QTest::newRow("G53") << QByteArray("G53 G0 X0 Y0\n") << qint64(1)
                         << QStringLiteral("line 1 holds G53, a move in the machine's own");
    QTest::newRow("jog in machine coordinates") << QByteArray("G0 X1\n$J=G53 X10 F100\n")
                                                << qint64(2) << QStringLiteral("line 2 holds G53");
    QTest::newRow("the reader's refusal") << QByteArray("G0 X1\nG1 X2 !\n") << qint64(2)
                                          << QStringLiteral("\"!\" at line 2, column 7");
    // The arc starts at X1 with its centre at X2, so the radius is 1, but its end at X10 lies 8
    // from that centre and no circle fits.
    QTest::newRow("an arc the reader cannot place")
        << QByteArray("G0 X1\nG2 X10 Y0 I1 J0\n") << qint64(2)
        << QStringLiteral("line 2 cannot be placed: the arc's end lies");
    // The move of 10 that refused() applies takes X99999 to 100009.
    QTest::newRow("placed beyond the reader's reach")
        << QByteArray("G0 X99999\n") << qint64(1)
        << QStringLiteral("line 1 cannot be placed: the move goes to X");
}

void TestPlacement::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, line);
    QFETCH(QString, reason);

    const JobPlacer::Result result = JobPlacer::place(text, placementOf(10, 0, 0));
    QVERIFY(!result.ok);
    QCOMPARE(result.line, line);
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    // A refusal leaves no text behind, not even the lines before the one that caused it, so a
    // caller cannot mistake a part for a placed job.
    QVERIFY(result.text.isEmpty());
}

void TestPlacement::identityIsByteForByte_data()
{
    QTest::addColumn<QByteArray>("text");
    for (const char *name :
         {"lightburn-cut.gcode", "lasergrbl-raster.nc", "inkscape-gcodetools.ngc"})
        QTest::newRow(name) << readFile(jobsFolder() + QLatin1String(name));
    // Holds a byte order mark, trailing zeros, a negative zero, words without a blank and mixed
    // line ends. Writing the numbers anew would turn 10.5000 into 10.5, so it shows whether words
    // were left alone.
    QTest::newRow("numbers written any way") << QByteArray("\xEF\xBB\xBFG1 X10.5000 Y-0.0 ; x\r\n"
                                                           "x1.y2\n");
}

void TestPlacement::identityIsByteForByte()
{
    QFETCH(QByteArray, text);
    // An empty text would equal its empty result and pass, so a job file that could not be read
    // has to fail here.
    QVERIFY(!text.isEmpty());
    // A full turn is no turn.
    for (const JobPlacement &placement : {JobPlacement(), placementOf(0, 0, 360, QPointF(5, 5))}) {
        const JobPlacer::Result result = JobPlacer::place(text, placement);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.text, text);
    }
}

// Job files as CAM programs write them, turned and moved: every move lands
// where the placement puts the original's, and an independent reader
// (scripts/gcode-bounds.py) finds the bounds the placer gives.
void TestPlacement::camJobsLandWhereTheTransformSays_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<JobPlacement>("placement");
    for (const char *name :
         {"lightburn-cut.gcode", "lasergrbl-raster.nc", "inkscape-gcodetools.ngc"}) {
        QTest::addRow("%s moved", name) << QString::fromLatin1(name) << placementOf(40, 25.5, 0);
        QTest::addRow("%s turned about its centre", name)
            << QString::fromLatin1(name) << placementOf(12.25, -3, 33, QPointF(40, 30));
        QTest::addRow("%s turned half", name)
            << QString::fromLatin1(name) << placementOf(0, 0, -180, QPointF(100, 100));
    }
}

void TestPlacement::camJobsLandWhereTheTransformSays()
{
    QFETCH(QString, name);
    QFETCH(JobPlacement, placement);
    const QByteArray text = readFile(jobsFolder() + name);
    QVERIFY(!text.isEmpty());
    const JobPlacer::Result result = JobPlacer::place(text, placement);
    QVERIFY2(result.ok, qPrintable(result.error));
    // Placing edits words within lines, so the number of line feeds must not change.
    QCOMPARE(result.text.count('\n'), text.count('\n'));
    verifyLands(text, result.text, placement, 0.0011);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(result.text);
    // Closing flushes what QFile still buffers. The script opens the file by its path and would
    // otherwise miss the end of the job.
    file.close();
    QProcess script;
    script.start(
        QStringLiteral("python3"),
        {qEnvironmentVariable("LENSIVO_SOURCE_DIR") + QStringLiteral("/scripts/gcode-bounds.py"),
         path});
    // Without python3 the row counts as skipped, and the comparison of bounds below does not run.
    // The checks above have been made by then.
    if (!script.waitForStarted())
        QSKIP("python3 is not there to run the independent reader");
    QVERIFY(script.waitForFinished(60000));
    QCOMPARE(script.exitCode(), 0);
    // simplified() turns line ends and runs of blanks into single blanks, so the split yields the
    // eleven fields wherever the script breaks its lines.
    const QList<QByteArray> f = script.readAllStandardOutput().simplified().split(' ');
    QCOMPARE(f.size(), 11);
    // Reads four fields in a row as two opposite corners, X before Y. The bounds of the work start
    // at field 2 and those of the whole job at field 7; the other fields are not compared.
    const auto rect = [&f](int at) {
        return QRectF(QPointF(f[at].toDouble(), f[at + 1].toDouble()),
                      QPointF(f[at + 2].toDouble(), f[at + 3].toDouble()));
    };
    // Edges are compared one by one with the tolerance of the landing checks, because QRectF's own
    // comparison would not forgive differences from rounding to three decimals.
    const auto near = [](const QRectF &a, const QRectF &b) {
        const double d = 0.0011;
        return std::fabs(a.left() - b.left()) < d && std::fabs(a.top() - b.top()) < d
            && std::fabs(a.right() - b.right()) < d && std::fabs(a.bottom() - b.bottom()) < d;
    };
    QVERIFY(result.hasWork);
    QVERIFY2(near(result.workBounds, rect(2)), f.join(' ').constData());
    QVERIFY2(near(result.bounds, rect(7)), f.join(' ').constData());
}

void TestPlacement::numberFormat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("whole") << 10.0 << 3 << QByteArray("10");
    QTest::newRow("trailing zeros") << 10.5 << 3 << QByteArray("10.5");
    QTest::newRow("rounded") << 1.23456 << 3 << QByteArray("1.235");
    QTest::newRow("inches") << 1.23456 << 4 << QByteArray("1.2346");
    // Rounded to three places this is a zero that still carries its minus sign, and the sign has
    // to go.
    QTest::newRow("never -0") << -0.0004 << 3 << QByteArray("0");
    QTest::newRow("negative") << -0.25 << 3 << QByteArray("-0.25");
    QTest::newRow("no exponent, small") << 1e-7 << 3 << QByteArray("0");
    // A general format with six significant digits would write 1.23457e+04 here. The text has to
    // stay in plain decimals and keep its three places.
    QTest::newRow("no exponent, large") << 12345.6789 << 3 << QByteArray("12345.679");
}

void TestPlacement::numberFormat()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QByteArray, text);
    QCOMPARE(JobPlacer::number(value, decimals), text);
}

// A half circle by R: rounding the placed end can leave its chord a hair
// longer than the diameter, which the reader refuses; that arc goes by its
// centre instead, and lands all the same.
void TestPlacement::halfCircleByRadius()
{
    const QByteArray text("G0 X0 Y0\nG2 X20 Y0 R10 F500\n");
    int byCentre = 0;
    // At 7 degrees the ends round to X0.721 Y-0.232 and X20.572 Y2.205. Their distance is about
    // 20.00003, a trace more than the diameter of 20.
    for (double degrees : {7.0, 13.0, 29.0, 41.0, 77.0}) {
        const JobPlacement placement = placementOf(0.3333, 0.1111, degrees, QPointF(3, 3));
        const JobPlacer::Result result = JobPlacer::place(text, placement);
        QVERIFY2(result.ok, qPrintable(result.error));
        verifyLands(text, result.text, placement, 0.0011);
        // The source text has no capital I, so finding one means that the arc was rewritten with
        // its centre.
        byCentre += result.text.contains('I') ? 1 : 0;
    }
    // Some of these turns do round the chord past the diameter.
    QVERIFY(byCentre > 0);
}

void TestPlacement::alignment_data()
{
    QTest::addColumn<JobPlacement>("truth");
    QTest::addColumn<QPointF>("jobA");
    QTest::addColumn<QPointF>("jobB");
    // The stretch is how much further apart the marks lie than the job's points, in millimetres.
    // The mismatch is what is left at each point, half the stretch, because the difference is
    // shared evenly.
    QTest::addColumn<double>("stretch");
    QTest::addColumn<double>("mismatch");

    QTest::newRow("moved") << placementOf(10, -5, 0, QPointF(30, 20)) << QPointF(10, 10)
                           << QPointF(50, 30) << 0.0 << 0.0;
    QTest::newRow("turned") << placementOf(3, 4, 25, QPointF(30, 20)) << QPointF(10, 10)
                            << QPointF(50, 30) << 0.0 << 0.0;
    QTest::newRow("turned the other way, pivot off the points")
        << placementOf(-20, 7, -140, QPointF(100, 0)) << QPointF(0, 0) << QPointF(0, 40) << 0.0
        << 0.0;
    QTest::newRow("marks 1 mm further apart than the job's points")
        << placementOf(5, 5, 10, QPointF(30, 20)) << QPointF(10, 10) << QPointF(50, 10) << 1.0
        << 0.5;
}

// Maps two job points with a known placement to get the marks, pulls the marks apart by the
// stretch, and expects align() to return the turn it started from and a miss of half the stretch.
void TestPlacement::alignment()
{
    QFETCH(JobPlacement, truth);
    QFETCH(QPointF, jobA);
    QFETCH(QPointF, jobB);
    QFETCH(double, stretch);
    QFETCH(double, mismatch);

    QPointF bedA = truth.map(jobA);
    QPointF bedB = truth.map(jobB);
    // Stretched evenly about the marks' middle.
    const QPointF middle = (bedA + bedB) / 2;
    const QPointF along = (bedB - bedA) / distance(bedA, bedB);
    bedA = middle - along * (distance(bedA, bedB) + stretch) / 2;
    // bedA has already been overwritten by the line before, so the unstretched distance is worked
    // out afresh from the job's points. With a stretch of 1, points 40 apart give marks 41 apart,
    // each 0.5 further out.
    bedB = middle + along * (distance(truth.map(jobA), truth.map(jobB)) + stretch) / 2;

    JobPlacement found;
    // No distance is negative, so the check further down fails if align() leaves this value as it
    // is.
    double miss = -1;
    QString error;
    QVERIFY(JobPlacement::align(jobA, jobB, bedA, bedB, truth.pivot, &found, &miss, &error));
    QVERIFY(error.isEmpty());
    // The pivot is handed in and kept. What align() finds is the turn and the move that go with
    // it.
    QCOMPARE(found.pivot, truth.pivot);
    // The expected miss is 0 in three rows, where a relative comparison of doubles is of no use,
    // so the difference is held against a fixed limit.
    QVERIFY(std::fabs(miss - mismatch) < 1e-9);
    // Each point misses its mark by the mismatch, the middle not at all.
    QVERIFY(std::fabs(distance(found.map(jobA), bedA) - mismatch) < 1e-9);
    QVERIFY(std::fabs(distance(found.map(jobB), bedB) - mismatch) < 1e-9);
    QVERIFY(distance(found.map((jobA + jobB) / 2), middle) < 1e-9);
    // Angles a full turn apart are the same: 220 found for -140 differs by 360, and the remainder
    // is 0.
    QVERIFY(std::fabs(std::remainder(found.degrees - truth.degrees, 360.0)) < 1e-9);
}

void TestPlacement::alignmentRefused()
{
    JobPlacement found;
    double miss = 0;
    QString error;
    // The job's points are 0.5 mm apart. So short a base gives a poor direction, as a small error
    // in a point would swing the whole job.
    QVERIFY(!JobPlacement::align(QPointF(1, 1), QPointF(1.5, 1), QPointF(0, 0), QPointF(10, 0),
                                 QPointF(), &found, &miss, &error));
    QVERIFY2(error.contains(QStringLiteral("less than 1 mm apart")), qPrintable(error));
    // Emptied so that the last check sees the message of the second refusal and not the one left
    // from the first.
    error.clear();
    // Comparisons with NaN are false, so a test such as distance < 1 would let this point through;
    // it has to be refused in its own right.
    QVERIFY(!JobPlacement::align(QPointF(0, 0), QPointF(10, 0), QPointF(qQNaN(), 0), QPointF(10, 0),
                                 QPointF(), &found, &miss, &error));
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
