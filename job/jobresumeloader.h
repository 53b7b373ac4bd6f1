// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBRESUMELOADER_H
#define JOBRESUMELOADER_H

#include "job/gcodeinterpreter.h"
#include "job/jobfile.h"
#include "job/jobresume.h"
#include "job/workertask.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>

// Reads a checked job file up to the line a job is taken up at
// (JobResume::at()) on a worker thread of its own, so that the thread that
// asks (the GUI's) never waits for it: near the end of a large job that
// reading takes a second or more. Each prepare() has its own worker; a new
// one or cancel() makes the one under way give up within a line, and
// nothing more is heard of it.
class JobResumeLoader : public QObject
{
    Q_OBJECT

public:
    explicit JobResumeLoader(QObject *parent = nullptr);
    // Cancels a reading under way and waits for its worker to give up.
    ~JobResumeLoader() override;

    void prepare(QSharedPointer<const JobFile> file, qint64 fileLine,
                 const QByteArray &laserOffLine, const GcodeInterpreter::State &start);
    void cancel();
    bool isBusy() const { return task.isBusy(); }

signals:
    // The resume point of the file asked for, valid or saying why not.
    void prepared(QSharedPointer<const JobFile> file, JobResume resume);
    // cancel() ended the reading.
    void cancelled();

private:
    WorkerTask task {this};
};

#endif // JOBRESUMELOADER_H
