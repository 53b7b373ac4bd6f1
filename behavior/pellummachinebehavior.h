#ifndef PELLUMMACHINEBEHAVIOR_H
#define PELLUMMACHINEBEHAVIOR_H

#include "behavior/machinebehavior.h"

#include <QByteArray>
#include <QString>

// Behaviour of the camera-equipped family-B machine. Besides G-code streaming
// its firmware has a command mode for the camera picture, the controller's
// stored origin offset and the firmware update; a switch byte changes the
// mode and the firmware acknowledges it with 0x06.
class PellumMachineBehavior : public MachineBehavior
{
    Q_OBJECT

public:
    enum CommunicationMode { CommandMode = 0, GCodeMode = 1 };

    static constexpr int TxChunkSize = 256;
    static constexpr int RxChunkSize = 256;
    static constexpr int AllowUnrecievedNewLines = -1;

    explicit PellumMachineBehavior(Device *device);

    ConnectionError connectionCheck() override;
    void setBufferConfig() override;

public slots:
    void start() override;
    void update() override;
    void executeGCode(QString gcode) override;
    void loadMachineConfig() override;
    void setMachineConfig(MachineConfig config) override;

public:
    // Reached through the base's slots.
    void captureRequest() override;
    void executeGCodeFile(ComposedJob job) override;

public slots:
    void firmwareUpdate() override;
    // The same update from image files of the caller's choice.
    void firmwareUpdateFrom(QString controllerPath, QString modulePath);

signals:
    // Where the update stands: the stage in words and the image bytes sent
    // so far of all the bytes of both images.
    void firmwareUpdateProgress(QString stage, qint64 sentBytes, qint64 totalBytes);
    // The critical message of the step that failed, just before
    // firmwareUpdatedFinished(false).
    void firmwareUpdateFailure(QString message);
    // A read of the stored offset that failed, with its warning.
    void machineConfigLoadFailed(QString reason);

private:
    void setMode(CommunicationMode mode);
    QString getLine();
    QString getCommand();
    bool writeStmFirmware();
    bool writeEspFirmware();

    // Reads one reply field up to one of the terminators. *terminated tells
    // whether a terminator ended it (rather than the port closing, the line
    // falling silent for idleLimitMs or the field growing past maxLength).
    QByteArray readField(const QByteArray &terminators, int maxLength, int idleLimitMs,
                         bool *terminated = nullptr);
    // Sends an offset read and takes its reply; false unless a whole reply
    // line holding an offset came.
    bool readOffset(const char *command, double *value);
    // Sends an offset write; true only for a whole reply line that is not
    // a refusal.
    bool offsetWritten(const QByteArray &command);
    // Reads a firmware-update reply; false (with the critical message) on a
    // refusal or on no complete reply.
    bool firmwareReplyAccepted(const char *failure);
    // Ends an exchange: capture flag cleared and reported, G-code mode again.
    void finishCapture();
    // Writes bytes straight to the port and waits for them to go out.
    void writeRaw(const QByteArray &bytes);
    // Logs the critical message of a failed update step and reports it.
    void firmwareFailed(const QString &message);
    // Counts image bytes as sent and reports the stage.
    void firmwareProgress(const QString &stage, qint64 sentNow = 0);

    char commandModeChar;
    char gcodeModeChar;
    // Command mode until start() has switched the line to G-code mode, so the
    // first tick writes nothing whose answer the switch would swallow.
    CommunicationMode mode = CommandMode;
    // The image files of the update under way and its byte count.
    QString controllerImagePath;
    QString moduleImagePath;
    qint64 firmwareBytesSent = 0;
    qint64 firmwareBytesTotal = 0;
};

#endif // PELLUMMACHINEBEHAVIOR_H
