// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef PELLUMMACHINEBEHAVIOR_H
#define PELLUMMACHINEBEHAVIOR_H

#include "behavior/machinebehavior.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

class CommandExchange;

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

public slots:
    void firmwareUpdate() override;
    // The same update from image files of the caller's choice.
    void firmwareUpdateFrom(QString controllerPath, QString modulePath);

public:
    // Its answers may wait behind the lines it holds: asked a little less often.
    int jobStatusIntervalMs() const override { return JobStatusIntervalMs; }
    static constexpr int JobStatusIntervalMs = 250;
    // A camera or offset exchange is under way.
    bool isExchanging() const { return exchange != nullptr; }

signals:
    // Where the update stands: the stage in words and the image bytes sent
    // so far of all the bytes of both images.
    void firmwareUpdateProgress(QString stage, qint64 sentBytes, qint64 totalBytes);
    // The critical message of the step that failed, just before
    // firmwareUpdatedFinished(false).
    void firmwareUpdateFailure(QString message);
    // A read of the stored offset that failed, with its warning.
    void machineConfigLoadFailed(QString reason);

protected:
    void detach() override;
    void queueJob(const QString &gcode) override;
    void queueMaintenance(const QString &gcode) override;
    void queueFileJob(const ComposedJob &job) override;

private:
    using Deferred = ControllerState::Waiting;

    // Keeps a request until the line is free, marked as the camera run's
    // when it is.
    void defer(Deferred later);
    void setMode(CommunicationMode mode);
    QString getLine();
    QString getCommand();
    bool writeStmFirmware();
    bool writeEspFirmware();

    // Starts a command exchange; requests that arrive meanwhile wait for
    // its end. A bare exchange is a switch to G-code mode: the first one of
    // a connection, or (switchingBack) the one after a failed update.
    void beginExchange(CommandExchange *next, MachineActivity activity, bool switchingBack = false);
    void onExchangeFinished();
    void beginCapture();
    void runFirmwareUpdate(const QString &controllerPath, const QString &modulePath);
    // The port is still there and the thread is not asked to stop.
    bool lineUsable() const;
    // A failed firmware update left the line in command mode: before the
    // next text goes, the line is switched back to G-code mode (the
    // request then waits for the switch). True when an exchange is under way.
    bool switchBackFirst();

    // Reads one reply field up to one of the terminators. *terminated tells
    // whether a terminator ended it (rather than the port closing, the line
    // falling silent for idleLimitMs or the field growing past maxLength).
    QByteArray readField(const QByteArray &terminators, int maxLength, int idleLimitMs,
                         bool *terminated = nullptr);
    // Reads a firmware-update reply; false (with the critical message) on a
    // refusal or on no complete reply.
    bool firmwareReplyAccepted(const char *failure);
    // Writes bytes straight to the port and waits for them to go out.
    void writeRaw(const QByteArray &bytes);
    // Logs the critical message of a failed update step and reports it.
    void firmwareFailed(const QString &message);
    // Counts image bytes as sent and reports the stage.
    void firmwareProgress(const QString &stage, qint64 sentNow = 0);

    char commandModeChar;
    char gcodeModeChar;
    // The image files of the update under way and its byte count.
    QString controllerImagePath;
    QString moduleImagePath;
    qint64 firmwareBytesSent = 0;
    qint64 firmwareBytesTotal = 0;
    // The exchange under way; the controller's state knows what it stands for.
    CommandExchange *exchange = nullptr;
};

#endif // PELLUMMACHINEBEHAVIOR_H
