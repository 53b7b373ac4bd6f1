// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MACHINE_H
#define MACHINE_H

#include "job/composedjob.h"
#include "job/gcodeinterpreter.h"
#include "job/jobfile.h"
#include "job/jobresume.h"
#include "model/activityrules.h"
#include "model/connectiondiagnosis.h"
#include "model/controllerphase.h"
#include "model/machineconfig.h"
#include "model/machinestate.h"
#include "model/machinetypes.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

class ConnectionObserver;
class Device;
class MachineBehavior;
class SafetyMonitor;
class QThread;

// The one object through which the windows talk to whatever machine is
// connected. It keeps the last status and configuration, relays the
// behaviour's results, and composes job and maintenance G-code. Lives on the
// GUI thread; it reaches the behaviour on the observer thread only through
// queued signals.
class Machine : public QObject
{
    Q_OBJECT

public:
    static const QString GoToOriginCode;
    static const QString ProcessStopCode;
    // Distance added to the user's origin before it becomes the G55 origin.
    static constexpr double ConfigXOriginOffset = 5.0;
    static constexpr double ConfigYOriginOffset = 5.0;

    Machine();
    ~Machine() override;

    bool isConnected() const;
    MachineType machineType() const;
    MachineConfig machineConfig() const;
    QString grblVersion() const;
    QVersionNumber firmwareVersion() const;
    MachineState getState() const;
    QPointF userOrigin() const;
    bool isUserOriginMode() const;
    // Where a job's origin lies in the machine's coordinates: in user-origin
    // mode the origin of the G55 system the mode sets (the user's origin
    // plus the configured offset), otherwise the machine's own origin. The
    // controller's stored origin offset plays no part: the machine's
    // coordinates, its position reports among them, are already reckoned
    // from the origin it defines.
    QPointF jobPlacement() const;
    void setDriverPower(int x, int y);
    void close();

    void start(QString gcode);
    void start(QStringList lines);
    void maintenance(QString gcode);
    void maintenance(QStringList lines);
    void stop();
    void pause(bool on);
    void goToOrigin();
    void setUserOriginMode(bool on, double x, double y);
    QString applyParameter(QString gcode);
    QString applyUserOriginMode(QString gcode);

    // The G-code that traces a rectangle (millimetres) once at feed
    // (mm/min) with the laser off, for a machine of the given family: on
    // family A (whose M5 switches the laser off) it begins with M5; every
    // power word is S0; it sets millimetres and absolute coordinates for the
    // rectangle and ends with both in force again, the state a job file
    // takes for granted. Its feed stays in force after it.
    static QString frameText(const QRectF &mm, int feed, MachineType family);
    // Traces the rectangle once as a maintenance move (the same refusals
    // and sends as maintenance()), composed for the connected family.
    void frame(const QRectF &mm, int feed);

    // Starts a job read from a checked job file (JobFileLoader) as it goes
    // out, with exactly the bytes start() sends for the file's text as the
    // job text rules leave it: resume and driver-power lines, the job with
    // "G30" replaced in user-origin mode, and the family's closing lines.
    // pause() and stop() act on it as on a text job.
    void startFile(QSharedPointer<const JobFile> file);
    // Starts the job file from one of its lines (1-based), as after a stop,
    // a safety stop or a lost connection, or for a fresh job started part
    // way: the lines startFile() puts first, then a preamble that restores
    // the modal state in force before that line and brings the head to the
    // line's start with the laser off, then the file's lines from there on
    // ("G30" replaced in user-origin mode) and the family's closing lines.
    // False, with jobRefused() saying why, when the file gives no such
    // point (a line past its end, a head position it does not know there).
    // Reads the file up to the line on the caller's thread: a window has
    // JobResumeLoader read it (with laserOffLine() and resumeStartState())
    // and passes the resume to the overload below.
    bool startFileFrom(QSharedPointer<const JobFile> file, qint64 fileLine);
    // The same from a resume point read beforehand from file. One made for
    // another family or origin mode than the machine's now is read again.
    bool startFileFrom(QSharedPointer<const JobFile> file, const JobResume &resume);
    // The state the file starts from on this machine: in user-origin mode
    // the machine works in G55, which the mode set up, so a preamble selects
    // it unless the file chose a system of its own before the line.
    GcodeInterpreter::State resumeStartState() const;
    // The laser-off line of the connected family's preambles: "M5" on
    // family A (GRBL-derived), the zero power alone on family B.
    QByteArray laserOffLine() const;
    // How far the last job file got, in the file's own line numbers: the
    // last line written to the machine and the last it answered (0: none).
    // Kept after a stop or a disconnection, until the next startFile().
    qint64 fileJobWrittenLine() const { return fileWrittenLine; }
    qint64 fileJobAnsweredLine() const { return fileAnsweredLine; }

    // What the observer identified at the last connection: model name,
    // firmware version text and port.
    QString identifiedMachineName() const;
    QString identifiedFirmwareVersion() const;
    QString identifiedPortName() const;
    // Why no machine is connected, as the observer last found it.
    ConnectionDiagnosis connectionDiagnosis() const;

    // What the connected machine is doing. Every window enables its doors
    // from this one value (activityChanged() tells when it changes) and asks
    // refusal() before it sends a request.
    MachineActivity activity() const;
    // Empty when the request may go now; otherwise why not, as a clause for
    // the window to show ("a job is running").
    QString refusal(MachineRequest request) const;
    bool allows(MachineRequest request) const { return refusal(request).isEmpty(); }
    // The main window's continuous capture: the camera stays busy between
    // two pictures. A job, a maintenance text or a stop switches it off,
    // and so does a disconnection. The behaviour keeps it; isCameraOn() is
    // what it last said, or what the requests still on their way lead to.
    void setCameraOn(bool on);
    bool isCameraOn() const;
    // The machine's safety reports in plain words with what to do (chiller,
    // door, limit switch, laser power, buffer and transmission errors), and a
    // job the program stopped for one of them; empty when all is well.
    QStringList safetyMessages() const;

    // Whether the machine is held paused, as its behaviour last said: also a
    // pause that came before its job was queued. Pausing stops the sending;
    // the machine finishes the lines it already holds.
    bool isPaused() const { return machinePaused; }
    // The machine has left its status queries unanswered for 10 s while a
    // job or maintenance text runs unpaused: its safety reports are not seen.
    bool isStatusSilent() const { return statusSilent; }
    // Where the controller stands within its activity, as its behaviour
    // last said (the activity table's row is activity()).
    ControllerPhase controllerPhase() const { return phaseNow; }

    // Starts the firmware update of a connected family-B machine from the
    // two image files; false (and nothing sent) when no such machine is
    // connected or an update is already running.
    bool updateFirmware(const QString &controllerPath, const QString &modulePath);
    bool isUpdatingFirmware() const;
    // Checks an image file before it is offered to the machine: empty when
    // it can be sent, otherwise what is wrong with it. *summary (if given)
    // describes an image that passed.
    static QString controllerImageProblem(const QString &path, QString *summary = nullptr);
    static QString moduleImageProblem(const QString &path, QString *summary = nullptr);
    // Image files larger than this are no firmware of these machines.
    static constexpr qint64 MaxFirmwareImageBytes = 16 * 1024 * 1024;

    // A camera run (a calibration, a bed scan, …): an activity of its own,
    // CameraRun, while it is on. Begun from rest (the camera loop is
    // switched off); false and requestRefused(Capture, why) otherwise.
    // what names it in the windows' refusals ("a bed scan").
    bool beginCameraRun(const QString &what);
    // The run finished or was cancelled by its owner: cameraRunEnded("").
    void endCameraRun();
    bool isCameraRunOn() const { return runOn; }
    // The windows' maintenance moves (the Move panel) are allowed while
    // the run waits for the user; off again at the run's end.
    void allowHandMoves(bool on);
    bool handMovesAllowed() const { return runOn && runHands; }
    // The run's own requests, with the same composing and refusals as
    // maintenance(), start() and capture: they go by what the machine does
    // beneath the run. Refused (requestRefused) when no run is on.
    void runMaintenance(const QString &gcode);
    void runStart(const QString &gcode);
    void runCapture();
    // What the machine does beneath the run (the activity() it would have
    // without it), announced by runActivityChanged(); activity() when no
    // run is on.
    MachineActivity runActivity() const { return runOn ? runBeneath : activityNow; }
    // Why a camera run ended, as cameraRunEnded() says.
    static const QString RunStoppedReason;
    static const QString RunLostReason;

signals:
    void sendGCode(QString gcode);
    void sendMaintenanceGCode(QString gcode);
    void startProcess(QString gcode);
    void stopProcess();
    void processRateUpdated(double processRate, double sendingRate);
    void capture();
    void captured(QImage image, CaptureError error);
    void setMachineConfig(MachineConfig config);
    void loadMachineConfig();
    void machineConfigDidUpdated();
    void firmwareUpdate();
    void firmwareUpdateFinished(bool isSuccess);
    void sendGCodeDidFinished();
    void setPauseMode(bool value);
    void machineStateDidUpdated();
    void stopProcessBySafetyWarning();
    void execute();
    void connected();
    void disconnected();
    void closeDevice();
    // The firmware update from chosen image files, its stage and bytes sent,
    // and the message of the step that failed.
    void firmwareUpdateFrom(QString controllerPath, QString modulePath);
    void firmwareUpdateProgressed(QString stage, qint64 sentBytes, qint64 totalBytes);
    void firmwareUpdateFailed(QString message);
    // A read of the stored configuration that failed, with the reason.
    void machineConfigFailed(QString reason);
    // A job or maintenance text was not sent because it holds a control byte
    // that would act on the controller; message names the byte's line and
    // column.
    void jobRefused(QString message);
    // The observer's finding of why no machine connects has changed.
    void diagnosisChanged(ConnectionDiagnosis diagnosis);
    // activity() has changed.
    void activityChanged(MachineActivity activity);
    // A request was not carried out, and why; nothing of it reached the
    // machine.
    void requestRefused(MachineRequest request, QString reason);
    // safetyMessages() has changed.
    void safetyChanged();
    // The running job was stopped because of a safety report; why, in words.
    void jobStoppedForSafety(QString reason);
    // A job file for the behaviour (startFile).
    void sendGCodeFile(ComposedJob job);
    // How far the job file under way has got: the file lines of the last
    // line written and of the last the machine answered; at most about five
    // times a second.
    void fileJobProgressed(qint64 writtenLine, qint64 answeredLine);
    // The job file stopped going out because its file changed on disk; a
    // stop was sent.
    void fileJobFailed(QString message);
    // User-origin mode was switched on or off, or its origin moved:
    // jobPlacement() may have changed.
    void userOriginModeChanged();
    // isPaused() has changed.
    void pauseChanged(bool paused);
    // isStatusSilent() has changed.
    void statusSilenceChanged(bool silent);
    // Continuous capture on or off, for the behaviour (setCameraOn).
    void setContinuousCapture(bool on);
    // The camera run ended: by Stop from any window (RunStoppedReason), a
    // lost machine (RunLostReason), or a refusal of one of its own
    // requests (the refusal's reason); empty when endCameraRun() ended it.
    void cameraRunEnded(QString reason);
    // runActivity() has changed while a run is on.
    void runActivityChanged(MachineActivity activity);
    // handMovesAllowed() has changed.
    void handMovesChanged(bool allowed);

public slots:
    void sendGCodeFinished();
    void machineStateUpdated(MachineState state);
    void machineConfigUpdated(MachineConfig config);
    void onDeviceConnected(Device *device);
    void onDeviceDisconnected(Device *device);

private:
    // Refuses (true) a caller's text that breaks the job text rules, saying
    // where; otherwise leaves it with its comments removed.
    bool refuses(QString *text);
    // A camera run's own text: refused (false) after the run's end, and
    // ending the run when it breaks the job text rules; otherwise composed
    // as it goes to the machine, unpaused.
    bool takeRunText(MachineRequest request, QString *text);
    // The maintenance text as composed and sent, without the caller's rules
    // (for the program's own texts).
    void sendMaintenance(const QString &gcode);
    // Makes (on) or removes (off) the connections with the current behaviour.
    void rewire(bool on);
    // Keeps and passes on how far the job file got.
    void takeFileJobProgress(qint64 writtenLine, qint64 answeredLine);
    // Mirror the behaviour's held pause and its silence report.
    void takePause(bool on);
    void takeStatusSilence(bool silent);
    // The G55 origin text with the user's origin plus the configured offset.
    static QString userOriginText(const QString &pattern, QPointF origin);
    // The file as startFile() sends it: the resume and driver-power lines
    // before it, "G30" replaced in user-origin mode.
    ComposedJob composedFile(QSharedPointer<const JobFile> file);
    // Refuses a request here and says so.
    void refuse(MachineRequest request, const QString &reason);
    // A request signal went towards the behaviour: counted, and the activity
    // it leads to is assumed until the behaviour has caught up with it.
    // beneathRun: a request judged by the activity beneath a camera run
    // (the run's own, a hand move).
    void requestSent(MachineRequest request, bool beneathRun = false);
    void requestSentKeepingActivity();
    void onControllerState(MachineActivity activity, ControllerPhase phase, bool paused,
                           bool statusSilent, bool continuousCapture, int handled);
    // The activity the behaviour last reported, without its camera loop: a
    // loop switched off leaves the machine at rest unless a picture is
    // still coming.
    MachineActivity behaviorActivityBesideCamera() const;
    void updateActivity();
    // Ends the camera run here, saying why.
    void endRunHere(const QString &reason);
    // Hands one of the run's requests to the behaviour, counted.
    template<typename Fn>
    void toBehavior(MachineRequest request, Fn fn);
    void onCameraRun(bool on, bool handMoves, MachineActivity beneath);
    // A run's end from the behaviour (run counts the runs it began).
    void onBehaviorRunEnded(int run, const QString &reason);

    ConnectionObserver *observer = nullptr;
    MachineType type = NoMachine;
    QString versionString;
    QVersionNumber versionNumber;
    QString gcode;
    bool paused = false;
    bool userOriginMode = false;
    QPointF userOriginPosition {0.0, 0.0};
    QThread *connectionThread = nullptr;
    MachineBehavior *behavior = nullptr;
    MachineConfig config {NoMachine};
    MachineState state;
    int driverPowerX = 400;
    int driverPowerY = 800;
    // The identification the observer sent with the last connection.
    QString identifiedName;
    QString identifiedVersion;
    QString identifiedPort;
    ConnectionDiagnosis diagnosis;
    // The activity: as the behaviour last reported it once it has handled
    // every request sent, and as those requests lead to until then.
    MachineActivity activityNow = MachineActivity::Disconnected;
    MachineActivity behaviorActivity = MachineActivity::Idle;
    MachineActivity expectedActivity = MachineActivity::Idle;
    int requestsSent = 0;
    int requestsHandled = 0;
    // Continuous capture as the behaviour last said, and as the requests
    // still on their way lead to (what the windows see).
    bool behaviorCameraOn = false;
    bool cameraOn = false;
    QList<QMetaObject::Connection> requestCounters;
    SafetyMonitor *safety = nullptr;
    qint64 fileWrittenLine = 0;
    qint64 fileAnsweredLine = 0;
    bool machinePaused = false;
    bool statusSilent = false;
    ControllerPhase phaseNow = ControllerPhase::Detached;
    // The camera run: on from beginCameraRun() to its end, whatever the
    // behaviour has heard of yet; what it is and whether hand moves go;
    // what the machine does beneath it, as the behaviour last said and as
    // shown; the runs begun with this behaviour.
    bool runOn = false;
    bool runHands = false;
    QString runName;
    bool behaviorRunOn = false;
    MachineActivity behaviorBeneath = MachineActivity::Idle;
    MachineActivity runBeneath = MachineActivity::Idle;
    int runsBegun = 0;
};

#endif // MACHINE_H
