// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The Job window's scan against a simulated camera machine whose world on
// the bed is known: the scan actions open only with a calibrated camera
// machine and say why not otherwise; a job-area scan grows on the bed while
// it runs, hatches what the camera cannot reach, becomes the window's scan
// (saved with its calibration) and turns stale when the machine goes; a
// saved scan is read off the window's thread; Check Point sends the camera
// over a point, and the main window draws the path where the camera sees
// it.
#include "app/bedview.h"
#include "app/jobwindow.h"
#include "app/mainwindow.h"
#include "machine/bedscan.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"
#include "simworld.h"
#include "vision/bedscanfile.h"
#include "worldcamera.h"
#include "worldrig.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

template<typename T = QWidget>
T *child(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

QString writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

bool openAndWait(JobWindow &window, const QString &path)
{
    window.open(path);
    return QTest::qWaitFor([&] { return !window.isOpening() && window.jobFile(); }, 60000);
}

QPointF headOf(const Machine &machine)
{
    const auto response = machine.getState().response();
    return QPointF(response.x, response.y);
}

// The camera looks 30 mm to the right of the laser: near the left edge of
// the bed it cannot see.
struct World
{
    World()
    {
        world.lens.offset = QPointF(30, 0);
        world.seed(3);
        world.prepare();
    }
    SimWorld world;
};

using Kind = WorldRig::Kind;

// A rectangle's outline burnt around x..x+w, y..y+h.
QByteArray outline(double x, double y, double w, double h)
{
    return QStringLiteral("G21\nG90\nG0X%1Y%2\nG1X%3Y%2S100F1000\nG1X%3Y%4\nG1X%1Y%4\nG1X%1Y%2\n")
        .arg(x)
        .arg(y)
        .arg(x + w)
        .arg(y + h)
        .toLatin1();
}

void openScanMenu(JobWindow &window)
{
    emit child<QMenu>(&window, "scanMenu")->aboutToShow();
}

} // namespace

class TestScanWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void doors_data();
    void doors();
    void jobAreaScan();
    void savedScanReadOffThread();
    void checkPoint();
    void pathOverPicture();

private:
    QTemporaryDir dir;
};

void TestScanWindow::initTestCase()
{
    qRegisterMetaType<MachineActivity>("MachineActivity");
    QVERIFY(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    QCoreApplication::setOrganizationName(QStringLiteral("LensivoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("scanwindow"));
}

void TestScanWindow::doors_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<bool>("job");
    // What the disabled actions' tips say (empty: enabled).
    QTest::addColumn<QString>("bedTip");
    QTest::addColumn<QString>("jobAreaTip");
    QTest::newRow("no machine") << int(Kind::None) << true << true << "no machine is connected"
                                << "no machine is connected";
    QTest::newRow("no camera") << int(Kind::FamilyA) << true << true << "?"
                               << "?";
    QTest::newRow("not calibrated")
        << int(Kind::FamilyB) << false << true << "the camera is not calibrated: calibrate it first"
        << "the camera is not calibrated: calibrate it first";
    QTest::newRow("no job") << int(Kind::FamilyB) << true << false << ""
                            << "no job is open";
    QTest::newRow("ready") << int(Kind::FamilyB) << true << true << ""
                           << "";
}

void TestScanWindow::doors()
{
    QFETCH(int, kind);
    QFETCH(bool, calibrated);
    QFETCH(bool, job);
    QFETCH(QString, bedTip);
    QFETCH(QString, jobAreaTip);
    World w;
    WorldRig rig(&w.world, Kind(kind));
    if (Kind(kind) != Kind::None)
        QVERIFY(rig.ready());
    JobWindow window(rig.machine.get());
    if (calibrated)
        window.bedScan()->setCalibration(WorldCamera::modelOf(w.world.lens), QStringLiteral("t"));
    if (job)
        QVERIFY(
            openAndWait(window, writeFile(dir.filePath("doors.gcode"), outline(140, 90, 20, 10))));
    openScanMenu(window);
    const auto check = [](QAction *action, const QString &tip) {
        if (tip.isEmpty()) {
            QVERIFY2(action->isEnabled(), qPrintable(action->statusTip()));
        } else {
            QVERIFY(!action->isEnabled());
            // "?": some reason, whichever the machine gives.
            if (tip == QLatin1String("?"))
                QVERIFY(!action->statusTip().isEmpty());
            else
                QCOMPARE(action->statusTip(), tip);
        }
    };
    check(child<QAction>(&window, "scanBedAction"), bedTip);
    check(child<QAction>(&window, "scanJobAreaAction"), jobAreaTip);
    check(child<QAction>(&window, "cancelScanAction"), QStringLiteral("no scan is under way"));
    // Check Point needs a point clicked first.
    check(child<QAction>(&window, "checkPointAction"),
          bedTip.isEmpty() ? QStringLiteral("click the point on the bed first, or right-click it")
                           : bedTip);
}

void TestScanWindow::jobAreaScan()
{
    World w;
    WorldRig rig(&w.world, Kind::FamilyB);
    QVERIFY(rig.ready());
    JobWindow window(rig.machine.get());
    window.show();
    const CameraModel truth = WorldCamera::modelOf(w.world.lens);
    window.bedScan()->setCalibration(truth, QStringLiteral("the world's truth"));
    // Close to the left edge, where the camera 30 mm to the right cannot
    // look.
    QVERIFY(openAndWait(window, writeFile(dir.filePath("edge.gcode"), outline(2, 60, 50, 30))));
    const QRectF area = window.jobScanArea();
    QCOMPARE(area, QRectF(0, 55, 57, 40));
    auto *label = child<QLabel>(&window, "scanLabel");
    // Each time a tile comes, the bed already shows it (the window's own
    // connection came first).
    int grownLive = 0;
    connect(window.bedScan(), &BedScan::mosaicGrew, this, [&](const QImage &, const QRect &rect) {
        const QImage shown = window.bedView()->scanImage();
        if (window.isScanning() && qAlpha(shown.pixel(rect.center())) > 0)
            ++grownLive;
    });
    openScanMenu(window);
    child<QAction>(&window, "scanJobAreaAction")->trigger();
    QVERIFY(window.isScanning());
    QVERIFY(child<QAction>(&window, "cancelScanAction")->isEnabled());
    QVERIFY(!child<QAction>(&window, "scanBedAction")->isEnabled());
    QTRY_VERIFY(!window.bedView()->notScanned().empty());
    QCOMPARE(window.bedView()->notScanned().front().left(), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith(QStringLiteral("Scanning: picture ")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isScanning(), 240000);
    const int stops = int(window.bedScan()->plan().stops.size());
    QCOMPARE(grownLive, stops);
    QVERIFY(window.hasScan());
    QVERIFY2(label->text().startsWith(QStringLiteral("Under the job: a scan made here, live, of ")),
             qPrintable(label->text()));
    QVERIFY(label->text().contains(QStringLiteral("%1 pictures, 0 missing").arg(stops)));
    QCOMPARE(window.bedView()->scanArea().left(), area.left());
    QCOMPARE(window.bedView()->scanArea().bottom(), area.bottom());
    // The job's middle is scanned; the hatched edge is not.
    const QImage shown = window.bedView()->scanImage();
    const double perMm = shown.width() / window.bedView()->scanArea().width();
    const auto alphaAt = [&](const QPointF &mm) {
        const QRectF a = window.bedView()->scanArea();
        return qAlpha(
            shown.pixel(int((mm.x() - a.left()) * perMm), int((a.bottom() - mm.y()) * perMm)));
    };
    QCOMPARE(alphaAt(QPointF(30, 75)), 255);
    QCOMPARE(alphaAt(QPointF(0.5, 75)), 0);

    // Saved with the calibration it was made with.
    auto *save = child<QAction>(&window, "saveScanAction");
    QVERIFY(save->isEnabled());
    const QString saved = dir.filePath("scanned.png");
    QVERIFY(window.saveScan(saved));
    BedScanFile read;
    QString error;
    QVERIFY2(read.load(saved, &error), qPrintable(error));
    QCOMPARE(read.calibration, QStringLiteral("the world's truth"));
    QCOMPARE(read.area(), window.bedView()->scanArea());

    // The machine goes: the scan may no longer show the bed.
    rig.sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(window.isScanStale(), 20000);
    QVERIFY2(label->text().contains(QStringLiteral("not live")), qPrintable(label->text()));
    QVERIFY(window.hasScan());
}

void TestScanWindow::savedScanReadOffThread()
{
    Machine machine;
    JobWindow window(&machine);
    BedScanFile file;
    file.image = QImage(200, 100, QImage::Format_ARGB32);
    file.image.fill(QColor(10, 200, 30));
    file.mmPerPixel = 0.5;
    file.lowerLeft = QPointF(20, 30);
    file.calibration = QStringLiteral("by hand");
    file.made = QDateTime::currentDateTimeUtc();
    QString error;
    const QString path = dir.filePath("kept.png");
    QVERIFY2(file.save(path, &error), qPrintable(error));
    QSignalSpy read(&window, &JobWindow::scanRead);
    window.readScan(path);
    // Nothing is decoded here: the window goes on until the thread is done.
    QVERIFY(window.isReadingScan());
    QVERIFY(!window.hasScan());
    QVERIFY(read.wait(20000));
    QVERIFY(!window.isReadingScan());
    QVERIFY(window.hasScan());
    QCOMPARE(window.bedView()->scanArea(), QRectF(20, 30, 100, 50));
    QVERIFY(child<QLabel>(&window, "scanLabel")->text().contains(QStringLiteral("not live")));

    // A second reading asked for before the first is shown wins.
    writeFile(dir.filePath("broken.png"), "not a picture");
    window.readScan(path);
    window.readScan(dir.filePath("broken.png"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.isReadingScan(), 20000);
    QTRY_VERIFY(
        window.statusBar()->currentMessage().startsWith(QStringLiteral("Scan not opened: ")));
    QCOMPARE(read.size(), 1);
}

void TestScanWindow::checkPoint()
{
    World w;
    WorldRig rig(&w.world, Kind::FamilyB);
    QVERIFY(rig.ready());
    JobWindow window(rig.machine.get());
    const CameraModel truth = WorldCamera::modelOf(w.world.lens);
    window.bedScan()->setCalibration(truth, QStringLiteral("t"));
    QSignalSpy checked(&window, &JobWindow::pointChecked);
    const QPointF point(150, 100);
    QCOMPARE(window.checkPoint(point), QString());
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.at(0).at(0).toPointF(), point);
    QTRY_VERIFY_WITH_TIMEOUT(std::hypot(headOf(*rig.machine).x() - (point - truth.offset).x(),
                                        headOf(*rig.machine).y() - (point - truth.offset).y())
                                 < 0.01,
                             20000);
    // The camera cannot look at the left edge: the head would have to
    // leave the bed.
    QTRY_VERIFY(rig.machine->activity() == MachineActivity::Idle);
    QVERIFY(window.checkPoint(QPointF(5, 100)).contains(QStringLiteral("the head would leave")));
    QCOMPARE(checked.size(), 1);
}

void TestScanWindow::pathOverPicture()
{
    CameraModel model;
    model.offset = QPointF(0, 0);
    QImage white(model.width, model.height, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QPointF head(100, 100);
    // A line 1 mm right of the picture's centre, along Y.
    const std::vector<QLineF> lines {QLineF(QPointF(101, 99), QPointF(101, 101))};
    const QImage drawn = MainWindow::withPath(white, lines, model, head);
    const QPoint on = model.pixelOf(QPointF(101, 100), head).toPoint();
    QVERIFY(drawn.pixel(on) != qRgb(255, 255, 255));
    QCOMPARE(drawn.pixel(model.centre().toPoint()), qRgb(255, 255, 255));

    // A point checked in the Job window: the main window draws the job's
    // burning moves near it, and none of a job far from it.
    MainWindow window;
    JobWindow *jobs = window.showJobWindow();
    jobs->bedScan()->setCalibration(model, QStringLiteral("t"));
    QVERIFY(openAndWait(*jobs, writeFile(dir.filePath("near.gcode"), outline(140, 90, 20, 10))));
    emit jobs->pointChecked(QPointF(150, 95));
    QCOMPARE(window.overlayLineCount(), 4);
    emit jobs->pointChecked(QPointF(280, 190));
    QCOMPARE(window.overlayLineCount(), 0);
}

QTEST_MAIN(TestScanWindow)
#include "tst_scanwindow.moc"
