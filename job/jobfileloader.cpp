// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/jobfileloader.h"

#include <QElapsedTimer>

namespace {
// The worker reports progress at most this often.
constexpr int ProgressIntervalMs = 100;
} // namespace

// Queued connections can copy a QSharedPointer<const JobFile> argument only if its type is
// registered under this name, so it is done before loaded() can be emitted.
JobFileLoader::JobFileLoader(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QSharedPointer<const JobFile>>("QSharedPointer<const JobFile>");
}

JobFileLoader::~JobFileLoader() = default;

void JobFileLoader::open(const QString &path)
{
    // A check still under way ends here, and its cancelled() goes out before the new worker
    // starts.
    cancel();
    task.start(
        QStringLiteral("job file check"),
        [this, path](const std::atomic<bool> &cancelled, int opened) {
            QElapsedTimer sinceProgress; // the first report goes out at once
            const auto progress = [&](qint64 done, qint64 total) {
                // A total of zero is dropped, so the division below has a positive divisor. The
                // interval can swallow the last report as well: a listener should wait for
                // loaded() or failed(), not for a share of 1.
                if (total <= 0
                    || (sinceProgress.isValid() && sinceProgress.elapsed() < ProgressIntervalMs))
                    return;
                sinceProgress.start();
                const double share = double(done) / double(total);
                task.deliver(opened, [this, share] { emit progressed(share); });
            };
            QString error;
            const QSharedPointer<const JobFile> job
                = JobFile::open(path, &error, &cancelled, progress);
            if (cancelled.load())
                return; // cancel() has said so already
            task.deliver(opened, [this, job, error] {
                task.finish();
                if (job)
                    emit loaded(job);
                else
                    emit failed(error);
            });
        });
}

void JobFileLoader::cancel()
{
    if (task.cancel())
        emit cancelled();
}
