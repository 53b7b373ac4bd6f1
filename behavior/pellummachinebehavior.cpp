// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/pellummachinebehavior.h"

#include "behavior/behaviorlog.h"
#include "behavior/captureexchange.h"
#include "behavior/offsetexchange.h"
#include "behavior/replyline.h"
#include "connection/device.h"
#include "firmware/imageverdict.h"
#include "firmware/pellumespfirmware.h"
#include "firmware/pellumstmfirmware.h"
#include "model/pellumprotocol.h"
#include "streaming/serialmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QVersionNumber>

#include <cmath>

namespace {

constexpr int CommandModeTickIntervalMs = 100;
constexpr int SwitchWaitMs = 100;
constexpr int ByteWaitMs = 100;
constexpr int WriteWaitMs = 100;

// A reply that stops arriving while the port stays open ends after this long
// without a new byte, so a silent machine cannot hold the observer thread.
constexpr int ReplyIdleLimitMs = 2000;
// The firmware update's replies may come only once the machine has erased and
// written its flash, which takes seconds (a whole STM32 flash up to about
// 20 s); a machine silent for longer has failed the update.
constexpr int FirmwareReplyIdleLimitMs = 30000;
// No reply line of the command dialogue comes near this length.
constexpr int MaxReplyLength = 4096;

// The critical message for an image the update will not send; chip is "STM"
// (the controller) or "ESP" (the module).
QString imageFailure(const char *chip, const ImageVerdict &verdict)
{
    if (verdict.outcome() == ImageVerdict::Unreadable)
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "%1 Firmware data is not found"))
            .arg(QLatin1String(chip));
    return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "%1 Firmware data is broken :: %2"))
        .arg(QLatin1String(chip), verdict.text());
}

} // namespace

PellumMachineBehavior::PellumMachineBehavior(Device *device)
    : MachineBehavior(device)
    , commandModeChar(PellumProtocol::CommandModeChar)
    , gcodeModeChar(PellumProtocol::GCodeModeChar)
{
    // Command mode until start() has switched the line to G-code mode, so the
    // first tick writes nothing whose answer the switch would swallow.
    controller.modeSwitched(true);
}

ConnectionError PellumMachineBehavior::connectionCheck()
{
    const QVersionNumber version = QVersionNumber::fromString(device->versionString());
    if (version.segmentCount() == 0)
        return NoResponse;
    const QVersionNumber majorMinor(version.majorVersion(), version.minorVersion());
    const int order = QVersionNumber::compare(
        majorMinor, QVersionNumber(PellumProtocol::FirmwareMajor, PellumProtocol::FirmwareMinor));
    if (order == 0)
        return NoConnectionError;
    return order < 0 ? FirmwareTooOld : FirmwareTooNew;
}

void PellumMachineBehavior::setBufferConfig()
{
    serialManager->setTxChunkSize(TxChunkSize);
    serialManager->setRxChunkSize(RxChunkSize);
    serialManager->setAllowUnrecievedNewLines(AllowUnrecievedNewLines);
}

void PellumMachineBehavior::start()
{
    MachineBehavior::start();
    if (isDetached())
        return;
    // The line goes to G-code mode; the ticks leave it alone until the
    // firmware has acknowledged the switch (or the wait for that is over),
    // and requests that come meanwhile wait their turn.
    beginExchange(new CommandExchange(device, commandModeChar, gcodeModeChar, this),
                  MachineActivity::Idle);
}

void PellumMachineBehavior::update()
{
    if (controller.inCommandMode()) {
        timer->stop();
        // Nothing reads the port while the line rests in command mode; let
        // the removal guard close a port that was lost meanwhile, so that the
        // loss is reported instead of going unnoticed.
        if (device->isRemoved())
            device->safeReadAll();
        timer->start(CommandModeTickIntervalMs);
        return;
    }
    MachineBehavior::update();
}

void PellumMachineBehavior::executeGCode(QString gcode)
{
    MachineBehavior::executeGCode(gcode);
}

bool PellumMachineBehavior::switchBackFirst()
{
    if (!exchange && controller.inCommandMode() && !isDetached() && device->isOpen())
        beginExchange(new CommandExchange(device, commandModeChar, gcodeModeChar, this),
                      MachineActivity::Idle, true);
    return exchange != nullptr;
}

void PellumMachineBehavior::queueFileJob(const ComposedJob &job)
{
    if (switchBackFirst()) {
        Deferred later(MachineRequest::StartJob);
        later.file = job;
        controller.waitingRequests() << later;
        return;
    }
    // A job from a file ends the same way: the "G30" line comes after the
    // job's own lines have had their "G30" replaced, as for a text.
    MachineBehavior::queueFileJob(job.withClosingLines(QByteArrayLiteral("G30\n")));
}

void PellumMachineBehavior::setMode(CommunicationMode newMode)
{
    controller.modeSwitched(newMode == CommandMode);
    // A lost port takes no switch byte; the ticks report it closed.
    if (!device->isOpen())
        return;
    const char switchByte = newMode == GCodeMode ? gcodeModeChar : commandModeChar;
    device->write(&switchByte, 1);
    device->waitForBytesWritten(WriteWaitMs);

    // Wait for the acknowledgement itself: a status line or a ready byte that
    // was already on its way may arrive first. Whatever comes with it is
    // discarded.
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    while (device->isOpen() && !answer.contains(PellumProtocol::AckChar)) {
        const qint64 left = SwitchWaitMs - waited.elapsed();
        if (left <= 0)
            break;
        device->waitForInput(int(left));
        answer += device->safeReadAll();
    }
    if (!answer.contains(PellumProtocol::AckChar)) {
        qCDebug(behaviorLog) << "cannot change to command mode";
        qCDebug(behaviorLog).noquote() << PellumProtocol::switchFailure(switchByte);
    }

    // The switch threw away whatever answer the engine was waiting for.
    if (newMode == GCodeMode && serialManager)
        serialManager->setForceReadMode(false);
}

QByteArray PellumMachineBehavior::readField(const QByteArray &terminators, int maxLength,
                                            int idleLimitMs, bool *terminated)
{
    QByteArray field;
    bool ended = false;
    QElapsedTimer sinceByte;
    sinceByte.start();
    while (device->isOpen()) {
        device->waitForInput(ByteWaitMs);
        const QByteArray byte = device->safeRead(1);
        if (byte.isEmpty()) {
            // The machine cannot answer before our own bytes have gone out.
            if (device->bytesToWrite() > 0)
                sinceByte.restart();
            else if (sinceByte.elapsed() >= idleLimitMs)
                break;
            continue;
        }
        sinceByte.restart();
        if (terminators.contains(byte.at(0))) {
            ended = true;
            break;
        }
        field += byte;
        if (field.size() >= maxLength)
            break;
    }
    if (terminated)
        *terminated = ended;
    return ReplyLine::normalized(field);
}

QString PellumMachineBehavior::getLine()
{
    return QString::fromUtf8(readField(QByteArrayLiteral("\n"), MaxReplyLength, ReplyIdleLimitMs));
}

QString PellumMachineBehavior::getCommand()
{
    return QString::fromUtf8(readField(QByteArrayLiteral(","), MaxReplyLength, ReplyIdleLimitMs));
}

void PellumMachineBehavior::writeRaw(const QByteArray &bytes)
{
    device->write(bytes);
    device->waitForBytesWritten(WriteWaitMs);
}

void PellumMachineBehavior::loadMachineConfig()
{
    if (takeRequest(MachineRequest::ReadOffset) && admit(MachineRequest::ReadOffset)) {
        if (exchange)
            controller.waitingRequests() << Deferred(MachineRequest::ReadOffset);
        else
            beginExchange(new OffsetExchange(device, commandModeChar, gcodeModeChar, this),
                          MachineActivity::OffsetExchange);
    }
    reportActivity();
}

void PellumMachineBehavior::setMachineConfig(MachineConfig config)
{
    if (!takeRequest(MachineRequest::WriteOffset) || !admit(MachineRequest::WriteOffset)) {
        reportActivity();
        return;
    }
    const QPointF offset = config.offset();
    // Not a number at all: it would go out as "nan" or "inf", which the
    // controller cannot take. Refused before anything is sent.
    if (!std::isfinite(offset.x())) {
        qCWarning(behaviorLog) << "Set offset x failed.";
    } else if (!std::isfinite(offset.y())) {
        qCWarning(behaviorLog) << "Set offset y failed.";
    } else if (exchange) {
        controller.waitingRequests() << Deferred(MachineRequest::WriteOffset, QString(), offset);
    } else {
        beginExchange(new OffsetExchange(device, commandModeChar, gcodeModeChar, offset, this),
                      MachineActivity::OffsetExchange);
    }
    reportActivity();
}

void PellumMachineBehavior::captureRequest()
{
    // One picture at a time; a request while one is under way is dropped,
    // unless it is the camera run's, which waits for its turn.
    if (state.isCapturing() && !(ownRequest && exchange)) {
        takeRequest(MachineRequest::Capture);
        reportActivity();
        return;
    }
    if (takeRequest(MachineRequest::Capture) && admit(MachineRequest::Capture)) {
        if (exchange)
            defer(Deferred(MachineRequest::Capture));
        else
            beginCapture();
    }
    reportActivity();
}

void PellumMachineBehavior::beginCapture()
{
    state.setCapturing(true);
    emit machineStateUpdate(state);
    auto *capture = new CaptureExchange(device, commandModeChar, gcodeModeChar, this);
    connect(capture, &CaptureExchange::captured, this, &MachineBehavior::captured);
    connect(capture, &CaptureExchange::pictureDone, this, [this] {
        state.setCapturing(false);
        emit machineStateUpdate(state);
    });
    beginExchange(capture, MachineActivity::Capture);
}

void PellumMachineBehavior::beginExchange(CommandExchange *next, MachineActivity activity,
                                          bool switchingBack)
{
    exchange = next;
    // The tick leaves the line alone while the exchange has it.
    if (switchingBack)
        controller.switchBackBegun();
    else
        controller.exchangeBegun(activity);
    if (auto *offsets = qobject_cast<OffsetExchange *>(next)) {
        connect(offsets, &OffsetExchange::loaded, this, &MachineBehavior::machineConfigLoaded);
        connect(offsets, &OffsetExchange::loadFailed, this,
                &PellumMachineBehavior::machineConfigLoadFailed);
    }
    connect(next, &CommandExchange::finished, this, &PellumMachineBehavior::onExchangeFinished);
    // A bare exchange is the switch to G-code mode a connection starts with.
    if (next->metaObject() == &CommandExchange::staticMetaObject)
        next->switchToGCodeMode();
    else
        next->begin();
}

void PellumMachineBehavior::onExchangeFinished()
{
    CommandExchange *done = exchange;
    exchange = nullptr;
    if (done)
        done->deleteLater();
    // A capture cut short by a lost port reports no picture, but the flag.
    if (state.isCapturing()) {
        state.setCapturing(false);
        emit machineStateUpdate(state);
    }
    controller.exchangeDone();
    if (isDetached())
        return;
    // The switch threw away whatever answer the engine was waiting for.
    if (serialManager)
        serialManager->setForceReadMode(false);
    // What waited for the exchange, in order, as far as the activity now
    // allows; another exchange among it keeps the rest waiting.
    while (!exchange && !controller.waitingRequests().isEmpty() && !isDetached()) {
        const Deferred next = controller.waitingRequests().takeFirst();
        ownRequest = next.run;
        if (!admit(next.request)) {
            ownRequest = false;
            continue;
        }
        switch (next.request) {
        case MachineRequest::StartJob:
        case MachineRequest::Stop:
            if (next.file.isNull())
                queueJob(next.text);
            else
                queueFileJob(next.file);
            break;
        case MachineRequest::Maintenance:
            queueMaintenance(next.text);
            break;
        case MachineRequest::Capture:
            beginCapture();
            break;
        case MachineRequest::ReadOffset:
            beginExchange(new OffsetExchange(device, commandModeChar, gcodeModeChar, this),
                          MachineActivity::OffsetExchange);
            break;
        case MachineRequest::WriteOffset:
            beginExchange(
                new OffsetExchange(device, commandModeChar, gcodeModeChar, next.offset, this),
                MachineActivity::OffsetExchange);
            break;
        case MachineRequest::UpdateFirmware:
            runFirmwareUpdate(next.text, next.moduleImage);
            break;
        case MachineRequest::Pause:
            break;
        }
        ownRequest = false;
    }
    reportActivity(true);
    wake();
}

void PellumMachineBehavior::defer(Deferred later)
{
    later.run = ownRequest;
    controller.waitingRequests() << later;
}

void PellumMachineBehavior::queueJob(const QString &gcode)
{
    if (switchBackFirst()) {
        defer(Deferred(isStop(gcode) ? MachineRequest::Stop : MachineRequest::StartJob, gcode));
        return;
    }
    // Every job ends by returning the head to its stored position; the stop
    // goes alone (the engine would drop what follows it anyway).
    if (isStop(gcode))
        queueText(gcode, MachineState::Idle);
    else
        queueText(gcode + QStringLiteral("\nG30\n"), MachineState::Processing);
}

void PellumMachineBehavior::queueMaintenance(const QString &gcode)
{
    if (switchBackFirst()) {
        defer(Deferred(MachineRequest::Maintenance, gcode));
        return;
    }
    MachineBehavior::queueMaintenance(gcode);
}

void PellumMachineBehavior::detach()
{
    MachineBehavior::detach();
    if (exchange)
        exchange->abandon();
}

void PellumMachineBehavior::firmwareUpdate()
{
    firmwareUpdateFrom(
        PellumProtocol::bundledFirmwareDirectory() + PellumProtocol::controllerImageName(),
        PellumProtocol::bundledFirmwareDirectory() + PellumProtocol::moduleImageName());
}

void PellumMachineBehavior::firmwareUpdateFrom(QString controllerPath, QString modulePath)
{
    if (takeRequest(MachineRequest::UpdateFirmware) && admit(MachineRequest::UpdateFirmware)) {
        // Only the switch a connection starts with can be under way (the
        // update is taken only at rest): the update follows it.
        if (exchange)
            controller.waitingRequests()
                << Deferred(MachineRequest::UpdateFirmware, controllerPath, QPointF(), modulePath);
        else
            runFirmwareUpdate(controllerPath, modulePath);
    }
    reportActivity();
}

// The update runs as one sequence on this thread: nothing else may reach the
// line until both images are written, and every step checks that the port is
// still there and the program is not quitting.
void PellumMachineBehavior::runFirmwareUpdate(const QString &controllerPath,
                                              const QString &modulePath)
{
    controller.updateBegun();
    reportActivity(true);
    controllerImagePath = controllerPath;
    moduleImagePath = modulePath;
    firmwareBytesSent = 0;
    firmwareBytesTotal = 0;
    bool success = writeStmFirmware();
    if (success)
        success = writeEspFirmware();
    if (success)
        firmwareProgress(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Done")));
    // Requests that came during the update are refused now, while the update
    // is still the activity, instead of running on a controller that has
    // just restarted.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    controller.updateDone();
    // The facade hears that the update is over before its end is announced.
    reportActivity(true);
    emit firmwareUpdatedFinished(success);
    wake();
}

bool PellumMachineBehavior::lineUsable() const
{
    return device->isOpen() && !device->isRemoved()
        && !QThread::currentThread()->isInterruptionRequested();
}

void PellumMachineBehavior::firmwareFailed(const QString &message)
{
    qCCritical(behaviorLog).noquote() << message;
    emit firmwareUpdateFailure(message);
}

void PellumMachineBehavior::firmwareProgress(const QString &stage, qint64 sentNow)
{
    firmwareBytesSent
        = qBound<qint64>(0, firmwareBytesSent + qMax<qint64>(sentNow, 0), firmwareBytesTotal);
    emit firmwareUpdateProgress(stage, firmwareBytesSent, firmwareBytesTotal);
}

bool PellumMachineBehavior::firmwareReplyAccepted(const char *failure)
{
    bool complete = false;
    const QByteArray reply
        = readField(QByteArrayLiteral("\n"), MaxReplyLength, FirmwareReplyIdleLimitMs, &complete);
    if (ReplyLine::isRefusal(reply)) {
        firmwareFailed(QString::fromLatin1(failure));
        return false;
    }
    // A reply cut short by a lost port or a silent machine is no
    // acknowledgement: an image it did not confirm is not reported as written.
    if (!complete) {
        firmwareFailed(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "%1 (no reply from the machine)"))
                .arg(QLatin1String(failure)));
        return false;
    }
    return true;
}

bool PellumMachineBehavior::writeStmFirmware()
{
    // The checks the firmware dialog shows, made again on the image that is
    // sent: a damaged or wrong file is refused before anything is sent.
    PellumSTMFirmware firmware;
    const ImageVerdict verdict = ImageVerdict::ofController(controllerImagePath, &firmware);
    if (!verdict.isFit()) {
        firmwareFailed(imageFailure("STM", verdict));
        return false;
    }

    const QList<int> sectors = firmware.sectors();
    const QList<int> addresses = firmware.address();
    const QList<QByteArray> blocks = firmware.data();
    // The share of the update reported is that of the image bytes sent, the
    // controller's blocks and then the module's file.
    for (const QByteArray &block : blocks)
        firmwareBytesTotal += block.size();
    firmwareBytesTotal += qMax<qint64>(QFileInfo(moduleImagePath).size(), 0);

    setMode(CommandMode);
    firmwareProgress(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Controller: announcing")));
    writeRaw("U01," + QByteArray::number(sectors.size()) + ',' + QByteArray::number(blocks.size())
             + ',' + PellumProtocol::firmwareMark() + '\n');
    if (!firmwareReplyAccepted(QT_TRANSLATE_NOOP(
            "MachineText", "STM Firmware Write Error :: send data failed on send metadata.")))
        return false;
    firmwareProgress(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Controller: sectors")));
    for (const int sector : sectors)
        writeRaw(QByteArray::number(sector) + '\n');
    firmwareProgress(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Controller: blocks")));
    for (int i = 0; i < blocks.size(); ++i) {
        // A port gone, or a program quitting, between two blocks: the rest
        // would go nowhere.
        if (!lineUsable()) {
            // The removal guard closes a lost port, which reports the loss.
            device->safeReadAll();
            firmwareFailed(
                QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "%1 (no reply from the machine)"))
                    .arg(QLatin1String(QT_TRANSLATE_NOOP(
                        "MachineText",
                        "STM Firmware Write Error :: send data failed on send data."))));
            return false;
        }
        writeRaw(QByteArray::number(addresses.at(i)) + ',' + QByteArray::number(blocks.at(i).size())
                 + '\n');
        writeRaw(blocks.at(i));
        firmwareProgress(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Controller: blocks")),
                         blocks.at(i).size());
    }
    if (!firmwareReplyAccepted(QT_TRANSLATE_NOOP(
            "MachineText", "STM Firmware Write Error :: send data failed on send data.")))
        return false;
    firmwareProgress(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Controller: writing")));
    writeRaw(QByteArrayLiteral("U02\n"));
    if (!firmwareReplyAccepted(QT_TRANSLATE_NOOP(
            "MachineText", "STM Firmware Write Error :: write data failed on write data.")))
        return false;
    setMode(GCodeMode);
    return true;
}

bool PellumMachineBehavior::writeEspFirmware()
{
    PellumESPFirmware firmware;
    const ImageVerdict verdict = ImageVerdict::ofModule(moduleImagePath, &firmware);
    if (!verdict.isFit()) {
        firmwareFailed(imageFailure("ESP", verdict));
        return false;
    }
    const QByteArray data = firmware.data();
    // The file may have changed since the total was taken.
    firmwareBytesTotal = firmwareBytesSent + data.size();

    setMode(CommandMode);
    firmwareProgress(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Module: sending")));
    writeRaw(firmware.command().toLatin1());
    if (!firmwareReplyAccepted(QT_TRANSLATE_NOOP(
            "MachineText", "ESP Firmware Write Error :: send meta data failed on send meta data.")))
        return false;
    // One write of the whole image; its progress is followed as the port
    // takes it out, for as long as it keeps moving.
    const qint64 before = firmwareBytesSent;
    device->write(data);
    while (device->isOpen()) {
        const bool moved = device->waitForBytesWritten(WriteWaitMs);
        const qint64 gone = data.size() - device->bytesToWrite();
        firmwareProgress(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Module: sending")),
                         before + gone - firmwareBytesSent);
        if (!moved || device->bytesToWrite() == 0)
            break;
    }
    if (!firmwareReplyAccepted(QT_TRANSLATE_NOOP(
            "MachineText", "ESP Firmware Write Error :: send data failed on send data.")))
        return false;
    firmwareProgress(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Module: writing")),
                     before + data.size() - firmwareBytesSent);
    writeRaw(QByteArrayLiteral("U12\n"));
    if (!firmwareReplyAccepted(QT_TRANSLATE_NOOP(
            "MachineText", "ESP Firmware Write Error :: write data failed on write data.")))
        return false;
    device->write(QByteArrayLiteral("S01\n"));
    setMode(GCodeMode);
    return true;
}
