// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// A job taken up again at a line of its file, through the real facade,
// behaviour and engine, against simulated machines of both families: after
// a stop and after a lost connection, the machine receives the resume and
// driver-power lines, a preamble restoring the modal state in force at that
// line (distance mode, feed, power, laser on), the file's remaining lines and
// family B's closing G30; and the head stands at the file's position for the
// line when the first burning move begins.
#include "job/jobfile.h"
#include "machine/machine.h"
#include "simports.h"
#include "simstreaming.h"

#include <QPointF>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

namespace {

constexpr int FamilyABaud = 115200;
constexpr int FamilyBBaud = 921600;

// A job that sets its modes once and then engraves in relative moves with
// the laser on (M4): rows of 0.5 mm burning steps there and back, each row
// 0.25 mm above the last by a travel move.
struct RelativeJob
{
    explicit RelativeJob(int rows, int steps)
    {
        for (const char *line :
             {"; taken up again after a stop", "G21", "G90", "G0X10Y10", "M4", "F1200", "G91"})
            add(line);
        for (int row = 0; row < rows; ++row) {
            const char *step = row % 2 == 0 ? "G1X0.5S300" : "G1X-0.5S300";
            for (int i = 0; i < steps; ++i)
                add(step);
            add("G0Y0.25");
        }
    }

    // Appends a line, noting where the head stands before it and the
    // motion mode in force.
    void add(const QByteArray &line)
    {
        lines << line;
        startOf << at;
        motionBefore << motion;
        if (line.startsWith("G0X10Y10")) {
            at = QPointF(10, 10);
            motion = 0;
        } else if (line.startsWith("G1X")) {
            at += QPointF(line.startsWith("G1X-") ? -0.5 : 0.5, 0);
            motion = 1;
        } else if (line == "G0Y0.25") {
            at += QPointF(0, 0.25);
            motion = 0;
        }
    }

    QByteArray text() const { return lines.join('\n') + '\n'; }
    // The lines from line (1-based) to the end, as sent.
    QByteArray from(int line) const { return lines.mid(line - 1).join('\n') + '\n'; }
    bool burns(int line) const { return lines.at(line - 1).startsWith("G1"); }

    QList<QByteArray> lines;
    QVector<QPointF> startOf;
    QVector<int> motionBefore;
    QPointF at;
    int motion = 0;
};

QByteArray number(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

} // namespace

class TestResume : public QObject
{
    Q_OBJECT

private slots:
    void resumeAtLastAnsweredLine_data();
    void resumeAtLastAnsweredLine();
    void refusedLine();

private:
    QTemporaryDir directory;
};

void TestResume::resumeAtLastAnsweredLine_data()
{
    QTest::addColumn<char>("family");
    QTest::addColumn<bool>("lost"); // the connection lost instead of a stop
    QTest::addColumn<bool>("userOrigin");
    QTest::newRow("family A, stopped") << 'A' << false << false;
    QTest::newRow("family B, stopped") << 'B' << false << false;
    QTest::newRow("family B, connection lost") << 'B' << true << false;
    // The machine works in G55, which user-origin mode set up: the preamble
    // selects it.
    QTest::newRow("family A, user origin") << 'A' << false << true;
}

void TestResume::resumeAtLastAnsweredLine()
{
    QFETCH(char, family);
    QFETCH(bool, lost);
    QFETCH(bool, userOrigin);

    SimPorts ports;
    SimMachine *sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
    QVERIFY(sim);
    sim->setBaudRate(family == 'A' ? FamilyABaud : FamilyBBaud);
    Machine machine;
    const auto ready = [&] {
        return QTest::qWaitFor(
            [&] {
                return machine.isConnected() && machine.activity() == MachineActivity::Idle
                    && machine.getState().isConnect() && sim->received().contains("?\n");
            },
            20000);
    };
    QVERIFY(ready());
    if (userOrigin) {
        machine.setUserOriginMode(true, 20, 30);
        QTRY_COMPARE_WITH_TIMEOUT(machine.activity(), MachineActivity::Idle, 10000);
    }

    const RelativeJob job(family == 'A' ? 40 : 200, 500);
    const QString path = directory.filePath(
        QStringLiteral("resume%1%2%3.gcode").arg(family).arg(lost).arg(userOrigin));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(job.text());
    }
    QString error;
    const QSharedPointer<const JobFile> file = JobFile::open(path, &error);
    QVERIFY2(file, qPrintable(error));

    machine.startFile(file);
    QTRY_VERIFY_WITH_TIMEOUT(machine.fileJobAnsweredLine() > 300, 20000);
    if (lost) {
        sim->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!machine.isConnected(), 10000);
        QVERIFY(sim->plugIn());
        QVERIFY(ready());
    } else {
        machine.stop();
        QTRY_COMPARE_WITH_TIMEOUT(machine.activity(), MachineActivity::Idle, 10000);
        // The last answers to the lines before the stop have come in.
        QTest::qWait(300);
    }
    const int line = int(machine.fileJobAnsweredLine());
    QVERIFY(line > 300 && line < job.lines.size());

    sim->clearReceived();
    sim->with<SimPersonality>([](SimPersonality &p) { p.streamingDialogue()->resetStats(); });
    QVERIFY(machine.startFileFrom(file, line));
    QTRY_VERIFY_WITH_TIMEOUT(machine.activity() == MachineActivity::Idle
                                 && machine.fileJobAnsweredLine() == job.lines.size(),
                             60000);

    // The transcript: resume and driver-power lines, the preamble, the rest.
    const QPointF start = job.startOf.at(line - 1);
    const QByteArray preamble = (family == 'A' ? "M5\nS0\n" : "S0\n")
        + QByteArray("G21\nG90\nG17\n") + "G92.1\n" + QByteArray(userOrigin ? "G55" : "G54")
        + "\nG0X" + number(start.x()) + 'Y' + number(start.y()) + "\nG91\nG94\nG"
        + QByteArray::number(job.motionBefore.at(line - 1)) + "F1200S300\nM4\n";
    const QByteArray expected
        = "~\nM96X400Y800\n" + preamble + job.from(line) + (family == 'B' ? "G30\n" : "");
    const QByteArray received = SimStreaming::jobText(sim->received());
    QCOMPARE(received.left(expected.indexOf(job.from(line))),
             expected.left(expected.indexOf(job.from(line))));
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);

    // The machine, reading its lines itself, burnt first from the file's
    // position for the first burning line from there, and ended where the
    // job ends, still in relative distances with the laser on.
    const int firstBurning = job.burns(line) ? line : line + 1;
    const QPointF burnFrom = job.startOf.at(firstBurning - 1);
    sim->with<SimPersonality>([&](SimPersonality &p) {
        const SimStreaming *s = p.streamingDialogue();
        QVERIFY(s->hasBurnt());
        QCOMPARE(QPointF(s->firstBurnX(), s->firstBurnY()), burnFrom);
        QCOMPARE(QPointF(s->x(), s->y()), job.at);
        QVERIFY(s->isRelative());
        QVERIFY(s->isLaserOn());
        QCOMPARE(s->power(), 300.0);
    });
}

// A line the file does not have, or one whose head position the file does
// not give, is refused with the reason, and nothing is sent.
void TestResume::refusedLine()
{
    SimPorts none;
    Machine machine;
    const QString path = directory.filePath(QStringLiteral("short.gcode"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("G0X1Y1\nG28\nG1X5S10F100\n");
    }
    QString error;
    const QSharedPointer<const JobFile> file = JobFile::open(path, &error);
    QVERIFY2(file, qPrintable(error));
    QSignalSpy refused(&machine, &Machine::jobRefused);
    QSignalSpy sent(&machine, &Machine::sendGCodeFile);
    QVERIFY(!machine.startFileFrom(file, 4));
    QVERIFY(!machine.startFileFrom(file, 3));
    QCOMPARE(sent.count(), 0);
    QCOMPARE(refused.count(), 2);
    QCOMPARE(refused.at(0).at(0).toString(),
             QStringLiteral("Job not started from line 4: line 4 is not a line of the job (1 to "
                            "3)."));
    QVERIFY(refused.at(1).at(0).toString().startsWith(
        QStringLiteral("Job not started from line 3: where the head stands at line 3 is not "
                       "known")));
    QVERIFY(machine.startFileFrom(file, 2));
    QCOMPARE(sent.count(), 1);
}

QTEST_MAIN(TestResume)
#include "tst_resume.moc"
