// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/jobwindow.h"

#include "app/applog.h"
#include "app/bedview.h"
#include "app/translations.h"
#include "job/jobfileloader.h"
#include "job/jobplacementloader.h"
#include "job/jobresumeloader.h"
#include "job/toolpathloader.h"
#include "machine/bedscan.h"
#include "machine/machine.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The opening bar counts in thousandths: the check fills the first half,
// the reading of the moves the second (both take about as long).
// How far the placement may move a job (mm): well beyond any bed.
constexpr double MaxPlacementMm = 5000;
// Typing waits this long for the figures to settle before the job is placed.
constexpr int PlacementSettleMs = 300;
// Both the opening bar and the job bar use this range. With CheckSteps at 500, a check that is
// half done shows 250, and a reading of the moves that is half done shows 500 + 250 = 750.
constexpr int BarSteps = 1000;
constexpr int CheckSteps = BarSteps / 2;
// A rectangle this far (mm) past the work area still lies on it: rounding
// in the file.
constexpr double OnBedTolerance = 1e-6;
// 86400 seconds. onProcessRate caps the time left at 365 such days, since the first tiny share
// done would otherwise give an absurd figure.
constexpr int SecondsPerDay = 24 * 60 * 60;
// The share done and time left are shown at most this often.
constexpr int ProgressIntervalMs = 250;

// The settings entry behind recentJobs and rememberJob: a list of paths, the newest first.
const QString RecentJobsKey = QStringLiteral("jobWindow/recentJobs");

const QString ProblemStyle = QStringLiteral("color: #b00000;");
const QString FineStyle = QStringLiteral("color: #206020;");

// One decimal, for positions and sizes on the bed. A value of -0.04 is formatted as "-0.0" and
// returned as "0.0", while -0.06 stays "-0.1".
QString mm(double value)
{
    // No "-0.0" for a coordinate that rounds to zero.
    const QString text = QString::number(value, 'f', 1);
    return text == QLatin1String("-0.0") ? QStringLiteral("0.0") : text;
}

// A placement's figure or a mismatch, to a hundredth.
QString fine(double value)
{
    const QString text = QString::number(value, 'f', 2);
    return text == QLatin1String("-0.00") ? QStringLiteral("0.00") : text;
}

// Groups the digits as the user's locale does, so the result is for display and not for parsing
// back.
QString count(qint64 value)
{
    return QLocale().toString(value);
}

// Units are steps of 1000, not 1024: 999 gives "999 bytes" and 1500 gives "1.5 KB". The unit is
// chosen before rounding, so 999999 bytes reads "1000.0 KB".
QString fileSizeText(qint64 bytes)
{
    if (bytes < 1000)
        return QObject::tr("%1 bytes").arg(bytes);
    if (bytes < 1000 * 1000)
        return QObject::tr("%1 KB").arg(double(bytes) / 1e3, 0, 'f', 1);
    if (bytes < qint64(1000) * 1000 * 1000)
        return QObject::tr("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
    return QObject::tr("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 2);
}

// Rounds to whole seconds first and then picks two units at most: 59.6 becomes 60 and reads "1 min
// 00 s", and 3725 reads "1 h 02 min", its last 5 seconds dropped. Infinite, undefined and negative
// durations read "unknown".
QString durationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QObject::tr("unknown");
    // The cap keeps the value within what llround can return; beyond that range its result is
    // unspecified.
    const qint64 s = std::llround(std::min(seconds, 1e12));
    if (s >= 3600)
        return QObject::tr("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
    if (s >= 60)
        return QObject::tr("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QObject::tr("%1 s").arg(s);
}

// A count of seconds as hours, minutes and seconds, each at least two digits,
// as the debug console writes its clock.
QString clockText(qint64 seconds)
{
    // Hours are not wrapped at a day: 3725 gives "01:02:05" and 90000 gives "25:00:00".
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg(seconds / 60 % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

// A rectangle's top is its smaller Y here, so printing top before bottom runs from low to high, as
// left to right does for X.
QString rangeText(const QRectF &r)
{
    return QObject::tr("X %1 to %2 mm, Y %3 to %4 mm")
        .arg(mm(r.left()), mm(r.right()), mm(r.top()), mm(r.bottom()));
}

// The work area starts at the origin, so the first two tests are against zero. On a bed 400 mm
// wide, a right edge at 400.0000005 still counts as on it, and one at 400.01 does not.
bool liesOn(const QRectF &r, const QSizeF &area)
{
    return r.left() >= -OnBedTolerance && r.top() >= -OnBedTolerance
        && r.right() <= area.width() + OnBedTolerance
        && r.bottom() <= area.height() + OnBedTolerance;
}

// What the window says of a refused request; reason is in the window's
// language already.
QString refusalText(MachineRequest request, const QString &reason)
{
    // The window's own reasons and the machine's translated ones both pass through here, so a
    // reason must be a clause without its full stop; the sentence around it adds that.
    switch (request) {
    case MachineRequest::StartJob:
        return QObject::tr("Job not started: %1.").arg(reason);
    case MachineRequest::Stop:
        return QObject::tr("Not stopped: %1.").arg(reason);
    case MachineRequest::Pause:
        return QObject::tr("Not paused or resumed: %1.").arg(reason);
    case MachineRequest::Maintenance:
        return QObject::tr("Not framed: %1.").arg(reason);
    default:
        return QObject::tr("Not sent: %1.").arg(reason);
    }
}

// The label keeps Qt's automatic text format, which showJob relies on for the bold file name.
// Labels that may carry text from elsewhere are set to plain text where they are made.
QLabel *wrappingLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// The loaders and the scanner come before buildLayout, because the parts it builds connect to them
// and ask them for their state at once. They are children of the window, which frees them.
JobWindow::JobWindow(Machine *machine, QWidget *parent)
    : QMainWindow(parent)
    , machine(machine)
{
    setObjectName(QStringLiteral("JobWindow"));
    setWindowTitle(tr("Job — Lensivo"));
    setAcceptDrops(true);
    resize(1100, 760);

    fileLoader = new JobFileLoader(this);
    pathLoader = new ToolPathLoader(this);
    resumeLoader = new JobResumeLoader(this);
    placementLoader = new JobPlacementLoader(this);
    watcher = new QFileSystemWatcher(this);
    scanner = new BedScan(machine, this);
    buildLayout();
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &JobWindow::onFileChanged);

    connect(fileLoader, &JobFileLoader::progressed, this,
            [this](double share) { openingBar->setValue(int(share * CheckSteps)); });
    connect(fileLoader, &JobFileLoader::loaded, this, [this](QSharedPointer<const JobFile> job) {
        // The checked file waits in openingFile while its moves are read. Until showOpened takes
        // it over, file stays null and nothing can be framed or started.
        openingFile = job;
        setOpening(true, tr("Reading the moves of %1…").arg(QFileInfo(openingPath).fileName()));
        pathLoader->read(job);
    });
    connect(fileLoader, &JobFileLoader::failed, this,
            [this](const QString &message) { showOpeningFailure(Translations::shown(message)); });
    connect(pathLoader, &ToolPathLoader::progressed, this, [this](double share) {
        openingBar->setValue(CheckSteps + int(share * (BarSteps - CheckSteps)));
    });
    connect(pathLoader, &ToolPathLoader::loaded, this, &JobWindow::showOpened);
    connect(resumeLoader, &JobResumeLoader::prepared, this, &JobWindow::onResumePrepared);
    connect(placementLoader, &JobPlacementLoader::placed, this, &JobWindow::onPlaced);
    connect(placementLoader, &JobPlacementLoader::refused, this, &JobWindow::onPlacementRefused);
    // The file passed the job checks but the preview cannot place its moves:
    // a job that cannot be shown is not offered to the machine either.
    connect(pathLoader, &ToolPathLoader::failed, this, [this](const QString &message) {
        showOpeningFailure(tr("it cannot be drawn: %1").arg(Translations::shown(message)));
    });

    // The signals are connected first and the present state is read afterwards: a machine that was
    // connected or in user-origin mode before the window opened has already sent its signals.
    connectMachine();
    placeJob();
    updateWorkArea();
    showJob();
    updateDoors();
}

JobWindow::~JobWindow()
{
    // A saved scan being read takes a fraction of a second at most (its
    // size is bounded); its answer must not come to a window that is gone.
    if (readingScan) {
        // Cuts the thread's connections to this window and no others, so the thread still deletes
        // itself when it has finished.
        readingScan->disconnect(this);
        readingScan->wait();
    }
}

void JobWindow::showOpened(QSharedPointer<const ToolPath> read)
{
    // file and path are set together, and other methods count on that: a job with a file has a
    // path. path and unplacedPath start out the same; placing the job later replaces path alone,
    // and a null placedFile means that no placed version exists.
    file = openingFile;
    path = read;
    unplacedPath = read;
    placedFile.reset();
    applied = JobPlacement();
    openingFile.reset();
    setOpening(false);
    bed->setPath(path);
    rememberJob(file->path());
    interrupted = false;
    offeredLine = 0;
    // A spin box holds an int, so a longer file is cut at INT_MAX, and a file without lines still
    // gives the valid range 1 to 1.
    fromLineBox->setRange(1, int(std::clamp<qint64>(file->fileLineCount(), 1, INT_MAX)));
    fromLineBox->setValue(1);
    // Setting 1 where the box already shows 1 sends no valueChanged, yet the wording may have to
    // go from resume back to start, so the button is refreshed by hand.
    updateFromLineButton();
    watchFile(file->path());
    qCInfo(appLog, "Job window: opened %s", qPrintable(file->path()));
    showJob();
    updateDoors();
    // A job opened again keeps the placement it had.
    applyPlacement();
    // With a placement kept from before, applyPlacement has just handed the work to the loader, so
    // whoever hears this signal may still find the job being placed; placementApplied or
    // placementRefused follows.
    emit jobOpened();
}

// Makes the widgets first and connects them last. The bed view has to exist before buildPlacement,
// which connects to it, and scanLabel before buildScanMenu, which ends by writing the scan note.
void JobWindow::buildLayout()
{
    auto *central = new QWidget(this);
    auto *columns = new QHBoxLayout(central);
    bed = new BedView(central);
    columns->addWidget(bed, 1);

    // The panel's texts wrap; on a short screen it scrolls rather than
    // cutting them off.
    auto *sideScroll = new QScrollArea(central);
    // The inner widget follows the scroll area's width, so its labels wrap to the panel instead of
    // asking for a horizontal bar, which is switched off.
    sideScroll->setWidgetResizable(true);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sideScroll->setMinimumWidth(340);
    sideScroll->setMaximumWidth(400);
    auto *side = new QWidget(sideScroll);
    auto *panel = new QVBoxLayout(side);
    panel->setContentsMargins(0, 0, 0, 0);
    sideScroll->setWidget(side);
    columns->addWidget(sideScroll);

    auto *fileBox = new QGroupBox(tr("Job file"), side);
    auto *fileColumn = new QVBoxLayout(fileBox);
    auto *fileButtons = new QHBoxLayout;
    openButton = button(tr("Open…"), "openButton", fileBox);
    openButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    firstLinesButton = button(tr("&First Lines…"), "firstLinesButton", fileBox);
    fileButtons->addWidget(openButton);
    fileButtons->addWidget(firstLinesButton);
    fileColumn->addLayout(fileButtons);
    fileLabel = wrappingLabel("fileLabel", fileBox);
    fileColumn->addWidget(fileLabel);
    openingPane = new QWidget(fileBox);
    openingPane->setObjectName(QStringLiteral("openingPane"));
    auto *opening = new QVBoxLayout(openingPane);
    opening->setContentsMargins(0, 0, 0, 0);
    openingLabel = wrappingLabel("openingLabel", openingPane);
    opening->addWidget(openingLabel);
    auto *openingRow = new QHBoxLayout;
    openingBar = new QProgressBar(openingPane);
    openingBar->setObjectName(QStringLiteral("openingBar"));
    openingBar->setRange(0, BarSteps);
    openingBar->setTextVisible(false);
    cancelButton = button(tr("Cancel"), "cancelButton", openingPane);
    openingRow->addWidget(openingBar, 1);
    openingRow->addWidget(cancelButton);
    opening->addLayout(openingRow);
    // Shown by setOpening while a file is checked and read; hidden, it takes no room in the panel.
    openingPane->hide();
    fileColumn->addWidget(openingPane);
    problemLabel = wrappingLabel("problemLabel", fileBox);
    problemLabel->setStyleSheet(ProblemStyle);
    problemLabel->hide();
    fileColumn->addWidget(problemLabel);
    changedPane = new QWidget(fileBox);
    changedPane->setObjectName(QStringLiteral("changedPane"));
    auto *changedRow = new QHBoxLayout(changedPane);
    changedRow->setContentsMargins(0, 0, 0, 0);
    changedLabel = wrappingLabel("changedLabel", changedPane);
    changedLabel->setStyleSheet(ProblemStyle);
    reloadButton = button(tr("Re&load"), "reloadButton", changedPane);
    changedRow->addWidget(changedLabel, 1);
    changedRow->addWidget(reloadButton, 0, Qt::AlignTop);
    changedPane->hide();
    fileColumn->addWidget(changedPane);
    panel->addWidget(fileBox);

    auto *bedBox = new QGroupBox(tr("On the bed"), side);
    auto *bedColumn = new QVBoxLayout(bedBox);
    bedLabel = wrappingLabel("bedLabel", bedBox);
    boundsLabel = wrappingLabel("boundsLabel", bedBox);
    fitLabel = wrappingLabel("fitLabel", bedBox);
    estimateLabel = wrappingLabel("estimateLabel", bedBox);
    endNoteLabel = wrappingLabel("endNoteLabel", bedBox);
    feedWarningLabel = wrappingLabel("feedWarningLabel", bedBox);
    feedWarningLabel->setStyleSheet(ProblemStyle);
    scanLabel = wrappingLabel("scanLabel", bedBox);
    // Plain text, because the note can quote a calibration text from a scan file, and markup
    // characters in it should show as they are.
    scanLabel->setTextFormat(Qt::PlainText);
    scanLabel->hide();
    for (QLabel *label : {bedLabel, boundsLabel, fitLabel, estimateLabel, feedWarningLabel,
                          endNoteLabel, scanLabel})
        bedColumn->addWidget(label);
    auto *fitButtons = new QHBoxLayout;
    fitJobButton = button(tr("Fit &Job"), "fitJobButton", bedBox);
    fitBedButton = button(tr("Fit &Bed"), "fitBedButton", bedBox);
    fitButtons->addWidget(fitJobButton);
    fitButtons->addWidget(fitBedButton);
    bedColumn->addLayout(fitButtons);
    panel->addWidget(bedBox);
    buildPlacement(side, panel);

    auto *frameBox = new QGroupBox(tr("Frame (laser off)"), side);
    auto *frameRow = new QHBoxLayout(frameBox);
    feedBox = new QSpinBox(frameBox);
    feedBox->setObjectName(QStringLiteral("frameFeedBox"));
    feedBox->setRange(MinFrameFeed, MaxFrameFeed);
    feedBox->setSingleStep(100);
    feedBox->setValue(DefaultFrameFeed);
    feedBox->setSuffix(tr(" mm/min"));
    feedBox->setToolTip(tr("The feed the head traces the job's bounds at"));
    frameButton = button(tr("F&rame"), "frameButton", frameBox);
    frameRow->addWidget(feedBox, 1);
    frameRow->addWidget(frameButton);
    panel->addWidget(frameBox);

    auto *runBox = new QGroupBox(tr("Run"), side);
    auto *runColumn = new QVBoxLayout(runBox);
    auto *runButtons = new QHBoxLayout;
    startButton = button(tr("&Start"), "startButton", runBox);
    pauseButton = button(tr("&Pause"), "pauseButton", runBox);
    // A checkable button flips by itself when clicked and passes its new state to pauseJob;
    // updateDoors later sets it to what the machine reports.
    pauseButton->setCheckable(true);
    pauseButton->setStatusTip(
        tr("Pause stops sending: the machine finishes the lines it already holds. An open door "
           "or the laser power off neither pauses nor stops a job."));
    stopButton = button(tr("S&top"), "stopButton", runBox);
    for (QPushButton *b : {startButton, pauseButton, stopButton}) {
        b->setMinimumHeight(40);
        runButtons->addWidget(b);
    }
    runColumn->addLayout(runButtons);
    auto *fromRow = new QHBoxLayout;
    auto *fromLabel = new QLabel(tr("Fro&m line:"), runBox);
    fromLabel->setObjectName(QStringLiteral("fromLineLabel"));
    fromLineBox = new QSpinBox(runBox);
    fromLineBox->setObjectName(QStringLiteral("fromLineBox"));
    // Nothing can be chosen until showOpened sets the range to the lines of the file.
    fromLineBox->setRange(1, 1);
    fromLineBox->setToolTip(tr("The line of the file the job starts or resumes at"));
    fromLabel->setBuddy(fromLineBox);
    fromLineButton = button(QString(), "fromLineButton", runBox);
    fromRow->addWidget(fromLabel);
    // The button's text carries the line's number: it takes the room.
    fromRow->addWidget(fromLineBox);
    fromRow->addWidget(fromLineButton, 1);
    runColumn->addLayout(fromRow);
    jobBar = new QProgressBar(runBox);
    jobBar->setObjectName(QStringLiteral("jobBar"));
    jobBar->setRange(0, BarSteps);
    jobBar->setTextVisible(false);
    runColumn->addWidget(jobBar);
    progressLabel = wrappingLabel("progressLabel", runBox);
    outcomeLabel = wrappingLabel("outcomeLabel", runBox);
    runColumn->addWidget(progressLabel);
    runColumn->addWidget(outcomeLabel);
    panel->addWidget(runBox);
    panel->addStretch(1);

    setCentralWidget(central);
    buildScanMenu();
    pointerLabel = new QLabel(this);
    pointerLabel->setObjectName(QStringLiteral("pointerLabel"));
    statusBar()->addPermanentWidget(pointerLabel);

    connect(openButton, &QPushButton::clicked, this, &JobWindow::chooseFile);
    connect(firstLinesButton, &QPushButton::clicked, this, &JobWindow::showFirstLines);
    connect(cancelButton, &QPushButton::clicked, this, &JobWindow::cancelOpening);
    connect(reloadButton, &QPushButton::clicked, this, &JobWindow::reload);
    connect(fitJobButton, &QPushButton::clicked, bed, &BedView::fitJob);
    connect(fitBedButton, &QPushButton::clicked, bed, &BedView::fitBed);
    connect(frameButton, &QPushButton::clicked, this, &JobWindow::frame);
    connect(startButton, &QPushButton::clicked, this, &JobWindow::startJob);
    connect(pauseButton, &QPushButton::clicked, this, &JobWindow::pauseJob);
    connect(stopButton, &QPushButton::clicked, this, &JobWindow::stopJob);
    connect(fromLineButton, &QPushButton::clicked, this, &JobWindow::startFromLine);
    // The slot takes no argument and reads the box itself, so it can also be called directly when
    // the wording changes but the number does not.
    connect(fromLineBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &JobWindow::updateFromLineButton);
    updateFromLineButton();
    connect(bed, &BedView::pointerMoved, this, [this](QPointF at) {
        pointerLabel->setText(tr("X %1  Y %2 mm").arg(mm(at.x()), mm(at.y())));
    });
}

void JobWindow::connectMachine()
{
    connect(machine, &Machine::connected, this, &JobWindow::updateWorkArea);
    connect(machine, &Machine::disconnected, this, &JobWindow::updateWorkArea);
    connect(machine, &Machine::activityChanged, this, &JobWindow::onActivity);
    connect(machine, &Machine::userOriginModeChanged, this, &JobWindow::placeJob);
    connect(machine, &Machine::requestRefused, this, &JobWindow::onRequestRefused);
    connect(machine, &Machine::fileJobProgressed, this, &JobWindow::onFileJobProgressed);
    connect(machine, &Machine::machineStateDidUpdated, this, &JobWindow::onMachineState);
    connect(machine, &Machine::processRateUpdated, this, &JobWindow::onProcessRate);
    // The reason is kept in endReason for describeEnd, which writes the lasting text once the
    // machine has left the job; the status bar shows it right away. Without a job followed here it
    // is dropped.
    connect(machine, &Machine::jobStoppedForSafety, this, [this](const QString &reason) {
        if (!following)
            return;
        endReason = tr("Job stopped: %1.").arg(Translations::shown(reason));
        tell(endReason);
    });
    // A job the facade could not start at the line asked for.
    connect(machine, &Machine::jobRefused, this, [this](const QString &message) {
        if (asked.count(MachineRequest::StartJob))
            tell(Translations::shown(message));
    });
    connect(machine, &Machine::fileJobFailed, this, [this](const QString &message) {
        if (!following)
            return;
        endReason = Translations::shown(message);
        tell(endReason);
    });
    // The button says what the machine does, also when a pause waited for
    // the job to be queued or a stop ended it.
    connect(machine, &Machine::pauseChanged, this, &JobWindow::updateDoors);
    // The warning has no time limit, so it stands until the machine answers again; clearing then
    // removes whatever the status bar shows at that moment.
    connect(machine, &Machine::statusSilenceChanged, this, [this](bool silent) {
        if (silent)
            tell(tr("The machine has not answered a status query for 10 s: its safety reports "
                    "are not seen. Stop still works."));
        else
            statusBar()->clearMessage();
    });
}

// Filters the stored list without rewriting it: a path whose file is missing now is left out of
// the result but stays in the settings, so it can come back when its drive does.
QStringList JobWindow::recentJobs()
{
    QStringList kept;
    for (const QString &path : QSettings().value(RecentJobsKey).toStringList())
        if (QFileInfo(path).isFile() && !kept.contains(path) && kept.size() < RecentJobsKept)
            kept << path;
    return kept;
}

void JobWindow::rememberJob(const QString &path)
{
    if (path.isEmpty())
        return;
    QStringList paths = QSettings().value(RecentJobsKey).toStringList();
    // Removing before prepending moves a known job to the front instead of listing it twice: a, b,
    // c with b opened again becomes b, a, c.
    paths.removeAll(path);
    paths.prepend(path);
    QSettings().setValue(RecentJobsKey, QStringList(paths.mid(0, RecentJobsKept)));
}

// Goes by what follows the last dot, in any case: "PART.GCODE" passes, "part.nc.bak" does not.
bool JobWindow::isJobFileName(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("gcode") || suffix == QLatin1String("nc")
        || suffix == QLatin1String("gc");
}

// Looks at the first address alone, so when several files are dropped together the rest are
// ignored. An empty result means there is nothing to open, and a null argument gives that too.
QString JobWindow::jobFileIn(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return QString();
    const QUrl url = data->urls().first();
    if (!url.isLocalFile())
        return QString();
    const QString local = url.toLocalFile();
    return isJobFileName(local) ? local : QString();
}

std::optional<FirmType> JobWindow::knownModel() const
{
    if (!machine->isConnected())
        return std::nullopt;
    // Names the catalogue does not list fall to the Mini; their bed is not
    // known.
    const QString name = machine->identifiedMachineName();
    const FirmType model = MachineInfo::getFirmType(name);
    // The lookup returns a model even for a name it does not know, so the model's names are
    // compared with the one asked for. If neither matches, the answer was the fallback and the
    // model counts as unknown.
    if (name != MachineInfo::getFirmName(model) && name != MachineInfo::getFirmDisplayName(model))
        return std::nullopt;
    return model;
}

// Runs on each connection and disconnection. The bed view gets its area first, because the label
// and showJob below read the size back from it.
void JobWindow::updateWorkArea()
{
    const std::optional<FirmType> model = knownModel();
    // An empty size stands for an unknown model; the bed view then supplies the area and the note
    // that explains it.
    bed->setWorkArea(model ? BedView::workAreaOf(*model) : QSizeF());
    if (model) {
        bedLabel->setText(tr("Bed: %1, %2 × %3 mm.")
                              .arg(MachineInfo::getFirmDisplayName(*model))
                              .arg(bed->workArea().width())
                              .arg(bed->workArea().height()));
    } else if (machine->isConnected()) {
        bedLabel->setText(
            tr("%1 is not in Lensivo's catalogue. ").arg(machine->identifiedMachineName())
            + bed->workAreaNote());
    } else {
        bedLabel->setText(tr("No machine is connected. ") + bed->workAreaNote());
    }
    showJob();
    updateDoors();
}

// Writes the panel's texts anew from the file, the path, the bed view and the machine, and keeps
// no state of its own. It has to be called after each change to one of these, with the bed view
// updated first.
void JobWindow::showJob()
{
    // While a file is being opened the label stays empty, since the opening pane already says what
    // is going on.
    if (!file || !path) {
        fileLabel->setText(
            isOpening()
                ? QString()
                : tr("No job open: Open… (Ctrl+O), or drop a .gcode, .nc or .gc file here."));
        for (QLabel *label : {boundsLabel, fitLabel, estimateLabel, feedWarningLabel, endNoteLabel})
            label->clear();
        feedWarningLabel->hide();
        return;
    }
    const QString name = QFileInfo(file->path()).fileName();
    // The label shows rich text, so the name is escaped in case it holds & or <. Passing the four
    // values in one call keeps a "%2" inside a file name from being taken for a placeholder.
    fileLabel->setText(tr("<b>%1</b><br>%2, %3 lines (%4 to send).")
                           .arg(name.toHtmlEscaped(), fileSizeText(file->fileSize()),
                                count(file->fileLineCount()), count(file->lineCount())));

    if (path->isEmpty()) {
        boundsLabel->setText(tr("The job holds no moves."));
        fitLabel->clear();
    } else {
        // Where the machine puts the job: in user-origin mode, moved to the
        // user's origin.
        const QRectF all = bed->placed(path->bounds());
        // A job that burns nothing has no working bounds; the bounds of all its moves stand in,
        // and the wording below changes to match.
        const QRectF work = path->hasWork() ? bed->placed(path->workBounds()) : all;
        QString bounds = path->hasWork()
            ? tr("Burns within %1: %2 × %3 mm.")
            : tr("The job burns nothing; its moves lie within %1: %2 × %3 mm.");
        bounds = bounds.arg(rangeText(work), mm(work.width()), mm(work.height()));
        // Travel gets its own sentence only when it reaches beyond the burning moves; otherwise
        // the same range would be printed twice.
        if (path->hasWork() && all != work)
            bounds += QLatin1Char(' ') + tr("Travel reaches %1.").arg(rangeText(all));
        boundsLabel->setText(bounds);
        const QString bedName
            = bed->workAreaAssumed() ? tr("the largest bed Lensivo knows") : tr("the bed");
        if (bed->jobLeavesBed()) {
            fitLabel->setText(
                tr("Leaves %1: what lies off it is drawn red. Start asks first.").arg(bedName));
            fitLabel->setStyleSheet(ProblemStyle);
        } else {
            fitLabel->setText(tr("Fits on %1.").arg(bedName));
            fitLabel->setStyleSheet(FineStyle);
        }
    }

    // The firmware does not report how fast it travels; the rate assumed is
    // the model's, or the slower diode machines' when the model is not known
    // (the estimate is then long rather than short).
    const std::optional<FirmType> model = knownModel();
    const double rapid = model ? ToolPath::rapidRate(*model) : ToolPath::DiodeRapidRate;
    QString estimate = tr("Estimated duration: about %1. An estimate: each working move at its "
                          "feed, travel at %2 mm/min%3; acceleration is not counted, so a job of "
                          "many short moves takes longer.")
                           .arg(durationText(path->estimatedSeconds(rapid)))
                           .arg(rapid)
                           .arg(model ? QString() : tr(" (assumed: the model is not known)"));
    // Line numbers count from 1, so zero means that no line works without a feed.
    if (path->missingFeedLine() > 0)
        estimate += QLatin1Char(' ')
            + tr("Line %1 works before any feed is set: %2 mm/min assumed there.")
                  .arg(path->missingFeedLine())
                  .arg(ToolPath::DefaultFeedRate);
    estimateLabel->setText(estimate);
    // The machine keeps the last feed it was given, framing's among them:
    // a job that works before its first F works at whatever that was.
    feedWarningLabel->setText(
        path->missingFeedLine() > 0
            ? tr("Line %1 works before the job sets a feed (F): the machine works there at the "
                 "feed it was left with, after Frame the frame's.")
                  .arg(path->missingFeedLine())
            : QString());
    feedWarningLabel->setVisible(!feedWarningLabel->text().isEmpty());

    QStringList notes;
    // In user-origin mode this is the offset between the job's coordinates and the bed. A null
    // point means that both coordinates are zero, so there is no shift to explain.
    const QPointF placement = bed->jobPlacement();
    if (!placement.isNull())
        notes << tr("User-origin mode is on: the job's origin lies at X %1 mm, Y %2 mm (the "
                    "origin set plus %3 mm each way), and the job is shown and framed there.")
                     .arg(mm(placement.x()), mm(placement.y()))
                     .arg(Machine::ConfigXOriginOffset);
    if (path->storedPositionLine() > 0)
        notes << tr("Line %1 sends the head to a position stored in the machine (G28/G30), which "
                    "the file does not give: the move after it is drawn without a line to it.")
                     .arg(path->storedPositionLine());
    // The camera machine's behaviour closes every job with G30 (in
    // user-origin mode too: only the job's own G30 lines are replaced).
    if (machine->isConnected() && machine->machineType() == Pellum)
        notes << tr("On this machine the job ends with G30, a return to the position stored in "
                    "the machine; where that is, Lensivo does not know, so the return is not "
                    "drawn.");
    endNoteLabel->setText(notes.join(QLatin1Char(' ')));
}

// Either of the two stages counts, the check of the file or the reading of its moves.
bool JobWindow::isOpening() const
{
    return fileLoader->isBusy() || pathLoader->isBusy();
}

void JobWindow::chooseFile()
{
    // Asked before the file chooser opens, to spare the user a useless choice; open asks again,
    // since a job may start while the chooser is up.
    if (following) {
        tell(tr("Not opened: a job is running; stop it first."));
        return;
    }
    const QString chosen = QFileDialog::getOpenFileName(
        this, tr("Open Job"), QString(), tr("G-code jobs (*.gcode *.nc *.gc);;All files (*)"));
    if (!chosen.isEmpty())
        open(chosen);
}

void JobWindow::open(const QString &filePath)
{
    // The window follows the job under way from its path.
    if (following) {
        tell(tr("Not opened: a job is running; stop it first."));
        return;
    }
    // Work still under way for the previous file is cancelled before its state is cleared, so that
    // a late answer does not land in the new job.
    pathLoader->cancel();
    cancelPreparing();
    openingPath = filePath;
    // Another file starts unplaced.
    if (!file || file->path() != filePath)
        setFigures(0, 0, 0);
    placementLoader->cancel();
    // The old job is dropped before the new one is known to be good. A file that fails its check
    // therefore leaves the window empty, and the previous job cannot be started by mistake.
    openingFile.reset();
    file.reset();
    path.reset();
    unplacedPath.reset();
    placedFile.reset();
    applied = JobPlacement();
    placementProblem.clear();
    watchFile(QString());
    // Stops describeEnd and moveHead from going on about the previous job, whose path is gone.
    ended = false;
    bed->setPath(nullptr);
    problemLabel->clear();
    problemLabel->hide();
    outcomeLabel->clear();
    progressLabel->clear();
    jobBar->setValue(0);
    statusBar()->clearMessage();
    setOpening(true, tr("Checking %1…").arg(QFileInfo(filePath).fileName()));
    fileLoader->open(filePath);
    // Comes after the loader has started, because showJob leaves out its hint to open a file only
    // while isOpening says so.
    showJob();
    updateDoors();
}

void JobWindow::reload()
{
    if (file)
        open(file->path());
}

// Watches one file at most, and an empty path just ends the watch. The note about a changed file
// goes too, since it spoke of the file watched before. Qt warns about empty paths and lists, hence
// the two tests.
void JobWindow::watchFile(const QString &watchedPath)
{
    changedPane->hide();
    if (!watcher->files().isEmpty())
        watcher->removePaths(watcher->files());
    if (!watchedPath.isEmpty())
        watcher->addPath(watchedPath);
}

void JobWindow::onFileChanged(const QString &changedPath)
{
    // A notice about a file that has been closed or replaced in the window meanwhile is ignored.
    if (!file || changedPath != file->path())
        return;
    // A program that saves by writing a new file and renaming it over the
    // old one ends the watch on the old one: the new file is watched from
    // here on.
    if (!watcher->files().contains(changedPath) && QFileInfo::exists(changedPath))
        watcher->addPath(changedPath);
    const QString name = QFileInfo(changedPath).fileName();
    changedLabel->setText(
        QFileInfo::exists(changedPath)
            ? tr("%1 changed on disk after it was opened. What is shown here, and what Start "
                 "sends, is the file as it was checked then.")
                  .arg(name)
            : tr("%1 was deleted or moved on disk after it was opened. What is shown here, and "
                 "what Start sends, is the file as it was checked then.")
                  .arg(name));
    changedPane->show();
    // Reload depends on whether the file still exists, so its button has to be judged again.
    updateDoors();
}

// open has already dropped the previous job, so cancelling leaves the window without one; the
// label says which file was given up.
void JobWindow::cancelOpening()
{
    if (!isOpening())
        return;
    fileLoader->cancel();
    pathLoader->cancel();
    openingFile.reset();
    setOpening(false);
    problemLabel->setText(tr("Opening %1 was cancelled.").arg(QFileInfo(openingPath).fileName()));
    problemLabel->show();
    showJob();
    updateDoors();
}

void JobWindow::setOpening(bool on, const QString &stage)
{
    openingPane->setVisible(on);
    if (on) {
        openingLabel->setText(stage);
    } else {
        // The bar goes back to zero only when opening ends. Moving from the check to the reading
        // leaves it at half, where the second stage carries on.
        openingBar->setValue(0);
    }
}

// Reached from both stages. The job's state is cleared together, so no file is left without a
// path, and the signal goes out last, when the window already shows the failure.
void JobWindow::showOpeningFailure(const QString &message)
{
    openingFile.reset();
    file.reset();
    path.reset();
    unplacedPath.reset();
    placedFile.reset();
    applied = JobPlacement();
    setOpening(false);
    bed->setPath(nullptr);
    const QString text = tr("Cannot open %1: %2").arg(QFileInfo(openingPath).fileName(), message);
    problemLabel->setText(text);
    problemLabel->show();
    showJob();
    updateDoors();
    emit openFailed(text);
}

void JobWindow::showFirstLines()
{
    if (!file)
        return;
    // An earlier listing is replaced, not joined by a second one; deleting a null pointer when
    // there is none does nothing.
    delete findChild<QDialog *>(QStringLiteral("firstLinesDialog"));
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("firstLinesDialog"));
    // Closing frees the dialog, so findChild does not come upon a closed one the next time.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("First lines of %1").arg(QFileInfo(file->path()).fileName()));
    auto *column = new QVBoxLayout(dialog);
    auto *text = new QPlainTextEdit(dialog);
    text->setObjectName(QStringLiteral("firstLinesText"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A few lines, each cut short: the text box never holds more than a
    // screenful, whatever the file.
    QStringList shown;
    const QStringList lines = file->fileLinesFrom(1, FirstLinesShown);
    // The numbers are padded to the width of the largest: with 40 lines the width is 2, so " 1"
    // and "10" line up in the fixed font.
    const int width = int(QString::number(lines.size()).size());
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.size() > ShownLineLength)
            line = line.left(ShownLineLength) + QStringLiteral("…");
        shown << QStringLiteral("%1  %2").arg(i + 1, width).arg(line);
    }
    text->setPlainText(shown.join(QLatin1Char('\n')));
    column->addWidget(text);
    auto *note = new QLabel(
        file->fileLineCount() > lines.size()
            ? tr("The first %1 of %2 lines.").arg(lines.size()).arg(count(file->fileLineCount()))
            : tr("All %1 lines.").arg(lines.size()),
        dialog);
    column->addWidget(note);
    dialog->resize(640, 480);
    dialog->show();
}

// Works out every button afresh from the present state instead of tracking changes, so it can be
// called at any time, and must be after anything a refusal depends on has changed.
void JobWindow::updateDoors()
{
    // An empty reason opens the control; any other shuts it and becomes its tooltip, so a disabled
    // button explains itself.
    const auto door = [](QWidget *widget, const QString &reason) {
        widget->setEnabled(reason.isEmpty());
        widget->setToolTip(reason);
    };
    const QString noJob = tr("no job is open");
    door(openButton, following ? tr("a job is running") : QString());
    // A running job comes first among the reasons. Without one, Reload needs both an open file and
    // that file still on disk.
    door(reloadButton,
         following ? tr("a job is running; it goes on with the file as it was checked")
             : file && QFileInfo::exists(file->path()) ? QString()
                                                       : tr("the file is no longer there"));
    door(firstLinesButton, file ? QString() : noJob);
    const QString placeRefusal = following ? tr("a job is running")
        : !unplacedPath                    ? noJob
                                           : QString();
    // The spin boxes are listed as plain widgets because door takes a QWidget and serves both them
    // and the buttons.
    for (QWidget *figure : std::initializer_list<QWidget *> {dxBox, dyBox, angleBox})
        door(figure, placeRefusal);
    door(resetPlacementButton, placeRefusal);
    door(alignButton, placeRefusal);
    // A job that starts in the middle of an alignment ends it, for the points picked so far could
    // no longer be applied.
    if (!placeRefusal.isEmpty() && aligning)
        cancelAlignment();
    bed->setJobDraggable(placeRefusal.isEmpty());
    door(fitJobButton, path && !path->isEmpty() ? QString() : noJob);
    door(frameButton, frameRefusal());
    const QString preparing = tr("the job is being prepared");
    door(startButton, preparingLine > 0 ? preparing : startRefusal());
    door(fromLineButton, preparingLine > 0 ? preparing : startRefusal());
    // Locked while a line is being prepared, so the box goes on showing the line that was asked
    // for.
    fromLineBox->setEnabled(file && !following && preparingLine == 0);
    door(pauseButton, Translations::shown(machine->refusal(MachineRequest::Pause)));
    // Stop cancels the preparation.
    door(stopButton,
         preparingLine > 0 ? QString()
                           : Translations::shown(machine->refusal(MachineRequest::Stop)));
    const MachineActivity now = machine->activity();
    // A pause counts here only during a job or a maintenance task; in any other activity the
    // button reads Pause, whatever the machine's flag says.
    const bool paused = machine->isPaused()
        && (now == MachineActivity::Job || now == MachineActivity::Maintenance);
    // Setting the check mark in code does not send clicked, so pauseJob is not called again from
    // here.
    pauseButton->setChecked(paused);
    pauseButton->setText(paused ? tr("Res&ume") : tr("&Pause"));
    showScanNote();
}

// Gives the first reason that applies, the window's own before the machine's, or an empty string
// when framing may go ahead. A job leaving a known bed is not refused here: frame asks the user
// about that.
QString JobWindow::frameRefusal() const
{
    if (!path)
        return tr("no job is open");
    if (isPlacing())
        return tr("the job is being placed");
    if (!path->hasWork())
        return tr("the job burns nothing");
    const QString reason = machine->refusal(MachineRequest::Maintenance);
    if (!reason.isEmpty())
        return Translations::shown(reason);
    // Off a bed that is only assumed, the head might run against its end
    // stops, and nobody could judge the question Frame asks on a known bed.
    if (bed->workAreaAssumed() && !liesOn(bed->placed(path->workBounds()), bed->workArea()))
        return tr("the job's bounds leave the largest bed Lensivo knows, and this machine's work "
                  "area is not known (%1 is not in Lensivo's catalogue)")
            .arg(machine->identifiedMachineName());
    return QString();
}

// Serves both Start and the start from a line. Leaving the bed is no reason here, because
// confirmLeavingBed puts that to the user.
QString JobWindow::startRefusal() const
{
    if (!file)
        return tr("no job is open");
    if (isPlacing())
        return tr("the job is being placed");
    return Translations::shown(machine->refusal(MachineRequest::StartJob));
}

// Asks the machine and, if it refuses, says why in the status bar; a caller just returns on false.
bool JobWindow::mayRequest(MachineRequest request)
{
    const QString reason = machine->refusal(request);
    if (reason.isEmpty())
        return true;
    tell(refusalText(request, Translations::shown(reason)));
    return false;
}

void JobWindow::tell(const QString &message)
{
    statusBar()->showMessage(message);
}

// Returns true without a question when the job stays on the bed. It reads path, which is the
// placed job if there is one, so the job must have been opened first.
bool JobWindow::confirmLeavingBed()
{
    return !bed->jobLeavesBed()
        || confirm(QStringLiteral("confirmLeavesBed"),
                   tr("This job leaves the bed: its moves reach %1, and the bed is %2 × %3 mm. "
                      "The head would run against its end stops.\n\nStart anyway?")
                       .arg(rangeText(bed->placed(path->bounds())))
                       .arg(bed->workArea().width())
                       .arg(bed->workArea().height()));
}

// Yes has to be chosen on purpose: No is the default, and closing the box counts as No. The box
// runs its own event loop, so callers ask the machine again afterwards.
bool JobWindow::confirm(const QString &objectName, const QString &question)
{
    QMessageBox ask(QMessageBox::Question, tr("Lensivo"), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(objectName);
    ask.setDefaultButton(QMessageBox::No);
    return ask.exec() == QMessageBox::Yes;
}

void JobWindow::frame()
{
    // Checked here as well as in updateDoors, since the state may have moved on since the button
    // was last judged.
    const QString reason = frameRefusal();
    if (!reason.isEmpty()) {
        tell(refusalText(MachineRequest::Maintenance, reason));
        return;
    }
    // The rectangle is sent in the job's coordinates: in user-origin mode
    // the machine moves it as it moves the job.
    const QRectF bounds = path->workBounds();
    const QRectF onBed = bed->placed(bounds);
    const QSizeF area = bed->workArea();
    if (!liesOn(onBed, area)
        && !confirm(QStringLiteral("confirmFrameLeavesBed"),
                    tr("The job's bounds, %1, leave the %2 × %3 mm bed: the head would run "
                       "against its end stops.\n\nFrame anyway?")
                        .arg(rangeText(onBed))
                        .arg(area.width())
                        .arg(area.height())))
        return;
    // Asked again: the machine may have changed while the question was open.
    if (!mayRequest(MachineRequest::Maintenance))
        return;
    // Noted before the call, because a refusal may come back while it is still running, and
    // onRequestRefused ignores requests that are not in this set.
    asked.insert(MachineRequest::Maintenance);
    machine->frame(bounds, feedBox->value());
    tell(tr("Framing %1 at %2 mm/min with the laser off.")
             .arg(rangeText(onBed))
             .arg(feedBox->value()));
}

void JobWindow::startJob()
{
    const QString reason = startRefusal();
    if (!reason.isEmpty()) {
        tell(refusalText(MachineRequest::StartJob, reason));
        return;
    }
    // The file on disk is compared before any question is asked, so the user does not confirm a
    // start that cannot happen.
    if (!sentJob()->isUnchanged()) {
        tell(tr("Job not started: the file changed on disk since it was opened; open it again."));
        return;
    }
    if (!confirmLeavingBed())
        return;
    if (!mayRequest(MachineRequest::StartJob))
        return;
    statusBar()->clearMessage();
    // Following begins before the job is handed over, so that progress reported from the first
    // moment finds the window ready for it.
    beginFollowing();
    asked.insert(MachineRequest::StartJob);
    machine->startFile(sentJob());
}

void JobWindow::updateFromLineButton()
{
    // While a line is being prepared the button names that line; otherwise it follows the box, and
    // says resume after a job that was cut short.
    if (preparingLine > 0) {
        fromLineButton->setText(tr("Preparing line %1…").arg(count(preparingLine)));
        return;
    }
    const QString line = count(fromLineBox->value());
    fromLineButton->setText(interrupted ? tr("Resume from li&ne %1").arg(line)
                                        : tr("Start from li&ne %1").arg(line));
}

// The first half of a start from a line: it checks, asks and hands the reading to the loader.
// onResumePrepared carries on when the answer is in, and until then preparingLine is above zero.
void JobWindow::startFromLine()
{
    const QString reason = startRefusal();
    if (!reason.isEmpty()) {
        tell(refusalText(MachineRequest::StartJob, reason));
        return;
    }
    // Lost, the machine may have been reset (its coordinates start afresh)
    // or its head moved by hand: the job would go on in the wrong place.
    if (interrupted && lostMachine
        && !confirm(QStringLiteral("confirmResumeAfterLoss"),
                    tr("The machine was disconnected during the job. Resume only if it was "
                       "neither reset nor moved since: not switched off, not homed, its head "
                       "not pushed by hand. The job goes on in the coordinates the machine had; "
                       "after a reset or a move it would burn in the wrong place.\n\nWas the "
                       "machine neither reset nor moved?")))
        return;
    if (!confirmLeavingBed())
        return;
    if (!mayRequest(MachineRequest::StartJob))
        return;
    statusBar()->clearMessage();
    // Reading a large file up to a line near its end takes a second or more:
    // not on this thread.
    preparingLine = fromLineBox->value();
    // The loader gets the job that would be sent now together with the line, so the answer can be
    // compared with the job that is current when it arrives.
    resumeLoader->prepare(sentJob(), preparingLine, machine->laserOffLine(),
                          machine->resumeStartState());
    updateFromLineButton();
    // With preparingLine set, this shuts the two start buttons and opens Stop, which then cancels
    // the preparation.
    updateDoors();
}

void JobWindow::onResumePrepared(QSharedPointer<const JobFile> prepared, const JobResume &resume)
{
    // Cleared first: both the button's text and the doors read it, on the way out as well as on
    // success.
    preparingLine = 0;
    updateFromLineButton();
    // The machine may have turned to something else meanwhile.
    if (prepared != sentJob() || !mayRequest(MachineRequest::StartJob)) {
        updateDoors();
        return;
    }
    // The line is taken from the prepared start and not from the box, so the window follows what
    // will really be sent.
    const qint64 line = resume.fileLine();
    beginFollowing(line);
    asked.insert(MachineRequest::StartJob);
    if (machine->startFileFrom(sentJob(), resume))
        return;
    // Nothing went out: the window is as before, with the reason said.
    asked.erase(MachineRequest::StartJob);
    // Takes back what beginFollowing set up for display, since no job is under way.
    following = false;
    progressLabel->clear();
    bed->setDoneMoves(0);
    bed->setHeadPosition(std::nullopt);
    updateDoors();
}

// Does nothing when no line is being prepared, so it can be called freely when a file is opened,
// the machine goes away or the window closes.
void JobWindow::cancelPreparing()
{
    if (preparingLine == 0)
        return;
    resumeLoader->cancel();
    preparingLine = 0;
    updateFromLineButton();
    updateDoors();
}

void JobWindow::pauseJob(bool on)
{
    if (!mayRequest(MachineRequest::Pause)) {
        // The click has already pressed the button; a refused pause has to lift it again.
        pauseButton->setChecked(false);
        return;
    }
    // The button is changed at once, without waiting for the machine; pauseChanged later brings
    // updateDoors, which shows the machine's own state.
    machine->pause(on);
    pauseButton->setChecked(on);
    pauseButton->setText(on ? tr("Res&ume") : tr("&Pause"));
}

void JobWindow::stopJob()
{
    // Nothing has been sent yet at this stage, so there is only the preparation to give up and the
    // machine is not asked.
    if (preparingLine > 0) {
        cancelPreparing();
        return;
    }
    if (!mayRequest(MachineRequest::Stop))
        return;
    // Tells describeEnd that the user ended the job, so it is not reported as done even if the
    // last line was answered.
    if (following)
        stoppedHere = true;
    asked.insert(MachineRequest::Stop);
    machine->stop();
    pauseButton->setChecked(false);
    pauseButton->setText(tr("&Pause"));
}

// Resets everything the window knows about a run, then shows the start. A path must be open, and
// startedFromLine has to be kept for the whole run, because the progress handlers use it as a
// floor.
void JobWindow::beginFollowing(qint64 fromLine)
{
    startedFromLine = fromLine;
    interrupted = false;
    offeredLine = 0;
    updateFromLineButton();
    following = true;
    ended = false;
    stoppedHere = false;
    lostMachine = false;
    endReason.clear();
    answeredLine = 0;
    // Only a position the machine reports from now on tells where the head
    // is; the one it reported before the job is where it was.
    const FirmResponse response = machine->getState().response();
    reportedPosition = QPointF(response.x, response.y);
    // Taken up at a line, the moves before it count as done.
    const qint64 doneBefore = path->movesThroughLine(fromLine - 1);
    bed->setDoneMoves(doneBefore);
    moveHead(path->positionAfter(doneBefore));
    runTime.start();
    // An invalid timer lets the first progress report through at once, without waiting out the
    // interval.
    progressShown.invalidate();
    jobBar->setValue(0);
    progressLabel->setText(tr("Starting…"));
    outcomeLabel->clear();
}

// Swaps following for ended before the end is described. While ended holds, late answers and
// positions are still taken and the description is written again.
void JobWindow::endFollowing()
{
    following = false;
    ended = true;
    describeEnd();
    updateDoors();
}

void JobWindow::onActivity()
{
    const MachineActivity now = machine->activity();
    if (following && now != MachineActivity::Job) {
        // Set before endFollowing, which words the result by it and makes a later resume ask
        // whether the machine was moved.
        lostMachine = now == MachineActivity::Disconnected;
        endFollowing();
        return;
    }
    // A request the machine has taken is no longer waiting for a refusal.
    if (now == MachineActivity::Job)
        asked.erase(MachineRequest::StartJob);
    if (now == MachineActivity::Maintenance)
        asked.erase(MachineRequest::Maintenance);
    if (now == MachineActivity::Disconnected) {
        // A machine that is gone will not answer these requests; left in the set, they could match
        // a refusal meant for a later request.
        asked.clear();
        cancelPreparing();
        // The material may be moved while the machine is away.
        if (scanMadeHere && !scanStale) {
            scanStale = true;
            showScanNote();
        }
    }
    // After a job, the head is followed until the machine does something
    // else; what the window said of the job stays.
    if (ended && now != MachineActivity::Idle)
        ended = false;
    updateDoors();
}

void JobWindow::onRequestRefused(MachineRequest request, const QString &reason)
{
    // The signal reports refusals of requests from anywhere in the program; one this window did
    // not make is left alone.
    if (asked.erase(request) == 0)
        return;
    // Nothing of it went out; whether the window heard of the machine being
    // idle again before or after the refusal, it says no more than that.
    if (request == MachineRequest::StartJob && (following || ended)) {
        following = false;
        ended = false;
        progressLabel->clear();
        outcomeLabel->clear();
        bed->setDoneMoves(0);
        bed->setHeadPosition(std::nullopt);
        updateDoors();
    }
    tell(refusalText(request, Translations::shown(reason)));
}

void JobWindow::onFileJobProgressed(qint64 writtenLine, qint64 answered)
{
    // Reports are still taken after the end, because the last answers can come in once the machine
    // has left the job.
    if (!path || !(following || ended))
        return;
    // A job taken up at a line has done the lines before it.
    bed->setDoneMoves(path->movesThroughLine(std::max(writtenLine, startedFromLine - 1)));
    // The engine asks for the status only while its queue is empty, so
    // during a job the answered lines are the clock: the head is at the end
    // of the last one, unless the machine has reported a position since.
    if (answered != answeredLine) {
        // The head is moved only when a new line has been answered. Doing it at each report would
        // push a position the machine gave itself back to the end of an older line.
        answeredLine = answered;
        moveHead(
            path->positionAfter(path->movesThroughLine(std::max(answered, startedFromLine - 1))));
    }
    if (ended)
        describeEnd();
}

// Takes positions that the machine reports itself, during a job and after it until the machine
// turns to something else.
void JobWindow::onMachineState()
{
    if (!(following || ended))
        return;
    const FirmResponse response = machine->getState().response();
    const QPointF reported(response.x, response.y);
    // A position is published with every state; only a changed one is a new
    // report. One beyond any bed is a garbled line's.
    if (reportedPosition == reported || !std::isfinite(reported.x()) || !std::isfinite(reported.y())
        || std::abs(reported.x()) > ToolPath::MaxCoordinate
        || std::abs(reported.y()) > ToolPath::MaxCoordinate)
        return;
    // Remembered for the next comparison; beginFollowing stores the position from before the job
    // here, which is why that one is not taken for news.
    reportedPosition = reported;
    moveHead(reported);
    if (ended)
        describeEnd();
}

void JobWindow::onProcessRate(double processRate, double sendingRate)
{
    Q_UNUSED(sendingRate)
    if (!following || processRate == -1 || !std::isfinite(processRate))
        return;
    // Keeps the share within what the bar and the text can show; the value -1 and undefined
    // figures have been turned away above.
    const double rate = std::clamp(processRate, 0.0, 1.0);
    // The figures come with every tick of the machine's thread (5 ms); laying
    // out the text that often would cost the GUI thread more than all the
    // drawing.
    if (progressShown.isValid() && progressShown.elapsed() < ProgressIntervalMs && rate < 1)
        return;
    // Started again with each text shown, so the interval runs from the last one. A share of 1
    // passes the limit above, so that the finish is not held back.
    progressShown.start();
    jobBar->setValue(int(rate * BarSteps));
    // The rest of the job at the rate it has gone so far, as the debug
    // console reckons it; nothing to go by before the first progress.
    QString text = tr("%1 % done").arg(rate * 100, 0, 'f', 1);
    if (rate > 0) {
        const double elapsed = double(runTime.elapsed()) / 1000;
        // What is left takes as long in proportion as what is done: 60 s for a share of 0.25
        // leaves 60 × 0.75 / 0.25 = 180 s, shown as 00:03:00. The cap of 365 days shows as
        // 8760:00:00.
        const double left = std::min(elapsed * (1 - rate) / rate, double(SecondsPerDay) * 365);
        text += tr(" · %1 left").arg(clockText(std::llround(left)));
    }
    // file is set whenever a job is followed, because open refuses to replace it during one.
    text += QLatin1Char('\n')
        + tr("Sent through line %1 of %2; the machine has answered line %3.")
              .arg(count(machine->fileJobWrittenLine()), count(file->fileLineCount()),
                   count(machine->fileJobAnsweredLine()));
    progressLabel->setText(text);
}

// Takes a position in the job's own coordinates; callers must not add the user-origin offset
// themselves.
void JobWindow::moveHead(const QPointF &at)
{
    // The path's positions and the machine's reports are both in the
    // coordinates the job is written in (the simulator's, too, reports the
    // last X and Y its G lines gave): both lie where the job lies.
    bed->setHeadPosition(at + bed->jobPlacement());
}

void JobWindow::placeJob()
{
    // The bed view has to have the new offset before showJob runs, since the bounds and the fit
    // are worked out through it.
    bed->setJobPlacement(machine->jobPlacement());
    showJob();
    updateDoors();
}

// Writes the result from the latest figures and can run more than once for the same end: an answer
// that arrives late can turn a stopped job into a finished one.
void JobWindow::describeEnd()
{
    if (!file)
        return;
    const qint64 answered = machine->fileJobAnsweredLine();
    const qint64 written = machine->fileJobWrittenLine();
    // Done means that nothing cut the job short and that the last line of the file which is sent
    // at all was answered; lines after it that are not sent do not count against it.
    if (!lostMachine && !stoppedHere && endReason.isEmpty()
        && answered >= file->lastSentFileLine()) {
        progressLabel->clear();
        jobBar->setValue(BarSteps);
        outcomeLabel->setText(tr("Job done: every line sent and answered."));
        interrupted = false;
        updateFromLineButton();
        return;
    }
    // Offered to resume at the last line the machine answered (done again
    // from its start: the preamble puts the head there), unless the user
    // has chosen another line since.
    const qint64 resumeAt
        = std::clamp<qint64>(std::max(answered, startedFromLine), 1, fromLineBox->maximum());
    interrupted = true;
    // The line being prepared stays the one asked for.
    if (preparingLine == 0 && (offeredLine == 0 || fromLineBox->value() == offeredLine))
        fromLineBox->setValue(int(resumeAt));
    // Remembered so that the next call can tell its own offer from the user's choice: if 345 was
    // offered and the box now reads 200, the box is left alone.
    offeredLine = resumeAt;
    updateFromLineButton();
    // A lost machine outranks a stored reason, and the plain wording is for an end without either.
    QString text = lostMachine ? tr("The machine was disconnected during the job.")
        : endReason.isEmpty()  ? tr("Job stopped.")
                               : endReason;
    text += QLatin1Char(' ')
        + tr("It got to line %1 of %2 of the file (the last the machine answered; line %3 was "
             "the last sent).")
              .arg(count(answered), count(file->fileLineCount()), count(written));
    // The position may be missing, and then the sentence is left out.
    if (const std::optional<QPointF> head = bed->headPosition())
        text += QLatin1Char(' ')
            + tr("The head was last known at X %1 mm, Y %2 mm.").arg(mm(head->x()), mm(head->y()));
    outcomeLabel->setText(text);
}

void JobWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag refused here gets no drop, so the pointer shows at once that the file is not taken.
    if (jobFileIn(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void JobWindow::dropEvent(QDropEvent *event)
{
    // The data is looked at again, as the drop is an event of its own; open itself turns the file
    // away while a job runs.
    const QString dropped = jobFileIn(event->mimeData());
    if (dropped.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    open(dropped);
}

void JobWindow::closeEvent(QCloseEvent *event)
{
    // A preparation left running would go on to start the job through onResumePrepared after the
    // window had been closed. A job that is already running is not stopped by this.
    cancelPreparing();
    QMainWindow::closeEvent(event);
}

// Builds the three figures and the alignment controls and connects them with the bed view. Typed
// figures go through a timer to applyPlacement, while dragging, resetting and aligning call it
// directly.
void JobWindow::buildPlacement(QWidget *side, QLayout *panel)
{
    auto *placeBox = new QGroupBox(tr("Place on the material"), side);
    auto *placeColumn = new QVBoxLayout(placeBox);
    auto *figures = new QGridLayout;
    // Makes one row of a caption and its box. The range runs to the limit on both sides of zero,
    // so each figure can be negative.
    const auto figure = [&](const QString &label, const char *name, double limit,
                            const QString &suffix, int row) {
        auto *box = new QDoubleSpinBox(placeBox);
        box->setObjectName(QLatin1String(name));
        box->setRange(-limit, limit);
        box->setDecimals(3);
        box->setSuffix(suffix);
        // Without tracking, a number being typed is reported when it is complete and not digit by
        // digit; steps with the arrows still report each value.
        box->setKeyboardTracking(false);
        auto *caption = new QLabel(label, placeBox);
        caption->setBuddy(box);
        figures->addWidget(caption, row, 0);
        figures->addWidget(box, row, 1);
        return box;
    };
    dxBox = figure(tr("Move &X:"), "placeDxBox", MaxPlacementMm, tr(" mm"), 0);
    dyBox = figure(tr("Move &Y:"), "placeDyBox", MaxPlacementMm, tr(" mm"), 1);
    angleBox = figure(tr("&Angle:"), "placeAngleBox", 360, tr("°"), 2);
    angleBox->setSingleStep(1);
    placeColumn->addLayout(figures);
    resetPlacementButton = button(tr("R&eset Placement"), "resetPlacementButton", placeBox);
    placeColumn->addWidget(resetPlacementButton);
    alignButton = button(tr("Align by T&wo Points"), "alignButton", placeBox);
    alignButton->setCheckable(true);
    placeColumn->addWidget(alignButton);
    alignLabel = wrappingLabel("alignLabel", placeBox);
    alignLabel->setTextFormat(Qt::PlainText);
    alignLabel->hide();
    placeColumn->addWidget(alignLabel);
    placementLabel = wrappingLabel("placementLabel", placeBox);
    placementLabel->setTextFormat(Qt::PlainText);
    placeColumn->addWidget(placementLabel);
    panel->addWidget(placeBox);

    // Typing waits for the figures to settle before the job is placed anew.
    placementTimer = new QTimer(this);
    // Each further change starts the timer again, so a run of quick steps places the job once,
    // after the last of them.
    placementTimer->setSingleShot(true);
    placementTimer->setInterval(PlacementSettleMs);
    connect(placementTimer, &QTimer::timeout, this, &JobWindow::applyPlacement);
    // The overload of start without arguments is picked on purpose: the one that takes a number
    // would use the figure as the interval.
    for (QDoubleSpinBox *box : {dxBox, dyBox, angleBox})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), placementTimer,
                QOverload<>::of(&QTimer::start));
    connect(resetPlacementButton, &QPushButton::clicked, this, &JobWindow::resetPlacement);
    connect(alignButton, &QPushButton::clicked, this, [this](bool on) {
        if (on)
            beginAlignment();
        else
            cancelAlignment();
    });
    // A click on the bed means one of two things: the next point while an alignment is under way,
    // otherwise the place that Check Point will use.
    connect(bed, &BedView::pointClicked, this, [this](QPointF at) {
        if (isAligning()) {
            pickPoint(at);
            return;
        }
        clickedPoint = at;
        updateScanActions();
    });
    // With this policy the view sends a signal for a right-click instead of handling the menu
    // itself; showCheckMenu depends on it.
    bed->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bed, &QWidget::customContextMenuRequested, this, &JobWindow::showCheckMenu);
    // Dragged on the bed: the bed's millimetres are the job's, moved as a
    // whole by user-origin mode.
    connect(bed, &BedView::jobDragged, this, [this](QPointF by) {
        // The drag is added to the figures in the boxes and applied without the settling time. The
        // angle stays as it is.
        setFigures(dxBox->value() + by.x(), dyBox->value() + by.y(), angleBox->value());
        applyPlacement();
    });
    showPlacement();
}

// Makes the scan actions and connects the scanner. A scan moves through started, a number of
// mosaicGrew and progressed, and then finished or failed; both of these can end in keepMosaic,
// which turns the live picture into a scan that can be saved.
void JobWindow::buildScanMenu()
{
    QMenu *scanMenu = menuBar()->addMenu(tr("S&can"));
    scanMenu->setObjectName(QStringLiteral("scanMenu"));
    QAction *openScanAction = scanMenu->addAction(tr("&Open Scan…"), this, &JobWindow::chooseScan);
    openScanAction->setObjectName(QStringLiteral("openScanAction"));
    saveScanAction = scanMenu->addAction(tr("&Save Scan…"), this, &JobWindow::chooseScanToSave);
    saveScanAction->setObjectName(QStringLiteral("saveScanAction"));
    closeScanAction = scanMenu->addAction(tr("&Close Scan"), this, &JobWindow::closeScan);
    closeScanAction->setObjectName(QStringLiteral("closeScanAction"));
    scanMenu->addSeparator();
    scanBedAction = scanMenu->addAction(tr("Scan &Bed"), this, &JobWindow::scanBed);
    scanBedAction->setObjectName(QStringLiteral("scanBedAction"));
    scanJobAreaAction = scanMenu->addAction(tr("Scan &Job Area"), this, &JobWindow::scanJobArea);
    scanJobAreaAction->setObjectName(QStringLiteral("scanJobAreaAction"));
    cancelScanAction = scanMenu->addAction(tr("Ca&ncel Scan"), this, &JobWindow::cancelScan);
    cancelScanAction->setObjectName(QStringLiteral("cancelScanAction"));
    scanMenu->addSeparator();
    checkPointAction = scanMenu->addAction(tr("Check &Point"), this, [this] {
        if (clickedPoint)
            checkPoint(*clickedPoint);
    });
    checkPointAction->setObjectName(QStringLiteral("checkPointAction"));
    // A calibration made since the window opened counts.
    connect(scanMenu, &QMenu::aboutToShow, this, [this] {
        scanner->reloadCalibration();
        updateScanActions();
    });

    connect(scanner, &BedScan::runningChanged, this, &JobWindow::updateDoors);
    connect(scanner, &BedScan::started, this, [this](const QRectF &area, const QSize &pixels) {
        QImage live(pixels, QImage::Format_ARGB32);
        // Transparent where nothing has been photographed yet, so the bed shows through until a
        // tile covers it.
        live.fill(Qt::transparent);
        // The previous scan is given up as soon as a new one begins; from here until its end the
        // picture lives in the bed view.
        scan = BedScanFile();
        scanMadeHere = false;
        scanStale = false;
        scanEnd.clear();
        liveMosaic = true;
        // The mosaic's first row lies at the area's back edge.
        const double perMm = scanner->mosaicPixelsPerMm();
        const QSizeF size(pixels.width() / perMm, pixels.height() / perMm);
        // The rectangle is hung from the area's greatest Y, so a height rounded to whole pixels
        // makes its difference at the front edge and not at the back.
        bed->setScan(live, QRectF(QPointF(area.left(), area.bottom() - size.height()), size));
        bed->setNotScanned(scanner->plan().unreachable);
        showScanNote();
    });
    connect(scanner, &BedScan::mosaicGrew, this,
            [this](const QImage &tile, const QRect &rect) { bed->growScan(tile, rect.topLeft()); });
    connect(scanner, &BedScan::progressed, this, [this](const QString &, int taken, int total) {
        // The pictures taken are counted from zero, so one is added for the picture being worked
        // on; at the end the limit keeps it from reading 11 of 10.
        const BedScan::Summary s = scanner->summary();
        scanProgress = tr("Scanning: picture %1 of %2, %3 missing, %4 shift warnings.")
                           .arg(std::min(taken + 1, total))
                           .arg(total)
                           .arg(s.missing)
                           .arg(s.shifts);
        showScanNote();
    });
    connect(scanner, &BedScan::shiftFound, this, [this](QPointF, QPointF, const QString &text) {
        tell(tr("Scan: %1.").arg(Translations::shown(text)));
    });
    // Shared by a scan that finished and one that ended early. It fills in what a saved scan
    // needs: the picture, its scale, its place on the bed, the calibration text and the time.
    const auto keepMosaic = [this](const QImage &mosaic, const QString &end) {
        const double perMm = scanner->mosaicPixelsPerMm();
        const QRectF area = scanner->area();
        scan = BedScanFile();
        scan.image = mosaic;
        // The scanner gives pixels a millimetre and the file keeps the inverse: 4 becomes 0.25 mm
        // a pixel.
        scan.mmPerPixel = 1.0 / perMm;
        scan.lowerLeft = QPointF(area.left(), area.bottom() - mosaic.height() / perMm);
        scan.calibration = scanner->calibrationText();
        scan.made = scanner->startedAt();
        scanMadeHere = true;
        scanStale = false;
        scanEnd = end;
        scanProgress.clear();
        liveMosaic = false;
        bed->setScan(scan.image, scan.area());
        showScanNote();
    };
    // keepMosaic is captured by value, because the local variable is gone once this method
    // returns, long before a scan ends.
    connect(scanner, &BedScan::finished, this,
            [this, keepMosaic](const QImage &mosaic, const QRectF &, const QString &text) {
                keepMosaic(mosaic, Translations::shown(text));
                tell(Translations::shown(text));
            });
    // What was scanned before the end stays shown, and can be kept.
    connect(scanner, &BedScan::failed, this, [this, keepMosaic](const QString &message) {
        const QString why = Translations::shown(message);
        tell(tr("Scan ended early: %1").arg(why));
        // liveMosaic is set only after a scan has started, so a failure before that gives a null
        // picture and leaves the scan shown earlier in place. The copy is independent of the view,
        // whose picture keepMosaic replaces.
        const QImage partial = liveMosaic ? bed->scanImage().copy() : QImage();
        if (partial.isNull()) {
            scanProgress.clear();
            showScanNote();
            return;
        }
        keepMosaic(partial, tr("Ended early: %1").arg(why));
    });
    showScanNote();
}

bool JobWindow::isScanning() const
{
    return scanner->isRunning();
}

// The job's bounds where they lie on the bed, widened by the margin and cut to the bed. With a
// margin of 20 mm, a job from X 10 to 50 would give -10 to 70 and be cut to 0 to 70. No job, or
// one wholly off the bed, gives an empty rectangle.
QRectF JobWindow::jobScanArea() const
{
    if (!path || path->isEmpty())
        return QRectF();
    const QRectF job = bed->placed(path->hasWork() ? path->workBounds() : path->bounds());
    const double m = JobAreaMarginMm;
    return job.adjusted(-m, -m, m, m).intersected(QRectF(QPointF(0, 0), bed->workArea()));
}

QString JobWindow::jobAreaRefusal() const
{
    if (!path || path->isEmpty())
        return tr("no job is open");
    if (jobScanArea().isEmpty())
        return tr("the job lies off the bed");
    return QString();
}

void JobWindow::updateScanActions()
{
    // The actions are made late in buildLayout; a call that comes earlier has nothing to set.
    if (!scanBedAction)
        return;
    // The same convention as in updateDoors, except that an open action describes what it does
    // where a shut one gives the reason.
    const auto door = [](QAction *action, const QString &reason, const QString &what) {
        action->setEnabled(reason.isEmpty());
        action->setStatusTip(reason.isEmpty() ? what : reason);
        action->setToolTip(reason.isEmpty() ? what : reason);
    };
    const QString reason = Translations::shown(scanner->refusal());
    door(scanBedAction, reason, tr("Photographs the whole bed with the head camera."));
    // The scanner's own refusal comes first; the job's area matters only when a scan is possible
    // at all.
    QString jobReason = reason.isEmpty() ? jobAreaRefusal() : reason;
    door(scanJobAreaAction, jobReason,
         tr("Photographs the job's bounds and %1 mm around them.").arg(mm(JobAreaMarginMm)));
    door(cancelScanAction, isScanning() ? QString() : tr("no scan is under way"),
         tr("Stops the scan; what was scanned stays shown."));
    door(checkPointAction,
         !reason.isEmpty()  ? reason
             : clickedPoint ? QString()
                            : tr("click the point on the bed first, or right-click it"),
         tr("Brings the camera over the point clicked last; the main window's live picture "
            "shows the job over it."));
}

void JobWindow::scanBed()
{
    startScan(QRectF(QPointF(0, 0), bed->workArea()));
}

void JobWindow::scanJobArea()
{
    const QString reason = jobAreaRefusal();
    if (!reason.isEmpty()) {
        tell(tr("Not scanned: %1.").arg(reason));
        return;
    }
    startScan(jobScanArea());
}

void JobWindow::startScan(const QRectF &region)
{
    // The calibration is read again here as well, since a scan can be started without the menu
    // having been opened.
    scanner->reloadCalibration();
    // Set for each scan, because the work area changes with the machine that is connected.
    scanner->travel = QRectF(QPointF(0, 0), bed->workArea());
    const QString reason = scanner->scan(region);
    // An empty reason means that the scan has begun; otherwise the message says why not and the
    // actions are judged again.
    if (!reason.isEmpty()) {
        tell(tr("Not scanned: %1.").arg(Translations::shown(reason)));
        updateScanActions();
        return;
    }
    qCInfo(appLog, "Job window: scanning %s", qPrintable(rangeText(region)));
    tell(tr("Scanning %1…").arg(rangeText(region)));
}

void JobWindow::cancelScan()
{
    scanner->cancel();
}

void JobWindow::showCheckMenu(const QPoint &widgetPoint)
{
    // Converted before the menu opens, so the point is the one that was right-clicked even if the
    // view changes meanwhile.
    const QPointF at = bed->toBed(widgetPoint);
    QMenu menu(this);
    QAction *check = menu.addAction(tr("Check &Point Here"));
    const QString reason = Translations::shown(scanner->refusal());
    check->setEnabled(reason.isEmpty());
    check->setStatusTip(reason);
    // A menu closed without a choice returns null, which does not match, and the point clicked
    // before is kept.
    if (menu.exec(bed->mapToGlobal(widgetPoint)) == check) {
        clickedPoint = at;
        checkPoint(at);
    }
}

// Returns an empty string once the request has been made, or the reason why not, which it has then
// also shown in the status bar.
QString JobWindow::checkPoint(const QPointF &bedMm)
{
    QString reason = Translations::shown(scanner->refusal());
    if (reason.isEmpty()) {
        // The camera sees the bed at the head's position plus its offset.
        const QPointF head = bedMm - scanner->calibration().offset;
        // The head is tested, not the point: near an edge the point may lie on the bed while the
        // camera's offset would carry the head off it. With an offset of 30, -5 the point 100, 50
        // needs the head at 70, 55.
        const QSizeF area = bed->workArea();
        if (head.x() < 0 || head.y() < 0 || head.x() > area.width() || head.y() > area.height())
            reason = tr("the camera cannot be brought over X %1, Y %2 mm: the head would leave "
                        "the bed")
                         .arg(mm(bedMm.x()), mm(bedMm.y()));
        else {
            // The machine adds the user-origin offset to what it is sent, so it is taken off
            // first: a head wanted at 70, 55 with an offset of 40, 20 is sent as 30, 35.
            const QPointF sent = head - machine->jobPlacement();
            asked.insert(MachineRequest::Maintenance);
            // Millimetres and absolute positions are set explicitly, because an earlier job may
            // have left the machine in other modes; the move itself is a travel move.
            machine->maintenance(
                QStringLiteral("G21\nG90\nG0X%1Y%2\n")
                    .arg(QString::number(sent.x(), 'f', 2), QString::number(sent.y(), 'f', 2)));
            tell(tr("Checking X %1, Y %2 mm: the main window's live picture shows the job over "
                    "it.")
                     .arg(mm(bedMm.x()), mm(bedMm.y())));
            emit pointChecked(bedMm);
            return QString();
        }
    }
    tell(tr("Point not checked: %1.").arg(reason));
    return reason;
}

void JobWindow::setFigures(double dx, double dy, double degrees)
{
    // Without the boxes there are no figures to set; they are made in buildPlacement.
    if (!dxBox)
        return;
    // The boxes are silenced so that setting three figures does not start the settling timer. The
    // figures are not applied here: callers do that themselves if they want it.
    for (QDoubleSpinBox *box : {dxBox, dyBox, angleBox})
        box->blockSignals(true);
    dxBox->setValue(dx);
    dyBox->setValue(dy);
    angleBox->setValue(degrees);
    for (QDoubleSpinBox *box : {dxBox, dyBox, angleBox})
        box->blockSignals(false);
}

void JobWindow::setPlacement(double dx, double dy, double degrees)
{
    setFigures(dx, dy, degrees);
    applyPlacement();
}

void JobWindow::resetPlacement()
{
    setPlacement(0, 0, 0);
}

// The settling time counts as placing. Otherwise Start could send the job as it was before the
// figure just typed.
bool JobWindow::isPlacing() const
{
    return placementLoader->isBusy() || placementTimer->isActive();
}

void JobWindow::applyPlacement()
{
    // The figures are being read now, so a timer still running would only place the same job a
    // second time.
    placementTimer->stop();
    if (!file || !unplacedPath || following)
        return;
    // This local placement hides the window's set of open requests, which has the same name.
    JobPlacement asked;
    asked.dx = dxBox->value();
    asked.dy = dyBox->value();
    asked.degrees = angleBox->value();
    // The centre is taken from the job as its file puts it, not from the placed one. Each
    // placement thus starts from the original, and turning by 10° and then setting 20° gives 20°,
    // not 30°.
    asked.pivot = JobPlacement::pivotOf(unplacedPath->hasWork() ? unplacedPath->workBounds()
                                                                : unplacedPath->bounds());
    placementProblem.clear();
    if (asked.isIdentity()) {
        // Unplaced, the file goes as it is, byte for byte.
        placementLoader->cancel();
        // The bed view gets a new path only if a placed job was shown; for one that was not placed
        // it already has the right one.
        const bool changed = placedFile != nullptr;
        placedFile.reset();
        applied = JobPlacement();
        path = unplacedPath;
        if (changed)
            bed->setPath(path);
        showPlacement();
        showJob();
        updateDoors();
        emit placementApplied();
        return;
    }
    // The answer comes through onPlaced or onPlacementRefused. Until then the earlier path stays
    // on view, and isPlacing keeps Frame and Start shut.
    placementLoader->place(file, asked);
    showPlacement();
    updateDoors();
}

void JobWindow::onPlaced(QSharedPointer<const JobFile> job, QSharedPointer<const JobFile> placedJob,
                         const JobPlacement &placement)
{
    // An answer for a file that has been replaced since is dropped, and so is one that arrives
    // when a job is already running, whose path must not change under it.
    if (job != file || following)
        return;
    placedFile = placedJob;
    applied = placement;
    // The path is read from the placed file itself, so the preview and the bounds show what would
    // be sent.
    path = placedJob->toolPath();
    bed->setPath(path);
    qCInfo(appLog, "Job window: job placed, moved %.3f, %.3f mm and turned %.3f degrees",
           placement.dx, placement.dy, placement.degrees);
    showPlacement();
    showJob();
    updateDoors();
    emit placementApplied();
}

// Returns to the job as its file puts it and sets the figures to zero, so the boxes agree with
// what would be sent. The reason stays in view until the next placement or file.
void JobWindow::onPlacementRefused(QSharedPointer<const JobFile> job, const QString &message)
{
    if (job != file || following)
        return;
    placedFile.reset();
    applied = JobPlacement();
    path = unplacedPath;
    bed->setPath(path);
    setFigures(0, 0, 0);
    placementProblem = Translations::shown(message);
    showPlacement();
    showJob();
    updateDoors();
    emit placementRefused(placementProblem);
}

void JobWindow::showPlacement()
{
    QString text;
    // The problem is tested first, since after a refusal the applied placement is the identity and
    // the text would otherwise read as if nothing had been tried.
    if (!placementProblem.isEmpty()) {
        text = tr("The job cannot be placed: %1. It stays where its file puts it.")
                   .arg(placementProblem);
    } else if (isPlacing()) {
        text = tr("Placing the job…");
    } else if (applied.isIdentity()) {
        text = tr("Not placed: the file is sent as it is. Shift+drag the job on the bed or type "
                  "the figures to place it.");
    } else {
        text = tr("Placed: turned %1° about the centre of its bounds (X %2, Y %3 mm), then moved "
                  "%4, %5 mm. Frame and Start send the placed job.")
                   .arg(fine(applied.degrees), mm(applied.pivot.x()), mm(applied.pivot.y()),
                        fine(applied.dx), fine(applied.dy));
    }
    text += QLatin1Char(' ')
        + tr("The figures are in the job's own coordinates; in user-origin mode the machine "
             "then moves the placed job to the user's origin.");
    placementLabel->setText(text);
    placementLabel->setStyleSheet(placementProblem.isEmpty() ? QString() : ProblemStyle);
}

void JobWindow::chooseScan()
{
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Open Scan"), QString(),
                                                        tr("Bed scans (*.png);;All files (*)"));
    if (!chosen.isEmpty())
        readScan(chosen);
}

void JobWindow::chooseScanToSave()
{
    if (!hasScan())
        return;
    QString chosen
        = QFileDialog::getSaveFileName(this, tr("Save Scan"), QString(), tr("Bed scans (*.png)"));
    if (chosen.isEmpty())
        return;
    // A name without the suffix gets it: "bed" becomes "bed.png", while "bed.PNG" is left alone.
    if (!chosen.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        chosen += QStringLiteral(".png");
    saveScan(chosen);
}

// Reads the picture on the calling thread and returns whether it worked; readScan does the same
// without blocking. It loads into a local variable, so a file that cannot be read leaves the
// present scan untouched.
bool JobWindow::openScan(const QString &picturePath)
{
    BedScanFile read;
    QString error;
    if (!read.load(picturePath, &error)) {
        tell(tr("Scan not opened: %1.").arg(Translations::shown(error)));
        return false;
    }
    // Cancelled before scan is replaced: a scanner that reports its end during this call stores
    // its partial mosaic there, and the opened scan has to come after it.
    if (isScanning())
        scanner->cancel();
    scan = read;
    scanMadeHere = false;
    scanStale = false;
    bed->setScan(scan.image, scan.area());
    // The marks for places a scan could not reach belong to the scan that was on show, so they go
    // with it.
    bed->setNotScanned({});
    qCInfo(appLog, "Job window: scan %s shown", qPrintable(picturePath));
    statusBar()->clearMessage();
    showScanNote();
    return true;
}

bool JobWindow::saveScan(const QString &picturePath)
{
    QString error;
    if (!scan.save(picturePath, &error)) {
        tell(tr("Scan not saved: %1.").arg(Translations::shown(error)));
        return false;
    }
    tell(tr("Scan saved as %1.").arg(QFileInfo(picturePath).fileName()));
    return true;
}

void JobWindow::readScan(const QString &picturePath)
{
    // A newer reading wins; the one before finishes unseen.
    const int reading = ++scanReadings;
    // The thread and the window share these three. The shared pointers keep them alive until the
    // last of the two lets go, even when this method has long returned.
    auto read = QSharedPointer<BedScanFile>::create();
    auto error = QSharedPointer<QString>::create();
    auto ok = QSharedPointer<bool>::create(false);
    QThread *thread = QThread::create(
        [read, error, ok, picturePath] { *ok = read->load(picturePath, error.get()); });
    // Kept so that the destructor can wait for the reading.
    readingScan = thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // With the window as its context this runs on the window's own thread, where widgets may be
    // touched, and after the loading is over, so the results can be read without a lock.
    connect(thread, &QThread::finished, this, [=] {
        if (readingScan == thread)
            readingScan = nullptr;
        if (reading != scanReadings)
            return;
        if (!*ok) {
            tell(tr("Scan not opened: %1.").arg(Translations::shown(*error)));
            return;
        }
        if (isScanning())
            scanner->cancel();
        scan = *read;
        scanMadeHere = false;
        scanStale = false;
        bed->setScan(scan.image, scan.area());
        bed->setNotScanned({});
        qCInfo(appLog, "Job window: scan %s shown", qPrintable(picturePath));
        statusBar()->clearMessage();
        showScanNote();
        emit scanRead();
    });
    tell(tr("Opening the scan %1…").arg(QFileInfo(picturePath).fileName()));
    // Started after both connections are made, so that a quick reading cannot finish unheard.
    thread->start();
}

// Ends a running scan first and then clears the picture, its data and the marks, so nothing of the
// scan is left on the bed.
void JobWindow::closeScan()
{
    if (isScanning())
        scanner->cancel();
    scan = BedScanFile();
    scanMadeHere = false;
    bed->setScan(QImage(), QRectF());
    bed->setNotScanned({});
    showScanNote();
}

void JobWindow::showScanNote()
{
    // Also called through updateDoors, so it has to put up with the scan actions not having been
    // made yet.
    if (!saveScanAction)
        return;
    updateScanActions();
    saveScanAction->setEnabled(hasScan() && !isScanning());
    closeScanAction->setEnabled(hasScan() || isScanning());
    scanLabel->setVisible(hasScan() || isScanning());
    // A running scan is dealt with first, because scan itself holds nothing until the scan ends.
    if (isScanning()) {
        scanLabel->setText(scanProgress.isEmpty() ? tr("Scanning…") : scanProgress);
        return;
    }
    if (!hasScan()) {
        scanLabel->clear();
        return;
    }
    const QRectF at = scan.area();
    const QString made = QLocale().toString(scan.made.toLocalTime(), QLocale::ShortFormat);
    // A scan made here names itself live until the machine has been disconnected; a scan read from
    // a file is described as saved, with the calibration it was made with.
    if (scanMadeHere && scanStale) {
        scanLabel->setText(tr("Under the job: a scan made here, not live: the machine was "
                              "disconnected since, and the bed may have changed. %1 (%2 mm a "
                              "pixel), made %3. %4")
                               .arg(rangeText(at), mm(scan.mmPerPixel), made, scanEnd));
        return;
    }
    if (scanMadeHere) {
        scanLabel->setText(tr("Under the job: a scan made here, live, of %1 (%2 mm a pixel), "
                              "made %3. %4")
                               .arg(rangeText(at), mm(scan.mmPerPixel), made, scanEnd));
        return;
    }
    scanLabel->setText(
        tr("Under the job: a saved scan, not live, of %1 (%2 mm a pixel), made %3 with the "
           "calibration “%4”. The bed may have changed since.")
            .arg(rangeText(at), mm(scan.mmPerPixel),
                 QLocale().toString(scan.made.toLocalTime(), QLocale::ShortFormat),
                 scan.calibration));
}

void JobWindow::beginAlignment()
{
    // The click has already pressed the button, so it is lifted again when there is no job to
    // align or one is running.
    if (!unplacedPath || following) {
        alignButton->setChecked(false);
        return;
    }
    // The job's points are picked where its file puts it.
    resetPlacement();
    aligning = true;
    alignPoints.clear();
    alignButton->setChecked(true);
    showAlignment();
}

void JobWindow::cancelAlignment()
{
    // Leaves the placement as it is; the points picked so far are forgotten.
    aligning = false;
    alignPoints.clear();
    alignButton->setChecked(false);
    alignLabel->clear();
    alignLabel->hide();
}

// Collects four clicks in a fixed order: two points on the job, then where the same two lie on the
// material. The last one ends the picking and works out the placement.
void JobWindow::pickPoint(const QPointF &bedMm)
{
    if (!isAligning())
        return;
    // Clicked on the bed; the job's own coordinates lie the user-origin
    // offset away.
    alignPoints.push_back(bedMm - bed->jobPlacement());
    if (int(alignPoints.size()) < AlignPointCount) {
        showAlignment();
        return;
    }
    // Ended before the placement is applied: updateDoors runs then, and an alignment still open
    // could be cancelled there, which would clear the result below.
    aligning = false;
    alignButton->setChecked(false);
    JobPlacement found;
    QString error;
    // Must be the same centre that applyPlacement uses, since the shift found holds only for a
    // turn about that point.
    const QPointF pivot = JobPlacement::pivotOf(unplacedPath->hasWork() ? unplacedPath->workBounds()
                                                                        : unplacedPath->bounds());
    // A placement turns and moves but does not stretch the job. If the points are 100 mm apart on
    // the job and 100.4 mm on the material, they cannot both match, and mismatch tells the user by
    // how much they miss.
    if (!JobPlacement::align(alignPoints[0], alignPoints[1], alignPoints[2], alignPoints[3], pivot,
                             &found, &mismatch, &error)) {
        alignLabel->setText(tr("Not aligned: %1.").arg(Translations::shown(error)));
        alignLabel->setStyleSheet(ProblemStyle);
        alignPoints.clear();
        return;
    }
    alignPoints.clear();
    alignLabel->setText(tr("Aligned: each point misses its mark by %1 mm (the two pairs lie that "
                           "much more or less apart than each other).")
                            .arg(fine(mismatch)));
    alignLabel->setStyleSheet(QString());
    // Goes through the boxes like a typed placement, so the user sees the figures found and can
    // adjust them.
    setPlacement(found.dx, found.dy, found.degrees);
}

void JobWindow::showAlignment()
{
    // Indexed by the number of points picked so far, which pickPoint keeps below AlignPointCount.
    // The texts are only marked for translation here and looked up below, each time one is shown.
    static const char *const steps[AlignPointCount] = {
        QT_TR_NOOP("Click the first point on the job."),
        QT_TR_NOOP("Click the second point on the job."),
        QT_TR_NOOP("Click where the first point lies on the material."),
        QT_TR_NOOP("Click where the second point lies on the material."),
    };
    alignLabel->setText(tr(steps[alignPoints.size()]));
    alignLabel->setStyleSheet(QString());
    alignLabel->show();
}
