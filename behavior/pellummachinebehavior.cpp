#include "behavior/pellummachinebehavior.h"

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

namespace {

constexpr int TickIntervalMs = 5;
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
// Camera JPEGs are a few hundred kilobytes (1600 x 1200 at quality 85 is
// about 535 KB); 16 MiB is far beyond any real picture yet small enough that
// a machine announcing or sending nonsense cannot exhaust memory.
constexpr int MaxPictureBytes = 16 * 1024 * 1024;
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

void PellumMachineBehavior::loadMachineConfig()
{
    setMode(CommandMode);

    bool ok = false;
    device->safeWrite("G14\n");
    const double x = getLine().trimmed().toDouble(&ok);
    if (!ok) {
        setMode(GCodeMode);
        qWarning() << "Load offset x failed.";
        emit machineConfigLoadFailed(QStringLiteral("Load offset x failed."));
        return;
    }
    device->safeWrite("G15\n");
    const double y = getLine().trimmed().toDouble(&ok);
    if (!ok) {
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
    setMode(CommandMode);

    const QPointF offset = config.offset();
    const QByteArray xCommand = "P06," + QByteArray::number(offset.x(), 'f', 2) + '\n';
    const QByteArray yCommand = "P07," + QByteArray::number(offset.y(), 'f', 2) + '\n';

    device->safeWrite(xCommand.constData());
    if (getLine() == QLatin1String("NG")) {
        setMode(GCodeMode);
        qWarning() << "Set offset x failed.";
        return;
    }
    device->safeWrite(yCommand.constData());
    if (getLine() == QLatin1String("NG")) {
        setMode(GCodeMode);
        qWarning() << "Set offset y failed.";
        return;
    }
    device->safeWrite("S02\n");
    const QString closing = getLine();
    setMode(GCodeMode);
    if (closing == QLatin1String("NG"))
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
    const qint64 announced = sizeField.toLongLong();
    if (!terminated || announced > MaxPictureBytes) {
        // A size field that never ends, or a picture no camera takes.
        qWarning() << "Camera image size field invalid:" << sizeField.left(MaxSizeFieldLength);
        emit captured(QImage(), DataError);
        // A picture that may follow can no longer be framed. Let it pass
        // here: in G-code mode it would be taken for status lines, and the
        // next request would read it as its size field.
        QElapsedTimer draining;
        draining.start();
        qint64 discarded = 0;
        while (device->waitForInput(ByteWaitMs) && discarded <= MaxPictureBytes
               && draining.elapsed() < PictureDrainLimitMs)
            discarded += device->safeReadAll().size();
        finishCapture();
        return;
    }

    QByteArray picture;
    int emptyReads = 0;
    for (;;) {
        if (!device->isOpen()) {
            finishCapture();
            return;
        }
        device->waitForInput(ByteWaitMs);
        const QByteArray bytes = device->safeReadAll();
        if (bytes.isEmpty())
            ++emptyReads;
        else
            picture += bytes;
        if (picture.size() >= announced)
            break;
        if (emptyReads >= PictureEmptyReadLimit) {
            qWarning() << "Camera image read timeout.";
            emit captured(QImage(), DataError);
            finishCapture();
            return;
        }
    }

    QImage image = QImage::fromData(picture, "JPG");
    if (!image.isNull())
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
