// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef PORTLIST_H
#define PORTLIST_H

#include "connection/serialportentry.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QFileSystemWatcher;

// The serial ports to probe: the system's ports as Qt lists them, followed by
// the virtual ports named in the environment variable LENSIVO_VIRTUAL_PORTS
// ("PATH=DESCRIPTION" entries separated by ";").
//
// Listing the system's ports walks every tty of the system through udev and
// costs milliseconds, far too much to repeat at every scan step. The system
// list is therefore kept and listed again only when the device directory's
// entries change: a file system watcher reports that through the event loop
// of the thread that first asked for the ports, with a look at the
// directory's modification time as the fallback where no watch can be set.
// Since the kernel creates a device node before udev has recorded the port's
// USB description, the list is also renewed SettleFirstDelayMs after each
// change and then at doubling delays, up to SettleMs after it. The environment is read at every
// call, so virtual ports may come and go while the program runs; one whose path does not exist at
// the moment is left out, so that a machine not started yet is neither opened nor reported as
// failing.
//
// The directories of the virtual ports are watched too, and a change handler
// hears of every change of a watched directory, so that its user can wait for
// ports to come and go instead of polling for them.
//
// Not thread-safe: one thread (the observer's) uses a list.
class PortList
{
public:
    static const char EnvironmentVariable[];
    static constexpr int SettleFirstDelayMs = 25;
    static constexpr int SettleMs = 3000;

    explicit PortList(const QString &deviceDirectory = QStringLiteral("/dev"));
    ~PortList();

    PortList(const PortList &) = delete;
    PortList &operator=(const PortList &) = delete;

    // The ports in probing order. The reference stays valid until the next
    // call.
    const QVector<SerialPortEntry> &ports();

    // How often the system's ports have been listed so far.
    int systemListings() const { return listings; }

    // Called (on the thread that first asked for the ports) whenever a
    // watched directory changes.
    void setChangeHandler(std::function<void()> handler);
    // Whether every directory that can hold a listed port is watched; if
    // not, only calling ports() again notices changes.
    bool isWatched() const;
    // Milliseconds until the system list is due for its next renewal after a
    // change (udev filling in descriptions); -1 when none is due.
    int msUntilRenewal() const;

private:
    struct VirtualPort
    {
        SerialPortEntry entry;
        QByteArray localPath;
        bool present = false;
    };

    bool systemListIsStale();
    void watch();
    void watchVirtualDirectories();
    bool deviceDirectoryChangedSinceLastLook();
    void listSystemPorts();
    void parseVirtualPorts(const QByteArray &text);

    QString deviceDirectory;
    QByteArray localDeviceDirectory;
    std::unique_ptr<QFileSystemWatcher> watcher;
    std::function<void()> changeHandler;
    bool deviceDirectoryWatched = false;
    bool virtualDirectoriesWatched = true;
    bool watcherSawChange = false;
    qint64 deviceDirectoryStamp = -1;
    QElapsedTimer clock;
    qint64 lastChangeAt = -1;
    // Time after the last change when the list is renewed next; 0 when
    // settled.
    qint64 settleDelay = 0;
    int listings = 0;
    QVector<SerialPortEntry> systemPorts;

    QByteArray virtualPortsText;
    QVector<VirtualPort> virtualPorts;
    QSet<QString> reportedMalformed;

    QVector<SerialPortEntry> current;
};

#endif // PORTLIST_H
