// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The bed scan end to end: the facade on a simulated camera machine whose
// world on the bed is known, the scan calibrated with the world's true
// camera; a mark on the material found in the mosaic where it lies on the
// bed, camera errors retaken or left as a hole, a head that lost steps
// flagged by the neighbours' check, the scans that may not start, and the
// ones ended midway.
#include "machine/bedscan.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"
#include "simworld.h"
#include "vision/bedgrid.h"
#include "worldcamera.h"
#include "worldrig.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

QPointF headOf(const Machine &machine)
{
    const auto response = machine.getState().response();
    return QPointF(response.x, response.y);
}

// The mark on the material: a black disc (bed mm).
const QPointF Mark(151.3, 98.7);
constexpr double MarkRadius = 1.5;
// A part of the bed well within the camera's reach around the mark.
const QRectF Region(120, 80, 60, 40);

// Material with a texture the neighbours' check can lock onto (discs of
// random size and grey, never darker than 110) and the mark.
QImage material()
{
    const int perMm = SimWorld::MaterialPerMm;
    QImage picture(int(SimWorld::BedWidth * perMm), int(SimWorld::BedHeight * perMm),
                   QImage::Format_RGB32);
    picture.fill(QColor(200, 190, 170));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QRandomGenerator random(11);
    for (int i = 0; i < 40000; ++i) {
        const int grey = 110 + random.bounded(130);
        painter.setBrush(QColor(grey, grey, grey));
        const double r = (0.3 + random.bounded(1.5)) * perMm;
        painter.drawEllipse(
            QPointF(random.bounded(picture.width()), random.bounded(picture.height())), r, r);
    }
    painter.setBrush(Qt::black);
    // The picture's top row is the bed's back edge.
    painter.drawEllipse(QPointF(Mark.x() * perMm, (SimWorld::BedHeight - Mark.y()) * perMm),
                        MarkRadius * perMm, MarkRadius * perMm);
    return picture;
}

struct World
{
    World()
    {
        world.seed(5);
        world.setBed(material());
        world.prepare();
    }
    SimWorld world;
};

// The mosaic's dark pixels' centre on the bed, within 5 mm of near.
QPointF darkCentre(const QImage &mosaic, const BedGrid &grid, const QPointF &near)
{
    const QRect around = grid.pixelsOf(QRectF(near - QPointF(5, 5), QSizeF(10, 10)));
    double sx = 0, sy = 0, n = 0;
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x) {
            const QRgb p = mosaic.pixel(x, y);
            if (qAlpha(p) > 0 && qGray(p) < 50) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    return n > 0 ? grid.bedAt(QPointF(sx / n, sy / n)) : QPointF(-1000, -1000);
}

} // namespace

class TestBedScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void markAtItsPlace();
    void cameraErrors_data();
    void cameraErrors();
    void lostSteps();
    void refused_data();
    void refused();
    void endedMidway_data();
    void endedMidway();
    void ownerGoneMidway();

private:
    QTemporaryDir dir;
};

void TestBedScan::initTestCase()
{
    qRegisterMetaType<MachineActivity>("MachineActivity");
    qRegisterMetaType<MachineRequest>("MachineRequest");
    QVERIFY(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    QCoreApplication::setOrganizationName(QStringLiteral("LensivoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("bedscan"));
}

void TestBedScan::markAtItsPlace()
{
    World w;
    WorldRig rig(&w.world);
    QVERIFY(rig.ready());
    BedScan scan(rig.machine.get());
    scan.setCalibration(WorldCamera::modelOf(w.world.lens), QStringLiteral("the world's truth"));
    QSignalSpy finished(&scan, &BedScan::finished);
    QSignalSpy failed(&scan, &BedScan::failed);
    QSignalSpy shifts(&scan, &BedScan::shiftFound);
    QSignalSpy started(&scan, &BedScan::started);
    // The window's copy of the mosaic, grown from the tiles as they come.
    QImage grown;
    connect(&scan, &BedScan::started, this, [&grown](const QRectF &, const QSize &pixels) {
        grown = QImage(pixels, QImage::Format_ARGB32);
        grown.fill(Qt::transparent);
    });
    int tiles = 0;
    connect(&scan, &BedScan::mosaicGrew, this,
            [&grown, &tiles](const QImage &tile, const QRect &rect) {
                ++tiles;
                QPainter painter(&grown);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(rect.topLeft(), tile);
            });
    QCOMPARE(scan.scan(Region), QString());
    QVERIFY(scan.isRunning());
    // The scan is the machine's activity: the windows' moves wait, named
    // after it.
    QVERIFY(rig.machine->isCameraRunOn());
    QVERIFY2(
        rig.machine->refusal(MachineRequest::Maintenance).contains(QStringLiteral("a bed scan")),
        qPrintable(rig.machine->refusal(MachineRequest::Maintenance)));
    const int stops = int(scan.plan().stops.size());
    QVERIFY(stops >= 4);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size() + failed.size(), 1, 240000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(started.size(), 1);
    QCOMPARE(scan.summary().pictures, stops);
    QCOMPARE(scan.summary().missing, 0);
    // Textured material, every picture where the machine put it: no false
    // warnings.
    QCOMPARE(shifts.size(), 0);
    QCOMPARE(tiles, stops);
    const QImage mosaic = finished.at(0).at(0).value<QImage>();
    QCOMPARE(finished.at(0).at(1).toRectF(), Region);
    QCOMPARE(mosaic, grown.convertToFormat(mosaic.format()));
    const BedGrid grid(Region, scan.mosaicPixelsPerMm());
    QCOMPARE(grid.size(), mosaic.size());
    const QPointF found = darkCentre(mosaic, grid, Mark);
    QVERIFY2(distance(found, Mark) <= 0.3,
             qPrintable(QStringLiteral("mark found at %1, %2").arg(found.x()).arg(found.y())));
    // Every stop was photographed with the head where it was sent, after
    // the approach from the same side.
    QVERIFY(distance(headOf(*rig.machine), scan.plan().stops.back().head) < 0.01);
    QVERIFY(!scan.isRunning());
    QVERIFY(!rig.machine->isCameraRunOn());
    QTRY_COMPARE(rig.machine->activity(), MachineActivity::Idle);
}

void TestBedScan::cameraErrors_data()
{
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("missing");
    QTest::newRow("one error: taken again") << 1 << 0;
    QTest::newRow("two errors: left out") << 2 << 1;
}

void TestBedScan::cameraErrors()
{
    QFETCH(int, errors);
    QFETCH(int, missing);
    World w;
    WorldRig rig(&w.world);
    QVERIFY(rig.ready());
    BedScan scan(rig.machine.get());
    scan.setCalibration(WorldCamera::modelOf(w.world.lens), QStringLiteral("the world's truth"));
    QSignalSpy finished(&scan, &BedScan::finished);
    QSignalSpy failed(&scan, &BedScan::failed);
    QSignalSpy missed(&scan, &BedScan::pictureMissing);
    // The camera fails at the second stop.
    connect(&scan, &BedScan::progressed, this, [&rig, errors](const QString &, int taken) {
        if (taken == 1)
            rig.sim->with<SimFamilyB>([errors](SimFamilyB &b) { b.camera.refuseNext = errors; });
    });
    // One row of stops, each overlapping the next by little: the middle
    // one's centre is seen by no other.
    const QRectF strip(110, 85, 100, 25);
    QCOMPARE(scan.scan(strip), QString());
    QCOMPARE(scan.plan().rows, 1);
    QVERIFY(scan.plan().columns >= 3);
    const int stops = int(scan.plan().stops.size());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size() + failed.size(), 1, 240000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(scan.summary().missing, missing);
    QCOMPARE(scan.summary().pictures, stops - missing);
    QCOMPARE(missed.size(), missing);
    int asked = 0;
    rig.sim->with<SimFamilyB>([&asked](SimFamilyB &b) { asked = int(b.camera.requests.size()); });
    // Each stop's picture once, and the error pictures besides.
    QCOMPARE(asked, stops - missing + errors);
    QVERIFY(finished.at(0).at(2).toString().contains(QStringLiteral("%1 missing").arg(missing)));
    // The second stop's centre is a hole when its picture is missing.
    const QImage mosaic = finished.at(0).at(0).value<QImage>();
    const BedGrid grid(strip, scan.mosaicPixelsPerMm());
    const QPoint centre = grid.pixelOf(scan.plan().stops[1].camera).toPoint();
    QCOMPARE(qAlpha(mosaic.pixel(centre)) == 0, missing == 1);
    QCOMPARE(qAlpha(mosaic.pixel(grid.pixelOf(scan.plan().stops[0].camera).toPoint())), 255);
}

void TestBedScan::lostSteps()
{
    World w;
    WorldRig rig(&w.world);
    QVERIFY(rig.ready());
    BedScan scan(rig.machine.get());
    scan.setCalibration(WorldCamera::modelOf(w.world.lens), QStringLiteral("the world's truth"));
    QSignalSpy finished(&scan, &BedScan::finished);
    QSignalSpy failed(&scan, &BedScan::failed);
    QSignalSpy shifts(&scan, &BedScan::shiftFound);
    // On its way to the second stop the head loses 0.6 mm in X and keeps
    // that error from then on.
    connect(&scan, &BedScan::progressed, this, [&rig](const QString &, int taken) {
        if (taken == 1)
            rig.sim->with<SimFamilyB>([](SimFamilyB &b) { b.world->lostSteps = QPointF(0.6, 0); });
    });
    QCOMPARE(scan.scan(Region), QString());
    QVERIFY(scan.plan().columns >= 2 && scan.plan().rows >= 2);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size() + failed.size(), 1, 240000);
    QCOMPARE(failed.size(), 0);
    // The second picture against the first, and the first of the second
    // row's pictures that lies in front of the first.
    QVERIFY(shifts.size() >= 2);
    QCOMPARE(shifts.at(0).at(0).toPointF(), scan.plan().stops[1].head);
    const QPointF shift = shifts.at(0).at(1).toPointF();
    QVERIFY2(std::abs(std::abs(shift.x()) - 0.6) < 0.15 && std::abs(shift.y()) < 0.15,
             qPrintable(QStringLiteral("%1, %2").arg(shift.x()).arg(shift.y())));
    QVERIFY(shifts.at(0).at(2).toString().startsWith(
        QStringLiteral("the head may have missed steps near X ")));
    QCOMPARE(scan.summary().shifts, shifts.size());
    QVERIFY(finished.at(0).at(2).toString().contains(
        QStringLiteral("%1 shift warnings").arg(shifts.size())));
}

void TestBedScan::refused_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not calibrated")
        << "B" << false << "the camera is not calibrated: calibrate it first";
    QTest::newRow("no camera") << "A" << true << "";
    QTest::newRow("busy") << "busy" << true << "";
    QTest::newRow("nothing within reach")
        << "far" << true << "the camera cannot reach any of that part of the bed";
}

void TestBedScan::refused()
{
    QFETCH(QString, machine);
    QFETCH(bool, calibrated);
    QFETCH(QString, reason);
    World w;
    WorldRig rig(&w.world,
                 machine == QLatin1String("A") ? WorldRig::Kind::FamilyA : WorldRig::Kind::FamilyB);
    QVERIFY(rig.ready());
    BedScan scan(rig.machine.get());
    if (calibrated)
        scan.setCalibration(WorldCamera::modelOf(w.world.lens), QStringLiteral("truth"));
    QSignalSpy running(&scan, &BedScan::runningChanged);
    QRectF region = Region;
    if (machine == QLatin1String("busy"))
        rig.machine->maintenance(QStringLiteral("G90\nG0X250Y150"));
    if (machine == QLatin1String("far"))
        region = QRectF(400, 300, 20, 20);
    const QString said = scan.scan(region);
    QVERIFY(!said.isEmpty());
    if (!reason.isEmpty())
        QCOMPARE(said, reason);
    QCOMPARE(scan.refusal().isEmpty(), machine == QLatin1String("far"));
    QVERIFY(!scan.isRunning());
    QCOMPARE(running.size(), 0);
}

void TestBedScan::endedMidway_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("cancel") << "cancel" << QStringLiteral("Scan stopped.");
    QTest::newRow("stop") << "stop" << QStringLiteral("Scan stopped.");
    QTest::newRow("unplug") << "unplug"
                            << QStringLiteral("The machine was disconnected; the scan ended.");
    QTest::newRow("head stuck") << "stuck"
                                << QStringLiteral("The head does not move: the machine reports "
                                                  "it at X ");
}

void TestBedScan::endedMidway()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    const bool unplug = fault == QLatin1String("unplug");
    World w;
    WorldRig rig(&w.world);
    QVERIFY(rig.ready());
    BedScan scan(rig.machine.get());
    scan.setCalibration(WorldCamera::modelOf(w.world.lens), QStringLiteral("truth"));
    QSignalSpy finished(&scan, &BedScan::finished);
    QSignalSpy failed(&scan, &BedScan::failed);
    int grown = 0;
    connect(&scan, &BedScan::mosaicGrew, this, [&grown] { ++grown; });
    QCOMPARE(scan.scan(Region), QString());
    QTRY_VERIFY_WITH_TIMEOUT(grown >= 1, 120000);
    const bool stopped = fault == QLatin1String("cancel") || fault == QLatin1String("stop");
    const int sentBeforeFault = rig.sim->received().size();
    if (fault == QLatin1String("cancel"))
        scan.cancel();
    else if (fault == QLatin1String("stop"))
        rig.machine->stop();
    else if (unplug)
        rig.sim->unplug();
    else
        rig.sim->with<SimFamilyB>([](SimFamilyB &b) { b.streaming.stuckHead = true; });
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    QVERIFY2(failed.at(0).at(0).toString().startsWith(message),
             qPrintable(failed.at(0).at(0).toString()));
    QVERIFY(!scan.isRunning());
    QVERIFY(!rig.machine->isCameraRunOn());
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(),
                              unplug ? MachineActivity::Disconnected : MachineActivity::Idle,
                              20000);
    // Nothing more is asked of the machine, and a late picture is not laid
    // in. A move asked for just before the stop may still reach the machine
    // ahead of it (the stop halts it there); nothing may follow the stop.
    const int grownThen = grown;
    int stopAt = -1;
    if (stopped)
        QTRY_VERIFY_WITH_TIMEOUT((stopAt = rig.sim->received().indexOf('!', sentBeforeFault)) >= 0,
                                 20000);
    QByteArray sent;
    if (stopped)
        sent = rig.sim->received().left(stopAt);
    else if (!unplug)
        sent = rig.sim->received();
    QTest::qWait(200);
    QCOMPARE(grown, grownThen);
    QCOMPARE(finished.size(), 0);
    if (!unplug)
        QVERIFY(!rig.sim->received().mid(sent.size()).contains("G0X"));
}

// The window holding a scan closes midway: the machine is the windows'
// again.
void TestBedScan::ownerGoneMidway()
{
    World w;
    WorldRig rig(&w.world);
    QVERIFY(rig.ready());
    auto scan = std::make_unique<BedScan>(rig.machine.get());
    scan->setCalibration(WorldCamera::modelOf(w.world.lens), QStringLiteral("truth"));
    QSignalSpy grown(scan.get(), &BedScan::mosaicGrew);
    QCOMPARE(scan->scan(Region), QString());
    QVERIFY(grown.wait(120000));
    scan.reset();
    QVERIFY(!rig.machine->isCameraRunOn());
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Idle, 20000);
    QVERIFY(rig.machine->allows(MachineRequest::Maintenance));
}

QTEST_MAIN(TestBedScan)
#include "tst_bedscan.moc"
