// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/jobplacementloader.h"

#include "job/jobplacer.h"

// Runs a placement on a worker: the job's text is rewritten, then opened again as a job in memory,
// and the outcome comes back as placed() or refused(). The source job travels with both signals,
// so a receiver can tell which request is answered. The worker's closure holds a reference to that
// job, which keeps the snapshot it reads alive.
JobPlacementLoader::JobPlacementLoader(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QSharedPointer<const JobFile>>("QSharedPointer<const JobFile>");
    qRegisterMetaType<JobPlacement>("JobPlacement");
}

JobPlacementLoader::~JobPlacementLoader() = default;

void JobPlacementLoader::place(QSharedPointer<const JobFile> job, const JobPlacement &placement)
{
    cancel();
    task.start(
        QStringLiteral("job placement"),
        [this, job, placement](const std::atomic<bool> &cancelled, int asked) {
            const qint64 size = job->fileSize() - job->textStart();
            // Tested before the text is wrapped, because the size is cast to int there: MaxBytes
            // fits in an int, a larger job might not.
            if (size > MaxBytes) {
                const QString error
                    = QStringLiteral(
                          QT_TRANSLATE_NOOP("MachineText",
                                            "a job of more than %1 MB is not placed: its placed "
                                            "text is held in memory"))
                          .arg(MaxBytes / (1024 * 1024));
                task.deliver(asked, [this, job, error] {
                    task.finish();
                    emit refused(job, error);
                });
                return;
            }
            // The snapshot lives as long as job does: read in place.
            const QByteArray text
                = QByteArray::fromRawData(job->data() + job->textStart(), int(size));
            const JobPlacer::Result result = JobPlacer::place(text, placement);
            // The rewriting takes no cancel flag, so a cancel during it is noticed only here,
            // before the second long step begins.
            if (cancelled.load())
                return;
            QString error = result.error;
            QSharedPointer<const JobFile> placedJob;
            if (result.ok) {
                placedJob = JobFile::fromText(result.text, &error);
                // A placed job whose path cannot be drawn is refused too: dropping the pointer
                // sends the delivery below down the refused() branch with the path's error.
                if (placedJob && !placedJob->toolPath()) {
                    error = placedJob->toolPathError();
                    placedJob.reset();
                }
            }
            if (cancelled.load())
                return;
            task.deliver(asked, [this, job, placedJob, placement, error] {
                task.finish();
                if (placedJob)
                    emit placed(job, placedJob, placement);
                else
                    emit refused(job, error);
            });
        });
}

void JobPlacementLoader::cancel()
{
    task.cancel();
}
