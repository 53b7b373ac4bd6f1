// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Camera capture of the family-B machine: the exchange with the simulated
// camera over a pseudo-terminal, and continuous capture through the window.
#include "app/mainwindow.h"
#include "machine/machine.h"
#include "messagelog.h"
#include "pellumrig.h"
#include "simfamilyb.h"
#include "simmachine.h"
#include "simports.h"
#include "simworld.h"
#include "vision/crossdetector.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using CameraSetup = std::function<void(SimCamera &)>;
Q_DECLARE_METATYPE(CameraSetup)

namespace {

constexpr char CommandModeChar = 0x13;

// The family-B rig with the simulated camera at hand.
class Rig : public PellumRig
{
public:
    void camera(const CameraSetup &setup)
    {
        sim.with<SimFamilyB>([&](SimFamilyB &firmware) { setup(firmware.camera); });
    }
    int requests()
    {
        return sim.with<SimFamilyB>(
            [](SimFamilyB &firmware) { return int(firmware.camera.requests.size()); });
    }
};

const QRgb TopLeft = qRgb(220, 30, 30);
const QRgb TopRight = qRgb(30, 200, 30);
const QRgb BottomLeft = qRgb(30, 30, 220);
const QRgb BottomRight = qRgb(240, 240, 240);

// A small JPEG of four flat quadrants, so that where each corner ends up
// survives the lossy coding.
QByteArray quadrantJpeg()
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(
                x, y, y < 24 ? (x < 32 ? TopLeft : TopRight) : (x < 32 ? BottomLeft : BottomRight));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(95);
    writer.write(image);
    return bytes;
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40
        && qAbs(qBlue(a) - qBlue(b)) < 40;
}

// The received quadrant picture, turned by 180 degrees.
bool isTurnedQuadrants(const QImage &image)
{
    return image.size() == QSize(64, 48) && near(image.pixel(16, 12), BottomRight)
        && near(image.pixel(48, 12), BottomLeft) && near(image.pixel(16, 36), TopRight)
        && near(image.pixel(48, 36), TopLeft);
}

// Unplugs the simulated machine once the program's capture request has
// arrived and delayMs have passed, while the test thread is inside the
// exchange.
std::thread unplugAfterRequest(SimMachine &sim, int delayMs, std::atomic<bool> *unplugged)
{
    return std::thread([&sim, delayMs, unplugged] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!sim.received().contains("C01\n") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        sim.unplug();
        *unplugged = true;
    });
}

// The window with its facade and current picture in reach of the test.
class WindowUnderTest : public MainWindow
{
public:
    using MainWindow::currentImage;
    using MainWindow::machine;

    QPushButton *button() const { return findChild<QPushButton *>("captureButton"); }
    QString stateText() const { return findChild<QLabel *>("connectionStateLabel")->text(); }
    QPixmap shown(const char *label) const
    {
        return findChild<QLabel *>(QLatin1String(label))->pixmap(Qt::ReturnByValue);
    }
};

bool allPixels(const QImage &image, QRgb colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 7)
        for (int x = 0; x < rgb.width(); x += 7)
            if (rgb.pixel(x, y) != colour)
                return false;
    return !rgb.isNull();
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exchange_data();
    void exchange();
    void chartArrivesUpright();
    void worldSeenThroughCapture();
    void reentrantRequestIsDropped();
    void queuedRequestsTakeTurns();
    void unplugDuringCapture_data();
    void unplugDuringCapture();

    void windowCycle();
    void windowErrorPictures_data();
    void windowErrorPictures();
    void windowOneLoopAtATime_data();
    void windowOneLoopAtATime();
    void windowUnplugWhileCapturing();
};

void TestCapture::initTestCase()
{
    // The facade registers these; the behaviour tests run without one.
    qRegisterMetaType<MachineState>("MachineState");
    qRegisterMetaType<CaptureError>("CaptureError");
}

void TestCapture::exchange_data()
{
    QTest::addColumn<CameraSetup>("setup");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("warning");

    const QString denied = QStringLiteral("Capture request denied.");
    const QString timeout = QStringLiteral("Camera image read timeout.");
    const QString badSize = QStringLiteral("Camera image size field invalid");
    const QString invalid = QStringLiteral("Camera image invalid.");
    const auto row = [](const char *name, CameraSetup setup, CaptureError error, bool picture,
                        const QString &warning) {
        QTest::newRow(name) << setup << int(error) << picture << warning;
    };

    row(
        "whole picture", [](SimCamera &) {}, NoCaptureError, true, QString());
    // In pieces, so that only a size field read right brings the whole picture.
    row(
        "size field ended by newline",
        [](SimCamera &c) {
            c.terminator = "\n";
            c.pieces = 4;
        },
        NoCaptureError, true, QString());
    row(
        "ready bytes in the size field",
        [](SimCamera &c) {
            c.readyBytesInSize = true;
            c.pieces = 4;
        },
        NoCaptureError, true, QString());
    row(
        "picture in pieces with short pauses",
        [](SimCamera &c) {
            c.pieces = 8;
            c.pieceGapMs = 60;
        },
        NoCaptureError, true, QString());
    row(
        "extra bytes past the picture",
        [](SimCamera &c) { c.extraBytes = QByteArray(300, '\xa5'); }, NoCaptureError, true,
        QString());
    // Only the announced bytes are the picture: ten bytes of a JPEG are none.
    row(
        "announced size shorter than the picture", [](SimCamera &c) { c.sizeText = "10"; },
        DataError, false, invalid);
    row(
        "bytes that are no JPEG", [](SimCamera &c) { c.fixedPicture = "no picture at all"; },
        DataError, false, invalid);
    // A few hundred bytes whose header claims 20000 x 20000 pixels.
    row(
        "header larger than the camera's frame", [](SimCamera &c) { c.lyingHeader = true; },
        DataError, false, invalid);
    row(
        "refused, NG ended by newline",
        [](SimCamera &c) {
            c.refuse = true;
            c.terminator = "\n";
        },
        CameraError, false, denied);
    row(
        "refused, NG ended by CR LF",
        [](SimCamera &c) {
            c.refuse = true;
            c.terminator = "\r\n";
        },
        CameraError, false, denied);
    row(
        "refused, NG ended by comma", [](SimCamera &c) { c.refuse = true; }, CameraError, false,
        denied);
    row(
        "transfer stops after some bytes", [](SimCamera &c) { c.truncateAt = 200; }, DataError,
        false, timeout);
    // Each pause costs one or two empty reads; only reads in a row without
    // bytes end a transfer, so one that keeps delivering is read whole.
    row(
        "twelve pauses of 250 ms",
        [](SimCamera &c) {
            c.pieces = 12;
            c.pieceGapMs = 250;
        },
        NoCaptureError, true, QString());
    row(
        "slow steady transfer",
        [](SimCamera &c) {
            c.pieces = 25;
            c.pieceGapMs = 120;
        },
        NoCaptureError, true, QString());
    row(
        "one pause longer than eleven reads",
        [](SimCamera &c) {
            c.pieces = 2;
            c.pieceGapMs = 2500;
        },
        DataError, false, timeout);

    row(
        "silent camera", [](SimCamera &c) { c.silent = true; }, DataError, false, badSize);
    row(
        "size field never ends",
        [](SimCamera &c) {
            c.sizeText = "1234";
            c.terminator.clear();
        },
        DataError, false, badSize);
    // The picture that follows an unusable size field must not reach the
    // next exchange.
    row(
        "size field longer than any count",
        [](SimCamera &c) {
            c.sizeText = "123456789012345678901234567890";
            c.pieces = 4;
        },
        DataError, false, badSize);
    // A size field that is no count: the picture after it must not reach the
    // status parser or the next exchange.
    for (const char *field : {"12a4", "0", "-5", "abc", "+5"}) {
        row(
            qPrintable(QStringLiteral("size field %1").arg(QLatin1String(field))),
            [field](SimCamera &c) {
                c.sizeText = field;
                c.pieces = 4;
            },
            DataError, false, badSize);
    }
    row(
        "size beyond any camera picture",
        [](SimCamera &c) {
            c.sizeText = "4000000000";
            c.pieces = 4;
        },
        DataError, false, badSize);
    // The acknowledgement of the switch to command mode came after the
    // switch had stopped waiting for it.
    const QByteArray lateAck = '\x06' + QByteArray::number(quadrantJpeg().size());
    row(
        "late acknowledgement ahead of the size field",
        [lateAck](SimCamera &c) {
            c.sizeText = lateAck;
            c.pieces = 4;
        },
        NoCaptureError, true, QString());
}

void TestCapture::exchange()
{
    QFETCH(CameraSetup, setup);
    QFETCH(int, error);
    QFETCH(bool, picture);
    QFETCH(QString, warning);

    MessageLog log;
    Rig rig;
    QVERIFY(rig.start());
    const QByteArray jpeg = quadrantJpeg();
    rig.camera([&](SimCamera &camera) {
        camera.fixedPicture = jpeg;
        setup(camera);
    });
    QSignalSpy captured(rig.behavior.get(), &MachineBehavior::captured);
    QSignalSpy states(rig.behavior.get(), &MachineBehavior::machineStateUpdate);
    rig.sim.clearReceived();

    QElapsedTimer elapsed;
    elapsed.start();
    rig.behavior->captureRequest();
    // Whatever the machine does, the exchange ends on its own (a generous
    // bound: a hang would sit here for good).
    QVERIFY(rig.settle());
    QVERIFY2(elapsed.elapsed() < 8000, qPrintable(QString::number(elapsed.elapsed())));

    QCOMPARE(rig.sim.received().count("C01\n"), 1);
    QCOMPARE(captured.count(), 1);
    QCOMPARE(captured.at(0).at(1).value<CaptureError>(), CaptureError(error));
    const QImage image = captured.at(0).at(0).value<QImage>();
    if (picture)
        QVERIFY(isTurnedQuadrants(image));
    else
        QVERIFY(image.isNull());

    // The flag is reported set and then cleared.
    QCOMPARE(states.count(), 2);
    QVERIFY(states.at(0).at(0).value<MachineState>().isCapturing());
    QVERIFY(!states.at(1).at(0).value<MachineState>().isCapturing());

    for (const QString &text :
         {QStringLiteral("Capture request denied."), QStringLiteral("Camera image read timeout."),
          QStringLiteral("Camera image size field invalid"),
          QStringLiteral("Camera image invalid.")})
        QCOMPARE(log.count(text), text == warning ? 1 : 0);

    // Back in G-code mode.
    QTRY_COMPARE(rig.mode(), SimFamilyB::GCodeMode);
    QVERIFY(rig.device->isOpen());

    // After a read timeout the rest of a picture that was only slow still
    // comes, and G-code mode drops it; the next request starts once it is
    // through. Otherwise a request right away brings the next picture as if
    // nothing had happened.
    if (warning == QLatin1String("Camera image read timeout."))
        QTRY_COMPARE_WITH_TIMEOUT(rig.sim.pendingOutput(), 0, 5000);
    rig.camera([&](SimCamera &camera) {
        SimCamera healthy;
        healthy.fixedPicture = jpeg;
        camera = healthy;
    });
    captured.clear();
    rig.behavior->captureRequest();
    QVERIFY(rig.settle());
    QCOMPARE(captured.count(), 1);
    QVERIFY(isTurnedQuadrants(captured.at(0).at(0).value<QImage>()));

    // The status polling goes on.
    rig.sim.clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim.received().contains("?\n"), 3000);
}

void TestCapture::chartArrivesUpright()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.camera([](SimCamera &camera) { camera.periodMs = 0; });
    QSignalSpy captured(rig.behavior.get(), &MachineBehavior::captured);
    rig.behavior->captureRequest();
    QVERIFY(rig.settle());

    QCOMPARE(captured.count(), 1);
    QCOMPARE(captured.at(0).at(1).value<CaptureError>(), NoCaptureError);
    const QImage image = captured.at(0).at(0).value<QImage>();
    QCOMPARE(image.size(), QSize(1600, 1200));
    // The chart's red corner is at the top left, its blue disc at the top right.
    const QRgb corner = image.pixel(20, 20);
    QVERIFY(qRed(corner) > 150 && qGreen(corner) < 90 && qBlue(corner) < 90);
    const QRgb disc = image.pixel(1520, 80);
    QVERIFY(qBlue(disc) > 150 && qRed(disc) < 90);

    // Turning the focus blurs the chart: far fewer strong edges.
    SimCamera camera;
    const auto edges = [](const QImage &picture) {
        const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
        qint64 sum = 0;
        for (int y = 0; y < grey.height(); y += 4) {
            const uchar *line = grey.constScanLine(y);
            for (int x = 1; x < grey.width(); ++x)
                sum += qAbs(line[x] - line[x - 1]) > 60 ? 1 : 0;
        }
        return sum;
    };
    const qint64 sharp = edges(QImage::fromData(camera.frame(0), "JPG"));
    const qint64 blurred = edges(QImage::fromData(camera.frame(SimCamera::Levels - 1), "JPG"));
    QVERIFY2(sharp > 10 * qMax<qint64>(1, blurred),
             qPrintable(QStringLiteral("%1 %2").arg(sharp).arg(blurred)));
    QCOMPARE(camera.levelAt(0), 0);
    QCOMPARE(camera.levelAt(camera.periodMs / 2), SimCamera::Levels - 1);
}

// A second request that arrives while a picture is under way (here from a
// slot connected directly to the behaviour's own state report, the moment
// the flag is set) is dropped without a word to the machine.
// With a world on the bed, a cross the job burns is found in the captured
// picture where the world's lens shows it: the picture's orientation and
// the head position agree end to end.
void TestCapture::worldSeenThroughCapture()
{
    SimWorld world;
    world.repeatability = 0;
    world.prepare();
    Rig rig;
    QVERIFY(rig.start());
    rig.sim.with<SimFamilyB>([&world](SimFamilyB &firmware) { firmware.world = &world; });
    const QPointF mark(200, 40);
    const auto burnt = [&] {
        return rig.sim.with<SimFamilyB>([&](SimFamilyB &) { return world.burnAt(mark); });
    };
    const auto commanded = [&] {
        return rig.sim.with<SimFamilyB>([&](SimFamilyB &) { return world.commandedPosition(); });
    };
    rig.behavior->executeGCode(QStringLiteral("G90\nG0X198Y40\nM3S800\nG1X202Y40F1000\n"
                                              "G0X200Y38\nG1X200Y42\nM5"));
    // The job ends with the return to the stored position.
    QTRY_VERIFY_WITH_TIMEOUT(burnt() > 100 && commanded() == QPointF(0, 0), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.behavior->activity(), MachineActivity::Idle, 10000);

    // The head goes so that the camera's centre shows the mark, a little off.
    const QPointF head = mark - world.lens.offset + QPointF(3, -2);
    rig.behavior->executeMaintenance(
        QStringLiteral("G0X%1Y%2").arg(head.x(), 0, 'f', 2).arg(head.y(), 0, 'f', 2));
    QTRY_VERIFY_WITH_TIMEOUT(commanded() == head, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.behavior->activity(), MachineActivity::Idle, 10000);

    QSignalSpy captured(rig.behavior.get(), &MachineBehavior::captured);
    rig.behavior->captureRequest();
    QVERIFY(rig.settle());
    QCOMPARE(captured.count(), 1);
    const QImage image = captured.at(0).at(0).value<QImage>();
    QCOMPARE(image.size(), QSize(world.lens.width, world.lens.height));
    const CrossDetector::Result found = CrossDetector().find(image);
    QCOMPARE(found.outcome, CrossDetector::Found);
    const QPointF expected
        = rig.sim.with<SimFamilyB>([&](SimFamilyB &) { return world.lens.pixelOf(mark, head); });
    QVERIFY2(std::hypot(found.centre.x() - expected.x(), found.centre.y() - expected.y()) < 0.3,
             qPrintable(QStringLiteral("found at %1, %2; expected at %3, %4")
                            .arg(found.centre.x())
                            .arg(found.centre.y())
                            .arg(expected.x())
                            .arg(expected.y())));
    // The mark lies 3 mm to the left of the picture's centre and 2 mm above.
    QVERIFY(expected.x() < 800 - 100 && expected.y() < 600 - 60);
}

void TestCapture::reentrantRequestIsDropped()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.camera([](SimCamera &camera) { camera.fixedPicture = quadrantJpeg(); });
    QSignalSpy captured(rig.behavior.get(), &MachineBehavior::captured);
    QSignalSpy states(rig.behavior.get(), &MachineBehavior::machineStateUpdate);
    int reentered = 0;
    connect(
        rig.behavior.get(), &MachineBehavior::machineStateUpdate, rig.behavior.get(),
        [&](MachineState state) {
            if (state.isCapturing() && reentered++ == 0) {
                rig.behavior->captureRequest();
                // It returned without a word to the machine.
                QCOMPARE(rig.device->bytesToWrite(), qint64(0));
            }
        },
        Qt::DirectConnection);
    rig.sim.clearReceived();
    rig.behavior->captureRequest();
    QVERIFY(rig.settle());

    QCOMPARE(reentered, 1);
    QCOMPARE(captured.count(), 1);
    QVERIFY(isTurnedQuadrants(captured.at(0).at(0).value<QImage>()));
    QCOMPARE(states.count(), 2);
    const QByteArray sent = rig.sim.received();
    QCOMPARE(sent.count("C01\n"), 1);
    QCOMPARE(sent.count(CommandModeChar), 1);
}

// One picture at a time: a request that arrives while a picture is under
// way is dropped without a word to the machine; the next one after it is
// served with a complete exchange of its own.
void TestCapture::queuedRequestsTakeTurns()
{
    Rig rig;
    QVERIFY(rig.start());
    rig.camera([](SimCamera &camera) {
        camera.fixedPicture = quadrantJpeg();
        camera.pieces = 3;
    });
    QSignalSpy captured(rig.behavior.get(), &MachineBehavior::captured);
    QMetaObject::invokeMethod(rig.behavior.get(), "captureRequest", Qt::QueuedConnection);
    QMetaObject::invokeMethod(rig.behavior.get(), "captureRequest", Qt::QueuedConnection);
    QTRY_COMPARE(captured.count(), 1);
    QVERIFY(rig.settle());
    QCOMPARE(rig.sim.received().count("C01\n"), 1);

    QMetaObject::invokeMethod(rig.behavior.get(), "captureRequest", Qt::QueuedConnection);
    QTRY_COMPARE(captured.count(), 2);
    QVERIFY(rig.settle());
    for (const auto &result : captured)
        QVERIFY(isTurnedQuadrants(result.at(0).value<QImage>()));
    QCOMPARE(rig.sim.received().count("C01\n"), 2);
    QCOMPARE(rig.requests(), 2);
}

void TestCapture::unplugDuringCapture_data()
{
    QTest::addColumn<CameraSetup>("setup");
    QTest::newRow("during the size field") << CameraSetup([](SimCamera &c) { c.silent = true; });
    QTest::newRow("during the picture") << CameraSetup([](SimCamera &c) { c.truncateAt = 300; });
}

void TestCapture::unplugDuringCapture()
{
    QFETCH(CameraSetup, setup);

    MessageLog log;
    Rig rig;
    QVERIFY(rig.start());
    rig.camera([&](SimCamera &camera) {
        camera.fixedPicture = quadrantJpeg();
        setup(camera);
    });
    QSignalSpy captured(rig.behavior.get(), &MachineBehavior::captured);
    QSignalSpy states(rig.behavior.get(), &MachineBehavior::machineStateUpdate);

    std::atomic<bool> unplugged {false};
    std::thread unplugger = unplugAfterRequest(rig.sim, 300, &unplugged);
    rig.behavior->captureRequest();
    QTRY_VERIFY_WITH_TIMEOUT(unplugged, 15000);
    unplugger.join();
    QVERIFY(rig.settle());

    QCOMPARE(captured.count(), 0);
    QVERIFY(!rig.device->isOpen());
    QCOMPARE(states.count(), 2);
    QVERIFY(!states.at(1).at(0).value<MachineState>().isCapturing());
    QCOMPARE(log.count(QStringLiteral("Camera image")), 0);
    QCOMPARE(log.count(QStringLiteral("device not open")), 0);
    // The ticks go on and report the closed port.
    QTRY_VERIFY(!states.last().at(0).value<MachineState>().isConnect());
}

void TestCapture::windowCycle()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY(sim);
    sim->with<SimFamilyB>([](SimFamilyB &firmware) { firmware.camera.periodMs = 0; });

    WindowUnderTest window;
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
    QSignalSpy captured(window.machine, &Machine::captured);
    QSignalSpy requests(window.machine, &Machine::capture);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> resultTimes;
    QList<qint64> requestTimes;
    connect(window.machine, &Machine::captured, [&] { resultTimes << clock.elapsed(); });
    connect(window.machine, &Machine::capture, [&] { requestTimes << clock.elapsed(); });

    QTest::mouseClick(window.button(), Qt::LeftButton);
    QCOMPARE(window.stateText(), QStringLiteral("Capturing"));
    QVERIFY(window.button()->isChecked());
    QCOMPARE(window.button()->text(), QStringLiteral("Stop"));
    QCOMPARE(requests.count(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(captured.count() >= 4, 15000);
    // The chart reached all three views, upright.
    QCOMPARE(window.currentImage.size(), QSize(1600, 1200));
    QVERIFY(qRed(window.currentImage.pixel(20, 20)) > 150);
    for (const char *label : {"previewLabel", "zoomImageLabel", "laplacianLabel"})
        QVERIFY2(!window.shown(label).isNull(), label);
    // The sharp chart's edges come out bright in the Laplacian view.
    const QImage laplacian
        = window.shown("laplacianLabel").toImage().convertToFormat(QImage::Format_Grayscale8);
    int brightest = 0;
    for (int y = 0; y < laplacian.height(); ++y)
        for (int x = 0; x < laplacian.width(); ++x)
            brightest = qMax(brightest, int(laplacian.constScanLine(y)[x]));
    QVERIFY2(brightest > 100, qPrintable(QString::number(brightest)));
    QVERIFY(sim->received().count("C01\n") > 1);
    // Each further request leaves about 100 ms after the result before it.
    for (int i = 1; i < requestTimes.size(); ++i)
        QVERIFY2(requestTimes.at(i) - resultTimes.at(i - 1) >= 95,
                 qPrintable(QStringLiteral("request %1").arg(i)));

    QTest::mouseClick(window.button(), Qt::LeftButton);
    QCOMPARE(window.stateText(), QStringLiteral("Connected"));
    QVERIFY(!window.button()->isChecked());
    // The capture still under way ends; then nothing more is asked for.
    QTRY_COMPARE(captured.count(), requests.count());
    const int asked = sim->received().count("C01\n");
    QVERIFY(!requests.wait(600));
    QCOMPARE(sim->received().count("C01\n"), asked);
}

void TestCapture::windowErrorPictures_data()
{
    QTest::addColumn<CameraSetup>("setup");
    QTest::addColumn<uint>("colour");
    QTest::addColumn<QString>("warning");
    QTest::newRow("camera refuses") << CameraSetup([](SimCamera &c) { c.refuse = true; })
                                    << uint(0xffa02828) << "Camera Error Occurred.";
    QTest::newRow("transfer breaks off") << CameraSetup([](SimCamera &c) { c.truncateAt = 1000; })
                                         << uint(0xff2828a0) << "Data Error Occurred.";
    QTest::newRow("picture that does not decode")
        << CameraSetup([](SimCamera &c) { c.fixedPicture = QByteArray(4000, '\x5a'); })
        << uint(0xff2828a0) << "Data Error Occurred.";
    QTest::newRow("header larger than the camera's frame")
        << CameraSetup([](SimCamera &c) { c.lyingHeader = true; }) << uint(0xff2828a0)
        << "Data Error Occurred.";
    QTest::newRow("size field not a number")
        << CameraSetup([](SimCamera &c) { c.sizeText = "12a4"; }) << uint(0xff2828a0)
        << "Data Error Occurred.";
}

void TestCapture::windowErrorPictures()
{
    QFETCH(CameraSetup, setup);
    QFETCH(uint, colour);
    QFETCH(QString, warning);

    MessageLog log;
    log.swallow(warning);
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY(sim);
    sim->with<SimFamilyB>([&](SimFamilyB &firmware) { setup(firmware.camera); });

    WindowUnderTest window;
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
    QSignalSpy requests(window.machine, &Machine::capture);
    QTest::mouseClick(window.button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(log.count(warning) >= 1, 10000);

    QVERIFY(allPixels(window.currentImage, colour));
    QVERIFY(allPixels(window.shown("previewLabel").toImage(), colour));
    QVERIFY(allPixels(window.shown("zoomImageLabel").toImage(), colour));
    // The cycle goes on after a failed capture.
    QTRY_VERIFY_WITH_TIMEOUT(requests.count() >= 2, 10000);
    QCOMPARE(window.stateText(), QStringLiteral("Capturing"));
    QTest::mouseClick(window.button(), Qt::LeftButton);
}

void TestCapture::windowOneLoopAtATime_data()
{
    QTest::addColumn<bool>("whileRequestOut");
    // Stop and Start while the machine is still taking the picture.
    QTest::newRow("restart while a request is out") << true;
    // Stop and Start in the pause between a result and the next request.
    QTest::newRow("restart while the next request waits") << false;
}

// However quickly Stop and Start follow each other, one capture loop runs:
// never a second request before the answer to the first, and after Stop no
// request at all.
void TestCapture::windowOneLoopAtATime()
{
    QFETCH(bool, whileRequestOut);

    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY(sim);
    sim->with<SimFamilyB>([](SimFamilyB &firmware) {
        firmware.camera.fixedPicture = quadrantJpeg();
        // Each picture takes about half a second.
        firmware.camera.pieces = 6;
        firmware.camera.pieceGapMs = 100;
    });

    WindowUnderTest window;
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
    int out = 0;
    int mostOut = 0;
    connect(window.machine, &Machine::capture, [&] { mostOut = qMax(mostOut, ++out); });
    QSignalSpy captured(window.machine, &Machine::captured);
    QSignalSpy requests(window.machine, &Machine::capture);
    // Connected after the window, so the window has taken the result and
    // armed its pause when this runs.
    bool restarted = false;
    connect(window.machine, &Machine::captured, [&] {
        --out;
        if (!whileRequestOut && !restarted) {
            restarted = true;
            QTest::mouseClick(window.button(), Qt::LeftButton);
            QTest::mouseClick(window.button(), Qt::LeftButton);
        }
    });

    QTest::mouseClick(window.button(), Qt::LeftButton);
    if (whileRequestOut) {
        QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("C01\n"), 5000);
        QTest::mouseClick(window.button(), Qt::LeftButton);
        QCOMPARE(window.stateText(), QStringLiteral("Connected"));
        QTest::mouseClick(window.button(), Qt::LeftButton);
        restarted = true;
    }
    QCOMPARE(window.stateText(), QStringLiteral("Capturing"));
    QTRY_VERIFY_WITH_TIMEOUT(captured.count() >= 4, 20000);
    QVERIFY(restarted);
    QCOMPARE(mostOut, 1);
    QVERIFY(window.button()->isChecked());

    // Stop while a request is out ends the loop for good.
    QTRY_COMPARE_WITH_TIMEOUT(out, 1, 5000);
    QTest::mouseClick(window.button(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(out, 0, 5000);
    const int asked = requests.count();
    QVERIFY(!requests.wait(600));
    QCOMPARE(requests.count(), asked);
    QCOMPARE(sim->received().count("C01\n"), asked);
    QCOMPARE(mostOut, 1);
}

void TestCapture::windowUnplugWhileCapturing()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY(sim);
    sim->with<SimFamilyB>([](SimFamilyB &firmware) { firmware.camera.periodMs = 0; });

    WindowUnderTest window;
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
    QSignalSpy captured(window.machine, &Machine::captured);
    QSignalSpy requests(window.machine, &Machine::capture);
    QTest::mouseClick(window.button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(captured.count() >= 2, 15000);

    sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Disconnected"), 10000);
    QVERIFY(!window.button()->isChecked());
    QVERIFY(!window.button()->isEnabled());
    QVERIFY(!window.machine->isConnected());
    const int asked = requests.count();
    QVERIFY(!requests.wait(600));
    QCOMPARE(requests.count(), asked);
}

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
