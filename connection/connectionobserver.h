// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CONNECTIONOBSERVER_H
#define CONNECTIONOBSERVER_H

#include "connection/device.h"
#include "model/connectiondiagnosis.h"

#include <QObject>

class ConnectionObserverBehavior;
class QThread;

// Finds a machine. Owns the observer thread and its polling worker, which
// scans the serial ports, identifies a machine and hands over the open
// device; this object lives on the GUI thread and relays the worker's two
// signals there.
class ConnectionObserver : public QObject
{
    Q_OBJECT

public:
    ConnectionObserver();
    ~ConnectionObserver() override;

    // The observer thread; the machine behaviour runs on it too, so that all
    // I/O on the device stays on one thread.
    QThread *connectionThread() const;

signals:
    void connected(Device *device);
    void disconnected(Device *device);
    // Comes just before connected(), with the device's identification.
    void identified(QString grblName, QString versionString, QString portName);
    // Why no machine connects, whenever the observer's finding changes.
    void diagnosisChanged(ConnectionDiagnosis diagnosis);

private:
    QThread *thread;
    ConnectionObserverBehavior *worker;
};

#endif // CONNECTIONOBSERVER_H
