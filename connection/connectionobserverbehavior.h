// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CONNECTIONOBSERVERBEHAVIOR_H
#define CONNECTIONOBSERVERBEHAVIOR_H

#include "connection/portlist.h"
#include "connection/portprobe.h"
#include "connection/serialportentry.h"
#include "model/connectiondiagnosis.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QVector>

class Device;
class QTimer;

// The observer's worker. Lives on the observer thread: recognises a port of
// either machine family by its USB description, opens it, identifies the
// firmware from its banner and announces the open device. While the device is
// open it only checks once a second that it still is.
//
// Every port is probed on its own clock (a PortProbe each, with a device of
// its own), all at once, so a device that never answers holds up no other
// port. Machines are announced in the order family A first, then the order of
// the port list: a machine that answered waits for a port before it in that
// order whose probe began less than PrecedenceWaitMs ago, and no longer. The
// other probes are then ended and their ports closed.
//
// It scans when something can have changed: a port appeared or vanished (the
// port list watches the device directories), a probe ended, a refused port's
// back-off ran out, or the slow fallback poll came round. A port that was
// opened and refused, or could not be opened, is probed again only after a
// back-off that grows while it keeps failing.
class ConnectionObserverBehavior : public QObject
{
    Q_OBJECT

public:
    static const QString TarvikPortDescription;
    static const QString PellumPortDescription;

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
    // How long a machine that answered waits for a port before it in the
    // order of announcement whose probe is under way: long enough for a
    // family-A board that resets as its port opens to greet, short enough
    // that the machine waiting is still announced well within 3 s of its
    // banner.
    static constexpr int PrecedenceWaitMs = 1500;
    // A port being probed that has sent nothing for this long is shown as
    // silent while its banner wait goes on.
    static constexpr int SilenceShownAfterMs = 3000;

    ConnectionObserverBehavior();
    ~ConnectionObserverBehavior() override;

    // Starts a probe on every port of the family that is due: not under
    // probe, not backing off. A port of the family that cannot be opened (or
    // is backing off after failing to open) ends the family's scan for this
    // step; false then.
    bool fetchTarvikMachine();
    bool fetchPellumMachine();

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
    // A closed device kept for the next probe, with the port it last served.
    struct SpareDevice
    {
        QString portName;
        Device *device;
    };

    bool scan(const QString &description, PortProbe::Family family);
    void onProbeFinished(PortProbe *probe);
    // The machine to announce now, if any: see the class comment.
    PortProbe *chooseMachine();
    void announce(PortProbe *chosen);
    // Ends a probe and keeps its device for another.
    void dropProbe(PortProbe *probe);
    Device *takeDevice(const QString &portName);
    // Where the outcome of every probe is settled: the back-off of a failing
    // port, and forgetting it once it answers.
    void settle(const PortProbe *probe);
    void forgetVanishedPorts(const QVector<SerialPortEntry> &ports);
    void onPortsChanged();
    bool stopping() const;
    // The diagnosis of the scan just made: the failure of the first listed
    // port that failed or has been silent for a while, or that no known port
    // is there.
    void diagnose();

    QTimer *timer = nullptr;
    // The announced device and its port; null while no machine is
    // connected.
    Device *device = nullptr;
    QString devicePort;
    PortList portList;
    QElapsedTimer clock;
    QHash<QString, Failure> failures;
    // The probes under way, and those that identified a machine not yet
    // announced, by port name.
    QHash<QString, PortProbe *> probes;
    QHash<QString, PortProbe *> answered;
    // Devices are reused rather than deleted: the last announced one may
    // still be in the hands of a behaviour that is being let go.
    QVector<SpareDevice> spareDevices;
    ConnectionDiagnosis reported;
    bool hasReported = false;
};

#endif // CONNECTIONOBSERVERBEHAVIOR_H
