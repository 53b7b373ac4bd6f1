// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The doors of the main window, with the whole machine stack behind it and
// simulated machines on pseudo-terminals: the menus and when their items
// work, the status line, the firmware update dialog from chosen files to the
// machine's flash, the origin offset dialog, saving the picture, and the
// window places remembered.
#include "app/firmwaredialog.h"
#include "app/mainwindow.h"
#include "app/offsetdialog.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"
#include "srecordwriter.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <opencv2/core/version.hpp>

using SRecordWriter::randomBytes;
using SRecordWriter::Regions;
using SRecordWriter::sRecordImage;

namespace {

class Window : public MainWindow
{
public:
    using MainWindow::firmwareDialog;
    using MainWindow::machine;
    using MainWindow::offsetDialog;

    QAction *action(const char *name) const { return findChild<QAction *>(name); }
    QString statusLineText() const { return findChild<QLabel *>("statusLine")->text(); }
    QString dotTip() const { return findChild<QLabel *>("connectionColorLabel")->toolTip(); }
    QString stateText() const { return findChild<QLabel *>("connectionStateLabel")->text(); }
    QPushButton *button() const { return findChild<QPushButton *>("captureButton"); }
};

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// Answers the next message box with objectName by pressing button; the
// box's text is kept in *text.
void answerBox(const QString &objectName, QMessageBox::StandardButton button, QString *text)
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, objectName, button, text] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || box->objectName() != objectName || !box->isVisible())
                continue;
            if (text)
                *text = box->text();
            poll->deleteLater();
            box->button(button)->click();
            return;
        }
    });
    poll->start(20);
}

template<typename T>
T *child(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

} // namespace

class TestMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void noMachine();
    void imageVerdicts_data();
    void imageVerdicts();
    void firmwareUpdateEndToEnd();
    void brokenFileSendsNothing();
    void unplugDuringUpdate();
    void offsetRoundTrip();
    void offsetReadFailure();
    void connectedStatus_data();
    void connectedStatus();
    void savePicture();
    void placesRemembered();

private:
    QTemporaryDir dir;
    QString goodController;
    QString goodModule;
    Regions regions;
    QByteArray module;
};

void TestMenus::initTestCase()
{
    QVERIFY(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    QCoreApplication::setOrganizationName(QStringLiteral("LensivoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("menus"));

    regions = {{0x08004000, randomBytes(9000, 21)}, {0x08020000, randomBytes(4000, 22)}};
    module = randomBytes(60000, 23);
    goodController = dir.filePath("controller.mot");
    goodModule = dir.filePath("module.bin");
    QVERIFY(writeFile(goodController, sRecordImage(regions)));
    QVERIFY(writeFile(goodModule, module));
}

// Nothing connected: the status line says so with the remedy, the dot's
// tooltip says the same, and only what works without a machine is enabled.
void TestMenus::noMachine()
{
    SimPorts none;
    Window window;
    window.show();
    QVERIFY(window.statusLineText().startsWith("No machine found — plug in"));
    QCOMPARE(window.dotTip(), window.statusLineText());
    QVERIFY(!window.action("updateFirmwareAction")->isEnabled());
    QVERIFY(!window.action("originOffsetAction")->isEnabled());
    QVERIFY(!window.action("savePictureAction")->isEnabled());
    QVERIFY(window.action("debugConsoleAction")->isEnabled());
    QVERIFY(window.action("quitAction")->isEnabled());
    QCOMPARE(window.action("savePictureAction")->shortcut(), QKeySequence("Ctrl+S"));
    QCOMPARE(window.action("quitAction")->shortcut(), QKeySequence("Ctrl+Q"));
    QCOMPARE(window.action("debugConsoleAction")->shortcut(), QKeySequence("Ctrl+D"));
    // The layout's own widgets are untouched.
    QCOMPARE(window.stateText(), QStringLiteral("Disconnected"));

    const QString about = MainWindow::aboutText();
    QVERIFY(about.contains(QStringLiteral("0.0.4")));
    QVERIFY(about.contains(QString::fromLatin1(qVersion())));
    QVERIFY(about.contains(QStringLiteral(CV_VERSION)));
    for (const char *keys : {"Ctrl+S", "Ctrl+D", "Ctrl+Q"})
        QVERIFY(about.contains(QLatin1String(keys)));
}

void TestMenus::imageVerdicts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("contents"); // "<huge>" is special
    QTest::addColumn<QString>("verdict"); // empty: the file passes

    // Every verdict is tested in tst_firmwareimages; here, that the dialog
    // shows each kind's and opens Start only for two good files.
    QByteArray badChecksum = sRecordImage({{0x08004000, randomBytes(64, 5)}});
    const int at = badChecksum.indexOf("\r\nS3") + 20;
    badChecksum[at] = badChecksum.at(at) == '0' ? '1' : '0';

    QTest::newRow("controller fine") << "controller" << sRecordImage(regions) << QString();
    QTest::newRow("controller bad checksum")
        << "controller" << badChecksum << "Not a valid controller image";
    QTest::newRow("controller huge") << "controller" << QByteArray("<huge>") << "too large";
    QTest::newRow("module fine") << "module" << randomBytes(3000, 2) << QString();
    QTest::newRow("module text") << "module" << sRecordImage(regions) << "text file";
}

// Each file is judged as soon as it is chosen; Start is possible only when
// both pass (and a machine that takes them is connected and at rest).
void TestMenus::imageVerdicts()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, contents);
    QFETCH(QString, verdict);

    static int serial = 0;
    QString path = dir.filePath(QStringLiteral("verdict%1").arg(++serial));
    if (contents == "<huge>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(Machine::MaxFirmwareImageBytes + 1));
    } else {
        QVERIFY(writeFile(path, contents));
    }

    Machine machine;
    FirmwareDialog dialog(&machine);
    dialog.setControllerPath(kind == "controller" ? path : goodController);
    dialog.setModulePath(kind == "module" ? path : goodModule);
    const QString shown
        = child<QLabel>(&dialog, kind == "controller" ? "controllerVerdict" : "moduleVerdict")
              ->text();
    // With both files good only the missing machine keeps Start shut, and
    // it says so.
    const auto *start = child<QPushButton>(&dialog, "startButton");
    const bool startable = start->toolTip() == QStringLiteral("no machine is connected");
    QVERIFY(!start->isEnabled());
    if (verdict.isEmpty()) {
        QVERIFY2(startable, qPrintable(shown));
        QVERIFY(shown.contains(kind == "controller" ? "Controller image:" : "Module image:"));
    } else {
        QVERIFY(!startable);
        QVERIFY2(shown.contains(verdict), qPrintable(shown));
    }
}

// From the menu to the machine's flash: confirmation, progress rising to
// 100 %, capture and a second update unavailable meanwhile, closing asks
// first, the result in words, and the flash holding exactly the files.
void TestMenus::firmwareUpdateEndToEnd()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY2(sim, qPrintable(ports.lastError()));
    Window window;
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
    QTRY_VERIFY(window.action("updateFirmwareAction")->isEnabled());

    window.action("updateFirmwareAction")->trigger();
    FirmwareDialog *dialog = window.firmwareDialog;
    QVERIFY(dialog && dialog->isVisible());
    dialog->setControllerPath(goodController);
    dialog->setModulePath(goodModule);
    auto *start = child<QPushButton>(dialog, "startButton");
    QVERIFY(start->isEnabled());

    // Declining the confirmation sends nothing.
    QString question;
    answerBox("confirmUpdate", QMessageBox::Cancel, &question);
    start->click();
    QVERIFY(question.contains("do not unplug the machine or close Lensivo until it finishes"));
    QVERIFY(!dialog->isRunning());

    QSignalSpy progress(window.machine, &Machine::firmwareUpdateProgressed);
    QSignalSpy finished(window.machine, &Machine::firmwareUpdateFinished);
    auto *bar = child<QProgressBar>(dialog, "progressBar");
    QList<int> barValues;
    connect(bar, &QProgressBar::valueChanged, this, [&barValues](int v) { barValues << v; });
    answerBox("confirmUpdate", QMessageBox::Ok, nullptr);
    start->click();
    QVERIFY(dialog->isRunning());

    // Meanwhile: no capture, no second update, closing asks first.
    QVERIFY(!window.button()->isEnabled());
    QVERIFY(!window.action("updateFirmwareAction")->isEnabled());
    QVERIFY(!window.machine->updateFirmware(goodController, goodModule));
    QSignalSpy jobs(window.machine, &Machine::sendGCode);
    QSignalSpy maintenance(window.machine, &Machine::sendMaintenanceGCode);
    window.machine->start(QStringLiteral("G0X1"));
    window.machine->goToOrigin();
    QCOMPARE(jobs.count(), 0);
    QCOMPARE(maintenance.count(), 0);
    QString closeQuestion;
    answerBox("confirmClose", QMessageBox::Cancel, &closeQuestion);
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(closeQuestion.contains("firmware update is running"));

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!dialog->isRunning());
    QVERIFY2(child<QLabel>(dialog, "resultLabel")->text().startsWith("Firmware updated"),
             qPrintable(child<QLabel>(dialog, "resultLabel")->text()));

    // Progress: bytes sent never go back, reach the whole, with stages.
    QVERIFY(progress.count() > 5);
    qint64 last = -1;
    QStringList stages;
    for (const QList<QVariant> &report : progress) {
        const qint64 sent = report.at(1).toLongLong();
        QVERIFY(sent >= last);
        last = sent;
        if (!stages.contains(report.at(0).toString()))
            stages << report.at(0).toString();
    }
    qint64 total = module.size();
    for (const auto &region : regions)
        total += region.data.size();
    QCOMPARE(progress.last().at(1).toLongLong(), total);
    QCOMPARE(progress.last().at(2).toLongLong(), total);
    QCOMPARE(stages,
             QStringList({"Controller: announcing", "Controller: sectors", "Controller: blocks",
                          "Controller: writing", "Module: sending", "Module: writing", "Done"}));
    QVERIFY(!barValues.isEmpty());
    QVERIFY(std::is_sorted(barValues.cbegin(), barValues.cend()));
    QCOMPARE(bar->value(), 100);

    const SimFlash flash = sim->with<SimFamilyB>([](SimFamilyB &b) { return b.flash; });
    QVERIFY2(flash.protocolErrors.isEmpty(), qPrintable(flash.protocolErrors.join("; ")));
    for (const auto &region : regions)
        QVERIFY(flash.memory(region.address, region.data.size()) == region.data);
    QVERIFY(flash.module == module);
    QVERIFY(flash.controllerWritten && flash.moduleWritten && flash.moduleClosed);

    // Capture and the menu item are back.
    QTRY_VERIFY(window.button()->isEnabled());
    QVERIFY(window.action("updateFirmwareAction")->isEnabled());
}

// A file that fails its check is never offered to the machine.
void TestMenus::brokenFileSendsNothing()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY2(sim, qPrintable(ports.lastError()));
    Window window;
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
    window.showFirmwareDialog();
    const QString broken = dir.filePath("broken.mot");
    QVERIFY(writeFile(broken, "S0030000FC\r\nS3 this is not a record\r\n"));
    window.firmwareDialog->setControllerPath(broken);
    window.firmwareDialog->setModulePath(goodModule);
    QVERIFY(!child<QPushButton>(window.firmwareDialog, "startButton")->isEnabled());
    sim->clearReceived();
    window.firmwareDialog->startUpdate(); // as if Start were pressed anyway
    QVERIFY(!window.firmwareDialog->isRunning());
    QVERIFY(!window.machine->isUpdatingFirmware());
    // The machine keeps being polled and is sent no update.
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().count('?') >= 3, 5000);
    QVERIFY(!sim->received().contains("U01"));
    QVERIFY(!sim->received().contains("U11"));
}

// The cable pulled half way through: the dialog reports the failure, the
// window goes to Disconnected and comes back when the machine returns.
void TestMenus::unplugDuringUpdate()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY2(sim, qPrintable(ports.lastError()));
    sim->with<SimFamilyB>([](SimFamilyB &b) {
        b.flash.faultStage = SimFlash::Block;
        b.flash.fault = SimFlash::HangUp;
    });
    Window window;
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
    window.showFirmwareDialog();
    window.firmwareDialog->setControllerPath(goodController);
    window.firmwareDialog->setModulePath(goodModule);
    answerBox("confirmUpdate", QMessageBox::Ok, nullptr);
    window.firmwareDialog->startUpdate();
    QVERIFY(window.firmwareDialog->isRunning());

    QTRY_VERIFY_WITH_TIMEOUT(!window.firmwareDialog->isRunning(), 60000);
    const QString result = child<QLabel>(window.firmwareDialog, "resultLabel")->text();
    QVERIFY2(result.startsWith("Update failed"), qPrintable(result));
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Disconnected"), 15000);
    QVERIFY(!window.machine->isUpdatingFirmware());

    sim->with<SimFamilyB>([](SimFamilyB &b) { b.flash.faultStage = SimFlash::NoStage; });
    QVERIFY(sim->plugIn());
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
}

// Read, change, write: the machine stores what the dialog shows, and the
// dialog says it took it; a refused write is reported as not taken.
void TestMenus::offsetRoundTrip()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY2(sim, qPrintable(ports.lastError()));
    sim->with<SimFamilyB>([](SimFamilyB &b) {
        b.offsets.x = 5.0;
        b.offsets.y = -3.25;
    });
    Window window;
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
    QTRY_VERIFY(window.action("originOffsetAction")->isEnabled());
    window.action("originOffsetAction")->trigger();
    OffsetDialog *dialog = window.offsetDialog;
    QVERIFY(dialog);
    auto *status = child<QLabel>(dialog, "statusLabel");
    auto *x = child<QDoubleSpinBox>(dialog, "xSpin");
    auto *y = child<QDoubleSpinBox>(dialog, "ySpin");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->hasValues(), 15000);
    QCOMPARE(dialog->shownOffset(), QPointF(5.0, -3.25));
    QCOMPARE(x->text(), QStringLiteral("5.00 mm"));
    QCOMPARE(x->maximum(), MachineConfig::MaxOffsetMm);
    QVERIFY(x->minimum() < -MachineConfig::MaxOffsetMm + 0.001);

    x->setValue(12.34);
    y->setValue(-7.5);
    child<QPushButton>(dialog, "writeButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("The machine took the offset."),
                              15000);
    QCOMPARE(sim->with<SimFamilyB>([](SimFamilyB &b) { return QPointF(b.offsets.x, b.offsets.y); }),
             QPointF(12.34, -7.5));

    sim->with<SimFamilyB>([](SimFamilyB &b) { b.offsets.refuse("P06"); });
    x->setValue(1.0);
    child<QPushButton>(dialog, "writeButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("The machine did not take the offset"),
                             15000);
    QCOMPARE(dialog->shownOffset(), QPointF(12.34, -7.5));

    // What was typed outlives the machine; only its read-back is in doubt.
    x->setValue(3.5);
    y->setValue(-1.25);
    sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("The machine was disconnected"), 15000);
    QCOMPARE(x->value(), 3.5);
    QCOMPARE(y->value(), -1.25);
    QVERIFY(!child<QPushButton>(dialog, "writeButton")->isEnabled());
}

// A read the machine does not answer with a number shows no number at all.
void TestMenus::offsetReadFailure()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY2(sim, qPrintable(ports.lastError()));
    sim->with<SimFamilyB>([](SimFamilyB &b) { b.offsets.replies.insert("G15", "abc"); });
    Window window;
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
    window.showOffsetDialog();
    auto *status = child<QLabel>(window.offsetDialog, "statusLabel");
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Reading failed"), 15000);
    QVERIFY(!window.offsetDialog->hasValues());
    QCOMPARE(child<QDoubleSpinBox>(window.offsetDialog, "xSpin")->text(), QStringLiteral("—"));
    QVERIFY(!child<QPushButton>(window.offsetDialog, "writeButton")->isEnabled());
}

void TestMenus::connectedStatus_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("warning");
    QTest::newRow("supported") << "1.1.0" << QString();
    QTest::newRow("too old") << "1.0.3"
                             << " — firmware 1.0.3 is older than this program supports — "
                                "Machine ▸ Update Firmware…";
    QTest::newRow("too new") << "1.2.0"
                             << " — firmware 1.2.0 is newer than this program supports";
}

// Connected: model, firmware and port, and the connection check's verdict
// with what to do.
void TestMenus::connectedStatus()
{
    QFETCH(QString, version);
    QFETCH(QString, warning);
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB(QStringLiteral("VovereZarid"), version);
    QVERIFY2(sim, qPrintable(ports.lastError()));
    Window window;
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
    const QString expected
        = QStringLiteral("VovereZarid %1 on %2").arg(version, sim->portPath()) + warning;
    QTRY_VERIFY_WITH_TIMEOUT(window.statusLineText().startsWith(expected), 5000);
    QCOMPARE(window.dotTip(), window.statusLineText());
}

// Save Picture is there once a picture was shown, and writes the picture
// with the zoom crop and the Laplacian on one sheet.
void TestMenus::savePicture()
{
    SimPorts none;
    Window window;
    QVERIFY(window.pictureSheet().isNull());
    QVERIFY(!window.savePicture(dir.filePath("none.png")));

    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int x = 0; x < 1600; x += 40)
        for (int y = 0; y < 1200; ++y)
            picture.setPixel(x, y, qRgb(0, 0, 0));
    window.button()->setChecked(true);
    window.onCaptureFinished(picture, NoCaptureError);
    QVERIFY(window.action("savePictureAction")->isEnabled());

    const QString path = dir.filePath("sheet.png");
    QVERIFY(window.savePicture(path));
    QImage sheet(path);
    QCOMPARE(sheet.size(), QSize(2400, 1200));
    QCOMPARE(sheet.copy(0, 0, 1600, 1200).convertToFormat(QImage::Format_RGB32), picture);
    // The Laplacian of the stripes is bright at the edges, not empty.
    const QImage lower = sheet.copy(1600, 600, 800, 600).convertToFormat(QImage::Format_Grayscale8);
    int bright = 0;
    for (int x = 0; x < lower.width(); ++x)
        bright += qGray(lower.pixel(x, 300)) > 128;
    QVERIFY(bright > 10);
}

// The main window and the debug window come back where they were.
void TestMenus::placesRemembered()
{
    SimPorts none;
    QRect mainPlace;
    QRect debugPlace;
    {
        Window window;
        window.show();
        window.setGeometry(100, 120, 700, 530);
        window.showDebugWindow();
        QWidget *debug = window.findChild<QMainWindow *>("DebugWindow");
        QVERIFY(debug);
        debug->setGeometry(200, 90, 900, 640);
        mainPlace = window.geometry();
        debugPlace = debug->geometry();
        QVERIFY(window.close());
    }
    Window again;
    again.show();
    QCOMPARE(again.geometry().size(), mainPlace.size());
    again.showDebugWindow();
    QCOMPARE(again.findChild<QMainWindow *>("DebugWindow")->geometry().size(), debugPlace.size());
    QSettings settings;
    QCOMPARE(settings.allKeys().size(), 2); // nothing else is stored
}

QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
