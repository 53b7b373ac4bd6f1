// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBPLACEMENTLOADER_H
#define JOBPLACEMENTLOADER_H

#include "job/jobfile.h"
#include "job/jobplacement.h"
#include "job/workertask.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

// Places a job on a worker thread of its own: its text rewritten for the
// placement (JobPlacer) and checked and drawn again as a job held in memory,
// so that what is shown, framed and sent is the placed text itself. The
// thread that asks (the GUI's) hears of the outcome by a signal; a new
// place() or cancel() drops the one under way.
class JobPlacementLoader : public QObject
{
    Q_OBJECT

public:
    // The placed text is held in memory (twice, briefly, while it is
    // checked): larger jobs are refused.
    static constexpr qint64 MaxBytes = 512ll * 1024 * 1024;

    explicit JobPlacementLoader(QObject *parent = nullptr);
    ~JobPlacementLoader() override;

    void place(QSharedPointer<const JobFile> job, const JobPlacement &placement);
    void cancel();
    bool isBusy() const { return task.isBusy(); }

signals:
    // The job placed: its text and path, for the job it was asked for.
    void placed(QSharedPointer<const JobFile> job, QSharedPointer<const JobFile> placedJob,
                const JobPlacement &placement);
    // The job cannot be placed, and why (naming the line where there is one).
    void refused(QSharedPointer<const JobFile> job, const QString &message);

private:
    WorkerTask task {this};
};

Q_DECLARE_METATYPE(JobPlacement)

#endif // JOBPLACEMENTLOADER_H
