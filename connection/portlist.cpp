// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "connection/portlist.h"

#include "connection/connectionlog.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSerialPortInfo>

#include <sys/stat.h>
#include <unistd.h>

// Keeps a cached list of ports and rebuilds it only when one of its sources has changed. Each call
// of ports() first decides whether the system list is stale, then compares the environment text,
// then tests whether the virtual paths exist. The watcher's signal only sets a flag and calls the
// handler; listing is done in ports(). A device directory change also starts a schedule of
// renewals, timed on the clock that msUntilRenewal() reads too.
const char PortList::EnvironmentVariable[] = "LENSIVO_VIRTUAL_PORTS";

PortList::PortList(const QString &deviceDirectory)
    : deviceDirectory(deviceDirectory)
    , localDeviceDirectory(QFile::encodeName(deviceDirectory))
{
    clock.start();
}

PortList::~PortList() = default;

const QVector<SerialPortEntry> &PortList::ports()
{
    bool changed = false;
    // Must come first and once per call: it creates the watcher that watchVirtualDirectories()
    // needs, and asking uses up the change flag and the delays that have passed.
    if (systemListIsStale()) {
        listSystemPorts();
        changed = true;
    }

    const QByteArray text = qgetenv(EnvironmentVariable);
    if (text != virtualPortsText) {
        parseVirtualPorts(text);
        watchVirtualDirectories();
        changed = true;
    }
    // Freshly parsed entries start as absent, so the ones that exist count as a change here.
    for (VirtualPort &port : virtualPorts) {
        const bool present = ::access(port.localPath.constData(), F_OK) == 0;
        if (present != port.present) {
            port.present = present;
            changed = true;
        }
    }

    if (changed) {
        current = systemPorts;
        for (const VirtualPort &port : qAsConst(virtualPorts)) {
            if (port.present)
                current.append(port.entry);
        }
    }
    return current;
}

bool PortList::systemListIsStale()
{
    const qint64 now = clock.elapsed();
    if (listings == 0) {
        // Watch before the first listing, so that nothing changes unseen.
        watch();
        return true;
    }
    if (deviceDirectoryChangedSinceLastLook()) {
        lastChangeAt = now;
        settleDelay = SettleFirstDelayMs;
        return true;
    }
    // Delays count from the change, not from the last renewal: 25, 50, 100 and so on to 1600,
    // after which 3200 exceeds SettleMs and gives 0. A call 130 ms after the change moves the
    // delay from 25 to 200 and lists once.
    if (settleDelay == 0 || now - lastChangeAt < settleDelay)
        return false;
    // One renewal for every delay that has passed (a long probe may have
    // held up the calls).
    while (settleDelay != 0 && now - lastChangeAt >= settleDelay)
        settleDelay = settleDelay * 2 > SettleMs ? 0 : settleDelay * 2;
    return true;
}

void PortList::watch()
{
    watcher = std::make_unique<QFileSystemWatcher>();
    QObject::connect(watcher.get(), &QFileSystemWatcher::directoryChanged,
                     [this](const QString &path) {
                         // The flag is set before the handler runs, so a handler that calls
                         // ports() already finds the change.
                         if (path == deviceDirectory)
                             watcherSawChange = true;
                         if (changeHandler)
                             changeHandler();
                     });
    deviceDirectoryWatched = watcher->addPath(deviceDirectory);
    // Records the current modification time, so that the next look reports only later changes.
    if (!deviceDirectoryWatched)
        deviceDirectoryChangedSinceLastLook();
}

// A virtual port is a link or node its test or simulator creates and removes
// in some directory of its own.
void PortList::watchVirtualDirectories()
{
    virtualDirectoriesWatched = true;
    if (!watcher)
        return;
    for (const VirtualPort &port : qAsConst(virtualPorts)) {
        const QString directory = QFileInfo(port.entry.portName).absolutePath();
        // addPath refuses a path already watched, so entries sharing a directory must not reach it
        // twice.
        if (!watcher->directories().contains(directory) && !watcher->addPath(directory))
            virtualDirectoriesWatched = false;
    }
}

void PortList::setChangeHandler(std::function<void()> handler)
{
    changeHandler = std::move(handler);
}

bool PortList::isWatched() const
{
    return deviceDirectoryWatched && virtualDirectoriesWatched;
}

int PortList::msUntilRenewal() const
{
    if (settleDelay == 0)
        return -1;
    // An overdue renewal gives 0, never a negative number that could pass for the -1 above.
    return int(qMax<qint64>(0, lastChangeAt + settleDelay - clock.elapsed()));
}

bool PortList::deviceDirectoryChangedSinceLastLook()
{
    if (deviceDirectoryWatched) {
        const bool changed = watcherSawChange;
        watcherSawChange = false;
        return changed;
    }
    struct stat status;
    // The stamp stays 0 when stat fails, so a directory that disappears counts as one change, not
    // as one at every look.
    qint64 stamp = 0;
    if (::stat(localDeviceDirectory.constData(), &status) == 0)
        stamp = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    const bool changed = stamp != deviceDirectoryStamp;
    deviceDirectoryStamp = stamp;
    return changed;
}

void PortList::listSystemPorts()
{
    systemPorts.clear();
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    systemPorts.reserve(infos.size());
    for (const QSerialPortInfo &info : infos)
        systemPorts.append({info.portName(), info.description(), info});
    ++listings;
}

void PortList::parseVirtualPorts(const QByteArray &text)
{
    virtualPortsText = text;
    virtualPorts.clear();
    const QStringList entries = QString::fromLocal8Bit(text).split(QLatin1Char(';'));
    for (const QString &entry : entries) {
        if (entry.isEmpty())
            continue;
        // The first "=" splits, so "/tmp/a=B=C" gives the path "/tmp/a" and the description "B=C".
        // Without one, left(-1) returns the whole entry and the empty description gets it
        // rejected.
        const int separator = entry.indexOf(QLatin1Char('='));
        const QString path = entry.left(separator);
        const QString description = separator < 0 ? QString() : entry.mid(separator + 1);
        if (!path.startsWith(QLatin1Char('/')) || description.isEmpty()) {
            // The variable is read at every scan step; say it once per entry.
            if (!reportedMalformed.contains(entry)) {
                reportedMalformed.insert(entry);
                qCDebug(connectionLog) << "Ignoring malformed" << EnvironmentVariable << "entry"
                                       << entry << "(expected /PATH=DESCRIPTION)";
            }
            continue;
        }
        VirtualPort port;
        // The entry's info stays null, which is what marks it as virtual.
        port.entry.portName = path;
        port.entry.description = description;
        port.localPath = QFile::encodeName(path);
        virtualPorts.append(port);
    }
}
