// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/machinebehavior.h"

#include "behavior/behaviorlog.h"
#include "behavior/powerwords.h"
#include "connection/device.h"
#include "diagnostics/messagefilter.h"
#include "model/safetyreport.h"
#include "model/stoptext.h"
#include "streaming/serialmanager.h"

#include <QTimer>

#include <algorithm>

namespace {
constexpr int TickIntervalMs = 5;
// GRBL-derived senders ask every 200 to 250 ms while a job runs.
constexpr int JobStatusIntervalMs = 200;
constexpr int IdleStatusIntervalMs = 1000;
// Each query and its answer take some 50 bytes of a line that carries about
// 92 000 a second.
constexpr int CameraRunStatusIntervalMs = 100;
constexpr int ProgressIntervalMs = 1000;
constexpr int StateIntervalMs = 200;
// A job file's progress, for a window that follows it line by line.
constexpr int FileProgressIntervalMs = 200;
// Ticks in a row run without waiting before one waits TickIntervalMs.
constexpr int MaxImmediateTicks = 16;

bool sameState(const MachineState &a, const MachineState &b)
{
    return a.isConnect() == b.isConnect() && a.isCapturing() == b.isCapturing()
        && a.connectionError() == b.connectionError() && a.getProcessState() == b.getProcessState()
        && a.response() == b.response();
}
} // namespace

MachineBehavior::MachineBehavior(Device *device)
    : QObject(nullptr)
    , device(device)
{
    progressTime.start();
    stateTime.start();
    fileProgressTime.start();
    phaseTime.start();
}

MachineBehavior::~MachineBehavior()
{
    delete serialManager;
    if (timer) {
        timer->stop();
        delete timer;
    }
}

ConnectionError MachineBehavior::connectionCheck()
{
    return NoConnectionError;
}

void MachineBehavior::setBufferConfig()
{
    serialManager->setTxChunkSize(64);
    serialManager->setRxChunkSize(254);
    serialManager->setAllowUnrecievedNewLines(32);
}

void MachineBehavior::start()
{
    ++requestsHandled;
    serialManager = new SerialManager(device);
    timer = new QTimer(this);
    setBufferConfig();
    serialManager->setJobStatusInterval(jobStatusIntervalMs());
    // A stop is written the moment it is queued, not after the wait for
    // input that follows queueing a text.
    serialManager->setStopWrittenAtOnce(true);
    // The engine tells where the text stands; the controller's state keeps it.
    connect(serialManager, &SerialManager::queueEmptied, this, &MachineBehavior::onQueueEmptied);
    connect(serialManager, &SerialManager::workDone, this, &MachineBehavior::onWorkDone);
    connect(serialManager, &SerialManager::grantAwaited, this, &MachineBehavior::onGrantAwaited);
    // From the moment the device closes this behaviour lets go of it, even
    // when that happens inside the connection check below.
    connect(device, &QIODevice::aboutToClose, this, &MachineBehavior::detach);
    if (!device->isOpen()) {
        detach();
        return;
    }
    state.setConnectionError(connectionCheck());
    if (detached)
        return;
    updateMachineState();
    connect(timer, &QTimer::timeout, this, &MachineBehavior::update);
    // Ticks follow input as it arrives instead of polling for it; a port
    // error gets its tick too, so a lost machine is reported.
    serialManager->setInputWait(0);
    connect(device, &QIODevice::readyRead, this, &MachineBehavior::wake);
    // The port reports no error and a wait that timed out through the same
    // signal, from inside the tick's own waits; only a real error needs a tick.
    connect(device, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError)
            wake();
    });
    update();
    reportActivity();
}

void MachineBehavior::update()
{
    if (detached)
        return;
    timer->stop();
    if (device->isOpen()) {
        serialManager->sendQueueAsReady();
        const QString failure = serialManager->takeFileJobFailure();
        if (!failure.isEmpty())
            stopFailedFileJob(failure);
        queueNextMaintenance();
        // While the machine works the empty queue asks for its status as
        // often as a streaming one, so the end of the motion and a safety
        // report after the last byte are seen as soon.
        // A camera run waits for the head at each of its stops before the
        // next picture: it is told the head stood still twice as soon.
        serialManager->setIdleStatusInterval(!controller.isWorking() ? IdleStatusIntervalMs
                                                 : controller.isCameraRunOn()
                                                 ? CameraRunStatusIntervalMs
                                                 : jobStatusIntervalMs());
        watchStatusSilence();
    } else {
        // The last lines written before the loss, once.
        if (controller.isWorking())
            publishFileJobProgress();
        serialManager->cancelQueue();
        controller.waitingTexts().clear();
        state.reset();
        updateMachineState();
    }
    updateStatus();
    // Counts of repeated messages the thread held back are printed when due,
    // not only with its next message, which may be long in coming.
    MessageFilter::printDue();
    // A tick asked for while this one ran (input seen during its waits, a
    // text handed on) is not put off by a later due time.
    if (detached)
        return;
    const int next = nextTickMsecs();
    if (next >= 0 && !(timer->isActive() && timer->remainingTime() <= next))
        timer->start(next);
    // A job or a maintenance move that has ended.
    reportActivity(true);
}

void MachineBehavior::wake()
{
    if (timer && !detached)
        timer->start(0);
}

int MachineBehavior::nextTickMsecs()
{
    // A closed device is reported on every tick until the facade lets the
    // behaviour go.
    if (!device->isOpen())
        return TickIntervalMs;
    // Input already buffered raises no new readyRead.
    int next = device->bytesAvailable() > 0 ? 0 : serialManager->msecsToWork();
    const auto due = [&next](qint64 msecs) {
        msecs = std::max<qint64>(0, msecs);
        if (next < 0 || msecs < next)
            next = int(msecs);
    };
    if (sendingGCode || controller.isWorking())
        due(ProgressIntervalMs + 1 - progressTime.elapsed());
    if (fileJobRunning())
        due(FileProgressIntervalMs + 1 - fileProgressTime.elapsed());
    if (safetyChanged())
        due(0);
    else if (stateChanged())
        due(StateIntervalMs + 1 - stateTime.elapsed());
    if (phasePending)
        due(StateIntervalMs + 1 - phaseTime.elapsed());
    if (controller.isWorking() && !controller.isStatusSilent()) {
        const qint64 unanswered = serialManager->msecsStatusUnanswered();
        if (unanswered >= 0)
            due(StatusSilenceMs - unanswered);
    }
    const int heldBack = MessageFilter::msecsToDue();
    if (heldBack >= 0)
        due(heldBack);
    if (next != 0) {
        immediateTicks = 0;
    } else if (++immediateTicks > MaxImmediateTicks) {
        immediateTicks = 0;
        next = TickIntervalMs;
    }
    return next;
}

bool MachineBehavior::stateChanged() const
{
    MachineState now = state;
    now.setPortState(device->isOpen() ? MachineState::Open : MachineState::Closed);
    now.setMachineState(serialManager->getState());
    now.setProcessState(processNow());
    return !sameState(now, publishedState);
}

void MachineBehavior::updateStatus()
{
    if (progressTime.elapsed() > ProgressIntervalMs) {
        progressTime.restart();
        updateProgressRates();
    }
    if (fileJobRunning() && fileProgressTime.elapsed() > FileProgressIntervalMs)
        publishFileJobProgress();
    // Only a change is published; the listeners keep the last state. A
    // change of the safety reports goes at once: a job may have to stop.
    if ((stateTime.elapsed() > StateIntervalMs || safetyChanged()) && stateChanged()) {
        stateTime.restart();
        updateMachineState();
    }
}

void MachineBehavior::updateMachineState()
{
    state.setPortState(device->isOpen() ? MachineState::Open : MachineState::Closed);
    state.setMachineState(serialManager->getState());
    state.setProcessState(processNow());
    publishedState = state;
    emit machineStateUpdate(state);
}

MachineState::Process MachineBehavior::processNow() const
{
    switch (controller.workingActivity()) {
    case MachineActivity::Job:
        return MachineState::Processing;
    case MachineActivity::Maintenance:
        return MachineState::Maintenance;
    default:
        break;
    }
    return MachineState::Idle;
}

void MachineBehavior::updateProgressRates()
{
    if (sendingGCode && textOut) {
        sendingGCode = false;
        emit sendGCodeFinish();
    }
    if (!controller.isWorking())
        return;
    emit processRateUpdate(serialManager->processRate(), serialManager->getQueuePercentageDone());
}

void MachineBehavior::onQueueEmptied()
{
    controller.textWritten();
    textOut = true;
    wake();
}

// Every line answered is not yet the end: the head may still be moving
// through what the machine holds. The engine tells once it has stopped.
void MachineBehavior::onWorkDone()
{
    if (!controller.isWorking())
        return;
    // The last figures of a job file go out now.
    publishFileJobProgress();
    emit processRateUpdate(1.0, serialManager->getQueuePercentageDone());
    // And the position the head stopped at, before the activity that says
    // so: a window waiting for the head to arrive should not wait for the
    // next state.
    stateTime.restart();
    updateMachineState();
    controller.workDone();
    wake();
}

void MachineBehavior::onGrantAwaited(bool waiting)
{
    controller.grantAwaited(waiting);
}

bool MachineBehavior::safetyChanged() const
{
    const FirmResponse now = serialManager->getState();
    const FirmResponse &was = publishedState.response();
    return now.chillerOff != was.chillerOff || now.limitHit != was.limitHit;
}

void MachineBehavior::holdPause(bool on)
{
    controller.pauseRequested(on);
    if (serialManager)
        serialManager->setPause(controller.isPaused());
}

void MachineBehavior::watchStatusSilence()
{
    const qint64 unanswered = serialManager->msecsStatusUnanswered();
    const bool silent = controller.isWorking() && unanswered >= StatusSilenceMs;
    if (silent == controller.isStatusSilent())
        return;
    controller.silenceSeen(silent);
    if (silent)
        qCWarning(behaviorLog, "The machine has not answered a status query for %lld s",
                  unanswered / 1000);
}

int MachineBehavior::jobStatusIntervalMs() const
{
    return JobStatusIntervalMs;
}

bool MachineBehavior::fileJobRunning() const
{
    return serialManager && controller.isFileJob();
}

void MachineBehavior::publishFileJobProgress()
{
    if (!serialManager || !serialManager->hasFileJob())
        return;
    fileProgressTime.restart();
    const qint64 written = serialManager->lastWrittenFileLine();
    const qint64 answered = serialManager->lastAnsweredFileLine();
    // A file cut short maps nothing any more; the last figures stand.
    if (written < 0 || answered < 0)
        return;
    if (written == publishedWrittenLine && answered == publishedAnsweredLine)
        return;
    publishedWrittenLine = written;
    publishedAnsweredLine = answered;
    emit fileJobProgress(written, answered);
}

void MachineBehavior::stopFailedFileJob(const QString &message)
{
    qCWarning(behaviorLog, "%s", qPrintable(message));
    emit fileJobFailure(message);
    // Whatever the machine still holds of the job must not run on with the
    // laser as the last line left it.
    queueText(QStringLiteral("!\n"), MachineState::Idle);
}

void MachineBehavior::queueText(const QString &text, MachineState::Process process)
{
    if (!serialManager)
        return;
    // How far a job file got is told before its counts are gone.
    publishFileJobProgress();
    serialManager->setPause(false);
    serialManager->queueGcodeLine(text);
    sendingGCode = true;
    textOut = false;
    controller.textQueued(process == MachineState::Processing        ? MachineActivity::Job
                              : process == MachineState::Maintenance ? MachineActivity::Maintenance
                                                                     : MachineActivity::Idle);
    // A pause that came before the text holds it from its first byte; a
    // stop ends the pause.
    serialManager->setPause(controller.isPaused());
    wake();
}

void MachineBehavior::executeGCode(QString gcode)
{
    const MachineRequest request = isStop(gcode) ? MachineRequest::Stop : MachineRequest::StartJob;
    if (takeRequest(request)) {
        controller.textRequested();
        if (request == MachineRequest::Stop && !ownRequest)
            controller.stopRequested();
        if (admit(request))
            queueJob(gcode);
    }
    reportActivity();
}

void MachineBehavior::queueJob(const QString &gcode)
{
    queueText(gcode, isStop(gcode) ? MachineState::Idle : MachineState::Processing);
}

bool MachineBehavior::isStop(const QString &gcode)
{
    return StopText::is(gcode);
}

void MachineBehavior::executeGCodeFile(ComposedJob job)
{
    if (takeRequest(MachineRequest::StartJob)) {
        controller.textRequested();
        if (admit(MachineRequest::StartJob))
            queueFileJob(job);
    }
    reportActivity();
}

void MachineBehavior::queueFileJob(const ComposedJob &job)
{
    if (!serialManager)
        return;
    publishFileJobProgress();
    serialManager->setPause(false);
    serialManager->queueJob(job);
    controller.textQueued(MachineActivity::Job, true);
    serialManager->setPause(controller.isPaused());
    publishedWrittenLine = 0;
    publishedAnsweredLine = 0;
    fileProgressTime.restart();
    sendingGCode = true;
    textOut = false;
    wake();
}

void MachineBehavior::executeMaintenance(QString gcode)
{
    // Maintenance never interrupts a job: the activity refuses it.
    if (takeRequest(MachineRequest::Maintenance)) {
        controller.textRequested();
        if (admit(MachineRequest::Maintenance))
            queueMaintenance(gcode);
    }
    reportActivity();
}

void MachineBehavior::setContinuousCapture(bool on)
{
    // Not refused: a window asks before it switches the loop on, and the
    // loop's pictures are admitted one by one.
    ++requestsHandled;
    if (!detached)
        controller.continuousCaptureRequested(on);
    reportActivity();
}

void MachineBehavior::queueMaintenance(const QString &gcode)
{
    // Every laser power word is forced to zero.
    const QString text = QStringLiteral("~\nS0\n") + PowerWords::zeroed(gcode);
    // The engine holds one text at a time and a new one replaces it: a text
    // that comes while another (a maintenance text or a stop) is still going
    // out waits for its turn.
    if (controller.lineBusy()) {
        controller.waitingTexts() << text;
        return;
    }
    queueText(text, MachineState::Maintenance);
}

bool MachineBehavior::takeRequest(MachineRequest request)
{
    ++requestsHandled;
    if (!detached)
        return true;
    emit requestRefused(request, ActivityRules::refusal(MachineActivity::Disconnected, request));
    return false;
}

void MachineBehavior::beginCameraRun(QString what)
{
    ++runsBegun;
    // The facade begins a run only from rest; one that arrives after
    // something else began is still taken: its own requests are refused
    // by the activity beneath it.
    if (takeRequest(MachineRequest::Capture))
        controller.cameraRunBegun(what);
    reportActivity();
}

void MachineBehavior::endCameraRun()
{
    ++requestsHandled;
    controller.cameraRunEnded();
    reportActivity();
}

void MachineBehavior::allowHandMoves(bool on)
{
    ++requestsHandled;
    controller.handMovesRequested(on);
    reportActivity();
}

void MachineBehavior::executeRunGCode(QString gcode)
{
    ownRequest = true;
    executeGCode(gcode);
    ownRequest = false;
}

void MachineBehavior::executeRunMaintenance(QString gcode)
{
    ownRequest = true;
    executeMaintenance(gcode);
    ownRequest = false;
}

void MachineBehavior::runCaptureRequest()
{
    ownRequest = true;
    captureRequest();
    ownRequest = false;
}

bool MachineBehavior::admit(MachineRequest request)
{
    QString reason = controller.refusal(request, ownRequest);
    // The machine's own safety reports forbid a job too.
    if (reason.isEmpty() && request == MachineRequest::StartJob && serialManager)
        reason = SafetyReport(serialManager->getState()).jobRefusal();
    if (reason.isEmpty())
        return true;
    qCWarning(behaviorLog).noquote()
        << QStringLiteral("Refused to %1: %2.").arg(ActivityRules::name(request), reason);
    emit requestRefused(request, reason);
    // A run that cannot do its next step is over.
    if (ownRequest)
        controller.cameraRunEnded(reason);
    return false;
}

MachineActivity MachineBehavior::activity() const
{
    return detached ? MachineActivity::Disconnected : controller.activity();
}

void MachineBehavior::reportActivity(bool onlyIfChanged)
{
    const MachineActivity now = activity();
    const ControllerState::Phase phase = controller.phase();
    const bool paused = controller.isPaused();
    const bool silent = controller.isStatusSilent();
    const bool continuous = controller.isContinuousCapture();
    QString runEnd;
    if (controller.takeRunEnd(&runEnd))
        emit cameraRunEnded(runsBegun, runEnd);
    const bool runOn = controller.isCameraRunOn();
    const bool handMoves = controller.handMovesAllowed();
    const MachineActivity beneath = controller.activityBesideRun();
    // The held pause and the silence report, as the windows' own signals.
    if (paused != publishedPause) {
        publishedPause = paused;
        emit pauseUpdate(paused);
    }
    if (silent != publishedSilence) {
        publishedSilence = silent;
        emit statusSilence(silent);
    }
    const bool activityChanged = now != publishedActivity;
    if (!onlyIfChanged || activityChanged) {
        publishedActivity = now;
        emit activityUpdate(now, requestsHandled);
    }
    // The phase alone changes several hundred times a second while a job
    // streams (every grant); the windows need it only now and then.
    const bool phaseChanged = phase != publishedPhase;
    const bool otherChanged = activityChanged || paused != controllerPausePublished
        || silent != controllerSilencePublished || continuous != continuousCapturePublished
        || runOn != runPublished || handMoves != handMovesPublished
        || (runOn && beneath != beneathPublished);
    if (onlyIfChanged && !otherChanged) {
        phasePending = phaseChanged && phaseTime.elapsed() <= StateIntervalMs;
        if (!phaseChanged || phasePending)
            return;
    }
    phasePending = false;
    phaseTime.restart();
    publishedPhase = phase;
    controllerPausePublished = paused;
    controllerSilencePublished = silent;
    continuousCapturePublished = continuous;
    runPublished = runOn;
    handMovesPublished = handMoves;
    beneathPublished = beneath;
    emit cameraRunUpdate(runOn, handMoves, beneath);
    emit controllerStateUpdate(now, phase, paused, silent, continuous, requestsHandled);
}

void MachineBehavior::detach()
{
    if (detached)
        return;
    detached = true;
    QObject::disconnect(device, nullptr, this, nullptr);
    if (timer)
        timer->stop();
    controller.detach();
    if (serialManager)
        serialManager->cancelQueue();
    // The closed state, published once: the device is still open while it
    // announces that it is about to close.
    state.reset();
    if (serialManager)
        state.setMachineState(serialManager->getState());
    publishedState = state;
    emit machineStateUpdate(state);
    reportActivity();
}

void MachineBehavior::queueNextMaintenance()
{
    if (controller.waitingTexts().isEmpty() || controller.lineBusy() || controller.lineTaken())
        return;
    queueText(controller.waitingTexts().takeFirst(), MachineState::Maintenance);
}

void MachineBehavior::setPauseMode(bool value)
{
    // Pausing is not refused here: the facade resumes the engine before
    // every text it sends, whatever is going on.
    ++requestsHandled;
    if (!detached) {
        // Held until resumed, also when no text is queued yet: one that is
        // queued behind an exchange or a text still going out starts paused.
        holdPause(value);
        wake();
    }
    reportActivity();
}

void MachineBehavior::closeDevice()
{
    ++requestsHandled;
    if (!detached)
        device->close();
    reportActivity();
}

// Family A has no command mode: these requests are refused, saying why.
void MachineBehavior::loadMachineConfig()
{
    if (takeRequest(MachineRequest::ReadOffset))
        refuseUnsupported(MachineRequest::ReadOffset);
    reportActivity();
}

void MachineBehavior::setMachineConfig(MachineConfig)
{
    if (takeRequest(MachineRequest::WriteOffset))
        refuseUnsupported(MachineRequest::WriteOffset);
    reportActivity();
}

void MachineBehavior::captureRequest()
{
    if (takeRequest(MachineRequest::Capture))
        refuseUnsupported(MachineRequest::Capture);
    reportActivity();
}

void MachineBehavior::firmwareUpdate()
{
    if (takeRequest(MachineRequest::UpdateFirmware))
        refuseUnsupported(MachineRequest::UpdateFirmware);
    reportActivity();
}

void MachineBehavior::refuseUnsupported(MachineRequest request)
{
    emit requestRefused(request, ActivityRules::unsupported(request));
}
