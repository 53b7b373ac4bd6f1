// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/controllerstate.h"

namespace {
// The activity a request that waits for the line leads to (Idle: none).
MachineActivity activityOf(MachineRequest request)
{
    switch (request) {
    case MachineRequest::StartJob:
        return MachineActivity::Job;
    case MachineRequest::Maintenance:
        return MachineActivity::Maintenance;
    case MachineRequest::ReadOffset:
    case MachineRequest::WriteOffset:
        return MachineActivity::OffsetExchange;
    case MachineRequest::Capture:
        return MachineActivity::Capture;
    case MachineRequest::UpdateFirmware:
        return MachineActivity::FirmwareUpdate;
    // Neither leads to work of its own. The Idle they give makes activityBesideCamera() pass over
    // a waiting pause; it looks for a stop itself.
    case MachineRequest::Stop:
    case MachineRequest::Pause:
        break;
    }
    return MachineActivity::Idle;
}
} // namespace

// The answer comes in layers: a camera run covers everything but a detached machine, then the
// continuous capture covers an idle one, and beneath both the phase and the waiting requests
// decide.
MachineActivity ControllerState::activity() const
{
    if (runOn && current != Phase::Detached)
        return MachineActivity::CameraRun;
    return activityBesideRun();
}

MachineActivity ControllerState::activityBesideRun() const
{
    const MachineActivity now = activityBesideCamera();
    // Between two pictures the camera loop keeps the machine busy.
    return now == MachineActivity::Idle && continuousCapture ? MachineActivity::Capture : now;
}

// The order of the tests is the order of precedence: detached and updating come before anything
// that waits, and waiting requests before the work in progress.
MachineActivity ControllerState::activityBesideCamera() const
{
    if (current == Phase::Detached)
        return MachineActivity::Disconnected;
    if (current == Phase::Updating)
        return MachineActivity::FirmwareUpdate;
    // What waits for the line is what the machine does next; a stop after
    // it leaves it at rest.
    for (auto it = waitingForLine.crbegin(); it != waitingForLine.crend(); ++it) {
        // The newest request is looked at first. StartJob, Stop, Capture gives Capture; StartJob,
        // Stop gives nothing here, and the present phase decides.
        if (it->request == MachineRequest::Stop)
            break;
        const MachineActivity next = activityOf(it->request);
        if (next != MachineActivity::Idle)
            return next;
    }
    if (current == Phase::Exchange)
        return exchangeActivity;
    if (isWorking())
        return textActivity;
    // Reached at rest, while stopping and while switching back, which all count as idle unless
    // text is still waiting.
    return waitingForText.isEmpty() ? MachineActivity::Idle : MachineActivity::Maintenance;
}

bool ControllerState::isWorking() const
{
    return current == Phase::Streaming || current == Phase::WaitingForGrant
        || current == Phase::Sent;
}

// Differs from isWorking() at both ends: in Sent the head still works but the text has been
// written, and in Stopping there is still text to write though no work is counted.
bool ControllerState::lineBusy() const
{
    return current == Phase::Streaming || current == Phase::WaitingForGrant
        || current == Phase::Stopping;
}

bool ControllerState::lineTaken() const
{
    return current == Phase::Exchange || current == Phase::SwitchingBack
        || current == Phase::Updating;
}

void ControllerState::detach()
{
    current = Phase::Detached;
    paused = false;
    silent = false;
    continuousCapture = false;
    fileJob = false;
    waitingForText.clear();
    waitingForLine.clear();
    if (runOn)
        cameraRunEnded(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the machine was disconnected")));
}

// Idle as the kind stands for a stop. It leads to Stopping, while a job or maintenance leads to
// Streaming.
void ControllerState::textQueued(MachineActivity kind, bool file)
{
    if (current == Phase::Detached)
        return;
    // A job or a stop takes the place of whatever maintenance was waiting.
    if (kind != MachineActivity::Maintenance)
        waitingForText.clear();
    fileJob = file;
    textActivity = kind;
    if (kind == MachineActivity::Idle) {
        // A stop ends the pause, and a camera run.
        current = Phase::Stopping;
        paused = false;
        stopRequested();
        return;
    }
    current = Phase::Streaming;
}

// Moves only between Streaming and WaitingForGrant, so a report that comes after a stop or a
// detach changes nothing.
void ControllerState::grantAwaited(bool waiting)
{
    if (waiting && current == Phase::Streaming)
        current = Phase::WaitingForGrant;
    else if (!waiting && current == Phase::WaitingForGrant)
        current = Phase::Streaming;
}

// Written text leaves the head working until workDone(); a written stop leads straight to rest.
void ControllerState::textWritten()
{
    if (current == Phase::Streaming || current == Phase::WaitingForGrant)
        current = Phase::Sent;
    else if (current == Phase::Stopping)
        current = Phase::AtRest;
}

// The guard keeps a late report from ending an exchange or an update, and from lifting a pause
// there.
void ControllerState::workDone()
{
    if (!isWorking() && current != Phase::Stopping)
        return;
    current = Phase::AtRest;
    paused = false;
}

void ControllerState::pauseRequested(bool on)
{
    if (current != Phase::Detached)
        paused = on;
}

// Switching off is accepted during a camera run; only switching on is held back.
void ControllerState::continuousCaptureRequested(bool on)
{
    // The camera loop's pictures would come between the run's.
    if (current != Phase::Detached && !(on && runOn))
        continuousCapture = on;
}

void ControllerState::textRequested()
{
    // The head is about to move: the camera's next picture would switch the
    // line out of G-code mode under it.
    continuousCapture = false;
}

void ControllerState::silenceSeen(bool on)
{
    silent = on;
}

void ControllerState::exchangeBegun(MachineActivity activity)
{
    if (current == Phase::Detached)
        return;
    current = Phase::Exchange;
    exchangeActivity = activity;
    commandMode = true;
}

void ControllerState::switchBackBegun()
{
    if (current == Phase::Detached)
        return;
    current = Phase::SwitchingBack;
    commandMode = true;
}

// An end reported after detach() must not bring the machine back to rest.
void ControllerState::exchangeDone()
{
    if (current != Phase::Exchange && current != Phase::SwitchingBack)
        return;
    current = Phase::AtRest;
    commandMode = false;
}

void ControllerState::updateBegun()
{
    if (current != Phase::Detached)
        current = Phase::Updating;
}

void ControllerState::updateDone()
{
    if (current == Phase::Updating)
        current = Phase::AtRest;
}

void ControllerState::modeSwitched(bool command)
{
    commandMode = command;
}

QString ControllerState::refusal(MachineRequest request, bool ownRun) const
{
    if (current == Phase::Detached)
        return ActivityRules::refusal(MachineActivity::Disconnected, request);
    // Once a stop has ended the run, its remaining requests are turned away even if the machine is
    // at rest.
    if (ownRun && !runOn)
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the camera run has ended"));
    // Judged by activity(), the run's own requests would meet CameraRun, the run itself. They are
    // measured against what goes on beneath it, as is maintenance while hand moves are allowed.
    const bool beneath = ownRun || (request == MachineRequest::Maintenance && handMovesAllowed());
    return ActivityRules::refusal(beneath ? activityBesideRun() : activity(), request, runName);
}

// A new run starts without hand moves and drops the end of an earlier run that takeRunEnd() has
// not yet handed out.
void ControllerState::cameraRunBegun(const QString &what)
{
    if (current == Phase::Detached)
        return;
    runOn = true;
    handMoves = false;
    runName = what;
    runEndUntold = false;
    // The loop's pictures would come between the run's, as for a job.
    continuousCapture = false;
}

// The first reason stands: after a stop has ended the run, a later detach() finds none and cannot
// overwrite it. An empty reason ends the run without anything for takeRunEnd() to tell.
void ControllerState::cameraRunEnded(const QString &reason)
{
    if (!runOn)
        return;
    runOn = false;
    handMoves = false;
    runName.clear();
    runEndUntold = !reason.isEmpty();
    runEndReason = reason;
}

void ControllerState::handMovesRequested(bool on)
{
    // Hand moves exist only within a run; asked for outside one, they stay off.
    handMoves = runOn && on;
}

void ControllerState::stopRequested()
{
    cameraRunEnded(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Stop was pressed")));
}

// Hands out each end once. On false, *reason is left untouched.
bool ControllerState::takeRunEnd(QString *reason)
{
    if (!runEndUntold)
        return false;
    runEndUntold = false;
    *reason = runEndReason;
    return true;
}

QString ControllerState::phaseName(Phase phase)
{
    switch (phase) {
    case Phase::Detached:
        return QStringLiteral("detached");
    case Phase::AtRest:
        return QStringLiteral("at rest");
    case Phase::Streaming:
        return QStringLiteral("streaming");
    case Phase::WaitingForGrant:
        return QStringLiteral("waiting for a grant");
    case Phase::Sent:
        return QStringLiteral("sent, head working");
    case Phase::Stopping:
        return QStringLiteral("stopping");
    case Phase::Exchange:
        return QStringLiteral("in an exchange");
    case Phase::SwitchingBack:
        return QStringLiteral("switching back");
    case Phase::Updating:
        return QStringLiteral("updating firmware");
    }
    return QString();
}
