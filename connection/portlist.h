#ifndef PORTLIST_H
#define PORTLIST_H

#include "connection/serialportentry.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QVector>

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

private:
    struct VirtualPort
    {
        SerialPortEntry entry;
        QByteArray localPath;
        bool present = false;
    };

    bool systemListIsStale();
    bool deviceDirectoryChangedSinceLastLook();
    void listSystemPorts();
    void parseVirtualPorts(const QByteArray &text);

    QString deviceDirectory;
    QByteArray localDeviceDirectory;
    std::unique_ptr<QFileSystemWatcher> watcher;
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
