// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/jobfileloader.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

namespace {
// The worker reports progress at most this often.
constexpr int ProgressIntervalMs = 100;
} // namespace

JobFileLoader::JobFileLoader(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QSharedPointer<const JobFile>>("QSharedPointer<const JobFile>");
}

JobFileLoader::~JobFileLoader()
{
    if (cancelFlag)
        cancelFlag->store(true);
    // A worker still checking would report to this object; each gives up
    // within one step of its check.
    for (QThread *worker : findChildren<QThread *>(QString(), Qt::FindDirectChildrenOnly))
        worker->wait();
}

void JobFileLoader::open(const QString &path)
{
    cancel();
    const int opened = ++generation;
    busy = true;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    cancelFlag = flag;
    QThread *worker = QThread::create([this, path, opened, flag] {
        QElapsedTimer sinceProgress; // the first report goes out at once
        const auto progress = [&](qint64 done, qint64 total) {
            if (total <= 0
                || (sinceProgress.isValid() && sinceProgress.elapsed() < ProgressIntervalMs))
                return;
            sinceProgress.start();
            const double share = double(done) / double(total);
            deliver(opened, [this, share] { emit progressed(share); });
        };
        QString error;
        const QSharedPointer<const JobFile> job = JobFile::open(path, &error, flag.get(), progress);
        if (flag->load())
            return; // cancel() has said so already
        deliver(opened, [this, job, error] {
            busy = false;
            if (job)
                emit loaded(job);
            else
                emit failed(error);
        });
    });
    worker->setParent(this);
    worker->setObjectName(QStringLiteral("job file check"));
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void JobFileLoader::cancel()
{
    if (!busy)
        return;
    cancelFlag->store(true);
    ++generation;
    busy = false;
    emit cancelled();
}

void JobFileLoader::deliver(int from, std::function<void()> report)
{
    QMetaObject::invokeMethod(
        this,
        [this, from, report] {
            if (from == generation)
                report();
        },
        Qt::QueuedConnection);
}
