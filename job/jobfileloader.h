// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBFILELOADER_H
#define JOBFILELOADER_H

#include "job/jobfile.h"
#include "job/workertask.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

// Opens and checks a job file on a worker thread of its own, so that the
// thread that asks (the GUI's) never waits for the disk or the check: it
// hears of the progress and of the outcome by signals. Each open() has its
// own worker; a new one or cancel() makes the one under way give up within a
// step of its check (a mebibyte), and nothing more is heard of it.
class JobFileLoader : public QObject
{
    Q_OBJECT

public:
    explicit JobFileLoader(QObject *parent = nullptr);
    // Cancels a check under way and waits for its worker to give up.
    ~JobFileLoader() override;

    void open(const QString &path);
    void cancel();
    bool isBusy() const { return task.isBusy(); }

signals:
    // The share of the file checked so far, 0 to 1, a few times a second.
    void progressed(double shareDone);
    // The file is fit to be sent.
    void loaded(QSharedPointer<const JobFile> job);
    // It is not, and why (naming line and column where there is one).
    void failed(QString message);
    // cancel() ended the check.
    void cancelled();

private:
    WorkerTask task {this};
};

#endif // JOBFILELOADER_H
