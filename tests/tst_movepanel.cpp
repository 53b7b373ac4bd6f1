// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Moving the head by hand, as the simulated machine receives it: steps and
// typed positions with the laser off and the right distances, a held key
// that does not queue moves, the doors shut while a job runs, Stop halting
// a move, and a point of the camera picture brought under the laser, checked
// against where the simulated world's head truly ends.
#include "app/aspectratiopixmaplabel.h"
#include "app/mainwindow.h"
#include "app/movepanel.h"
#include "machine/calibrationstore.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"
#include "simstreaming.h"
#include "simworld.h"
#include "worldcamera.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// What every maintenance text begins with: resume, zero power, resume,
// driver power.
const QByteArray Preamble = "~\nS0\n~\nM96X400Y800\n";

// A simulated machine, the facade connected to it and the panel.
struct Rig
{
    explicit Rig(char family = 'B')
    {
        sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
        machine = std::make_unique<Machine>();
        panel = std::make_unique<MovePanel>(machine.get());
    }
    ~Rig()
    {
        panel.reset();
        machine.reset();
    }

    bool connect()
    {
        return sim
            && QTest::qWaitFor(
                   [&] {
                       return machine->isConnected() && machine->activity() == MachineActivity::Idle
                           && machine->getState().isConnect() && sim->received().contains("?\n");
                   },
                   20000);
    }
    // The head moves in time, so that a move stays under way for a while;
    // rapid moves at feed (mm/min).
    void moveInTime(double feed = 3000)
    {
        sim->with<SimPersonality>([feed](SimPersonality &p) {
            p.streamingDialogue()->motion = true;
            p.streamingDialogue()->rapidFeed = feed;
        });
    }
    QByteArray sent() const { return SimStreaming::jobText(sim->received()); }
    QPointF simHead() const
    {
        return sim->with<SimPersonality>([](SimPersonality &p) {
            return QPointF(p.streamingDialogue()->x(), p.streamingDialogue()->y());
        });
    }
    bool idle() const { return machine->activity() == MachineActivity::Idle; }
    QPushButton *button(const char *name) const
    {
        return panel->findChild<QPushButton *>(QString::fromLatin1(name));
    }

    SimPorts ports;
    SimMachine *sim = nullptr;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<MovePanel> panel;
};

// Every power word in a text.
QStringList powers(const QByteArray &text)
{
    QStringList found;
    auto words = QRegularExpression(QStringLiteral("S([-0-9.]+)")).globalMatch(text);
    while (words.hasNext())
        found << words.next().captured(1);
    return found;
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

class TestMovePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void steps_data();
    void steps();
    void goTo_data();
    void goTo();
    void heldKeyDoesNotQueue();
    void shutWhileJobRuns();
    void handMovesDuringCameraRun();
    void stopHalts();
    void moveHere_data();
    void moveHere();
    void doubleClickOnPicture();
    void keptCalibration();

private:
    QTemporaryDir dir;
};

void TestMovePanel::initTestCase()
{
    // The calibrations kept go to settings of the test's own.
    QVERIFY(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    QCoreApplication::setOrganizationName(QStringLiteral("LensivoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("movepanel"));
}

void TestMovePanel::steps_data()
{
    QTest::addColumn<char>("family");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("move");
    QTest::addColumn<QPointF>("end");
    // From (100, 100), where a Go To puts the head first.
    QTest::newRow("0.1 left") << 'B' << 0.1 << "leftButton" << QByteArray("G0X-0.100")
                              << QPointF(99.9, 100);
    QTest::newRow("1 right") << 'B' << 1.0 << "rightButton" << QByteArray("G0X1.000")
                             << QPointF(101, 100);
    QTest::newRow("10 up") << 'B' << 10.0 << "upButton" << QByteArray("G0Y10.000")
                           << QPointF(100, 110);
    QTest::newRow("50 down") << 'B' << 50.0 << "downButton" << QByteArray("G0Y-50.000")
                             << QPointF(100, 50);
    QTest::newRow("family A, 10 left")
        << 'A' << 10.0 << "leftButton" << QByteArray("G0X-10.000") << QPointF(90, 100);
}

// A step is a relative move in millimetres, absolute coordinates in force
// again after it; the maintenance lines zero the power first.
void TestMovePanel::steps()
{
    QFETCH(char, family);
    QFETCH(double, step);
    QFETCH(QString, button);
    QFETCH(QByteArray, move);
    QFETCH(QPointF, end);
    Rig rig(family);
    QVERIFY(rig.connect());
    QVERIFY(rig.panel->goTo(QPointF(100, 100)));
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.simHead() == QPointF(100, 100), 10000);

    rig.sim->clearReceived();
    rig.panel->setStep(step);
    QCOMPARE(rig.panel->step(), step);
    QPushButton *door = rig.button(button.toLatin1().constData());
    QVERIFY(door && door->isEnabled());
    door->click();
    const QByteArray expected = Preamble + "G21\nG91\n" + move + "\nG90\n";
    QTRY_VERIFY_WITH_TIMEOUT(rig.sent().endsWith("G90\n"), 10000);
    QCOMPARE(rig.sent(), expected);
    QCOMPARE(powers(rig.sent()), QStringList {QStringLiteral("0")});
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
    QVERIFY(distance(rig.simHead(), end) < 1e-9);
    // The panel shows where the head now is, on the bed.
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.panel->headOnBed() && distance(*rig.panel->headOnBed(), end) < 0.006, 10000);
}

void TestMovePanel::goTo_data()
{
    QTest::addColumn<QPointF>("target");
    QTest::addColumn<QPointF>("userOrigin"); // (-1, -1): user-origin mode off
    QTest::addColumn<QByteArray>("move"); // empty: refused
    QTest::newRow("on the bed") << QPointF(100, 50.5) << QPointF(-1, -1)
                                << QByteArray("G0X100.000Y50.500");
    QTest::newRow("the far corner")
        << QPointF(300, 198) << QPointF(-1, -1) << QByteArray("G0X300.000Y198.000");
    QTest::newRow("beyond X") << QPointF(300.5, 10) << QPointF(-1, -1) << QByteArray();
    QTest::newRow("below Y") << QPointF(10, -0.1) << QPointF(-1, -1) << QByteArray();
    // The machine works in G55 at the user's origin plus 5 mm: the bed
    // position less that.
    QTest::newRow("user-origin mode")
        << QPointF(100, 50) << QPointF(10, 20) << QByteArray("G0X85.000Y25.000");
}

void TestMovePanel::goTo()
{
    QFETCH(QPointF, target);
    QFETCH(QPointF, userOrigin);
    QFETCH(QByteArray, move);
    Rig rig;
    QVERIFY(rig.connect());
    // The typed position is bounded by the camera machine's bed.
    auto *x = rig.panel->findChild<QDoubleSpinBox *>(QStringLiteral("xBox"));
    auto *y = rig.panel->findChild<QDoubleSpinBox *>(QStringLiteral("yBox"));
    QVERIFY(x && y);
    QCOMPARE(x->maximum(), 300.0);
    QCOMPARE(y->maximum(), 198.0);
    QCOMPARE(x->minimum(), 0.0);
    if (userOrigin.x() >= 0) {
        rig.machine->setUserOriginMode(true, userOrigin.x(), userOrigin.y());
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
    }
    rig.sim->clearReceived();
    const bool taken = rig.panel->goTo(target);
    QCOMPARE(taken, !move.isEmpty());
    if (move.isEmpty()) {
        QVERIFY(rig.panel->statusText().contains(QStringLiteral("off the bed")));
        QCOMPARE(rig.machine->activity(), MachineActivity::Idle);
        QVERIFY(!rig.sent().contains("G0"));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.sent().endsWith(move + "\n"), 10000);
    QCOMPARE(rig.sent(), Preamble + "G21\nG90\n" + move + "\n");
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
}

// Auto-repeated presses of a held arrow key while the step is under way are
// dropped: when the key is let go, nothing more runs on.
void TestMovePanel::heldKeyDoesNotQueue()
{
    Rig rig;
    QVERIFY(rig.connect());
    // 50 mm at 600 mm/min take five seconds: the repeats come while the
    // head moves, however slowly the test runs.
    rig.moveInTime(600);
    rig.panel->setStep(50);
    rig.panel->show();
    QVERIFY(QTest::qWaitForWindowActive(rig.panel.get()));
    rig.sim->clearReceived();

    QTest::keyPress(rig.panel.get(), Qt::Key_Right);
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Maintenance, 10000);
    QSignalSpy clicks(rig.button("rightButton"), &QPushButton::clicked);
    for (int i = 0; i < 10; ++i)
        QTest::simulateEvent(rig.panel.get(), true, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QVERIFY(clicks.wait(5000));
    QCOMPARE(rig.machine->activity(), MachineActivity::Maintenance);
    QTest::keyRelease(rig.panel.get(), Qt::Key_Right);
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 30000);
    QCOMPARE(rig.sent().count("G0X50.000"), 1);
    QCOMPARE(rig.simHead(), QPointF(50, 0));

    // A fresh press once the head has stopped is the next step.
    QTest::keyClick(rig.panel.get(), Qt::Key_Up);
    QTRY_VERIFY_WITH_TIMEOUT(rig.sent().contains("G0Y50.000"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 30000);
    QCOMPARE(rig.simHead(), QPointF(50, 50));

    // In a position field the arrow keys step the field and move nothing.
    auto *x = rig.panel->findChild<QDoubleSpinBox *>(QStringLiteral("xBox"));
    x->setFocus();
    QTRY_VERIFY(x->hasFocus());
    const double before = x->value();
    QTest::keyClick(x, Qt::Key_Up);
    QCOMPARE(x->value(), before + 1);
    QCOMPARE(rig.machine->activity(), MachineActivity::Idle);
    QCOMPARE(rig.sent().count("G91"), 2);
}

// While a job runs the doors are shut, saying why; a step asked for all the
// same sends nothing. Stop ends the job and opens them again.
void TestMovePanel::shutWhileJobRuns()
{
    Rig rig;
    QVERIFY(rig.connect());
    rig.moveInTime();
    QStringList job {QStringLiteral("G90"), QStringLiteral("G0X10Y10")};
    for (int i = 0; i < 40; ++i)
        job << QStringLiteral("G1X%1Y10F600S100").arg(i % 2 ? 10 : 60);
    rig.machine->start(job);
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Job, 10000);
    const QString reason = rig.machine->refusal(MachineRequest::Maintenance);
    QVERIFY(!reason.isEmpty());
    for (const char *name : {"leftButton", "rightButton", "upButton", "downButton", "goToButton"}) {
        QVERIFY2(!rig.button(name)->isEnabled(), name);
        QCOMPARE(rig.button(name)->toolTip(), reason);
    }
    QVERIFY(rig.panel->statusText().contains(reason));
    QVERIFY(!rig.panel->jog(1, 0));
    QVERIFY(!rig.panel->goTo(QPointF(20, 20)));
    QVERIFY(!rig.sent().contains("G91"));

    QPushButton *stop = rig.button("stopButton");
    QVERIFY(stop->isEnabled());
    stop->click();
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
    QTRY_VERIFY(rig.button("rightButton")->isEnabled());
    QVERIFY(!rig.panel->statusText().contains(reason));
}

// A camera run shuts the doors with its reason until it allows hand moves;
// then they open, one step at a time as ever (a move of the panel's runs
// beneath the run, whose activity the windows see), and shut again after.
// Stop ends the run.
void TestMovePanel::handMovesDuringCameraRun()
{
    Rig rig;
    QVERIFY(rig.connect());
    rig.moveInTime(600);
    rig.panel->setStep(50);
    QVERIFY(rig.machine->beginCameraRun(QStringLiteral("a test")));
    const QString reason = QStringLiteral("the camera is measuring (a test)");
    QTRY_VERIFY(!rig.button("rightButton")->isEnabled());
    QCOMPARE(rig.button("rightButton")->toolTip(), reason);
    QVERIFY(!rig.panel->jog(1, 0));
    QVERIFY(rig.panel->statusText().contains(reason));

    rig.machine->allowHandMoves(true);
    QTRY_VERIFY(rig.button("rightButton")->isEnabled());
    rig.sim->clearReceived();
    QVERIFY(rig.panel->jog(1, 0));
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->runActivity(), MachineActivity::Maintenance, 10000);
    QCOMPARE(rig.machine->activity(), MachineActivity::CameraRun);
    // While it moves, another press is dropped rather than queued.
    QVERIFY(!rig.panel->jog(1, 0));
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->runActivity(), MachineActivity::Idle, 30000);
    QCOMPARE(rig.sent().count("G0X50.000"), 1);
    QCOMPARE(rig.simHead(), QPointF(50, 0));

    rig.machine->allowHandMoves(false);
    QTRY_VERIFY(!rig.button("rightButton")->isEnabled());
    QVERIFY(rig.button("stopButton")->isEnabled());
    rig.button("stopButton")->click();
    QVERIFY(!rig.machine->isCameraRunOn());
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
    QTRY_VERIFY(rig.button("rightButton")->isEnabled());
}

// Stop halts a long move where the head is: it goes no further.
void TestMovePanel::stopHalts()
{
    Rig rig;
    QVERIFY(rig.connect());
    // Half a minute to the far corner.
    rig.moveInTime(600);
    QVERIFY(rig.panel->goTo(QPointF(250, 150)));
    // Under way: reported away from the start, far from the end.
    QTRY_VERIFY_WITH_TIMEOUT(rig.panel->headOnBed() && rig.panel->headOnBed()->x() > 5, 10000);
    rig.button("stopButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim->received().contains('!'), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
    // Where the machine stood when the stop came, no longer where it was
    // sent.
    const QPointF halted = rig.simHead();
    QVERIFY2(halted.x() < 240, qPrintable(QString::number(halted.x())));
    QVERIFY(!rig.sim->with<SimPersonality>(
        [](SimPersonality &p) { return p.streamingDialogue()->isMoving(); }));
}

void TestMovePanel::moveHere_data()
{
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<QPointF>("head");
    QTest::addColumn<QPointF>("pixel");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<bool>("inTime");
    QTest::newRow("centre") << true << QPointF(100, 80) << QPointF(799.5, 599.5) << true << false;
    QTest::newRow("top left corner")
        << true << QPointF(100, 80) << QPointF(40, 30) << true << false;
    QTest::newRow("bottom right") << true << QPointF(150, 120) << QPointF(1500, 1100) << true
                                  << false;
    // The world's head moving in time ends in the same place.
    QTest::newRow("in time") << true << QPointF(150, 120) << QPointF(1500, 1100) << true << true;
    // Seen from the front edge, the picture's lower part lies off the bed.
    QTest::newRow("off the bed") << true << QPointF(0, 0) << QPointF(800, 1150) << false << false;
    QTest::newRow("not calibrated")
        << false << QPointF(100, 80) << QPointF(800, 600) << false << false;
}

// The point of a picture taken at head goes under the laser: the world's
// head ends where that pixel truly showed the bed.
void TestMovePanel::moveHere()
{
    QFETCH(bool, calibrated);
    QFETCH(QPointF, head);
    QFETCH(QPointF, pixel);
    QFETCH(bool, moves);
    QFETCH(bool, inTime);
    // Outlives the simulator, whose thread reads it.
    SimWorld world;
    world.repeatability = 0;
    Rig rig;
    rig.sim->with<SimFamilyB>([&](SimFamilyB &b) { b.world = &world; });
    QVERIFY(rig.connect());
    if (inTime)
        rig.moveInTime();
    if (calibrated)
        rig.panel->setCameraModel(WorldCamera::modelOf(world.lens));
    QPushButton *here = rig.button("moveHereButton");
    QVERIFY(!here->isEnabled());
    if (!calibrated)
        QCOMPARE(here->toolTip(), QStringLiteral("calibrate the camera first"));

    QVERIFY(rig.panel->goTo(head));
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.simHead() == head, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.panel->headOnBed() && *rig.panel->headOnBed() == head, 10000);
    const QPointF truth = rig.sim->with<SimFamilyB>(
        [&](SimFamilyB &) { return world.truePosition() + world.lens.seenAt(pixel); });

    rig.panel->choosePicturePoint(pixel, *rig.panel->headOnBed());
    QCOMPARE(here->isEnabled(), calibrated);
    rig.sim->clearReceived();
    QCOMPARE(rig.panel->moveHere(pixel, *rig.panel->headOnBed()), moves);
    if (!moves) {
        QVERIFY(rig.panel->statusText().contains(
            calibrated ? QStringLiteral("off the bed") : QStringLiteral("calibrate the camera")));
        QCOMPARE(rig.machine->activity(), MachineActivity::Idle);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sent().contains("G0X"), 20000);
    QCOMPARE(powers(rig.sent()), QStringList {QStringLiteral("0")});
    // Where the world's head stands now (it has stopped: the machine is idle).
    const QPointF ended = rig.sim->with<SimFamilyB>(
        [&](SimFamilyB &) { return world.headAt(double(rig.sim->elapsedMs())); });
    QVERIFY2(distance(ended, truth) < 0.002,
             qPrintable(QStringLiteral("ended at %1, %2; the pixel showed %3, %4")
                            .arg(ended.x())
                            .arg(ended.y())
                            .arg(truth.x())
                            .arg(truth.y())));
    rig.sim->with<SimFamilyB>([](SimFamilyB &b) { b.world = nullptr; });
}

// The main window's path: a picture taken, a double-click on it brings the
// point clicked under the laser (and sets the zoom point, as every press).
void TestMovePanel::doubleClickOnPicture()
{
    SimWorld world;
    world.repeatability = 0;
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY(sim);
    sim->with<SimFamilyB>([&](SimFamilyB &b) { b.world = &world; });
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *capture = window.findChild<QPushButton *>(QStringLiteral("captureButton"));
        QTRY_VERIFY_WITH_TIMEOUT(capture->isEnabled(), 20000);
        MovePanel *panel = window.movePanel();
        panel->setCameraModel(WorldCamera::modelOf(world.lens));
        QVERIFY(panel->goTo(QPointF(120, 90)));
        QTRY_VERIFY_WITH_TIMEOUT(panel->headOnBed() && *panel->headOnBed() == QPointF(120, 90),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(capture->isEnabled(), 10000);

        // One picture, then capturing ends.
        capture->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QAction *>("savePictureAction")->isEnabled(),
                                 20000);
        capture->click();
        QTRY_VERIFY_WITH_TIMEOUT(capture->text() == QStringLiteral("Start"), 10000);
        auto *picture = window.findChild<AspectRatioPixmapLabel *>(QStringLiteral("previewLabel"));
        QVERIFY(picture);
        const QPoint click(picture->width() / 4, picture->height() / 3);
        const std::optional<QPointF> pixel = picture->pixmapPoint(click);
        QVERIFY(pixel);
        const QPointF truth = sim->with<SimFamilyB>(
            [&](SimFamilyB &) { return world.truePosition() + world.lens.seenAt(*pixel); });
        QTest::mouseDClick(picture, Qt::LeftButton, Qt::NoModifier, click);
        QTRY_VERIFY_WITH_TIMEOUT(panel->headOnBed() && *panel->headOnBed() != QPointF(120, 90),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            panel->shutReason().isEmpty()
                && window.findChild<QPushButton *>("captureButton")->isEnabled(),
            10000);
        const QPointF ended
            = sim->with<SimFamilyB>([&](SimFamilyB &) { return world.truePosition(); });
        // The label shows the picture smaller than it is: a click is a few
        // picture pixels wide, each 0.025 mm.
        QVERIFY2(distance(ended, truth) < 0.01,
                 qPrintable(QStringLiteral("ended at %1, %2; the point clicked showed %3, %4")
                                .arg(ended.x())
                                .arg(ended.y())
                                .arg(truth.x())
                                .arg(truth.y())));
    }
    sim->with<SimFamilyB>([](SimFamilyB &b) { b.world = nullptr; });
}

// The calibration kept for a machine is the panel's once the machine
// connects (Move Here opens), for a panel opened later too, and goes with
// the machine.
void TestMovePanel::keptCalibration()
{
    Rig rig;
    QVERIFY(rig.connect());
    QVERIFY(!rig.panel->hasCameraModel());
    const QString key = CalibrationStore::machineKey(rig.machine->identifiedPortName(),
                                                     rig.machine->identifiedMachineName());
    CalibrationStore::Entry entry;
    entry.valid = true;
    entry.model.mmPerPixel = 0.0251;
    entry.model.rotationDegrees = 0.6;
    entry.model.offset = QPointF(19.9, -0.4);
    entry.firmware = rig.machine->identifiedFirmwareVersion();
    entry.made = QDateTime::currentDateTimeUtc();
    CalibrationStore::save(key, entry);

    // The program starts again, the panel there before the machine connects.
    rig.panel.reset();
    rig.machine.reset();
    rig.machine = std::make_unique<Machine>();
    rig.panel = std::make_unique<MovePanel>(rig.machine.get());
    QVERIFY(!rig.panel->hasCameraModel());
    QVERIFY(rig.connect());
    QVERIFY(rig.panel->hasCameraModel());
    QPushButton *here = rig.button("moveHereButton");
    rig.panel->choosePicturePoint(QPointF(800, 600), QPointF(100, 80));
    QVERIFY(here->isEnabled());
    QVERIFY(rig.panel->moveHere(QPointF(800, 600), QPointF(100, 80)));
    // The saved camera's view of that pixel, to the machine's micrometre.
    const QPointF target = entry.model.bedAt(QPointF(800, 600), QPointF(100, 80));
    QTRY_VERIFY2_WITH_TIMEOUT(
        rig.idle() && distance(rig.simHead(), target) < 0.001,
        qPrintable(QStringLiteral("%1, %2").arg(rig.simHead().x()).arg(rig.simHead().y())), 20000);
    MovePanel later(rig.machine.get());
    QVERIFY(later.hasCameraModel());

    rig.sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.panel->hasCameraModel(), 20000);
    QVERIFY(!later.hasCameraModel());
    QVERIFY(!here->isEnabled());
    CalibrationStore::remove(key);
}

QTEST_MAIN(TestMovePanel)
#include "tst_movepanel.moc"
