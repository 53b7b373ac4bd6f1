#include "machine.h"

#include "connectionobserver.h"
#include "device.h"
#include "machinedebug.h"
#include "machineinfo.h"
#include "pellummachinebehavior.h"
#include "tarvikmachinebehavior.h"

#include <QMetaType>
#include <QThread>

const QString Machine::GoToOriginCode = QStringLiteral("~\nG30\n");
const QString Machine::ProcessStopCode = QStringLiteral("!\n");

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

// The facade's half of the wiring with a behaviour: sender, signal, receiver,
// slot or signal. Made on connection and removed with the same four
// arguments on disconnection.
struct Wire
{
    enum End { Facade, Behaviour, Thread };
    End sender;
    const char *signal;
    End receiver;
    const char *method;
};

const Wire Wiring[] = {
    {Wire::Facade, SIGNAL(execute()), Wire::Behaviour, SLOT(start())},
    {Wire::Thread, SIGNAL(finished()), Wire::Thread, SLOT(deleteLater())},
    {Wire::Behaviour, SIGNAL(processEnd()), Wire::Behaviour, SLOT(deleteLater())},
    {Wire::Behaviour, SIGNAL(processEnd()), Wire::Thread, SLOT(quit())},
    {Wire::Behaviour, SIGNAL(processRateUpdate(qreal, qreal)), Wire::Facade,
     SIGNAL(processRateUpdated(qreal, qreal))},
    {Wire::Behaviour, SIGNAL(sendGCodeFinish()), Wire::Facade, SLOT(sendGCodeFinished())},
    {Wire::Behaviour, SIGNAL(machineStateUpdate(MachineState)), Wire::Facade,
     SLOT(machineStateUpdated(MachineState))},
    {Wire::Behaviour, SIGNAL(machineConfigLoaded(MachineConfig)), Wire::Facade,
     SLOT(machineConfigUpdated(MachineConfig))},
    {Wire::Behaviour, SIGNAL(captured(QImage, CaptureError)), Wire::Facade,
     SIGNAL(captured(QImage, CaptureError))},
    {Wire::Behaviour, SIGNAL(firmwareUpdatedFinished(bool)), Wire::Facade,
     SIGNAL(firmwareUpdateFinished(bool))},
    {Wire::Facade, SIGNAL(closeDevice()), Wire::Behaviour, SLOT(closeDevice())},
    {Wire::Facade, SIGNAL(setPauseMode(bool)), Wire::Behaviour, SLOT(setPauseMode(bool))},
    {Wire::Facade, SIGNAL(sendGCode(QString)), Wire::Behaviour, SLOT(executeGCode(QString))},
    {Wire::Facade, SIGNAL(sendMaintenanceGCode(QString)), Wire::Behaviour,
     SLOT(executeMaintenance(QString))},
    {Wire::Facade, SIGNAL(capture()), Wire::Behaviour, SLOT(captureRequest())},
    {Wire::Facade, SIGNAL(loadMachineConfig()), Wire::Behaviour, SLOT(loadMachineConfig())},
    {Wire::Facade, SIGNAL(setMachineConfig(MachineConfig)), Wire::Behaviour,
     SLOT(setMachineConfig(MachineConfig))},
    {Wire::Facade, SIGNAL(firmwareUpdate()), Wire::Behaviour, SLOT(firmwareUpdate())},
};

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
    connect(observer, SIGNAL(connected(Device *)), this, SLOT(onDeviceConnected(Device *)));
    connect(observer, SIGNAL(disconnected(Device *)), this, SLOT(onDeviceDisconnected(Device *)));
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

void Machine::rewire(bool on)
{
    for (const Wire &wire : Wiring) {
        auto end = [this](Wire::End which) -> QObject * {
            switch (which) {
            case Wire::Facade:
                return this;
            case Wire::Behaviour:
                return behavior;
            case Wire::Thread:
                return connectionThread;
            }
            return nullptr;
        };
        if (on)
            connect(end(wire.sender), wire.signal, end(wire.receiver), wire.method);
        else
            disconnect(end(wire.sender), wire.signal, end(wire.receiver), wire.method);
    }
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

void Machine::start(QString gcode)
{
    MachineDebug::log(QStringLiteral("TarvikMachine::run()"));
    this->gcode = applyParameter(gcode);
    emit setPauseMode(false);
    // The stored job keeps its "G30" lines; only the text sent is rewritten.
    emit sendGCode(applyUserOriginMode(this->gcode));
    emit processRateUpdated(0.0, 0.0);
}

void Machine::start(QStringList lines)
{
    start(lines.join(QLatin1Char('\n')));
}

void Machine::maintenance(QString gcode)
{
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
    MachineDebug::log(QStringLiteral("TarvikMachine::stop()"));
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
    maintenance(applyUserOriginMode(GoToOriginCode));
}

void Machine::setUserOriginMode(bool on, double x, double y)
{
    if (!state.isConnect()) {
        userOriginMode = false;
        userOriginPosition = QPointF(0.0, 0.0);
        return;
    }
    if (on) {
        // The head returns to the origin of the mode being left before the new one is set.
        goToOrigin();
        userOriginMode = true;
        userOriginPosition = QPointF(x, y);
        maintenance(userOriginText(UserOriginOnCode, userOriginPosition));
    } else {
        userOriginMode = false;
        userOriginPosition = QPointF(0.0, 0.0);
        maintenance(UserOriginOffCode);
    }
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

QString Machine::userOriginText(const QString &pattern, QPointF origin)
{
    return pattern.arg(origin.x() + ConfigXOriginOffset, 1, 'f', 2)
        .arg(origin.y() + ConfigYOriginOffset, 1, 'f', 2);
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
    const FirmType firm = MachineInfo::getFirmType(device->grblName());
    if (firm == FirmType::VovereZarid) {
        behavior = new PellumMachineBehavior(device);
        type = Pellum;
    } else {
        behavior = new TarvikMachineBehavior(device);
        type = Tarvik;
    }
    versionString = device->versionString();
    versionNumber = device->versionNumver();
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
    userOriginMode = false;
    userOriginPosition = QPointF(0.0, 0.0);
    config = MachineConfig(NoMachine);
    type = NoMachine;
    // The windows see isConnected() false when they react.
    emit disconnected();
    if (!behavior)
        return;
    rewire(false);
    behavior->deleteLater();
    behavior = nullptr;
}
