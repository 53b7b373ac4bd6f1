// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The machine's own safety reports: read from a status line's flags and never
// from its version, said in words, and obeyed against a simulated machine:
// a job is stopped once when the chiller goes off or a limit switch is hit,
// refused while either lasts, and maintenance moves stay allowed.
#include "machine/machine.h"
#include "model/safetyreport.h"
#include "simfamilya.h"
#include "simports.h"
#include "streaming/serialmanager.h"

#include <QSignalSpy>
#include <QtTest>

class TestSafety : public QObject
{
    Q_OBJECT

private slots:
    void readsFlagsNotVersion_data();
    void readsFlagsNotVersion();
    void jobStoppedOnceAndRefusedWhileActive_data();
    void jobStoppedOnceAndRefusedWhileActive();
    void reportWhileIdleStopsNothing_data();
    void reportWhileIdleStopsNothing();
    void commentedJobRunsToItsEnd();
};

namespace {

// A family-A machine on a simulated port with the facade connected to it.
struct Rig
{
    Rig()
    {
        sim = ports.addFamilyA();
        machine = std::make_unique<Machine>();
    }
    bool ready()
    {
        return sim
            && QTest::qWaitFor([this] { return machine->activity() == MachineActivity::Idle; },
                               15000);
    }
    // A job that stays under way: the machine hands out no room for it.
    bool holdJob()
    {
        sim->with<SimFamilyA>([](SimFamilyA &a) { a.streaming.autoGrant = false; });
        mark = sim->received().size();
        machine->start(QStringLiteral("G1X10Y10S500\nG1X20Y10\n"));
        // The behaviour has taken the job, not only the facade sent it, and
        // the engine's wait for stale input after queueing it is over: its
        // resume line went out.
        return QTest::qWaitFor(
            [this] {
                return machine->getState().getProcessState() == MachineState::Processing
                    && sim->received().mid(mark).contains('~');
            },
            5000);
    }
    // A status line the firmware sends of its own accord; its answers to
    // status queries carry the same flags from then on.
    void report(const QByteArray &flags, const QByteArray &version = "1.2")
    {
        sim->with<SimFamilyA>([&](SimFamilyA &a) { a.streaming.statusFlags = flags; });
        sim->send(flags + "X0Y0V" + version + "\n");
    }
    int stopsSent() const { return int(sim->received().mid(mark).count('!')); }

    SimPorts ports;
    SimMachine *sim = nullptr;
    std::unique_ptr<Machine> machine;
    int mark = 0;
};

} // namespace

void TestSafety::readsFlagsNotVersion_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("active"); // letters of the states read

    QTest::newRow("none") << "X1Y2V1.2"
                          << "";
    QTest::newRow("chiller") << "CX1Y2V1.2"
                             << "C";
    QTest::newRow("door") << "DX1Y2V1.2"
                          << "D";
    QTest::newRow("limit") << "LX0Y0V1.2"
                           << "L";
    QTest::newRow("power") << "PX0Y0V1.2"
                           << "P";
    QTest::newRow("overflow and transmission") << "BTX0Y0V1.2"
                                               << "BT";
    QTest::newRow("all six with others") << "!RNEUDCLPBTX0Y0V1.2"
                                         << "CDLPBT";
    QTest::newRow("letters in the version") << "X0Y0V1.0CDLPBT"
                                            << "";
    QTest::newRow("flags before, letters after") << "DX0Y0V2.0C"
                                                 << "D";
    QTest::newRow("no position, flags") << "CV1.1.0"
                                        << "C";
    QTest::newRow("no version at all") << "LD"
                                       << "DL";
}

void TestSafety::readsFlagsNotVersion()
{
    QFETCH(QString, line);
    QFETCH(QString, active);

    SerialManager engine(nullptr);
    if (active.contains('B'))
        QTest::ignoreMessage(QtCriticalMsg, "Buffer Over Flow");
    if (active.contains('T'))
        QTest::ignoreMessage(QtCriticalMsg, "Transmission Error");
    engine.processStatusLine(line);
    const SafetyReport report(engine.getState());
    QCOMPARE(report.chillerOff(), active.contains('C'));
    QCOMPARE(report.doorOpen(), active.contains('D'));
    QCOMPARE(report.limitHit(), active.contains('L'));
    QCOMPARE(report.powerOff(), active.contains('P'));
    QCOMPARE(!report.messages().filter(QStringLiteral("overflowed")).isEmpty(),
             active.contains('B'));
    QCOMPARE(report.transmissionError(), active.contains('T'));
    // Every active state is said, and only those.
    QCOMPARE(report.messages().size(), active.size());
    QCOMPARE(report.jobRefusal().isEmpty(), !active.contains('C') && !active.contains('L'));
}

void TestSafety::jobStoppedOnceAndRefusedWhileActive_data()
{
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("reason");

    QTest::newRow("chiller off") << QByteArray("C") << "Chiller off"
                                 << "chiller";
    QTest::newRow("limit hit") << QByteArray("L") << "Limit switch hit"
                               << "limit";
}

void TestSafety::jobStoppedOnceAndRefusedWhileActive()
{
    QFETCH(QByteArray, flag);
    QFETCH(QString, words);
    QFETCH(QString, reason);

    Rig rig;
    QVERIFY(rig.ready());
    QVERIFY(rig.holdJob());
    QSignalSpy stopped(rig.machine.get(), &Machine::jobStoppedForSafety);

    rig.report(flag);
    QVERIFY(stopped.wait(5000));
    QVERIFY(stopped.at(0).at(0).toString().contains(reason));
    QTRY_COMPARE(rig.stopsSent(), 1);
    QTRY_COMPARE(rig.machine->activity(), MachineActivity::Idle);
    QVERIFY(rig.machine->safetyMessages().join('\n').contains(words));

    // The state flickering on and off changes nothing: that job was stopped.
    for (int i = 0; i < 3; ++i) {
        rig.report("");
        rig.report(flag);
    }
    QTRY_VERIFY(rig.machine->safetyMessages().join('\n').contains(words));
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(rig.stopsSent(), 1);

    // A new job is refused with the reason while the state lasts; a move
    // with the laser off is not.
    rig.sim->with<SimFamilyA>([](SimFamilyA &a) { a.streaming.autoGrant = true; });
    QVERIFY(rig.machine->refusal(MachineRequest::StartJob).contains(reason));
    QSignalSpy refused(rig.machine.get(), &Machine::requestRefused);
    const int before = rig.sim->received().size();
    rig.machine->start(QStringLiteral("G1X30Y30S900\n"));
    QTRY_COMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).value<MachineRequest>(), MachineRequest::StartJob);
    QVERIFY(refused.at(0).at(1).toString().contains(reason));
    QVERIFY(rig.machine->allows(MachineRequest::Maintenance));
    rig.machine->maintenance(QStringLiteral("G0X1Y1\n"));
    QTRY_VERIFY(rig.sim->received().mid(before).contains("G0X1Y1"));
    QVERIFY(!rig.sim->received().mid(before).contains("X30Y30"));

    // Cleared: jobs may start again.
    rig.report("");
    QTRY_VERIFY(rig.machine->refusal(MachineRequest::StartJob).isEmpty());
    QTRY_VERIFY(rig.machine->safetyMessages().filter(words).isEmpty());
}

void TestSafety::reportWhileIdleStopsNothing_data()
{
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("messages");

    QTest::newRow("door open") << QByteArray("D") << QByteArray("1.2") << 1;
    QTest::newRow("chiller off and power off") << QByteArray("CP") << QByteArray("1.2") << 2;
    QTest::newRow("limit hit") << QByteArray("L") << QByteArray("1.2") << 1;
    QTest::newRow("flag letters in the version") << QByteArray() << QByteArray("1.0CL") << 0;
}

void TestSafety::reportWhileIdleStopsNothing()
{
    QFETCH(QByteArray, flags);
    QFETCH(QByteArray, version);
    QFETCH(int, messages);

    Rig rig;
    QVERIFY(rig.ready());
    QSignalSpy changed(rig.machine.get(), &Machine::safetyChanged);
    QSignalSpy stopped(rig.machine.get(), &Machine::jobStoppedForSafety);
    QSignalSpy state(rig.machine.get(), &Machine::machineStateDidUpdated);
    rig.mark = rig.sim->received().size();

    rig.report(flags, version);
    QTRY_VERIFY(state.count() > 0);
    if (messages > 0)
        QTRY_VERIFY(changed.count() > 0);
    QCOMPARE(rig.machine->safetyMessages().size(), messages);
    QCOMPARE(stopped.count(), 0);
    QCOMPARE(rig.stopsSent(), 0);
    QCOMPARE(rig.machine->activity(), MachineActivity::Idle);

    // A job in a version whose letters read as flags is not stopped.
    if (messages == 0) {
        QVERIFY(rig.holdJob());
        rig.report(flags, version);
        QTRY_VERIFY(state.count() > 1);
        QCOMPARE(rig.machine->activity(), MachineActivity::Job);
        QCOMPARE(stopped.count(), 0);
        QCOMPARE(rig.stopsSent(), 0);
        rig.machine->stop();
    }
}

// Realtime characters in comments reach the machine as nothing at all: the
// job runs to its end and never halts it.
void TestSafety::commentedJobRunsToItsEnd()
{
    Rig rig;
    QVERIFY(rig.ready());
    QSignalSpy finished(rig.machine.get(), &Machine::sendGCodeDidFinished);
    rig.mark = rig.sim->received().size();
    rig.machine->start(QStringLiteral("(engraving done!)\nG1X5Y5 ; what? ~\r\n(~?!)G1X6Y6\nM5\n"));
    QVERIFY(finished.wait(10000));
    const QByteArray wire = rig.sim->received().mid(rig.mark);
    QVERIFY(wire.contains("G1X5Y5\nG1X6Y6\nM5\n"));
    QVERIFY(!wire.contains("done"));
    QCOMPARE(wire.count('!'), 0);
    QCOMPARE(wire.count('~'), 1); // the program's own resume line
    QTRY_COMPARE(rig.machine->activity(), MachineActivity::Idle);
}

QTEST_MAIN(TestSafety)
#include "tst_safety.moc"
