// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/jobresumeloader.h"

// Runs each request as JobResume::at() on the task's worker and passes the result back through
// task.deliver(), whose closure calls finish() before it emits prepared(). Both closures hold the
// file's shared pointer, so it outlives the reading.
JobResumeLoader::JobResumeLoader(QObject *parent)
    : QObject(parent)
{
}

JobResumeLoader::~JobResumeLoader() = default;

void JobResumeLoader::prepare(QSharedPointer<const JobFile> file, qint64 fileLine,
                              const QByteArray &laserOffLine, const GcodeInterpreter::State &start)
{
    // Comes before the null test: asking with no file still ends a reading under way.
    cancel();
    if (!file)
        return;
    task.start(
        QStringLiteral("job resume"),
        [this, file, fileLine, laserOffLine, start](const std::atomic<bool> &cancelled, int asked) {
            const JobResume resume
                = JobResume::at(*file, fileLine, laserOffLine, start, &cancelled);
            if (cancelled.load())
                return; // cancel() has said so already
            task.deliver(asked, [this, file, resume] {
                task.finish();
                emit prepared(file, resume);
            });
        });
}

void JobResumeLoader::cancel()
{
    if (task.cancel())
        emit cancelled();
}
