// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CONTROLLERSTATE_H
#define CONTROLLERSTATE_H

#include "job/composedjob.h"
#include "model/activityrules.h"
#include "model/controllerphase.h"

#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QString>
#include <QStringList>

// Where the connected controller stands, kept in one place on the machine's
// thread: the activity the windows see, the phase within it, the held pause,
// the line's mode (family B), the main window's continuous capture and the
// requests that wait for the line. The
// behaviour feeds it the events (requests, the engine's reports, the ends of
// exchanges and updates) and acts on what it says; the streaming engine and
// the exchanges are told what to do, never asked what is going on.
//
//   Detached ◀── unplug, from every phase
//   AtRest ── text ──▶ Streaming ⇄ WaitingForGrant ── last byte ──▶ Sent
//   Sent ── every line answered, head still ──▶ AtRest
//   AtRest/Streaming/Sent ── stop ──▶ Stopping ── "!" out ──▶ AtRest
//   AtRest ── camera/offset ──▶ Exchange ── done ──▶ AtRest (then what waited)
//   AtRest ── update ──▶ Updating ── done ──▶ AtRest (line left in command
//     mode after a failure: the next text goes through SwitchingBack first)
// The held pause stands beside the phase: it is applied to every text queued
// until it is resumed, and ends with a stop, the work's end or an unplug.
// Continuous capture stands beside it too: the camera counts as busy (Capture)
// between two pictures whenever nothing else goes on; a job, a maintenance
// text or a stop asked for ends it, and so does an unplug.
// A camera run stands above all of it: while it is on the windows see
// CameraRun, its own requests go by the activity beneath it, and of the
// windows' requests only Stop (which ends it) and, while the run allows
// them, hand moves go. Its owner ends it, and so do a stop, an unplug and a
// refusal of one of its own requests.
class ControllerState
{
public:
    using Phase = ControllerPhase;

    // A request admitted while an exchange had the line, carried out once
    // it ends.
    struct Waiting
    {
        explicit Waiting(MachineRequest request, const QString &text = QString(),
                         QPointF offset = QPointF(), const QString &moduleImage = QString())
            : request(request)
            , text(text)
            , offset(offset)
            , moduleImage(moduleImage)
        {
        }

        MachineRequest request;
        QString text;
        QPointF offset;
        // The module image of a firmware update (text holds the controller's).
        QString moduleImage;
        // A job file, for a job that comes from one.
        ComposedJob file;
        // One of the camera run's own requests.
        bool run = false;
    };

    Phase phase() const { return current; }
    // What the windows see: the activity table's row.
    MachineActivity activity() const;
    // A pause asked for and not yet resumed.
    bool isPaused() const { return paused; }
    // The machine has left its status queries unanswered too long while it
    // works unpaused.
    bool isStatusSilent() const { return silent; }
    // The main window's camera loop is on.
    bool isContinuousCapture() const { return continuousCapture; }
    // The line is in family B's command mode (at the start, during an
    // exchange or an update, and after an update that failed).
    bool inCommandMode() const { return commandMode; }
    // A job or maintenance text is going out or still being carried out.
    bool isWorking() const;
    // What that text is (Job or Maintenance); Idle when none is.
    MachineActivity workingActivity() const
    {
        return isWorking() ? textActivity : MachineActivity::Idle;
    }
    // The current text is a job read from its file.
    bool isFileJob() const { return fileJob && isWorking(); }
    // A maintenance text would have to wait for the text going out.
    bool lineBusy() const;
    // An exchange, the switch back or an update has the line.
    bool lineTaken() const;

    // Events.
    void detach();
    // A job (Job), maintenance text (Maintenance) or the stop (Idle) was
    // handed to the engine; file: a job read from its file.
    void textQueued(MachineActivity kind, bool file = false);
    // The engine reports: it waits for a grant (true) or got one; the last
    // byte of the text went out; every line is answered and the head stands.
    void grantAwaited(bool waiting);
    void textWritten();
    void workDone();
    void pauseRequested(bool on);
    void continuousCaptureRequested(bool on);
    // A job, a maintenance text or a stop was asked for, whether it goes
    // out, waits or is refused.
    void textRequested();
    void silenceSeen(bool on);
    // activity: Capture, OffsetExchange, or Idle for a bare mode switch.
    void exchangeBegun(MachineActivity activity);
    void switchBackBegun();
    void exchangeDone();
    void updateBegun();
    void updateDone();
    // The line was switched to command (true) or G-code mode.
    void modeSwitched(bool command);

    // Maintenance texts that came while another text was still going out.
    QStringList &waitingTexts() { return waitingForText; }
    // Requests that came while the line was taken.
    QList<Waiting> &waitingRequests() { return waitingForLine; }

    // The camera run.
    bool isCameraRunOn() const { return runOn; }
    // What it is, in words for refusals ("a bed scan").
    QString cameraRunName() const { return runName; }
    // The windows' maintenance moves go meanwhile.
    bool handMovesAllowed() const { return runOn && handMoves; }
    // What the machine does beneath the run (its own requests).
    MachineActivity activityBesideRun() const;
    // How a request is judged now: the run's own by the activity beneath
    // it, hand moves too while the run allows them; empty when it may go.
    QString refusal(MachineRequest request, bool ownRun) const;
    void cameraRunBegun(const QString &what);
    // Ended by its owner (reason empty), or by what ended it.
    void cameraRunEnded(const QString &reason = QString());
    void handMovesRequested(bool on);
    // A stop was asked for (it ends a camera run).
    void stopRequested();
    // Whether the run ended otherwise than by its owner since the last
    // call, and why.
    bool takeRunEnd(QString *reason);

    static QString phaseName(Phase phase);

private:
    // The activity without the camera loop.
    MachineActivity activityBesideCamera() const;

    Phase current = Phase::AtRest;
    // What the text going out is: Job or Maintenance.
    MachineActivity textActivity = MachineActivity::Idle;
    MachineActivity exchangeActivity = MachineActivity::Idle;
    bool paused = false;
    bool silent = false;
    bool continuousCapture = false;
    bool commandMode = false;
    bool fileJob = false;
    QStringList waitingForText;
    QList<Waiting> waitingForLine;
    bool runOn = false;
    bool handMoves = false;
    QString runName;
    // An end the owner has not asked for, not yet told.
    bool runEndUntold = false;
    QString runEndReason;
};

#endif // CONTROLLERSTATE_H
