// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "connection/connectionobserverbehavior.h"

#include "connection/device.h"

#include <QThread>
#include <QTimer>

#include <algorithm>

const QString ConnectionObserverBehavior::TarvikPortDescription
    = QStringLiteral("STM32 Virtual ComPort");
const QString ConnectionObserverBehavior::PellumPortDescription = QStringLiteral("VovereZarid");

ConnectionObserverBehavior::ConnectionObserverBehavior()
{
    clock.start();
}

ConnectionObserverBehavior::~ConnectionObserverBehavior()
{
    if (timer) {
        timer->stop();
        delete timer;
    }
    // The probes go first, so that none hears its port close as the devices,
    // children of this worker, are destroyed; nor is that a disconnection.
    qDeleteAll(probes);
    probes.clear();
    qDeleteAll(answered);
    answered.clear();
    if (device)
        QObject::disconnect(device, nullptr, this, nullptr);
}

void ConnectionObserverBehavior::start()
{
    timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, &ConnectionObserverBehavior::update);
    portList.setChangeHandler([this] { onPortsChanged(); });
    update();
}

void ConnectionObserverBehavior::update()
{
    timer->stop();
    if (stopping())
        return;
    if (device) {
        timer->start(OpenCheckIntervalMs);
        return;
    }
    // Once a machine has answered no new probe starts: those under way
    // decide whether it is announced.
    if (answered.isEmpty()) {
        fetchTarvikMachine();
        fetchPellumMachine();
    }
    if (PortProbe *chosen = chooseMachine()) {
        announce(chosen);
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
    bool found = false;
    for (const SerialPortEntry &port : portList.ports()) {
        const auto failure = failures.constFind(port.portName);
        if (failure != failures.constEnd()) {
            diagnosis = failure->diagnosis;
            found = true;
            break;
        }
        const PortProbe *probe = probes.value(port.portName);
        if (probe && !probe->isFinished() && !probe->heardAnything()
            && probe->elapsedMs() >= SilenceShownAfterMs) {
            diagnosis = ConnectionDiagnosis(ConnectionDiagnosis::NoBanner, port.portName);
            found = true;
            break;
        }
    }
    // A port under probe that has not failed yet is no news: not that no
    // machine is there.
    if (!found && (!probes.isEmpty() || !answered.isEmpty()))
        return;
    if (hasReported && diagnosis == reported)
        return;
    hasReported = true;
    reported = diagnosis;
    emit diagnosisChanged(diagnosis);
}

void ConnectionObserverBehavior::onAboutToClose()
{
    Device *closing = device;
    if (!closing)
        return;
    QObject::disconnect(closing, &QIODevice::aboutToClose, this,
                        &ConnectionObserverBehavior::onAboutToClose);
    device = nullptr;
    spareDevices.append({devicePort, closing});
    devicePort.clear();
    // Nor is the port closed by a thread that is ending a disconnection.
    if (!stopping())
        emit disconnected(closing);
}

// A port appeared or vanished: look at once, unless a machine is connected.
void ConnectionObserverBehavior::onPortsChanged()
{
    if (timer && !device && !stopping())
        timer->start(0);
}

int ConnectionObserverBehavior::nextScanDelay()
{
    qint64 delay = portList.isWatched() ? WatchedPollIntervalMs : UnwatchedPollIntervalMs;
    const int renewal = portList.msUntilRenewal();
    if (renewal >= 0)
        delay = qMin<qint64>(delay, renewal);
    // A retry already due waits for what holds it up: its port's probe under
    // way, a busy port before it, a machine that answered.
    const qint64 now = clock.elapsed();
    for (const Failure &failure : qAsConst(failures)) {
        if (failure.retryAt > now)
            delay = qMin(delay, failure.retryAt - now);
    }
    // The moments a silent port is shown as such, and a machine that
    // answered stops waiting for a port before it.
    for (const PortProbe *probe : qAsConst(probes)) {
        if (probe->isFinished())
            continue;
        const qint64 elapsed = probe->elapsedMs();
        if (!probe->heardAnything() && elapsed < SilenceShownAfterMs)
            delay = qMin(delay, SilenceShownAfterMs - elapsed);
        if (!answered.isEmpty() && elapsed < PrecedenceWaitMs)
            delay = qMin(delay, PrecedenceWaitMs - elapsed);
    }
    return int(qMax<qint64>(0, delay));
}

bool ConnectionObserverBehavior::fetchTarvikMachine()
{
    return scan(TarvikPortDescription, PortProbe::Tarvik);
}

bool ConnectionObserverBehavior::fetchPellumMachine()
{
    return scan(PellumPortDescription, PortProbe::Pellum);
}

bool ConnectionObserverBehavior::scan(const QString &description, PortProbe::Family family)
{
    const QVector<SerialPortEntry> ports = portList.ports();
    forgetVanishedPorts(ports);
    for (const SerialPortEntry &port : ports) {
        if (stopping())
            return false;
        if (port.description != description || probes.contains(port.portName))
            continue;
        const auto failure = failures.constFind(port.portName);
        if (failure != failures.constEnd() && clock.elapsed() < failure->retryAt) {
            // A port that could not be opened still holds up its family, as
            // if it had failed again; a refused one is passed over.
            if (failure->openFailed)
                return false;
            continue;
        }
        auto *probe = new PortProbe(takeDevice(port.portName), port, family, this);
        if (!probe->start()) {
            settle(probe);
            dropProbe(probe);
            return false;
        }
        probes.insert(port.portName, probe);
        QObject::connect(probe, &PortProbe::finished, this,
                         [this, probe] { onProbeFinished(probe); });
    }
    return true;
}

void ConnectionObserverBehavior::onProbeFinished(PortProbe *probe)
{
    settle(probe);
    probes.remove(probe->port().portName);
    if (probe->outcome() == PortProbe::Identified)
        answered.insert(probe->port().portName, probe);
    else
        dropProbe(probe);
    // Decide at once: a machine to announce, the next probe of a port.
    if (timer && !device && !stopping())
        timer->start(0);
}

PortProbe *ConnectionObserverBehavior::chooseMachine()
{
    for (const PortProbe::Family family : {PortProbe::Tarvik, PortProbe::Pellum}) {
        for (const SerialPortEntry &port : portList.ports()) {
            if (PortProbe *probe = answered.value(port.portName)) {
                if (probe->family() != family)
                    continue;
                // Lost while it waited to be announced: probed again when it
                // comes back.
                if (!probe->device()->isOpen() || probe->device()->isRemoved()) {
                    answered.remove(port.portName);
                    dropProbe(probe);
                    continue;
                }
                return probe;
            }
            // A probe that ended but has not been heard of yet counts as
            // under way: its outcome follows at once.
            const PortProbe *probe = probes.value(port.portName);
            if (probe && probe->family() == family && probe->elapsedMs() < PrecedenceWaitMs)
                return nullptr;
        }
    }
    return nullptr;
}

// The machine is connected: every other port is let go, without a back-off,
// so that all are probed afresh once it goes.
void ConnectionObserverBehavior::announce(PortProbe *chosen)
{
    answered.remove(chosen->port().portName);
    for (QHash<QString, PortProbe *> *set : {&probes, &answered}) {
        for (PortProbe *probe : qAsConst(*set))
            dropProbe(probe);
        set->clear();
    }
    device = chosen->device();
    devicePort = chosen->port().portName;
    chosen->deleteLater();
    QObject::connect(device, &QIODevice::aboutToClose, this,
                     &ConnectionObserverBehavior::onAboutToClose);
    // After this machine goes, the next scan's diagnosis is news again.
    hasReported = false;
    emit identified(device->grblName(), device->versionString(), devicePort);
    emit connected(device);
}

void ConnectionObserverBehavior::dropProbe(PortProbe *probe)
{
    probe->abort();
    spareDevices.append({probe->port().portName, probe->device()});
    probe->deleteLater();
}

// The device that last served the port, so that a port failing the same way
// at every retry is still reported once; otherwise the one idle longest.
Device *ConnectionObserverBehavior::takeDevice(const QString &portName)
{
    if (spareDevices.isEmpty())
        return new Device(QSerialPortInfo(), this);
    const auto same = std::find_if(
        spareDevices.begin(), spareDevices.end(),
        [&portName](const SpareDevice &spare) { return spare.portName == portName; });
    const int index = same != spareDevices.end() ? int(same - spareDevices.begin()) : 0;
    Device *spare = spareDevices.at(index).device;
    spareDevices.remove(index);
    return spare;
}

void ConnectionObserverBehavior::settle(const PortProbe *probe)
{
    const QString &portName = probe->port().portName;
    if (probe->outcome() == PortProbe::Identified) {
        failures.remove(portName);
        return;
    }
    Failure &failure = failures[portName];
    if (probe->outcome() == PortProbe::Refused) {
        // Whatever the device sent is shown when it was no banner of ours;
        // silence is a device that does not answer at all.
        const QString line = ConnectionDiagnosis::firstLine(probe->answer());
        failure.diagnosis = probe->banner().outcome == BannerParser::NoBanner && line.isEmpty()
            ? ConnectionDiagnosis(ConnectionDiagnosis::NoBanner, portName)
            : ConnectionDiagnosis(ConnectionDiagnosis::ForeignBanner, portName, line);
    } else {
        failure.diagnosis = probe->openFailure();
    }
    const int delay = qMin<qint64>(qint64(BackOffFirstMs) << qMin(failure.count, 8), BackOffMaxMs);
    ++failure.count;
    failure.openFailed = probe->outcome() == PortProbe::OpenFailed;
    failure.retryAt = clock.elapsed() + delay;
}

// A port that comes back (plugged in again) is a new device: probed at once.
// A probe of a port that is gone ends now, whether or not its port has
// reported the loss yet.
void ConnectionObserverBehavior::forgetVanishedPorts(const QVector<SerialPortEntry> &ports)
{
    const auto listed = [&ports](const QString &name) {
        return std::any_of(ports.begin(), ports.end(),
                           [&name](const SerialPortEntry &port) { return port.portName == name; });
    };
    for (auto failure = failures.begin(); failure != failures.end();)
        failure = listed(failure.key()) ? std::next(failure) : failures.erase(failure);
    for (QHash<QString, PortProbe *> *set : {&probes, &answered}) {
        for (auto probe = set->begin(); probe != set->end();) {
            if (listed(probe.key())) {
                ++probe;
                continue;
            }
            dropProbe(probe.value());
            probe = set->erase(probe);
        }
    }
}

bool ConnectionObserverBehavior::stopping() const
{
    return QThread::currentThread()->isInterruptionRequested();
}
