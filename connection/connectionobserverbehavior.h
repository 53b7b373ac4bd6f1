#ifndef CONNECTIONOBSERVERBEHAVIOR_H
#define CONNECTIONOBSERVERBEHAVIOR_H

#include "connection/bannerparser.h"
#include "connection/portlist.h"
#include "connection/serialportentry.h"
#include "model/connectiondiagnosis.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

class Device;
class QTimer;

// The observer's worker. Lives on the observer thread: recognises a port of
// either machine family by its USB description, opens it, identifies the
// firmware from its banner and announces the open device. While the device is
// open it only checks once a second that it still is.
//
// It scans when something can have changed: a port appeared or vanished (the
// port list watches the device directories), a refused port's back-off ran
// out, or the slow fallback poll came round. A port that was opened and
// refused, or could not be opened, is probed again only after a back-off that
// grows while it keeps failing.
class ConnectionObserverBehavior : public QObject
{
    Q_OBJECT

public:
    static const QString TarvikPortDescription;
    static const QString PellumPortDescription;

    static constexpr qint32 TarvikBaudRate = 115200;
    static constexpr qint32 PellumBaudRate = 921600;
    // The fallback poll, for what no watch reports: the device directory
    // where it cannot be watched, and changes of the virtual-port list.
    static constexpr int WatchedPollIntervalMs = 2000;
    static constexpr int UnwatchedPollIntervalMs = 250;
    static constexpr int OpenCheckIntervalMs = 1000;
    // Back-off of a failing port: first retry after BackOffFirstMs, doubling
    // up to BackOffMaxMs, so a device that starts answering right is probed
    // again within BackOffMaxMs.
    static constexpr int BackOffFirstMs = 500;
    static constexpr int BackOffMaxMs = 2000;
    static constexpr int BannerReadSize = 32;
    static constexpr int TarvikBannerWaitMs = 30000;
    static constexpr int PellumSwitchWriteWaitMs = 200;
    static constexpr int PellumRequestWriteWaitMs = 100;
    static constexpr int PellumAnswerWaitMs = 2000;

    // What one probe of a port came to.
    enum ProbeOutcome { Identified, OpenFailed, Refused };

    ConnectionObserverBehavior();
    ~ConnectionObserverBehavior() override;

    // One scan of all ports for a machine of the family; true when one was
    // identified and its port left open. A port of the family that cannot be
    // opened (or is backing off after failing to open) ends the scan.
    bool fetchTarvikMachine();
    bool fetchPellumMachine();
    // Re-targets the device to port and opens it. (Inside this class the
    // name hides QObject::connect, which is therefore called qualified.)
    bool connect(const SerialPortEntry &port);
    // Flushes and closes the device if it is open.
    bool close();

    // Milliseconds until the next scan when nothing changes meanwhile.
    int nextScanDelay();

signals:
    void connected(Device *device);
    void disconnected(Device *device);
    // The identification of the device about to be announced, as values: the
    // GUI thread keeps these instead of reading the device, which this
    // thread may close and clear at any moment.
    void identified(QString grblName, QString versionString, QString portName);
    // Why no machine connected, after a scan whose outcome differs from the
    // last one reported (and after the first scan of each search).
    void diagnosisChanged(ConnectionDiagnosis diagnosis);

public slots:
    void start();
    void update();
    void onAboutToClose();

private:
    // A port that failed its last probe.
    struct Failure
    {
        int count = 0;
        qint64 retryAt = 0;
        bool openFailed = false;
        // What the failing probe found, kept while the port backs off.
        ConnectionDiagnosis diagnosis;
    };
    using Probe = ProbeOutcome (ConnectionObserverBehavior::*)(const SerialPortEntry &,
                                                               BannerParser::Result &);

    bool scan(const QString &description, Probe probe);
    ProbeOutcome probeTarvik(const SerialPortEntry &port, BannerParser::Result &banner);
    ProbeOutcome probePellum(const SerialPortEntry &port, BannerParser::Result &banner);
    // Where the outcome of every probe is settled: the back-off of a failing
    // port, and forgetting it once it answers.
    void settle(const SerialPortEntry &port, ProbeOutcome outcome,
                const BannerParser::Result &banner);
    void forgetVanishedPorts(const QVector<SerialPortEntry> &ports);
    void onPortsChanged();
    bool stopping() const;
    void setLine(qint32 baudRate);
    QByteArray readBanner();
    // The diagnosis of the scan just made: the failure of the first listed
    // port that failed, or that no known port is there.
    void diagnose();

    QTimer *timer = nullptr;
    Device *device;
    PortList portList;
    // Whether the open device was announced with connected(); only then is
    // its closing a disconnection.
    bool announced = false;
    QElapsedTimer clock;
    QHash<QString, Failure> failures;
    // What the last probe found; settle() keeps it with a failing port.
    ConnectionDiagnosis probeDiagnosis;
    // The bytes the last probe read in answer to its banner request.
    QByteArray bannerBytes;
    ConnectionDiagnosis reported;
    bool hasReported = false;
};

#endif // CONNECTIONOBSERVERBEHAVIOR_H
