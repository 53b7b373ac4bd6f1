// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "machine/machine.h"

#include "behavior/pellummachinebehavior.h"
#include "behavior/tarvikmachinebehavior.h"
#include "connection/connectionobserver.h"
#include "connection/device.h"
#include "diagnostics/machinedebug.h"
#include "firmware/imageverdict.h"
#include "job/jobresume.h"
#include "job/jobtextfilter.h"
#include "machine/machinelog.h"
#include "machine/safetymonitor.h"
#include "model/jobtextcheck.h"
#include "model/machineinfo.h"
#include "model/stoptext.h"

#include <QMetaType>
#include <QThread>

const QString Machine::GoToOriginCode = QStringLiteral("~\nG30\n");
const QString Machine::ProcessStopCode = StopText::text();
const QString Machine::RunStoppedReason
    = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Stop was pressed"));
const QString Machine::RunLostReason
    = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the machine was disconnected"));

namespace {
// Sent when user-origin mode is switched on.
const QString UserOriginOnCode = QStringLiteral("~\nG55\nG10L2P1X%1Y%2\nG0X0Y0\n");
// Replaces every "G30" (go to the stored position) while user-origin mode is on.
const QString UserOriginMoveCode = QStringLiteral("G55\nG10L2P1X%1Y%2\nG0X0Y0");
// Sent when user-origin mode is switched off.
const QString UserOriginOffCode = QStringLiteral("~\nG54\n");
const QString DriverPowerCode = QStringLiteral("M96X%1Y%2");
} // namespace

namespace {

// Makes (on) or removes (off) one connection; the same arguments do both.
template<typename Sender, typename Signal, typename Receiver, typename Method>
void wire(bool on, Sender *sender, Signal signal, Receiver *receiver, Method method)
{
    if (on)
        QObject::connect(sender, signal, receiver, method);
    else
        QObject::disconnect(sender, signal, receiver, method);
}

} // namespace

Machine::Machine()
{
    config = MachineConfig(NoMachine);
    state = MachineState();
    observer = new ConnectionObserver;
    gcode = QString();
    paused = false;
    userOriginMode = false;
    userOriginPosition = QPointF(0.0, 0.0);
    connectionThread = observer->connectionThread();
    config = MachineConfig(NoMachine);
    type = NoMachine;
    behavior = nullptr;
    driverPowerX = 400;
    driverPowerY = 800;
    // The records cross to and from the machine's thread by these names.
    qRegisterMetaType<MachineState>("MachineState");
    qRegisterMetaType<MachineConfig>("MachineConfig");
    qRegisterMetaType<CaptureError>("CaptureError");
    qRegisterMetaType<MachineActivity>("MachineActivity");
    qRegisterMetaType<MachineRequest>("MachineRequest");
    qRegisterMetaType<ComposedJob>("ComposedJob");
    qRegisterMetaType<ControllerPhase>("ControllerPhase");
    // Both arrive queued from the observer thread, the identification first.
    connect(observer, &ConnectionObserver::identified, this,
            [this](const QString &name, const QString &version, const QString &port) {
                identifiedName = name;
                identifiedVersion = version;
                identifiedPort = port;
            });
    connect(observer, &ConnectionObserver::diagnosisChanged, this,
            [this](const ConnectionDiagnosis &found) {
                diagnosis = found;
                emit diagnosisChanged(found);
            });
    // Made before any listener's, so an update is over when they hear of it.
    connect(this, &Machine::firmwareUpdateFinished, this, [this] {
        if (expectedActivity == MachineActivity::FirmwareUpdate)
            expectedActivity = MachineActivity::Idle;
        if (behaviorActivity == MachineActivity::FirmwareUpdate)
            behaviorActivity = MachineActivity::Idle;
        updateActivity();
    });
    // A pause or resume sent is what the machine does from then on (the
    // behaviour holds it until resumed); its own report follows.
    connect(this, &Machine::setPauseMode, this, [this](bool on) {
        if (isConnected())
            takePause(on);
    });
    connect(observer, &ConnectionObserver::connected, this, &Machine::onDeviceConnected);
    connect(observer, &ConnectionObserver::disconnected, this, &Machine::onDeviceDisconnected);
    // Listens to the machine's safety reports and stops a job they forbid.
    safety = new SafetyMonitor(this);
    connect(safety, &SafetyMonitor::changed, this, &Machine::safetyChanged);
    connect(safety, &SafetyMonitor::jobStopped, this, &Machine::jobStoppedForSafety);
}

Machine::~Machine()
{
    if (behavior) {
        behavior->deleteLater();
        behavior = nullptr;
    }
    // Quits the observer thread and waits for it; the behaviour's deferred
    // deletion runs on that thread as it ends.
    delete observer;
}

// The facade's half of the wiring with a behaviour, made on connection and
// removed in the same order on disconnection.
void Machine::rewire(bool on)
{
    MachineBehavior *b = behavior;
    QThread *t = connectionThread;
    wire(on, this, &Machine::execute, b, &MachineBehavior::start);
    wire(on, t, &QThread::finished, t, &QObject::deleteLater);
    wire(on, b, &MachineBehavior::processEnd, b, &QObject::deleteLater);
    wire(on, b, &MachineBehavior::processEnd, t, &QThread::quit);
    wire(on, b, &MachineBehavior::processRateUpdate, this, &Machine::processRateUpdated);
    wire(on, b, &MachineBehavior::sendGCodeFinish, this, &Machine::sendGCodeFinished);
    wire(on, b, &MachineBehavior::machineStateUpdate, this, &Machine::machineStateUpdated);
    wire(on, b, &MachineBehavior::machineConfigLoaded, this, &Machine::machineConfigUpdated);
    wire(on, b, &MachineBehavior::captured, this, &Machine::captured);
    wire(on, b, &MachineBehavior::firmwareUpdatedFinished, this, &Machine::firmwareUpdateFinished);
    wire(on, this, &Machine::closeDevice, b, &MachineBehavior::closeDevice);
    wire(on, this, &Machine::setPauseMode, b, &MachineBehavior::setPauseMode);
    wire(on, this, &Machine::sendGCode, b, &MachineBehavior::executeGCode);
    wire(on, this, &Machine::sendGCodeFile, b, &MachineBehavior::executeGCodeFile);
    wire(on, b, &MachineBehavior::fileJobProgress, this, &Machine::takeFileJobProgress);
    wire(on, b, &MachineBehavior::fileJobFailure, this, &Machine::fileJobFailed);
    wire(on, this, &Machine::sendMaintenanceGCode, b, &MachineBehavior::executeMaintenance);
    wire(on, this, &Machine::capture, b, &MachineBehavior::captureRequest);
    wire(on, this, &Machine::loadMachineConfig, b, &MachineBehavior::loadMachineConfig);
    wire(on, this, &Machine::setMachineConfig, b, &MachineBehavior::setMachineConfig);
    wire(on, this, &Machine::firmwareUpdate, b, &MachineBehavior::firmwareUpdate);
    wire(on, this, &Machine::setContinuousCapture, b, &MachineBehavior::setContinuousCapture);
    // The controller's state reaches the facade through this one signal.
    wire(on, b, &MachineBehavior::controllerStateUpdate, this, &Machine::onControllerState);
    wire(on, b, &MachineBehavior::requestRefused, this, &Machine::requestRefused);
    wire(on, b, &MachineBehavior::cameraRunUpdate, this, &Machine::onCameraRun);
    wire(on, b, &MachineBehavior::cameraRunEnded, this, &Machine::onBehaviorRunEnded);
    if (auto *pellum = qobject_cast<PellumMachineBehavior *>(b)) {
        wire(on, this, &Machine::firmwareUpdateFrom, pellum,
             &PellumMachineBehavior::firmwareUpdateFrom);
        wire(on, pellum, &PellumMachineBehavior::firmwareUpdateProgress, this,
             &Machine::firmwareUpdateProgressed);
        wire(on, pellum, &PellumMachineBehavior::firmwareUpdateFailure, this,
             &Machine::firmwareUpdateFailed);
        wire(on, pellum, &PellumMachineBehavior::machineConfigLoadFailed, this,
             &Machine::machineConfigFailed);
    }

    // Every request signal wired above is counted as it leaves (the
    // connections to the behaviour are queued, these run at once).
    if (!on) {
        for (const QMetaObject::Connection &counter : qAsConst(requestCounters))
            disconnect(counter);
        requestCounters.clear();
        return;
    }
    const auto count = [this](auto signal, auto counter) {
        requestCounters << connect(this, signal, this, counter, Qt::DirectConnection);
    };
    count(&Machine::execute, [this] { requestSentKeepingActivity(); });
    count(&Machine::closeDevice, [this] { requestSentKeepingActivity(); });
    count(&Machine::setPauseMode, [this] { requestSentKeepingActivity(); });
    count(&Machine::sendGCode, [this](const QString &text) {
        requestSent(StopText::is(text) ? MachineRequest::Stop : MachineRequest::StartJob);
    });
    count(&Machine::sendGCodeFile, [this] { requestSent(MachineRequest::StartJob); });
    count(&Machine::sendMaintenanceGCode,
          [this] { requestSent(MachineRequest::Maintenance, handMovesAllowed()); });
    count(&Machine::capture, [this] { requestSent(MachineRequest::Capture); });
    count(&Machine::loadMachineConfig, [this] { requestSent(MachineRequest::ReadOffset); });
    count(&Machine::setMachineConfig, [this] { requestSent(MachineRequest::WriteOffset); });
    count(&Machine::firmwareUpdate, [this] { requestSent(MachineRequest::UpdateFirmware); });
    count(&Machine::setContinuousCapture, [this](bool on) {
        requestSentKeepingActivity();
        cameraOn = on;
        updateActivity();
    });
    if (qobject_cast<PellumMachineBehavior *>(b))
        count(&Machine::firmwareUpdateFrom,
              [this] { requestSent(MachineRequest::UpdateFirmware); });
}

// The expected activity leaves the camera loop out: updateActivity() adds it
// while the loop is on, so that switching it off shows what lies beneath.
void Machine::requestSentKeepingActivity()
{
    if (requestsHandled >= requestsSent)
        expectedActivity = behaviorActivityBesideCamera();
    ++requestsSent;
}

MachineActivity Machine::behaviorActivityBesideCamera() const
{
    if (behaviorActivity == MachineActivity::Capture && behaviorCameraOn && !state.isCapturing())
        return MachineActivity::Idle;
    return behaviorActivity;
}

void Machine::requestSent(MachineRequest request, bool beneathRun)
{
    const MachineActivity now = beneathRun ? runActivity() : activityNow;
    if (requestsHandled >= requestsSent)
        expectedActivity = behaviorActivityBesideCamera();
    ++requestsSent;
    // A job, a maintenance text or a stop ends continuous capture (the
    // behaviour ends it too as it takes the request).
    if (request == MachineRequest::StartJob || request == MachineRequest::Maintenance
        || request == MachineRequest::Stop)
        cameraOn = false;
    if (ActivityRules::allows(now, request)) {
        switch (request) {
        case MachineRequest::StartJob:
            expectedActivity = MachineActivity::Job;
            break;
        case MachineRequest::Stop:
            expectedActivity = MachineActivity::Idle;
            break;
        case MachineRequest::Maintenance:
            expectedActivity = MachineActivity::Maintenance;
            break;
        case MachineRequest::Capture:
            expectedActivity = MachineActivity::Capture;
            break;
        case MachineRequest::ReadOffset:
        case MachineRequest::WriteOffset:
            expectedActivity = MachineActivity::OffsetExchange;
            break;
        case MachineRequest::UpdateFirmware:
            expectedActivity = MachineActivity::FirmwareUpdate;
            break;
        case MachineRequest::Pause:
            break;
        }
    }
    updateActivity();
}

void Machine::onControllerState(MachineActivity activity, ControllerPhase phase, bool paused,
                                bool statusSilent, bool continuousCapture, int handled)
{
    // The run's own requests lead to what lies beneath it (cameraRunUpdate
    // came just before).
    behaviorActivity = activity == MachineActivity::CameraRun ? behaviorBeneath : activity;
    behaviorCameraOn = continuousCapture;
    phaseNow = phase;
    requestsHandled = handled;
    // A pause, a resume or a camera switch still on its way is what the
    // machine will do.
    if (requestsHandled >= requestsSent) {
        takePause(paused);
        cameraOn = continuousCapture;
    }
    takeStatusSilence(statusSilent);
    updateActivity();
    // A run the behaviour ended without a word (its end is told first).
    if (runOn && !behaviorRunOn && requestsHandled >= requestsSent)
        endRunHere(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the camera run has ended")));
}

void Machine::onCameraRun(bool on, bool handMoves, MachineActivity beneath)
{
    Q_UNUSED(handMoves)
    behaviorRunOn = on;
    behaviorBeneath = beneath;
}

void Machine::onBehaviorRunEnded(int run, const QString &reason)
{
    // Only the run under way: an older one's end may come late.
    if (runOn && run == runsBegun)
        endRunHere(reason);
}

void Machine::endRunHere(const QString &reason)
{
    if (!runOn)
        return;
    const bool hands = runHands;
    runOn = false;
    runHands = false;
    runName.clear();
    updateActivity();
    if (hands)
        emit handMovesChanged(false);
    emit cameraRunEnded(reason);
}

template<typename Fn>
void Machine::toBehavior(MachineRequest request, Fn fn)
{
    if (!behavior)
        return;
    requestSent(request, true);
    // Queued as the request signals are, so it keeps its place among them.
    QMetaObject::invokeMethod(
        behavior, [b = behavior, fn] { fn(b); }, Qt::QueuedConnection);
}

bool Machine::beginCameraRun(const QString &what)
{
    // From rest or the camera loop (which it ends), on a machine with a
    // camera; not beside another run.
    const QString reason = refusal(MachineRequest::Capture);
    if (!reason.isEmpty()) {
        refuse(MachineRequest::Capture, reason);
        return false;
    }
    MachineDebug::log(QStringLiteral("Camera run begins: %1.").arg(what));
    runOn = true;
    runHands = false;
    runName = what;
    ++runsBegun;
    cameraOn = false;
    requestSentKeepingActivity();
    QMetaObject::invokeMethod(
        behavior, [b = behavior, what] { b->beginCameraRun(what); }, Qt::QueuedConnection);
    updateActivity();
    return true;
}

void Machine::endCameraRun()
{
    if (!runOn)
        return;
    MachineDebug::log(QStringLiteral("Camera run ends."));
    requestSentKeepingActivity();
    QMetaObject::invokeMethod(
        behavior, [b = behavior] { b->endCameraRun(); }, Qt::QueuedConnection);
    endRunHere(QString());
}

void Machine::allowHandMoves(bool on)
{
    if (!runOn || on == runHands)
        return;
    runHands = on;
    requestSentKeepingActivity();
    QMetaObject::invokeMethod(
        behavior, [b = behavior, on] { b->allowHandMoves(on); }, Qt::QueuedConnection);
    updateActivity();
    emit handMovesChanged(on);
}

void Machine::runMaintenance(const QString &gcode)
{
    QString text = gcode;
    if (takeRunText(MachineRequest::Maintenance, &text))
        toBehavior(MachineRequest::Maintenance,
                   [text](MachineBehavior *b) { b->executeRunMaintenance(text); });
}

void Machine::runStart(const QString &gcode)
{
    QString text = gcode;
    if (!takeRunText(MachineRequest::StartJob, &text))
        return;
    toBehavior(MachineRequest::StartJob, [text](MachineBehavior *b) { b->executeRunGCode(text); });
    emit processRateUpdated(0.0, 0.0);
}

void Machine::runCapture()
{
    if (!runOn) {
        refuse(MachineRequest::Capture,
               QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the camera run has ended")));
        return;
    }
    toBehavior(MachineRequest::Capture, [](MachineBehavior *b) { b->runCaptureRequest(); });
}

void Machine::updateActivity()
{
    MachineActivity now = behaviorActivity;
    if (!isConnected())
        now = MachineActivity::Disconnected;
    else if (requestsHandled < requestsSent)
        now = expectedActivity;
    if (now == MachineActivity::Idle && cameraOn)
        now = MachineActivity::Capture;
    // The windows see the run; its owner what goes on beneath it.
    if (now != runBeneath) {
        runBeneath = now;
        if (runOn)
            emit runActivityChanged(now);
    }
    if (runOn && isConnected())
        now = MachineActivity::CameraRun;
    if (now == activityNow)
        return;
    activityNow = now;
    emit activityChanged(now);
}

MachineActivity Machine::activity() const
{
    return activityNow;
}

QString Machine::refusal(MachineRequest request) const
{
    if (!isConnected())
        return ActivityRules::refusal(MachineActivity::Disconnected, request);
    if (type != Pellum && !ActivityRules::unsupported(request).isEmpty())
        return ActivityRules::unsupported(request);
    // Hand moves go while the run waits for them, in turn with its own.
    const bool beneath = request == MachineRequest::Maintenance && handMovesAllowed();
    const QString reason = ActivityRules::refusal(beneath ? runBeneath : activityNow, request,
                                                  runOn ? runName : QString());
    if (!reason.isEmpty() || request != MachineRequest::StartJob)
        return reason;
    return SafetyReport(state.response()).jobRefusal();
}

QStringList Machine::safetyMessages() const
{
    return isConnected() ? safety->messages() : QStringList();
}

void Machine::setCameraOn(bool on)
{
    // The loop's pictures would come between a camera run's.
    if (isConnected() && !(on && runOn))
        emit setContinuousCapture(on);
}

bool Machine::isCameraOn() const
{
    return cameraOn;
}

void Machine::refuse(MachineRequest request, const QString &reason)
{
    MachineDebug::log(
        QStringLiteral("Refused to %1: %2.").arg(ActivityRules::name(request), reason));
    emit requestRefused(request, reason);
}

bool Machine::isConnected() const
{
    return type != NoMachine;
}

MachineType Machine::machineType() const
{
    return type;
}

MachineConfig Machine::machineConfig() const
{
    return config;
}

QString Machine::grblVersion() const
{
    return versionString;
}

QVersionNumber Machine::firmwareVersion() const
{
    return versionNumber;
}

MachineState Machine::getState() const
{
    return state;
}

QPointF Machine::userOrigin() const
{
    return userOriginPosition;
}

bool Machine::isUserOriginMode() const
{
    return userOriginMode;
}

QPointF Machine::jobPlacement() const
{
    if (!userOriginMode)
        return QPointF(0, 0);
    return userOriginPosition + QPointF(ConfigXOriginOffset, ConfigYOriginOffset);
}

void Machine::setDriverPower(int x, int y)
{
    driverPowerX = x;
    driverPowerY = y;
}

void Machine::close()
{
    if (isConnected())
        emit closeDevice();
}

// A caller's job text passes the job text rules: comments are removed (the
// firmware acts on "!", "~" and "?" wherever they stand, comments included)
// and lines left empty dropped; a realtime character outside a comment, a
// broken comment or a control byte refuses it, saying where. The program's
// own texts (the resume line, the origin texts) are not the caller's and do
// not pass here.
bool Machine::refuses(QString *text)
{
    const JobTextFilter filter(*text);
    if (filter.isClean()) {
        *text = filter.text();
        return false;
    }
    const QString message = filter.message();
    qCWarning(machineLog, "%s", qPrintable(message));
    emit jobRefused(message);
    return true;
}

bool Machine::takeRunText(MachineRequest request, QString *text)
{
    if (!runOn) {
        refuse(request,
               QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the camera run has ended")));
        return false;
    }
    const QString asked = *text;
    if (refuses(text)) {
        // The run cannot take its next step: it is over, saying why.
        endRunHere(JobTextFilter(asked).message());
        return false;
    }
    *text = applyUserOriginMode(applyParameter(*text));
    emit setPauseMode(false);
    return true;
}

void Machine::start(QString gcode)
{
    // No job runs while the machine's flash is being written.
    if (isUpdatingFirmware()) {
        refuse(MachineRequest::StartJob,
               ActivityRules::refusal(MachineActivity::FirmwareUpdate, MachineRequest::StartJob));
        return;
    }
    MachineDebug::log(QStringLiteral("TarvikMachine::run()"));
    if (refuses(&gcode))
        return;
    this->gcode = applyParameter(gcode);
    emit setPauseMode(false);
    // The stored job keeps its "G30" lines; only the text sent is rewritten.
    emit sendGCode(applyUserOriginMode(this->gcode));
    emit processRateUpdated(0.0, 0.0);
}

void Machine::startFile(QSharedPointer<const JobFile> file)
{
    if (isUpdatingFirmware()) {
        refuse(MachineRequest::StartJob,
               ActivityRules::refusal(MachineActivity::FirmwareUpdate, MachineRequest::StartJob));
        return;
    }
    MachineDebug::log(QStringLiteral("TarvikMachine::run()"));
    if (!file)
        return;
    fileWrittenLine = 0;
    fileAnsweredLine = 0;
    emit setPauseMode(false);
    emit sendGCodeFile(composedFile(file));
    emit processRateUpdated(0.0, 0.0);
}

ComposedJob Machine::composedFile(QSharedPointer<const JobFile> file)
{
    // The lines start() puts before a text, as applyParameter() composes
    // them for an empty one.
    const QByteArray head = applyUserOriginMode(applyParameter(QString())).toUtf8();
    const QByteArray g30Replacement = userOriginMode
        ? userOriginText(UserOriginMoveCode, userOriginPosition).toUtf8()
        : QByteArray();
    return ComposedJob(std::move(file), head, g30Replacement);
}

QByteArray Machine::laserOffLine() const
{
    return type == Tarvik ? QByteArrayLiteral("M5") : QByteArrayLiteral("S0");
}

GcodeInterpreter::State Machine::resumeStartState() const
{
    GcodeInterpreter::State start;
    if (userOriginMode)
        start.system = 1;
    return start;
}

bool Machine::startFileFrom(QSharedPointer<const JobFile> file, qint64 fileLine)
{
    if (!file)
        return startFileFrom(file, JobResume());
    return startFileFrom(file, JobResume::at(*file, fileLine, laserOffLine(), resumeStartState()));
}

bool Machine::startFileFrom(QSharedPointer<const JobFile> file, const JobResume &resume)
{
    // Read for the machine as it was: another family switches the laser
    // off otherwise, another origin mode works in another system.
    if (file
        && (resume.laserOffLine() != laserOffLine()
            || resume.startState().system != resumeStartState().system))
        return startFileFrom(file, resume.fileLine());
    if (isUpdatingFirmware()) {
        refuse(MachineRequest::StartJob,
               ActivityRules::refusal(MachineActivity::FirmwareUpdate, MachineRequest::StartJob));
        return false;
    }
    MachineDebug::log(QStringLiteral("TarvikMachine::run()"));
    if (!file)
        return false;
    const qint64 fileLine = resume.fileLine();
    ComposedJob job;
    QString reason = resume.errorMessage();
    if (reason.isEmpty()) {
        job = composedFile(file).resumedAt(resume);
        if (job.isNull())
            reason = QStringLiteral(
                QT_TRANSLATE_NOOP("MachineText", "The job file changed on disk; open it again."));
    }
    if (!reason.isEmpty()) {
        const QString message
            = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Job not started from line %1: %2."))
                  .arg(fileLine)
                  .arg(reason);
        qCWarning(machineLog, "%s", qPrintable(message));
        emit jobRefused(message);
        return false;
    }
    fileWrittenLine = 0;
    fileAnsweredLine = 0;
    emit setPauseMode(false);
    emit sendGCodeFile(job);
    emit processRateUpdated(0.0, 0.0);
    return true;
}

void Machine::takeFileJobProgress(qint64 writtenLine, qint64 answeredLine)
{
    fileWrittenLine = writtenLine;
    fileAnsweredLine = answeredLine;
    emit fileJobProgressed(writtenLine, answeredLine);
}

void Machine::takePause(bool on)
{
    if (on == machinePaused)
        return;
    machinePaused = on;
    emit pauseChanged(on);
}

void Machine::takeStatusSilence(bool silent)
{
    if (silent == statusSilent)
        return;
    statusSilent = silent;
    emit statusSilenceChanged(silent);
}

void Machine::start(QStringList lines)
{
    start(lines.join(QLatin1Char('\n')));
}

void Machine::maintenance(QString gcode)
{
    if (!isUpdatingFirmware() && refuses(&gcode))
        return;
    sendMaintenance(gcode);
}

void Machine::sendMaintenance(const QString &gcode)
{
    if (isUpdatingFirmware()) {
        refuse(
            MachineRequest::Maintenance,
            ActivityRules::refusal(MachineActivity::FirmwareUpdate, MachineRequest::Maintenance));
        return;
    }
    const QString text = applyParameter(gcode);
    MachineDebug::log(QStringLiteral("TarvikMachine::maintenance()"));
    emit setPauseMode(false);
    emit sendMaintenanceGCode(applyUserOriginMode(text));
}

void Machine::maintenance(QStringList lines)
{
    maintenance(lines.join(QLatin1Char('\n')));
}

void Machine::stop()
{
    // An interrupted flash can leave the controller unusable.
    if (isUpdatingFirmware()) {
        refuse(MachineRequest::Stop,
               ActivityRules::refusal(MachineActivity::FirmwareUpdate, MachineRequest::Stop));
        return;
    }
    MachineDebug::log(QStringLiteral("TarvikMachine::stop()"));
    // The run is over for the windows at once; the behaviour ends it too as
    // the stop arrives.
    endRunHere(RunStoppedReason);
    emit setPauseMode(false);
    emit sendGCode(ProcessStopCode);
}

void Machine::pause(bool on)
{
    MachineDebug::log(QStringLiteral("TarvikMachine::pause()"));
    paused = on;
    emit setPauseMode(on);
}

void Machine::goToOrigin()
{
    MachineDebug::log(QStringLiteral("TarvikMachine::goToOrigin()"));
    emit setPauseMode(false);
    sendMaintenance(applyUserOriginMode(GoToOriginCode));
}

void Machine::setUserOriginMode(bool on, double x, double y)
{
    if (!state.isConnect()) {
        const bool wasOn = userOriginMode;
        userOriginMode = false;
        userOriginPosition = QPointF(0.0, 0.0);
        if (wasOn)
            emit userOriginModeChanged();
        return;
    }
    if (on) {
        // The head returns to the origin of the mode being left before the new one is set.
        goToOrigin();
        userOriginMode = true;
        userOriginPosition = QPointF(x, y);
        sendMaintenance(userOriginText(UserOriginOnCode, userOriginPosition));
    } else {
        userOriginMode = false;
        userOriginPosition = QPointF(0.0, 0.0);
        sendMaintenance(UserOriginOffCode);
    }
    emit userOriginModeChanged();
}

QString Machine::applyParameter(QString gcode)
{
    const QStringList lines {QStringLiteral("~"),
                             DriverPowerCode.arg(driverPowerX).arg(driverPowerY), gcode};
    return lines.join(QLatin1Char('\n'));
}

QString Machine::applyUserOriginMode(QString gcode)
{
    if (!userOriginMode)
        return gcode;
    return gcode.replace(QStringLiteral("G30"),
                         userOriginText(UserOriginMoveCode, userOriginPosition));
}

QString Machine::frameText(const QRectF &mm, int feed, MachineType family)
{
    const QRectF r = mm.normalized();
    const auto at = [](double x, double y) {
        // Three decimals: the machines step in micrometres. Adding 0.0 turns
        // a negative zero into a plain one.
        return QStringLiteral("X%1Y%2").arg(x + 0.0, 0, 'f', 3).arg(y + 0.0, 0, 'f', 3);
    };
    QStringList lines;
    // A job stopped with "!" on a GRBL-derived controller leaves M3 or M4 in
    // force: with it a G1 would burn at the power the next S word sets.
    if (family == Tarvik)
        lines << QStringLiteral("M5");
    // Millimetres and absolute coordinates whatever the machine was left
    // in; S0 on the first working move, although the maintenance text's
    // power rewrite zeroes every power word anyway.
    lines << QStringLiteral("G21") << QStringLiteral("G90")
          << QStringLiteral("G0") + at(r.left(), r.top())
          << QStringLiteral("G1%1F%2S0").arg(at(r.right(), r.top())).arg(feed)
          << QStringLiteral("G1") + at(r.right(), r.bottom())
          << QStringLiteral("G1") + at(r.left(), r.bottom())
          << QStringLiteral("G1") + at(r.left(), r.top())
          // The last word on distance and units, so that the job after the
          // frame finds what a job file takes for granted.
          << QStringLiteral("G90") << QStringLiteral("G21");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void Machine::frame(const QRectF &mm, int feed)
{
    maintenance(frameText(mm, feed, type));
}

QString Machine::userOriginText(const QString &pattern, QPointF origin)
{
    return pattern.arg(origin.x() + ConfigXOriginOffset, 1, 'f', 2)
        .arg(origin.y() + ConfigYOriginOffset, 1, 'f', 2);
}

QString Machine::identifiedMachineName() const
{
    return identifiedName;
}

QString Machine::identifiedFirmwareVersion() const
{
    return identifiedVersion;
}

QString Machine::identifiedPortName() const
{
    return identifiedPort;
}

ConnectionDiagnosis Machine::connectionDiagnosis() const
{
    return diagnosis;
}

bool Machine::updateFirmware(const QString &controllerPath, const QString &modulePath)
{
    // The caller hears of a refusal from the result (and refusal() says why).
    const QString reason = refusal(MachineRequest::UpdateFirmware);
    if (!reason.isEmpty()) {
        MachineDebug::log(QStringLiteral("Refused to update the firmware: %1.").arg(reason));
        return false;
    }
    emit firmwareUpdateFrom(controllerPath, modulePath);
    return true;
}

bool Machine::isUpdatingFirmware() const
{
    return activityNow == MachineActivity::FirmwareUpdate;
}

namespace {

// The dialog's two texts from a verdict: the problem, or the summary.
QString problemOf(const ImageVerdict &verdict, QString *summary)
{
    if (!verdict.isFit())
        return verdict.text();
    if (summary)
        *summary = verdict.text();
    return QString();
}

} // namespace

static_assert(Machine::MaxFirmwareImageBytes == ImageVerdict::MaxImageBytes,
              "the windows are told the limit the firmware layer applies");

// The firmware layer, which the windows do not see, judges the files.
QString Machine::controllerImageProblem(const QString &path, QString *summary)
{
    return problemOf(ImageVerdict::ofController(path), summary);
}

QString Machine::moduleImageProblem(const QString &path, QString *summary)
{
    return problemOf(ImageVerdict::ofModule(path), summary);
}

void Machine::sendGCodeFinished()
{
    emit sendGCodeDidFinished();
}

void Machine::machineStateUpdated(MachineState state)
{
    this->state = state;
    emit machineStateDidUpdated();
    // Only listeners act on a missing chiller; the facade itself sends nothing.
    if (this->state.getProcessState() == MachineState::Processing && !this->state.isSafety())
        emit stopProcessBySafetyWarning();
}

void Machine::machineConfigUpdated(MachineConfig config)
{
    this->config = config;
    emit machineConfigDidUpdated();
}

void Machine::onDeviceConnected(Device *device)
{
    if (behavior) {
        // Its connections end when it is destroyed on its own thread.
        behavior->deleteLater();
        behavior = nullptr;
    }
    const FirmType firm = MachineInfo::getFirmType(identifiedName);
    if (firm == FirmType::VovereZarid) {
        behavior = new PellumMachineBehavior(device);
        type = Pellum;
    } else {
        behavior = new TarvikMachineBehavior(device);
        type = Tarvik;
    }
    versionString = identifiedVersion;
    versionNumber = QVersionNumber::fromString(identifiedVersion);
    // A new behaviour starts at rest, with no request handled.
    requestsSent = 0;
    requestsHandled = 0;
    behaviorActivity = MachineActivity::Idle;
    expectedActivity = MachineActivity::Idle;
    phaseNow = ControllerPhase::AtRest;
    behaviorCameraOn = false;
    cameraOn = false;
    behaviorRunOn = false;
    behaviorBeneath = MachineActivity::Idle;
    runsBegun = 0;
    takePause(false);
    takeStatusSilence(false);
    updateActivity();
    behavior->moveToThread(connectionThread);
    rewire(true);
    emit execute();
    emit connected();
}

void Machine::onDeviceDisconnected(Device *device)
{
    Q_UNUSED(device)
    gcode = QString();
    paused = false;
    const bool userOriginWasOn = userOriginMode;
    userOriginMode = false;
    userOriginPosition = QPointF(0.0, 0.0);
    config = MachineConfig(NoMachine);
    type = NoMachine;
    // An update cut short by the loss reports nothing more.
    phaseNow = ControllerPhase::Detached;
    behaviorCameraOn = false;
    cameraOn = false;
    takePause(false);
    takeStatusSilence(false);
    // The run's owner hears of the loss before the windows do.
    endRunHere(RunLostReason);
    updateActivity();
    // The windows see isConnected() false when they react.
    emit disconnected();
    if (userOriginWasOn)
        emit userOriginModeChanged();
    if (!behavior)
        return;
    rewire(false);
    behavior->deleteLater();
    behavior = nullptr;
}
