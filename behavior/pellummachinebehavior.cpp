#include "behavior/pellummachinebehavior.h"

#include "behavior/capturereply.h"
#include "behavior/offsetreply.h"
#include "connection/device.h"
#include "firmware/pellumespfirmware.h"
#include "firmware/pellumstmfirmware.h"
#include "model/pellumprotocol.h"
#include "streaming/serialmanager.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QTransform>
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
// A byte count has at most ten digits; the field may carry a few ready bytes
// and a carriage return besides.
constexpr int MaxSizeFieldLength = 16;

constexpr int PictureEmptyReadLimit = 11;
// Longest wait for the rest of a picture whose size field was unusable
// (a 535 KB picture takes about 6 s at 921600 baud).
constexpr int PictureDrainLimitMs = 10000;

const QString FirmwareDirectory = QStringLiteral(":/firmware/resource/firmware/voverezarid/");
const QString FirmwareVersion = QStringLiteral("1.1.0");

} // namespace

PellumMachineBehavior::PellumMachineBehavior(Device *device)
    : MachineBehavior(device)
    , commandModeChar(PellumProtocol::CommandModeChar)
    , gcodeModeChar(PellumProtocol::GCodeModeChar)
{
}

ConnectionError PellumMachineBehavior::connectionCheck()
{
    const QVersionNumber version = QVersionNumber::fromString(device->versionString());
    if (version.segmentCount() == 0)
        return NoResponse;
    const QVersionNumber majorMinor(version.majorVersion(), version.minorVersion());
    const int order = QVersionNumber::compare(majorMinor, QVersionNumber(1, 1));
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
    setMode(GCodeMode);
}

void PellumMachineBehavior::update()
{
    if (mode == CommandMode) {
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
    // Every job ends by returning the head to its stored position.
    queueText(gcode + QStringLiteral("\nG30\n"),
              gcode.contains(QLatin1Char('!')) ? MachineState::Idle : MachineState::Processing);
}

void PellumMachineBehavior::executeGCodeFile(ComposedJob job)
{
    // A job from a file ends the same way: the "G30" line comes after the
    // job's own lines have had their "G30" replaced, as for a text.
    MachineBehavior::executeGCodeFile(job.withClosingLines(QByteArrayLiteral("G30\n")));
}

void PellumMachineBehavior::setMode(CommunicationMode newMode)
{
    mode = newMode;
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
    if (!answer.contains(PellumProtocol::AckChar))
        qDebug() << "cannot change to command mode";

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
    field.replace(SerialManager::ReadyChar, QByteArray());
    // An acknowledgement of the mode switch that came after the switch
    // stopped waiting for it is still ahead of the reply; it is no part of it.
    field.replace(PellumProtocol::AckChar, QByteArray());
    if (terminated)
        *terminated = ended;
    return field;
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

bool PellumMachineBehavior::readOffset(const char *command, double *value)
{
    device->safeWrite(command);
    // A reply cut short by a silent machine or a lost port is no reply, even
    // when what arrived of it reads as a number.
    bool complete = false;
    const QByteArray reply
        = readField(QByteArrayLiteral("\n"), MaxReplyLength, ReplyIdleLimitMs, &complete);
    return complete && OffsetReply::parse(reply, value);
}

bool PellumMachineBehavior::offsetWritten(const QByteArray &command)
{
    device->safeWrite(command.constData());
    // Only a whole reply line accepts: silence until the reply limit, a lost
    // port and an empty line are no acknowledgement.
    bool complete = false;
    const QByteArray reply
        = readField(QByteArrayLiteral("\n"), MaxReplyLength, ReplyIdleLimitMs, &complete);
    return complete && !reply.isEmpty() && reply != "NG";
}

void PellumMachineBehavior::loadMachineConfig()
{
    setMode(CommandMode);

    double x = 0.0;
    if (!readOffset("G14\n", &x)) {
        setMode(GCodeMode);
        qWarning() << "Load offset x failed.";
        emit machineConfigLoadFailed(QStringLiteral("Load offset x failed."));
        return;
    }
    double y = 0.0;
    if (!readOffset("G15\n", &y)) {
        setMode(GCodeMode);
        qWarning() << "Load offset y failed.";
        emit machineConfigLoadFailed(QStringLiteral("Load offset y failed."));
        return;
    }
    setMode(GCodeMode);

    MachineConfig config(Pellum);
    config.setOffset(QPointF(x, y));
    emit machineConfigLoaded(config);
}

void PellumMachineBehavior::setMachineConfig(MachineConfig config)
{
    const QPointF offset = config.offset();
    // Not a number at all: it would go out as "nan" or "inf", which the
    // controller cannot take. Refused before anything is sent.
    if (!std::isfinite(offset.x())) {
        qWarning() << "Set offset x failed.";
        return;
    }
    if (!std::isfinite(offset.y())) {
        qWarning() << "Set offset y failed.";
        return;
    }

    setMode(CommandMode);

    const QByteArray xCommand = "P06," + QByteArray::number(offset.x(), 'f', 2) + '\n';
    const QByteArray yCommand = "P07," + QByteArray::number(offset.y(), 'f', 2) + '\n';

    if (!offsetWritten(xCommand)) {
        setMode(GCodeMode);
        qWarning() << "Set offset x failed.";
        return;
    }
    if (!offsetWritten(yCommand)) {
        setMode(GCodeMode);
        qWarning() << "Set offset y failed.";
        return;
    }
    const bool saved = offsetWritten(QByteArrayLiteral("S02\n"));
    setMode(GCodeMode);
    if (!saved)
        qWarning() << "Set offset y failed.";
}

void PellumMachineBehavior::captureRequest()
{
    if (state.isCapturing())
        return;
    state.setCapturing(true);
    emit machineStateUpdate(state);

    setMode(CommandMode);
    device->safeWrite("C01\n");

    bool terminated = false;
    const QByteArray sizeField
        = readField(QByteArrayLiteral(",\n"), MaxSizeFieldLength, ReplyIdleLimitMs, &terminated);
    if (!device->isOpen()) {
        finishCapture();
        return;
    }
    if (sizeField == "NG") {
        qWarning() << "Capture request denied.";
        emit captured(QImage(), CameraError);
        finishCapture();
        return;
    }
    qint64 announced = 0;
    if (!terminated || !CaptureReply::parseSize(sizeField, &announced)) {
        // A size field that never ends, is no count, or announces a picture
        // no camera takes.
        qWarning() << "Camera image size field invalid:" << sizeField.left(MaxSizeFieldLength);
        emit captured(QImage(), DataError);
        // A picture that may follow can no longer be framed. Let it pass
        // here: in G-code mode it would be taken for status lines, and the
        // next request would read it as its size field.
        QElapsedTimer draining;
        draining.start();
        qint64 discarded = 0;
        while (device->waitForInput(ByteWaitMs) && discarded <= CaptureReply::MaxPictureBytes
               && draining.elapsed() < PictureDrainLimitMs)
            discarded += device->safeReadAll().size();
        finishCapture();
        return;
    }

    QByteArray picture;
    picture.reserve(int(announced));
    // Empty reads in a row: a transfer that keeps delivering, however
    // slowly, is never cut off; one that falls silent ends after this many.
    int emptyReads = 0;
    for (;;) {
        if (!device->isOpen()) {
            finishCapture();
            return;
        }
        device->waitForInput(ByteWaitMs);
        const QByteArray bytes = device->safeReadAll();
        if (bytes.isEmpty()) {
            ++emptyReads;
        } else {
            emptyReads = 0;
            picture += bytes;
        }
        if (picture.size() >= announced)
            break;
        if (emptyReads >= PictureEmptyReadLimit) {
            qWarning() << "Camera image read timeout.";
            emit captured(QImage(), DataError);
            finishCapture();
            return;
        }
    }

    // Bytes past the announced count belong to no picture; the switch back
    // to G-code mode drops them with the rest of the line's input.
    picture.truncate(int(announced));
    QImage image;
    if (CaptureReply::decode(picture, &image) != NoCaptureError) {
        qWarning() << "Camera image invalid.";
        emit captured(QImage(), DataError);
        finishCapture();
        return;
    }
    image = image.transformed(QTransform().rotate(180.0), Qt::FastTransformation);
    emit captured(image, NoCaptureError);
    finishCapture();
}

void PellumMachineBehavior::finishCapture()
{
    state.setCapturing(false);
    emit machineStateUpdate(state);
    // A port lost during the capture takes no switch byte; the ticks of
    // G-code mode then report it closed.
    if (device->isOpen())
        setMode(GCodeMode);
    else
        mode = GCodeMode;
}

void PellumMachineBehavior::firmwareUpdate()
{
    firmwareUpdateFrom(FirmwareDirectory + QStringLiteral("PellumSTM_v") + FirmwareVersion
                           + QStringLiteral(".mot"),
                       FirmwareDirectory + QStringLiteral("PellumESP_v") + FirmwareVersion
                           + QStringLiteral(".bin"));
}

void PellumMachineBehavior::firmwareUpdateFrom(QString controllerPath, QString modulePath)
{
    controllerImagePath = controllerPath;
    moduleImagePath = modulePath;
    firmwareBytesSent = 0;
    firmwareBytesTotal = 0;
    bool success = writeStmFirmware();
    if (success)
        success = writeEspFirmware();
    if (success)
        firmwareProgress(QStringLiteral("Done"));
    emit firmwareUpdatedFinished(success);
}

void PellumMachineBehavior::firmwareFailed(const QString &message)
{
    qCritical().noquote() << message;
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
    if (reply == "NG") {
        firmwareFailed(QString::fromLatin1(failure));
        return false;
    }
    // A reply cut short by a lost port or a silent machine is no
    // acknowledgement: an image it did not confirm is not reported as written.
    if (!complete) {
        firmwareFailed(QString::fromLatin1(failure)
                       + QStringLiteral(" (no reply from the machine)"));
        return false;
    }
    return true;
}

bool PellumMachineBehavior::writeStmFirmware()
{
    PellumSTMFirmware firmware;
    if (!firmware.load(controllerImagePath)) {
        firmwareFailed(QStringLiteral("STM Firmware data is not found"));
        return false;
    }
    // Reading an image is lenient (bad digits read as zero, checksums are not
    // looked at); what goes into the controller's flash must be exactly what
    // the file says, so a damaged image is refused before anything is sent.
    QString badLine;
    if (!firmware.verify(&badLine)) {
        firmwareFailed(QStringLiteral("STM Firmware data is broken :: ") + badLine);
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
    firmwareProgress(QStringLiteral("Controller: announcing"));
    writeRaw("U01," + QByteArray::number(sectors.size()) + ',' + QByteArray::number(blocks.size())
             + ",V110\n");
    if (!firmwareReplyAccepted("STM Firmware Write Error :: send data failed on send metadata."))
        return false;
    firmwareProgress(QStringLiteral("Controller: sectors"));
    for (const int sector : sectors)
        writeRaw(QByteArray::number(sector) + '\n');
    firmwareProgress(QStringLiteral("Controller: blocks"));
    for (int i = 0; i < blocks.size(); ++i) {
        writeRaw(QByteArray::number(addresses.at(i)) + ',' + QByteArray::number(blocks.at(i).size())
                 + '\n');
        writeRaw(blocks.at(i));
        firmwareProgress(QStringLiteral("Controller: blocks"), blocks.at(i).size());
    }
    if (!firmwareReplyAccepted("STM Firmware Write Error :: send data failed on send data."))
        return false;
    firmwareProgress(QStringLiteral("Controller: writing"));
    writeRaw(QByteArrayLiteral("U02\n"));
    if (!firmwareReplyAccepted("STM Firmware Write Error :: write data failed on write data."))
        return false;
    setMode(GCodeMode);
    return true;
}

bool PellumMachineBehavior::writeEspFirmware()
{
    PellumESPFirmware firmware;
    if (!firmware.load(moduleImagePath)) {
        firmwareFailed(QStringLiteral("ESP Firmware data is not found"));
        return false;
    }
    if (firmware.data().isEmpty()) {
        firmwareFailed(QStringLiteral("ESP Firmware data is empty"));
        return false;
    }
    const QByteArray data = firmware.data();
    // The file may have changed since the total was taken.
    firmwareBytesTotal = firmwareBytesSent + data.size();

    setMode(CommandMode);
    firmwareProgress(QStringLiteral("Module: sending"));
    writeRaw(firmware.command().toLatin1());
    if (!firmwareReplyAccepted(
            "ESP Firmware Write Error :: send meta data failed on send meta data."))
        return false;
    // One write of the whole image; its progress is followed as the port
    // takes it out, for as long as it keeps moving.
    const qint64 before = firmwareBytesSent;
    device->write(data);
    while (device->isOpen()) {
        const bool moved = device->waitForBytesWritten(WriteWaitMs);
        const qint64 gone = data.size() - device->bytesToWrite();
        firmwareProgress(QStringLiteral("Module: sending"), before + gone - firmwareBytesSent);
        if (!moved || device->bytesToWrite() == 0)
            break;
    }
    if (!firmwareReplyAccepted("ESP Firmware Write Error :: send data failed on send data."))
        return false;
    firmwareProgress(QStringLiteral("Module: writing"), before + data.size() - firmwareBytesSent);
    writeRaw(QByteArrayLiteral("U12\n"));
    if (!firmwareReplyAccepted("ESP Firmware Write Error :: write data failed on write data."))
        return false;
    device->write(QByteArrayLiteral("S01\n"));
    setMode(GCodeMode);
    return true;
}
