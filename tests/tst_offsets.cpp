// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The family-B controller's stored origin offset: reading and writing it over
// the command channel of a simulated machine.
#include "messagelog.h"
#include "pellumrig.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>

using Replies = QHash<QByteArray, QByteArray>;
Q_DECLARE_METATYPE(Replies)
// Fault switches of the simulated offset store, beyond the reply texts.
using OffsetSetup = std::function<void(SimOffsets &)>;
// Makes the callable usable as a column of the data tables. Rows without a fault pass an empty
// one, so both tests check it before the call.
Q_DECLARE_METATYPE(OffsetSetup)
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

// The family-B rig with the simulated offset store at hand.
class Rig : public PellumRig
{
public:
    // Runs fn on the offset store inside the firmware object that sim.with() hands out. The plain
    // auto return types drop references, so a caller gets a value and not a view into the store.
    template<typename Fn>
    auto offsets(Fn fn)
    {
        return sim.with<SimFamilyB>([&](SimFamilyB &firmware) { return fn(firmware.offsets); });
    }
    // The commands the store recorded, in the order the tests compare them, so a swapped or
    // repeated command fails as surely as a lacking one.
    QList<QByteArray> commands()
    {
        return offsets([](SimOffsets &o) { return o.commands; });
    }
};

// Back in G-code mode, and the status polling goes on.
void expectStreamingAgain(Rig &rig)
{
    // The mode comes first and the log is cleared after it. A status query that arrived before the
    // exchange would otherwise satisfy the last check.
    QTRY_COMPARE_WITH_TIMEOUT(rig.mode(), SimFamilyB::GCodeMode, 2000);
    rig.sim.clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim.received().contains("?\n"), 3000);
}

// Every text the tests look for. Each row counts all four, so a warning for the wrong axis, or a
// second one beside the right one, fails as well.
const QStringList Warnings {"Load offset x failed.", "Load offset y failed.",
                            "Set offset x failed.", "Set offset y failed."};

// The record a successful load must deliver, built the way write() builds the one it sends:
// defaults for Pellum, then the offset.
MachineConfig pellumAt(double x, double y)
{
    MachineConfig config(Pellum);
    config.setOffset(QPointF(x, y));
    return config;
}

} // namespace

// Each row gets its own Rig and MessageLog, so no stored offset, fault switch or warning carries
// over to the next. Loading and writing share one pattern: prepare the store, make the call, let
// the rig settle, then compare commands, warnings and signals.
class TestOffsets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void load_data();
    void load();
    void write_data();
    void write();
    void unplugDuringLoad();
};

// Runs before the first test. QSignalSpy can record the argument of machineConfigLoaded, which
// load() reads back, only for a registered type.
void TestOffsets::initTestCase()
{
    // The facade registers this; these tests run the behaviour without one.
    qRegisterMetaType<MachineConfig>("MachineConfig");
}

// An empty warning marks a row as a success, and only then does load() look at the offset column.
// The failing rows leave that column at a default QPointF.
void TestOffsets::load_data()
{
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<OffsetSetup>("setup");

    // X is asked for first, and a failure there ends the exchange: rows that fail on G14 expect no
    // G15, rows that fail on G15 expect both.
    const QList<QByteArray> both {"G14", "G15"};
    const QList<QByteArray> xOnly {"G14"};
    const QString xFailed = QStringLiteral("Load offset x failed.");
    const QString yFailed = QStringLiteral("Load offset y failed.");

    // With no reply texts set, the answers come from the values load() puts in the store, 5.0 and
    // -3.25.
    QTest::newRow("stored offset")
        << Replies() << both << QString() << QPointF(5.0, -3.25) << OffsetSetup();
    QTest::newRow("white space and a carriage return around the number")
        << Replies {{"G14", " 1.5\r"}, {"G15", "\t-2 "}} << both << QString() << QPointF(1.5, -2)
        << OffsetSetup();
    QTest::newRow("X refused") << Replies {{"G14", "NG"}} << xOnly << xFailed << QPointF()
                               << OffsetSetup();
    // The whole reply has to be a number: "5,00" is not read as 5, just as "3.0mm" below is not
    // read as 3.
    QTest::newRow("X not a number")
        << Replies {{"G14", "5,00"}} << xOnly << xFailed << QPointF() << OffsetSetup();
    QTest::newRow("X empty") << Replies {{"G14", ""}} << xOnly << xFailed << QPointF()
                             << OffsetSetup();
    QTest::newRow("X with ready bytes only")
        << Replies {{"G14", "\x12\x12"}} << xOnly << xFailed << QPointF() << OffsetSetup();
    QTest::newRow("Y refused") << Replies {{"G15", "NG"}} << both << yFailed << QPointF()
                               << OffsetSetup();
    QTest::newRow("Y with text after it")
        << Replies {{"G15", "3.0mm"}} << both << yFailed << QPointF() << OffsetSetup();

    // Only finite values within the machine's range are an offset.
    QTest::newRow("X nan") << Replies {{"G14", "nan"}} << xOnly << xFailed << QPointF()
                           << OffsetSetup();
    QTest::newRow("X 1e300") << Replies {{"G14", "1e300"}} << xOnly << xFailed << QPointF()
                             << OffsetSetup();
    QTest::newRow("X past the bound")
        << Replies {{"G14", "1000.01"}} << xOnly << xFailed << QPointF() << OffsetSetup();
    QTest::newRow("Y inf") << Replies {{"G15", "inf"}} << both << yFailed << QPointF()
                           << OffsetSetup();
    QTest::newRow("Y -1e300") << Replies {{"G15", "-1e300"}} << both << yFailed << QPointF()
                              << OffsetSetup();
    // The bound belongs to the range: 1000 and -1000 are taken, while 1000.01 in the row above is
    // refused.
    QTest::newRow("at the bound either way")
        << Replies {{"G14", "1000"}, {"G15", "-1000.00"}} << both << QString()
        << QPointF(1000, -1000) << OffsetSetup();
    QTest::newRow("non-finite replies") << Replies() << xOnly << xFailed << QPointF()
                                        << OffsetSetup([](SimOffsets &o) { o.nonFinite = true; });

    // A reply that never comes, or never ends, is no value: not even the
    // number that arrived of it.
    QTest::newRow("X unanswered") << Replies() << xOnly << xFailed << QPointF()
                                  << OffsetSetup([](SimOffsets &o) { o.unanswered << "G14"; });
    QTest::newRow("X reply never ended")
        << Replies() << xOnly << xFailed << QPointF()
        << OffsetSetup([](SimOffsets &o) { o.unterminated << "G14"; });
    QTest::newRow("Y reply never ended")
        << Replies() << both << yFailed << QPointF()
        << OffsetSetup([](SimOffsets &o) { o.unterminated << "G15"; });
}

// Loads from a store prepared by the row and checks three things together: what was asked, what
// was reported, and that the line went back to normal afterwards.
void TestOffsets::load()
{
    QFETCH(Replies, replies);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QString, warning);
    QFETCH(QPointF, offset);
    QFETCH(OffsetSetup, setup);

    MessageLog log;
    Rig rig;
    QVERIFY(rig.start());
    // The row's setup runs last, so it can override whatever is set before it.
    rig.offsets([&](SimOffsets &o) {
        o.x = 5.0;
        o.y = -3.25;
        o.replies = replies;
        // Late answers show whether each command waits for the reply before it.
        o.replyDelayMs = 80;
        // Calling an empty std::function throws std::bad_function_call, and most rows pass one.
        if (setup)
            setup(o);
    });
    QSignalSpy loaded(rig.behavior.get(), &MachineBehavior::machineConfigLoaded);
    // Starts at the mode that must not be seen, so the comparison below cannot pass just because
    // the signal never came.
    SimFamilyB::Mode modeWhenLoaded = SimFamilyB::CommandMode;
    // Connected without a context object, the lambda runs directly during the emission. It
    // therefore samples the mode at that moment and not after the rig has settled.
    connect(rig.behavior.get(), &MachineBehavior::machineConfigLoaded,
            [&] { modeWhenLoaded = rig.mode(); });

    rig.behavior->loadMachineConfig();
    QVERIFY(rig.settle());

    QCOMPARE(rig.commands(), commands);
    QVERIFY(!rig.offsets([](SimOffsets &o) { return o.overlapped; }));
    // An empty expected warning matches none of the texts, so a successful row requires a count of
    // 0 for all four.
    for (const QString &text : Warnings)
        QCOMPARE(log.count(text), text == warning ? 1 : 0);
    if (warning.isEmpty()) {
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded.at(0).at(0).value<MachineConfig>(), pellumAt(offset.x(), offset.y()));
        // The line is back in G-code mode before the record leaves.
        QCOMPARE(modeWhenLoaded, SimFamilyB::GCodeMode);
    } else {
        // Nothing is reported when either axis fails. A good X followed by a bad Y must not leave
        // as a half-read offset.
        QCOMPARE(loaded.count(), 0);
    }
    // This holds for the failing rows too: an exchange given up half way still has to return the
    // line to polling.
    expectStreamingAgain(rig);
}

// The commands column holds the exact texts, numbers with two decimals included. As in load_data,
// an empty warning marks success.
void TestOffsets::write_data()
{
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<OffsetSetup>("setup");

    // A full write is X, then Y, then the closing S02. A failure cuts the list off after the
    // command that failed.
    const QList<QByteArray> all {"P06,5.00", "P07,7.50", "S02"};
    const QPointF offset(5, 7.5);

    QTest::newRow("accepted") << offset << Replies() << all << QString() << OffsetSetup();
    QTest::newRow("negative and small values")
        << QPointF(-1.5, 0.5) << Replies() << QList<QByteArray> {"P06,-1.50", "P07,0.50", "S02"}
        << QString() << OffsetSetup();
    // 1234.567 goes out as 1234.57 and -0.126 as -0.13.
    QTest::newRow("rounded to hundredths")
        << QPointF(1234.567, -0.126) << Replies()
        << QList<QByteArray> {"P06,1234.57", "P07,-0.13", "S02"} << QString() << OffsetSetup();
    QTest::newRow("X refused") << offset << Replies {{"P06", "NG"}}
                               << QList<QByteArray> {"P06,5.00"} << "Set offset x failed."
                               << OffsetSetup();
    QTest::newRow("Y refused") << offset << Replies {{"P07", "NG"}}
                               << QList<QByteArray> {"P06,5.00", "P07,7.50"}
                               << "Set offset y failed." << OffsetSetup();
    // S02 has no warning of its own: a refused or unanswered closing is reported as a failure of
    // Y, although both values were accepted.
    QTest::newRow("closing refused")
        << offset << Replies {{"S02", "NG"}} << all << "Set offset y failed." << OffsetSetup();
    // "NG" refuses however its line ends and whatever blanks stand around it.
    QTest::newRow("NG ended by CR LF")
        << offset << Replies {{"P06", "NG\r"}} << QList<QByteArray> {"P06,5.00"}
        << "Set offset x failed." << OffsetSetup();
    QTest::newRow("NG after a stray CR, with blanks")
        << offset << Replies {{"P07", "\r NG "}} << QList<QByteArray> {"P06,5.00", "P07,7.50"}
        << "Set offset y failed." << OffsetSetup();
    // Only "NG" refuses. Another text, even "?", lets the exchange go on to the next command.
    QTest::newRow("any other reply is acceptance")
        << offset << Replies {{"P06", "?"}, {"P07", "OK\r"}} << all << QString() << OffsetSetup();

    // No reply, an empty one or one that never ends is no acknowledgement.
    const QString xFailed = QStringLiteral("Set offset x failed.");
    const QString yFailed = QStringLiteral("Set offset y failed.");
    const QList<QByteArray> xOnly {"P06,5.00"};
    const QList<QByteArray> xy {"P06,5.00", "P07,7.50"};
    QTest::newRow("empty reply to Y")
        << offset << Replies {{"P07", ""}} << xy << yFailed << OffsetSetup();
    QTest::newRow("X unanswered") << offset << Replies() << xOnly << xFailed
                                  << OffsetSetup([](SimOffsets &o) { o.unanswered << "P06"; });
    QTest::newRow("Y reply never ended")
        << offset << Replies() << xy << yFailed
        << OffsetSetup([](SimOffsets &o) { o.unterminated << "P07"; });
    QTest::newRow("closing unanswered")
        << offset << Replies() << all << yFailed
        << OffsetSetup([](SimOffsets &o) { o.unanswered << "S02"; });

    // A value that is no number is not sent at all.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("X nan") << QPointF(nan, 1) << Replies() << QList<QByteArray>() << xFailed
                           << OffsetSetup();
    // X is a plain 1 here and still no P06 is expected, so both values have to be checked before
    // the first command goes out.
    QTest::newRow("Y inf") << QPointF(1, inf) << Replies() << QList<QByteArray>() << yFailed
                           << OffsetSetup();
}

// Writes one record and checks it twice: as the commands the store understood, and as the bytes
// that came over the line.
void TestOffsets::write()
{
    QFETCH(QPointF, offset);
    QFETCH(Replies, replies);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QString, warning);
    QFETCH(OffsetSetup, setup);

    MessageLog log;
    Rig rig;
    QVERIFY(rig.start());
    rig.offsets([&](SimOffsets &o) {
        o.replies = replies;
        o.replyDelayMs = 80;
        if (setup)
            setup(o);
    });
    QSignalSpy loaded(rig.behavior.get(), &MachineBehavior::machineConfigLoaded);
    // Drops what arrived during start-up, so the wire check below sees only traffic from the write
    // onwards.
    rig.sim.clearReceived();

    MachineConfig config(Pellum);
    config.setOffset(offset);
    rig.behavior->setMachineConfig(config);
    QVERIFY(rig.settle());

    QCOMPARE(rig.commands(), commands);
    // Each command went out only after the reply to the one before.
    QVERIFY(!rig.offsets([](SimOffsets &o) { return o.overlapped; }));
    // The lines on the wire, each ended by a newline.
    QByteArray text;
    // Joined into one run, such as "P06,5.00\nP07,7.50\nS02\n". Because contains() looks for it
    // unbroken, a status query between two commands would fail the test. For rows that send
    // nothing the run is empty and always found; there the command list above is what decides.
    for (const QByteArray &command : commands)
        text += command + '\n';
    QVERIFY2(rig.sim.received().contains(text), rig.sim.received().toPercentEncoding().constData());
    for (const QString &text : Warnings)
        QCOMPARE(log.count(text), text == warning ? 1 : 0);
    // Writing does not announce a loaded record, whether it succeeded or not.
    QCOMPARE(loaded.count(), 0);
    expectStreamingAgain(rig);
}

// A reply cut short by the port closing is no number.
void TestOffsets::unplugDuringLoad()
{
    MessageLog log;
    Rig rig;
    QVERIFY(rig.start());
    // A delay of a minute is far longer than the test takes to unplug, so the reply to G14 is
    // still outstanding when the port goes.
    rig.sim.with<SimFamilyB>([](SimFamilyB &firmware) { firmware.offsets.replyDelayMs = 60000; });
    QSignalSpy loaded(rig.behavior.get(), &MachineBehavior::machineConfigLoaded);
    // Atomic because the unplugging thread sets it while the test's thread polls it.
    std::atomic<bool> unplugged {false};
    std::thread unplugger([&] {
        // Bounds the wait, so the thread ends and can be joined even if G14 never arrives.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!rig.sim.received().contains("G14\n") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        rig.sim.unplug();
        unplugged = true;
    });
    rig.behavior->loadMachineConfig();
    // Longer than the thread's own 10 s limit plus its 300 ms pause.
    QTRY_VERIFY_WITH_TIMEOUT(unplugged, 15000);
    // The thread uses rig by reference and must be over before rig is destroyed.
    unplugger.join();
    QVERIFY(rig.settle());

    QCOMPARE(loaded.count(), 0);
    QCOMPARE(log.count(QStringLiteral("Load offset x failed.")), 1);
    // With the port gone, G15 is not attempted.
    QCOMPARE(rig.commands(), QList<QByteArray> {"G14"});
    QVERIFY(!rig.device->isOpen());
}

// Creates a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(TestOffsets)
#include "tst_offsets.moc"
