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
};

#endif // CONTROLLERSTATE_H
