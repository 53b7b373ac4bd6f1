#include "machine.h"

#include "machinedebug.h"

#include <QMetaType>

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

Machine::Machine()
{
    // The records cross to and from the machine's thread by these names.
    qRegisterMetaType<MachineState>("MachineState");
    qRegisterMetaType<MachineConfig>("MachineConfig");
    qRegisterMetaType<CaptureError>("CaptureError");
}

Machine::~Machine() = default;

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
    Q_UNUSED(device)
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
}
