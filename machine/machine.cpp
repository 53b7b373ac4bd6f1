#include "machine/machine.h"

#include "behavior/pellummachinebehavior.h"
#include "behavior/tarvikmachinebehavior.h"
#include "connection/connectionobserver.h"
#include "connection/device.h"
#include "diagnostics/machinedebug.h"
#include "model/machineinfo.h"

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
    // Both arrive queued from the observer thread, the identification first.
    connect(observer, &ConnectionObserver::identified, this,
            [this](const QString &name, const QString &version, const QString &port) {
                identifiedName = name;
                identifiedVersion = version;
                identifiedPort = port;
            });
    connect(observer, &ConnectionObserver::connected, this, &Machine::onDeviceConnected);
    connect(observer, &ConnectionObserver::disconnected, this, &Machine::onDeviceDisconnected);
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
    wire(on, this, &Machine::sendMaintenanceGCode, b, &MachineBehavior::executeMaintenance);
    wire(on, this, &Machine::capture, b, &MachineBehavior::captureRequest);
    wire(on, this, &Machine::loadMachineConfig, b, &MachineBehavior::loadMachineConfig);
    wire(on, this, &Machine::setMachineConfig, b, &MachineBehavior::setMachineConfig);
    wire(on, this, &Machine::firmwareUpdate, b, &MachineBehavior::firmwareUpdate);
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
