// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/calibrationdialog.h"

#include "app/translations.h"
#include "app/wrappedtextfit.h"
#include "machine/calibrationstore.h"
#include "machine/machine.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// One cell of the detection sheet in pixels; a grid of 5 by 5 would make a sheet of 480 × 360.
constexpr int CellWidth = 96;
constexpr int CellHeight = 72;

// The camera as the camera machine's maker builds it: the calibration aims
// its first picture with it.
CameraModel nominalCamera()
{
    CameraModel model;
    model.width = 1600;
    model.height = 1200;
    model.mmPerPixel = 0.025;
    model.offset = QPointF(20.0, 0.0);
    return model;
}

} // namespace

// The buttons start actions on run, whose signals fill in the labels, while updateDoors() works
// out from run and machine which controls are usable. run is a child of the dialog and is deleted
// with it.
CalibrationDialog::CalibrationDialog(Machine *machine, QWidget *parent)
    : QDialog(parent)
    , machine(machine)
    , run(new CameraCalibration(machine, this))
{
    setObjectName(QStringLiteral("CalibrationDialog"));
    setWindowTitle(tr("Camera Calibration"));
    // Not modal: the machine itself refuses the other windows' requests
    // while the run is on, and the Move panel is used while it waits.
    run->guess = nominalCamera();

    steps = new QLabel(
        tr("1. Put scrap material under the head and focus the camera on it (the focus meter "
           "shows when it is sharp).\n"
           "2. Calibrate: the laser burns a small cross where the head stands, then the camera "
           "looks at it from a grid of places.\n"
           "3. Check: a second cross is burnt and looked for where the calibration expects "
           "it.\n"
           "4. Save the calibration for this machine."),
        this);
    steps->setWordWrap(true);

    power = new QSpinBox(this);
    power->setRange(1, 1000);
    power->setValue(300);
    feed = new QSpinBox(this);
    feed->setRange(60, 6000);
    feed->setSingleStep(100);
    feed->setValue(1000);
    auto *form = new QFormLayout;
    form->addRow(tr("&Power (S):"), power);
    form->addRow(tr("&Feed (mm/min):"), feed);
    byHand = new QCheckBox(tr("Bring the cross into view &by hand instead of searching"), this);
    byHand->setObjectName(QStringLiteral("byHandBox"));
    form->addRow(byHand);

    state = new QLabel(this);
    state->setObjectName(QStringLiteral("stateLabel"));
    state->setWordWrap(true);
    sheet = new QLabel(this);
    sheet->setObjectName(QStringLiteral("detections"));
    sheet->setAccessibleName(tr("Detections"));
    // The sheet is shown scaled down to its room when the window is small.
    sheet->setMinimumSize(320, 240);
    sheet->setAlignment(Qt::AlignCenter);
    figures = new QLabel(this);
    figures->setWordWrap(true);
    figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    checkResult = new QLabel(this);
    checkResult->setWordWrap(true);

    calibrateButton = new QPushButton(tr("&Calibrate…"), this);
    calibrateButton->setObjectName(QStringLiteral("calibrateButton"));
    checkButton = new QPushButton(tr("C&heck…"), this);
    remeasureButton = new QPushButton(tr("&Re-measure"), this);
    saveButton = new QPushButton(tr("&Save"), this);
    continueButton = new QPushButton(tr("Co&ntinue"), this);
    continueButton->setObjectName(QStringLiteral("continueButton"));
    stopButton = new QPushButton(tr("S&top"), this);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    closeButton = new QPushButton(tr("Cl&ose"), this);
    // Buttons in a QDialog are auto-default to begin with, so Enter in a spin box would press one
    // of them. Here that could be the one that begins a laser run, so it is turned off for all.
    calibrateButton->setAutoDefault(false);
    checkButton->setAutoDefault(false);
    remeasureButton->setAutoDefault(false);
    saveButton->setAutoDefault(false);
    continueButton->setAutoDefault(false);
    stopButton->setAutoDefault(false);
    closeButton->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(calibrateButton);
    buttons->addWidget(checkButton);
    buttons->addWidget(remeasureButton);
    buttons->addWidget(saveButton);
    buttons->addStretch();
    buttons->addWidget(continueButton);
    buttons->addWidget(stopButton);
    buttons->addWidget(closeButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(steps);
    layout->addLayout(form);
    layout->addWidget(sheet, 1);
    layout->addWidget(state);
    layout->addWidget(figures);
    layout->addWidget(checkResult);
    layout->addLayout(buttons);

    connect(calibrateButton, &QPushButton::clicked, this, &CalibrationDialog::startCalibration);
    connect(checkButton, &QPushButton::clicked, this, &CalibrationDialog::startCheck);
    connect(remeasureButton, &QPushButton::clicked, run, &CameraCalibration::remeasure);
    connect(saveButton, &QPushButton::clicked, this, &CalibrationDialog::save);
    // The doors are set again at once, since the run may stop waiting here without a change of
    // runningChanged().
    connect(continueButton, &QPushButton::clicked, this, [this] {
        run->continueByHand();
        updateDoors();
    });
    connect(stopButton, &QPushButton::clicked, run, &CameraCalibration::cancel);
    connect(closeButton, &QPushButton::clicked, this, &CalibrationDialog::reject);

    connect(run, &CameraCalibration::progressed, this,
            [this](const QString &text) { state->setText(Translations::shown(text)); });
    connect(run, &CameraCalibration::runningChanged, this, &CalibrationDialog::updateDoors);
    // The run waits for the user. An empty reason leaves only the request, otherwise the reason
    // stands on the line above it. updateDoors() then enables Continue, and movePanelWanted() asks
    // for the panel the user needs.
    connect(run, &CameraCalibration::handNeeded, this, [this](const QString &why) {
        const QString bring
            = tr("Bring the cross into view with the Move panel, then press Continue");
        state->setText(why.isEmpty() ? bring
                                     : Translations::shown(why) + QLatin1Char('\n') + bring);
        updateDoors();
        emit movePanelWanted();
    });
    connect(run, &CameraCalibration::detected, this, &CalibrationDialog::showDetection);
    connect(run, &CameraCalibration::calibrated, this, [this](const CameraFit::Result &result) {
        // -1 stands for not checked. A check made against the former calibration says nothing
        // about this one, so its error must not reach the entry that save() writes.
        checkError = -1;
        checkResult->clear();
        showFigures(result);
        // Drawn once more although the pictures are the same: now that there is a fit, the cells
        // also show their residuals.
        showDetection();
        state->setText(tr("Calibrated. Check it, or save it."));
        updateDoors();
    });
    connect(run, &CameraCalibration::checked, this, [this](double errorMm) {
        // Kept for save(). A check made after saving is stored only when Save is pressed again.
        checkError = errorMm;
        checkResult->setText(
            tr("Check: the second cross lies %1 mm from where the calibration expects it.")
                .arg(errorMm, 0, 'f', 3));
        state->clear();
    });
    // The result is only reported; the calibration and the figures shown stay as they are.
    // scaleChange is a fraction, so 0.012 reads as 1.20 %.
    connect(run, &CameraCalibration::remeasured, this, [this](const ScaleCheck::Result &r) {
        QString text = tr("Re-measured: %1 mm per pixel (%2 % from the calibration), rotation "
                          "%3°.")
                           .arg(r.mmPerPixel, 0, 'f', 5)
                           .arg(100 * r.scaleChange, 0, 'f', 2)
                           .arg(r.rotationDegrees, 0, 'f', 2);
        if (r.focusMoved)
            text += QLatin1Char(' ')
                + tr("The scale changed by more than 1 %: the focus height has changed. Focus "
                     "and calibrate again.");
        state->setText(text);
    });
    connect(run, &CameraCalibration::failed, this,
            [this](const QString &message) { state->setText(Translations::shown(message)); });
    // A job or another window can occupy the machine while this dialog is open, and its buttons
    // have to follow.
    connect(machine, &Machine::activityChanged, this, &CalibrationDialog::updateDoors);
    // The machine now connected may be another one, with a saved calibration of its own.
    connect(machine, &Machine::connected, this, &CalibrationDialog::loadSaved);

    WrappedTextFit::keep(this);
    // Without a connected camera machine this does nothing, and updateDoors() then writes the
    // reason into the state label.
    loadSaved();
    updateDoors();
}

// Loading and saving both go through this key, so a calibration is looked up under the same port
// and machine name it was saved with.
QString CalibrationDialog::machineKey() const
{
    return CalibrationStore::machineKey(machine->identifiedPortName(),
                                        machine->identifiedMachineName());
}

// Only shows the stored calibration. The model is not handed to run, so loading by itself does not
// enable Check, Re-measure or Save.
void CalibrationDialog::loadSaved()
{
    if (!machine->isConnected() || machine->machineType() != Pellum)
        return;
    const CalibrationStore::Entry entry = CalibrationStore::load(machineKey());
    if (!entry.valid)
        return;
    // The residuals stay empty, as the entry's model is all that is taken over, and showFigures()
    // then leaves out the sentence about them.
    CameraFit::Result saved;
    saved.outcome = CameraFit::Fitted;
    saved.model = entry.model;
    showFigures(saved);
    // save() stores the time in UTC, hence the conversion before it is shown.
    QString text = tr("Saved calibration of %1.")
                       .arg(entry.made.toLocalTime().toString(
                           QLocale().dateTimeFormat(QLocale::ShortFormat)));
    const QString warning
        = CalibrationStore::firmwareWarning(entry, machine->identifiedFirmwareVersion());
    if (!warning.isEmpty())
        text += QLatin1Char(' ') + Translations::shown(warning);
    state->setText(text);
}

// Works every state out afresh from run and machine and remembers nothing, so it may be called
// from any signal, in any order and repeatedly.
void CalibrationDialog::updateDoors()
{
    const bool familyB = machine->isConnected() && machine->machineType() == Pellum;
    const bool busy = run->isRunning();
    const bool free = familyB && !busy && machine->activity() == MachineActivity::Idle;
    calibrateButton->setEnabled(free);
    checkButton->setEnabled(free && run->isCalibrated());
    remeasureButton->setEnabled(free && run->isCalibrated());
    // Saving does not ask for an idle machine, as it moves nothing: a finished calibration and no
    // run under way are enough.
    saveButton->setEnabled(!busy && run->isCalibrated());
    continueButton->setEnabled(busy && run->isWaitingForHand());
    stopButton->setEnabled(busy);
    // Power and feed are handed over when a run starts, so a change during it would have no effect
    // on that run.
    power->setEnabled(!busy);
    feed->setEnabled(!busy);
    byHand->setEnabled(!busy);
    // Not while a run is on, whose own messages in this label would be overwritten.
    if (!familyB && !busy)
        state->setText(machine->isConnected()
                           ? tr("Only the camera machine can be calibrated: this machine has no "
                                "camera.")
                           : tr("No machine is connected."));
}

void CalibrationDialog::startCalibration()
{
    // Asked each time before the laser fires. Anything but Yes, closing the box included, starts
    // nothing.
    if (QMessageBox::question(
            this, tr("Camera Calibration"),
            tr("The laser will fire at power %1 and burn a small cross where the head stands. "
               "Is scrap material in place and the lid closed?")
                .arg(power->value()))
        != QMessageBox::Yes)
        return;
    // Cleared only after the Yes, so that a refused question leaves the last results readable.
    figures->clear();
    checkResult->clear();
    // Has to be set before calibrate(), so that the run begins with the chosen way of searching.
    run->searchByHand = byHand->isChecked();
    run->calibrate(power->value(), feed->value());
}

void CalibrationDialog::startCheck()
{
    // The distance named is the straight line to the second cross, rounded to whole millimetres:
    // an offset of (3, 4) reads as 5 mm.
    if (QMessageBox::question(
            this, tr("Camera Calibration"),
            tr("The laser will fire at power %1 and burn a second cross "
               "%2 mm beside the first. Go on?")
                .arg(power->value())
                .arg(std::hypot(run->checkOffsetMm.x(), run->checkOffsetMm.y()), 0, 'f', 0))
        != QMessageBox::Yes)
        return;
    run->check(power->value(), feed->value());
}

// Paints one cell for each detection at its place in the grid: the thumbnail, then a green cross
// on the centre found, or lines from corner to corner in red where none was. Once calibrated, each
// found cross also gets its residual in millimetres.
QImage CalibrationDialog::detectionSheet() const
{
    const int n = run->gridSize;
    QImage image(n * CellWidth, n * CellHeight, QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Window));
    QPainter painter(&image);
    const QVector<CameraCalibration::Detection> all = run->detections();
    const CameraFit::Result fit = run->fitResult();
    const bool fitted = run->isCalibrated();
    // The fit's residuals are of the found crosses, in the grid's order.
    size_t sighting = 0;
    for (const CameraCalibration::Detection &d : all) {
        const QRect cell(d.cell.x() * CellWidth, d.cell.y() * CellHeight, CellWidth, CellHeight);
        if (!d.thumbnail.isNull())
            painter.drawImage(cell.adjusted(1, 1, -1, -1), d.thumbnail);
        const bool found = d.result.outcome == CrossDetector::Found;
        painter.setPen(QPen(found ? Qt::green : Qt::red, 2));
        if (found && d.pictureSize.width() > 0) {
            // From the camera's pixels to the thumbnail's, which is 94 pixels wide inside its
            // one-pixel margin. For a picture 1600 pixels wide s is 0.05875, so a centre at x 800
            // lands 47 pixels from the thumbnail's left edge.
            const double s = double(CellWidth - 2) / double(d.pictureSize.width());
            const QPointF at = cell.topLeft() + QPointF(1, 1) + d.result.centre * s;
            painter.drawLine(at - QPointF(5, 0), at + QPointF(5, 0));
            painter.drawLine(at - QPointF(0, 5), at + QPointF(0, 5));
        } else {
            // Also reached by a cross that was found but has no picture size to scale by; its
            // lines are then green.
            painter.drawLine(cell.topLeft() + QPoint(4, 4), cell.bottomRight() - QPoint(4, 4));
            painter.drawLine(cell.topRight() + QPoint(-4, 4), cell.bottomLeft() + QPoint(4, -4));
        }
        // The size is tested too, so that a fit with fewer residuals than found crosses is not
        // read past its end.
        if (found && fitted && sighting < fit.residualsMm.size()) {
            painter.setPen(Qt::yellow);
            painter.drawText(cell.adjusted(3, 0, 0, -2), Qt::AlignLeft | Qt::AlignBottom,
                             QString::number(fit.residualsMm[sighting], 'f', 3));
        }
        // Only found crosses move the index on: after found, missed, found, the third cell takes
        // residual 1, not 2.
        sighting += found ? 1 : 0;
    }
    return image;
}

// Paints the whole sheet anew at each detection. It is scaled down when larger than the label in
// either direction, but not blown up when smaller.
void CalibrationDialog::showDetection()
{
    const QImage image = detectionSheet();
    sheet->setPixmap(QPixmap::fromImage(
        image.width() > sheet->width() || image.height() > sheet->height()
            ? image.scaled(sheet->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image));
}

// Serves fresh fits and loaded calibrations alike; the latter have no residuals, and a row of
// zeros would look like a perfect fit.
void CalibrationDialog::showFigures(const CameraFit::Result &result)
{
    const CameraModel &m = result.model;
    QString text = tr("%1 mm per pixel, rotation %2°, lens k1 %3, camera offset X %4 mm, "
                      "Y %5 mm.")
                       .arg(m.mmPerPixel, 0, 'f', 5)
                       .arg(m.rotationDegrees, 0, 'f', 3)
                       .arg(m.k1, 0, 'f', 4)
                       .arg(m.offset.x(), 0, 'f', 3)
                       .arg(m.offset.y(), 0, 'f', 3);
    if (!result.residualsMm.empty())
        text += QLatin1Char(' ')
            + tr("Residual: %1 mm rms, %2 mm at most.")
                  .arg(result.rmsMm, 0, 'f', 3)
                  .arg(result.maxMm, 0, 'f', 3);
    figures->setText(text);
}

void CalibrationDialog::save()
{
    if (!run->isCalibrated())
        return;
    CalibrationStore::Entry entry;
    entry.valid = true;
    entry.model = run->model();
    entry.firmware = machine->identifiedFirmwareVersion();
    entry.made = QDateTime::currentDateTimeUtc();
    // Still -1 if this calibration was not checked.
    entry.checkErrorMm = checkError;
    CalibrationStore::save(machineKey(), entry);
    state->setText(tr("Saved for this machine."));
    // Sent after the entry has been handed to the store, so that a slot reading the store comes
    // after the save.
    emit saved(entry.model);
}

// QDialog brings Escape and the window's close button here as well as the Close button, so this
// one place covers them all.
void CalibrationDialog::reject()
{
    // Closing the dialog ends a run under way.
    run->cancel();
    QDialog::reject();
}
