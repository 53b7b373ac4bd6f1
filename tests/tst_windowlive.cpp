// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The main window with the whole machine stack behind it: simulated machines
// come and go on pseudo-terminals, and the window follows.
#include "app/mainwindow.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

class LiveWindow : public MainWindow
{
public:
    using MainWindow::machine;

    QPushButton *button() const { return findChild<QPushButton *>("captureButton"); }
    QString stateText() const { return findChild<QLabel *>("connectionStateLabel")->text(); }
    QString dotSheet() const { return findChild<QLabel *>("connectionColorLabel")->styleSheet(); }
};

// The capture request as the family-B machine receives it: the switch to
// command mode, then the command.
const QByteArray CaptureRequest = QByteArray(1, SimFamilyB::CommandModeChar) + "C01\n";

} // namespace

class TestWindowLive : public QObject
{
    Q_OBJECT

private slots:
    void familyA();
    void familyB();
};

#define VERIFY_STATE(window, label, dot, caption, checked, enabled)                                \
    do {                                                                                           \
        QCOMPARE((window).stateText(), QStringLiteral(label));                                     \
        QCOMPARE((window).dotSheet(), QStringLiteral(dot));                                        \
        QCOMPARE((window).button()->text(), QStringLiteral(caption));                              \
        QCOMPARE((window).button()->isChecked(), checked);                                         \
        QCOMPARE((window).button()->isEnabled(), enabled);                                         \
    } while (false)

void TestWindowLive::familyA()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyA();
    QVERIFY(sim);
    LiveWindow window;
    window.show();
    VERIFY_STATE(window, "Disconnected", "background-color:red", "Start", false, false);

    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 10000);
    VERIFY_STATE(window, "Connected", "background-color:green", "Start", false, true);

    // No camera on this family: the click is undone and nothing is asked.
    QSignalSpy captureSpy(window.machine, &Machine::capture);
    QTest::mouseClick(window.button(), Qt::LeftButton);
    VERIFY_STATE(window, "Connected", "background-color:green", "Start", false, true);
    QCOMPARE(captureSpy.count(), 0);
    // The machine is still polled, and was asked for nothing else.
    sim->clearReceived();
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("?\n"), 5000);
    QVERIFY(!sim->received().contains("C01"));

    sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Disconnected"), 5000);
    VERIFY_STATE(window, "Disconnected", "background-color:red", "Start", false, false);

    QVERIFY(sim->plugIn());
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 10000);
    VERIFY_STATE(window, "Connected", "background-color:green", "Start", false, true);
}

void TestWindowLive::familyB()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY(sim);
    LiveWindow window;
    window.show();
    QSignalSpy captureSpy(window.machine, &Machine::capture);
    QSignalSpy capturedSpy(window.machine, &Machine::captured);
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 10000);
    VERIFY_STATE(window, "Connected", "background-color:green", "Start", false, true);

    // Pressing the button asks the machine for a picture at once.
    sim->clearReceived();
    QTest::mouseClick(window.button(), Qt::LeftButton);
    VERIFY_STATE(window, "Capturing", "background-color:yellow", "Stop", true, true);
    QCOMPARE(captureSpy.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains(CaptureRequest), 5000);

    // Connected again while capturing: the window drops back to its
    // connected state and requests no further picture once this one is in.
    emit window.machine->connected();
    VERIFY_STATE(window, "Connected", "background-color:green", "Start", false, true);
    QTRY_VERIFY_WITH_TIMEOUT(sim->with<SimFamilyB>([](SimFamilyB &firmware) {
        return firmware.mode() == SimFamilyB::GCodeMode;
    }),
                             10000);
    // Whatever the machine answered, a result came back through the facade.
    QTRY_COMPARE(capturedSpy.count(), 1);
    QTest::qWait(300);
    QCOMPARE(captureSpy.count(), 1);
    QCOMPARE(sim->received().count(CaptureRequest), 1);
    VERIFY_STATE(window, "Connected", "background-color:green", "Start", false, true);

    // Unplugged while capturing: disconnected, button released.
    QTest::mouseClick(window.button(), Qt::LeftButton);
    VERIFY_STATE(window, "Capturing", "background-color:yellow", "Stop", true, true);
    sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Disconnected"), 5000);
    VERIFY_STATE(window, "Disconnected", "background-color:red", "Start", false, false);
    const int requests = captureSpy.count();
    QTest::qWait(300);
    QCOMPARE(captureSpy.count(), requests);
}

QTEST_MAIN(TestWindowLive)
#include "tst_windowlive.moc"
