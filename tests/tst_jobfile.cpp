// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Job files: opened, checked and refused with a clear message; counted;
// composed into exactly the bytes the engine queues for the same text;
// mapped back from lines sent to the file's own line numbers; read on a
// worker thread with progress and cancel.
#include "job/composedjob.h"
#include "job/composedjobreader.h"
#include "job/jobfile.h"
#include "job/jobfileloader.h"
#include "job/jobtextfilter.h"
#include "job/toolpathparser.h"
#include "jobtexts.h"
#include "streaming/serialmanager.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using MakeFile = std::function<QString(const QString &directory)>;
// The table of refusedFiles_data() stores these functions in a QVariant, which needs the type
// declared to Qt at global scope before its first use there.
Q_DECLARE_METATYPE(MakeFile)

using JobTexts::fileLines;
using JobTexts::mixedJob;
using JobTexts::sentFileLines;
using JobTexts::writeFile;

namespace {

const QByteArray Head = "~\nM96X400Y800\n";
// It has no line end of its own, because it takes the place of a word and whatever follows the
// word follows it. One line becomes three, hence the 2 extra lines per G30 that the mapping tests
// pass.
const QByteArray Replacement = "G55\nG10L2P1X15.00Y25.00\nG0X0Y0";

// What the engine queues when the facade starts the file's text as the rules
// leave it: the resume and driver-power lines before it, "G30" replaced in
// user-origin mode, and family B's closing line.
QByteArray queuedForText(const QByteArray &fileText, bool userOrigin, bool familyB)
{
    QString text = QString::fromUtf8(Head) + JobTextFilter(fileText).text();
    // A plain text replacement, so it also reaches the G30 inside G300: that word becomes the
    // three lines with a 0 behind them, ending in G0X0Y00. The composed job must give the same
    // bytes.
    if (userOrigin)
        text.replace(QStringLiteral("G30"), QString::fromUtf8(Replacement));
    // Added after the replacement, so the closing G30 stays a G30 in user-origin mode too.
    if (familyB)
        text += QStringLiteral("\nG30\n");
    return SerialManager::queueText(text);
}

ComposedJob composed(const QSharedPointer<const JobFile> &file, bool userOrigin, bool familyB)
{
    const ComposedJob job(file, Head, userOrigin ? Replacement : QByteArray());
    return familyB ? job.withClosingLines("G30\n") : job;
}

QByteArray readAll(const ComposedJob &job, qint64 window)
{
    ComposedJobReader reader(job);
    QByteArray bytes;
    while (!reader.atEnd()) {
        const int before = bytes.size();
        if (!reader.appendTo(&bytes, window))
            qFatal("the file changed");
        // A reader that reports success without adding a byte would keep this loop running for
        // ever. qFatal() ends the program here because the QVERIFY macros return without a value
        // and cannot stand in a function that returns one.
        if (bytes.size() == before && !reader.atEnd())
            qFatal("no progress");
    }
    return bytes;
}

// A raster job of at least size bytes, written as it is made.
QString writeRasterFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray block;
    // The bytes already in the file and those waiting in the block are added up, so the file ends
    // with the first line that reaches the size and passes it by less than one line. X runs from
    // 0.0 to 299.9 and S from 0 to 999, each then starting again.
    for (int i = 0; file.size() + block.size() < size; ++i) {
        block += "G1X" + QByteArray::number(i % 3000 * 0.1, 'f', 1) + "S"
            + QByteArray::number(i % 1000) + "\n";
        if (block.size() > 1024 * 1024) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
    return path;
}

} // namespace

// Most slots work on a JobFile directly, made from a path or from text, and compare its counts,
// composed bytes and line mapping with results taken from the plain text through JobTexts or the
// engine's queueText(). The last two drive JobFileLoader and depend on the event loop to bring its
// results. Slots with a _data partner run once per row.
class TestJobFile : public QObject
{
    Q_OBJECT

private slots:
    void refusedFiles_data();
    void refusedFiles();
    void counts_data();
    void counts();
    void composedLikeTheText_data();
    void composedLikeTheText();
    void sentLinesMapToFileLines();
    void composedCountsMapAsTheEngineCounts();
    void fileLinesAsTheyStand();
    void fileChangedOnDisk();
    void fileChangedWhileOpened();
    void checkedAndDrawnInOnePass();
    void loaderReportsProgressAndResult();
    void loaderCancelsAndKeepsOnlyTheNewest();

private:
    // Shared by the slots and removed with the test object. They keep apart by using different
    // file names; none.gcode must not be created here, since the loader test needs it missing.
    QTemporaryDir directory;
};

void TestJobFile::refusedFiles_data()
{
    QTest::addColumn<MakeFile>("make");
    QTest::addColumn<QString>("message");

    // The bytes are captured by value: the function runs after refusedFiles_data() has returned,
    // when a reference would dangle.
    const auto file = [](const QByteArray &bytes) {
        return MakeFile([bytes](const QString &dir) {
            return writeFile(dir + QStringLiteral("/job.gcode"), bytes);
        });
    };
    QTest::newRow("no path") << MakeFile([](const QString &) { return QString(); })
                             << "No file chosen.";
    QTest::newRow("missing") << MakeFile([](const QString &dir) {
        return dir + QStringLiteral("/none.gcode");
    }) << "The file does not exist.";
    QTest::newRow("directory") << MakeFile([](const QString &dir) { return dir; })
                               << "This is a folder, not a job file.";
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. The kind of the file must be settled before such an open, or this row hangs.
    QTest::newRow("pipe") << MakeFile([](const QString &dir) {
        const QString path = dir + QStringLiteral("/pipe.gcode");
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
        return path;
    }) << "This is not a regular file, so it holds no job.";
    QTest::newRow("empty") << file(QByteArray()) << "The file is empty: nothing to send.";
    QTest::newRow("only comments and blank lines")
        << file("; header\r\n(set up)\n\n   \n(a (b) c)")
        << "The file holds no G-code, only comments and blank lines: nothing to send.";
    QTest::newRow("only a byte order mark") << file("\xEF\xBB\xBF")
                                            << "The file holds no G-code, only comments and "
                                               "blank lines: nothing to send.";
    QTest::newRow("zero bytes") << file(QByteArray("G0X1\n\0\0\0\0", 9))
                                << "Job refused: control byte 0x00 at line 2, column 1; "
                                   "nothing was sent.";
    QTest::newRow("picture") << file("\x89PNG\r\n\x1A\n\0\0\0\rIHDR")
                             << "Job refused: byte 0x89 at line 1, column 1 outside a comment "
                                "(firmware of the GRBL line acts on bytes from 0x80 up wherever "
                                "they stand, and text such as \"\u00E4\" is made of them: only "
                                "plain ASCII text is sent); nothing was sent.";
    QTest::newRow("10 MB line") << file("G0\n" + QByteArray(10 * 1024 * 1024, '1') + "\nG1")
                                << "Job refused: line 2 longer than 65536 bytes; nothing was "
                                   "sent.";
    QTest::newRow("stop outside a comment")
        << file("G1\r\n(done!)\r\nG1 X1 !\r\n")
        << "Job refused: \"!\" at line 3, column 7 (the machine takes it as a stop wherever it "
           "stands); nothing was sent.";
    QTest::newRow("unclosed comment") << file("G1\n\nG0 (a (b) c\nG1")
                                      << "Job refused: comment \"(\" at line 3, column 4 not "
                                         "closed on its line; nothing was sent.";
    // Past 2 GiB: a sparse file whose hole reads as zero bytes. Its size and
    // offsets need 64 bits; the check stops at the first zero byte.
    QTest::newRow("2 GiB") << MakeFile([](const QString &dir) {
        const QString path = writeFile(dir + QStringLiteral("/big.gcode"), "G0X1\nG1X2\n");
        QFile big(path);
        if (!big.resize(qint64(2) * 1024 * 1024 * 1024 + 4096))
            qFatal("cannot make a sparse file");
        return path;
    }) << "Job refused: control byte 0x00 at line 3, column 1; nothing was sent.";
    if (::geteuid() != 0) {
        QTest::newRow("no permission") << MakeFile([](const QString &dir) {
            const QString path = writeFile(dir + QStringLiteral("/locked.gcode"), "G0\n");
            QFile::setPermissions(path, QFileDevice::Permissions());
            return path;
        }) << "The file cannot be read: Permission denied.";
    }
    // A kernel attribute file says it holds a page but reads shorter: its
    // snapshot is not the file it says it is.
    const QString attribute = QStringLiteral("/sys/class/net/lo/address");
    if (QFileInfo(attribute).isFile()) {
        QTest::newRow("cannot be mapped")
            << MakeFile([attribute](const QString &) { return attribute; })
            << "The file changed while it was read; open it again.";
    }
}

void TestJobFile::refusedFiles()
{
    QFETCH(MakeFile, make);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString path = make(dir.path());
    QString error;
    const QSharedPointer<const JobFile> job = JobFile::open(path, &error);
    QVERIFY(!job);
    QCOMPARE(error, message);
}

void TestJobFile::counts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("fileLines");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("g30s");
    QTest::addColumn<int>("lastLine");

    QTest::newRow("LF") << QByteArray("G90\nG1X1\n") << 2 << 2 << 9 << 0 << 2;
    // The missing line end is counted as if it were there, so the 9 bytes are those of the row
    // above: 4 for G90 and 5 for G1X1.
    QTest::newRow("no line end at the end") << QByteArray("G90\nG1X1") << 2 << 2 << 9 << 0 << 2;
    QTest::newRow("CR LF with comments and blank lines")
        << QByteArray("; head\r\nG90\r\n\r\nG1X1 ; move\r\n(tail)\r\n") << 5 << 2 << 9 << 0 << 4;
    // CR LF is one line end and a lone CR is one too, but LF CR is two: the final CR closes an
    // empty fifth line. Four lines of three bytes are sent.
    QTest::newRow("mixed line ends")
        << QByteArray("X1\r\nX2\rX3\nY1\n\r") << 5 << 4 << 12 << 0 << 4;
    // The G30s in comments do not count, while two written together count twice: 1 + 0 + 2 = 3.
    // The bytes sent are 4 + 3 + 7 = 14.
    QTest::newRow("G30 words") << QByteArray("G30\nG1 (G30)\nG30G30 ; G30") << 3 << 3 << 14 << 3
                               << 3;
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFG0\n") << 1 << 1 << 3 << 0 << 1;
    QTest::newRow("settings line") << QByteArray("$32=1\nG0") << 2 << 2 << 9 << 0 << 2;
}

void TestJobFile::counts()
{
    QFETCH(QByteArray, text);
    QFETCH(int, fileLines);
    QFETCH(int, lines);
    QFETCH(int, bytes);
    QFETCH(int, g30s);
    QFETCH(int, lastLine);

    QString error;
    const QSharedPointer<const JobFile> job = JobFile::open(
        writeFile(directory.filePath(QStringLiteral("counts.gcode")), text), &error);
    QVERIFY2(job, qPrintable(error));
    QCOMPARE(job->fileSize(), qint64(text.size()));
    QCOMPARE(job->fileLineCount(), qint64(fileLines));
    QCOMPARE(job->lineCount(), qint64(lines));
    QCOMPARE(job->byteCount(), qint64(bytes));
    QCOMPARE(job->g30Count(), qint64(g30s));
    QCOMPARE(job->lastSentFileLine(), qint64(lastLine));
    QVERIFY(job->isUnchanged());
}

void TestJobFile::composedLikeTheText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("userOrigin");
    QTest::addColumn<bool>("familyB");

    // In the second text G3(x)0 turns into G30 once the comment is cut out, so it must be found
    // and replaced like one written whole; G300 holds the same three characters.
    const QList<QPair<const char *, QByteArray>> texts {
        {"comments, CR LF and blank lines",
         "; header\r\nG90\r\n\r\n(set up) G21\r\nG1 X1 (a (b)) Y2 ; move\r\nG30\r\n   \r\nM5 ; "
         "done!"},
        {"lone CRs and G30 inside words", "G30\rG300\r(G30)\rG3(x)0\rX1G30G30"},
        {"byte order mark and non-ASCII in a comment",
         "\xEF\xBB\xBFM117 (Gr\xC3\xB6\xC3\x9F\xC2\xA0)\n%T\xC3\xBCr\nG0 "},
        {"many lines and windows", mixedJob(12000)},
    };
    for (const auto &text : texts) {
        for (const bool userOrigin : {false, true}) {
            for (const bool familyB : {false, true}) {
                QTest::addRow("%s, %s, family %s", text.first,
                              userOrigin ? "user origin" : "machine origin", familyB ? "B" : "A")
                    << text.second << userOrigin << familyB;
            }
        }
    }
}

// Read through windows of every size, the composed job is the text the engine
// queues for the same job given as a text, and its counts are that text's.
void TestJobFile::composedLikeTheText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, userOrigin);
    QFETCH(bool, familyB);

    QString error;
    const QSharedPointer<const JobFile> file = JobFile::fromText(text, &error);
    QVERIFY2(file, qPrintable(error));
    const ComposedJob job = composed(file, userOrigin, familyB);
    const QByteArray expected = queuedForText(text, userOrigin, familyB);
    // A window of one byte is shorter than a line, and readAll() stops the program if it brings no
    // progress; the last, 1 GiB, is larger than the texts. The sizes between make window edges
    // fall at different places in lines and G30 words.
    for (const qint64 window : {qint64(1), qint64(100), qint64(64 * 1024), qint64(1) << 30}) {
        const QByteArray bytes = readAll(job, window);
        QCOMPARE(bytes.size(), expected.size());
        QVERIFY2(bytes == expected, qPrintable(QStringLiteral("window %1").arg(window)));
    }
    QCOMPARE(job.byteCount(), qint64(expected.size()));
    QCOMPARE(job.lineCount(), qint64(expected.count('\n')));
}

void TestJobFile::sentLinesMapToFileLines()
{
    // A small job whose numbering the eye can follow: lines 2, 5, 6 and 7
    // are sent, and line 6 becomes three lines in user-origin mode.
    const QByteArray small = "; header\nG90\n\n(comment)\nG1 X1 ; move\nG30\nM5\n";
    QString error;
    const QSharedPointer<const JobFile> job = JobFile::fromText(small, &error);
    QVERIFY2(job, qPrintable(error));
    // Sent lines count from 0, file lines from 1. Four lines are sent, so indexes 4 and 5 lie past
    // the end and stay on the last sent file line, 7.
    const QVector<qint64> plain {2, 5, 6, 7, 7, 7};
    const QVector<qint64> expanded {2, 5, 6, 6, 6, 7, 7};
    for (int sent = 0; sent < plain.size(); ++sent)
        QCOMPARE(job->fileLineOfSentLine(sent, 0), plain.at(sent));
    for (int sent = 0; sent < expanded.size(); ++sent)
        QCOMPARE(job->fileLineOfSentLine(sent, 2), expanded.at(sent));
    QCOMPARE(job->fileLineOfSentLine(-1, 0), qint64(0));

    // A file with many marks in its index: every line sent near the start,
    // the end and the marks, and a sample between.
    const QByteArray text = mixedJob(40000);
    const QSharedPointer<const JobFile> big
        = JobFile::open(writeFile(directory.filePath(QStringLiteral("mixed.gcode")), text), &error);
    QVERIFY2(big, qPrintable(error));
    // The index must stay below a fiftieth of the text, less than 2 bytes for 100 of the file, so
    // that it stays small beside a large job.
    QVERIFY(big->indexBytes() < text.size() / 50);
    for (const int extra : {0, 2}) {
        const QVector<qint64> expected = sentFileLines(text, extra);
        QCOMPARE(big->lineCount() + extra * big->g30Count(), qint64(expected.size()));
        for (int sent = 0; sent < expected.size() + 3; ++sent) {
            // Checked without gaps are the first 1100 lines, the last ones and the five positions
            // around the multiples of 512, remainders 510, 511, 0, 1 and 2; elsewhere one line in
            // 37 is enough. The loop runs three lines past the end, where the answer must stay on
            // the last line.
            const bool nearEdge
                = sent < 1100 || sent > expected.size() - 600 || sent % 512 < 3 || sent % 512 > 509;
            if (!nearEdge && sent % 37 != 0)
                continue;
            const qint64 want = sent < expected.size() ? expected.at(sent) : expected.last();
            QVERIFY2(big->fileLineOfSentLine(sent, extra) == want,
                     qPrintable(QStringLiteral("line sent %1, %2 extra lines per G30: %3, not %4")
                                    .arg(sent)
                                    .arg(extra)
                                    .arg(big->fileLineOfSentLine(sent, extra))
                                    .arg(want)));
        }
    }
}

// The engine counts written and answered lines without the resume line; the
// composed job maps those counts back.
void TestJobFile::composedCountsMapAsTheEngineCounts()
{
    QString error;
    const QSharedPointer<const JobFile> file = JobFile::fromText("; a\nG30\n\nG1\n", &error);
    QVERIFY2(file, qPrintable(error));
    // Sent: the driver-power line (counted 1), then G55, G10…, G0X0Y0 for
    // file line 2, then G1 for line 4, then family B's G30.
    const ComposedJob job = composed(file, true, true);
    const QVector<qint64> reached {0, 0, 2, 2, 2, 4, 4, 4};
    for (int counted = 0; counted < reached.size(); ++counted)
        QCOMPARE(job.fileLineReached(counted), reached.at(counted));
    QCOMPARE(ComposedJob().fileLineReached(5), qint64(0));
}

void TestJobFile::fileLinesAsTheyStand()
{
    const QByteArray text = mixedJob(30000);
    QString error;
    const QSharedPointer<const JobFile> job
        = JobFile::open(writeFile(directory.filePath(QStringLiteral("lines.gcode")), text), &error);
    QVERIFY2(job, qPrintable(error));
    const QList<QByteArray> all = fileLines(text);
    QCOMPARE(job->fileLineCount(), qint64(all.size()));
    // The last start leaves three lines, size - (size - 2) + 1, so five are asked for and three
    // must come.
    for (const qint64 first : {qint64(1), qint64(777), qint64(20000), qint64(all.size() - 2)}) {
        const QStringList lines = job->fileLinesFrom(first, 5);
        QCOMPARE(lines.size(), int(qMin<qint64>(5, all.size() - first + 1)));
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), QString::fromUtf8(all.at(int(first - 1) + i)));
    }
    QVERIFY(job->fileLinesFrom(all.size() + 1, 5).isEmpty());
    QVERIFY(job->fileLinesFrom(0, 5).isEmpty());
}

// The job is a snapshot: a file rewritten, cut short or deleted on disk after
// it was opened changes nothing of the job (the checked bytes go on being
// sent and mapped back), and the change is seen on disk.
void TestJobFile::fileChangedOnDisk()
{
    const QByteArray text = mixedJob(20000);
    const QString path = writeFile(directory.filePath(QStringLiteral("changing.gcode")), text);
    QString error;
    const QSharedPointer<const JobFile> job = JobFile::open(path, &error);
    QVERIFY2(job, qPrintable(error));
    QVERIFY(!job->changedOnDisk());
    // Taken before the file is touched, as the measure for the reader below, which begins before
    // the changes and finishes after the file is gone.
    const QByteArray whole = readAll(composed(job, false, false), 1 << 30);
    ComposedJobReader reader(composed(job, false, false));
    QByteArray window;
    QVERIFY(reader.appendTo(&window, 1000));

    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("G1 X5\n");
    // Without the flush the line could wait in QFile's buffer, and changedOnDisk() would find the
    // file as it was.
    file.flush();
    QVERIFY(job->changedOnDisk());
    QVERIFY(file.resize(100));
    QVERIFY(job->changedOnDisk());
    QVERIFY(reader.appendTo(&window, 1000));
    QCOMPARE(job->fileLineOfSentLine(10, 0), sentFileLines(text).at(10));
    QCOMPARE(job->fileLinesFrom(2, 1), QStringList(QString::fromUtf8(fileLines(text).at(1))));
    QVERIFY(QFile::remove(path));
    QVERIFY(job->changedOnDisk());
    // The window has been growing since the first read, so the comparison covers the bytes handed
    // out before and after the changes, with no gap and no repeat between them.
    while (!reader.atEnd())
        QVERIFY(reader.appendTo(&window, 1 << 20));
    QCOMPARE(window, whole);
}

// A file cut short or rewritten while its snapshot is taken: a message, no
// crash, no job.
void TestJobFile::fileChangedWhileOpened()
{
    for (const bool truncate : {true, false}) {
        const QString path
            = writeRasterFile(directory.filePath(QStringLiteral("cut.gcode")), 6 * 1024 * 1024);
        bool changed = false;
        QString error;
        const QSharedPointer<const JobFile> job
            = JobFile::open(path, &error, nullptr, [&](qint64, qint64) {
                  if (changed)
                      return;
                  changed = true;
                  QFile file(path);
                  // ReadWrite opens the file without emptying it, so resize() alone does the
                  // cutting, to 1000 bytes. In the other round the file grows by one valid line,
                  // which must be refused as well.
                  QVERIFY(file.open(truncate ? QIODevice::ReadWrite : QIODevice::Append));
                  if (truncate)
                      QVERIFY(file.resize(1000));
                  else
                      file.write("G1 X1\n");
              });
        QVERIFY(changed);
        QVERIFY(!job);
        QCOMPARE(error, QStringLiteral("The file changed while it was read; open it again."));
    }
}

// The check is the reading that draws: the path comes with the checked file,
// the interpreter's refusals refuse the file, and a file too large to draw
// is still fit to send, with the reason it is not drawn.
void TestJobFile::checkedAndDrawnInOnePass()
{
    const QByteArray text = mixedJob(20000);
    QString error;
    const QSharedPointer<const JobFile> job
        = JobFile::open(writeFile(directory.filePath(QStringLiteral("drawn.gcode")), text), &error);
    QVERIFY2(job, qPrintable(error));
    QVERIFY(job->toolPath());
    ToolPathParser parser(text.constData(), text.size());
    QVERIFY(parser.parseAll());
    const ToolPath alone = parser.takePath();
    QCOMPARE(job->toolPath()->size(), alone.size());
    QCOMPARE(job->toolPath()->bounds(), alone.bounds());
    QCOMPARE(job->toolPath()->workBounds(), alone.workBounds());
    QCOMPARE(job->toolPath()->lineCount(), job->fileLineCount());

    QVERIFY(!JobFile::fromText("G0X1\nG18\nG2X1I1\n", &error));
    QCOMPARE(error,
             QStringLiteral("Job refused: arc outside the XY plane (G18, G19) at line 3; "
                            "nothing was sent."));

    // From X100 with the centre 100 to the left, G2 without an end point is a full circle back to
    // its start. It takes 9 bytes of text but many moves, so some 44000 of them pass the drawing
    // limit in a file of about 400 kB.
    QByteArray circles = "G0 X100\n";
    while (circles.size() < 400000)
        circles += "G2 I-100\n";
    circles += "G0X0\n";
    const QSharedPointer<const JobFile> large = JobFile::fromText(circles, &error);
    QVERIFY2(large, qPrintable(error));
    QVERIFY(!large->toolPath());
    QVERIFY2(large->toolPathError().contains(QStringLiteral("too many moves")),
             qPrintable(large->toolPathError()));
    QCOMPARE(large->fileLineCount(), qint64(circles.count('\n')));
    QCOMPARE(large->lineCount(), large->fileLineCount());
}

void TestJobFile::loaderReportsProgressAndResult()
{
    JobFileLoader loader;
    QSignalSpy progressed(&loader, &JobFileLoader::progressed);
    QSignalSpy loaded(&loader, &JobFileLoader::loaded);
    QSignalSpy failed(&loader, &JobFileLoader::failed);

    const QString path
        = writeRasterFile(directory.filePath(QStringLiteral("raster.gcode")), 8 * 1024 * 1024);
    loader.open(path);
    QVERIFY(loader.isBusy());
    QVERIFY(loaded.wait(30000));
    QVERIFY(!loader.isBusy());
    QCOMPARE(failed.count(), 0);
    QVERIFY(progressed.count() >= 1);
    double last = 0;
    for (const QList<QVariant> &report : progressed) {
        const double share = report.at(0).toDouble();
        QVERIFY(share > 0 && share <= 1 && share >= last);
        last = share;
    }
    const auto job = loaded.at(0).at(0).value<QSharedPointer<const JobFile>>();
    QVERIFY(job);
    QCOMPARE(job->path(), path);
    QCOMPARE(job->fileSize(), QFileInfo(path).size());

    // The same loader is used again after a success; the failure comes through its own signal, and
    // the count of loaded files stays at 1.
    loader.open(directory.filePath(QStringLiteral("none.gcode")));
    QVERIFY(failed.wait(10000));
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("The file does not exist."));
    QCOMPARE(loaded.count(), 1);
}

// A cancelled check reports nothing more, and a second file opened while the
// first is checked replaces it: only the newest is heard of.
void TestJobFile::loaderCancelsAndKeepsOnlyTheNewest()
{
    const QString big
        = writeRasterFile(directory.filePath(QStringLiteral("big.gcode")), 32 * 1024 * 1024);
    const QString small
        = writeFile(directory.filePath(QStringLiteral("small.gcode")), "G0X1\nG1X2S10\n");
    // Workers are counted as the threads that are direct children of the loader. A cancelled one
    // may still be winding down after isBusy() is false, so the test waits for the count to reach
    // 0.
    const auto workers = [](JobFileLoader &loader) {
        return loader.findChildren<QThread *>(QString(), Qt::FindDirectChildrenOnly).size();
    };

    JobFileLoader loader;
    QSignalSpy loaded(&loader, &JobFileLoader::loaded);
    QSignalSpy failed(&loader, &JobFileLoader::failed);
    QSignalSpy cancelled(&loader, &JobFileLoader::cancelled);

    loader.open(big);
    loader.cancel();
    // The signal must have come by the time cancel() returns, as no event loop runs in between.
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(!loader.isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(workers(loader), 0, 30000);
    // Events still queued when the worker ended are delivered here; without this a late result
    // could slip past the count below.
    QCoreApplication::processEvents();
    QCOMPARE(loaded.count() + failed.count(), 0);

    loader.open(big);
    loader.open(small);
    // One from the cancel() above and one because opening the small file gave up the big one.
    QCOMPARE(cancelled.count(), 2);
    QVERIFY(loaded.wait(30000));
    QTRY_COMPARE_WITH_TIMEOUT(workers(loader), 0, 30000);
    QCoreApplication::processEvents();
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0).at(0).value<QSharedPointer<const JobFile>>()->path(), small);
    QCOMPARE(failed.count(), 0);

    // Taken down while checking: it waits for its worker, which gives up.
    auto *doomed = new JobFileLoader;
    doomed->open(big);
    delete doomed;
}

// QTEST_MAIN makes the application object that the loader tests need for their event loop. The moc
// file follows because the class is declared in this source file.
QTEST_MAIN(TestJobFile)
#include "tst_jobfile.moc"
