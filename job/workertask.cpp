// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/workertask.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

// Runs each task on a thread of its own and numbers it, so that late reports can be told apart.
// start() and cancel() raise the number; deliver() queues a report that runs only if its number
// still matches.
WorkerTask::WorkerTask(QObject *owner)
    : owner(owner)
{
}

WorkerTask::~WorkerTask()
{
    if (cancelFlag)
        cancelFlag->store(true);
    // Each worker gives up within one step of its task.
    for (QThread *worker : owner->findChildren<QThread *>(QString(), Qt::FindDirectChildrenOnly))
        worker->wait();
}

void WorkerTask::start(const QString &name, Run run)
{
    const int task = ++current;
    busy = true;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    cancelFlag = flag;
    // The worker shares ownership of its flag, so a later start() can replace cancelFlag.
    QThread *worker = QThread::create([run, flag, task] { run(*flag, task); });
    worker->setParent(owner);
    worker->setObjectName(name);
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

bool WorkerTask::cancel()
{
    if (!busy)
        return false;
    cancelFlag->store(true);
    ++current;
    busy = false;
    return true;
}

void WorkerTask::deliver(int task, std::function<void()> report)
{
    QMetaObject::invokeMethod(
        owner,
        [this, task, report] {
            // Compared on the owner's thread, so reports already queued at cancel() are dropped
            // too.
            if (task == current)
                report();
        },
        Qt::QueuedConnection);
}
