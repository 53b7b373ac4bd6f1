// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The camera calibration end to end: the facade on a simulated camera
// machine whose world on the bed is known, the cross burnt and found, the
// camera fitted and checked against the world's truth; and the runs that
// cannot succeed (nothing to find, the cross beyond the search, Stop, the
// machine unplugged) ending with their message and the machine idle.
#include "machine/calibrationstore.h"
#include "machine/cameracalibration.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"
#include "simworld.h"
#include "worldcamera.h"
#include "worldrig.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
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

// The camera as the program knows it before calibrating: the right picture
// size, a nominal scale and offset, no rotation or distortion.
CameraModel roughly(const SimWorld &world)
{
    CameraModel guess = WorldCamera::modelOf(world.lens);
    guess.k1 = 0;
    guess.rotationDegrees = 0;
    guess.mmPerPixel *= 1.02;
    guess.offset += QPointF(1.5, -1.0);
    return guess;
}

const QPointF Mark(200, 40);

} // namespace

class TestCalibration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void calibrateAndCheck();
    void nothingFound_data();
    void nothingFound();
    void crossBroughtByHand();
    void endedMidRun_data();
    void endedMidRun();
    void keptPerMachine_data();
    void keptPerMachine();
    void badLight_data();
    void badLight();

private:
    QTemporaryDir dir;
};

void TestCalibration::initTestCase()
{
    qRegisterMetaType<MachineActivity>("MachineActivity");
    qRegisterMetaType<MachineRequest>("MachineRequest");
    QVERIFY(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    QCoreApplication::setOrganizationName(QStringLiteral("LensivoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("calibration"));
}

void TestCalibration::calibrateAndCheck()
{
    SimWorld world;
    world.seed(7);
    world.prepare();
    WorldRig rig(&world);
    QVERIFY(rig.ready());
    QVERIFY(rig.moveHead(Mark));
    CameraCalibration calibration(rig.machine.get());
    calibration.guess = roughly(world);
    int done = 0;
    connect(&calibration, &CameraCalibration::calibrated, this, [&done] { ++done; });
    QSignalSpy failed(&calibration, &CameraCalibration::failed);
    QVector<CameraCalibration::Detection> detected;
    // Past the third grid picture the camera refuses, until a grid point
    // has been left out for it.
    bool leftOut = false;
    connect(&calibration, &CameraCalibration::detected, this,
            [&](const CameraCalibration::Detection &d) {
                detected.append(d);
                leftOut = leftOut || d.cameraFailed;
                const bool refuse = detected.size() >= 3 && !leftOut;
                rig.sim->with<SimFamilyB>([refuse](SimFamilyB &b) { b.camera.refuse = refuse; });
            });
    calibration.calibrate(800, 1000);
    QVERIFY(calibration.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(done > 0 || !failed.isEmpty(), 600000);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    QVERIFY(!calibration.isRunning());
    QVERIFY(calibration.isCalibrated());
    QCOMPARE(done, 1);
    QCOMPARE(detected.size(), 25);
    // Each detection is of its own head position, and the cross was found
    // in all but a few.
    int found = 0;
    for (const CameraCalibration::Detection &d : qAsConst(detected)) {
        found += d.result.outcome == CrossDetector::Found ? 1 : 0;
        QVERIFY(d.cameraFailed || !d.thumbnail.isNull());
    }
    QVERIFY(found >= 20);
    // The refused picture was asked for twice, then its grid point left out.
    const int cameraFailed
        = int(std::count_if(detected.cbegin(), detected.cend(),
                            [](const CameraCalibration::Detection &d) { return d.cameraFailed; }));
    QCOMPARE(cameraFailed, 1);
    QVERIFY(rig.sim->received().count("C01") >= 25 + 1);
    QVERIFY(distance(detected.first().head, detected.last().head) > 20);
    QCOMPARE(calibration.markPosition(), Mark);
    // The laser burnt, as a job, at the mark.
    QVERIFY(rig.sim->received().contains("G1X202.00Y40.00F1000"));

    const CameraModel truth = WorldCamera::modelOf(world.lens);
    const CameraModel fit = calibration.model();
    QVERIFY2(distance(fit.offset, truth.offset) <= 0.12,
             qPrintable(QString::number(distance(fit.offset, truth.offset))));
    QVERIFY(std::abs(fit.rotationDegrees - truth.rotationDegrees) <= 0.1);
    QVERIFY(std::abs(fit.mmPerPixel / truth.mmPerPixel - 1) <= 0.002);
    // The lens: at the picture's corners, within half a pixel.
    for (const QPointF &corner : {QPointF(0, 0), QPointF(1599, 1199), QPointF(0, 1199)})
        QVERIFY2(distance(fit.undistort(corner), truth.undistort(corner)) <= 0.5,
                 qPrintable(QString::number(calibration.flowK1() - truth.k1)));
    for (double r : calibration.fitResult().residualsMm)
        QVERIFY(r < 0.3);

    // Check: a second cross elsewhere, found where the fit puts it.
    QSignalSpy checked(&calibration, &CameraCalibration::checked);
    calibration.check(800, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty() || failed.size() > 0, 120000);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    const double error = checked.at(0).at(0).toDouble();
    QVERIFY2(error <= 0.2, qPrintable(QString::number(error)));
    QCOMPARE(checked.at(0).at(2).toPointF(), Mark + calibration.checkOffsetMm);

    // The quick re-measure on the same focus height finds the same scale,
    // within what the head's repeatability leaves over the rectangle's
    // 24 and 20 mm sides (about a sixth of a per cent), and says the focus
    // has not moved.
    ScaleCheck::Result scale;
    connect(&calibration, &CameraCalibration::remeasured, this,
            [&scale](const ScaleCheck::Result &r) { scale = r; });
    calibration.remeasure();
    QTRY_VERIFY_WITH_TIMEOUT(scale.measured || failed.size() > 0, 300000);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    qInfo("re-measure: scale %+.3f %%, rotation %+.3f deg against the truth",
          (scale.mmPerPixel / truth.mmPerPixel - 1) * 100,
          scale.rotationDegrees - truth.rotationDegrees);
    QVERIFY(std::abs(scale.rotationDegrees - truth.rotationDegrees) < 0.5);
    QVERIFY2(std::abs(scale.mmPerPixel / truth.mmPerPixel - 1) < 0.005,
             qPrintable(QString::number(scale.mmPerPixel / truth.mmPerPixel - 1)));
    QVERIFY(!scale.focusMoved);
    QCOMPARE(rig.machine->activity(), MachineActivity::Idle);
}

void TestCalibration::nothingFound_data()
{
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QPointF>("aimedWrong");
    QTest::addColumn<QString>("message");
    // Plain material and a cross of no power: nothing to see.
    QTest::newRow("plain bed") << true << QPointF() << QStringLiteral("focus first");
    // The camera sits much further from the laser than thought.
    QTest::newRow("cross off the picture")
        << false << QPointF(-90, 70) << QStringLiteral("focus first");
}

void TestCalibration::nothingFound()
{
    QFETCH(bool, plain);
    QFETCH(QPointF, aimedWrong);
    QFETCH(QString, message);
    SimWorld world;
    if (plain) {
        QImage bed(300, 198, QImage::Format_Grayscale8);
        bed.fill(150);
        world.setBed(bed);
    }
    world.prepare();
    WorldRig rig(&world);
    QVERIFY(rig.ready());
    QVERIFY(rig.moveHead(Mark));
    CameraCalibration calibration(rig.machine.get());
    calibration.guess = roughly(world);
    calibration.guess.offset += aimedWrong;
    QSignalSpy failed(&calibration, &CameraCalibration::failed);
    int detected = 0;
    connect(&calibration, &CameraCalibration::detected, this, [&detected] { ++detected; });
    QSignalSpy hand(&calibration, &CameraCalibration::handNeeded);
    calibration.calibrate(plain ? 0 : 800, 1000);
    // The whole search runs, then the run waits for the cross to be
    // brought into view by hand, saying why.
    QTRY_VERIFY_WITH_TIMEOUT(!hand.isEmpty() || !failed.isEmpty(), 300000);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    QVERIFY2(hand.at(0).at(0).toString().contains(message),
             qPrintable(hand.at(0).at(0).toString()));
    QVERIFY(calibration.isWaitingForHand());
    QVERIFY(rig.machine->handMovesAllowed());
    QCOMPARE(detected, 0);
    QVERIFY(rig.sim->received().count("G0X") >= 25);
    // Continue with nothing in view: it looks once more and waits again.
    const int pictures = rig.sim->received().count("C01");
    calibration.continueByHand();
    QVERIFY(!rig.machine->handMovesAllowed());
    QTRY_COMPARE_WITH_TIMEOUT(hand.size(), 2, 60000);
    QVERIFY(rig.sim->received().count("C01") > pictures);
    QVERIFY(hand.at(1).at(0).toString().contains(message));
    calibration.cancel();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Calibration stopped."));
    QVERIFY(!calibration.isRunning());
    QVERIFY(!calibration.isCalibrated());
    QVERIFY(!rig.machine->isCameraRunOn());
    QCOMPARE(detected, 0);
    QTRY_COMPARE(rig.machine->activity(), MachineActivity::Idle);
}

// Step (c) by hand: the run waits with hand moves allowed, the head is
// brought over the cross through the facade as the Move panel would, and
// Continue goes on with the grid from there. Meanwhile the other windows'
// requests are refused with the run's reason and the run goes on.
void TestCalibration::crossBroughtByHand()
{
    SimWorld world;
    world.seed(3);
    world.prepare();
    WorldRig rig(&world);
    QVERIFY(rig.ready());
    QVERIFY(rig.moveHead(Mark));
    CameraCalibration calibration(rig.machine.get());
    calibration.guess = roughly(world);
    // Aimed so far off that the grid could not be aimed without the hand.
    calibration.guess.offset += QPointF(-90, 70);
    calibration.searchByHand = true;
    QSignalSpy failed(&calibration, &CameraCalibration::failed);
    QSignalSpy hand(&calibration, &CameraCalibration::handNeeded);
    QSignalSpy refused(rig.machine.get(), &Machine::requestRefused);
    int done = 0;
    connect(&calibration, &CameraCalibration::calibrated, this, [&done] { ++done; });
    calibration.calibrate(800, 1000);
    QVERIFY(rig.machine->isCameraRunOn());
    QCOMPARE(rig.machine->activity(), MachineActivity::CameraRun);

    // The Job window's Start and another window's move, asked anyway.
    const QString measuring = QStringLiteral("the camera is measuring (a camera calibration)");
    QCOMPARE(rig.machine->refusal(MachineRequest::StartJob), measuring);
    rig.machine->start(QStringLiteral("G0X9Y9"));
    rig.machine->maintenance(QStringLiteral("G0X8Y8"));
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 2, 20000);
    QCOMPARE(refused.at(0).at(0).value<MachineRequest>(), MachineRequest::StartJob);
    QCOMPARE(refused.at(0).at(1).toString(), measuring);
    QCOMPARE(refused.at(1).at(0).value<MachineRequest>(), MachineRequest::Maintenance);
    QCOMPARE(refused.at(1).at(1).toString(), measuring);

    QTRY_VERIFY_WITH_TIMEOUT(!hand.isEmpty() || !failed.isEmpty(), 120000);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    QVERIFY(calibration.isWaitingForHand());
    QVERIFY(rig.machine->handMovesAllowed());
    QVERIFY(rig.machine->allows(MachineRequest::Maintenance));
    QCOMPARE(rig.machine->refusal(MachineRequest::StartJob), measuring);
    // The cross off the picture's centre, as a user would leave it.
    const CameraModel truth = WorldCamera::modelOf(world.lens);
    const QPointF there = Mark - truth.offset + QPointF(4, -3);
    rig.machine->maintenance(
        QStringLiteral("G90\nG0X%1Y%2").arg(there.x(), 0, 'f', 2).arg(there.y(), 0, 'f', 2));
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine->runActivity() == MachineActivity::Idle
                                 && distance(headOf(*rig.machine), there) < 0.01,
                             20000);
    calibration.continueByHand();
    QVERIFY(!rig.machine->handMovesAllowed());
    QTRY_VERIFY_WITH_TIMEOUT(done > 0 || !failed.isEmpty(), 600000);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    QCOMPARE(hand.size(), 1);
    QVERIFY(calibration.isCalibrated());
    const CameraModel fit = calibration.model();
    QVERIFY2(distance(fit.offset, truth.offset) <= 0.12,
             qPrintable(QString::number(distance(fit.offset, truth.offset))));
    QVERIFY(std::abs(fit.mmPerPixel / truth.mmPerPixel - 1) <= 0.002);
    // The refused requests never reached the machine; it is free again.
    QVERIFY(!rig.sim->received().contains("G0X9Y9"));
    QVERIFY(!rig.sim->received().contains("G0X8Y8"));
    QVERIFY(!rig.machine->isCameraRunOn());
    QTRY_COMPARE(rig.machine->activity(), MachineActivity::Idle);
    QVERIFY(rig.machine->allows(MachineRequest::StartJob));
}

void TestCalibration::endedMidRun_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("stop") << "stop" << QStringLiteral("Calibration stopped.");
    QTest::newRow("unplug") << "unplug"
                            << QStringLiteral("The machine was disconnected; the calibration "
                                              "ended.");
    // The machine answers every move, its reported position stays put.
    QTest::newRow("head stuck") << "stuck"
                                << QStringLiteral("The head does not move: the machine reports "
                                                  "it at X ");
}

void TestCalibration::endedMidRun()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    const bool unplug = fault == QLatin1String("unplug");
    SimWorld world;
    world.prepare();
    WorldRig rig(&world);
    QVERIFY(rig.ready());
    QVERIFY(rig.moveHead(Mark));
    CameraCalibration calibration(rig.machine.get());
    calibration.guess = roughly(world);
    QSignalSpy failed(&calibration, &CameraCalibration::failed);
    int detected = 0;
    connect(&calibration, &CameraCalibration::detected, this, [&detected] { ++detected; });
    QSignalSpy running(&calibration, &CameraCalibration::runningChanged);
    calibration.calibrate(800, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(detected >= 2, 120000);
    const bool stopped = fault == QLatin1String("stop");
    const int sentBeforeFault = rig.sim->received().size();
    if (unplug)
        rig.sim->unplug();
    else if (fault == QLatin1String("stuck"))
        rig.sim->with<SimFamilyB>([](SimFamilyB &b) { b.streaming.stuckHead = true; });
    else
        rig.machine->stop();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    QVERIFY2(failed.at(0).at(0).toString().startsWith(message),
             qPrintable(failed.at(0).at(0).toString()));
    QVERIFY(!calibration.isRunning());
    QCOMPARE(running.last().at(0).toBool(), false);
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(),
                              unplug ? MachineActivity::Disconnected : MachineActivity::Idle,
                              20000);
    // Nothing more is asked of the machine once the run has ended. A move
    // asked for just before the stop may still reach the machine ahead of
    // it; nothing may follow the stop.
    const int detections = detected;
    int stopAt = -1;
    if (stopped)
        QTRY_VERIFY_WITH_TIMEOUT((stopAt = rig.sim->received().indexOf('!', sentBeforeFault)) >= 0,
                                 20000);
    const QByteArray sent = stopped ? rig.sim->received().left(stopAt) : rig.sim->received();
    // A picture asked for before the end may still come: it is not used.
    QTest::qWait(0);
    QCOMPARE(detected, detections);
    if (!unplug)
        QVERIFY(!rig.sim->received().mid(sent.size()).contains("G0X"));
    QVERIFY(!calibration.isCalibrated());
    // The run is over for every window, and the machine is usable again
    // (plugged in again after an unplug).
    QVERIFY(!rig.machine->isCameraRunOn());
    if (unplug) {
        QVERIFY(rig.sim->plugIn());
    } else if (fault == QLatin1String("stuck")) {
        rig.sim->with<SimFamilyB>([](SimFamilyB &b) { b.streaming.stuckHead = false; });
    }
    QVERIFY(rig.ready());
    QVERIFY(rig.moveHead(Mark + QPointF(5, 5)));
}

void TestCalibration::keptPerMachine_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("savedUnder");
    QTest::addColumn<QString>("loadedUnder");
    QTest::addColumn<QString>("warning");
    QTest::newRow("by serial, same firmware") << "A1B2 C3"
                                              << "ttyUSB0"
                                              << "usb-A1B2_C3"
                                              << "1.1.0"
                                              << "1.1.0" << QString();
    QTest::newRow("by port, firmware updated since") << ""
                                                     << "ttyUSB3"
                                                     << "port-ttyUSB3-VovereZarid"
                                                     << "1.1.0"
                                                     << "1.2.0"
                                                     << "before the machine's update to 1.2.0";
    QTest::newRow("serial with a slash, firmware older now") << "x/y"
                                                             << "ttyACM0"
                                                             << "usb-x_y"
                                                             << "1.2.0"
                                                             << "1.1.0"
                                                             << "not the machine's 1.1.0";
}

void TestCalibration::keptPerMachine()
{
    QFETCH(QString, serial);
    QFETCH(QString, port);
    QFETCH(QString, key);
    QFETCH(QString, savedUnder);
    QFETCH(QString, loadedUnder);
    QFETCH(QString, warning);
    QCOMPARE(CalibrationStore::keyOf(serial, port, QStringLiteral("VovereZarid")), key);
    QVERIFY(!CalibrationStore::load(key).valid);
    CalibrationStore::Entry entry;
    entry.model.mmPerPixel = 0.0251;
    entry.model.rotationDegrees = -0.6;
    entry.model.k1 = -0.0348;
    entry.model.offset = QPointF(19.93, -0.41);
    entry.firmware = savedUnder;
    entry.made = QDateTime(QDate(2026, 12, 18), QTime(4, 5), Qt::UTC);
    entry.checkErrorMm = 0.07;
    CalibrationStore::save(key, entry);
    // Another machine's entry beside it stays apart.
    CalibrationStore::save(key + QStringLiteral("-other"), CalibrationStore::Entry());
    const CalibrationStore::Entry loaded = CalibrationStore::load(key);
    QVERIFY(loaded.valid);
    QCOMPARE(loaded.model.mmPerPixel, entry.model.mmPerPixel);
    QCOMPARE(loaded.model.rotationDegrees, entry.model.rotationDegrees);
    QCOMPARE(loaded.model.k1, entry.model.k1);
    QCOMPARE(loaded.model.offset, entry.model.offset);
    QCOMPARE(loaded.model.width, 1600);
    QCOMPARE(loaded.made, entry.made);
    QCOMPARE(loaded.checkErrorMm, 0.07);
    QVERIFY(QSettings().childGroups().contains(QStringLiteral("CameraCalibration")));
    const QString said = CalibrationStore::firmwareWarning(loaded, loadedUnder);
    if (warning.isEmpty())
        QVERIFY2(said.isEmpty(), qPrintable(said));
    else
        QVERIFY2(said.contains(warning), qPrintable(said));
    // A hand-damaged entry is no calibration.
    QSettings().setValue(QStringLiteral("CameraCalibration/%1/mmPerPixel").arg(key), "wide");
    QVERIFY(!CalibrationStore::load(key).valid);
    CalibrationStore::remove(key);
    QVERIFY(!CalibrationStore::load(key).valid);
}

void TestCalibration::badLight_data()
{
    QTest::addColumn<double>("light");
    QTest::addColumn<QString>("message");
    QTest::newRow("lamp off") << 0.1 << QStringLiteral("too dark to find the cross: light the bed");
    QTest::newRow("sun on the bed")
        << 3.0 << QStringLiteral("too bright to find the cross: shade the bed");
}

// A picture that shows nothing for want of light (or too much of it) ends
// the run at once with what to do, rather than searching the bed for a
// cross no picture can show.
void TestCalibration::badLight()
{
    QFETCH(double, light);
    QFETCH(QString, message);
    SimWorld world;
    world.light = light;
    world.prepare();
    WorldRig rig(&world);
    QVERIFY(rig.ready());
    QVERIFY(rig.moveHead(Mark));
    CameraCalibration calibration(rig.machine.get());
    calibration.guess = roughly(world);
    QSignalSpy failed(&calibration, &CameraCalibration::failed);
    int detected = 0;
    connect(&calibration, &CameraCalibration::detected, this, [&detected] { ++detected; });
    const int movesBefore = rig.sim->received().count("G0X");
    calibration.calibrate(800, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 120000);
    QVERIFY2(failed.at(0).at(0).toString().contains(message),
             qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(detected, 0);
    // The first search picture told: beyond the cross's own moves (three)
    // the head went to one place at most, not round the search's 25.
    QVERIFY2(rig.sim->received().count("G0X") - movesBefore <= 4, rig.sim->received().constData());
    QVERIFY(!calibration.isCalibrated());
    QTRY_COMPARE(rig.machine->activity(), MachineActivity::Idle);
}

QTEST_MAIN(TestCalibration)
#include "tst_calibration.moc"
