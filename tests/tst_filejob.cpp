// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Jobs streamed from a file through the real facade, behaviour and engine to
// a simulated machine: the same bytes on the line as the job's text through
// start(), its progress in the file's own line numbers, pause and stop, a
// lost machine, and a file changed on disk while it streams.
#include "job/jobfile.h"
#include "job/jobtextfilter.h"
#include "jobtexts.h"
#include "machine/machine.h"
#include "messagelog.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using JobTexts::mixedJob;
using JobTexts::sentFileLines;
using JobTexts::writeFile;

namespace {

constexpr int FamilyABaud = 115200;
constexpr int FamilyBBaud = 921600;

SimStreaming &streamingOf(SimPersonality &machine, char family)
{
    return family == 'A' ? static_cast<SimFamilyA &>(machine).streaming
                         : static_cast<SimFamilyB &>(machine).streaming;
}

// A machine of the family, paced at its line's speed or not, connected to a
// facade.
struct Connection
{
    Connection(char family, bool paced)
        : family(family)
    {
        sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
        if (sim && paced)
            sim->setBaudRate(family == 'A' ? FamilyABaud : FamilyBBaud);
    }

    // Connected, and the engine's first status query answered.
    bool ready()
    {
        return sim
            && QTest::qWaitFor(
                   [this] {
                       return machine.isConnected() && machine.getState().isConnect()
                           && sim->received().contains("?\n");
                   },
                   20000);
    }

    void clear()
    {
        sim->clearReceived();
        sim->with<SimPersonality>(
            [this](SimPersonality &p) { streamingOf(p, family).resetStats(); });
    }

    QByteArray jobText() const { return SimStreaming::jobText(sim->received()); }

    // The job's lines the machine received (after the resume and
    // driver-power lines), up to byte end of the log.
    int jobLinesReceived(int end = -1) const
    {
        const QByteArray log = sim->received();
        const QByteArray text = SimStreaming::jobText(end < 0 ? log : log.left(end));
        return qMax(0, text.count('\n') - 2);
    }

    const char family;
    SimPorts ports;
    SimMachine *sim = nullptr;
    Machine machine;
};

QSharedPointer<const JobFile> openJob(const QString &path)
{
    QString error;
    const QSharedPointer<const JobFile> job = JobFile::open(path, &error);
    if (!job)
        qWarning("%s", qPrintable(error));
    return job;
}

// What the facade sends for a job text with the rules applied, with family
// B's closing line and without user-origin mode.
QByteArray sentFor(const QByteArray &text, char family)
{
    return "~\nM96X400Y800\n" + JobTextFilter(text).utf8() + '\n' + (family == 'B' ? "G30\n" : "");
}

void eachFamily()
{
    QTest::addColumn<char>("family");
    QTest::newRow("A") << 'A';
    QTest::newRow("B") << 'B';
}

} // namespace

class TestFileJob : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsTheText_data();
    void sameBytesAsTheText();
    void progressInFileLines();
    void stopMidJob_data() { eachFamily(); }
    void stopMidJob();
    void lostMachineKeepsHowFarItGot();
    void fileChangedWhileStreaming();

private:
    QTemporaryDir directory;
};

void TestFileJob::sameBytesAsTheText_data()
{
    QTest::addColumn<char>("family");
    QTest::addColumn<bool>("userOrigin");
    for (const char family : {'A', 'B'}) {
        for (const bool userOrigin : {false, true}) {
            QTest::addRow("family %c, %s", family, userOrigin ? "user origin" : "machine origin")
                << family << userOrigin;
        }
    }
}

// A job with comments, CR LF and lone CR line ends, blank lines and "G30"
// words, larger than the engine's window: once as the text start() sends
// (with the rules applied), once from its file. The machine receives the
// same bytes, and progress and the end of sending are reported alike.
void TestFileJob::sameBytesAsTheText()
{
    QFETCH(char, family);
    QFETCH(bool, userOrigin);

    Connection connection(family, false);
    QVERIFY(connection.ready());
    Machine &machine = connection.machine;
    if (userOrigin) {
        machine.setUserOriginMode(true, 10, 20);
        QTRY_VERIFY_WITH_TIMEOUT(
            connection.jobText().contains("G55\nG10L2P1X15.00Y25.00\nG0X0Y0\n"), 10000);
        // The move to the new origin is over once the head has stopped.
        QTRY_COMPARE_WITH_TIMEOUT(machine.activity(), MachineActivity::Idle, 10000);
    }
    QSignalSpy finished(&machine, &Machine::sendGCodeDidFinished);
    QSignalSpy rates(&machine, &Machine::processRateUpdated);

    const QByteArray text = mixedJob(family == 'A' ? 3000 : 9000)
        + "G30\r(done!)\rM5 ; what? ~\r\n\r\n   \n(the end)";
    const QString path = writeFile(directory.filePath(QStringLiteral("same.gcode")), text);
    const QSharedPointer<const JobFile> file = openJob(path);
    QVERIFY(file);
    QVERIFY(file->fileSize() > 64 * 1024);

    QByteArray transcripts[2];
    for (int run = 0; run < 2; ++run) {
        QTRY_VERIFY_WITH_TIMEOUT(connection.sim->received().endsWith("?\n"), 10000);
        connection.clear();
        const int finishedBefore = finished.count();
        rates.clear();
        if (run == 0)
            machine.start(JobTextFilter(text).text());
        else
            machine.startFile(file);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), finishedBefore + 1, 120000);
        // The engine asks for the status once it has nothing left to send.
        QTRY_VERIFY_WITH_TIMEOUT(connection.sim->received().endsWith("?\n"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!rates.isEmpty() && rates.last().at(0).toDouble() == 1.0, 10000);
        QCOMPARE(rates.first().at(0).toDouble(), 0.0);
        transcripts[run] = connection.jobText();
    }
    QCOMPARE(transcripts[1].size(), transcripts[0].size());
    QVERIFY(transcripts[1] == transcripts[0]);
    QVERIFY(!transcripts[1].contains('(') && !transcripts[1].contains('\r'));
    QCOMPARE(transcripts[1].count('!'), 0);
    QCOMPARE(transcripts[1].count('~'), 1);
    QCOMPARE(transcripts[1].contains("G30"), !userOrigin || family == 'B');
    if (!userOrigin)
        QVERIFY(transcripts[1] == sentFor(text, family));
}

// The file lines of the last line written and answered follow the job
// through its comments and blank lines: paused, they name the last line the
// machine received; at the end, the file's last line sent. They come a few
// times a second, in order.
void TestFileJob::progressInFileLines()
{
    Connection connection('B', true);
    QVERIFY(connection.ready());
    Machine &machine = connection.machine;
    QSignalSpy progressed(&machine, &Machine::fileJobProgressed);
    QSignalSpy finished(&machine, &Machine::sendGCodeDidFinished);

    const QByteArray text = mixedJob(16000); // about 4 s of line time
    const QVector<qint64> fileLineOf = sentFileLines(text);
    const QSharedPointer<const JobFile> file
        = openJob(writeFile(directory.filePath(QStringLiteral("progress.gcode")), text));
    QVERIFY(file);
    connection.clear();
    QElapsedTimer running;
    running.start();
    machine.startFile(file);
    QCOMPARE(machine.fileJobWrittenLine(), qint64(0));

    QTRY_VERIFY_WITH_TIMEOUT(machine.fileJobAnsweredLine() > file->fileLineCount() / 4, 30000);
    machine.pause(true);
    // Nothing more is written; once the machine has it all, the last line
    // written is the last it received, and every one is answered.
    QTRY_VERIFY_WITH_TIMEOUT(connection.jobLinesReceived() > 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(machine.fileJobWrittenLine(),
                              fileLineOf.at(connection.jobLinesReceived() - 1), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(machine.fileJobAnsweredLine(), machine.fileJobWrittenLine(), 10000);
    const qint64 pausedAt = machine.fileJobWrittenLine();
    QVERIFY(pausedAt < file->lastSentFileLine());

    machine.pause(false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(machine.fileJobAnsweredLine(), file->lastSentFileLine(), 10000);
    QCOMPARE(machine.fileJobWrittenLine(), file->lastSentFileLine());
    QVERIFY(connection.jobText().startsWith(sentFor(text, 'B')));

    qint64 written = 0;
    qint64 answered = 0;
    for (const QList<QVariant> &report : progressed) {
        const qint64 w = report.at(0).toLongLong();
        const qint64 a = report.at(1).toLongLong();
        QVERIFY(w >= written && a >= answered && a <= w);
        written = w;
        answered = a;
    }
    QVERIFY(progressed.count() > 5);
    QVERIFY2(
        progressed.count() <= running.elapsed() / 200 + 3,
        qPrintable(
            QStringLiteral("%1 reports in %2 ms").arg(progressed.count()).arg(running.elapsed())));
}

// A stop while a long job streams goes out ahead of the rest of the file,
// nothing of the job follows it, and the facade still tells how far the job
// got: the file line of the last whole line before the stop.
void TestFileJob::stopMidJob()
{
    QFETCH(char, family);
    Connection connection(family, true);
    QVERIFY(connection.ready());
    Machine &machine = connection.machine;

    const QByteArray text = mixedJob(family == 'A' ? 20000 : 100000);
    const QVector<qint64> fileLineOf = sentFileLines(text);
    const QSharedPointer<const JobFile> file
        = openJob(writeFile(directory.filePath(QStringLiteral("stop.gcode")), text));
    QVERIFY(file);
    connection.clear();
    machine.startFile(file);
    QTRY_VERIFY_WITH_TIMEOUT(connection.sim->received().size() > 4096, 20000);

    const int before = connection.sim->received().size();
    machine.stop();
    QTRY_VERIFY_WITH_TIMEOUT(connection.sim->received().indexOf('!', before) >= 0, 10000);
    const int stop = connection.sim->received().indexOf('!', before);
    QTRY_VERIFY_WITH_TIMEOUT(connection.sim->received().indexOf("?\n", stop) >= 0, 10000);
    const QByteArray after = connection.sim->received().mid(stop);
    QVERIFY2(!after.contains('G'), after.left(200).constData());

    const int linesBeforeStop = connection.jobLinesReceived(stop);
    QVERIFY(linesBeforeStop > 0 && linesBeforeStop < fileLineOf.size());
    QTRY_COMPARE_WITH_TIMEOUT(machine.fileJobWrittenLine(), fileLineOf.at(linesBeforeStop - 1),
                              5000);
    QVERIFY(machine.fileJobAnsweredLine() <= machine.fileJobWrittenLine());

    // A job after it starts from the beginning.
    const QSharedPointer<const JobFile> next = openJob(
        writeFile(directory.filePath(QStringLiteral("next.gcode")), "; again\nG0X1\nG1X2S3\n"));
    QVERIFY(next);
    QSignalSpy finished(&machine, &Machine::sendGCodeDidFinished);
    connection.clear();
    machine.startFile(next);
    QCOMPARE(machine.fileJobWrittenLine(), qint64(0));
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(machine.fileJobAnsweredLine(), qint64(3), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(connection.jobText().contains("~\nM96X400Y800\nG0X1\nG1X2S3\n"),
                             10000);
}

// Unplugged mid-job, the machine is gone, but how far the job got stays.
void TestFileJob::lostMachineKeepsHowFarItGot()
{
    Connection connection('B', true);
    QVERIFY(connection.ready());
    Machine &machine = connection.machine;
    const QByteArray text = mixedJob(100000);
    const QSharedPointer<const JobFile> file
        = openJob(writeFile(directory.filePath(QStringLiteral("lost.gcode")), text));
    QVERIFY(file);
    machine.startFile(file);
    QTRY_VERIFY_WITH_TIMEOUT(machine.fileJobWrittenLine() > 100, 20000);

    connection.sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!machine.isConnected(), 10000);
    const qint64 written = machine.fileJobWrittenLine();
    QVERIFY(written > 100 && written < file->lastSentFileLine());
    QVERIFY(machine.fileJobAnsweredLine() > 0 && machine.fileJobAnsweredLine() <= written);
}

// A job file rewritten or cut short on disk while it streams changes nothing
// of the job: the checked snapshot goes on being sent.
void TestFileJob::fileChangedWhileStreaming()
{
    Connection connection('B', true);
    QVERIFY(connection.ready());
    Machine &machine = connection.machine;
    QSignalSpy failed(&machine, &Machine::fileJobFailed);
    const QString path
        = writeFile(directory.filePath(QStringLiteral("changed.gcode")), mixedJob(100000));
    const QSharedPointer<const JobFile> file = openJob(path);
    QVERIFY(file);
    connection.clear();
    machine.startFile(file);
    QTRY_VERIFY_WITH_TIMEOUT(connection.sim->received().size() > 4096, 20000);

    QFile append(path);
    QVERIFY(append.open(QIODevice::Append));
    append.write("G1 X999\n");
    QVERIFY(append.resize(100));
    append.close();
    QVERIFY(file->changedOnDisk());
    const int atChange = connection.sim->received().size();

    QTRY_VERIFY_WITH_TIMEOUT(connection.sim->received().size() > atChange + 16384, 20000);
    QCOMPARE(failed.count(), 0);
    QVERIFY(!connection.sim->received().contains('!'));
    QVERIFY(!connection.sim->received().contains("X999"));
    QVERIFY(machine.isConnected());
}

QTEST_MAIN(TestFileJob)
#include "tst_filejob.moc"
