// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef WORKERTASK_H
#define WORKERTASK_H

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

// The bookkeeping of a loader that runs one task at a time on a worker thread
// of its own and reports to its owner's thread: a new task or cancel() makes
// the one under way give up, and whatever it reports after that is dropped.
class WorkerTask
{
public:
    // What a task runs on its worker: it checks cancelled between steps and
    // passes its number to deliver().
    using Run = std::function<void(const std::atomic<bool> &cancelled, int task)>;

    explicit WorkerTask(QObject *owner);
    // Makes the task under way give up and waits for every worker to end:
    // none may report to an owner that is going.
    ~WorkerTask();

    WorkerTask(const WorkerTask &) = delete;
    WorkerTask &operator=(const WorkerTask &) = delete;

    bool isBusy() const { return busy; }
    // Starts run on a new worker thread named name (the task under way, if
    // any, is to be cancelled first).
    void start(const QString &name, Run run);
    // Makes the task under way give up; false when there was none.
    bool cancel();
    // Calls report on the owner's thread, unless task is no longer the
    // current one by then. Safe from the worker.
    void deliver(int task, std::function<void()> report);
    // The current task has reported its outcome.
    void finish() { busy = false; }

private:
    QObject *owner;
    int current = 0;
    bool busy = false;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
};

#endif // WORKERTASK_H
