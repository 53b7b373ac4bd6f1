// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/mainwindow.h"

#include "app/applog.h"
#include "app/bedview.h"
#include "app/calibrationdialog.h"
#include "app/debugwindow.h"
#include "app/firmwaredialog.h"
#include "app/focusmeter.h"
#include "app/jobwindow.h"
#include "app/movepanel.h"
#include "app/offsetdialog.h"
#include "app/translations.h"
#include "app/version.h"
#include "job/toolpath.h"
#include "job/toolpathreader.h"
#include "machine/bedscan.h"
#include "machine/machine.h"
#include "ui_mainwindow.h"
#include "vision/focusfigure.h"
#include "vision/laplacian.h"
#include "vision/zoomcrop.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

#include <opencv2/core/version.hpp>

// Kept as a QVersionNumber built once from the three parts; the version label and the About text
// both print it through toString(), so the two can't disagree.
const QVersionNumber MainWindow::appVersion(LensivoVersion::major, LensivoVersion::minor,
                                            LensivoVersion::patch);

namespace {
// The zoom point and the crop are worked out in this frame, whatever the size
// of the captured picture.
constexpr int FrameWidth = ZoomCrop::FrameWidth;
constexpr int FrameHeight = ZoomCrop::FrameHeight;
// Delay between a shown result and the next request of continuous capture.
constexpr int CaptureIntervalMs = 100;
// How long a refusal stays in the status bar.
constexpr int RefusalShownMs = 8000;

// These strings are where the geometry lives in the user's settings. closeEvent writes them, and
// the constructor and showDebugWindow read them back, so a changed string makes the stored
// position and size be ignored.
const QString MainGeometryKey = QStringLiteral("mainWindow/geometry");
const QString DebugGeometryKey = QStringLiteral("debugWindow/geometry");

} // namespace

// The order in here matters. The fixed pictures and the focus meter must exist before
// clearPreviewLabels uses them, and the machine before anything connects to it. The menus and the
// status line must exist before the first updateActions, which dereferences the actions,
// statusLine and machine without a null check.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    focusMeter = new FocusMeter(ui->statusFrame);
    // Inserting at the button's own index pushes the button one place on, so the meter sits
    // directly before it in the layout.
    ui->horizontalLayout_3->insertWidget(ui->horizontalLayout_3->indexOf(ui->captureButton),
                                         focusMeter);

    // An Indexed8 picture stores palette indices: colour 0 is set to an opaque dark grey, then
    // fill(0) gives every pixel that index. The three fixed pictures are recognised later by their
    // cacheKey(), so they must not be painted on or otherwise modified once they are in use; a
    // modification gives an image a new key.
    noPictureImage = QImage(FrameWidth, FrameHeight, QImage::Format_Indexed8);
    noPictureImage.setColor(0, 0xff202020);
    noPictureImage.fill(0);

    cameraErrorImage = QImage(FrameWidth, FrameHeight, QImage::Format_RGB32);
    {
        // QPainter can't draw on an Indexed8 image, hence RGB32 here. The braces end the painter
        // before the image is used or copied anywhere.
        QPainter painter(&cameraErrorImage);
        painter.fillRect(QRect(0, 0, FrameWidth, FrameHeight), QColor::fromRgba(0xffa02828));
    }
    dataErrorImage = QImage(FrameWidth, FrameHeight, QImage::Format_RGB32);
    {
        QPainter painter(&dataErrorImage);
        painter.fillRect(QRect(0, 0, FrameWidth, FrameHeight), QColor::fromRgba(0xff2828a0));
    }
    // Held in frame coordinates, not label or picture pixels; the start value is the middle of the
    // frame.
    zoomCenter = QPoint(FrameWidth / 2, FrameHeight / 2);

    ui->versionLabel->setText(tr("Version %1").arg(appVersion.toString()));
    describeForScreenReaders();
    keepStateWordWhole();

    clearPreviewLabels();
    // Neither this call nor the one before it touches the machine, which does not exist yet. The
    // button's toggled signal is not connected yet either, so setChecked() in changeState can't
    // reach updateActions this early.
    changeState(Disconnected);

    // Made without a parent, so Qt does not delete it with the window's children; the destructor
    // does so at a point of its choosing.
    machine = new Machine;
    // The facade is the timer's parent, so a pending request dies with it.
    captureTimer = new QTimer(machine);
    // Single shot, because onCaptureFinished starts it anew after each result. A slow camera thus
    // stretches the loop instead of piling up requests.
    captureTimer->setSingleShot(true);
    captureTimer->setInterval(CaptureIntervalMs);
    connect(captureTimer, &QTimer::timeout, this, [this] {
        if (!ui->captureButton->isChecked())
            return;
        // The camera may have been switched off meanwhile (a job started).
        // Without a machine the request reaches nothing, and the loss of the
        // machine ends the loop by itself.
        if (machine->isConnected()) {
            // Two things end the loop here: a refusal, whose reason is shown in the status bar,
            // and a camera that is simply off, where the reason may be empty and endCapture then
            // shows no message.
            const QString reason = machine->refusal(MachineRequest::Capture);
            if (!machine->isCameraOn() || !reason.isEmpty()) {
                endCapture(reason);
                return;
            }
        }
        requestCapture();
    });
    // Must come before the updateActions connections below. Slots run in the order they were
    // connected, so on connected and disconnected connectionChanged sets the button's basic state
    // first and updateActions then corrects it for the machine's activity.
    setupSignalSlotConnections();

    createMenus();
    setAcceptDrops(true);
    statusLine = new QLabel(this);
    statusLine->setObjectName(QStringLiteral("statusLine"));
    statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A diagnosis with its remedy is longer than the window is wide.
    statusLine->setWordWrap(true);
    statusBar()->addWidget(statusLine, 1);
    // updateActions works everything out from the machine's present state, so any number of
    // signals may lead to it and an extra call does no harm.
    connect(machine, &Machine::connected, this, &MainWindow::updateActions);
    connect(machine, &Machine::disconnected, this, &MainWindow::updateActions);
    connect(machine, &Machine::machineStateDidUpdated, this, &MainWindow::updateActions);
    connect(machine, &Machine::firmwareUpdateFrom, this, &MainWindow::updateActions);
    connect(machine, &Machine::diagnosisChanged, this, &MainWindow::updateActions);
    connect(machine, &Machine::firmwareUpdateFinished, this, &MainWindow::updateActions);
    connect(machine, &Machine::safetyChanged, this, &MainWindow::updateActions);
    // Only a capture the button still shows as running is ended here. When the connection is lost,
    // isConnected() is false and connectionChanged resets the button instead.
    connect(machine, &Machine::activityChanged, this, [this] {
        // A job, a maintenance move or a stop switched the camera off.
        if (ui->captureButton->isChecked() && machine->isConnected() && !machine->isCameraOn())
            endCapture(QString());
        updateActions();
    });
    // The machine may turn a request down after it was sent, even though the checks before sending
    // let it pass. Refusals of other requests are not handled here.
    connect(machine, &Machine::requestRefused, this,
            [this](MachineRequest request, const QString &reason) {
                if (request == MachineRequest::Capture)
                    endCapture(reason);
            });
    // toggled also fires when code calls setChecked(), so the button's tooltip and enabled state
    // follow changes made by changeState as well as clicks.
    connect(ui->captureButton, &QPushButton::toggled, this, &MainWindow::updateActions);
    updateActions();

    // On a first start the setting is absent and the byte array empty; restoreGeometry then
    // returns false and leaves the default size and position.
    restoreGeometry(QSettings().value(MainGeometryKey).toByteArray());
}

// Builds the menus once. The actions that updateActions enables and disables are kept in members;
// the object names give each one a fixed handle that does not change with the translated text.
void MainWindow::createMenus()
{
    QMenu *file = ui->menuBar->addMenu(tr("&File"));
    openJobAction = file->addAction(tr("&Open Job…"));
    openJobAction->setObjectName(QStringLiteral("openJobAction"));
    openJobAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(openJobAction, &QAction::triggered, this, [this] { showJobWindow()->chooseFile(); });
    // Filled each time it opens: another window may have opened a job since.
    QMenu *recent = file->addMenu(tr("Recent &Jobs"));
    recent->setObjectName(QStringLiteral("recentJobsMenu"));
    connect(recent, &QMenu::aboutToShow, this, [this, recent] {
        // Removes the entries of the last opening; without it the list would grow by a full copy
        // each time. The menu owns these actions, so clear() deletes them too.
        recent->clear();
        const QStringList paths = JobWindow::recentJobs();
        for (int i = 0; i < paths.size(); ++i) {
            const QString path = paths.at(i);
            // &1 to &8: each entry has its key.
            QAction *entry = recent->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(
                QFileInfo(path).fileName().replace(QLatin1Char('&'), QStringLiteral("&&"))));
            entry->setToolTip(path);
            entry->setData(path);
            // The path is captured by value because the list it came from is gone by the time the
            // entry is clicked.
            connect(entry, &QAction::triggered, this,
                    [this, path] { showJobWindow()->open(path); });
        }
        if (paths.isEmpty())
            recent->addAction(tr("No jobs opened yet"))->setEnabled(false);
    });
    recent->setToolTipsVisible(true);
    savePictureAction = file->addAction(tr("&Save Picture…"));
    savePictureAction->setObjectName(QStringLiteral("savePictureAction"));
    savePictureAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(savePictureAction, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, tr("Save Picture (picture, zoom and Laplacian on one sheet)"),
            QStringLiteral("lensivo-picture.png"), tr("PNG image (*.png)"));
        // An empty path means the dialog was cancelled, which is no error and gets no message.
        if (path.isEmpty())
            return;
        if (!savePicture(path))
            QMessageBox::warning(this, tr("Save Picture"),
                                 tr("The picture could not be saved to %1.").arg(path));
    });
    file->addSeparator();
    quitAction = file->addAction(tr("&Quit"));
    quitAction->setObjectName(QStringLiteral("quitAction"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Quitting goes through close(), so closeEvent still asks about a running firmware update and
    // stores the window geometry.
    connect(quitAction, &QAction::triggered, this, &QWidget::close);

    QMenu *machineMenu = ui->menuBar->addMenu(tr("&Machine"));
    // A disabled entry says why in its tooltip.
    machineMenu->setToolTipsVisible(true);
    updateFirmwareAction = machineMenu->addAction(tr("Update &Firmware…"));
    updateFirmwareAction->setObjectName(QStringLiteral("updateFirmwareAction"));
    connect(updateFirmwareAction, &QAction::triggered, this, &MainWindow::showFirmwareDialog);
    originOffsetAction = machineMenu->addAction(tr("&Origin Offset…"));
    originOffsetAction->setObjectName(QStringLiteral("originOffsetAction"));
    connect(originOffsetAction, &QAction::triggered, this, &MainWindow::showOffsetDialog);
    cameraCalibrationAction = machineMenu->addAction(tr("Camera &Calibration…"));
    cameraCalibrationAction->setObjectName(QStringLiteral("cameraCalibrationAction"));
    connect(cameraCalibrationAction, &QAction::triggered, this, &MainWindow::showCalibrationDialog);
    machineMenu->addSeparator();
    debugConsoleAction = machineMenu->addAction(tr("&Debug Console"));
    debugConsoleAction->setObjectName(QStringLiteral("debugConsoleAction"));
    debugConsoleAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(debugConsoleAction, &QAction::triggered, this, &MainWindow::showDebugWindow);
    jobWindowAction = machineMenu->addAction(tr("&Job…"));
    jobWindowAction->setObjectName(QStringLiteral("jobWindowAction"));
    jobWindowAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    connect(jobWindowAction, &QAction::triggered, this, &MainWindow::showJobWindow);
    movePanelAction = machineMenu->addAction(tr("&Move Head…"));
    movePanelAction->setObjectName(QStringLiteral("movePanelAction"));
    movePanelAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(movePanelAction, &QAction::triggered, this, &MainWindow::showMovePanel);

    QMenu *help = ui->menuBar->addMenu(tr("&Help"));
    aboutAction = help->addAction(tr("&About Lensivo"));
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
}

// Brings the menu entries, the capture button and the status line in step with the machine. It
// holds no state of its own and may be called at any time after the constructor has made the
// actions, the machine and the status line.
void MainWindow::updateActions()
{
    // machineType() is consulted only while connected, so with no machine the three entries below
    // are disabled whatever machine was there last.
    const bool familyB = machine->isConnected() && machine->machineType() == Pellum;
    // An entry is enabled only if it applies to this machine and nothing refuses it. A refusal on
    // a suitable machine becomes the tooltip; on another machine the entry is greyed without a
    // reason.
    const auto door = [](QAction *action, bool shown, const QString &reason) {
        action->setEnabled(shown && reason.isEmpty());
        action->setToolTip(shown ? Translations::shown(reason) : QString());
    };
    door(updateFirmwareAction, familyB, machine->refusal(MachineRequest::UpdateFirmware));
    door(originOffsetAction, familyB, machine->refusal(MachineRequest::ReadOffset));
    door(cameraCalibrationAction, familyB, machine->refusal(MachineRequest::Maintenance));
    // pictureShown turns true with the first good camera picture, so the placeholder alone can't
    // be saved.
    savePictureAction->setEnabled(pictureShown);

    // The capture button follows the activity (a family-A machine's button
    // stays enabled: a click there asks for nothing); a running capture can
    // always be ended.
    if (machine->isConnected()) {
        const QString reason = ActivityRules::refusal(machine->activity(), MachineRequest::Capture);
        // A checked button stays enabled even while the activity refuses capturing; otherwise the
        // user could not press Stop.
        const bool open = reason.isEmpty() || ui->captureButton->isChecked();
        ui->captureButton->setEnabled(open);
        ui->captureButton->setToolTip(open ? QString() : Translations::shown(reason));
    } else {
        // Only the tooltip needs clearing here, as changeState(Disconnected) has already disabled
        // the button.
        ui->captureButton->setToolTip(QString());
    }

    const QString text = statusText();
    // Text is set only when it differs, so repeated state signals don't disturb a line the user is
    // just selecting with the mouse.
    if (statusLine->text() != text) {
        statusLine->setText(text);
        ui->connectionColorLabel->setToolTip(text);
    }
}

// Builds the status line from scratch: the connection diagnosis without a machine, else name,
// firmware and port, then at most one connection problem, then the safety messages.
QString MainWindow::statusText() const
{
    // The default diagnosis says that no machine was found.
    if (!machine->isConnected())
        return machine->connectionDiagnosis().text();

    // The three-argument arg() replaces all markers in one pass, so a percent sign in a machine or
    // port name is not taken for a marker.
    QString text = tr("%1 %2 on %3")
                       .arg(machine->identifiedMachineName(), machine->identifiedFirmwareVersion(),
                            machine->identifiedPortName());
    // Returns early: during an update the line carries just the warning not to unplug, without
    // connection errors or safety messages.
    if (machine->isUpdatingFirmware())
        return text + tr(" — updating the firmware; do not unplug the machine");
    const QString version = machine->identifiedFirmwareVersion();
    switch (machine->getState().connectionError()) {
    case FirmwareTooOld:
        // The remedy depends on the machine: the firmware entry of the Machine menu is enabled for
        // Pellum machines only, so others are sent to their maker's tool.
        text += machine->machineType() == Pellum
            ? tr(" — firmware %1 is older than this program supports — Machine ▸ Update "
                 "Firmware…")
                  .arg(version)
            : tr(" — firmware %1 is older than this program supports — update it with the "
                 "machine maker's tool")
                  .arg(version);
        break;
    case FirmwareTooNew:
        text += tr(" — firmware %1 is newer than this program supports — use a newer Lensivo")
                    .arg(version);
        break;
    case NoResponse:
        text += tr(" — the machine does not answer — switch it off and on again");
        break;
    case NoConnectionError:
        break;
    }
    // The machine's own safety reports, each on a line of its own.
    for (const QString &message : machine->safetyMessages())
        text += QLatin1Char('\n') + Translations::shown(message);
    return text;
}

QString MainWindow::connectedPortName() const
{
    // An empty string stands for "not connected", so a caller needs no separate check.
    return machine->isConnected() ? machine->identifiedPortName() : QString();
}

// The dialog is created on first use and reused afterwards. raise() and activateWindow() matter
// when it is already open behind another window, where show() alone changes nothing.
void MainWindow::showFirmwareDialog()
{
    if (!firmwareDialog)
        firmwareDialog = new FirmwareDialog(machine, this);
    firmwareDialog->show();
    firmwareDialog->raise();
    firmwareDialog->activateWindow();
}

void MainWindow::showCalibrationDialog()
{
    if (!calibrationDialog) {
        calibrationDialog = new CalibrationDialog(machine, this);
        // Connected once, when the dialog is made; connecting on every opening would run the slots
        // several times per signal. A saved calibration goes straight to the move panel, which
        // movePanel() creates if need be without showing it.
        connect(calibrationDialog, &CalibrationDialog::saved, this,
                [this](const CameraModel &model) { movePanel()->setCameraModel(model); });
        connect(calibrationDialog, &CalibrationDialog::movePanelWanted, this,
                &MainWindow::showMovePanel);
    }
    calibrationDialog->show();
    calibrationDialog->raise();
    calibrationDialog->activateWindow();
}

void MainWindow::showOffsetDialog()
{
    if (!offsetDialog)
        offsetDialog = new OffsetDialog(machine, this);
    offsetDialog->show();
    offsetDialog->raise();
    offsetDialog->activateWindow();
    // Reads on every opening, not just the first, since the dialog object is kept and could
    // otherwise show the offset of an earlier opening.
    offsetDialog->read();
}

QString MainWindow::aboutText()
{
    // qVersion() is the Qt library loaded at run time, QT_VERSION_STR the one whose headers were
    // compiled against; they differ when the shared library has been replaced. CV_VERSION likewise
    // comes from the OpenCV headers. The shortcuts are plain text, so a changed shortcut in
    // createMenus must be changed here too.
    return tr("<h3>Lensivo %1</h3>"
              "<p>Focus view and tools for laser engravers.</p>"
              "<p>Qt %2 (built with %3), OpenCV %4</p>"
              "<p><b>Keyboard shortcuts</b><br>"
              "Ctrl+Return Start or stop capturing<br>"
              "Ctrl+O Open Job…<br>"
              "Ctrl+S Save Picture…<br>"
              "Ctrl+J Job<br>"
              "Ctrl+M Move Head<br>"
              "Ctrl+D Debug Console<br>"
              "Ctrl+Q Quit</p>"
              "<p><b>In the debug console</b><br>"
              "Ctrl+Return Start, Esc Stop, Ctrl+H Origin<br>"
              "F5 Update Console Log, Ctrl+L Reset, Ctrl+E enable</p>")
        .arg(appVersion.toString(), QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR),
             QStringLiteral(CV_VERSION));
}

void MainWindow::showAbout()
{
    QMessageBox::about(this, tr("About Lensivo"), aboutText());
}

// Returns a null image until a camera picture has been shown, which savePicture turns into a
// failed save.
QImage MainWindow::pictureSheet() const
{
    if (!pictureShown || currentImage.isNull())
        return QImage();
    // The picture at its size, and beside it a column half as wide holding
    // the zoom crop enlarged and the Laplacian reduced to fill it.
    const QSize size = currentImage.size();
    // An 800 × 600 picture gives cells of 400 × 300 and a sheet of 1200 × 600, the zoom crop above
    // the Laplacian. With an odd height the halves round down and one row below the column keeps
    // the background colour.
    const QSize cell(size.width() / 2, size.height() / 2);
    QImage sheet(size.width() + cell.width(), size.height(), QImage::Format_RGB32);
    sheet.fill(QColor(0xef, 0xef, 0xef));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPoint(0, 0), currentImage);
    painter.drawImage(QRect(QPoint(size.width(), 0), cell), ZoomCrop::of(currentImage, zoomCenter));
    // Computed anew from currentImage rather than taken from the label. If there is no Laplacian,
    // its cell stays in the background colour.
    const QImage laplacian = Laplacian::view(Laplacian::of(currentImage));
    if (!laplacian.isNull())
        painter.drawImage(QRect(QPoint(size.width(), cell.height()), cell), laplacian);
    return sheet;
}

bool MainWindow::savePicture(const QString &path)
{
    const QImage sheet = pictureSheet();
    // False covers both having nothing to save and a failed write; the caller shows one message
    // for either. The format is fixed to PNG, whatever the extension of the path.
    return !sheet.isNull() && sheet.save(path, "PNG");
}

// Asks before closing during a firmware update, then stores the geometry. Nothing is stored when
// the user stays.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (machine->isUpdatingFirmware()) {
        QMessageBox ask(QMessageBox::Warning, tr("Lensivo"),
                        tr("A firmware update is running. Closing Lensivo now can leave the "
                           "machine without working firmware.\n\nClose anyway?"),
                        QMessageBox::Close | QMessageBox::Cancel, this);
        ask.setObjectName(QStringLiteral("confirmClose"));
        ask.setDefaultButton(QMessageBox::Cancel);
        // Testing for Close rather than for Cancel means that dismissing the box with Esc also
        // keeps the window open. Cancel is the default button, so a quick Return does not abort
        // the update.
        if (ask.exec() != QMessageBox::Close) {
            event->ignore();
            return;
        }
    }
    QSettings settings;
    settings.setValue(MainGeometryKey, saveGeometry());
    // If the debug window was not opened in this run, the geometry stored earlier is left as it
    // is.
    if (debugWindow)
        settings.setValue(DebugGeometryKey, debugWindow->saveGeometry());
    event->accept();
}

MainWindow::~MainWindow()
{
    // The debug and job windows refer to the facade, so they go before it;
    // the facade goes next: it stops the machine's thread before the widgets
    // go.
    delete debugWindow;
    delete jobWindow;
    delete movePanelWindow;
    // Takes the capture timer with it, being its parent. The windows deleted above are children of
    // this one; deleting them by hand removes them from the child list, so they are not deleted a
    // second time.
    delete machine;
    // Frees only the struct of pointers made by uic. The widgets themselves are children of the
    // window and go in the base class destructor, after this body.
    delete ui;
}

// One debug window, made on first use and kept (hidden when closed) with
// what it holds; asking again brings it to the front.
void MainWindow::showDebugWindow()
{
    if (!debugWindow) {
        debugWindow = new DebugWindow(this);
        debugWindow->setMachine(machine);
        // Done only at creation. Later openings keep the place the user last gave the window, as
        // it is hidden rather than destroyed.
        debugWindow->restoreGeometry(QSettings().value(DebugGeometryKey).toByteArray());
    }
    debugWindow->show();
    debugWindow->raise();
    debugWindow->activateWindow();
}

// Returns the window so that callers can go on at once, as the file menu and dropEvent do with
// chooseFile() and open().
JobWindow *MainWindow::showJobWindow()
{
    if (!jobWindow) {
        jobWindow = new JobWindow(machine, this);
        // A checked point puts the job's lines over the picture first and then starts capturing,
        // so the overlay is ready for the first live frame. click() acts like the user's own click
        // and goes through onCaptureButtonPushed with all its refusal checks; the test for a
        // checked button keeps it from stopping a running capture.
        connect(jobWindow, &JobWindow::pointChecked, this, [this](const QPointF &point) {
            showPathOver(jobWindow->toolPath(), jobWindow->bedView()->jobPlacement(),
                         jobWindow->bedScan()->calibration(), point);
            // The camera's live picture shows the point as the head gets
            // there.
            if (!ui->captureButton->isChecked() && ui->captureButton->isEnabled())
                ui->captureButton->click();
        });
    }
    jobWindow->show();
    jobWindow->raise();
    jobWindow->activateWindow();
    return jobWindow;
}

// Creates the panel without showing it, so the calibration dialog and clicks on the picture can
// hand it values before the user has ever opened it.
MovePanel *MainWindow::movePanel()
{
    if (!movePanelWindow)
        movePanelWindow = new MovePanel(machine, this);
    return movePanelWindow;
}

void MainWindow::showMovePanel()
{
    movePanel()->show();
    movePanelWindow->raise();
    movePanelWindow->activateWindow();
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the drag was accepted on entry, so the same file test runs here
    // and again in dropEvent.
    if (JobWindow::jobFileIn(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QString path = JobWindow::jobFileIn(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    showJobWindow()->open(path);
}

// Sets the state's word, colour and button together. Connected enables the button without asking
// about the machine's activity, so updateActions has to follow. onCaptureButtonPushed and
// endCapture call it themselves; after connectionChanged it runs through its own connection to the
// same signals.
void MainWindow::changeState(MainWindow::State state)
{
    // Read once up front and set again at the end, because each setText() on the button drops its
    // shortcut.
    const QKeySequence captureKeys = captureShortcut();
    switch (state) {
    case Connected:
        ui->connectionStateLabel->setText(tr("Connected"));
        ui->connectionColorLabel->setStyleSheet(QStringLiteral("background-color:green"));
        ui->captureButton->setText(tr("Start"));
        ui->captureButton->setChecked(false);
        ui->captureButton->setEnabled(true);
        break;
    case Disconnected:
        ui->connectionStateLabel->setText(tr("Disconnected"));
        ui->connectionColorLabel->setStyleSheet(QStringLiteral("background-color:red"));
        ui->captureButton->setText(tr("Start"));
        ui->captureButton->setChecked(false);
        ui->captureButton->setEnabled(false);
        break;
    // The enabled state is left alone here, since this state is entered from a click on a button
    // that was enabled already.
    case Capturing:
        ui->connectionStateLabel->setText(tr("Capturing"));
        ui->connectionColorLabel->setStyleSheet(QStringLiteral("background-color:yellow"));
        ui->captureButton->setText(tr("Stop"));
        ui->captureButton->setChecked(true);
        break;
    default:
        return;
    }
    // A screen reader says the state in words; the button's text carries no
    // mnemonic, and setting it clears the shortcut.
    ui->connectionColorLabel->setAccessibleDescription(ui->connectionStateLabel->text());
    ui->captureButton->setShortcut(captureKeys);
}

QKeySequence MainWindow::captureShortcut()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Return);
}

void MainWindow::describeForScreenReaders()
{
    ui->connectionColorLabel->setAccessibleName(tr("Connection state"));
    ui->previewLabel->setAccessibleName(tr("Camera picture"));
    ui->previewLabel->setAccessibleDescription(
        tr("The whole camera picture. Click it to choose the place the zoom crop and the focus "
           "meter look at."));
    ui->zoomImageLabel->setAccessibleName(tr("Zoom crop"));
    ui->zoomImageLabel->setAccessibleDescription(
        tr("A 200 × 150 pixel crop of the camera picture around the chosen place."));
    ui->laplacianLabel->setAccessibleName(tr("Laplacian"));
    ui->laplacianLabel->setAccessibleDescription(
        tr("The absolute Laplacian of the camera picture: sharp edges come out bright."));
}

// The labels of the state frame may shrink to 20 pixels (the frame's style
// sheet sets that minimum), which cut the state's word off next to the focus
// meter. The frame keeps room for the longest of the three words instead.
void MainWindow::keepStateWordWhole()
{
    QLabel *word = ui->connectionStateLabel;
    // Applies the style sheet now, so that fontMetrics() measures the font the label will really
    // be drawn with.
    word->ensurePolished();
    int widest = 0;
    for (const QString &text : {tr("Connected"), tr("Disconnected"), tr("Capturing")})
        widest = qMax(widest, word->fontMetrics().horizontalAdvance(text));
    const QMargins margins = ui->horizontalLayout_2->contentsMargins();
    // Adds up everything in the row besides the word. With margins of 9 on each side, a colour
    // label of at most 20, a spacing of 6 and a widest word of 90, the frame gets at least 134
    // pixels. The words must match those in changeState, or a longer one is cut off again.
    const int needed = margins.left() + margins.right() + ui->connectionColorLabel->maximumWidth()
        + ui->horizontalLayout_2->spacing() + widest + word->margin() * 2
        + word->contentsMargins().left() + word->contentsMargins().right();
    ui->stateLabelsFrame->setMinimumWidth(needed);
}

void MainWindow::setupSignalSlotConnections()
{
    // clicked, not toggled: changeState calls setChecked() itself, and with toggled that would
    // come back into onCaptureButtonPushed.
    connect(ui->captureButton, &QPushButton::clicked, this, &MainWindow::onCaptureButtonPushed);
    connect(ui->previewLabel, &AspectRatioPixmapLabel::mousePressed, this,
            &MainWindow::onPreviewLabelPressed);
    connect(ui->previewLabel, &AspectRatioPixmapLabel::mouseDoubleClicked, this,
            &MainWindow::onPreviewLabelDoubleClicked);
    connect(machine, &Machine::connected, this, &MainWindow::connectionChanged);
    connect(machine, &Machine::disconnected, this, &MainWindow::connectionChanged);
    connect(machine, &Machine::captured, this, &MainWindow::onCaptureFinished);
}

// Runs after Qt has already flipped the button, so isChecked() tells what the user now wants:
// checked starts capturing, unchecked ends it. On a machine without a camera the last branch
// unchecks the button again.
void MainWindow::onCaptureButtonPushed(bool checked)
{
    Q_UNUSED(checked)
    if (!machine->isConnected()) {
        changeState(Disconnected);
    } else if (machine->machineType() == Pellum && ui->captureButton->isChecked()) {
        const QString reason = machine->refusal(MachineRequest::Capture);
        if (!reason.isEmpty()) {
            endCapture(reason);
            return;
        }
        // The camera goes on before the first request, because the timer's check takes a camera
        // that is off as the end of the capture.
        machine->setCameraOn(true);
        changeState(Capturing);
        focusMeter->restart();
        // A request of the loop just stopped may still be under way: its
        // result starts this loop, so that only one request is ever out.
        if (!captureRequested)
            requestCapture();
    } else {
        // Family-A machines have no camera; on the camera machine this ends
        // capturing, including the next request that was waiting its turn.
        captureTimer->stop();
        machine->setCameraOn(false);
        changeState(Connected);
    }
    updateActions();
}

// The common way out of a capture that the program itself ends, used by the timer, the refusals
// and the activity signal. Each step checks whether it is still needed, so it may be called when
// the capture is already over. An empty reason ends it without a message.
void MainWindow::endCapture(const QString &reason)
{
    captureTimer->stop();
    if (machine->isCameraOn())
        machine->setCameraOn(false);
    // Without a machine the state must not go back to Connected; connectionChanged sets
    // Disconnected then.
    if (ui->captureButton->isChecked() && machine->isConnected())
        changeState(Connected);
    if (!reason.isEmpty())
        statusBar()->showMessage(tr("Capture stopped: %1.").arg(Translations::shown(reason)),
                                 RefusalShownMs);
    updateActions();
}

void MainWindow::requestCapture()
{
    // Set before the signal goes out, so that even an answer arriving within the emit would find
    // the flag set and clear it. It stays set until onCaptureFinished or a change of connection.
    captureRequested = true;
    emit machine->capture();
}

// Serves both connected and disconnected, and asks the machine which of the two holds. A capture
// running before the change does not continue by itself; the user has to press Start again.
void MainWindow::connectionChanged()
{
    // A request to a machine that went away gets no answer.
    captureRequested = false;
    captureTimer->stop();
    if (machine->isConnected()) {
        changeState(Connected);
    } else {
        ui->captureButton->setChecked(false);
        changeState(Disconnected);
    }
}

// Closes the capture loop: takes the result, shows it if capturing still runs, and starts the
// timer for the next request. An error does not end the loop; its coloured picture is shown and
// the next request follows as usual.
void MainWindow::onCaptureFinished(QImage image, CaptureError error)
{
    captureRequested = false;
    if (error == DataError) {
        qCWarning(appLog, "Data Error Occurred.");
        // A shallow copy that keeps the original's cacheKey(), by which showsCameraPicture and
        // showFocusFigures tell it from a camera frame.
        image = dataErrorImage;
    } else if (error == CameraError) {
        qCWarning(appLog, "Camera Error Occurred.");
        image = cameraErrorImage;
    }

    // A result that arrives after the button was released is not shown.
    if (ui->captureButton->isChecked()) {
        currentImage = image;
        // The head position that goes with this picture, taken as it arrives. The overlay and the
        // move to a clicked point both use it, since the head may have moved on by the time of a
        // click.
        const FirmResponse state = machine->getState().response();
        pictureHead = QPointF(state.x, state.y);
        updatePreviewImages();
        // Only a good, decoded picture counts, and only the first one has to enable Save Picture.
        if (error == NoCaptureError && !image.isNull() && !pictureShown) {
            pictureShown = true;
            updateActions();
        }
    }

    // The next request of continuous capture; none after the button was
    // released, and a stopped loop's last result starts nothing.
    if (ui->captureButton->isChecked())
        captureTimer->start();
}

void MainWindow::clearPreviewLabels()
{
    const QPixmap placeholder = QPixmap::fromImage(noPictureImage);
    ui->previewLabel->setPixmap(placeholder);
    ui->zoomImageLabel->setPixmap(placeholder);
    ui->laplacianLabel->setPixmap(placeholder);
    // Shares the placeholder's data and key, so the tests on currentImage report that no camera
    // picture is shown.
    currentImage = noPictureImage;
    focusMeter->addFrame(std::nullopt, std::nullopt);
}

// Collects the job's lines close to the point, in bed coordinates, and redraws. A null path or an
// invalid camera model just clears the old overlay.
void MainWindow::showPathOver(QSharedPointer<const ToolPath> path, const QPointF &placement,
                              const CameraModel &model, const QPointF &point)
{
    overlayLines.clear();
    overlayCamera = model;
    if (path && model.isValid()) {
        // A square with the point in its middle, reaching OverlayReachMm to each side. Limiting
        // the lines to it keeps a large job from filling the list with lines far from the view.
        const QRectF near(point - QPointF(OverlayReachMm, OverlayReachMm),
                          QSizeF(2 * OverlayReachMm, 2 * OverlayReachMm));
        ToolPathReader reader(*path);
        // The limit counts lines kept, not moves read, so a path with few lines near the point is
        // read to its end.
        while (!reader.atEnd() && int(overlayLines.size()) < MaxOverlayLines) {
            // The start of a move is where the reader stands before next() advances it, so the
            // position has to be fetched first. The placement is added to both ends.
            const QPointF from = reader.position() + placement;
            const ToolPath::Move move = reader.next();
            const QLineF line(from, move.end + placement);
            // Travel moves and moves not joined to the one before are left out. The test uses the
            // line's bounding box, widened by 0.01, because QRectF::intersects is false for a
            // rectangle without width or height: a level line from (10, 5) to (20, 5) has height 0
            // and would be dropped. A slanted line may be kept though only its box touches the
            // square.
            if (move.working && move.joined
                && QRectF(line.p1(), line.p2())
                       .normalized()
                       .adjusted(-0.01, -0.01, 0.01, 0.01)
                       .intersects(near))
                overlayLines.push_back(line);
        }
    }
    // Redraws in any case, so an overlay that was just cleared also disappears from a picture
    // already on show.
    updatePreviewImages();
}

QImage MainWindow::withPath(const QImage &picture, const std::vector<QLineF> &bedLines,
                            const CameraModel &model, const QPointF &head)
{
    // Draws on a copy: painting detaches it from the picture passed in, so currentImage keeps its
    // pixels and its key.
    QImage drawn = picture.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    // Thick enough to see on a full picture shown small.
    painter.setPen(QPen(QColor(255, 40, 200), std::max(2.0, drawn.width() / 400.0)));
    // The painter leaves out what falls off the picture.
    for (const QLineF &line : bedLines)
        painter.drawLine(QLineF(model.pixelOf(line.p1(), head), model.pixelOf(line.p2(), head)));
    return drawn;
}

// The path is drawn for the large preview only. The zoom crop and the Laplacian are made from the
// untouched currentImage, so the drawn lines add no edges to the focus figures.
void MainWindow::updatePreviewImages()
{
    ui->previewLabel->setPixmap(
        QPixmap::fromImage(!overlayLines.empty() && showsCameraPicture()
                               ? withPath(currentImage, overlayLines, overlayCamera, pictureHead)
                               : currentImage));
    setZoomImage();
    setLaplacianImage();
}

void MainWindow::onPreviewLabelPressed(QMouseEvent *event)
{
    const QPoint position = event->pos();
    const int w = ui->previewLabel->width();
    const int h = ui->previewLabel->height();
    // Relative to the whole label, not to the scaled picture inside it.
    const double x = static_cast<double>(FrameWidth) / w * position.x();
    // The division is done in double; in integers the scale would be cut to a whole number. A
    // press a quarter of the way down the label gives FrameHeight / 4, however large the label is.
    const double y = static_cast<double>(FrameHeight) / h * position.y();
    zoomCenter = QPoint(static_cast<int>(x), static_cast<int>(y));
    // The crop alone is renewed, as the Laplacian of the whole picture does not depend on the
    // chosen place. The focus figure for the new place comes with the next frame.
    setZoomImage();
    // The figure now measures another place.
    focusMeter->restart();
    // The place is also the one Move Here brings under the laser.
    const std::optional<QPointF> pixel = ui->previewLabel->pixmapPoint(position);
    // This point is in picture pixels, unlike zoomCenter, and is absent where the press meets no
    // picture. The placeholder and the error pictures are excluded because they show no place on
    // the bed.
    if (pixel && showsCameraPicture())
        movePanel()->choosePicturePoint(*pixel, pictureHead);
}

void MainWindow::onPreviewLabelDoubleClicked(QMouseEvent *event)
{
    const std::optional<QPointF> pixel = ui->previewLabel->pixmapPoint(event->pos());
    if (!pixel || !showsCameraPicture())
        return;
    // If the panel turns the move down, its own status text says why; it is shown here since the
    // panel may be hidden.
    if (!movePanel()->moveHere(*pixel, pictureHead))
        statusBar()->showMessage(movePanel()->statusText(), RefusalShownMs);
}

// Tells a camera frame from the three fixed pictures by cacheKey(), which copies share as long as
// nobody modifies them. This avoids comparing pixels and needs no extra flag.
bool MainWindow::showsCameraPicture() const
{
    const qint64 shown = currentImage.cacheKey();
    return !currentImage.isNull() && shown != noPictureImage.cacheKey()
        && shown != cameraErrorImage.cacheKey() && shown != dataErrorImage.cacheKey();
}

void MainWindow::setZoomImage()
{
    ui->zoomImageLabel->setPixmap(QPixmap::fromImage(ZoomCrop::of(currentImage, zoomCenter)));
}

// Computes the Laplacian once and uses it twice, for the view and for the focus figures, as it
// covers the whole picture.
void MainWindow::setLaplacianImage()
{
    // A picture that did not decode has no pixels; like the other two views,
    // the Laplacian view then shows nothing.
    const cv::Mat laplacian = Laplacian::of(currentImage);
    const QImage view = Laplacian::view(laplacian);
    ui->laplacianLabel->setPixmap(view.isNull() ? QPixmap() : QPixmap::fromImage(view));
    showFocusFigures(laplacian);
}

void MainWindow::showFocusFigures(const cv::Mat &laplacian)
{
    // The fixed pictures are no camera frames: they give no figure, and
    // neither does a picture that did not decode.
    const qint64 shown = currentImage.cacheKey();
    if (laplacian.empty() || shown == noPictureImage.cacheKey()
        || shown == cameraErrorImage.cacheKey() || shown == dataErrorImage.cacheKey()) {
        // A frame without figures is still reported, so the meter hears that this frame had none
        // instead of being left with the last value.
        focusMeter->addFrame(std::nullopt, std::nullopt);
        return;
    }
    // The place you clicked is the place you focus on (a picture smaller
    // than the frame may hold none of the crop).
    focusMeter->addFrame(FocusFigure::within(laplacian, ZoomCrop::around(zoomCenter)),
                         FocusFigure::of(laplacian));
}
