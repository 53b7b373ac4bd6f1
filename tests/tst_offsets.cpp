// The family-B controller's stored origin offset: reading and writing it over
// the command channel of a simulated machine.
#include "messagelog.h"
#include "pellumrig.h"

#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <thread>

using Replies = QHash<QByteArray, QByteArray>;
Q_DECLARE_METATYPE(Replies)
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

// The family-B rig with the simulated offset store at hand.
class Rig : public PellumRig
{
public:
    template<typename Fn>
    auto offsets(Fn fn)
    {
        return sim.with<SimFamilyB>([&](SimFamilyB &firmware) { return fn(firmware.offsets); });
    }
    QList<QByteArray> commands()
    {
        return offsets([](SimOffsets &o) { return o.commands; });
    }
};

// Back in G-code mode, and the status polling goes on.
void expectStreamingAgain(Rig &rig)
{
    QTRY_COMPARE_WITH_TIMEOUT(rig.mode(), SimFamilyB::GCodeMode, 2000);
    rig.sim.clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim.received().contains("?\n"), 3000);
}

const QStringList Warnings {"Load offset x failed.", "Load offset y failed.",
                            "Set offset x failed.", "Set offset y failed."};

MachineConfig pellumAt(double x, double y)
{
    MachineConfig config(Pellum);
    config.setOffset(QPointF(x, y));
    return config;
}

} // namespace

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

void TestOffsets::initTestCase()
{
    // The facade registers this; these tests run the behaviour without one.
    qRegisterMetaType<MachineConfig>("MachineConfig");
}

void TestOffsets::load_data()
{
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QPointF>("offset");

    const QList<QByteArray> both {"G14", "G15"};
    const QList<QByteArray> xOnly {"G14"};
    const QString xFailed = QStringLiteral("Load offset x failed.");
    const QString yFailed = QStringLiteral("Load offset y failed.");

    QTest::newRow("stored offset") << Replies() << both << QString() << QPointF(5.0, -3.25);
    QTest::newRow("white space and a carriage return around the number")
        << Replies {{"G14", " 1.5\r"}, {"G15", "\t-2 "}} << both << QString() << QPointF(1.5, -2);
    QTest::newRow("X refused") << Replies {{"G14", "NG"}} << xOnly << xFailed << QPointF();
    QTest::newRow("X not a number") << Replies {{"G14", "5,00"}} << xOnly << xFailed << QPointF();
    QTest::newRow("X empty") << Replies {{"G14", ""}} << xOnly << xFailed << QPointF();
    QTest::newRow("X with ready bytes only")
        << Replies {{"G14", "\x12\x12"}} << xOnly << xFailed << QPointF();
    QTest::newRow("Y refused") << Replies {{"G15", "NG"}} << both << yFailed << QPointF();
    QTest::newRow("Y with text after it")
        << Replies {{"G15", "3.0mm"}} << both << yFailed << QPointF();
}

void TestOffsets::load()
{
    QFETCH(Replies, replies);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QString, warning);
    QFETCH(QPointF, offset);

    MessageLog log;
    Rig rig;
    QVERIFY(rig.start());
    rig.offsets([&](SimOffsets &o) {
        o.x = 5.0;
        o.y = -3.25;
        o.replies = replies;
        // Late answers show whether each command waits for the reply before it.
        o.replyDelayMs = 80;
    });
    QSignalSpy loaded(rig.behavior.get(), &MachineBehavior::machineConfigLoaded);
    SimFamilyB::Mode modeWhenLoaded = SimFamilyB::CommandMode;
    connect(rig.behavior.get(), &MachineBehavior::machineConfigLoaded,
            [&] { modeWhenLoaded = rig.mode(); });

    rig.behavior->loadMachineConfig();

    QCOMPARE(rig.commands(), commands);
    QVERIFY(!rig.offsets([](SimOffsets &o) { return o.overlapped; }));
    for (const QString &text : Warnings)
        QCOMPARE(log.count(text), text == warning ? 1 : 0);
    if (warning.isEmpty()) {
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded.at(0).at(0).value<MachineConfig>(), pellumAt(offset.x(), offset.y()));
        // The line is back in G-code mode before the record leaves.
        QCOMPARE(modeWhenLoaded, SimFamilyB::GCodeMode);
    } else {
        QCOMPARE(loaded.count(), 0);
    }
    expectStreamingAgain(rig);
}

void TestOffsets::write_data()
{
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QString>("warning");

    const QList<QByteArray> all {"P06,5.00", "P07,7.50", "S02"};
    const QPointF offset(5, 7.5);

    QTest::newRow("accepted") << offset << Replies() << all << QString();
    QTest::newRow("negative and small values")
        << QPointF(-1.5, 0.5) << Replies() << QList<QByteArray> {"P06,-1.50", "P07,0.50", "S02"}
        << QString();
    QTest::newRow("rounded to hundredths")
        << QPointF(1234.567, -0.126) << Replies()
        << QList<QByteArray> {"P06,1234.57", "P07,-0.13", "S02"} << QString();
    QTest::newRow("X refused") << offset << Replies {{"P06", "NG"}}
                               << QList<QByteArray> {"P06,5.00"} << "Set offset x failed.";
    QTest::newRow("Y refused") << offset << Replies {{"P07", "NG"}}
                               << QList<QByteArray> {"P06,5.00", "P07,7.50"}
                               << "Set offset y failed.";
    QTest::newRow("closing refused")
        << offset << Replies {{"S02", "NG"}} << all << "Set offset y failed.";
    // Only the exact text "NG" refuses.
    QTest::newRow("NG with a carriage return is no refusal")
        << offset << Replies {{"P06", "NG\r"}} << all << QString();
    QTest::newRow("any other reply is acceptance")
        << offset << Replies {{"P06", "?"}, {"P07", ""}} << all << QString();
}

void TestOffsets::write()
{
    QFETCH(QPointF, offset);
    QFETCH(Replies, replies);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QString, warning);

    MessageLog log;
    Rig rig;
    QVERIFY(rig.start());
    rig.offsets([&](SimOffsets &o) {
        o.replies = replies;
        o.replyDelayMs = 80;
    });
    QSignalSpy loaded(rig.behavior.get(), &MachineBehavior::machineConfigLoaded);
    rig.sim.clearReceived();

    MachineConfig config(Pellum);
    config.setOffset(offset);
    rig.behavior->setMachineConfig(config);

    QCOMPARE(rig.commands(), commands);
    // Each command went out only after the reply to the one before.
    QVERIFY(!rig.offsets([](SimOffsets &o) { return o.overlapped; }));
    // The lines on the wire, each ended by a newline.
    QByteArray text;
    for (const QByteArray &command : commands)
        text += command + '\n';
    QVERIFY2(rig.sim.received().contains(text), rig.sim.received().toPercentEncoding().constData());
    for (const QString &text : Warnings)
        QCOMPARE(log.count(text), text == warning ? 1 : 0);
    QCOMPARE(loaded.count(), 0);
    expectStreamingAgain(rig);
}

// A reply cut short by the port closing is no number.
void TestOffsets::unplugDuringLoad()
{
    MessageLog log;
    Rig rig;
    QVERIFY(rig.start());
    rig.sim.with<SimFamilyB>([](SimFamilyB &firmware) { firmware.offsets.replyDelayMs = 60000; });
    QSignalSpy loaded(rig.behavior.get(), &MachineBehavior::machineConfigLoaded);
    std::thread unplugger([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!rig.sim.received().contains("G14\n") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        rig.sim.unplug();
    });
    rig.behavior->loadMachineConfig();
    unplugger.join();

    QCOMPARE(loaded.count(), 0);
    QCOMPARE(log.count(QStringLiteral("Load offset x failed.")), 1);
    QCOMPARE(rig.commands(), QList<QByteArray> {"G14"});
    QVERIFY(!rig.device->isOpen());
}

QTEST_GUILESS_MAIN(TestOffsets)
#include "tst_offsets.moc"
