// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The family-B firmware update against a simulated machine over a
// pseudo-terminal: what reaches the machine's flash, the order of the
// dialogue, refusals and lost replies at every stage, and images that must not
// be sent at all. The images are made here and reach the update's resource
// paths through a resource bundle registered in this process only.
#include "machine/machine.h"
#include "messagelog.h"
#include "pellumrig.h"
#include "simflash.h"
#include "simports.h"
#include "srecordwriter.h"
#include "streaming/serialmanager.h"

#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QResource>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const char SyncMarker = 0x01;
const char CommandModeChar = 0x13;
const char GCodeModeChar = 0x11;

using SRecordWriter::randomBytes;
using SRecordWriter::Region;
using SRecordWriter::Regions;
using SRecordWriter::sRecordImage;

// Flash sectors the regions touch, in order of first use, from the
// controller's sector boundaries.
QList<int> touchedSectors(const Regions &regions)
{
    static const qint64 bounds[]
        = {0x08000000, 0x08004000, 0x08008000, 0x0800C000, 0x08010000, 0x08020000, 0x08040000,
           0x08060000, 0x08080000, 0x080A0000, 0x080C0000, 0x080E0000, 0x08100000};
    QList<int> sectors;
    for (const Region &region : regions) {
        const qint64 first = region.address;
        const qint64 last = first + region.data.size() - 1;
        for (int i = 0; i < 12; ++i) {
            if (first < bounds[i + 1] && last >= bounds[i] && !sectors.contains(i))
                sectors.append(i);
        }
    }
    return sectors;
}

// Separate runs of contiguous records come out as 256-byte blocks from each
// run's start.
int blockCount(const Regions &regions)
{
    int blocks = 0;
    for (const Region &region : regions)
        blocks += (region.data.size() + 255) / 256;
    return blocks;
}

QString rccProgram()
{
    const QString installed
        = QLibraryInfo::location(QLibraryInfo::BinariesPath) + QStringLiteral("/rcc");
    if (QFile::exists(installed))
        return installed;
    return QStandardPaths::findExecutable(QStringLiteral("rcc"));
}

// Runs a tool; its output on failure.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return program + QStringLiteral(" did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
    return QString();
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// The firmware images at the paths the update reads them from, for this
// process only and while the object lives: a binary resource bundle made with
// Qt's rcc and registered at run time. Nothing of it reaches the program.
class FirmwareBundle
{
public:
    explicit FirmwareBundle(const QString &directory)
        : directory(directory)
    {
    }
    ~FirmwareBundle()
    {
        if (!registered.isEmpty())
            QResource::unregisterResource(registered);
    }
    FirmwareBundle(const FirmwareBundle &) = delete;
    FirmwareBundle &operator=(const FirmwareBundle &) = delete;

    void setController(const QByteArray &text) { files.insert("PellumSTM_v1.1.0.mot", text); }
    void setModule(const QByteArray &bytes) { files.insert("PellumESP_v1.1.0.bin", bytes); }

    // An error text, or an empty one once the images can be read.
    QString install()
    {
        static int serial = 0;
        const QString name = QStringLiteral("bundle%1").arg(++serial);
        QByteArray qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n"
                         "<qresource prefix=\"/firmware/resource/firmware/voverezarid\">\n";
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QString path = directory + QLatin1Char('/') + name + QLatin1Char('-')
                + QString::fromLatin1(it.key());
            if (!writeFile(path, it.value()))
                return QStringLiteral("cannot write ") + path;
            qrc += "  <file alias=\"" + it.key() + "\">" + path.toUtf8() + "</file>\n";
        }
        qrc += "</qresource>\n</RCC>\n";
        if (files.isEmpty())
            return QString();

        const QString qrcPath = directory + QLatin1Char('/') + name + QStringLiteral(".qrc");
        const QString rccPath = directory + QLatin1Char('/') + name + QStringLiteral(".rcc");
        if (!writeFile(qrcPath, qrc))
            return QStringLiteral("cannot write ") + qrcPath;
        const QString program = rccProgram();
        if (program.isEmpty())
            return QStringLiteral("Qt's rcc not found (package qtbase5-dev-tools)");
        const QString failure = run(program,
                                    {QStringLiteral("--binary"), QStringLiteral("--no-compress"),
                                     qrcPath, QStringLiteral("-o"), rccPath});
        if (!failure.isEmpty())
            return failure;
        if (!QResource::registerResource(rccPath))
            return QStringLiteral("cannot register ") + rccPath;
        registered = rccPath;
        return QString();
    }

private:
    QString directory;
    QMap<QByteArray, QByteArray> files;
    QString registered;
};

// A family-B behaviour on an open device, talking to a simulated machine,
// with the flash side of the machine at hand and a spy on the update's end.
class Rig : public PellumRig
{
public:
    bool open()
    {
        if (!openDevice() || !waitForPeer())
            return false;
        startBehavior();
        finished = std::make_unique<QSignalSpy>(behavior.get(),
                                                &MachineBehavior::firmwareUpdatedFinished);
        return mode() == SimFamilyB::GCodeMode;
    }

    template<typename Fn>
    void tune(Fn fn)
    {
        sim.with<SimFamilyB>([&](SimFamilyB &b) { fn(b.flash); });
    }

    // A copy of what the machine's flash side was sent.
    SimFlash flash()
    {
        return sim.with<SimFamilyB>([](SimFamilyB &b) { return b.flash; });
    }

    // Runs the update on this thread; the wire log starts with it.
    void update()
    {
        sim.clearReceived();
        behavior->firmwareUpdate();
    }

    // Everything the program wrote before this call, marked off by a byte
    // written now.
    QByteArray wireBeforeMarker()
    {
        device->write(&SyncMarker, 1);
        device->waitForBytesWritten(1000);
        if (!QTest::qWaitFor([this] { return sim.received().contains(SyncMarker); }, 5000))
            return QByteArray("(marker lost)");
        const QByteArray received = sim.received();
        return received.left(received.indexOf(SyncMarker));
    }

    bool polled() const
    {
        const QByteArray received = sim.received();
        return received.contains('?') || received.contains(SerialManager::RequestReadyChar);
    }

    std::unique_ptr<QSignalSpy> finished;
};

// The controller image used wherever its contents do not matter: sectors 1
// and 2, three blocks.
Regions smallController()
{
    return {{0x08004000, randomBytes(256, 1)}, {0x08007F00, randomBytes(512, 2)}};
}

} // namespace

Q_DECLARE_METATYPE(Regions)
Q_DECLARE_METATYPE(SimFlash::Stage)
Q_DECLARE_METATYPE(SimFlash::Fault)

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void flashesBothImages_data();
    void flashesBothImages();
    void dialogueOrder();
    void refusalAtEachStage_data();
    void refusalAtEachStage();
    void incompleteReplyIsFailure_data();
    void incompleteReplyIsFailure();
    void unusableControllerImageSendsNothing_data();
    void unusableControllerImageSendsNothing();
    void unusableModuleImage_data();
    void unusableModuleImage();
    void updateThroughFacade();

private:
    QTemporaryDir dir;
    // Made afresh for each test; unregistered at its end.
    std::unique_ptr<FirmwareBundle> bundle;
    void newBundle();
};

void TestFirmwareUpdate::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(!rccProgram().isEmpty(), "Qt's rcc not found: install qtbase5-dev-tools");
}

void TestFirmwareUpdate::cleanup()
{
    bundle.reset();
}

void TestFirmwareUpdate::newBundle()
{
    bundle = std::make_unique<FirmwareBundle>(dir.path());
}

void TestFirmwareUpdate::flashesBothImages_data()
{
    QTest::addColumn<QString>("maker");
    QTest::addColumn<Regions>("regions");
    QTest::addColumn<int>("moduleSize");

    QTest::newRow("own records, two runs")
        << "own" << Regions {{0x08000000, randomBytes(5000, 3)}, {0x08020000, randomBytes(3000, 4)}}
        << 70000;
    QTest::newRow("srec_cat, runs across sector boundaries")
        << "srec_cat"
        << Regions {{0x08003F00, randomBytes(700, 5)},
                    {0x0800BFF0, randomBytes(20000, 6)},
                    {0x080DFF80, randomBytes(300, 7)}}
        << 1;
}

// Everything the controller and the module were sent comes back byte for byte:
// the blocks by address equal the records' data, the erased sectors are those
// the data touches, and the module holds the module image.
void TestFirmwareUpdate::flashesBothImages()
{
    QFETCH(QString, maker);
    QFETCH(Regions, regions);
    QFETCH(int, moduleSize);

    QByteArray text;
    if (maker == QLatin1String("own")) {
        text = sRecordImage(regions);
    } else {
        const QString srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
        QVERIFY2(!srecCat.isEmpty(), "srec_cat not found: install srecord (`make deps` does)");
        QStringList arguments;
        for (int i = 0; i < regions.size(); ++i) {
            const QString part = dir.filePath(QStringLiteral("part%1.bin").arg(i));
            QVERIFY(writeFile(part, regions.at(i).data));
            arguments << part << QStringLiteral("-binary") << QStringLiteral("-offset")
                      << QStringLiteral("0x%1").arg(regions.at(i).address, 0, 16);
        }
        const QString mot = dir.filePath(QStringLiteral("srec_cat.mot"));
        arguments
            << QStringLiteral("-o") << mot << QStringLiteral("-motorola")
            << QStringLiteral("-address-length=4")
            << QStringLiteral("-execution-start-address=0x%1").arg(regions.first().address, 0, 16);
        const QString failure = run(srecCat, arguments);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QFile file(mot);
        QVERIFY(file.open(QIODevice::ReadOnly));
        text = file.readAll();
    }
    const QByteArray module = randomBytes(moduleSize, 8);

    newBundle();
    bundle->setController(text);
    bundle->setModule(module);
    const QString installed = bundle->install();
    QVERIFY2(installed.isEmpty(), qPrintable(installed));

    MessageLog log;
    Rig rig;
    QVERIFY(rig.open());
    rig.update();

    QCOMPARE(rig.finished->count(), 1);
    QCOMPARE(rig.finished->at(0).at(0).toBool(), true);
    const SimFlash flash = rig.flash();
    QVERIFY2(flash.protocolErrors.isEmpty(), qPrintable(flash.protocolErrors.join("; ")));
    QCOMPARE(flash.erasedSectors, touchedSectors(regions));
    QCOMPARE(flash.announcedSectors, flash.erasedSectors.size());
    QCOMPARE(flash.announcedBlocks, blockCount(regions));
    QCOMPARE(flash.blocks.size(), blockCount(regions));
    qint64 total = 0;
    for (const Region &region : qAsConst(regions)) {
        QVERIFY(flash.memory(region.address, region.data.size()) == region.data);
        total += region.data.size();
    }
    QCOMPARE(flash.blockBytes(), total);
    for (const QByteArray &block : flash.blocks)
        QVERIFY(!block.isEmpty() && block.size() <= 256);
    QVERIFY(flash.controllerWritten);
    QCOMPARE(flash.announcedModuleBytes, module.size());
    QVERIFY(flash.module == module);
    QVERIFY(flash.moduleWritten);
    QVERIFY(flash.moduleClosed);
    QCOMPARE(rig.mode(), SimFamilyB::GCodeMode);
    QCOMPARE(log.count(QStringLiteral("Firmware")), 0);
}

// The whole dialogue, byte for byte, with every answer coming late enough
// that a program not waiting for it would be caught sending ahead.
void TestFirmwareUpdate::dialogueOrder()
{
    const Regions regions = smallController();
    const QByteArray module = randomBytes(1000, 9);
    newBundle();
    bundle->setController(sRecordImage(regions));
    bundle->setModule(module);
    const QString installed = bundle->install();
    QVERIFY2(installed.isEmpty(), qPrintable(installed));

    Rig rig;
    QVERIFY(rig.open());
    rig.tune([](SimFlash &flash) { flash.replyDelayMs = 40; });
    rig.update();
    QCOMPARE(rig.finished->count(), 1);
    QCOMPARE(rig.finished->at(0).at(0).toBool(), true);

    const QByteArray &a = regions.at(0).data;
    const QByteArray &b = regions.at(1).data;
    QByteArray expected;
    expected += CommandModeChar;
    expected += "U01,2,3,V110\n1\n2\n";
    expected += "134234112,256\n" + a; // 0x08004000
    expected += "134250240,256\n" + b.left(256); // 0x08007F00
    expected += "134250496,256\n" + b.mid(256); // 0x08008000
    expected += "U02\n";
    expected += GCodeModeChar;
    expected += CommandModeChar;
    expected += "U11,1000\n" + module + "U12\nS01\n";
    expected += GCodeModeChar;
    QCOMPARE(rig.sim.received().toHex(' '), expected.toHex(' '));

    const SimFlash flash = rig.flash();
    const QStringList transcript {
        "> U01,2,3,V110",
        "< OK",
        "> 1",
        "> 2",
        "> 134234112,256",
        "> 256 bytes",
        "> 134250240,256",
        "> 256 bytes",
        "> 134250496,256",
        "> 256 bytes",
        "< OK",
        "> U02",
        "< OK",
        "> U11,1000",
        "< OK",
        "> 1000 bytes",
        "< OK",
        "> U12",
        "< OK",
        "> S01",
    };
    QCOMPARE(flash.transcript, transcript);
    QVERIFY2(flash.protocolErrors.isEmpty(), qPrintable(flash.protocolErrors.join("; ")));
}

void TestFirmwareUpdate::refusalAtEachStage_data()
{
    QTest::addColumn<SimFlash::Stage>("stage");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("controllerWritten");
    QTest::addColumn<QByteArray>("refusal");

    QTest::newRow("controller announcement")
        << SimFlash::Announce << "STM Firmware Write Error :: send data failed on send metadata."
        << false << QByteArray("NG");
    QTest::newRow("controller blocks")
        << SimFlash::Blocks << "STM Firmware Write Error :: send data failed on send data." << false
        << QByteArray("NG");
    QTest::newRow("controller write")
        << SimFlash::Write << "STM Firmware Write Error :: write data failed on write data."
        << false << QByteArray("NG");
    QTest::newRow("module announcement")
        << SimFlash::ModuleAnnounce
        << "ESP Firmware Write Error :: send meta data failed on send meta data." << true
        << QByteArray("NG");
    QTest::newRow("module bytes") << SimFlash::ModuleData
                                  << "ESP Firmware Write Error :: send data failed on send data."
                                  << true << QByteArray("NG");
    QTest::newRow("module write") << SimFlash::ModuleWrite
                                  << "ESP Firmware Write Error :: write data failed on write data."
                                  << true << QByteArray("NG");
    // A refusal ended by CR LF, or with blanks around it, is a refusal too.
    QTest::newRow("controller blocks, NG ended by CR LF")
        << SimFlash::Blocks << "STM Firmware Write Error :: send data failed on send data." << false
        << QByteArray("NG\r");
    QTest::newRow("module write, NG with blanks around it")
        << SimFlash::ModuleWrite << "ESP Firmware Write Error :: write data failed on write data."
        << true << QByteArray(" NG \r");
}

// "NG" at any stage ends the update there: one failure, its message, nothing
// of the module after a controller refusal, and the line left in command mode
// with the streaming side idle until the next exchange switches back.
void TestFirmwareUpdate::refusalAtEachStage()
{
    QFETCH(SimFlash::Stage, stage);
    QFETCH(QString, message);
    QFETCH(bool, controllerWritten);
    QFETCH(QByteArray, refusal);

    newBundle();
    bundle->setController(sRecordImage(smallController()));
    bundle->setModule(randomBytes(1000, 10));
    const QString installed = bundle->install();
    QVERIFY2(installed.isEmpty(), qPrintable(installed));

    MessageLog log;
    Rig rig;
    QVERIFY(rig.open());
    rig.tune([stage, refusal](SimFlash &flash) {
        flash.faultStage = stage;
        flash.fault = SimFlash::Refuse;
        flash.refuseReply = refusal;
    });
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    rig.update();

    QCOMPARE(rig.finished->count(), 1);
    QCOMPARE(rig.finished->at(0).at(0).toBool(), false);
    QCOMPARE(log.count(message), 1);
    QCOMPARE(log.count(QStringLiteral("no reply")), 0);
    const SimFlash flash = rig.flash();
    QVERIFY2(flash.protocolErrors.isEmpty(), qPrintable(flash.protocolErrors.join("; ")));
    QCOMPARE(flash.controllerWritten, controllerWritten);
    QCOMPARE(rig.sim.received().contains("U11"), controllerWritten);
    QVERIFY(!flash.moduleClosed);
    QVERIFY(!rig.sim.received().contains("S01"));
    QCOMPARE(rig.mode(), SimFamilyB::CommandMode);

    // In G-code mode the first tick would ask for a grant or the status.
    rig.sim.clearReceived();
    QTest::qWait(500);
    QCOMPARE(rig.sim.received().toHex(' '), QByteArray());
    QCOMPARE(rig.finished->count(), 1);

    QSignalSpy loaded(rig.behavior.get(), &MachineBehavior::machineConfigLoaded);
    rig.behavior->loadMachineConfig();
    QVERIFY(rig.settle());
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(rig.mode(), SimFamilyB::GCodeMode);
    QTRY_VERIFY_WITH_TIMEOUT(rig.polled(), 3000);
}

void TestFirmwareUpdate::incompleteReplyIsFailure_data()
{
    QTest::addColumn<SimFlash::Stage>("stage");
    QTest::addColumn<SimFlash::Fault>("fault");
    QTest::addColumn<QString>("message");

    const QString noReply = QStringLiteral(" (no reply from the machine)");
    QTest::newRow("port lost after the announcement")
        << SimFlash::Announce << SimFlash::HangUp
        << "STM Firmware Write Error :: send data failed on send metadata." + noReply;
    QTest::newRow("port lost at the first block")
        << SimFlash::Block << SimFlash::HangUp
        << "STM Firmware Write Error :: send data failed on send data." + noReply;
    QTest::newRow("port lost after the module bytes")
        << SimFlash::ModuleData << SimFlash::HangUp
        << "ESP Firmware Write Error :: send data failed on send data." + noReply;
    QTest::newRow("no answer to the controller write")
        << SimFlash::Write << SimFlash::Silent
        << "STM Firmware Write Error :: write data failed on write data." + noReply;
}

// A reply that never came complete is no acceptance: a lost port or a machine
// that falls silent fails the update instead of passing for success.
void TestFirmwareUpdate::incompleteReplyIsFailure()
{
    QFETCH(SimFlash::Stage, stage);
    QFETCH(SimFlash::Fault, fault);
    QFETCH(QString, message);

    // Enough blocks that a writer carrying on after the loss would show.
    newBundle();
    bundle->setController(sRecordImage({{0x08020000, randomBytes(64 * 1024, 11)}}));
    bundle->setModule(randomBytes(5000, 12));
    const QString installed = bundle->install();
    QVERIFY2(installed.isEmpty(), qPrintable(installed));

    MessageLog log;
    log.swallow(QStringLiteral("Device Error Occurred"));
    Rig rig;
    QVERIFY(rig.open());
    rig.tune([stage, fault](SimFlash &flash) {
        flash.faultStage = stage;
        flash.fault = fault;
    });
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    rig.update();

    QCOMPARE(rig.finished->count(), 1);
    QCOMPARE(rig.finished->at(0).at(0).toBool(), false);
    QCOMPARE(log.count(message), 1);
    QCOMPARE(log.count(QStringLiteral("Firmware")), 1);
    QCOMPARE(log.count(QStringLiteral("QIODevice::write")), 0);
    QCOMPARE(rig.device->isOpen(), fault != SimFlash::HangUp);
    const SimFlash flash = rig.flash();
    QVERIFY(!flash.moduleClosed);
    if (stage == SimFlash::Block)
        QVERIFY(flash.blocks.isEmpty());
}

void TestFirmwareUpdate::unusableControllerImageSendsNothing_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    const QByteArray good = sRecordImage(smallController(), 64);
    QList<QByteArray> lines = good.split('\n');
    const auto joined = [](QList<QByteArray> parts) { return parts.join('\n'); };

    QTest::newRow("no controller image")
        << false << QByteArray() << "^STM Firmware data is not found$";
    QTest::newRow("empty controller image")
        << true << QByteArray() << "^STM Firmware data is broken :: The file is empty\\.$";

    QList<QByteArray> badChecksum = lines;
    QByteArray &third = badChecksum[2];
    third[third.size() - 2] = third.at(third.size() - 2) == '0' ? '1' : '0';
    QTest::newRow("wrong checksum")
        << true << joined(badChecksum)
        << "^STM Firmware data is broken :: Not a valid controller image.*: line 3 \"S3.*checksum";

    QList<QByteArray> shortRecord = lines;
    shortRecord[1].remove(20, 4);
    QTest::newRow("record shorter than its count")
        << true << joined(shortRecord)
        << "^STM Firmware data is broken :: Not a valid controller image.*: line 2 \"S3.*count";

    QList<QByteArray> badDigit = lines;
    badDigit[3][30] = 'G';
    QTest::newRow("not hexadecimal")
        << true << joined(badDigit)
        << "^STM Firmware data is broken :: Not a valid controller image.*: line 4 \"S3";

    QList<QByteArray> cutShort = lines.mid(0, 5);
    QTest::newRow("no termination record")
        << true << joined(cutShort) + '\n'
        << "^STM Firmware data is broken :: Not a valid controller image.*: end of file: no "
           "termination record";
}

// An image that is missing or damaged is refused before the first byte: the
// machine sees nothing at all (no mode switch either), and the module is not
// attempted.
void TestFirmwareUpdate::unusableControllerImageSendsNothing()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, text);
    QFETCH(QString, message);

    newBundle();
    if (present)
        bundle->setController(text);
    bundle->setModule(randomBytes(1000, 13));
    const QString installed = bundle->install();
    QVERIFY2(installed.isEmpty(), qPrintable(installed));

    MessageLog log;
    Rig rig;
    QVERIFY(rig.open());
    const QRegularExpression pattern(message);
    QTest::ignoreMessage(QtCriticalMsg, pattern);
    rig.update();

    QCOMPARE(rig.finished->count(), 1);
    QCOMPARE(rig.finished->at(0).at(0).toBool(), false);
    QCOMPARE(log.messages().filter(pattern).size(), 1);
    QCOMPARE(rig.wireBeforeMarker().toHex(' '), QByteArray());
    QCOMPARE(rig.mode(), SimFamilyB::GCodeMode);
    QVERIFY(rig.flash().transcript.isEmpty());
}

void TestFirmwareUpdate::unusableModuleImage_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");

    QTest::newRow("no module image") << false << QByteArray() << "ESP Firmware data is not found";
    QTest::newRow("empty module image")
        << true << QByteArray() << "ESP Firmware data is broken :: The file is empty.";
    // The check the dialog makes: a note chosen by mistake is no module image.
    QTest::newRow("text for a module image")
        << true << QByteArray("version 1.1.0\n")
        << "ESP Firmware data is broken :: This is a text file, not a module image.";
}

// The controller is written; a module image that cannot be sent fails the
// update before any module line, with the line back in G-code mode.
void TestFirmwareUpdate::unusableModuleImage()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);

    newBundle();
    bundle->setController(sRecordImage(smallController()));
    if (present)
        bundle->setModule(contents);
    const QString installed = bundle->install();
    QVERIFY2(installed.isEmpty(), qPrintable(installed));

    MessageLog log;
    Rig rig;
    QVERIFY(rig.open());
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    rig.update();

    QCOMPARE(rig.finished->count(), 1);
    QCOMPARE(rig.finished->at(0).at(0).toBool(), false);
    QCOMPARE(log.count(message), 1);
    const SimFlash flash = rig.flash();
    QVERIFY(flash.controllerWritten);
    QCOMPARE(flash.announcedModuleBytes, -1);
    const QByteArray wire = rig.sim.received();
    QVERIFY(!wire.contains("U11"));
    QVERIFY(wire.endsWith(QByteArray("U02\n") + GCodeModeChar));
    QCOMPARE(rig.mode(), SimFamilyB::GCodeMode);
}

// The facade's request runs the update on the observer thread and relays its
// success; the machine stays connected and streaming resumes.
void TestFirmwareUpdate::updateThroughFacade()
{
    const Regions regions {{0x08010000, randomBytes(20000, 14)}};
    const QByteArray module = randomBytes(30000, 15);
    newBundle();
    bundle->setController(sRecordImage(regions));
    bundle->setModule(module);
    const QString installed = bundle->install();
    QVERIFY2(installed.isEmpty(), qPrintable(installed));

    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY2(sim, qPrintable(ports.lastError()));
    Machine machine;
    QSignalSpy connected(&machine, &Machine::connected);
    QSignalSpy finished(&machine, &Machine::firmwareUpdateFinished);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 15000);
    QCOMPARE(machine.machineType(), Pellum);

    emit machine.firmwareUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);

    const SimFlash flash = sim->with<SimFamilyB>([](SimFamilyB &b) { return b.flash; });
    QVERIFY2(flash.protocolErrors.isEmpty(), qPrintable(flash.protocolErrors.join("; ")));
    QCOMPARE(flash.erasedSectors, QList<int>({4}));
    QVERIFY(flash.memory(regions.at(0).address, regions.at(0).data.size()) == regions.at(0).data);
    QCOMPARE(flash.blockBytes(), qint64(regions.at(0).data.size()));
    QVERIFY(flash.module == module);
    QVERIFY(flash.controllerWritten && flash.moduleWritten && flash.moduleClosed);

    sim->clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains('?'), 5000);
    QVERIFY(machine.isConnected());
    QCOMPARE(sim->with<SimFamilyB>([](SimFamilyB &b) { return b.mode(); }), SimFamilyB::GCodeMode);
}

QTEST_GUILESS_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
