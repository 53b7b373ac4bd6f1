#include "connection/connectionobserverbehavior.h"

#include "connection/bannerparser.h"
#include "connection/device.h"
#include "diagnostics/machinedebug.h"
#include "model/pellumprotocol.h"

#include <QDebug>
#include <QTimer>

const QString ConnectionObserverBehavior::TarvikPortDescription
    = QStringLiteral("STM32 Virtual ComPort");
const QString ConnectionObserverBehavior::PellumPortDescription = QStringLiteral("VovereZarid");

ConnectionObserverBehavior::ConnectionObserverBehavior()
    : device(new Device(QSerialPortInfo(), this))
{
}

ConnectionObserverBehavior::~ConnectionObserverBehavior()
{
    if (timer) {
        timer->stop();
        delete timer;
    }
    // The device closes its port as it is destroyed with this worker; that is
    // no disconnection to report.
    QObject::disconnect(device, nullptr, this, nullptr);
}

void ConnectionObserverBehavior::start()
{
    timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, &ConnectionObserverBehavior::update);
    QObject::connect(device, &QIODevice::aboutToClose, this,
                     &ConnectionObserverBehavior::onAboutToClose);
    update();
}

void ConnectionObserverBehavior::update()
{
    timer->stop();
    if (device->isOpen()) {
        timer->start(OpenCheckIntervalMs);
        return;
    }
    if (fetchTarvikMachine() || fetchPellumMachine()) {
        emit identified(device->grblName(), device->versionString(), device->portName());
        emit connected(device);
    }
    timer->start(ScanIntervalMs);
}

void ConnectionObserverBehavior::onAboutToClose()
{
    emit disconnected(device);
}

bool ConnectionObserverBehavior::fetchTarvikMachine()
{
    setLine(TarvikBaudRate);
    const QVector<SerialPortEntry> ports = portList.ports();
    for (const SerialPortEntry &port : ports) {
        if (port.description != TarvikPortDescription)
            continue;
        if (!connect(port))
            return false;

        device->waitForInput(TarvikBannerWaitMs);
        const BannerParser::Result banner = BannerParser::parseTarvikBanner(readBanner());
        if (!banner.isRecognised()) {
            close();
            continue;
        }
        device->setGrblName(banner.grblName);
        device->setVersionString(banner.versionString);
        return true;
    }
    return false;
}

bool ConnectionObserverBehavior::fetchPellumMachine()
{
    setLine(PellumBaudRate);
    const QVector<SerialPortEntry> ports = portList.ports();
    for (const SerialPortEntry &port : ports) {
        if (port.description != PellumPortDescription)
            continue;
        if (!connect(port))
            return false;

        device->write(&PellumProtocol::GCodeModeChar, 1);
        device->waitForBytesWritten(PellumSwitchWriteWaitMs);
        device->waitForInput(PellumAnswerWaitMs);
        const QByteArray answer = device->isOpen() ? device->readAll() : QByteArray();
        if (!answer.contains(PellumProtocol::AckChar))
            qDebug() << "cannot change to command mode";

        device->safeWrite("~\n@\n");
        device->waitForBytesWritten(PellumRequestWriteWaitMs);
        device->waitForInput(PellumAnswerWaitMs);
        const BannerParser::Result banner = BannerParser::parsePellumBanner(readBanner());
        if (!banner.isRecognised()) {
            close();
            continue;
        }
        device->setGrblName(banner.grblName);
        device->setVersionString(banner.versionString);
        return true;
    }
    return false;
}

bool ConnectionObserverBehavior::connect(const SerialPortEntry &port)
{
    close();
    if (port.isVirtual())
        device->setPortName(port.portName);
    else
        device->setPort(port.info);
    if (device->open(QIODevice::ReadWrite))
        return true;
    MachineDebug::failed(QStringLiteral("@Device port open failed ") + port.description);
    return false;
}

bool ConnectionObserverBehavior::close()
{
    if (!device->isOpen())
        return false;
    device->flush();
    device->close();
    return true;
}

void ConnectionObserverBehavior::setLine(qint32 baudRate)
{
    device->setBaudRate(baudRate, QSerialPort::AllDirections);
    device->setDataBits(QSerialPort::Data8);
    device->setParity(QSerialPort::NoParity);
    device->setStopBits(QSerialPort::OneStop);
    device->setFlowControl(QSerialPort::NoFlowControl);
}

// The first BannerReadSize bytes that have arrived. A guarded write may have
// closed a lost port meanwhile.
QByteArray ConnectionObserverBehavior::readBanner()
{
    if (!device->isOpen())
        return QByteArray();
    return device->read(BannerReadSize);
}
