#ifndef PELLUMMACHINEBEHAVIOR_H
#define PELLUMMACHINEBEHAVIOR_H

#include "behavior/machinebehavior.h"

#include <QByteArray>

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
    // Reached through the base's slot.
    void captureRequest() override;

public slots:
    void firmwareUpdate() override;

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
    // Reads a firmware-update reply; false (with the critical message) on a
    // refusal or on no complete reply.
    bool firmwareReplyAccepted(const char *failure);
    // Ends an exchange: capture flag cleared and reported, G-code mode again.
    void finishCapture();
    // Writes bytes straight to the port and waits for them to go out.
    void writeRaw(const QByteArray &bytes);

    char commandModeChar;
    char gcodeModeChar;
    // Command mode until start() has switched the line to G-code mode, so the
    // first tick writes nothing whose answer the switch would swallow.
    CommunicationMode mode = CommandMode;
};

#endif // PELLUMMACHINEBEHAVIOR_H
