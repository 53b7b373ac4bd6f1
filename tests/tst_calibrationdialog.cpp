// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The calibration dialog's hand step, through the windows as a user works
// them against a simulated camera machine whose world is known: the box to
// bring the cross into view by hand ticked, Calibrate answered Yes, the
// dialog then says what to do and opens its Continue, the Move panel opens
// with its moves allowed and brings the cross into view, and Continue in
// the dialog goes on to a calibration; or Stop in the dialog ends the run
// there with its message and leaves the machine idle. The box, Continue and
// Stop are pressed by their keys.
#include "app/calibrationdialog.h"
#include "app/mainwindow.h"
#include "app/movepanel.h"
#include "machine/cameracalibration.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"
#include "simworld.h"
#include "worldcamera.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>

namespace {

// Where the cross burns: plain wood of the simulated bed.
const QPointF Mark(200, 40);

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

template<typename T>
T *child(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

class Window : public MainWindow
{
public:
    using MainWindow::calibrationDialog;
    using MainWindow::machine;
};

} // namespace

class TestCalibrationDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void handStep_data();
    void handStep();

private:
    QTemporaryDir dir;
};

void TestCalibrationDialog::initTestCase()
{
    qRegisterMetaType<MachineActivity>("MachineActivity");
    QVERIFY(dir.isValid());
    // A calibration kept by a run goes to settings of the test's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    QCoreApplication::setOrganizationName(QStringLiteral("LensivoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("calibrationdialog"));
}

void TestCalibrationDialog::handStep_data()
{
    // The box ticked, or the search round the first aim made to miss (the
    // camera aimed far from where it looks).
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("stop");
    QTest::newRow("ticked, brought into view, Continue") << true << false;
    QTest::newRow("ticked, Stop while waiting for the hand") << true << true;
    QTest::newRow("search missed, brought into view, Continue") << false << false;
}

void TestCalibrationDialog::handStep()
{
    QFETCH(bool, ticked);
    QFETCH(bool, stop);
    SimWorld world;
    world.seed(5);
    world.prepare();
    SimPorts ports;
    auto personality = std::make_unique<SimFamilyB>();
    personality->world = &world;
    SimMachine *sim = ports.add(std::move(personality), SimPorts::FamilyBDescription);
    QVERIFY(sim);
    {
        Window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Machine *machine = window.machine;
        MovePanel *panel = window.movePanel();
        QTRY_VERIFY_WITH_TIMEOUT(panel->shutReason().isEmpty(), 20000);
        // The head over the scrap where the cross is to burn.
        QVERIFY(panel->goTo(Mark));
        QTRY_VERIFY_WITH_TIMEOUT(panel->headOnBed() && distance(*panel->headOnBed(), Mark) < 0.01
                                     && machine->activity() == MachineActivity::Idle,
                                 20000);
        QVERIFY(!panel->isVisible());

        window.findChild<QAction *>(QStringLiteral("cameraCalibrationAction"))->trigger();
        CalibrationDialog *dialog = window.calibrationDialog;
        QVERIFY(dialog && dialog->isVisible());
        CameraCalibration *run = dialog->calibration();
        auto *calibrate = child<QPushButton>(dialog, "calibrateButton");
        auto *proceed = child<QPushButton>(dialog, "continueButton");
        auto *stopButton = child<QPushButton>(dialog, "stopButton");
        auto *state = child<QLabel>(dialog, "stateLabel");
        QTRY_VERIFY_WITH_TIMEOUT(calibrate->isEnabled(), 10000);
        QVERIFY(!proceed->isEnabled());
        QVERIFY(!stopButton->isEnabled());
        // The hand step's doors by keyboard, each by its mnemonic in the
        // active dialog.
        const auto press = [](QWidget *window, Qt::Key key) {
            QApplication::setActiveWindow(window);
            if (!QTest::qWaitForWindowActive(window))
                return false;
            QTest::keyClick(window, key, Qt::AltModifier);
            return true;
        };
        auto *byHand = child<QCheckBox>(dialog, "byHandBox");
        if (ticked) {
            QVERIFY(press(dialog, Qt::Key_B));
            QTRY_VERIFY(byHand->isChecked());
        } else {
            run->guess.offset += QPointF(-90, 70);
        }

        int calibrated = 0;
        connect(run, &CameraCalibration::calibrated, this, [&calibrated] { ++calibrated; });
        QSignalSpy failed(run, &CameraCalibration::failed);
        QSignalSpy hand(run, &CameraCalibration::handNeeded);
        // The dialog asks before the laser fires: Yes.
        int asked = 0;
        QTimer answer;
        connect(&answer, &QTimer::timeout, dialog, [dialog, &asked] {
            for (QMessageBox *question : dialog->findChildren<QMessageBox *>())
                if (question->isVisible()) {
                    ++asked;
                    question->button(QMessageBox::Yes)->click();
                }
        });
        answer.start(20);
        calibrate->click();
        answer.stop();
        QCOMPARE(asked, 1);
        QVERIFY(run->isRunning());
        QVERIFY(!byHand->isEnabled());
        QVERIFY(!calibrate->isEnabled());
        QVERIFY(stopButton->isEnabled());

        // The cross burns, then the run waits for the hand: at once when
        // ticked (no picture taken), saying why after a search that missed.
        QTRY_VERIFY_WITH_TIMEOUT(!hand.isEmpty() || !failed.isEmpty(), 300000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(hand.size(), 1);
        const QString bring
            = QStringLiteral("Bring the cross into view with the Move panel, then press Continue");
        const int pictures = sim->received().count("C01");
        if (ticked) {
            QCOMPARE(state->text(), bring);
            QCOMPARE(pictures, 0);
        } else {
            QVERIFY2(state->text().endsWith(QStringLiteral("focus first.\n") + bring),
                     qPrintable(state->text()));
            QVERIFY(pictures >= 25);
        }
        QVERIFY(proceed->isEnabled());
        QVERIFY(stopButton->isEnabled());
        // The Move panel came up, its moves open during the run.
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(machine->isCameraRunOn());
        QVERIFY(machine->handMovesAllowed());
        QTRY_VERIFY_WITH_TIMEOUT(panel->shutReason().isEmpty(), 10000);

        if (stop) {
            QVERIFY(press(dialog, Qt::Key_T));
            QTRY_VERIFY(!failed.isEmpty());
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Calibration stopped."));
            QCOMPARE(state->text(), QStringLiteral("Calibration stopped."));
            QVERIFY(!run->isRunning());
            QVERIFY(!proceed->isEnabled());
            QVERIFY(!stopButton->isEnabled());
            QVERIFY(!machine->isCameraRunOn());
            QVERIFY(!machine->handMovesAllowed());
            QTRY_COMPARE_WITH_TIMEOUT(machine->activity(), MachineActivity::Idle, 20000);
            // Free for the next run, and nothing was calibrated.
            QTRY_VERIFY(calibrate->isEnabled());
            QVERIFY(byHand->isEnabled());
            QVERIFY(!run->isCalibrated());
            QCOMPARE(calibrated, 0);
            QVERIFY(panel->shutReason().isEmpty());
            return;
        }

        // Brought into view as a user would: the position typed, Go To,
        // then one step along X with its arrow button; the cross ends up
        // off the picture's centre.
        const CameraModel truth = WorldCamera::modelOf(world.lens);
        const QPointF there = Mark - truth.offset + QPointF(3, -3);
        const QPointF typed(std::round(there.x() * 100) / 100 - 1,
                            std::round(there.y() * 100) / 100);
        child<QDoubleSpinBox>(panel, "xBox")->setValue(typed.x());
        child<QDoubleSpinBox>(panel, "yBox")->setValue(typed.y());
        child<QPushButton>(panel, "goToButton")->click();
        // A step pressed while a move is still under way is dropped: wait
        // for its end.
        const auto still = [machine] { return machine->runActivity() == MachineActivity::Idle; };
        QTRY_VERIFY_WITH_TIMEOUT(
            panel->headOnBed() && distance(*panel->headOnBed(), typed) < 0.01 && still(), 20000);
        panel->setStep(1);
        child<QPushButton>(panel, "rightButton")->click();
        const QPointF stepped = typed + QPointF(1, 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            panel->headOnBed() && distance(*panel->headOnBed(), stepped) < 0.01 && still(), 20000);
        // The run still waits, and took no picture meanwhile.
        QVERIFY(run->isWaitingForHand());
        QCOMPARE(sim->received().count("C01"), pictures);

        QVERIFY(press(dialog, Qt::Key_N));
        QTRY_VERIFY(!proceed->isEnabled());
        QVERIFY(!machine->handMovesAllowed());
        QTRY_VERIFY_WITH_TIMEOUT(calibrated > 0 || !failed.isEmpty(), 300000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(calibrated, 1);
        QCOMPARE(hand.size(), 1);
        QVERIFY(run->isCalibrated());
        QCOMPARE(run->markPosition(), Mark);
        // The first picture was taken where the hand left the head.
        QVERIFY(sim->received().contains(QStringLiteral("G0X%1Y%2")
                                             .arg(stepped.x(), 0, 'f', 2)
                                             .arg(stepped.y(), 0, 'f', 2)
                                             .toLatin1()));
        QCOMPARE(run->detections().size(), run->gridSize * run->gridSize);
        const CameraModel fit = run->model();
        QVERIFY2(distance(fit.offset, truth.offset) <= 0.12,
                 qPrintable(QString::number(distance(fit.offset, truth.offset))));
        QCOMPARE(state->text(), QStringLiteral("Calibrated. Check it, or save it."));
        QVERIFY(!proceed->isEnabled());
        QVERIFY(!stopButton->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(machine->activity(), MachineActivity::Idle, 20000);
        QTRY_VERIFY(calibrate->isEnabled());
        QVERIFY(!machine->isCameraRunOn());
    }
}

QTEST_MAIN(TestCalibrationDialog)
#include "tst_calibrationdialog.moc"
