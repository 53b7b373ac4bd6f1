// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The connection observer over real pseudo-terminals: simulated machines are
// listed through LENSIVO_VIRTUAL_PORTS and found, identified, refused and lost
// as real machines on USB ports would be.
#include "connection/connectionobserver.h"
#include "connection/connectionobserverbehavior.h"
#include "connection/device.h"
#include "connection/portlist.h"
#include "connection/portprobe.h"
#include "messagelog.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

template<int N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

std::unique_ptr<SimFamilyA> familyA(const QByteArray &banner, int pieces = 1)
{
    auto personality = std::make_unique<SimFamilyA>();
    personality->banner = banner;
    personality->bannerPieces = pieces;
    return personality;
}

std::unique_ptr<SimFamilyB> familyB(const QByteArray &banner)
{
    auto personality = std::make_unique<SimFamilyB>();
    personality->banner = banner;
    return personality;
}

std::unique_ptr<SimPersonality> silentDevice(const QString &description)
{
    if (description == QStringLiteral("VovereZarid")) {
        auto personality = std::make_unique<SimFamilyB>();
        personality->silent = true;
        return personality;
    }
    auto personality = std::make_unique<SimFamilyA>();
    personality->silent = true;
    return personality;
}

// How many of this process's file descriptors are open on the node at path.
int descriptorsOpenOn(const QString &path)
{
    int count = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const QStringList names
        = descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : names) {
        char target[4096];
        const ssize_t size = ::readlink(QFile::encodeName(descriptors.filePath(fd)).constData(),
                                        target, sizeof target - 1);
        if (size <= 0)
            continue;
        // A node gone from the file system reads "PATH (deleted)".
        const QString text = QFile::decodeName(QByteArray(target, int(size)));
        if (text == path || text.startsWith(path + QLatin1Char(' ')))
            ++count;
    }
    return count;
}

const QString ErrorLine = QStringLiteral("!! Device Error Occurred ::");
const QString NoAckLine = QStringLiteral("cannot change to command mode");

} // namespace

// Reads the connected device through its removal guard every 5 ms on the
// observer thread, as a machine behaviour does.
class GuardedReader : public QObject
{
    Q_OBJECT

public:
    explicit GuardedReader(Device *device)
        : device(device)
    {
    }

public slots:
    void start()
    {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &GuardedReader::read);
        timer->start(5);
    }

private:
    void read()
    {
        if (device->isOpen())
            device->safeReadAll();
    }

    Device *device;
};

// An observer with spies on its signals. The identification is copied when
// `connected` arrives, the only moment the facade may read it.
class Observed
{
public:
    Observed()
        : observer(new ConnectionObserver)
        , connected(observer, &ConnectionObserver::connected)
        , disconnected(observer, &ConnectionObserver::disconnected)
    {
        QObject::connect(observer, &ConnectionObserver::connected, observer,
                         [this](Device *device) {
                             names << device->grblName();
                             versions << device->versionString();
                             events << QStringLiteral("connected");
                         });
        QObject::connect(observer, &ConnectionObserver::disconnected, observer,
                         [this](Device *) { events << QStringLiteral("disconnected"); });
    }

    ~Observed()
    {
        if (reader)
            reader->deleteLater();
        delete observer;
    }

    // Keeps reading the device, once connected, through its removal guard.
    void readWhileConnected()
    {
        QObject::connect(observer, &ConnectionObserver::connected, observer,
                         [this](Device *device) {
                             if (reader)
                                 return;
                             reader = new GuardedReader(device);
                             reader->moveToThread(observer->connectionThread());
                             QMetaObject::invokeMethod(reader, "start", Qt::QueuedConnection);
                         });
    }

    ConnectionObserver *observer;
    QSignalSpy connected;
    QSignalSpy disconnected;
    QStringList names;
    QStringList versions;
    QStringList events;
    GuardedReader *reader = nullptr;
};

class TestConnectionObserver : public QObject
{
    Q_OBJECT

private slots:
    void metaMethods();

    void portListAppendsVirtualPorts();
    void portListListsSystemPortsOnlyAfterAChange();
    void portListFallsBackToTheModificationTime();

    void portsAppearingWhileRunningAreFound();
    void identifiesFamilyA_data();
    void identifiesFamilyA();
    void identifiesFamilyB_data();
    void identifiesFamilyB();
    void refusesBanner_data();
    void refusesBanner();
    void recognisedOnceItAnswersRight_data();
    void recognisedOnceItAnswersRight();
    void scanGoesOnAfterARefusedPort();
    void busyPortEndsTheFamilyScan();
    void busyFamilyAPortLeavesFamilyBScan();
    void failedOpenDoesNotSpoilTheNextProbe();
    void familyAWinsOverFamilyB_data();
    void familyAWinsOverFamilyB();
    void silentNeighbourHoldsUpNothing_data();
    void silentNeighbourHoldsUpNothing();
    void bannerWaitIsStillLong();
    void silentPortIsRefusedAndProbedAgain();
    void noBusyLoopWhileAFailedPortIsProbedAgain();
    void connectedMachineStaysConnected();
    void unplugEndsASilentProbe();
    void lostPortIsClosedAndScanningResumes();
    void destroyingWhileConnectedReportsNothing();
    void destroyingDuringASilentProbe();
};

// The facade and the thread wiring connect by signature.
void TestConnectionObserver::metaMethods()
{
    const auto ownMethods = [](const QMetaObject &meta) {
        QStringList methods;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
            methods << QString::fromLatin1(meta.method(i).methodSignature());
        return methods;
    };
    QCOMPARE(
        ownMethods(ConnectionObserverBehavior::staticMetaObject),
        QStringList({"connected(Device*)", "disconnected(Device*)",
                     "identified(QString,QString,QString)", "diagnosisChanged(ConnectionDiagnosis)",
                     "start()", "update()", "onAboutToClose()"}));
    QCOMPARE(ownMethods(ConnectionObserver::staticMetaObject),
             QStringList({"connected(Device*)", "disconnected(Device*)",
                          "identified(QString,QString,QString)",
                          "diagnosisChanged(ConnectionDiagnosis)"}));
    // Queued connections carry the device by its registered name.
    {
        ConnectionObserver observer;
    }
    QVERIFY(QMetaType::type("Device*") != QMetaType::UnknownType);
}

void TestConnectionObserver::portListAppendsVirtualPorts()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a"));
    const QString second = dir.filePath(QStringLiteral("b"));
    const QString later = dir.filePath(QStringLiteral("later"));
    for (const QString &path : {first, second}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    SimPorts cleanup; // unsets the variable now and at the end

    PortList list;
    const int systemCount = list.ports().size();
    QCOMPARE(systemCount, QSerialPortInfo::availablePorts().size());

    MessageLog log;
    const QByteArray text = QFile::encodeName(first + "=STM32 Virtual ComPort;;no separator;"
                                              + later + "=VovereZarid;=empty path;relative=X;"
                                              + second + "=VovereZarid;" + second + "=");
    qputenv(PortList::EnvironmentVariable, text);
    for (int i = 0; i < 20; ++i)
        list.ports();
    QVector<SerialPortEntry> ports = list.ports();
    QCOMPARE(ports.size(), systemCount + 2);
    QCOMPARE(ports.at(systemCount).portName, first);
    QCOMPARE(ports.at(systemCount).description, QStringLiteral("STM32 Virtual ComPort"));
    QVERIFY(ports.at(systemCount).isVirtual());
    QCOMPARE(ports.at(systemCount + 1).portName, second);
    QCOMPARE(ports.at(systemCount + 1).description, QStringLiteral("VovereZarid"));
    for (int i = 0; i < systemCount; ++i)
        QVERIFY(!ports.at(i).isVirtual());

    // Each malformed entry is reported once, however often the list is read
    // and even when the variable changes and comes back.
    QCOMPARE(log.count(QStringLiteral("Ignoring malformed")), 4);
    qputenv(PortList::EnvironmentVariable, QFile::encodeName(first + "=STM32 Virtual ComPort"));
    QCOMPARE(list.ports().size(), systemCount + 1);
    qputenv(PortList::EnvironmentVariable, text);
    QCOMPARE(list.ports().size(), systemCount + 2);
    QCOMPARE(log.count(QStringLiteral("Ignoring malformed")), 4);
    QVERIFY(log.messages().join('\n').contains(QStringLiteral("\"no separator\"")));

    // A path appears and vanishes while the list is in use.
    {
        QFile file(later);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    ports = list.ports();
    QCOMPARE(ports.size(), systemCount + 3);
    QCOMPARE(ports.at(systemCount + 1).portName, later);
    QVERIFY(QFile::remove(first));
    ports = list.ports();
    QCOMPARE(ports.size(), systemCount + 2);
    QCOMPARE(ports.at(systemCount).portName, later);

    qunsetenv(PortList::EnvironmentVariable);
    QCOMPARE(list.ports().size(), systemCount);
}

// Listing the system's ports is expensive; it is repeated only when the
// device directory changes, and then for a while as udev fills in the USB
// descriptions.
void TestConnectionObserver::portListListsSystemPortsOnlyAfterAChange()
{
    QTemporaryDir devices;
    PortList list(devices.path());
    const auto listings = [&list] {
        list.ports();
        return list.systemListings();
    };
    QCOMPARE(listings(), 1);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 200) {
        QCOMPARE(listings(), 1);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Renewals are timed from the change the list noticed, which cannot
    // come before the node is made: a clock started before it is never
    // ahead of the list's own.
    QElapsedTimer sinceChange;
    sinceChange.start();
    {
        QFile node(devices.filePath(QStringLiteral("ttyUSB0")));
        QVERIFY(node.open(QIODevice::WriteOnly));
    }
    // The watcher reports through the event loop.
    while (list.systemListings() == 1 && sinceChange.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        list.ports();
    }
    QCOMPARE(list.systemListings(), 2);
    // Settling: listed again at doubling delays after the change (25, 50,
    // 100, ... ms, ending SettleMs after it), not at every call. A loaded
    // machine may run late and merge renewals, but never renews early.
    QVector<qint64> renewals;
    int calls = 0;
    while (sinceChange.elapsed() < PortList::SettleMs + 1000) {
        const int before = list.systemListings();
        list.ports();
        ++calls;
        if (list.systemListings() != before)
            renewals << sinceChange.elapsed();
        QTest::qSleep(1);
    }
    int expected = 0;
    for (qint64 delay = PortList::SettleFirstDelayMs; delay <= PortList::SettleMs; delay *= 2)
        ++expected;
    QVERIFY2(!renewals.isEmpty() && renewals.size() <= expected,
             qPrintable(QString::number(renewals.size())));
    for (int i = 0; i < renewals.size(); ++i)
        QVERIFY2(renewals.at(i) >= (qint64(PortList::SettleFirstDelayMs) << i) - 1,
                 qPrintable(QStringLiteral("renewal %1 at %2 ms").arg(i).arg(renewals.at(i))));
    QVERIFY(calls > 10 * renewals.size());

    // Settled: no more listings.
    const int settled = listings();
    clock.restart();
    while (clock.elapsed() < 200) {
        QCOMPARE(listings(), settled);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Where the device directory cannot be watched, its modification time tells.
void TestConnectionObserver::portListFallsBackToTheModificationTime()
{
    QTemporaryDir parent;
    const QString devices = parent.filePath(QStringLiteral("dev"));
    PortList list(devices);
    list.ports();
    list.ports();
    QCOMPARE(list.systemListings(), 1);
    QVERIFY(QDir().mkdir(devices));
    list.ports();
    QCOMPARE(list.systemListings(), 2);
}

void TestConnectionObserver::portsAppearingWhileRunningAreFound()
{
    SimPorts ports;
    MessageLog log;
    Observed observed;

    // Nothing to find: nothing is announced and nothing goes wrong.
    QTest::qWait(200);
    QCOMPARE(observed.connected.count(), 0);
    QCOMPARE(observed.disconnected.count(), 0);

    // Listed before the machine exists: left alone, not reported as failing.
    const QString path = ports.newPath();
    ports.addEntry(path, SimPorts::FamilyADescription);
    QTest::qWait(200);
    QCOMPARE(log.count(ErrorLine), 0);
    QCOMPARE(observed.connected.count(), 0);

    SimMachine *machine = ports.startAt(std::make_unique<SimFamilyA>(), path);
    QVERIFY(machine);
    QVERIFY(observed.connected.wait(5000));
    QCOMPARE(observed.names, QStringList {QStringLiteral("TarvikLaserMini")});
    QCOMPARE(observed.disconnected.count(), 0);
    QCOMPARE(log.count(ErrorLine), 0);
}

void TestConnectionObserver::identifiesFamilyA_data()
{
    QTest::addColumn<QByteArray>("banner");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");

    QTest::newRow("LasaurGrbl") << bytes("# LasaurGrbl 14.11\r\n") << "LasaurGrbl"
                                << "14.11";
    QTest::newRow("Co2DS before Co2") << bytes("# TarvikLaserCo2DS 3.1\r\n") << "TarvikLaserCo2DS"
                                      << "3.1";
    QTest::newRow("Co2") << bytes("# TarvikLaserCo2 3.1\r\n") << "TarvikLaserCo2"
                         << "3.1";
    QTest::newRow("three-part version") << bytes("# TarvikLaserMini 1.2.3\r\n") << "TarvikLaserMini"
                                        << "1.2";
    QTest::newRow("catalogue text inside the name")
        << bytes("# MyTarvikLaserDS-X 2.0\r\n") << "TarvikLaserDS"
        << "2.0";
    QTest::newRow("tabs and text before the banner")
        << bytes("ok\r\n#\t\tMolvaneCo2 0.9\r\n") << "MolvaneCo2"
        << "0.9";
    QTest::newRow("cut at NUL") << bytes("# TarvikLaserNewCo2 1.0\0 x 9.9\r\n")
                                << "TarvikLaserNewCo2"
                                << "1.0";
}

void TestConnectionObserver::identifiesFamilyA()
{
    QFETCH(QByteArray, banner);
    QFETCH(QString, name);
    QFETCH(QString, version);

    SimPorts ports;
    SimMachine *machine = ports.add(familyA(banner), SimPorts::FamilyADescription);
    QVERIFY(machine);
    Observed observed;

    QVERIFY(observed.connected.wait(5000));
    QCOMPARE(observed.names, QStringList {name});
    QCOMPARE(observed.versions, QStringList {version});
    QCOMPARE(observed.disconnected.count(), 0);
    QVERIFY(machine->isPeerOpen());
    // Family A is only listened to.
    QVERIFY(machine->received().isEmpty());
}

void TestConnectionObserver::identifiesFamilyB_data()
{
    QTest::addColumn<QByteArray>("banner");
    QTest::addColumn<bool>("acknowledges");
    QTest::addColumn<QString>("version");

    QTest::newRow("VovereZarid") << bytes("# VovereZarid 1.1.0\r\n") << true << "1.1.0";
    QTest::newRow("catalogue text inside the name")
        << bytes("# Pellum VovereZarid S 2.10.3\r\n") << true << "2.10.3";
    QTest::newRow("switch not acknowledged")
        << bytes("# VovereZarid 1.1.0\r\n") << false << "1.1.0";
}

void TestConnectionObserver::identifiesFamilyB()
{
    QFETCH(QByteArray, banner);
    QFETCH(bool, acknowledges);
    QFETCH(QString, version);

    SimPorts ports;
    auto personality = familyB(banner);
    personality->ackModeSwitch = acknowledges;
    SimMachine *machine = ports.add(std::move(personality), SimPorts::FamilyBDescription);
    QVERIFY(machine);
    MessageLog log;
    Observed observed;

    QVERIFY(observed.connected.wait(5000));
    QCOMPARE(observed.names, QStringList {QStringLiteral("VovereZarid")});
    QCOMPARE(observed.versions, QStringList {version});
    QCOMPARE(observed.disconnected.count(), 0);
    QCOMPARE(machine->received(), QByteArray("\x11~\n@\n"));
    QCOMPARE(log.count(NoAckLine), acknowledges ? 0 : 1);
}

void TestConnectionObserver::refusesBanner_data()
{
    QTest::addColumn<char>("family");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QByteArray>("banner");
    QTest::addColumn<int>("pieces");

    const QString a = SimPorts::FamilyADescription;
    const QString b = SimPorts::FamilyBDescription;
    QTest::newRow("A unknown model") << 'A' << a << bytes("# GenericGrbl 1.1\r\n") << 1;
    QTest::newRow("A letter case") << 'A' << a << bytes("# tarviklasermini 1.2\r\n") << 1;
    QTest::newRow("A no version") << 'A' << a << bytes("# TarvikLaserMini\r\n") << 1;
    QTest::newRow("A garbage") << 'A' << a << bytes("Grbl 1.1h ['$' for help]\r\n") << 1;
    QTest::newRow("A binary") << 'A' << a
                              << bytes("\xff\xfe\x01\x80\x9c#\x02TarvikLaserMini\x03 1.2\x00\x7f")
                              << 1;
    QTest::newRow("A NUL before the version")
        << 'A' << a << bytes("# TarvikLaserMini\0 1.2\r\n") << 1;
    QTest::newRow("A version beyond 32 bytes")
        << 'A' << a << bytes("# TarvikLaserMini rev B build 2024 1.2\r\n") << 1;
    QTest::newRow("A banner in pieces") << 'A' << a << bytes("# TarvikLaserMini 1.2\r\n") << 3;
    QTest::newRow("A family-B name") << 'A' << a << bytes("# VovereZarid 1.1.0\r\n") << 1;
    QTest::newRow("B two-part version") << 'B' << b << bytes("# VovereZarid 1.1\r\n") << 1;
    QTest::newRow("B unknown model") << 'B' << b << bytes("# PellumZarid 1.1.0\r\n") << 1;
    QTest::newRow("B no space after hash") << 'B' << b << bytes("#VovereZarid 1.1.0\r\n") << 1;
    QTest::newRow("B family-A banner") << 'B' << b << bytes("# TarvikLaserMini 1.2\r\n") << 1;
}

// A refused port is closed again without a word (nothing was connected, so
// nothing is disconnected) and probed anew, backing off: about two probes a
// second at most, fewer while it keeps refusing. A loaded machine only
// probes less often, so the ceiling cannot be hit by chance.
void TestConnectionObserver::refusesBanner()
{
    QFETCH(char, family);
    QFETCH(QString, description);
    QFETCH(QByteArray, banner);
    QFETCH(int, pieces);

    SimPorts ports;
    std::unique_ptr<SimPersonality> personality;
    if (family == 'A')
        personality = familyA(banner, pieces);
    else
        personality = familyB(banner);
    SimMachine *machine = ports.add(std::move(personality), description);
    QVERIFY(machine);
    QElapsedTimer clock;
    clock.start();
    Observed observed;

    QTRY_VERIFY_WITH_TIMEOUT(machine->openCount() >= 3, 20000);
    const qint64 elapsedMs = clock.elapsed();
    const int opens = machine->openCount();
    const int backOffCeiling = 1 + int(elapsedMs / ConnectionObserverBehavior::BackOffFirstMs);
    QVERIFY2(opens <= backOffCeiling,
             qPrintable(QStringLiteral("%1 probes in %2 ms").arg(opens).arg(elapsedMs)));
    QCOMPARE(observed.connected.count(), 0);
    QCOMPARE(observed.disconnected.count(), 0);
}

// A device that refused for a while and then starts answering right is
// recognised at its next probe, the back-off being at most a few seconds.
void TestConnectionObserver::recognisedOnceItAnswersRight_data()
{
    QTest::addColumn<char>("family");
    QTest::newRow("A") << 'A';
    QTest::newRow("B") << 'B';
}

void TestConnectionObserver::recognisedOnceItAnswersRight()
{
    QFETCH(char, family);

    SimPorts ports;
    SimMachine *machine = family == 'A'
        ? ports.add(familyA(bytes("# GenericGrbl 1.1\r\n")), SimPorts::FamilyADescription)
        : ports.add(familyB(bytes("# VovereZarid 1.1\r\n")), SimPorts::FamilyBDescription);
    QVERIFY(machine);
    Observed observed;
    // Refused often enough for the back-off to have grown to its longest.
    QTRY_VERIFY_WITH_TIMEOUT(machine->openCount() >= 4, 20000);

    if (family == 'A')
        machine->with<SimFamilyA>([](SimFamilyA &a) { a.banner = "# TarvikLaserMini 1.2\r\n"; });
    else
        machine->with<SimFamilyB>([](SimFamilyB &b) { b.banner = "# VovereZarid 1.1.0\r\n"; });
    const int opensBefore = machine->openCount();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(observed.connected.wait(ConnectionObserverBehavior::BackOffMaxMs + 8000));
    qInfo("recognised %lld ms after it started answering right", clock.elapsed());
    // At its next probe (or the one just under way, which may have refused).
    QVERIFY(machine->openCount() <= opensBefore + 2);
    QCOMPARE(observed.disconnected.count(), 0);
}

void TestConnectionObserver::scanGoesOnAfterARefusedPort()
{
    SimPorts ports;
    SimMachine *unknown = ports.addFamilyA(QStringLiteral("GenericGrbl"), QStringLiteral("1.1"));
    SimMachine *known = ports.addFamilyA(QStringLiteral("TarvikLaserDS"), QStringLiteral("2.4"));
    QVERIFY(unknown && known);
    Observed observed;

    QVERIFY(observed.connected.wait(5000));
    QCOMPARE(observed.names, QStringList {QStringLiteral("TarvikLaserDS")});
    QCOMPARE(observed.versions, QStringList {QStringLiteral("2.4")});
    QCOMPARE(unknown->openCount(), 1);
    QCOMPARE(observed.events, QStringList({QStringLiteral("connected")}));
}

// A port that cannot be opened ends its family's scan for this step, so a
// second machine of the same family is not tried while the first is busy.
// Busy here means opened by another program: QSerialPort's lock file refuses
// the second open, even for root (unlike the terminal's exclusive mode).
void TestConnectionObserver::busyPortEndsTheFamilyScan()
{
    SimPorts ports;
    SimMachine *first = ports.addFamilyA(QStringLiteral("TarvikLaserDS"), QStringLiteral("2.4"));
    SimMachine *second = ports.addFamilyA();
    QVERIFY(first && second);
    QSerialPort otherProgram;
    otherProgram.setPortName(first->portPath());
    QVERIFY(otherProgram.open(QIODevice::ReadWrite));

    MessageLog log;
    log.swallow(QStringLiteral("QSerialPort::PermissionError"));
    Observed observed;

    const QString busyLine
        = QStringLiteral("!! Device Error Occurred :: QSerialPort::PermissionError");
    QTRY_COMPARE(log.count(busyLine), 1);
    // The scan keeps retrying the busy port every few milliseconds: it says
    // so once, and never goes on to the second machine of the family.
    QTest::qWait(300);
    QCOMPARE(log.count(busyLine), 1);
    QCOMPARE(second->openCount(), 0);
    QCOMPARE(observed.connected.count(), 0);
    QCOMPARE(observed.disconnected.count(), 0);

    // Free again, the first port is probed with the others of its family,
    // and its machine, first in the list, is the one announced.
    otherProgram.close();
    QVERIFY(observed.connected.wait(5000));
    QCOMPARE(observed.names, QStringList {QStringLiteral("TarvikLaserDS")});
    QTRY_VERIFY(!second->isPeerOpen());
    QCOMPARE(observed.events, QStringList({QStringLiteral("connected")}));
}

void TestConnectionObserver::busyFamilyAPortLeavesFamilyBScan()
{
    SimPorts ports;
    SimMachine *busy = ports.addFamilyA();
    SimMachine *pellum = ports.addFamilyB();
    QVERIFY(busy && pellum);
    QSerialPort otherProgram;
    otherProgram.setPortName(busy->portPath());
    QVERIFY(otherProgram.open(QIODevice::ReadWrite));

    MessageLog log;
    log.swallow(QStringLiteral("QSerialPort::PermissionError"));
    Observed observed;

    QVERIFY(observed.connected.wait(5000));
    QCOMPARE(observed.names, QStringList {QStringLiteral("VovereZarid")});
    QVERIFY(log.count(QStringLiteral("QSerialPort::PermissionError")) >= 1);
}

// A failed open can report an error that also means "device lost" (a
// directory answers with UnknownError, a wedged adapter with ResourceError).
// The port never opened, so nothing was lost: the family-B machine probed
// next in the same step must not be closed by a stale removal.
void TestConnectionObserver::failedOpenDoesNotSpoilTheNextProbe()
{
    SimPorts ports;
    QTemporaryDir notATerminal;
    ports.addEntry(notATerminal.path(), SimPorts::FamilyADescription);
    SimMachine *pellum = ports.addFamilyB();
    QVERIFY(pellum);
    MessageLog log;
    log.swallow(QStringLiteral("QSerialPort::UnknownError"));
    Observed observed;

    QVERIFY(observed.connected.wait(5000));
    QCOMPARE(observed.names, QStringList {QStringLiteral("VovereZarid")});
    QCOMPARE(observed.disconnected.count(), 0);
    QVERIFY(log.count(QStringLiteral("QSerialPort::UnknownError")) >= 1);
    QCOMPARE(pellum->openCount(), 1);
}

// Two machines that both answer: the family-A one is announced, whichever
// is listed first and whichever answers first (a family-A machine greets only
// once its port is open, and may take its time); the other port is let go.
void TestConnectionObserver::familyAWinsOverFamilyB_data()
{
    QTest::addColumn<bool>("familyAListedFirst");
    QTest::addColumn<int>("greetingDelayMs");
    QTest::newRow("family B listed first") << false << 20;
    QTest::newRow("family A listed first") << true << 20;
    QTest::newRow("family A greets after family B answered") << false << 600;
}

void TestConnectionObserver::familyAWinsOverFamilyB()
{
    QFETCH(bool, familyAListedFirst);
    QFETCH(int, greetingDelayMs);

    SimPorts ports;
    auto tarvikPersonality
        = std::make_unique<SimFamilyA>(QStringLiteral("TarvikLaserCo2"), QStringLiteral("3.0"));
    tarvikPersonality->bannerDelayMs = greetingDelayMs;
    SimMachine *tarvik = nullptr;
    SimMachine *pellum = nullptr;
    if (familyAListedFirst)
        tarvik = ports.add(std::move(tarvikPersonality), SimPorts::FamilyADescription);
    pellum = ports.addFamilyB();
    if (!familyAListedFirst)
        tarvik = ports.add(std::move(tarvikPersonality), SimPorts::FamilyADescription);
    QVERIFY(pellum && tarvik);
    Observed observed;

    QVERIFY(observed.connected.wait(5000));
    QCOMPARE(observed.names, QStringList {QStringLiteral("TarvikLaserCo2")});
    QVERIFY(tarvik->isPeerOpen());
    QTRY_VERIFY(!pellum->isPeerOpen());
    QCOMPARE(observed.disconnected.count(), 0);
    QCOMPARE(observed.events, QStringList({QStringLiteral("connected")}));
}

// A device that shares a family's USB description (the chip maker's default
// "STM32 Virtual ComPort" is on many boards) opens and never answers. Its
// probe waits out the banner time on its own; a family-B machine beside it
// is announced at once, or, while that probe has only just begun, after the
// short wait that lets a family-A machine greet first. The family-A banner
// wait (30 s) is far beyond the signal wait below.
void TestConnectionObserver::silentNeighbourHoldsUpNothing_data()
{
    QTest::addColumn<QString>("silentDescription");
    QTest::addColumn<bool>("pluggedInLater");
    const QString a = SimPorts::FamilyADescription;
    const QString b = SimPorts::FamilyBDescription;
    QTest::newRow("silent STM32 port, both there from the start") << a << false;
    QTest::newRow("silent STM32 port, machine plugged in beside it") << a << true;
    QTest::newRow("silent family-B port, both there from the start") << b << false;
}

void TestConnectionObserver::silentNeighbourHoldsUpNothing()
{
    QFETCH(QString, silentDescription);
    QFETCH(bool, pluggedInLater);

    SimPorts ports;
    SimMachine *silent = ports.add(silentDevice(silentDescription), silentDescription);
    QVERIFY(silent);
    SimMachine *pellum = pluggedInLater ? nullptr : ports.addFamilyB();
    MessageLog log;
    Observed observed;
    if (pluggedInLater) {
        QTRY_VERIFY(silent->isPeerOpen());
        pellum = ports.addFamilyB();
    }
    QVERIFY(pellum);
    QElapsedTimer clock;
    clock.start();

    QVERIFY(observed.connected.wait(PortProbe::TarvikBannerWaitMs / 2));
    qInfo("family-B machine recognised %lld ms after it was listed", clock.elapsed());
    QCOMPARE(observed.names, QStringList {QStringLiteral("VovereZarid")});
    QCOMPARE(pellum->openCount(), 1);
    // The silent port is let go while the machine is connected.
    QTRY_VERIFY(!silent->isPeerOpen());
    QCOMPARE(silent->openCount(), 1);
    QCOMPARE(observed.events, QStringList({QStringLiteral("connected")}));
    QCOMPARE(log.count(ErrorLine), 0);
}

// The wait for a family-A banner is not shortened by probing ports side by
// side: a machine that greets seconds after its port opens, later than the
// family-B waits and than the silence shown in the status line, is
// recognised at its first probe.
void TestConnectionObserver::bannerWaitIsStillLong()
{
    SimPorts ports;
    auto slow = std::make_unique<SimFamilyA>(QStringLiteral("TarvikLaserDS"));
    slow->bannerDelayMs = ConnectionObserverBehavior::SilenceShownAfterMs + 1500;
    SimMachine *machine = ports.add(std::move(slow), SimPorts::FamilyADescription);
    QVERIFY(machine);
    Observed observed;

    QVERIFY(observed.connected.wait(PortProbe::TarvikBannerWaitMs / 2));
    QCOMPARE(observed.names, QStringList {QStringLiteral("TarvikLaserDS")});
    QCOMPARE(machine->openCount(), 1);
}

// A family-B port that answers nothing is taken through the whole dialogue
// all the same (the missing acknowledgement only noted), refused once its
// waits are over, closed without a word and probed again after its back-off.
void TestConnectionObserver::silentPortIsRefusedAndProbedAgain()
{
    SimPorts ports;
    SimMachine *silent
        = ports.add(silentDevice(SimPorts::FamilyBDescription), SimPorts::FamilyBDescription);
    QVERIFY(silent);
    MessageLog log;
    Observed observed;

    QTRY_VERIFY_WITH_TIMEOUT(silent->openCount() >= 2, 4 * PortProbe::PellumAnswerWaitMs + 5000);
    // The second probe's bytes follow its open.
    QTRY_COMPARE(silent->received(), QByteArray("\x11~\n@\n\x11~\n@\n"));
    QVERIFY(log.count(NoAckLine) >= 1);
    QCOMPARE(observed.connected.count(), 0);
    QCOMPARE(observed.disconnected.count(), 0);
}

// A port whose back-off ran out is under probe again: its retry time lies in
// the past until the probe ends, which must not make the next look due at
// once, over and over (a busy loop for as long as a silent port is waited
// on). The worker runs on this thread, so its next delay can be read.
void TestConnectionObserver::noBusyLoopWhileAFailedPortIsProbedAgain()
{
    SimPorts ports;
    SimMachine *silent
        = ports.add(silentDevice(SimPorts::FamilyBDescription), SimPorts::FamilyBDescription);
    QVERIFY(silent);
    MessageLog log;
    log.swallow(NoAckLine);
    ConnectionObserverBehavior worker;
    worker.start();

    QTRY_VERIFY_WITH_TIMEOUT(silent->openCount() >= 2, 4 * PortProbe::PellumAnswerWaitMs + 5000);
    QVERIFY(silent->isPeerOpen());
    QVERIFY2(worker.nextScanDelay() > 0, qPrintable(QString::number(worker.nextScanDelay())));
}

// Once a machine is connected no port is probed: a machine that could now
// answer, on the port that was silent or on one plugged in afterwards, does
// not take its place. When the connected machine goes, they are probed
// afresh.
void TestConnectionObserver::connectedMachineStaysConnected()
{
    SimPorts ports;
    SimMachine *silent
        = ports.add(silentDevice(SimPorts::FamilyADescription), SimPorts::FamilyADescription);
    SimMachine *pellum = ports.addFamilyB();
    QVERIFY(silent && pellum);
    Observed observed;
    observed.readWhileConnected();
    QVERIFY(observed.connected.wait(PortProbe::TarvikBannerWaitMs / 2));
    QCOMPARE(observed.names, QStringList {QStringLiteral("VovereZarid")});
    QTRY_VERIFY(!silent->isPeerOpen());

    silent->with<SimFamilyA>([](SimFamilyA &a) { a.silent = false; });
    SimMachine *later = ports.addFamilyA(QStringLiteral("TarvikLaserCo2"), QStringLiteral("3.0"));
    QVERIFY(later);
    // Longer than the observer's look at an open device and its fallback
    // poll: time enough to probe, had it been allowed to.
    QTest::qWait(ConnectionObserverBehavior::WatchedPollIntervalMs + 500);
    QCOMPARE(observed.connected.count(), 1);
    QCOMPARE(observed.disconnected.count(), 0);
    QCOMPARE(silent->openCount(), 1);
    QCOMPARE(later->openCount(), 0);
    QVERIFY(pellum->isPeerOpen());

    pellum->unplug();
    QVERIFY(observed.disconnected.wait(5000));
    QTRY_COMPARE_WITH_TIMEOUT(observed.connected.count(), 2, 10000);
    // Both family-A machines answer; the one listed first is announced.
    QCOMPARE(observed.names,
             QStringList({QStringLiteral("VovereZarid"), QStringLiteral("TarvikLaserMini")}));
}

// A silent device being probed is unplugged: its probe ends at once, the
// port is closed (no descriptor left on it), nothing is reported, and the
// device plugged in again is probed afresh.
void TestConnectionObserver::unplugEndsASilentProbe()
{
    SimPorts ports;
    SimMachine *silent
        = ports.add(silentDevice(SimPorts::FamilyADescription), SimPorts::FamilyADescription);
    QVERIFY(silent);
    MessageLog log;
    Observed observed;

    QTRY_VERIFY(silent->isPeerOpen());
    const QString node = silent->slavePath();
    QCOMPARE(descriptorsOpenOn(node), 1);

    silent->unplug();
    QTRY_COMPARE(descriptorsOpenOn(node), 0);
    QCOMPARE(observed.connected.count(), 0);
    QCOMPARE(observed.disconnected.count(), 0);

    silent->with<SimFamilyA>([](SimFamilyA &a) { a.silent = false; });
    QVERIFY(silent->plugIn());
    QVERIFY(observed.connected.wait(PortProbe::TarvikBannerWaitMs / 2));
    QCOMPARE(observed.names, QStringList {QStringLiteral("TarvikLaserMini")});
    QCOMPARE(observed.events, QStringList({QStringLiteral("connected")}));
    // The loss is said at most once. (On a loaded machine the probe has been
    // seen to end without the port reporting an error at all.)
    QVERIFY(log.count(ErrorLine) <= 1);
}

// The removal guard after a real loss: the behaviour's next guarded read
// closes the hung-up port, `disconnected` follows, and scanning resumes.
void TestConnectionObserver::lostPortIsClosedAndScanningResumes()
{
    SimPorts ports;
    SimMachine *machine = ports.addFamilyA();
    QVERIFY(machine);
    MessageLog log;
    Observed observed;
    observed.readWhileConnected();

    QVERIFY(observed.connected.wait(5000));
    QTest::qWait(50);
    QCOMPARE(observed.disconnected.count(), 0);

    machine->unplug();
    QVERIFY(observed.disconnected.wait(5000));
    QCOMPARE(log.count(QStringLiteral("!! Device Error Occurred :: QSerialPort::ReadError")), 1);
    QTRY_VERIFY(!machine->isPeerOpen());

    QVERIFY(machine->plugIn());
    QTRY_COMPARE_WITH_TIMEOUT(observed.connected.count(), 2, 5000);
    QCOMPARE(observed.events,
             QStringList({QStringLiteral("connected"), QStringLiteral("disconnected"),
                          QStringLiteral("connected")}));
    QCOMPARE(observed.names,
             QStringList({QStringLiteral("TarvikLaserMini"), QStringLiteral("TarvikLaserMini")}));
    QCOMPARE(machine->openCount(), 2);
}

void TestConnectionObserver::destroyingWhileConnectedReportsNothing()
{
    SimPorts ports;
    SimMachine *machine = ports.addFamilyB();
    QVERIFY(machine);
    auto observed = std::make_unique<Observed>();
    QVERIFY(observed->connected.wait(5000));
    QVERIFY(machine->isPeerOpen());

    QSignalSpy disconnected(observed->observer, &ConnectionObserver::disconnected);
    QSignalSpy finished(observed->observer->connectionThread(), &QThread::finished);
    observed.reset();

    QCOMPARE(finished.count(), 1);
    QTRY_VERIFY(!machine->isPeerOpen());
    QTest::qWait(50);
    QCOMPARE(disconnected.count(), 0);
}

// The window closes while a family-A machine that never speaks is probed:
// the banner wait (30 s) is cut short, the thread ends, the port is closed,
// and nothing is reported.
void TestConnectionObserver::destroyingDuringASilentProbe()
{
    SimPorts ports;
    SimMachine *silent
        = ports.add(silentDevice(SimPorts::FamilyADescription), SimPorts::FamilyADescription);
    // More probes under way beside it, one of each family.
    SimMachine *second
        = ports.add(silentDevice(SimPorts::FamilyADescription), SimPorts::FamilyADescription);
    SimMachine *third
        = ports.add(silentDevice(SimPorts::FamilyBDescription), SimPorts::FamilyBDescription);
    QVERIFY(silent && second && third);
    auto observed = std::make_unique<Observed>();
    QTRY_VERIFY(silent->isPeerOpen() && second->isPeerOpen() && third->isPeerOpen());
    QSignalSpy disconnected(observed->observer, &ConnectionObserver::disconnected);

    QElapsedTimer clock;
    clock.start();
    observed.reset();
    const qint64 tookMs = clock.elapsed();
    qInfo("observer destroyed %lld ms into a silent probe", tookMs);
    // The wait it cut short is 30 s; a loaded machine still ends far sooner.
    QVERIFY2(tookMs < PortProbe::TarvikBannerWaitMs / 3, qPrintable(QString::number(tookMs)));
    QTRY_VERIFY(!silent->isPeerOpen() && !second->isPeerOpen() && !third->isPeerOpen());
    QCOMPARE(disconnected.count(), 0);
}

QTEST_GUILESS_MAIN(TestConnectionObserver)
#include "tst_connectionobserver.moc"
