// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/firmwaredialog.h"

#include "app/translations.h"
#include "app/wrappedtextfit.h"

#include "machine/machine.h"
#include "model/pellumprotocol.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

// Runs one firmware update of a connected machine: it checks two image files, asks for
// confirmation, hands both paths to the machine and shows the progress until a result is in. A
// change of either path leads to checkFiles, which sets filesOk; updateStart then combines that
// with the machine's own refusal to open or shut Start. Once beginUpdate has set running, the
// machine's signals carry the dialog on: progress sets started, a failure message is stored, and
// the finish, a disconnection or an early refusal ends in finish. The running flag guards the
// handlers, since the machine's signals arrive whether or not an update was asked for here.
const QString FirmwareDialog::BundledControllerImage
    = PellumProtocol::bundledFirmwareDirectory() + PellumProtocol::controllerImageName();
const QString FirmwareDialog::BundledModuleImage
    = PellumProtocol::bundledFirmwareDirectory() + PellumProtocol::moduleImageName();
// Looked up at each call, so the text comes in the language installed at that moment; a static
// constant would be fixed before a translator is loaded.
QString FirmwareDialog::confirmationText()
{
    return tr("Update the machine's firmware now?\n\nThe update takes a few minutes: "
              "do not unplug the machine or close Lensivo until it finishes.");
}

namespace {
// Both file choosers share this key, so a folder picked for one image is offered for the other.
const QString LastFolderKey = QStringLiteral("firmwareDialog/lastFolder");

// A label for a verdict or a result: green when all is well, red otherwise.
void showVerdict(QLabel *label, bool good, const QString &text)
{
    label->setText(text);
    label->setStyleSheet(good ? QStringLiteral("color: #1d6b1d;")
                              : QStringLiteral("color: #b00000;"));
}
} // namespace

// The machine must not be null: the signals are connected to it here, and checkFiles at the end
// asks it for a refusal through updateStart.
FirmwareDialog::FirmwareDialog(Machine *machine, QWidget *parent)
    : QDialog(parent)
    , machine(machine)
    , controllerEdit(new QLineEdit(this))
    , moduleEdit(new QLineEdit(this))
    , controllerButton(new QPushButton(tr("C&hoose…"), this))
    , moduleButton(new QPushButton(tr("Ch&oose…"), this))
    , controllerVerdict(new QLabel(this))
    , moduleVerdict(new QLabel(this))
    , stageLabel(new QLabel(this))
    , progressBar(new QProgressBar(this))
    , resultLabel(new QLabel(this))
    , startButton(new QPushButton(tr("&Start"), this))
    , closeButton(new QPushButton(tr("&Close"), this))
{
    setObjectName(QStringLiteral("FirmwareDialog"));
    setWindowTitle(tr("Update Firmware"));
    controllerEdit->setObjectName(QStringLiteral("controllerEdit"));
    moduleEdit->setObjectName(QStringLiteral("moduleEdit"));
    controllerVerdict->setObjectName(QStringLiteral("controllerVerdict"));
    moduleVerdict->setObjectName(QStringLiteral("moduleVerdict"));
    stageLabel->setObjectName(QStringLiteral("stageLabel"));
    progressBar->setObjectName(QStringLiteral("progressBar"));
    resultLabel->setObjectName(QStringLiteral("resultLabel"));
    controllerButton->setObjectName(QStringLiteral("controllerButton"));
    moduleButton->setObjectName(QStringLiteral("moduleButton"));
    startButton->setObjectName(QStringLiteral("startButton"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    // Paths are chosen with the file dialog; typing one is checked the same way.
    controllerEdit->setPlaceholderText(tr("Controller image (.mot)"));
    moduleEdit->setPlaceholderText(tr("Module image (.bin)"));
    for (QLabel *label : {controllerVerdict, moduleVerdict, resultLabel, stageLabel}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // The range matches the whole percentages that onProgress works out.
    progressBar->setRange(0, 100);
    progressBar->setValue(0);

    auto *controllerRow = new QHBoxLayout;
    controllerRow->addWidget(controllerEdit);
    controllerRow->addWidget(controllerButton);
    auto *moduleRow = new QHBoxLayout;
    moduleRow->addWidget(moduleEdit);
    moduleRow->addWidget(moduleButton);
    auto *form = new QFormLayout;
    auto *controllerLabel = new QLabel(tr("Con&troller image:"), this);
    // The buddy is what makes the label's underlined letter move the focus to the field.
    controllerLabel->setBuddy(controllerEdit);
    auto *moduleLabel = new QLabel(tr("&Module image:"), this);
    moduleLabel->setBuddy(moduleEdit);
    form->addRow(controllerLabel, controllerRow);
    form->addRow(QString(), controllerVerdict);
    form->addRow(moduleLabel, moduleRow);
    form->addRow(QString(), moduleVerdict);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(startButton);
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(stageLabel);
    layout->addWidget(progressBar);
    layout->addWidget(resultLabel);
    layout->addLayout(buttons);
    resize(560, 300);
    WrappedTextFit::keep(this);
    // Tab goes through the rows as they are laid out, not in the order the
    // widgets were made.
    setTabOrder(controllerEdit, controllerButton);
    setTabOrder(controllerButton, moduleEdit);
    setTabOrder(moduleEdit, moduleButton);
    setTabOrder(moduleButton, startButton);
    setTabOrder(startButton, closeButton);
    progressBar->setAccessibleName(tr("Share of the firmware sent"));

    connect(controllerButton, &QPushButton::clicked, this,
            [this] { browse(controllerEdit, tr("Controller image (*.mot);;All files (*)")); });
    connect(moduleButton, &QPushButton::clicked, this,
            [this] { browse(moduleEdit, tr("Module image (*.bin);;All files (*)")); });
    // editingFinished comes on Return or when the field loses focus, but not from setText; code
    // that sets a path therefore calls checkFiles itself.
    connect(controllerEdit, &QLineEdit::editingFinished, this, &FirmwareDialog::checkFiles);
    connect(moduleEdit, &QLineEdit::editingFinished, this, &FirmwareDialog::checkFiles);
    connect(startButton, &QPushButton::clicked, this, &FirmwareDialog::startUpdate);
    // Close goes through reject, as Escape and the window's close button do, so one guard there
    // covers all three during an update.
    connect(closeButton, &QPushButton::clicked, this, &FirmwareDialog::reject);
    connect(machine, &Machine::firmwareUpdateProgressed, this, &FirmwareDialog::onProgress);
    // The message is kept and not shown yet: onFinished or onDisconnected puts it into the result,
    // so it has to arrive before them to be seen.
    connect(machine, &Machine::firmwareUpdateFailed, this,
            [this](const QString &message) { failure = Translations::shown(message); });
    connect(machine, &Machine::firmwareUpdateFinished, this, &FirmwareDialog::onFinished);
    connect(machine, &Machine::disconnected, this, &FirmwareDialog::onDisconnected);
    connect(machine, &Machine::activityChanged, this, &FirmwareDialog::updateStart);
    connect(machine, &Machine::requestRefused, this,
            [this](MachineRequest request, const QString &reason) {
                // Only this dialog's own request, before the machine took it:
                // a second request while the update runs is refused too.
                if (running && !started && request == MachineRequest::UpdateFirmware)
                    finish(false, tr("Update refused: %1.").arg(Translations::shown(reason)));
            });

    // A bundled image is a default where the file exists; otherwise the field stays empty and
    // shows its placeholder.
    if (QFile::exists(BundledControllerImage))
        controllerEdit->setText(BundledControllerImage);
    if (QFile::exists(BundledModuleImage))
        moduleEdit->setText(BundledModuleImage);
    checkFiles();
}

// The path fields lose focus while the dialog's widgets are taken down, and
// their editingFinished would then call into a dialog that is already only
// half there.
FirmwareDialog::~FirmwareDialog()
{
    // This has to happen in the destructor's body: the child widgets are deleted by the base
    // class, after this class's own members are gone.
    controllerEdit->disconnect(this);
    moduleEdit->disconnect(this);
}

// During an update the text changes but its verdict does not, because checkFiles returns at once;
// finish checks the fields again.
void FirmwareDialog::setControllerPath(const QString &path)
{
    controllerEdit->setText(path);
    checkFiles();
}

void FirmwareDialog::setModulePath(const QString &path)
{
    moduleEdit->setText(path);
    checkFiles();
}

// Cancelling the chooser gives an empty path, and then neither the field nor the remembered folder
// changes.
void FirmwareDialog::browse(QLineEdit *edit, const QString &filter)
{
    QSettings settings;
    const QString folder = settings.value(LastFolderKey, QDir::homePath()).toString();
    const QString path
        = QFileDialog::getOpenFileName(this, tr("Choose a firmware image"), folder, filter);
    if (path.isEmpty())
        return;
    settings.setValue(LastFolderKey, QFileInfo(path).absolutePath());
    edit->setText(path);
    checkFiles();
}

void FirmwareDialog::checkFiles()
{
    if (running)
        return;
    QString controllerSummary;
    QString moduleSummary;
    // An empty problem means the image is good; the summary is then shown in its place.
    const QString controllerProblem
        = Machine::controllerImageProblem(controllerEdit->text(), &controllerSummary);
    const QString moduleProblem = Machine::moduleImageProblem(moduleEdit->text(), &moduleSummary);
    showVerdict(
        controllerVerdict, controllerProblem.isEmpty(),
        Translations::shown(controllerProblem.isEmpty() ? controllerSummary : controllerProblem));
    showVerdict(moduleVerdict, moduleProblem.isEmpty(),
                Translations::shown(moduleProblem.isEmpty() ? moduleSummary : moduleProblem));
    filesOk = controllerProblem.isEmpty() && moduleProblem.isEmpty();
    updateStart();
}

// Start needs both files good and a machine at rest with the camera off.
void FirmwareDialog::updateStart()
{
    if (running)
        return;
    const QString reason = machine->refusal(MachineRequest::UpdateFirmware);
    startButton->setEnabled(filesOk && reason.isEmpty());
    // With a bad file the red verdict already says what is wrong, so the tooltip gives the
    // machine's reason only when the files are fine.
    startButton->setToolTip(filesOk ? Translations::shown(reason) : QString());
}

void FirmwareDialog::startUpdate()
{
    if (running)
        return;
    // The files may have changed since they were chosen.
    checkFiles();
    if (!filesOk)
        return;
    // exec runs its own event loop, so the files or the machine may change while the question is
    // open; beginUpdate checks both again.
    QMessageBox confirm(QMessageBox::Warning, tr("Update Firmware"), confirmationText(),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
    confirm.setObjectName(QStringLiteral("confirmUpdate"));
    confirm.button(QMessageBox::Ok)->setText(tr("&Update"));
    // Return on the open question cancels, so an update needs a deliberate choice.
    confirm.setDefaultButton(QMessageBox::Cancel);
    if (confirm.exec() != QMessageBox::Ok)
        return;
    beginUpdate();
}

void FirmwareDialog::beginUpdate()
{
    if (running)
        return;
    checkFiles();
    if (!filesOk)
        return;
    failure.clear();
    resultLabel->clear();
    progressBar->setValue(0);
    const QString reason = machine->refusal(MachineRequest::UpdateFirmware);
    // If a reason is known, updateFirmware is not called at all. If the call itself returns false,
    // the machine is asked once more for the reason to show.
    if (!reason.isEmpty() || !machine->updateFirmware(controllerEdit->text(), moduleEdit->text())) {
        showVerdict(
            resultLabel, false,
            tr("Refused: %1.")
                .arg(Translations::shown(
                    reason.isEmpty() ? machine->refusal(MachineRequest::UpdateFirmware) : reason)));
        return;
    }
    // Set after the machine has accepted the files. From here the fields, the choosers and both
    // buttons stay shut until finish.
    running = true;
    started = false;
    stageLabel->setText(tr("Starting…"));
    for (QWidget *w :
         {static_cast<QWidget *>(controllerEdit), static_cast<QWidget *>(moduleEdit),
          static_cast<QWidget *>(controllerButton), static_cast<QWidget *>(moduleButton),
          static_cast<QWidget *>(startButton), static_cast<QWidget *>(closeButton)})
        w->setEnabled(false);
}

void FirmwareDialog::reject()
{
    // The update cannot be stopped half way; the dialog stays until it ends.
    if (running)
        return;
    QDialog::reject();
}

void FirmwareDialog::onProgress(const QString &stage, qint64 sent, qint64 total)
{
    if (!running)
        return;
    started = true;
    // Multiplied before dividing, in 64 bits, so the share is not lost to whole-number division:
    // 51200 of 204800 bytes gives 5120000 / 204800 = 25. A total of zero shows 0.
    const int percent = total > 0 ? int(sent * 100 / total) : 0;
    progressBar->setValue(percent);
    stageLabel->setText(
        tr("%1 — %2 of %3 bytes sent").arg(Translations::shown(stage)).arg(sent).arg(total));
}

void FirmwareDialog::onFinished(bool success)
{
    if (!running)
        return;
    if (success)
        finish(true, tr("Firmware updated. The machine restarts with the new firmware."));
    else
        finish(false,
               tr("Update failed: %1")
                   .arg(failure.isEmpty() ? tr("the machine did not accept it.") : failure));
}

// Ends the update here; since finish clears running, an onFinished that follows the disconnection
// is ignored and cannot replace this text.
void FirmwareDialog::onDisconnected()
{
    if (!running)
        return;
    QString text = tr("Update failed: the machine was disconnected during the update.");
    if (!failure.isEmpty())
        text += QLatin1Char(' ') + failure;
    finish(false, text + tr(" Plug it in again; Lensivo reconnects by itself."));
}

void FirmwareDialog::finish(bool success, const QString &text)
{
    // Cleared before checkFiles, which does nothing while an update runs. Start is missing from
    // the list below because checkFiles reaches updateStart, which decides whether it may open.
    running = false;
    showVerdict(resultLabel, success, text);
    for (QWidget *w : {static_cast<QWidget *>(controllerEdit), static_cast<QWidget *>(moduleEdit),
                       static_cast<QWidget *>(controllerButton),
                       static_cast<QWidget *>(moduleButton), static_cast<QWidget *>(closeButton)})
        w->setEnabled(true);
    checkFiles();
}
