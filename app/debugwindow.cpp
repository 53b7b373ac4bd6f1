// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/debugwindow.h"

#include "app/applog.h"
#include "app/translations.h"
#include "diagnostics/debugfeed.h"
#include "diagnostics/machinedebug.h"
#include "job/jobtextfilter.h"
#include "machine/machine.h"
#include "ui_debugwindow.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <climits>
#include <cmath>

namespace {

constexpr int SecondsPerDay = 24 * 60 * 60;

// The first (newest) lines of a console text, at most `lines` of them: an
// entry of the debug log can hold many lines (a chunk of noise from the
// machine), and a view lays out every line it is given.
QString firstLines(const QString &text, int lines)
{
    int at = -1;
    for (int n = 0; n < lines; ++n) {
        at = text.indexOf(QLatin1Char('\n'), at + 1);
        if (at < 0)
            return text;
    }
    return text.left(at);
}

// Replaces the text only when it changed, so a view that is redrawn several
// times a second keeps its scroll position and selection while nothing new
// arrives.
template<typename TextView>
void showText(TextView *view, const QString &text)
{
    const QString shown = firstLines(text, DebugWindow::MaxPaneLines);
    if (view->toPlainText() != shown)
        view->setPlainText(shown);
}

// The length in bytes of the longest line; carriage returns end a line in a
// text box as line feeds do.
int longestLine(const QByteArray &bytes)
{
    int longest = 0;
    int length = 0;
    for (const char byte : bytes) {
        if (byte == '\n' || byte == '\r') {
            length = 0;
        } else if (++length > longest) {
            longest = length;
        }
    }
    return longest;
}

// A count of seconds as hours, minutes and seconds, each at least two digits.
QString clockText(int seconds)
{
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg(seconds / 60 % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

} // namespace

DebugWindow::DebugWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_DebugWindow)
{
    ui->setupUi(this);
    setAcceptDrops(true);
    // The buttons' texts are kept as they are, without mnemonics; keys reach
    // them instead (Help > About of the main window lists the main ones).
    ui->startButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    ui->stopButton->setShortcut(QKeySequence(Qt::Key_Escape));
    ui->originButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    ui->updateConsoleButton->setShortcut(QKeySequence(Qt::Key_F5));
    ui->resetConsoleButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    ui->consoleEnableCheckBox->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    keepTextsWhole();
    // The default job is no typing of the user's.
    ui->gcodeTextBox->document()->setModified(false);
    safetyLabel = new QLabel(this);
    safetyLabel->setObjectName(QStringLiteral("safetyLabel"));
    safetyLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    safetyLabel->setVisible(false);
    statusBar()->addPermanentWidget(safetyLabel);
    // What each pane is for, shown while it is empty.
    ui->statusListView->setPlaceholderText(tr("Machine status, while the log is enabled"));
    ui->writeConsole->setPlaceholderText(tr("Text sent to the machine"));
    ui->readConsole->setPlaceholderText(tr("Text received from the machine"));
    ui->console->setPlaceholderText(tr("The program's messages"));
    ui->gcodeTextBox->setPlaceholderText(
        tr("The job to send: type G-code here or drop a .gcode file on the window"));

    connect(ui->startButton, &QPushButton::clicked, this, &DebugWindow::onStartButtonPushed);
    connect(ui->stopButton, &QPushButton::clicked, this, &DebugWindow::onStopButtonPushed);
    connect(ui->originButton, &QPushButton::clicked, this, &DebugWindow::onOriginButtonPushed);
    connect(ui->consoleEnableCheckBox, &QCheckBox::toggled, this,
            &DebugWindow::onConsoleEnableCheckBoxChanged);
    connect(ui->resetConsoleButton, &QPushButton::clicked, this,
            &DebugWindow::onResetConsoleButtonPushed);

    elapsedTimer = new QTimer(this);
    connect(elapsedTimer, &QTimer::timeout, this, &DebugWindow::onUpdateTimerLabel);

    connect(ui->updateConsoleButton, &QPushButton::clicked, this,
            &DebugWindow::onUpdateConsoleButtonPushed);

    MachineDebug *debug = MachineDebug::sharedInstance();
    connect(debug, &MachineDebug::updateConsole, this, &DebugWindow::onUpdateConsoleButtonPushed);
    connect(debug, &MachineDebug::updateReadWriteConsole, this,
            &DebugWindow::onUpdateReadWriteConsole);
    connect(debug, &MachineDebug::updateStatus, this, &DebugWindow::onUpdateStatusView);

    // While the log is on, the buffers the feed fills are published a few
    // times a second.
    refreshTimer = new QTimer(this);
    refreshTimer->setInterval(RefreshIntervalMs);
    connect(refreshTimer, &QTimer::timeout, debug, &MachineDebug::updateUIs);

    onConsoleEnableCheckBoxChanged(ui->consoleEnableCheckBox->isChecked());

    MachineDebug::log(QStringLiteral("--- Console Log ---"));
    onUpdateConsoleButtonPushed();
}

// The layout's fixed and least sizes suit one font and the English texts;
// a larger font or a longer translation gets the room its text needs, and a
// row never gets less than its contents need.
void DebugWindow::keepTextsWhole()
{
    ensurePolished();
    QCheckBox *enable = ui->consoleEnableCheckBox;
    enable->setFixedWidth(qMax(enable->width(), enable->sizeHint().width()));
    QLabel *time = ui->timeLabel;
    time->setMinimumWidth(qMax(time->minimumWidth(), time->sizeHint().width()));
    for (QFrame *row : {ui->frame_2, ui->frame})
        row->setMinimumHeight(qMax(row->minimumHeight(), row->layout()->minimumSize().height()));
}

DebugWindow::~DebugWindow()
{
    // Nobody could switch the feed off once its window is gone.
    if (ui->consoleEnableCheckBox->isChecked())
        DebugFeed::setOn(false);
    delete ui;
}

void DebugWindow::setMachine(Machine *machine)
{
    this->machine = machine;
    if (machine) {
        connect(machine, &Machine::processRateUpdated, this, &DebugWindow::onProcessRateUpdated);
        connect(machine, &Machine::jobRefused, this, &DebugWindow::showRefusal);
        connect(machine, &Machine::activityChanged, this, &DebugWindow::updateDoors);
        connect(machine, &Machine::safetyChanged, this, &DebugWindow::showSafety);
        // The program stopped the job: the clock stops as for Stop.
        connect(machine, &Machine::jobStoppedForSafety, this, [this](const QString &reason) {
            elapsedTimer->stop();
            showRefusal(tr("The job was stopped: %1.").arg(Translations::shown(reason)));
        });
        connect(machine, &Machine::requestRefused, this,
                [this](MachineRequest request, const QString &reason) {
                    if (request != MachineRequest::StartJob && request != MachineRequest::Stop
                        && request != MachineRequest::Maintenance)
                        return;
                    // A job the machine did not take does not keep the clock going.
                    if (request == MachineRequest::StartJob)
                        elapsedTimer->stop();
                    showRefusal(refusalText(request, reason));
                });
    }
    updateDoors();
    showSafety();
}

// The machine's safety reports, while there are any, beside the status bar's
// messages.
void DebugWindow::showSafety()
{
    QStringList messages;
    if (machine) {
        for (const QString &message : machine->safetyMessages())
            messages << Translations::shown(message);
    }
    safetyLabel->setText(messages.join(QLatin1Char('\n')));
    safetyLabel->setVisible(!messages.isEmpty());
}

// Start, Stop and Origin open as far as what the machine is doing allows; a
// shut one says why in its tooltip. Without a facade they stay as they are
// (and do nothing).
void DebugWindow::updateDoors()
{
    if (!machine)
        return;
    const auto door = [this](QPushButton *button, MachineRequest request) {
        const QString reason = Translations::shown(machine->refusal(request));
        button->setEnabled(reason.isEmpty());
        button->setToolTip(reason);
    };
    door(ui->startButton, MachineRequest::StartJob);
    door(ui->stopButton, MachineRequest::Stop);
    door(ui->originButton, MachineRequest::Maintenance);
}

QString DebugWindow::refusalText(MachineRequest request, const QString &why)
{
    const QString reason = Translations::shown(why);
    switch (request) {
    case MachineRequest::StartJob:
        return tr("Job not started: %1.").arg(reason);
    case MachineRequest::Stop:
        return tr("Not stopped: %1.").arg(reason);
    default:
        return tr("Not sent: %1.").arg(reason);
    }
}

// Asks the facade first; a refusal is shown and nothing is sent.
bool DebugWindow::mayRequest(MachineRequest request)
{
    const QString reason = machine->refusal(request);
    if (reason.isEmpty())
        return true;
    showRefusal(refusalText(request, reason));
    return false;
}

void DebugWindow::showRefusal(const QString &message)
{
    statusBar()->showMessage(message);
}

void DebugWindow::onStartButtonPushed()
{
    if (!machine)
        return;
    MachineDebug::log(QStringLiteral("@ Start button pushed"));
    if (!mayRequest(MachineRequest::StartJob))
        return;
    const QString text = ui->gcodeTextBox->toPlainText();
    // A job the facade would refuse does not start the clock either.
    const JobTextFilter check(text);
    if (!check.isClean()) {
        showRefusal(Translations::shown(check.message()));
        return;
    }
    statusBar()->clearMessage();
    machine->start(text);
    startTime = QTime::currentTime();
    elapsedTimer->start(1000);
    onUpdateTimerLabel();
    MachineDebug::sharedInstance()->clearConsoleStringList();
}

void DebugWindow::onStopButtonPushed()
{
    if (!machine)
        return;
    MachineDebug::log(QStringLiteral("@ Stop button pushed"));
    if (!mayRequest(MachineRequest::Stop))
        return;
    machine->stop();
    elapsedTimer->stop();
}

void DebugWindow::onOriginButtonPushed()
{
    if (!machine)
        return;
    MachineDebug::log(QStringLiteral("@ Origin button pushed."));
    if (!mayRequest(MachineRequest::Maintenance))
        return;
    machine->goToOrigin();
}

void DebugWindow::onProcessRateUpdated(qreal processRate, qreal sendingRate)
{
    Q_UNUSED(sendingRate)
    if (processRate == -1 || !std::isfinite(processRate))
        return;
    const qreal percent = processRate * 100;
    ui->processRateLabel->setText(QString::number(percent) + QLatin1Char('%'));
    ui->ProcessRateProgressBar->setValue(
        static_cast<int>(qBound(qreal(INT_MIN), percent, qreal(INT_MAX))));

    // The rest of the job at the rate it has gone so far; nothing to go by
    // before the first progress or without a start.
    if (!startTime.isValid() || processRate <= 0) {
        ui->timeLeftLabel->clear();
        return;
    }
    qint64 elapsedMs = startTime.msecsTo(QTime::currentTime());
    if (elapsedMs < 0)
        elapsedMs += qint64(SecondsPerDay) * 1000;
    const qreal rate = qMin(processRate, qreal(1));
    const qreal leftSeconds = qMin(qreal(elapsedMs) / 1000 * (1 - rate) / rate, qreal(INT_MAX - 1));
    ui->timeLeftLabel->setText(tr("%1 left").arg(clockText(qRound(leftSeconds))));
}

void DebugWindow::onUpdateConsoleButtonPushed()
{
    showText(ui->console,
             MachineDebug::sharedInstance()->getConsoleString().join(QLatin1Char('\n')));
}

void DebugWindow::onUpdateReadWriteConsole()
{
    const MachineDebug *debug = MachineDebug::sharedInstance();
    showText(ui->readConsole, debug->getReadConsoleString().join(QLatin1Char('\n')));
    showText(ui->writeConsole, debug->getWriteConsoleString().join(QLatin1Char('\n')));
}

void DebugWindow::onResetConsoleButtonPushed()
{
    MachineDebug::sharedInstance()->clearConsoleStringList();
    onUpdateConsoleButtonPushed();
}

void DebugWindow::onConsoleEnableCheckBoxChanged(bool enable)
{
    // The log takes lines before the feed starts sending them, and the feed
    // stops before the log refuses them.
    if (enable) {
        MachineDebug::sharedInstance()->setEnable(true);
        DebugFeed::setOn(true);
        refreshTimer->start();
    } else {
        refreshTimer->stop();
        DebugFeed::setOn(false);
        MachineDebug::sharedInstance()->setEnable(false);
    }
}

void DebugWindow::onUpdateTimerLabel()
{
    int seconds = startTime.secsTo(QTime::currentTime());
    // A job that runs past midnight keeps counting up.
    if (seconds < 0)
        seconds += SecondsPerDay;
    ui->timeLabel->setText(clockText(seconds));
}

void DebugWindow::onUpdateStatusView(QStringList stringList)
{
    showText(ui->statusListView, stringList.join(QLatin1Char('\n')));
}

void DebugWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    const QList<QUrl> urls = data && data->hasUrls() ? data->urls() : QList<QUrl>();
    if (!urls.isEmpty()
        && QFileInfo(urls.first().path(QUrl::FullyDecoded)).completeSuffix()
            == QLatin1String("gcode")) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void DebugWindow::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    const QList<QUrl> urls = data && data->hasUrls() ? data->urls() : QList<QUrl>();
    if (urls.isEmpty())
        return;
    const QString path = QDir::toNativeSeparators(urls.first().toLocalFile());
    const QFileInfo info(path);

    // Only a regular file is read: opening a pipe waits for a writer, and a
    // device may never end.
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCDebug(appLog, "@drop event: file open error.");
        return;
    }
    if (info.completeSuffix() != QLatin1String("gcode")) {
        qCDebug(appLog, "@drop event: file is not 'gcode' suffix.");
        return;
    }
    if (file.size() > MaxDropFileSize) {
        qCDebug(appLog, "@drop event: file is larger than %lld bytes.", MaxDropFileSize);
        return;
    }
    // The bound holds even when the file grows while it is read.
    const QByteArray bytes = file.read(MaxDropFileSize + 1);
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed) {
        qCDebug(appLog, "@drop event: file read error.");
        return;
    }
    if (bytes.size() > MaxDropFileSize) {
        qCDebug(appLog, "@drop event: file is larger than %lld bytes.", MaxDropFileSize);
        return;
    }
    if (bytes.contains('\0')) {
        qCDebug(appLog, "@drop event: file is not text.");
        return;
    }
    if (longestLine(bytes) > MaxDropLineLength) {
        qCDebug(appLog, "@drop event: file has a line longer than %d bytes.", MaxDropLineLength);
        return;
    }

    const QString text = QString::fromUtf8(bytes);
    const JobTextFilter check(bytes);
    if (!check.isClean()) {
        const QString message
            = QStringLiteral("@drop event: file holds ") + check.where() + QLatin1Char('.');
        qCDebug(appLog, "%s", qPrintable(message));
        showRefusal(message);
        return;
    }
    // A job that was typed or edited is not replaced without asking, and the
    // replacement can be undone (Ctrl+Z).
    QTextDocument *document = ui->gcodeTextBox->document();
    if (document->isModified()) {
        QMessageBox ask(QMessageBox::Question, tr("Replace the job?"),
                        tr("Replace the job in the text box with %1?\n\nCtrl+Z brings the "
                           "job back.")
                            .arg(info.fileName()),
                        QMessageBox::Yes | QMessageBox::No, this);
        ask.setObjectName(QStringLiteral("confirmReplace"));
        ask.setDefaultButton(QMessageBox::No);
        if (ask.exec() != QMessageBox::Yes)
            return;
    }
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    document->setModified(false);
    event->acceptProposedAction();
}
