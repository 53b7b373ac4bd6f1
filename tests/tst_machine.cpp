// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The machine facade: queries, relays and the G-code it composes.
#include "machine/machine.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using Scenario = std::function<void(Machine &)>;
// QTest::addColumn and QFETCH carry the scenarios in a QVariant, which needs this declaration. It
// has to stand at global scope, before the first use and outside the unnamed namespace.
Q_DECLARE_METATYPE(Scenario)

namespace {

// Every request the composed commands produce, in the order they leave the facade.
class RequestLog
{
public:
    // The connections have no context object, so each lambda runs directly inside the emit, and
    // entries are complete and in order of emission when a command returns. They also last as long
    // as the machine and keep this log's address: the log must not be copied, nor the machine made
    // to emit once the log is gone.
    explicit RequestLog(Machine &machine)
    {
        QObject::connect(&machine, &Machine::setPauseMode, [this](bool on) {
            entries << QStringLiteral("pause:%1").arg(on ? 1 : 0);
        });
        QObject::connect(&machine, &Machine::sendGCode,
                         [this](QString text) { entries << QStringLiteral("gcode:") + text; });
        QObject::connect(&machine, &Machine::sendMaintenanceGCode,
                         [this](QString text) { entries << QStringLiteral("maint:") + text; });
        // Whole doubles print without decimals here, so a reset of both rates reads "rate:0,0".
        QObject::connect(&machine, &Machine::processRateUpdated, [this](double a, double b) {
            entries << QStringLiteral("rate:%1,%2").arg(a).arg(b);
        });
    }
    // Holds only what was emitted since construction; a case that wants its preparation left out
    // builds the log after it.
    QStringList entries;
};

// The last snapshot says the machine's port is open.
void portOpen(Machine &machine)
{
    // The snapshot goes in through the slot that takes the machine's state updates, so the facade
    // judges the port by its stored state with no device present.
    MachineState state;
    state.setPortState(MachineState::Open);
    machine.machineStateUpdated(state);
}

// User-origin mode on at the given origin; what that sends is not part of the case.
void userOriginOn(Machine &machine, double x, double y)
{
    // The port has to be open first: with it closed, setUserOriginMode(true, ...) leaves the mode
    // off.
    portOpen(machine);
    machine.setUserOriginMode(true, x, y);
}

// The lines put before every job and maintenance command. 400 and 800 are the values in force
// until setDriverPower is called. The two texts below are built from this one, so it must stay
// above them: constants in one source file are initialised from top to bottom.
const QString Power = QStringLiteral("~\nM96X400Y800\n");
const QString GoToOriginText = Power + QStringLiteral("~\nG30\n");
// The text for user origin (10, 20). The facade adds 5 to each coordinate and writes two decimals:
// 10 + 5 gives X15.00, 20 + 5 gives Y25.00. It is the go-to-origin text with its G30 replaced by
// the three lines from G55 to G0X0Y0; the last newline is the one that followed G30.
const QString UserOriginOnText = Power + QStringLiteral("~\nG55\nG10L2P1X15.00Y25.00\nG0X0Y0\n");

} // namespace

// The cases play the machine's side themselves by calling the facade's slots, and watch what it
// emits. Those that need a facade build their own, so no origin, power or snapshot carries over
// from one to the next.
class TestMachine : public QObject
{
    Q_OBJECT

private slots:
    void noMachineQueries();
    void signalAndSlotSurfaceInOrder();
    void processRateConnectsUnderQrealSignature();
    // Qt Test does not run a slot ending in _data as a case: it calls it to fill the table for the
    // slot of the same name without the ending, so the two names must stay matched.
    void stateUpdateSignalsAfterStoring_data();
    void stateUpdateSignalsAfterStoring();
    void configUpdateStoresBeforeSignalling();
    void sendFinishedIsRelayed();
    void disconnectionResetsSessionFields();
    void composedCommands_data();
    void composedCommands();
    void userOriginModeFollowsPort();
    void driverPowerIsStoredUnchecked();
};

void TestMachine::noMachineQueries()
{
    Machine machine;
    QVERIFY(!machine.isConnected());
    QCOMPARE(machine.machineType(), NoMachine);
    QCOMPARE(machine.machineConfig(), MachineConfig(NoMachine));
    QVERIFY(!machine.getState().isConnect());
    QVERIFY(machine.grblVersion().isEmpty());
    QVERIFY(machine.firmwareVersion().isNull());
    QCOMPARE(machine.userOrigin(), QPointF(0.0, 0.0));
    QVERIFY(!machine.isUserOriginMode());

    // With no device, close() must not pass a request on, and a capture must not be answered, not
    // even with an error.
    QSignalSpy closeSpy(&machine, &Machine::closeDevice);
    QSignalSpy capturedSpy(&machine, &Machine::captured);
    machine.close();
    emit machine.capture();
    // An answer queued to this thread would only arrive through the event loop, so the spies are
    // read after it has run.
    QCoreApplication::processEvents();
    QCOMPARE(closeSpy.count(), 0);
    QCOMPARE(capturedSpy.count(), 0);

    // The records cross threads by these names.
    QVERIFY(QMetaType::type("MachineState") != QMetaType::UnknownType);
    // A queued connection looks its argument types up by name, and an unregistered name gives
    // UnknownType.
    QVERIFY(QMetaType::type("MachineConfig") != QMetaType::UnknownType);
    QCOMPARE(QMetaType::type("CaptureError"), qMetaTypeId<CaptureError>());
}

// Compares the facade's whole signal and slot list, order included, with what moc recorded.
// Adding, removing or moving one means changing the list here, and for a signal also the count of
// 40 in the loop.
void TestMachine::signalAndSlotSurfaceInOrder()
{
    const QStringList expected {
        "sendGCode(QString)",
        "sendMaintenanceGCode(QString)",
        "startProcess(QString)",
        "stopProcess()",
        "processRateUpdated(double,double)",
        "capture()",
        "captured(QImage,CaptureError)",
        "setMachineConfig(MachineConfig)",
        "loadMachineConfig()",
        "machineConfigDidUpdated()",
        "firmwareUpdate()",
        "firmwareUpdateFinished(bool)",
        "sendGCodeDidFinished()",
        "setPauseMode(bool)",
        "machineStateDidUpdated()",
        "stopProcessBySafetyWarning()",
        "execute()",
        "connected()",
        "disconnected()",
        "closeDevice()",
        // Additions beside the original surface: the window's firmware
        // update and offset dialogs.
        "firmwareUpdateFrom(QString,QString)",
        "firmwareUpdateProgressed(QString,qlonglong,qlonglong)",
        "firmwareUpdateFailed(QString)",
        "machineConfigFailed(QString)",
        // Added beside the original signals.
        "jobRefused(QString)",
        // The status line's reason why no machine connects.
        "diagnosisChanged(ConnectionDiagnosis)",
        // What the machine is doing, and refusals with their reasons.
        "activityChanged(MachineActivity)",
        "requestRefused(MachineRequest,QString)",
        // The machine's safety reports in words, and a job stopped for one.
        "safetyChanged()",
        "jobStoppedForSafety(QString)",
        // Job files, beside the text jobs.
        "sendGCodeFile(ComposedJob)",
        "fileJobProgressed(qlonglong,qlonglong)",
        "fileJobFailed(QString)",
        // Where a job lies on the bed follows user-origin mode.
        "userOriginModeChanged()",
        // The machine held paused, and its silence to status queries.
        "pauseChanged(bool)",
        "statusSilenceChanged(bool)",
        // Continuous capture, kept by the behaviour.
        "setContinuousCapture(bool)",
        // A camera run's end, what goes on beneath it, and its hand moves.
        "cameraRunEnded(QString)",
        "runActivityChanged(MachineActivity)",
        "handMovesChanged(bool)",
        "sendGCodeFinished()",
        "machineStateUpdated(MachineState)",
        "machineConfigUpdated(MachineConfig)",
        "onDeviceConnected(Device*)",
        "onDeviceDisconnected(Device*)",
    };
    const QMetaObject &meta = Machine::staticMetaObject;
    QStringList actual;
    // Starting at methodOffset() leaves out what QObject itself brings.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QCOMPARE(method.access(), QMetaMethod::Public);
        // moc lists signals before slots. Index 39, handMovesChanged, is the last signal; index
        // 40, sendGCodeFinished, is the first of the five slots.
        QCOMPARE(method.methodType(),
                 i - meta.methodOffset() < 40 ? QMetaMethod::Signal : QMetaMethod::Slot);
        actual << QString::fromLatin1(method.methodSignature());
    }
    QCOMPARE(actual, expected);
}

// The meta object lists this signal with double, but a string-based connection may name qreal. Qt
// has to resolve both to the same type, or the spy would be invalid.
void TestMachine::processRateConnectsUnderQrealSignature()
{
    Machine machine;
    QSignalSpy spy(&machine, SIGNAL(processRateUpdated(qreal, qreal)));
    QVERIFY(spy.isValid());
    // Two different values, both exact in binary, so swapped arguments would show and the
    // comparison needs no tolerance.
    emit machine.processRateUpdated(0.25, 0.5);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), 0.25);
    QCOMPARE(spy.at(0).at(1).toDouble(), 0.5);
}

// The safety signal needs both conditions at once, processing and chiller off; each of the other
// rows lacks one. Where both signals come, the update comes first.
void TestMachine::stateUpdateSignalsAfterStoring_data()
{
    QTest::addColumn<int>("process");
    QTest::addColumn<bool>("chillerOff");
    QTest::addColumn<QStringList>("signalsSeen");

    const QStringList both {"didUpdate", "safety"};
    const QStringList updateOnly {"didUpdate"};
    QTest::newRow("processing, chiller off") << int(MachineState::Processing) << true << both;
    QTest::newRow("processing, chiller on") << int(MachineState::Processing) << false << updateOnly;
    QTest::newRow("maintenance, chiller off")
        << int(MachineState::Maintenance) << true << updateOnly;
    QTest::newRow("idle, chiller off") << int(MachineState::Idle) << true << updateOnly;
}

void TestMachine::stateUpdateSignalsAfterStoring()
{
    QFETCH(int, process);
    QFETCH(bool, chillerOff);
    QFETCH(QStringList, signalsSeen);

    Machine machine;
    QStringList seen;
    connect(&machine, &Machine::machineStateDidUpdated, [&] {
        // Listeners read the new snapshot through the query.
        QCOMPARE(machine.getState().isChillerOff(), chillerOff);
        // A failed QCOMPARE in a lambda returns from the lambda only. The "didUpdate" entry is
        // then missing as well, and the comparison of the whole list fails too.
        QCOMPARE(int(machine.getState().getProcessState()), process);
        seen << "didUpdate";
    });
    connect(&machine, &Machine::stopProcessBySafetyWarning, [&] { seen << "safety"; });
    QSignalSpy gcodeSpy(&machine, &Machine::sendGCode);

    FirmResponse response;
    response.chillerOff = chillerOff;
    response.x = 12.5;
    MachineState state;
    state.setMachineState(response);
    state.setProcessState(MachineState::Process(process));
    // Called directly, so the listeners have run by the time it returns and the list can be
    // compared at once.
    machine.machineStateUpdated(state);

    QCOMPARE(seen, signalsSeen);
    QCOMPARE(machine.getState().response().x, 12.5);
    // The facade stops nothing by itself.
    QCOMPARE(gcodeSpy.count(), 0);
}

// The listener reads the config through the query while the signal is being delivered. Were the
// signal sent before the config was stored, it would pick up the old one.
void TestMachine::configUpdateStoresBeforeSignalling()
{
    Machine machine;
    MachineConfig config(Pellum);
    config.setOffset(QPointF(1.5, -2.0));
    MachineConfig seen;
    connect(&machine, &Machine::machineConfigDidUpdated, [&] { seen = machine.machineConfig(); });
    machine.machineConfigUpdated(config);
    QCOMPARE(seen, config);
    QCOMPARE(machine.machineConfig(), config);
}

// The slot is called with no job running: the facade passes the news on once, without checking
// that it sent anything.
void TestMachine::sendFinishedIsRelayed()
{
    Machine machine;
    QSignalSpy spy(&machine, &Machine::sendGCodeDidFinished);
    machine.sendGCodeFinished();
    QCOMPARE(spy.count(), 1);
}

// Separates what ends with a connection (user-origin mode, origin and config) from what stays (the
// last snapshot and the driver power).
void TestMachine::disconnectionResetsSessionFields()
{
    Machine machine;
    userOriginOn(machine, 10, 20);
    machine.machineConfigUpdated(MachineConfig(Pellum));
    machine.setDriverPower(500, 900);
    QVERIFY(machine.isUserOriginMode());

    // Starts as true, so the check below fails both if the signal never comes and if it comes
    // while the machine still counts as connected.
    bool connectedWhenTold = true;
    connect(&machine, &Machine::disconnected, [&] { connectedWhenTold = machine.isConnected(); });
    QSignalSpy spy(&machine, &Machine::disconnected);
    // No device is at hand, so the slot has to do its reset without reading its argument.
    machine.onDeviceDisconnected(nullptr);

    QCOMPARE(spy.count(), 1);
    QVERIFY(!connectedWhenTold);
    QVERIFY(!machine.isUserOriginMode());
    QCOMPARE(machine.userOrigin(), QPointF(0.0, 0.0));
    QCOMPARE(machine.machineConfig(), MachineConfig(NoMachine));
    // The last snapshot and the driver power outlive the machine.
    QVERIFY(machine.getState().isConnect());
    // The maintenance command below makes the kept power visible: its prefix still carries 500 and
    // 900.
    RequestLog log(machine);
    machine.maintenance(QString());
    QCOMPARE(log.entries.last(), QStringLiteral("maint:~\nM96X500Y900\n"));

    // Without a machine a disconnection only repeats the reset.
    machine.onDeviceDisconnected(nullptr);
    // The signal is sent again even though nothing was connected, so listeners must bear a
    // repeated disconnection.
    QCOMPARE(spy.count(), 2);
}

// Each row gives a preparation, whose requests are not recorded, then the command, then exactly
// the requests it must produce in order.
void TestMachine::composedCommands_data()
{
    QTest::addColumn<Scenario>("setup");
    QTest::addColumn<Scenario>("command");
    QTest::addColumn<QStringList>("requests");

    // An empty lambda and not an empty Scenario, since calling an empty std::function throws.
    const Scenario nothing = [](Machine &) {};

    QTest::newRow("stop") << nothing << Scenario([](Machine &m) { m.stop(); })
                          << QStringList {"pause:0", "gcode:!\n"};
    // Stop is sent bare: neither the power prefix nor the origin lines may come before it.
    QTest::newRow("stop in user-origin mode with other power") << Scenario([](Machine &m) {
        userOriginOn(m, 10, 20);
        m.setDriverPower(500, 900);
    }) << Scenario([](Machine &m) { m.stop(); }) << QStringList {"pause:0", "gcode:!\n"};
    // With the mode off G30 passes through unchanged. A job is sent as given, with no newline
    // added, and both progress rates are set to zero after it.
    QTest::newRow("start without user origin")
        << nothing << Scenario([](Machine &m) { m.start(QStringLiteral("G1F6000\nG30")); })
        << QStringList {"pause:0", "gcode:~\nM96X400Y800\nG1F6000\nG30", "rate:0,0"};
    // -7 + 5 gives X-2.00 and 0 + 5 gives Y5.00. The job had no final newline, so the replacement
    // has none either.
    QTest::newRow("start G30 in user-origin mode")
        << Scenario([](Machine &m) { userOriginOn(m, -7, 0); })
        << Scenario([](Machine &m) { m.start(QStringLiteral("G30")); })
        << QStringList {"pause:0", "gcode:~\nM96X400Y800\nG55\nG10L2P1X-2.00Y5.00\nG0X0Y0",
                        "rate:0,0"};
    // A list is joined with newlines between its lines and none after the last.
    QTest::newRow("start lines") << nothing << Scenario([](Machine &m) {
        m.start(QStringList {QStringLiteral("G90"), QStringLiteral("M80")});
    }) << QStringList {"pause:0", "gcode:~\nM96X400Y800\nG90\nM80", "rate:0,0"};
    QTest::newRow("start with driver power")
        << Scenario([](Machine &m) { m.setDriverPower(500, 900); })
        << Scenario([](Machine &m) { m.start(QStringLiteral("G1F6000")); })
        << QStringList {"pause:0", "gcode:~\nM96X500Y900\nG1F6000", "rate:0,0"};
    // Even an empty command sends the prefix. Maintenance, unlike a job, does not reset the
    // progress rates.
    QTest::newRow("maintenance of nothing")
        << nothing << Scenario([](Machine &m) { m.maintenance(QString()); })
        << QStringList {"pause:0", "maint:" + Power};
    QTest::newRow("maintenance lines") << nothing << Scenario([](Machine &m) {
        m.maintenance(QStringList {QStringLiteral("G0X1"), QStringLiteral("G0Y2")});
    }) << QStringList {"pause:0", "maint:~\nM96X400Y800\nG0X1\nG0Y2"};
    // The replacement is plain text search, not G-code parsing: in G300 the first three characters
    // are exchanged and the last 0 stays, which gives Y00 at the end.
    QTest::newRow("G30 inside a word in user-origin mode")
        << Scenario([](Machine &m) { userOriginOn(m, 10, 20); })
        << Scenario([](Machine &m) { m.maintenance(QStringLiteral("G300")); })
        << QStringList {"pause:0", "maint:~\nM96X400Y800\nG55\nG10L2P1X15.00Y25.00\nG0X0Y00"};
    // Both occurrences are replaced, with -12.5 + 5 = -7.50 and -30.25 + 5 = -25.25.
    QTest::newRow("every G30 of a job in user-origin mode, negative origin")
        << Scenario([](Machine &m) { userOriginOn(m, -12.5, -30.25); })
        << Scenario([](Machine &m) { m.start(QStringLiteral("G30\nG1X5\nG30")); })
        << QStringList {"pause:0",
                        "gcode:~\nM96X400Y800\nG55\nG10L2P1X-7.50Y-25.25\nG0X0Y0\nG1X5\n"
                        "G55\nG10L2P1X-7.50Y-25.25\nG0X0Y0",
                        "rate:0,0"};
    QTest::newRow("lower-case g30 is left alone")
        << Scenario([](Machine &m) { userOriginOn(m, 10, 20); })
        << Scenario([](Machine &m) { m.maintenance(QStringLiteral("g30")); })
        << QStringList {"pause:0", "maint:~\nM96X400Y800\ng30"};
    QTest::newRow("G30 kept once user-origin mode is off again") << Scenario([](Machine &m) {
        userOriginOn(m, 10, 20);
        m.setUserOriginMode(false, 0, 0);
    }) << Scenario([](Machine &m) {
        m.maintenance(QStringLiteral("G30"));
    }) << QStringList {"pause:0", "maint:~\nM96X400Y800\nG30"};
    // Switching on first goes to the origin in force before the call, here the plain G30, and only
    // then to the new one. -5 + 5 gives X0.00 and -6.5 + 5 gives Y-1.50.
    QTest::newRow("user origin on at a negative origin")
        << Scenario(portOpen) << Scenario([](Machine &m) { m.setUserOriginMode(true, -5, -6.5); })
        << QStringList {"pause:0", "pause:0", "maint:" + GoToOriginText, "pause:0",
                        "maint:" + Power + "~\nG55\nG10L2P1X0.00Y-1.50\nG0X0Y0\n"};
    // The power is read when a command is composed, so a change affects the next command and sends
    // nothing by itself.
    QTest::newRow("driver power changed between two commands")
        << nothing << Scenario([](Machine &m) {
               m.maintenance(QStringLiteral("G0"));
               m.setDriverPower(100, 200);
               m.maintenance(QStringLiteral("G0"));
           })
        << QStringList {"pause:0", "maint:~\nM96X400Y800\nG0", "pause:0",
                        "maint:~\nM96X100Y200\nG0"};
    // Pausing and resuming go out as a mode change only, with no G-code.
    QTest::newRow("pause") << nothing << Scenario([](Machine &m) { m.pause(true); })
                           << QStringList {"pause:1"};
    QTest::newRow("resume") << nothing << Scenario([](Machine &m) { m.pause(false); })
                            << QStringList {"pause:0"};
    // One "pause:0" more than a plain maintenance command gives.
    QTest::newRow("go to origin") << nothing << Scenario([](Machine &m) { m.goToOrigin(); })
                                  << QStringList {"pause:0", "pause:0", "maint:" + GoToOriginText};
    QTest::newRow("go to user origin")
        << Scenario([](Machine &m) { userOriginOn(m, 10, 20); })
        << Scenario([](Machine &m) { m.goToOrigin(); })
        << QStringList {"pause:0", "pause:0",
                        "maint:" + Power + "~\nG55\nG10L2P1X15.00Y25.00\nG0X0Y0\n"};
    QTest::newRow("user origin on")
        << Scenario(portOpen) << Scenario([](Machine &m) { m.setUserOriginMode(true, 10, 20); })
        << QStringList {"pause:0", "pause:0", "maint:" + GoToOriginText, "pause:0",
                        "maint:" + UserOriginOnText};
    // The mode is already on, so the first move goes to the old user origin, (1, 2) written as
    // X6.00Y7.00, and the second to the new one.
    QTest::newRow("user origin moved")
        << Scenario([](Machine &m) { userOriginOn(m, 1, 2); })
        << Scenario([](Machine &m) { m.setUserOriginMode(true, 10, 20); })
        << QStringList {"pause:0", "pause:0",
                        "maint:" + Power + "~\nG55\nG10L2P1X6.00Y7.00\nG0X0Y0\n", "pause:0",
                        "maint:" + UserOriginOnText};
    // The coordinates given when switching off, 3 and 4, appear nowhere in what is sent.
    QTest::newRow("user origin off")
        << Scenario([](Machine &m) { userOriginOn(m, 10, 20); })
        << Scenario([](Machine &m) { m.setUserOriginMode(false, 3, 4); })
        << QStringList {"pause:0", "maint:" + Power + "~\nG54\n"};
    // Refused without a word: not even the pause mode is touched.
    QTest::newRow("user origin on with the port closed")
        << nothing << Scenario([](Machine &m) { m.setUserOriginMode(true, 10, 20); })
        << QStringList {};
}

void TestMachine::composedCommands()
{
    QFETCH(Scenario, setup);
    QFETCH(Scenario, command);
    QFETCH(QStringList, requests);

    Machine machine;
    setup(machine);
    // Built after the setup and before the command, so that only the command's requests are
    // compared.
    RequestLog log(machine);
    command(machine);
    QCOMPARE(log.entries, requests);
}

// A refused switch-on does not leave the earlier mode standing: it clears mode and origin, and
// does so without sending the G54 that an ordinary switch-off sends.
void TestMachine::userOriginModeFollowsPort()
{
    Machine machine;
    userOriginOn(machine, 10, 20);
    QVERIFY(machine.isUserOriginMode());
    QCOMPARE(machine.userOrigin(), QPointF(10, 20));

    // Once the snapshot shows the port closed, switching on only switches off.
    machine.machineStateUpdated(MachineState());
    // A default-built snapshot has just replaced the open one; only requests made after that are
    // recorded.
    RequestLog log(machine);
    machine.setUserOriginMode(true, 30, 40);
    QVERIFY(log.entries.isEmpty());
    QVERIFY(!machine.isUserOriginMode());
    QCOMPARE(machine.userOrigin(), QPointF(0.0, 0.0));
}

// Values go into the prefix as given, with no clamping: 0 and 5000 come out as X0Y5000.
void TestMachine::driverPowerIsStoredUnchecked()
{
    Machine machine;
    machine.setDriverPower(0, 5000);
    RequestLog log(machine);
    machine.start(QString());
    // Entry 0 is the "pause:0" that comes before the job text, so the job is entry 1.
    QCOMPARE(log.entries.at(1), QStringLiteral("gcode:~\nM96X0Y5000\n"));
}

// Runs the cases under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestMachine)
#include "tst_machine.moc"
