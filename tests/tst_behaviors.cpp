// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The machine behaviours' own dialogue, end to end through the facade and the
// observer thread: the family-A connection check, and the family-B mode
// switches, command replies and the return to streaming after an exchange.
#include "machine/machine.h"
#include "messagelog.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString NoAckLine = QStringLiteral("cannot change to command mode");
const QString CheckLine = QStringLiteral("TarvikMachineBehavior commuinication check!!");
const QString CheckErrorLine = QStringLiteral("[Connection Check Error] No status reply.");
const QString Separator(42, QLatin1Char('-'));

// A family-B machine with the misbehaviours the tests need, each switched on
// under SimMachine::with.
class ScriptedFamilyB : public SimFamilyB
{
public:
    enum OffsetReply { Answer, Silence, Endless };

    // How the X offset read "G14" is answered: "12.5", not at all, or with
    // text that never ends in a line end.
    OffsetReply offsetReply = Answer;
    // Sent ahead of the acknowledgement of a switch to command mode, which
    // then follows 20 ms later: a status line or ready byte already on its
    // way when the switch byte arrived.
    QByteArray aheadOfAck;
    // Status queries are held instead of answered; a held answer goes out
    // right before the acknowledgement of the next switch to command mode, so
    // that the switch swallows it.
    bool holdStatusAnswers = false;
    int heldAnswers = 0;
    // Refuses the announcement of a controller image.
    bool refuseFirmware = false;

    void received(SimMachine &machine, const QByteArray &bytes) override
    {
        if (!bytes.contains(CommandModeChar)) {
            SimFamilyB::received(machine, bytes);
            return;
        }
        if (!held.isEmpty())
            machine.send(held);
        held.clear();
        if (aheadOfAck.isEmpty()) {
            SimFamilyB::received(machine, bytes);
            return;
        }
        machine.send(aheadOfAck);
        ackModeSwitch = false;
        SimFamilyB::received(machine, bytes);
        ackModeSwitch = true;
        machine.sendAfter(20, QByteArray(1, Ack));
    }

    void tick(SimMachine &machine) override
    {
        if (endless && mode() == CommandMode && machine.pendingOutput() < 64)
            machine.send(QByteArray(64, 'Z'));
        SimFamilyB::tick(machine);
    }

protected:
    void gcodeLine(SimMachine &machine, const QByteArray &line) override
    {
        if (holdStatusAnswers && line.trimmed() == "?") {
            held = streaming.statusLine();
            ++heldAnswers;
            return;
        }
        SimFamilyB::gcodeLine(machine, line);
    }

    void commandLine(SimMachine &machine, const QByteArray &line) override
    {
        if (line == "G14") {
            if (offsetReply == Answer)
                machine.send("12.5\n");
            endless = offsetReply == Endless;
        } else if (line == "G15") {
            machine.send("-3.25\n");
        } else if (refuseFirmware && line.startsWith("U01,")) {
            machine.send("NG\n");
        } else {
            SimFamilyB::commandLine(machine, line);
        }
    }

private:
    QByteArray held;
    bool endless = false;
};

// A facade connected to one simulated family-B machine, with spies.
class Connected
{
public:
    explicit Connected(SimPorts &ports)
        : sim(ports.add(std::make_unique<ScriptedFamilyB>(), SimPorts::FamilyBDescription))
        , machine(std::make_unique<Machine>())
        , state(machine.get(), &Machine::machineStateDidUpdated)
        , config(machine.get(), &Machine::machineConfigDidUpdated)
        , disconnected(machine.get(), &Machine::disconnected)
    {
    }

    // Connected, and the behaviour has started.
    bool ready()
    {
        return QTest::qWaitFor([this] { return machine->isConnected() && state.count() > 0; },
                               10000);
    }

    // The engine queries the machine's status again and again.
    bool polling()
    {
        sim->clearReceived();
        return QTest::qWaitFor([this] { return sim->received().count("?\n") >= 2; }, 5000);
    }

    template<typename Fn>
    void firmware(Fn fn)
    {
        sim->with<ScriptedFamilyB>(fn);
    }

    SimMachine *sim;
    std::unique_ptr<Machine> machine;
    QSignalSpy state;
    QSignalSpy config;
    QSignalSpy disconnected;
};

MachineConfig loadedConfig()
{
    MachineConfig config(Pellum);
    config.setOffset(QPointF(12.5, -3.25));
    return config;
}

} // namespace

class TestBehaviors : public QObject
{
    Q_OBJECT

private slots:
    void tarvikConnectionCheck_data();
    void tarvikConnectionCheck();
    void portLostDuringConnectionCheck();
    void firstStatusQueryFollowsTheSwitch();
    void switchWaitsForItsAcknowledgement_data();
    void switchWaitsForItsAcknowledgement();
    void exchangeReleasesTheEngine();
    void replyThatNeverEnds_data();
    void replyThatNeverEnds();
    void lostPortNoticedInCommandMode();
};

void TestBehaviors::tarvikConnectionCheck_data()
{
    QTest::addColumn<QByteArray>("banner");
    QTest::addColumn<bool>("answerOk");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("errorLines");

    // Only the first 32 bytes of the banner are read while the machine is
    // identified; what follows is the input the check finds waiting.
    const QByteArray plain("# TarvikLaserMini 1.2\r\n");
    const QByteArray larger("# TarvikLaserCo2 1.2\r\n----------laser Co2\r\n");

    QTest::newRow("status reply") << plain << false << int(NoConnectionError) << QStringList();
    QTest::newRow("reply without X")
        << plain << true << int(NoResponse) << QStringList({CheckErrorLine + "ok\n"});
    // A larger model gets a second attempt, which still waits and reports
    // finding nothing; the first attempt's reply counts.
    QTest::newRow("larger model, two attempts")
        << larger << false << int(NoConnectionError) << QStringList({CheckErrorLine});
}

void TestBehaviors::tarvikConnectionCheck()
{
    QFETCH(QByteArray, banner);
    QFETCH(bool, answerOk);
    QFETCH(int, error);
    QFETCH(QStringList, errorLines);

    SimPorts ports;
    MessageLog log;
    auto personality = std::make_unique<SimFamilyA>();
    personality->banner = banner;
    if (answerOk) {
        personality->streaming.lineHandler
            = [](SimMachine &machine, const QByteArray &) { machine.send("ok\n"); };
    }
    SimMachine *sim = ports.add(std::move(personality), SimPorts::FamilyADescription);
    QVERIFY(sim);

    Machine machine;
    QSignalSpy stateSpy(&machine, &Machine::machineStateDidUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QCOMPARE(machine.grblVersion(), QStringLiteral("1.2"));
    QTRY_VERIFY_WITH_TIMEOUT(stateSpy.count() > 0, 10000);
    QCOMPARE(int(machine.getState().connectionError()), error);

    // One status query, written straight to the machine before any tick.
    QVERIFY(sim->received().startsWith("?\n"));
    QCOMPARE(log.count(CheckLine), 1);
    QStringList reported;
    int separators = 0;
    for (const QString &message : log.messages()) {
        if (message.startsWith(CheckErrorLine))
            reported << message;
        if (message == Separator)
            ++separators;
    }
    QCOMPARE(reported, errorLines);
    QCOMPARE(separators, 2 * errorLines.size());
}

// The port is lost while the check waits for the machine: the check ends, the
// loss is reported, and the observer thread is free for the next machine.
void TestBehaviors::portLostDuringConnectionCheck()
{
    SimPorts ports;
    MessageLog log;
    log.swallow(QStringLiteral("!! Device Error Occurred ::"));
    SimMachine *sim = ports.addFamilyA();
    QVERIFY(sim);
    Machine machine;
    QSignalSpy disconnected(&machine, &Machine::disconnected);
    const QMetaObject::Connection unplugging
        = QObject::connect(&machine, &Machine::connected, [sim] { sim->unplug(); });

    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 10000);
    QVERIFY(!machine.isConnected());
    QObject::disconnect(unplugging);
    QTRY_COMPARE(log.count(CheckLine), 1);

    QVERIFY(sim->plugIn());
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
}

// The behaviour's first tick comes before its switch to G-code mode. Were the
// line taken for being in G-code mode already, that tick would ask for a
// grant, the switch would swallow the grant and the first status query would
// wait for the next request, three seconds later.
void TestBehaviors::firstStatusQueryFollowsTheSwitch()
{
    SimPorts ports;
    Connected connected(ports);
    QVERIFY(connected.ready());
    QTRY_VERIFY_WITH_TIMEOUT(connected.sim->received().contains("?\n"), 5000);

    const QByteArray received = connected.sim->received();
    const int bannerRequest = received.indexOf("~\n@\n");
    QVERIFY(bannerRequest >= 0);
    const QByteArray behaviour = received.mid(bannerRequest + 4);
    const int modeSwitch = behaviour.indexOf(char(SimFamilyB::GCodeModeChar));
    const int firstRequest = behaviour.indexOf(char(SimStreaming::RequestReadyChar));
    const int firstQuery = behaviour.indexOf("?\n");
    QCOMPARE(modeSwitch, 0);
    QVERIFY(firstRequest > modeSwitch);
    QVERIFY(firstQuery > firstRequest);
    QCOMPARE(behaviour.left(firstQuery).count(char(SimStreaming::RequestReadyChar)), 1);
}

void TestBehaviors::switchWaitsForItsAcknowledgement_data()
{
    QTest::addColumn<QByteArray>("ahead");
    QTest::newRow("status line first") << QByteArray("X1.00Y2.00V1.1.0\n");
    QTest::newRow("ready byte first") << QByteArray(1, SimStreaming::ReadyChar);
}

void TestBehaviors::switchWaitsForItsAcknowledgement()
{
    QFETCH(QByteArray, ahead);

    SimPorts ports;
    MessageLog log;
    Connected connected(ports);
    QVERIFY(connected.ready());
    connected.firmware([&](ScriptedFamilyB &firmware) { firmware.aheadOfAck = ahead; });

    emit connected.machine->loadMachineConfig();
    QTRY_COMPARE_WITH_TIMEOUT(connected.config.count(), 1, 5000);
    QCOMPARE(connected.machine->machineConfig(), loadedConfig());
    QCOMPARE(log.count(NoAckLine), 0);
    QCOMPARE(log.count(QStringLiteral("Load offset")), 0);
    QVERIFY(connected.polling());
}

// A status query is answered only as the exchange begins, so the switch to
// command mode takes the answer the engine was waiting for. Back in G-code
// mode the engine must not go on waiting for it.
void TestBehaviors::exchangeReleasesTheEngine()
{
    SimPorts ports;
    Connected connected(ports);
    QVERIFY(connected.ready());
    QVERIFY(connected.polling());

    connected.firmware([](ScriptedFamilyB &firmware) { firmware.holdStatusAnswers = true; });
    QTRY_VERIFY_WITH_TIMEOUT(connected.sim->with<ScriptedFamilyB>([](ScriptedFamilyB &firmware) {
        return firmware.heldAnswers;
    }) > 0,
                             5000);
    emit connected.machine->loadMachineConfig();
    QTRY_COMPARE_WITH_TIMEOUT(connected.config.count(), 1, 5000);
    QCOMPARE(connected.machine->machineConfig(), loadedConfig());
    connected.firmware([](ScriptedFamilyB &firmware) { firmware.holdStatusAnswers = false; });

    QVERIFY(connected.polling());
}

void TestBehaviors::replyThatNeverEnds_data()
{
    QTest::addColumn<int>("reply");
    // The line stays open but the reply stops coming.
    QTest::newRow("silence") << int(ScriptedFamilyB::Silence);
    // Text keeps coming without a line end.
    QTest::newRow("endless text") << int(ScriptedFamilyB::Endless);
}

void TestBehaviors::replyThatNeverEnds()
{
    QFETCH(int, reply);

    SimPorts ports;
    MessageLog log;
    Connected connected(ports);
    QVERIFY(connected.ready());
    connected.firmware([&](ScriptedFamilyB &firmware) {
        firmware.offsetReply = ScriptedFamilyB::OffsetReply(reply);
    });

    emit connected.machine->loadMachineConfig();
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("Load offset x failed.")), 1, 10000);
    QCOMPARE(connected.config.count(), 0);
    QCOMPARE(connected.machine->machineConfig(), MachineConfig(NoMachine));
    // The exchange gave up and handed the line back to streaming.
    QVERIFY(connected.polling());
    QVERIFY(connected.machine->isConnected());
}

// A failed firmware write leaves the line in command mode, where the ticks do
// no I/O. The loss of the port must still be noticed.
void TestBehaviors::lostPortNoticedInCommandMode()
{
    SimPorts ports;
    MessageLog log;
    log.swallow(QStringLiteral("!! Device Error Occurred ::"));
    Connected connected(ports);
    QVERIFY(connected.ready());
    connected.firmware([](ScriptedFamilyB &firmware) { firmware.refuseFirmware = true; });
    QSignalSpy finished(connected.machine.get(), &Machine::firmwareUpdateFinished);

    emit connected.machine->firmwareUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(
        log.count(QStringLiteral("STM Firmware Write Error :: send data failed on send metadata.")),
        1);
    QVERIFY(connected.sim->with<ScriptedFamilyB>(
        [](ScriptedFamilyB &firmware) { return firmware.mode() == SimFamilyB::CommandMode; }));

    connected.sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(connected.disconnected.count(), 1, 5000);
    QVERIFY(!connected.machine->isConnected());
}

QTEST_GUILESS_MAIN(TestBehaviors)
#include "tst_behaviors.moc"
