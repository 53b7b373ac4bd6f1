#include "connection/connectionobserverbehavior.h"

#include "connection/bannerparser.h"
#include "connection/device.h"
#include "connection/portdiagnoser.h"
#include "diagnostics/machinedebug.h"
#include "model/pellumprotocol.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

#include <algorithm>

const QString ConnectionObserverBehavior::TarvikPortDescription
    = QStringLiteral("STM32 Virtual ComPort");
const QString ConnectionObserverBehavior::PellumPortDescription = QStringLiteral("VovereZarid");

ConnectionObserverBehavior::ConnectionObserverBehavior()
    : device(new Device(QSerialPortInfo(), this))
{
    clock.start();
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
    portList.setChangeHandler([this] { onPortsChanged(); });
    update();
}

void ConnectionObserverBehavior::update()
{
    timer->stop();
    if (stopping())
        return;
    if (device->isOpen()) {
        timer->start(OpenCheckIntervalMs);
        return;
    }
    if (fetchTarvikMachine() || fetchPellumMachine()) {
        announced = true;
        // After this machine goes, the next scan's diagnosis is news again.
        hasReported = false;
        emit identified(device->grblName(), device->versionString(), device->portName());
        emit connected(device);
        timer->start(OpenCheckIntervalMs);
        return;
    }
    if (stopping())
        return;
    diagnose();
    timer->start(nextScanDelay());
}

void ConnectionObserverBehavior::diagnose()
{
    ConnectionDiagnosis diagnosis;
    for (const SerialPortEntry &port : portList.ports()) {
        const auto failure = failures.constFind(port.portName);
        if (failure != failures.constEnd()) {
            diagnosis = failure->diagnosis;
            break;
        }
    }
    if (hasReported && diagnosis == reported)
        return;
    hasReported = true;
    reported = diagnosis;
    emit diagnosisChanged(diagnosis);
}

void ConnectionObserverBehavior::onAboutToClose()
{
    // A probe that refuses a port closes it too, but nothing was connected.
    if (!announced)
        return;
    announced = false;
    // Nor is the port closed by a thread that is ending a disconnection.
    if (!stopping())
        emit disconnected(device);
}

// A port appeared or vanished: look at once, unless a machine is connected.
void ConnectionObserverBehavior::onPortsChanged()
{
    if (timer && !device->isOpen() && !stopping())
        timer->start(0);
}

int ConnectionObserverBehavior::nextScanDelay()
{
    qint64 delay = portList.isWatched() ? WatchedPollIntervalMs : UnwatchedPollIntervalMs;
    const int renewal = portList.msUntilRenewal();
    if (renewal >= 0)
        delay = qMin<qint64>(delay, renewal);
    const qint64 now = clock.elapsed();
    for (const Failure &failure : qAsConst(failures))
        delay = qMin(delay, failure.retryAt - now);
    return int(qMax<qint64>(0, delay));
}

bool ConnectionObserverBehavior::fetchTarvikMachine()
{
    setLine(TarvikBaudRate);
    return scan(TarvikPortDescription, &ConnectionObserverBehavior::probeTarvik);
}

bool ConnectionObserverBehavior::fetchPellumMachine()
{
    setLine(PellumBaudRate);
    return scan(PellumPortDescription, &ConnectionObserverBehavior::probePellum);
}

bool ConnectionObserverBehavior::scan(const QString &description, Probe probe)
{
    const QVector<SerialPortEntry> ports = portList.ports();
    forgetVanishedPorts(ports);
    for (const SerialPortEntry &port : ports) {
        if (stopping())
            return false;
        if (port.description != description)
            continue;
        const auto failure = failures.constFind(port.portName);
        if (failure != failures.constEnd() && clock.elapsed() < failure->retryAt) {
            // A port that could not be opened still holds up its family, as
            // if it had failed again; a refused one is passed over.
            if (failure->openFailed)
                return false;
            continue;
        }
        BannerParser::Result banner;
        const ProbeOutcome outcome = (this->*probe)(port, banner);
        settle(port, outcome, banner);
        if (outcome == Identified)
            return true;
        if (outcome == OpenFailed)
            return false;
    }
    return false;
}

ConnectionObserverBehavior::ProbeOutcome
ConnectionObserverBehavior::probeTarvik(const SerialPortEntry &port, BannerParser::Result &banner)
{
    if (!connect(port))
        return OpenFailed;

    device->waitForInput(TarvikBannerWaitMs);
    bannerBytes = readBanner();
    banner = BannerParser::parseTarvikBanner(bannerBytes);
    if (!banner.isRecognised()) {
        close();
        return Refused;
    }
    device->setGrblName(banner.grblName);
    device->setVersionString(banner.versionString);
    return Identified;
}

ConnectionObserverBehavior::ProbeOutcome
ConnectionObserverBehavior::probePellum(const SerialPortEntry &port, BannerParser::Result &banner)
{
    if (!connect(port))
        return OpenFailed;

    device->write(&PellumProtocol::GCodeModeChar, 1);
    device->waitForBytesWritten(PellumSwitchWriteWaitMs);
    device->waitForInput(PellumAnswerWaitMs);
    const QByteArray answer = device->isOpen() ? device->readAll() : QByteArray();
    if (!answer.contains(PellumProtocol::AckChar))
        qDebug() << "cannot change to command mode";

    device->safeWrite("~\n@\n");
    device->waitForBytesWritten(PellumRequestWriteWaitMs);
    device->waitForInput(PellumAnswerWaitMs);
    const QByteArray bannerAnswer = readBanner();
    banner = BannerParser::parsePellumBanner(bannerAnswer);
    // What a foreign device sent, whichever request it answered.
    bannerBytes = QByteArray(answer).replace(PellumProtocol::AckChar, QByteArray()) + bannerAnswer;
    if (!banner.isRecognised()) {
        close();
        return Refused;
    }
    device->setGrblName(banner.grblName);
    device->setVersionString(banner.versionString);
    return Identified;
}

void ConnectionObserverBehavior::settle(const SerialPortEntry &port, ProbeOutcome outcome,
                                        const BannerParser::Result &banner)
{
    if (outcome == Identified) {
        failures.remove(port.portName);
        return;
    }
    Failure &failure = failures[port.portName];
    if (outcome == Refused) {
        // Whatever the device sent is shown when it was no banner of ours;
        // silence is a device that does not answer at all.
        const QString line = ConnectionDiagnosis::firstLine(bannerBytes);
        failure.diagnosis = banner.outcome == BannerParser::NoBanner && line.isEmpty()
            ? ConnectionDiagnosis(ConnectionDiagnosis::NoBanner, port.portName)
            : ConnectionDiagnosis(ConnectionDiagnosis::ForeignBanner, port.portName, line);
    } else {
        failure.diagnosis = probeDiagnosis;
    }
    const int delay = qMin<qint64>(qint64(BackOffFirstMs) << qMin(failure.count, 8), BackOffMaxMs);
    ++failure.count;
    failure.openFailed = outcome == OpenFailed;
    failure.retryAt = clock.elapsed() + delay;
}

// A port that comes back (plugged in again) is a new device: probed at once.
void ConnectionObserverBehavior::forgetVanishedPorts(const QVector<SerialPortEntry> &ports)
{
    for (auto failure = failures.begin(); failure != failures.end();) {
        const QString &name = failure.key();
        const bool listed
            = std::any_of(ports.begin(), ports.end(),
                          [&name](const SerialPortEntry &port) { return port.portName == name; });
        failure = listed ? std::next(failure) : failures.erase(failure);
    }
}

bool ConnectionObserverBehavior::stopping() const
{
    return QThread::currentThread()->isInterruptionRequested();
}

bool ConnectionObserverBehavior::connect(const SerialPortEntry &port)
{
    close();
    if (port.isVirtual())
        device->setPortName(port.portName);
    else
        device->setPort(port.info);
    bannerBytes.clear();
    if (device->open(QIODevice::ReadWrite))
        return true;
    probeDiagnosis
        = PortDiagnoser::openFailure(port.isVirtual() ? port.portName : port.info.systemLocation(),
                                     device->error(), device->errorString());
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
