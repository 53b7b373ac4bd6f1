// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The machine coming and going, end to end: the real facade, observer thread,
// behaviours and streaming engine talk over pseudo-terminals to simulated
// machines of both families.
#include "behaviorwatch.h"
#include "machine/machine.h"
#include "messagelog.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString NoAckLine = QStringLiteral("cannot change to command mode");
const QString ToCommandMode = QStringLiteral("switch to command mode (0x13)");
const QString ToGCodeMode = QStringLiteral("switch to G-code mode (0x11)");

// What the facade announced, in order, with isConnected() as it was when
// each announcement went out.
class Journal
{
public:
    explicit Journal(Machine &machine)
    {
        QObject::connect(&machine, &Machine::execute, [this, &machine] {
            events << QStringLiteral("execute");
            connectedThen << machine.isConnected();
        });
        QObject::connect(&machine, &Machine::connected, [this, &machine] {
            events << QStringLiteral("connected");
            connectedThen << machine.isConnected();
        });
        QObject::connect(&machine, &Machine::disconnected, [this, &machine] {
            events << QStringLiteral("disconnected");
            connectedThen << machine.isConnected();
        });
    }
    int count(const QString &event) const { return events.count(event); }

    QStringList events;
    QList<bool> connectedThen;
};

// A family-B machine whose command mode answers the offset reads with
// fixed values.
class FamilyBWithOffsets : public SimFamilyB
{
public:
    explicit FamilyBWithOffsets(bool acknowledge = true) { ackModeSwitch = acknowledge; }

protected:
    void commandLine(SimMachine &machine, const QByteArray &line) override
    {
        if (line == "G14")
            machine.send("12.5\n");
        else if (line == "G15")
            machine.send("-3.25\n");
        else
            SimFamilyB::commandLine(machine, line);
    }
};

std::unique_ptr<SimFamilyA> silentStreamingFamilyA()
{
    auto machine = std::make_unique<SimFamilyA>();
    // The banner still comes, so the machine is found; it just never answers.
    machine->streaming.silent = true;
    return machine;
}

const int Control[] = {0x11, 0x12, 0x13};

// Whether the behaviour has finished starting up. A family-B behaviour
// publishes its first state and only then switches the line to G-code mode
// (0x11, after the identification's "@"), so a test that clears the
// machine's log on the first state must wait for the switch too, or the
// byte lands in what it checks.
bool startedUp(SimMachine *sim, char family)
{
    return family == 'A'
        || QTest::qWaitFor(
               [sim] {
                   const QByteArray received = sim->received();
                   const int identification = received.lastIndexOf("@\n");
                   return identification >= 0 && received.indexOf(char(0x11), identification) >= 0;
               },
               10000);
}

// The rows of a test that runs once for each family.
void eachFamily()
{
    QTest::addColumn<char>("family");
    QTest::newRow("A") << 'A';
    QTest::newRow("B") << 'B';
}

QByteArray manyLines(int count, const QByteArray &separator)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += (i ? separator : QByteArray()) + "G1X" + QByteArray::number(i) + "Y"
            + QByteArray::number(i * 2) + "F3000";
    return text;
}

} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void connectsEachFamily_data();
    void connectsEachFamily();
    void unplugResetsAndReplugReconnects_data();
    void unplugResetsAndReplugReconnects();
    void closeGoesThroughTheBehaviour();
    void destroyingWhileConnected_data();
    void destroyingWhileConnected();
    void destroyingDuringASilentProbe();
    void unacknowledgedSwitchCarriesOn();
    void textReachesTheMachineExactly_data();
    void textReachesTheMachineExactly();
    void maintenanceWaitsForTheJobToEnd();
    void maintenanceTextsGoOutInTurn_data();
    void maintenanceTextsGoOutInTurn();
    void jobRunsToItsEnd_data();
    void jobRunsToItsEnd();
    void pauseHoldsTheJob();
};

void TestLifecycle::connectsEachFamily_data()
{
    QTest::addColumn<char>("family");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("silentStreaming");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("error");
    // What the idle engine keeps sending: status queries, or, to a machine
    // that never grants, requests for a grant.
    QTest::addColumn<QByteArray>("polling");

    QTest::newRow("A answering") << 'A' << "TarvikLaserMini"
                                 << "1.2" << false << int(Tarvik) << "TarvikMachineBehavior"
                                 << int(NoConnectionError) << QByteArray("?\n");
    QTest::newRow("A without a model of its own")
        << 'A' << "LasaurGrbl"
        << "14.11" << false << int(Tarvik) << "TarvikMachineBehavior" << int(NoConnectionError)
        << QByteArray("?\n");
    QTest::newRow("A silent") << 'A' << "TarvikLaserMini"
                              << "1.2" << true << int(Tarvik) << "TarvikMachineBehavior"
                              << int(NoResponse) << QByteArray("\x14");
    QTest::newRow("B 1.1.0") << 'B' << "VovereZarid"
                             << "1.1.0" << false << int(Pellum) << "PellumMachineBehavior"
                             << int(NoConnectionError) << QByteArray("?\n");
    QTest::newRow("B 1.1.9") << 'B' << "VovereZarid"
                             << "1.1.9" << false << int(Pellum) << "PellumMachineBehavior"
                             << int(NoConnectionError) << QByteArray("?\n");
    QTest::newRow("B 1.0.3") << 'B' << "VovereZarid"
                             << "1.0.3" << false << int(Pellum) << "PellumMachineBehavior"
                             << int(FirmwareTooOld) << QByteArray("?\n");
    QTest::newRow("B 1.2.0") << 'B' << "VovereZarid"
                             << "1.2.0" << false << int(Pellum) << "PellumMachineBehavior"
                             << int(FirmwareTooNew) << QByteArray("?\n");
}

void TestLifecycle::connectsEachFamily()
{
    QFETCH(char, family);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(bool, silentStreaming);
    QFETCH(int, type);
    QFETCH(QString, behaviour);
    QFETCH(int, error);
    QFETCH(QByteArray, polling);

    SimPorts ports;
    MessageLog log;
    SimMachine *sim = nullptr;
    if (family == 'A' && silentStreaming)
        sim = ports.add(silentStreamingFamilyA(), SimPorts::FamilyADescription);
    else if (family == 'A')
        sim = ports.addFamilyA(name, version);
    else
        sim = ports.addFamilyB(name, version);
    QVERIFY2(sim, qPrintable(ports.lastError()));

    BehaviorWatch watch;
    Machine machine;
    Journal journal(machine);
    QSignalSpy stateSpy(&machine, &Machine::machineStateDidUpdated);

    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QCOMPARE(journal.events, QStringList({"execute", "connected"}));
    QCOMPARE(journal.connectedThen, QList<bool>({true, true}));
    QCOMPARE(int(machine.machineType()), type);
    QCOMPARE(machine.grblVersion(), version);
    QCOMPARE(machine.firmwareVersion(), QVersionNumber::fromString(version));
    QCOMPARE(watch.count(), 1);
    QCOMPARE(watch.last().className, behaviour);

    // The check's result comes with the first published state.
    QTRY_VERIFY_WITH_TIMEOUT(stateSpy.count() > 0, 10000);
    QCOMPARE(int(machine.getState().connectionError()), error);
    QVERIFY(machine.getState().isConnect());

    // Polling runs whatever the check found.
    sim->clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains(polling), 5000);
    QVERIFY(machine.isConnected());
    QCOMPARE(journal.count("disconnected"), 0);

    // Every one of the eighteen connections was made by a valid signature.
    QCOMPARE(log.count(QStringLiteral("QObject::connect")), 0);
    if (family == 'B')
        QCOMPARE(log.count(NoAckLine), 0);
    QCOMPARE(log.count(QStringLiteral("TarvikMachineBehavior commuinication check!!")),
             family == 'A' ? 1 : 0);
    QCOMPARE(log.count(QStringLiteral("[Connection Check Error] No status reply.")),
             error == NoResponse ? 1 : 0);
}

void TestLifecycle::unplugResetsAndReplugReconnects_data()
{
    eachFamily();
}

void TestLifecycle::unplugResetsAndReplugReconnects()
{
    QFETCH(char, family);

    SimPorts ports;
    MessageLog log;
    log.swallow(QStringLiteral("!! Device Error Occurred ::"));
    SimMachine *sim = family == 'A'
        ? ports.addFamilyA(QStringLiteral("TarvikLaserMini"), QStringLiteral("1.2"))
        : ports.add(std::make_unique<FamilyBWithOffsets>(), SimPorts::FamilyBDescription);
    QVERIFY(sim);
    const QString version = family == 'A' ? QStringLiteral("1.2") : QStringLiteral("1.1.0");

    BehaviorWatch watch;
    Machine machine;
    Journal journal(machine);
    QSignalSpy stateSpy(&machine, &Machine::machineStateDidUpdated);
    QSignalSpy configSpy(&machine, &Machine::machineConfigDidUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(stateSpy.count() > 0, 10000);
    QVERIFY(machine.getState().isConnect());

    // Session fields that the disconnection has to reset.
    if (family == 'B') {
        emit machine.loadMachineConfig();
        QTRY_COMPARE_WITH_TIMEOUT(configSpy.count(), 1, 5000);
        MachineConfig loaded(Pellum);
        loaded.setOffset(QPointF(12.5, -3.25));
        QCOMPARE(machine.machineConfig(), loaded);
        MachineConfig stored(Pellum);
        stored.setOffset(QPointF(1.5, -2.0));
        emit machine.setMachineConfig(stored);
        QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("P06,1.50\nP07,-2.00\nS02\n"), 5000);
    }
    machine.setUserOriginMode(true, 10.0, 20.0);
    QVERIFY(machine.isUserOriginMode());
    QCOMPARE(machine.userOrigin(), QPointF(10.0, 20.0));

    sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(journal.count("disconnected"), 1, 5000);
    // The windows see the machine gone when they react.
    QCOMPARE(journal.connectedThen.last(), false);
    QVERIFY(!machine.isConnected());
    QCOMPARE(machine.machineType(), NoMachine);
    QCOMPARE(machine.machineConfig(), MachineConfig(NoMachine));
    QVERIFY(!machine.isUserOriginMode());
    QCOMPARE(machine.userOrigin(), QPointF(0.0, 0.0));
    // The version and the last snapshot are kept.
    QCOMPARE(machine.grblVersion(), version);
    QCOMPARE(machine.firmwareVersion(), QVersionNumber::fromString(version));

    // The old behaviour goes, on its own thread.
    QTRY_VERIFY_WITH_TIMEOUT(watch.at(0).destroyed, 5000);
    QVERIFY(watch.at(0).destroyedOnItsThread);
    QCOMPARE(journal.count("disconnected"), 1);

    // Plugged in again, the machine is found and gets a new behaviour.
    QVERIFY(sim->plugIn());
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QCOMPARE(journal.events,
             QStringList({"execute", "connected", "disconnected", "execute", "connected"}));
    QCOMPARE(int(machine.machineType()), family == 'A' ? int(Tarvik) : int(Pellum));
    QCOMPARE(watch.count(), 2);
    QVERIFY(!watch.at(1).destroyed);
    sim->clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("?\n"), 5000);

    QCOMPARE(log.count(QStringLiteral("QObject::connect")), 0);
    QCOMPARE(log.count(QStringLiteral("QObject::disconnect")), 0);
}

void TestLifecycle::closeGoesThroughTheBehaviour()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyA();
    QVERIFY(sim);
    Machine machine;
    Journal journal(machine);
    QSignalSpy closeSpy(&machine, &Machine::closeDevice);
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QTRY_VERIFY(sim->isPeerOpen());
    QCOMPARE(sim->openCount(), 1);

    machine.close();
    QCOMPARE(closeSpy.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(journal.count("disconnected") > 0, 5000);
    QCOMPARE(journal.events.mid(0, 3), QStringList({"execute", "connected", "disconnected"}));
    QCOMPARE(journal.connectedThen.at(2), false);

    // The port really was closed: the observer finds the machine again on a
    // port it opens anew.
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QVERIFY(sim->openCount() >= 2);

    // Without a machine, close() asks nothing of anyone.
    const int disconnections = journal.count("disconnected");
    sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(journal.count("disconnected"), disconnections + 1, 5000);
    machine.close();
    QCOMPARE(closeSpy.count(), 1);
}

void TestLifecycle::destroyingWhileConnected_data()
{
    eachFamily();
}

void TestLifecycle::destroyingWhileConnected()
{
    QFETCH(char, family);

    SimPorts ports;
    MessageLog log;
    SimMachine *sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
    QVERIFY(sim);
    BehaviorWatch watch;
    auto machine = std::make_unique<Machine>();
    Journal journal(*machine);
    QSignalSpy stateSpy(machine.get(), &Machine::machineStateDidUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(machine->isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(stateSpy.count() > 0, 10000);
    QVERIFY(sim->isPeerOpen());

    // Returns once the observer thread has ended: by then the behaviour has
    // been destroyed on that thread and the port closed with the device.
    machine.reset();
    QCOMPARE(watch.count(), 1);
    QVERIFY(watch.last().destroyed);
    QVERIFY(watch.last().destroyedOnItsThread);
    QTRY_VERIFY(!sim->isPeerOpen());
    QCOMPARE(journal.count("disconnected"), 0);
    // Nothing was torn down from the wrong thread.
    QCOMPARE(log.count(QStringLiteral("Timers cannot be stopped from another thread")), 0);
    QCOMPARE(log.count(QStringLiteral("another thread")), 0);

    // The port is free again for the next facade. (On a loaded machine a
    // probe may read the banner before all of it has arrived and refuse it,
    // so the port may take more than one open to be recognised.)
    Machine next;
    QTRY_VERIFY_WITH_TIMEOUT(next.isConnected(), 10000);
    QVERIFY(sim->openCount() >= 2);
}

// The window closes while a family-A machine that never speaks is being
// probed (a 30 s banner wait): the facade goes at once, the port is closed,
// and no disconnection is announced.
void TestLifecycle::destroyingDuringASilentProbe()
{
    SimPorts ports;
    auto quiet = std::make_unique<SimFamilyA>();
    quiet->silent = true;
    SimMachine *sim = ports.add(std::move(quiet), SimPorts::FamilyADescription);
    QVERIFY(sim);
    auto machine = std::make_unique<Machine>();
    Journal journal(*machine);
    QTRY_VERIFY(sim->isPeerOpen());

    QElapsedTimer clock;
    clock.start();
    machine.reset();
    const qint64 tookMs = clock.elapsed();
    qInfo("facade destroyed %lld ms into a silent probe", tookMs);
    QVERIFY2(tookMs < 10000, qPrintable(QString::number(tookMs)));
    QTRY_VERIFY(!sim->isPeerOpen());
    QCOMPARE(journal.events, QStringList());
}

void TestLifecycle::unacknowledgedSwitchCarriesOn()
{
    SimPorts ports;
    MessageLog log;
    SimMachine *sim
        = ports.add(std::make_unique<FamilyBWithOffsets>(false), SimPorts::FamilyBDescription);
    QVERIFY(sim);
    Machine machine;
    QSignalSpy stateSpy(&machine, &Machine::machineStateDidUpdated);
    QSignalSpy finishedSpy(&machine, &Machine::sendGCodeDidFinished);
    QSignalSpy configSpy(&machine, &Machine::machineConfigDidUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(stateSpy.count() > 0, 10000);
    QCOMPARE(machine.getState().connectionError(), NoConnectionError);
    // Once for the observer's switch, once for the behaviour's; a line beside
    // each names the mode that was not reached.
    QTRY_COMPARE(log.count(NoAckLine), 2);
    QCOMPARE(log.count(ToCommandMode), 1);
    QCOMPARE(log.count(ToGCodeMode), 1);

    // Status polling and streaming go on regardless.
    sim->clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("?\n"), 5000);
    sim->clearReceived();
    machine.start(QStringLiteral("G0X1Y2"));
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("G30\n"), 5000);
    QCOMPARE(SimStreaming::jobText(sim->received()), QByteArray("~\nM96X400Y800\nG0X1Y2\nG30\n"));
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, 5000);

    // A command exchange still runs to its end, one message per switch (once
    // the job is over: offsets are not read while one runs).
    QTRY_COMPARE_WITH_TIMEOUT(machine.activity(), MachineActivity::Idle, 10000);
    log.clear();
    emit machine.loadMachineConfig();
    QTRY_COMPARE_WITH_TIMEOUT(configSpy.count(), 1, 5000);
    QCOMPARE(machine.machineConfig().offset(), QPointF(12.5, -3.25));
    QCOMPARE(log.count(NoAckLine), 2);
    QCOMPARE(log.count(ToCommandMode), 1);
    QCOMPARE(log.count(ToGCodeMode), 1);
}

void TestLifecycle::textReachesTheMachineExactly_data()
{
    QTest::addColumn<char>("family");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    // The facade puts a resume line and the driver-power line first; the
    // engine folds runs of line ends into one and trims the text's ends;
    // family B ends every job with "G30".
    const QString job = QStringLiteral("G0X10Y10\n\n\nG1X20Y20F1000S500\r\nM5  \n\n");
    // A caller's job passes the job text rules: its lines trimmed, blank
    // ones dropped, LF line ends.
    QTest::newRow("A job") << 'A' << "start" << job
                           << QByteArray("~\nM96X400Y800\nG0X10Y10\nG1X20Y20F1000S500\nM5\n");
    QTest::newRow("B job") << 'B' << "start" << job
                           << QByteArray("~\nM96X400Y800\nG0X10Y10\nG1X20Y20F1000S500\nM5\n"
                                         "G30\n");

    // Several grants' worth: 64-byte grants and at most 32 lines in flight
    // for family A, 256-byte grants for family B.
    const QByteArray lines = manyLines(60, "\n");
    QTest::newRow("A long job") << 'A' << "start" << QString::fromLatin1(manyLines(60, "\n\n"))
                                << QByteArray("~\nM96X400Y800\n" + lines + "\n");
    QTest::newRow("B long job") << 'B' << "start" << QString::fromLatin1(manyLines(60, "\n\n"))
                                << QByteArray("~\nM96X400Y800\n" + lines + "\nG30\n");

    // Maintenance: every power word becomes S0, after a resume and a
    // zero-power line of its own.
    const QString maintenance = QStringLiteral("G0X5S500\nG1X6S1000F200");
    QTest::newRow("A maintenance") << 'A' << "maintenance" << maintenance
                                   << QByteArray("~\nS0\n~\nM96X400Y800\nG0X5S0\nG1X6S0F200\n");
    QTest::newRow("B maintenance") << 'B' << "maintenance" << maintenance
                                   << QByteArray("~\nS0\n~\nM96X400Y800\nG0X5S0\nG1X6S0F200\n");
    // Every spelling of a power word the firmware reads; nothing else changes.
    const QString spellings = QStringLiteral("G0X5 s 255\nG1X6S1.5F200\nM3S+255\nG1Y2S.5 F9");
    const QByteArray zeroed("~\nS0\n~\nM96X400Y800\nG0X5 S0\nG1X6S0F200\nM3S0\nG1Y2S0 F9\n");
    QTest::newRow("A maintenance, power words in every spelling")
        << 'A' << "maintenance" << spellings << zeroed;
    QTest::newRow("B maintenance, power words in every spelling")
        << 'B' << "maintenance" << spellings << zeroed;

    // A stop goes out alone; nothing that follows it is sent.
    QTest::newRow("A stop") << 'A' << "stop" << QString() << QByteArray("!\n");
    QTest::newRow("B stop") << 'B' << "stop" << QString() << QByteArray("!\n");
}

void TestLifecycle::textReachesTheMachineExactly()
{
    QFETCH(char, family);
    QFETCH(QString, request);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);

    SimPorts ports;
    SimMachine *sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
    QVERIFY(sim);
    Machine machine;
    QSignalSpy stateSpy(&machine, &Machine::machineStateDidUpdated);
    QSignalSpy finishedSpy(&machine, &Machine::sendGCodeDidFinished);
    QSignalSpy rateSpy(&machine, &Machine::processRateUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(stateSpy.count() > 0, 10000);

    QVERIFY(startedUp(sim, family));
    sim->clearReceived();
    if (request == QLatin1String("start"))
        machine.start(text);
    else if (request == QLatin1String("maintenance"))
        machine.maintenance(text);
    else
        machine.stop();

    QTRY_VERIFY_WITH_TIMEOUT(SimStreaming::jobText(sim->received()).size() >= expected.size(),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, 5000);
    const QByteArray received = sim->received();
    for (const int control : Control)
        QVERIFY2(!received.contains(char(control)), qPrintable(QString::number(control)));
    QCOMPARE(SimStreaming::jobText(received), expected);

    // Progress of a job is reported about once a second; the text stays
    // reported written out once while it is.
    if (request == QLatin1String("start")) {
        const int reports = rateSpy.count();
        QTRY_VERIFY_WITH_TIMEOUT(
            rateSpy.count() >= reports + 1 || rateSpy.last().at(0).toDouble() == 1.0, 5000);
        QVERIFY(rateSpy.last().at(0).toDouble() > 0.5);
        QCOMPARE(finishedSpy.count(), 1);
    }
}

void TestLifecycle::maintenanceWaitsForTheJobToEnd()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY(sim);
    Machine machine;
    QSignalSpy stateSpy(&machine, &Machine::machineStateDidUpdated);
    QSignalSpy rateSpy(&machine, &Machine::processRateUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("?\n"), 5000);

    // The maintenance request reaches the behaviour while the job it follows
    // is being processed, and is dropped.
    sim->clearReceived();
    machine.start(QStringLiteral("G0X7Y8"));
    machine.maintenance(QStringLiteral("G0X1S900"));
    const QByteArray job("~\nM96X400Y800\nG0X7Y8\nG30\n");
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("G30\n"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rateSpy.count() >= 2, 5000);
    QCOMPARE(SimStreaming::jobText(sim->received()), job);

    // A stop ends the job at once; then the same request goes out.
    sim->clearReceived();
    machine.stop();
    QTRY_COMPARE_WITH_TIMEOUT(SimStreaming::jobText(sim->received()), QByteArray("!\n"), 5000);
    sim->clearReceived();
    machine.maintenance(QStringLiteral("G0X1S900"));
    const QByteArray maintenance("~\nS0\n~\nM96X400Y800\nG0X1S0\n");
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("G0X1S0\n"), 5000);
    QCOMPARE(SimStreaming::jobText(sim->received()), maintenance);
}

void TestLifecycle::maintenanceTextsGoOutInTurn_data()
{
    QTest::addColumn<char>("family");
    QTest::addColumn<bool>("userOrigin");
    QTest::addColumn<QByteArray>("expected");

    // Switching user-origin mode on sends the way back to the origin, then
    // the new origin.
    const QByteArray userOrigin("~\nS0\n~\nM96X400Y800\n~\nG30\n"
                                "~\nS0\n~\nM96X400Y800\n~\nG55\nG10L2P1X15.00Y25.00\nG0X0Y0\n");
    const QByteArray threeMoves("~\nS0\n~\nM96X400Y800\nG0X1\n~\nS0\n~\nM96X400Y800\nG0X2\n"
                                "~\nS0\n~\nM96X400Y800\nG0X3\n");
    QTest::newRow("A user origin on") << 'A' << true << userOrigin;
    QTest::newRow("B user origin on") << 'B' << true << userOrigin;
    QTest::newRow("A three moves at once") << 'A' << false << threeMoves;
    QTest::newRow("B three moves at once") << 'B' << false << threeMoves;
}

// Maintenance texts sent one right after the other all reach the machine,
// whole and in order: none takes the place of one still going out.
void TestLifecycle::maintenanceTextsGoOutInTurn()
{
    QFETCH(char, family);
    QFETCH(bool, userOrigin);
    QFETCH(QByteArray, expected);

    SimPorts ports;
    SimMachine *sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
    QVERIFY(sim);
    Machine machine;
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected() && machine.getState().isConnect(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("?\n"), 5000);

    sim->clearReceived();
    if (userOrigin) {
        machine.setUserOriginMode(true, 10, 20);
    } else {
        for (const char *move : {"G0X1", "G0X2", "G0X3"})
            machine.maintenance(QString::fromLatin1(move));
    }
    const QByteArray last = expected.mid(expected.lastIndexOf('~'));
    // A request for credit may go out in the middle of a text, when the
    // grant runs out there; it is no part of the text.
    QTRY_VERIFY_WITH_TIMEOUT(SimStreaming::jobText(sim->received()).contains(last.mid(2)), 10000);
    // The engine may ask for the status between two texts; those queries
    // are no part of the texts either.
    QByteArray text;
    for (const QByteArray &line : SimStreaming::jobText(sim->received()).split('\n'))
        if (line != "?")
            text += line + '\n';
    text.chop(1);
    QCOMPARE(text, expected);
}

void TestLifecycle::jobRunsToItsEnd_data()
{
    eachFamily();
}

// A job's progress reaches 1 once the machine has answered it, the machine
// is idle again, and maintenance is taken at once.
void TestLifecycle::jobRunsToItsEnd()
{
    QFETCH(char, family);
    SimPorts ports;
    SimMachine *sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
    QVERIFY(sim);
    Machine machine;
    QSignalSpy stateSpy(&machine, &Machine::machineStateDidUpdated);
    QSignalSpy rateSpy(&machine, &Machine::processRateUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("?\n"), 5000);

    machine.start(QString::fromLatin1(manyLines(40, "\n")));
    QTRY_VERIFY_WITH_TIMEOUT(!rateSpy.isEmpty() && rateSpy.last().at(0).toDouble() == 1.0, 15000);
    // The state is published when it changes: the facade sees the machine idle.
    QTRY_COMPARE_WITH_TIMEOUT(machine.getState().getProcessState(), MachineState::Idle, 5000);
    QVERIFY(!stateSpy.isEmpty());

    sim->clearReceived();
    machine.maintenance(QStringLiteral("G0X1S900"));
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("G0X1S0\n"), 5000);
}

void TestLifecycle::pauseHoldsTheJob()
{
    SimPorts ports;
    auto personality = std::make_unique<SimFamilyB>();
    // Grants come only from the test.
    personality->streaming.autoGrant = false;
    SimMachine *sim = ports.add(std::move(personality), SimPorts::FamilyBDescription);
    QVERIFY(sim);
    BehaviorWatch watch;
    Machine machine;
    QSignalSpy stateSpy(&machine, &Machine::machineStateDidUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(stateSpy.count() > 0, 10000);

    sim->clearReceived();
    machine.start(QStringLiteral("G0X3Y4"));
    // The resume character goes out without a grant; the rest waits for one.
    QTRY_VERIFY_WITH_TIMEOUT(SimStreaming::jobText(sim->received()) == "~", 5000);
    machine.pause(true);
    QVERIFY(watch.catchUp());
    sim->send(QByteArray(1, SimStreaming::ReadyChar));
    // Nothing may follow the grant while paused; give it time to go wrong.
    QTest::qWait(400);
    QCOMPARE(SimStreaming::jobText(sim->received()), QByteArray("~"));

    machine.pause(false);
    sim->send(QByteArray(1, SimStreaming::ReadyChar));
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("G30\n"), 5000);
    QCOMPARE(SimStreaming::jobText(sim->received()), QByteArray("~\nM96X400Y800\nG0X3Y4\nG30\n"));
}

QTEST_GUILESS_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
