// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBWINDOW_H
#define JOBWINDOW_H

#include "job/jobfile.h"
#include "job/jobplacement.h"
#include "job/toolpath.h"
#include "model/activityrules.h"
#include "model/machineinfo.h"
#include "vision/bedscanfile.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointF>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

#include <optional>
#include <set>
#include <vector>

class BedScan;
class BedView;
class JobFileLoader;
class JobPlacementLoader;
class JobResume;
class JobResumeLoader;
class Machine;
class QAction;
class QDoubleSpinBox;
class QDragEnterEvent;
class QFileSystemWatcher;
class QDropEvent;
class QLabel;
class QMimeData;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QThread;
class QTimer;
class QWidget;
class ToolPathLoader;

// A G-code job file of any size, from opening to the end of the burn. The
// file is checked and read into its path on worker threads while the window
// goes on answering; the path is shown on the machine's bed with its bounds,
// its size, whether it fits and an estimated duration. Frame traces the
// job's bounds with the laser off; Start, Pause and Stop run it; while it
// runs, the part already sent turns the done colour and a marker shows where
// the head is, and after a stop or a lost machine the window says how far the
// job got. No widget ever holds the job's text.
class JobWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The feed framing traces the bounds at unless the user sets another
    // (mm/min): slow enough to follow by eye, and well within every model's
    // travel.
    static constexpr int DefaultFrameFeed = 3000;
    static constexpr int MinFrameFeed = 100;
    static constexpr int MaxFrameFeed = 20000;
    // What "First Lines" shows: the file's first lines, each cut to a
    // length a text box lays out at once (a G-code line may be 64 KiB).
    static constexpr int FirstLinesShown = 200;
    static constexpr int ShownLineLength = 200;

    explicit JobWindow(Machine *machine, QWidget *parent = nullptr);
    ~JobWindow() override;

    // Whether the file's name is a job file's (.gcode, .nc or .gc, in any
    // case).
    static bool isJobFileName(const QString &path);
    // The first local file of a drag if its name is a job file's; empty
    // otherwise.
    static QString jobFileIn(const QMimeData *data);

    // The job files opened last, newest first, remembered between runs
    // (at most RecentJobsKept; files since gone are left out).
    static QStringList recentJobs();
    static void rememberJob(const QString &path);
    static constexpr int RecentJobsKept = 8;

    // Opens a job file: it is checked, then read into its path, each on a
    // worker thread with progress and Cancel; the job shown so far goes.
    // Refused while a job started here runs.
    void open(const QString &path);
    // Asks for a job file, then opens it.
    void chooseFile();
    void cancelOpening();
    bool isOpening() const;
    // Opens the job shown again, as its file now stands on disk.
    void reload();

    // The job shown: its file and path (the placed one's when it is
    // placed); null while none is.
    QSharedPointer<const JobFile> jobFile() const { return file; }
    QSharedPointer<const ToolPath> toolPath() const { return path; }

    // Where the job is put on the material: moved and turned in its own
    // coordinates about the centre of its bounds. Setting it places the job
    // on a worker; meanwhile Frame and Start wait. A job that cannot be
    // placed stays as it is, with the reason shown.
    void setPlacement(double dx, double dy, double degrees);
    void resetPlacement();
    // The placement the job shown has (identity: none).
    JobPlacement placement() const { return applied; }
    bool isPlacing() const;
    // The job Frame and Start send: the placed text, or the file as it is.
    QSharedPointer<const JobFile> sentJob() const { return placedFile ? placedFile : file; }

    // Two-point alignment: two points clicked on the job, then where each
    // lies on the material, move and turn the job onto them. The first
    // starts it (the job back where its file puts it); each click on the
    // bed is then the next point.
    void beginAlignment();
    void cancelAlignment();
    // The next point of the alignment, a bed position (mm).
    void pickPoint(const QPointF &bedMm);
    bool isAligning() const { return alignPoints.size() < AlignPointCount && aligning; }
    // How far each point misses its mark after the last alignment (mm).
    double alignMismatch() const { return mismatch; }
    static constexpr int AlignPointCount = 4;

    // A saved scan of the bed, shown under the job; false with the reason
    // told when it cannot be read or written.
    bool openScan(const QString &picturePath);
    bool saveScan(const QString &picturePath);
    void closeScan();
    void chooseScan();
    void chooseScanToSave();
    // Reads a saved scan on a worker thread and shows it once read
    // (scanRead() then, or the reason told); the one read before goes
    // unshown.
    void readScan(const QString &picturePath);
    bool isReadingScan() const { return readingScan != nullptr; }
    bool hasScan() const { return !scan.image.isNull(); }

    // Scans with the head camera: the whole bed, or the job's bounds as
    // placed and JobAreaMarginMm around them (room to see where the
    // material around the job lies, at the price of a few more pictures on
    // a small job). The mosaic grows on the bed as the pictures come and
    // becomes the scan shown at the end.
    static constexpr double JobAreaMarginMm = 5.0;
    void scanBed();
    void scanJobArea();
    void cancelScan();
    bool isScanning() const;
    // The region scanJobArea() takes; empty without a job.
    QRectF jobScanArea() const;
    // Whether the scan shown was made here and the machine was disconnected
    // since: it may no longer show the bed as it is.
    bool isScanStale() const { return scanMadeHere && scanStale; }
    BedScan *bedScan() const { return scanner; }
    // Brings the camera over a bed point (its offset from the laser taken
    // from the calibration): the main window's live picture then shows the
    // job drawn over it. Empty when the head was sent, else why not.
    QString checkPoint(const QPointF &bedMm);
    BedView *bedView() const { return bed; }
    // Whether a job started here is running (paused included).
    bool isFollowing() const { return following; }
    // The model whose bed the window shows: the connected machine's when the
    // catalogue lists its name; none otherwise (no machine, or a model only
    // inferred from a name the catalogue does not list).
    std::optional<FirmType> knownModel() const;

public slots:
    // Traces the job's bounds once with the laser off.
    void frame();
    void startJob();
    void pauseJob(bool on);
    void stopJob();
    // Starts the job at the line set beside the button: after a job that
    // did not end (a stop, a safety stop, a lost machine) the line the
    // machine answered last, to resume it; otherwise any line of the file.
    // The file is read up to the line on a worker first (the button says
    // so meanwhile); Stop, closing the window or another file cancels that.
    void startFromLine();
    // A small window with the file's first lines.
    void showFirstLines();

signals:
    // A file was opened and read, and is shown.
    void jobOpened();
    // A file could not be opened, and why.
    void openFailed(QString message);
    // The job shown now has the placement asked for (identity included).
    void placementApplied();
    // The placement asked for could not be made, and why: the job stays
    // unplaced.
    void placementRefused(QString message);
    // A scan read by readScan() is shown.
    void scanRead();
    // The head was sent to show bedMm to the camera.
    void pointChecked(QPointF bedMm);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLayout();
    void connectMachine();
    // The bed of the connected model, or the largest with a note.
    void updateWorkArea();
    void showJob();
    // The file checked and its path read: both are shown.
    void showOpened(QSharedPointer<const ToolPath> read);
    void showOpeningFailure(const QString &message);
    // The file shown changed on disk after it was opened: say so and offer
    // to read it again.
    void onFileChanged(const QString &changedPath);
    void watchFile(const QString &watchedPath);
    void setOpening(bool on, const QString &stage = QString());
    // Enables every door from the activity and what is open, with the
    // reason as tooltip when shut.
    void updateDoors();
    QString frameRefusal() const;
    QString startRefusal() const;
    // Asks the facade first; a refusal is told and nothing is sent.
    bool mayRequest(MachineRequest request);
    void tell(const QString &message);
    bool confirm(const QString &objectName, const QString &question);
    // True when the job stays on the bed, or the user starts it all the same.
    bool confirmLeavingBed();

    void beginFollowing(qint64 fromLine = 1);
    void updateFromLineButton();
    // The file read up to the line asked for: the job starts there.
    void onResumePrepared(QSharedPointer<const JobFile> prepared, const JobResume &resume);
    void cancelPreparing();
    void endFollowing();
    void onFileJobProgressed(qint64 writtenLine, qint64 answeredLine);
    void onMachineState();
    void onProcessRate(double processRate, double sendingRate);
    void onActivity();
    void onRequestRefused(MachineRequest request, const QString &reason);
    void moveHead(const QPointF &mm);
    // Shows the job where the machine puts it (user-origin mode moves it).
    void placeJob();
    // Says how far the ended job got.
    void describeEnd();
    void buildPlacement(QWidget *side, QLayout *panel);
    void buildScanMenu();
    // Places the job as the figures say.
    void applyPlacement();
    void onPlaced(QSharedPointer<const JobFile> job, QSharedPointer<const JobFile> placedJob,
                  const JobPlacement &placement);
    void onPlacementRefused(QSharedPointer<const JobFile> job, const QString &message);
    void showPlacement();
    void setFigures(double dx, double dy, double degrees);
    void showScanNote();
    void showAlignment();
    void startScan(const QRectF &region);
    QString jobAreaRefusal() const;
    void updateScanActions();
    void showCheckMenu(const QPoint &widgetPoint);

    Machine *machine;
    JobFileLoader *fileLoader = nullptr;
    ToolPathLoader *pathLoader = nullptr;
    JobResumeLoader *resumeLoader = nullptr;
    JobPlacementLoader *placementLoader = nullptr;
    QString openingPath;
    QSharedPointer<const JobFile> openingFile;
    QSharedPointer<const JobFile> file;
    QSharedPointer<const ToolPath> path;
    // The job as its file draws it, and placed: its text and placement.
    QSharedPointer<const ToolPath> unplacedPath;
    QSharedPointer<const JobFile> placedFile;
    JobPlacement applied;
    QString placementProblem;
    BedScanFile scan;
    bool aligning = false;
    std::vector<QPointF> alignPoints;
    double mismatch = 0;

    BedView *bed = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *firstLinesButton = nullptr;
    QLabel *fileLabel = nullptr;
    QWidget *openingPane = nullptr;
    QLabel *openingLabel = nullptr;
    QProgressBar *openingBar = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *problemLabel = nullptr;
    QFileSystemWatcher *watcher = nullptr;
    QWidget *changedPane = nullptr;
    QLabel *changedLabel = nullptr;
    QPushButton *reloadButton = nullptr;
    QLabel *bedLabel = nullptr;
    QLabel *boundsLabel = nullptr;
    QLabel *fitLabel = nullptr;
    QLabel *estimateLabel = nullptr;
    QLabel *endNoteLabel = nullptr;
    QLabel *feedWarningLabel = nullptr;
    QPushButton *fitJobButton = nullptr;
    QPushButton *fitBedButton = nullptr;
    QSpinBox *feedBox = nullptr;
    QPushButton *frameButton = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *pauseButton = nullptr;
    QPushButton *stopButton = nullptr;
    QSpinBox *fromLineBox = nullptr;
    QPushButton *fromLineButton = nullptr;
    QProgressBar *jobBar = nullptr;
    QLabel *progressLabel = nullptr;
    QLabel *outcomeLabel = nullptr;
    QLabel *pointerLabel = nullptr;
    QDoubleSpinBox *dxBox = nullptr;
    QDoubleSpinBox *dyBox = nullptr;
    QDoubleSpinBox *angleBox = nullptr;
    QPushButton *resetPlacementButton = nullptr;
    QPushButton *alignButton = nullptr;
    QLabel *alignLabel = nullptr;
    QLabel *placementLabel = nullptr;
    QTimer *placementTimer = nullptr;
    QLabel *scanLabel = nullptr;
    QAction *saveScanAction = nullptr;
    QAction *closeScanAction = nullptr;
    QAction *scanBedAction = nullptr;
    QAction *scanJobAreaAction = nullptr;
    QAction *cancelScanAction = nullptr;
    QAction *checkPointAction = nullptr;
    BedScan *scanner = nullptr;
    // The scan shown was made here (not opened), the machine was
    // disconnected since, or it ended before every picture was taken.
    bool scanMadeHere = false;
    bool scanStale = false;
    // The bed shows the mosaic of the scan under way.
    bool liveMosaic = false;
    QString scanEnd;
    QString scanProgress;
    // The last point clicked on the bed, for Check Point.
    std::optional<QPointF> clickedPoint;
    // The thread reading a saved scan, and which reading is the last one
    // asked for.
    QThread *readingScan = nullptr;
    int scanReadings = 0;

    // The requests this window sent whose refusal it has not heard of.
    std::set<MachineRequest> asked;
    // Following a job started here, and after it ended, until the machine
    // does something else.
    bool following = false;
    bool ended = false;
    QElapsedTimer runTime;
    QElapsedTimer progressShown;
    qint64 answeredLine = 0;
    std::optional<QPointF> reportedPosition;
    // Why the job ended, when the window knows more than "stopped".
    QString endReason;
    bool stoppedHere = false;
    bool lostMachine = false;
    // The line the job under way (or the last) was started from, and
    // whether the last job ended before its end, so that it can be resumed;
    // the line the window last offered for that.
    qint64 startedFromLine = 1;
    bool interrupted = false;
    qint64 offeredLine = 0;
    // The line the file is being read up to before it starts there; 0 when
    // none is.
    qint64 preparingLine = 0;
};

#endif // JOBWINDOW_H
