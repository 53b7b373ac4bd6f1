// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// One reading of G-code: for each text, what is sent (or the refusal), the
// moves drawn and which of them burn; and where a job is taken up again.
#include "job/jobfile.h"
#include "job/jobresume.h"
#include "job/jobtextfilter.h"
#include "job/toolpathparser.h"
#include "job/toolpathreader.h"

#include <QtTest>

#include <cmath>

namespace {

// The moves of a text: "x,y" each, "*" for a burning one, "~" before one
// whose start is not known; joined by spaces.
QByteArray drawn(const QByteArray &text, QString *error)
{
    ToolPathParser parser(text.constData(), text.size());
    parser.parseAll();
    *error = parser.errorMessage();
    const ToolPath path = parser.takePath();
    QByteArray moves;
    for (ToolPathReader reader(path); !reader.atEnd();) {
        const ToolPath::Move move = reader.next();
        if (!moves.isEmpty())
            moves += ' ';
        // QByteArray::number() keeps six significant digits by default, so one inch reads 25.4. A
        // burning move to (15, 0) becomes "15,0*", and a move to (1, 0) from an unknown place
        // becomes "~1,0".
        moves += (move.joined ? "" : "~") + QByteArray::number(move.end.x()) + ','
            + QByteArray::number(move.end.y()) + (move.working ? "*" : "");
    }
    return moves;
}

} // namespace

// Qt Test runs a slot once per row of the _data slot that shares its name. oneReading() gives the
// same bytes to the filter and to the parser, which must agree on what is refused and where. The
// resume tests go through JobFile and JobResume, and the last pair compares whole files with a
// table of bounds. The slots share no state, so a row can be added without touching the others.
class TestGcode : public QObject
{
    Q_OBJECT

private slots:
    void oneReading_data();
    void oneReading();
    void resumePreamble_data();
    void resumePreamble();
    void resumeRefusals();
    void filesOfOtherPrograms_data();
    void filesOfOtherPrograms();
};

// A row with "refused: " leaves the moves empty because oneReading() returns before it compares
// them. In a row that is sent, empty moves mean that nothing may be drawn.
void TestGcode::oneReading_data()
{
    QTest::addColumn<QByteArray>("text");
    // What is sent, or "refused: " and the reason's beginning.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("moves");

    // Plain text only.
    QTest::newRow("title on a program mark") << QByteArray("%Schild \xC3\x84u\xC3\x9F"
                                                           "ere Gr\xC3\xB6\xC3\x9F"
                                                           "e 10\xC3\x97"
                                                           "20 \xE2\x80\x93 \xC3\x9C"
                                                           "bung\nG0X1\n%")
                                             << QByteArray("G0X1") << QByteArray("1,0");
    // The no-break space is the two bytes C2 A0. The refusal names A0, the second, but gives
    // column 3, where the character begins after G and 1.
    QTest::newRow("no-break space mid-line")
        << QByteArray("G1\xC2\xA0X1")
        << QByteArray("refused: byte 0xA0 at line 1, column 3 outside a comment, which firmware "
                      "of the GRBL line takes as a coolant toggle")
        << QByteArray();
    QTest::newRow("safety door in a word")
        << QByteArray("G0X1\nM117 \xC3\x84") << QByteArray("refused: byte 0x84 at line 2, column 6")
        << QByteArray();
    QTest::newRow("non-ASCII inside comments") << QByteArray("G0X1 (Gr\xC3\xB6\xC3\x9F"
                                                             "e \xC2\xA0)\n; \xE2\x80\x93")
                                               << QByteArray("G0X1") << QByteArray("1,0");
    // A comment does not shelter a control byte, unlike the bytes of the row above. Column 6
    // counts G, 0, the blank, the parenthesis and the letter before it.
    QTest::newRow("control byte in a comment")
        << QByteArray("G0 (a\x13)") << QByteArray("refused: control byte 0x13 at line 1, column 6")
        << QByteArray();
    // Comments read one way.
    QTest::newRow("nested comment")
        << QByteArray("G0 (a (b) c) X1") << QByteArray("G0  X1") << QByteArray("1,0");
    // Whichever mark opens first decides: the semicolon inside parentheses is plain text, and the
    // parenthesis after a semicolon needs no partner.
    QTest::newRow("semicolon in parentheses")
        << QByteArray("G0 (a;b) X1 ; c (d") << QByteArray("G0  X1") << QByteArray("1,0");
    QTest::newRow("a comment inside a word")
        << QByteArray("G0 X(five)5") << QByteArray("G0 X5") << QByteArray("5,0");
    // The numbers are read across blanks, "1 2" as 12 and "- 3" as -3, while the blanks are still
    // sent as they stand.
    QTest::newRow("blanks inside a number, as the firmware drops them")
        << QByteArray("G0 X1 2 Y - 3") << QByteArray("G0 X1 2 Y - 3") << QByteArray("12,-3");
    QTest::newRow("columns count past comments")
        << QByteArray("G0 (comment) X")
        << QByteArray("refused: X has no number at line 1, column 14") << QByteArray();
    // Axis words of codes that are no moves.
    QTest::newRow("driver-power line")
        << QByteArray("M96X400Y800\nG1X10S100") << QByteArray("M96X400Y800\nG1X10S100")
        << QByteArray("10,0*");
    // G10 draws nothing although it has axis words. Moves are drawn in machine coordinates, so
    // X0Y0 under an offset of 15 and 25 ends at 15,25.
    QTest::newRow("G10 L2 sets the offset, the move goes there")
        << QByteArray("G10L2P1X15.00Y25.00\nG0X0Y0") << QByteArray("G10L2P1X15.00Y25.00\nG0X0Y0")
        << QByteArray("15,25");
    // L20 gives the head's present place the named coordinates: with 5,5 called 0,0 the offset
    // becomes 5,5, and X1Y1 ends at 6,6.
    QTest::newRow("G10 L20 names the head's place")
        << QByteArray("G0X5Y5\nG10L20P1X0Y0\nG0X1Y1") << QByteArray("G0X5Y5\nG10L20P1X0Y0\nG0X1Y1")
        << QByteArray("5,5 6,6");
    QTest::newRow("another system and its offset")
        << QByteArray("G10L2P2X10Y10\nG55G0X1Y1\nG54X1Y1")
        << QByteArray("G10L2P2X10Y10\nG55G0X1Y1\nG54X1Y1") << QByteArray("11,11 1,1");
    // G53 holds for its own line: X10Y10 ignores the offset of 5, and the next line, still under
    // G0, adds it again and ends at 6,6.
    QTest::newRow("G53 in machine coordinates")
        << QByteArray("G10L2P1X5Y5\nG53G0X10Y10\nX1Y1")
        << QByteArray("G10L2P1X5Y5\nG53G0X10Y10\nX1Y1") << QByteArray("10,10 6,6");
    // Neither return draws a move, since the stored place is not in the text. The next move
    // therefore has an unknown start and carries the "~".
    QTest::newRow("G28 and G30 go to a stored place")
        << QByteArray("G28X5Y5\nG30X1\nG0X1") << QByteArray("G28X5Y5\nG30X1\nG0X1")
        << QByteArray("~1,0");
    QTest::newRow("G92 shifts the coordinates")
        << QByteArray("G0X10\nG92X0Y0\nG1X5S1") << QByteArray("G0X10\nG92X0Y0\nG1X5S1")
        << QByteArray("10,0 15,0*");
    // Modes.
    QTest::newRow("inches") << QByteArray("G20G0X1") << QByteArray("G20G0X1")
                            << QByteArray("25.4,0");
    QTest::newRow("relative") << QByteArray("G91G0X1\nX1") << QByteArray("G91G0X1\nX1")
                              << QByteArray("1,0 2,0");
    QTest::newRow("arc in another plane")
        << QByteArray("G18\nG2X1I1")
        << QByteArray("refused: arc outside the XY plane (G18, G19) at line 2") << QByteArray();
    // What burns.
    QTest::newRow("M3 with power burns, M5 puts it off")
        << QByteArray("M3S100\nG1X10\nM5\nG1X20") << QByteArray("M3S100\nG1X10\nM5\nG1X20")
        << QByteArray("10,0* 20,0");
    QTest::newRow("S0 on purpose") << QByteArray("M3S0\nG1X10\nG1X20S0")
                                   << QByteArray("M3S0\nG1X10\nG1X20S0") << QByteArray("10,0 20,0");
    QTest::newRow("no M3 or M4 in the file: S burns until M5")
        << QByteArray("S100\nG1X10\nM5\nG1X20") << QByteArray("S100\nG1X10\nM5\nG1X20")
        << QByteArray("10,0* 20,0");
    QTest::newRow("before the file's M3 the laser is off")
        << QByteArray("G1X10S100\nM3\nG1X20") << QByteArray("G1X10S100\nM3\nG1X20")
        << QByteArray("10,0 20,0*");
    QTest::newRow("neither S nor M3/M5: the machine's power")
        << QByteArray("G1X10F100") << QByteArray("G1X10F100") << QByteArray("10,0*");
    QTest::newRow("G0 never burns")
        << QByteArray("M3S100\nG0X10") << QByteArray("M3S100\nG0X10") << QByteArray("10,0");
    // Jogs, line numbers, checksums, the program's end, unknown words.
    QTest::newRow("jog modes last for the jog")
        << QByteArray("$J=G91X10F1000\nG1X5S1") << QByteArray("$J=G91X10F1000\nG1X5S1")
        << QByteArray("10,0 5,0*");
    // The jog moves the head, so the relative 5 starts at 10 and ends at 15. In the row above, the
    // jog's own G91 is forgotten afterwards and X5 is absolute.
    QTest::newRow("relative moves after a jog")
        << QByteArray("$J=G91X10F500\nG91\nG0X5") << QByteArray("$J=G91X10F500\nG91\nG0X5")
        << QByteArray("10,0 15,0");
    QTest::newRow("line numbers pass")
        << QByteArray("N10G1X1S1") << QByteArray("N10G1X1S1") << QByteArray("1,0*");
    QTest::newRow("checksum") << QByteArray("N10G1X1*57") << QByteArray("refused: a \"*\" checksum")
                              << QByteArray();
    QTest::newRow("text after M30")
        << QByteArray("G0X1\nM30\n(end)\nG0X0")
        << QByteArray("refused: text after the program's end (M2 or M30 at line 2) at line 4")
        << QByteArray();
    QTest::newRow("unknown words pass") << QByteArray("G300\nM80\nM117\n$32=1")
                                        << QByteArray("G300\nM80\nM117\n$32=1") << QByteArray();
    QTest::newRow("realtime character")
        << QByteArray("G0X1!") << QByteArray("refused: \"!\" at line 1, column 5") << QByteArray();
}

void TestGcode::oneReading()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, moves);

    const JobTextFilter filter(text);
    QString error;
    const QByteArray path = drawn(text, &error);
    if (sent.startsWith("refused: ")) {
        QVERIFY(!filter.isClean());
        const QString reason = QString::fromUtf8(sent.mid(9));
        QVERIFY2(filter.where().startsWith(reason), qPrintable(filter.where()));
        // The preview refuses the same line.
        QVERIFY(!error.isEmpty());
        // The parser words its own message, so what must agree is the line number at its start.
        QVERIFY2(error.startsWith(QStringLiteral("line %1").arg(filter.lineNumber())),
                 qPrintable(error));
        return;
    }
    QVERIFY2(filter.isClean(), qPrintable(filter.message()));
    QCOMPARE(filter.utf8(), sent);
    QCOMPARE(error, QString());
    QCOMPARE(path, moves);
    // What is sent draws the same.
    QCOMPARE(drawn(filter.utf8(), &error), moves);
}

void TestGcode::resumePreamble_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("laserOff");
    QTest::addColumn<QByteArray>("preamble");
    QTest::addColumn<QPointF>("start");

    QTest::newRow("start of a job") << QByteArray("G0X1\n") << 1 << QByteArray("M5")
                                    << QByteArray("M5\nS0\nG21\nG90\nG17\nG92.1\nG54\nG0X0Y0\nG94\n"
                                                  "G0\n")
                                    << QPointF(0, 0);
    // G1 X1 Y1 in relative inches ends at 25.4 mm on both axes. The preamble goes there in
    // absolute millimetres with the laser off, then restores G20 and G91, and gives F10 after G20
    // so that the feed is in inches again. M4 comes last, when the head is in place.
    QTest::newRow("burning, relative, inches")
        << QByteArray("G20 G91\nM4 S200 F10\nG1 X1 Y1\nG1 X1\n") << 4 << QByteArray("M5")
        << QByteArray("M5\nS0\nG21\nG90\nG17\nG92.1\nG54\nG0X25.4Y25.4\nG20\nG91\nG94\n"
                      "G1F10S200\nM4\n")
        << QPointF(25.4, 25.4);
    // G55's offset of 10,20 puts X5Y5 at 15,25, where G92 names the head 0,0; G1X2 then ends at
    // 17,25, the expected start. The preamble clears G92, reaches that place as X7Y5 under G55
    // alone, and gives G92X2Y0 so that the remaining Y3 means what it did in the file.
    QTest::newRow("offsets of the file, G92 by the head's place")
        << QByteArray("G10L2P2X10Y20\nG55\nG0X5Y5\nG92X0Y0\nM3S50\nG1X2F600\nG1Y3\n") << 7
        << QByteArray("M5")
        << QByteArray("M5\nS0\nG21\nG90\nG17\nG10L2P2X10Y20\nG92.1\nG55\nG0X7Y5\nG92X2Y0\nG94\n"
                      "G1F600S50\nM3\n")
        << QPointF(17, 25);
    // The laser-off word is the caller's, and when it is S0 no second S0 follows. The place is
    // written with four decimals, 1.2346, while startPoint() keeps 1.23456.
    QTest::newRow("laser off by power on the camera machine")
        << QByteArray("G0X1.23456\nM5\nG1X3") << 3 << QByteArray("S0")
        << QByteArray("S0\nG21\nG90\nG17\nG92.1\nG54\nG0X1.2346Y0\nG94\nG0\n")
        << QPointF(1.23456, 0);
}

void TestGcode::resumePreamble()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QByteArray, laserOff);
    QFETCH(QByteArray, preamble);
    QFETCH(QPointF, start);

    QString error;
    const QSharedPointer<const JobFile> file = JobFile::fromText(text, &error);
    QVERIFY2(file, qPrintable(error));
    const JobResume resume = JobResume::at(*file, line, laserOff);
    QVERIFY2(resume.isValid(), qPrintable(resume.errorMessage()));
    QCOMPARE(resume.preamble(), preamble);
    QCOMPARE(resume.startPoint(), start);
    // The preamble and the rest of the file draw the rest of the whole job
    // in the same place.
    QByteArray rest = preamble;
    // The preamble ends with a line end, so the file's lines can follow directly. The limit of
    // 1000 is beyond the length of the rows' texts.
    const QStringList lines = file->fileLinesFrom(line, 1000);
    rest += lines.join(QLatin1Char('\n')).toUtf8();
    ToolPathParser whole(text.constData(), text.size());
    QVERIFY(whole.parseAll());
    ToolPathParser resumed(rest.constData(), rest.size());
    QVERIFY2(resumed.parseAll(), qPrintable(resumed.errorMessage()));
    const ToolPath a = whole.takePath();
    const ToolPath b = resumed.takePath();
    // The last moves are compared and not the number of moves, which may differ: the preamble adds
    // a positioning move of its own and leaves out the moves already done.
    QCOMPARE(a.move(a.size() - 1).end, b.move(b.size() - 1).end);
    QCOMPARE(a.move(a.size() - 1).working, b.move(b.size() - 1).working);
}

void TestGcode::resumeRefusals()
{
    QString error;
    const QSharedPointer<const JobFile> file
        = JobFile::fromText("G0X1\nG28\nG1X2\nG0X5Y5\nG1X1", &error);
    QVERIFY2(file, qPrintable(error));
    QVERIFY(JobResume::at(*file, 2, "M5").isValid());
    const JobResume lost = JobResume::at(*file, 3, "M5");
    QVERIFY(!lost.isValid());
    QVERIFY2(lost.errorMessage().contains(QStringLiteral("not known")),
             qPrintable(lost.errorMessage()));
    // A move naming X alone after the return leaves Y unknown; one naming
    // both axes makes the place known again.
    QVERIFY(!JobResume::at(*file, 4, "M5").isValid());
    QVERIFY(JobResume::at(*file, 5, "M5").isValid());
    // The file has five lines, counted from 1; the numbers on both sides of that range are refused
    // rather than moved into it.
    QVERIFY(!JobResume::at(*file, 0, "M5").isValid());
    QVERIFY(!JobResume::at(*file, 6, "M5").isValid());
}

// Job files as CAM programs write them, kept in tests/jobs/; their bounds as
// an independent reader (scripts/gcode-bounds.py) gives them, in
// tests/jobs/bounds.txt.
void TestGcode::filesOfOtherPrograms_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QRectF>("burn");
    QTest::addColumn<QRectF>("all");

    // Without the variable the folder would be /tests/jobs/ at the root, and the open below would
    // fail the test unless such a folder exists.
    const QString folder
        = qEnvironmentVariable("LENSIVO_SOURCE_DIR") + QStringLiteral("/tests/jobs/");
    QFile table(folder + QStringLiteral("bounds.txt"));
    QVERIFY(table.open(QIODevice::ReadOnly | QIODevice::Text));
    int rows = 0;
    while (!table.atEnd()) {
        const QList<QByteArray> f = table.readLine().simplified().split(' ');
        // Eleven fields: the name, then two groups of five. The rectangles are fields 2 to 5 and 7
        // to 10, counted from 0; fields 1 and 6 are not used. A blank line gives one field and
        // fails here.
        QCOMPARE(f.size(), 11);
        const auto rect = [&f](int at) {
            return QRectF(QPointF(f[at].toDouble(), f[at + 1].toDouble()),
                          QPointF(f[at + 2].toDouble(), f[at + 3].toDouble()));
        };
        QTest::newRow(f[0].constData()) << folder + QString::fromUtf8(f[0]) << rect(2) << rect(7);
        ++rows;
    }
    QVERIFY(rows >= 4);
}

void TestGcode::filesOfOtherPrograms()
{
    QFETCH(QString, path);
    QFETCH(QRectF, burn);
    QFETCH(QRectF, all);

    QString error;
    const QSharedPointer<const JobFile> file = JobFile::open(path, &error);
    QVERIFY2(file, qPrintable(error));
    QVERIFY2(file->toolPath(), qPrintable(file->toolPathError()));
    const ToolPath &drawnPath = *file->toolPath();
    QVERIFY(drawnPath.hasWork());
    const auto near = [](const QRectF &a, const QRectF &b) {
        // Just above one thousandth, so that sides differing by 0.001 pass in spite of rounding,
        // while a difference of 0.002 does not.
        const double d = 0.0011;
        return std::fabs(a.left() - b.left()) < d && std::fabs(a.top() - b.top()) < d
            && std::fabs(a.right() - b.right()) < d && std::fabs(a.bottom() - b.bottom()) < d;
    };
    const auto text = [](const QRectF &r) {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(r.left())
            .arg(r.top())
            .arg(r.right())
            .arg(r.bottom());
    };
    QVERIFY2(near(drawnPath.workBounds(), burn), qPrintable(text(drawnPath.workBounds())));
    QVERIFY2(near(drawnPath.bounds(), all), qPrintable(text(drawnPath.bounds())));
}

QTEST_MAIN(TestGcode)
#include "tst_gcode.moc"
