#ifndef MACHINEBEHAVIOR_H
#define MACHINEBEHAVIOR_H

#include "model/machineconfig.h"
#include "model/machinestate.h"
#include "model/machinetypes.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

class Device;
class QTimer;
class SerialManager;

// Base of the per-family machine behaviours. Lives on the observer thread,
// ticks the streaming engine every 5 ms, publishes the machine state about
// every 200 ms and job progress about once a second, and turns the facade's
// requests into queued texts.
class MachineBehavior : public QObject
{
    Q_OBJECT

public:
    explicit MachineBehavior(Device *device);
    ~MachineBehavior() override;

    virtual ConnectionError connectionCheck();
    virtual void setBufferConfig();

signals:
    void processEnd();
    void sendGCodeFinish();
    void machineStateUpdate(MachineState state);
    void processRateUpdate(qreal processRate, qreal sendingRate);
    void connected();
    void disconnected();
    void captured(QImage image, CaptureError error);
    void machineConfigLoaded(MachineConfig config);
    void firmwareUpdatedFinished(bool isSuccess);

public slots:
    virtual void start();
    virtual void update();
    virtual void executeGCode(QString gcode);
    void executeMaintenance(QString gcode);
    void setPauseMode(bool value);
    void closeDevice();
    virtual void loadMachineConfig();
    virtual void setMachineConfig(MachineConfig config);
    virtual void captureRequest();
    virtual void firmwareUpdate();

protected:
    void updateStatus();
    void updateMachineState();
    void updateProgressRates();
    // Queues a text on the engine and marks it as the current process.
    void queueText(const QString &text, MachineState::Process process);
    // Hands the engine the next waiting maintenance text once the one before
    // it has gone out.
    void queueNextMaintenance();

    SerialManager *serialManager = nullptr;
    Device *device;
    bool sendingGCode = false;
    MachineState state;
    QTimer *timer = nullptr;
    QElapsedTimer progressTime;
    QElapsedTimer stateTime;
    // Maintenance texts that came while another was still going out, in order.
    QStringList waitingMaintenance;
};

#endif // MACHINEBEHAVIOR_H
