// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "connection/connectionobserver.h"

#include "connection/connectionobserverbehavior.h"
#include "connection/device.h"

#include <QMetaType>
#include <QThread>

ConnectionObserver::ConnectionObserver()
    : thread(new QThread(this))
    , worker(new ConnectionObserverBehavior)
{
    qRegisterMetaType<Device *>("Device*");
    qRegisterMetaType<ConnectionDiagnosis>("ConnectionDiagnosis");

    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &ConnectionObserverBehavior::start);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(worker, &ConnectionObserverBehavior::connected, this, &ConnectionObserver::connected);
    connect(worker, &ConnectionObserverBehavior::disconnected, this,
            &ConnectionObserver::disconnected);
    connect(worker, &ConnectionObserverBehavior::identified, this, &ConnectionObserver::identified);
    connect(worker, &ConnectionObserverBehavior::diagnosisChanged, this,
            &ConnectionObserver::diagnosisChanged);
    thread->start(QThread::InheritPriority);
}

// The worker is deleted on its own thread as the thread ends; its devices,
// closed as they go, report no disconnection, and probes under way simply
// end with it. Whatever a behaviour on the thread waits for (a reply, a
// firmware step) is cut short: every wait on the device gives up, closing the
// port, once the thread is asked to stop.
ConnectionObserver::~ConnectionObserver()
{
    thread->requestInterruption();
    worker->deleteLater();
    thread->quit();
    thread->wait();
    delete thread;
}

QThread *ConnectionObserver::connectionThread() const
{
    return thread;
}
