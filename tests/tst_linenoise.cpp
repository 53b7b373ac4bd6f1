// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Noise and floods on the line, end to end: the real facade, observer thread,
// behaviours and streaming engine against simulated machines over
// pseudo-terminals, with the program's message filter installed as the
// program installs it. What the filter lets through is what the user sees.
#include "behavior/machinebehavior.h"
#include "connection/device.h"
#include "diagnostics/debugfeed.h"
#include "diagnostics/machinedebug.h"
#include "diagnostics/messagefilter.h"
#include "machine/machine.h"
#include "messagelog.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The behaviour the facade starts, caught as it moves to the observer thread,
// so that a step can run on that thread between two of its ticks.
class BehaviorCatch : public QObject
{
public:
    BehaviorCatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~BehaviorCatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    QPointer<MachineBehavior> behavior;
    // The observer's worker, which owns the devices.
    QPointer<QObject> worker;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ThreadChange) {
            if (auto *caught = qobject_cast<MachineBehavior *>(watched))
                behavior = caught;
            if (watched->inherits("ConnectionObserverBehavior"))
                worker = watched;
        }
        return false;
    }
};

// What the program prints: the message log beneath the filter, quiet.
class Printed
{
public:
    Printed()
    {
        log.swallow(QString());
        MessageFilter::install();
    }
    ~Printed() { MessageFilter::uninstall(); }

    MessageLog log;
};

// A machine of either family found and polled by the facade.
struct Connected
{
    Connected(SimPorts &ports, char family)
        : sim(family == 'A' ? ports.addFamilyA() : ports.addFamilyB())
        , disconnected(&machine, &Machine::disconnected)
        , states(&machine, &Machine::machineStateDidUpdated)
    {
    }
    bool ready()
    {
        if (!sim)
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!(machine.isConnected() && states.count() > 0 && sim->received().contains("?\n"))
               && waited.elapsed() < 15000)
            QTest::qWait(20);
        return machine.isConnected() && sim->received().contains("?\n");
    }
    bool noiseSent()
    {
        int queued = 0;
        streaming([&queued](SimStreaming &s) { queued = s.injectNoiseBurst; });
        return queued == 0;
    }
    template<typename Fn>
    void streaming(Fn fn)
    {
        sim->with<SimPersonality>([&fn](SimPersonality &p) { fn(*p.streamingDialogue()); });
    }

    SimMachine *sim;
    Machine machine;
    QSignalSpy disconnected;
    QSignalSpy states;
};

void eachFamily()
{
    QTest::addColumn<char>("family");
    QTest::newRow("A") << 'A';
    QTest::newRow("B") << 'B';
}

} // namespace

class TestLineNoise : public QObject
{
    Q_OBJECT

private slots:
    void noiseIsRandomLinesAndControlBytes();
    void noiseBurstLeavesMachineConnected_data();
    void noiseBurstLeavesMachineConnected();
    void unplugWithBacklogIsNoticedPromptly_data();
    void unplugWithBacklogIsNoticedPromptly();
};

// The simulator's noise: the size asked for, lines of printable text with
// control bytes among them, the same for the same seed.
void TestLineNoise::noiseIsRandomLinesAndControlBytes()
{
    const QByteArray noise = SimStreaming::noiseBurst(100 * 1024, 7);
    QCOMPARE(noise.size(), 100 * 1024);
    QCOMPARE(SimStreaming::noiseBurst(100 * 1024, 7), noise);
    QVERIFY(SimStreaming::noiseBurst(100 * 1024, 8) != noise);
    QVERIFY(noise.count('\n') > 1000);
    for (const char control : {'\0', '\x11', '\x12', '\x13', '\x14', '\r'})
        QVERIFY(noise.contains(control));
    for (const char letter : {'!', 'N', 'E', 'U', 'B', 'T', 'X', 'Y'})
        QVERIFY(noise.contains(letter));
}

void TestLineNoise::noiseBurstLeavesMachineConnected_data()
{
    eachFamily();
}

// 100 KB of noise on the line: the machine stays connected, and the warnings
// it raises come to a few dozen printed lines instead of thousands.
void TestLineNoise::noiseBurstLeavesMachineConnected()
{
    QFETCH(char, family);

    SimPorts ports;
    Printed printed;
    Connected connected(ports, family);
    QVERIFY(connected.ready());
    printed.log.clear();

    connected.streaming([](SimStreaming &s) { s.injectNoiseBurst = 100 * 1024; });
    QTRY_VERIFY_WITH_TIMEOUT(connected.noiseSent(), 5000);
    // Status answers from here on carry a new version and stand behind the
    // noise on the line: once the program shows it, it has read all the noise.
    connected.streaming([](SimStreaming &s) { s.version = "7.7.7"; });
    QTRY_COMPARE_WITH_TIMEOUT(connected.machine.getState().response().version,
                              QStringLiteral("7.7.7"), 60000);

    QVERIFY(connected.machine.isConnected());
    QCOMPARE(connected.disconnected.count(), 0);
    const QStringList lines = printed.log.messages();
    QVERIFY2(lines.size() <= 40,
             qPrintable(QString::number(lines.size()) + QLatin1Char('\n')
                        + lines.join(QLatin1Char('\n'))));
    // The flood was there: at least one message was held back and counted.
    QTRY_VERIFY_WITH_TIMEOUT(
        !printed.log.messages().filter(QStringLiteral("\u2026 repeated")).isEmpty(),
        3 * MessageFilter::RepeatWindowMs);
}

void TestLineNoise::unplugWithBacklogIsNoticedPromptly_data()
{
    QTest::addColumn<char>("family");
    QTest::addColumn<bool>("backlog");
    QTest::newRow("A, idle") << 'A' << false;
    QTest::newRow("A, backlog") << 'A' << true;
    QTest::newRow("B, idle") << 'B' << false;
    QTest::newRow("B, backlog") << 'B' << true;
}

// Unplugged while more than the port's buffer of what the machine sent still
// waits to be read: the rest of it sits in the system's line buffer, and the
// line reports no error until that has been read. The loss is to be noticed
// all the same without draining the backlog: of the megabyte that waited,
// the engine reads only a small share after the unplug, and nothing at all
// once the behaviour has let go of the port. Counted in bytes the port gave
// the program, taken on the program's own thread at the unplug and at the
// letting go, not in time or in how often the scheduler let the thread run
// meanwhile. The port's error is printed once at most.
void TestLineNoise::unplugWithBacklogIsNoticedPromptly()
{
    QFETCH(char, family);
    QFETCH(bool, backlog);

    SimPorts ports;
    MessageLog log;
    log.swallow(QString());
    BehaviorCatch caught;
    Connected connected(ports, family);
    QVERIFY(connected.ready());
    if (backlog) {
        const int size = 2 * int(Device::ReadBufferSize);
        QByteArray text;
        text.reserve(size + 32);
        while (text.size() < size)
            text += "X1.00Y2.00V1.1.0\n";
        connected.sim->send(text);
        // The port's buffer is full; the line buffer behind it too.
        QTRY_VERIFY_WITH_TIMEOUT(
            connected.sim->pendingOutput() < text.size() - Device::ReadBufferSize, 10000);
        QTest::qWait(200);
        QVERIFY(connected.sim->pendingOutput() > 0);
    }

    QCoreApplication::processEvents();
    log.clear();
    QVERIFY(caught.behavior);
    QVERIFY(caught.worker);
    // What the program has read from the port, taken on its own thread at
    // the unplug and as the behaviour lets go of the port.
    QPointer<Device> device;
    qint64 waiting = -1;
    qint64 takenAtUnplug = -1;
    qint64 takenAtLetGo = -1;
    connect(
        caught.behavior.data(), &MachineBehavior::activityUpdate, caught.behavior.data(),
        [&](MachineActivity activity) {
            if (activity != MachineActivity::Disconnected || takenAtLetGo >= 0 || !device)
                return;
            takenAtLetGo = device->bytesTaken();
        },
        Qt::DirectConnection);
    // Pulled between two ticks, marked from the program's own thread.
    SimMachine *sim = connected.sim;
    QObject *worker = caught.worker;
    QMetaObject::invokeMethod(
        caught.behavior,
        [&] {
            for (Device *candidate : worker->findChildren<Device *>()) {
                if (candidate->isOpen())
                    device = candidate;
            }
            if (!device)
                return;
            waiting = device->bytesAvailable();
            takenAtUnplug = device->bytesTaken();
            sim->unplug();
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(device);
    QVERIFY(connected.disconnected.wait(10000));
    QVERIFY(!connected.machine.isConnected());
    QTRY_VERIFY(takenAtLetGo >= 0);
    QTRY_VERIFY(!caught.behavior);

    // Nothing is read once the port is let go: the device, kept by the
    // worker for the next connection, has taken no more since.
    if (device) {
        qint64 takenNow = -1;
        QMetaObject::invokeMethod(
            worker, [&] { takenNow = device ? device->bytesTaken() : takenAtLetGo; },
            Qt::BlockingQueuedConnection);
        QCOMPARE(takenNow, takenAtLetGo);
    }
    // Of what waited at the unplug, only a small share was read before the
    // loss was noticed.
    const qint64 readAfterUnplug = takenAtLetGo - takenAtUnplug;
    QVERIFY(readAfterUnplug >= 0);
    if (backlog) {
        QVERIFY2(waiting >= Device::ReadBufferSize / 2, qPrintable(QString::number(waiting)));
        QVERIFY2(readAfterUnplug <= waiting / 8,
                 qPrintable(QStringLiteral("%1 of the %2 bytes waiting read after the unplug")
                                .arg(readAfterUnplug)
                                .arg(waiting)));
    }
    QVERIFY(log.count(QStringLiteral("!! Device Error Occurred ::")) <= 1);
}

QTEST_MAIN(TestLineNoise)
#include "tst_linenoise.moc"
