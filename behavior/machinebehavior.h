// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MACHINEBEHAVIOR_H
#define MACHINEBEHAVIOR_H

#include "behavior/controllerstate.h"
#include "job/composedjob.h"
#include "model/activityrules.h"
#include "model/machineconfig.h"
#include "model/machinestate.h"
#include "model/machinetypes.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

class Device;
class QTimer;
class SerialManager;

// Base of the per-family machine behaviours. Lives on the observer thread,
// ticks the streaming engine, publishes the machine state when it changes (at
// most about every 200 ms) and job progress about once a second, and turns the
// facade's requests into queued texts.
//
// A tick runs as soon as there is something to do: input on the port, a
// request from the facade, a grant the engine can write under, the next status
// query or grant request falling due, a progress or state report due. Between
// them the thread sleeps, so a connected machine with nothing to do costs a few
// wakeups a second instead of one every 5 ms.
class MachineBehavior : public QObject
{
    Q_OBJECT

public:
    explicit MachineBehavior(Device *device);
    ~MachineBehavior() override;

    virtual ConnectionError connectionCheck();
    virtual void setBufferConfig();

signals:
    void processEnd();
    void sendGCodeFinish();
    void machineStateUpdate(MachineState state);
    void processRateUpdate(qreal processRate, qreal sendingRate);
    void connected();
    void disconnected();
    void captured(QImage image, CaptureError error);
    void machineConfigLoaded(MachineConfig config);
    void firmwareUpdatedFinished(bool isSuccess);
    // The activity after every request handled (whether it changed or not)
    // and after every change of the behaviour's own: handled counts the
    // requests from the facade handled so far (every request slot counts one).
    void activityUpdate(MachineActivity activity, int handled);
    // A request that arrived when the activity no longer allowed it; nothing
    // of it reached the machine.
    void requestRefused(MachineRequest request, QString reason);
    // How far the job file under way has got, in its own line numbers: the
    // last line written and the last the machine answered (0: none yet).
    // At most about five times a second, and once more when it is replaced
    // or the port is lost.
    void fileJobProgress(qint64 writtenLine, qint64 answeredLine);
    // The job file stopped going out, and why; a stop was sent after it.
    void fileJobFailure(QString message);
    // The machine has (true) or has not (false) left its status queries
    // unanswered for StatusSilenceMs while a job or maintenance text runs
    // unpaused: its safety reports are not seen meanwhile.
    void statusSilence(bool silent);
    // Whether the machine is held paused: sent with every change, whether
    // the pause came while its text streamed or before it was queued.
    void pauseUpdate(bool paused);
    // The controller's state as its one owner keeps it: after every request
    // handled (handled counts them, as for activityUpdate) and whenever the
    // activity, the held pause, the silence report or continuous capture
    // changes; a change of the phase alone goes at most every 200 ms.
    void controllerStateUpdate(MachineActivity activity, ControllerPhase phase, bool paused,
                               bool statusSilent, bool continuousCapture, int handled);
    // The camera run as the controller's state keeps it, sent just before
    // every controllerStateUpdate: on, its hand moves allowed, and what the
    // machine does beneath it (what controllerStateUpdate's activity would
    // be without it).
    void cameraRunUpdate(bool on, bool handMoves, MachineActivity beneath);
    // The camera run counted run (1 for the first begun) ended otherwise
    // than by its owner: a stop, a refusal of its own request, an unplug.
    void cameraRunEnded(int run, QString reason);

public slots:
    virtual void start();
    virtual void update();
    virtual void executeGCode(QString gcode);
    void executeMaintenance(QString gcode);
    void setPauseMode(bool value);
    void closeDevice();
    virtual void loadMachineConfig();
    virtual void setMachineConfig(MachineConfig config);
    virtual void captureRequest();
    virtual void firmwareUpdate();
    // A job read from its file as it goes out, beside executeGCode's text.
    void executeGCodeFile(ComposedJob job);
    // The main window's camera loop on or off: the camera counts as busy
    // between its pictures. A job, a maintenance text or a stop ends it.
    void setContinuousCapture(bool on);
    // The camera run (each a counted request): begun, ended by its owner,
    // the windows' hand moves allowed or not, and its own requests, which
    // go by what the machine does beneath the run.
    void beginCameraRun(QString what);
    void endCameraRun();
    void allowHandMoves(bool on);
    void executeRunGCode(QString gcode);
    void executeRunMaintenance(QString gcode);
    void runCaptureRequest();

public:
    // What the machine is doing as this behaviour sees it; Disconnected once
    // its device has closed. (Declared after the slots, so the overrides of
    // the families keep their places.)
    virtual MachineActivity activity() const;
    // Whether a job text is the stop (the one the facade composes).
    static bool isStop(const QString &gcode);
    // How long status queries may go unanswered during a job before it is
    // said (statusSilence).
    static constexpr int StatusSilenceMs = 10000;
    // How often the status is asked for while the machine works, when no
    // status line came meanwhile; the family's setting.
    virtual int jobStatusIntervalMs() const;

protected:
    // Counts a request from the facade; false (and it is refused) once the
    // device has gone.
    bool takeRequest(MachineRequest request);
    // Whether the activity allows the request now; refuses it (with the
    // reason, to the facade) when not.
    bool admit(MachineRequest request);
    // Refuses a request this machine family cannot carry out.
    void refuseUnsupported(MachineRequest request);
    // Publishes the activity; with onlyIfChanged, only when it differs from
    // the one last published.
    void reportActivity(bool onlyIfChanged = false);
    // The device is closing (unplugged, closed on request): from here on
    // this behaviour never touches it again, so the observer may open the
    // next connection on the same device at once.
    virtual void detach();
    bool isDetached() const { return detached; }
    // Queues a job or a stop; the family's executeGCode without the
    // request bookkeeping.
    virtual void queueJob(const QString &gcode);
    virtual void queueMaintenance(const QString &gcode);
    virtual void queueFileJob(const ComposedJob &job);

    void updateStatus();
    void updateMachineState();
    void updateProgressRates();
    // Queues a text on the engine and marks it as the current process.
    void queueText(const QString &text, MachineState::Process process);
    // Hands the engine the next waiting maintenance text once the one before
    // it has gone out.
    void queueNextMaintenance();
    // Has the next tick run as soon as the thread's event loop is free (not
    // from inside a blocking exchange, which reads its own replies).
    void wake();
    // Milliseconds until the next tick has work; -1 when only input can
    // bring it.
    int nextTickMsecs();
    // The state differs from the one last published.
    bool stateChanged() const;
    // A job file's lines are going out or awaiting their answers.
    bool fileJobRunning() const;
    // The process the published machine state names, from the controller's.
    MachineState::Process processNow() const;
    // The engine's reports, fed to the controller's state.
    void onQueueEmptied();
    void onWorkDone();
    void onGrantAwaited(bool waiting);
    // Publishes how far the job file has got, if that changed.
    void publishFileJobProgress();
    // Ends a job file whose file changed: a stop follows it.
    void stopFailedFileJob(const QString &message);
    // Sets the held pause and tells the engine.
    void holdPause(bool on);
    // Follows the machine's silence to status queries while it works.
    void watchStatusSilence();
    // The machine's safety reports differ from those last published.
    bool safetyChanged() const;

    SerialManager *serialManager = nullptr;
    Device *device;
    bool sendingGCode = false;
    // The engine has told that the text queued last has left its queue.
    bool textOut = false;
    MachineState state;
    QTimer *timer = nullptr;
    QElapsedTimer progressTime;
    QElapsedTimer stateTime;
    // The one owner of where the controller stands.
    ControllerState controller;
    // The state as last published, to publish only changes.
    MachineState publishedState;
    // Ticks in a row that found more to do at once; bounded, so a write that
    // keeps failing cannot spin the thread.
    int immediateTicks = 0;
    int requestsHandled = 0;
    bool detached = false;
    // The activity and the controller's state last published, to publish
    // changes of the behaviour's own.
    MachineActivity publishedActivity = MachineActivity::Idle;
    ControllerPhase publishedPhase = ControllerPhase::AtRest;
    bool publishedPause = false;
    bool publishedSilence = false;
    bool controllerPausePublished = false;
    bool controllerSilencePublished = false;
    bool continuousCapturePublished = false;
    // A change of the phase alone waits for this to be StateIntervalMs old.
    QElapsedTimer phaseTime;
    bool phasePending = false;
    // A job file's progress as last published, and when it was looked at.
    qint64 publishedWrittenLine = 0;
    qint64 publishedAnsweredLine = 0;
    QElapsedTimer fileProgressTime;
    // The request being handled (or taken from the waiting ones) is one of
    // the camera run's own.
    bool ownRequest = false;
    // Camera runs begun, and the run state last published.
    int runsBegun = 0;
    bool runPublished = false;
    bool handMovesPublished = false;
    MachineActivity beneathPublished = MachineActivity::Idle;
};

#endif // MACHINEBEHAVIOR_H
