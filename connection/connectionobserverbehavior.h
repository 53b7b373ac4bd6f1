#ifndef CONNECTIONOBSERVERBEHAVIOR_H
#define CONNECTIONOBSERVERBEHAVIOR_H

#include "connection/portlist.h"
#include "connection/serialportentry.h"

#include <QObject>

class Device;
class QTimer;

// The observer's polling worker. Lives on the observer thread: scans the
// serial ports every ScanIntervalMs, recognises a port of either machine
// family by its USB description, opens it, identifies the firmware from its
// banner and announces the open device. While the device is open it only
// checks once a second that it still is.
class ConnectionObserverBehavior : public QObject
{
    Q_OBJECT

public:
    static const QString TarvikPortDescription;
    static const QString PellumPortDescription;

    static constexpr qint32 TarvikBaudRate = 115200;
    static constexpr qint32 PellumBaudRate = 921600;
    static constexpr int ScanIntervalMs = 5;
    static constexpr int OpenCheckIntervalMs = 1000;
    static constexpr int BannerReadSize = 32;
    static constexpr int TarvikBannerWaitMs = 30000;
    static constexpr int PellumSwitchWriteWaitMs = 200;
    static constexpr int PellumRequestWriteWaitMs = 100;
    static constexpr int PellumAnswerWaitMs = 2000;

    ConnectionObserverBehavior();
    ~ConnectionObserverBehavior() override;

    // One scan of all ports for a machine of the family; true when one was
    // identified and its port left open. A port of the family that cannot be
    // opened ends the scan; the next step tries again.
    bool fetchTarvikMachine();
    bool fetchPellumMachine();
    // Re-targets the device to port and opens it. (Inside this class the
    // name hides QObject::connect, which is therefore called qualified.)
    bool connect(const SerialPortEntry &port);
    // Flushes and closes the device if it is open.
    bool close();

signals:
    void connected(Device *device);
    void disconnected(Device *device);
    // The identification of the device about to be announced, as values: the
    // GUI thread keeps these instead of reading the device, which this
    // thread may close and clear at any moment.
    void identified(QString grblName, QString versionString, QString portName);

public slots:
    void start();
    void update();
    void onAboutToClose();

private:
    void setLine(qint32 baudRate);
    QByteArray readBanner();

    QTimer *timer = nullptr;
    Device *device;
    PortList portList;
};

#endif // CONNECTIONOBSERVERBEHAVIOR_H
