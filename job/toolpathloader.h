// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef TOOLPATHLOADER_H
#define TOOLPATHLOADER_H

#include "job/jobfile.h"
#include "job/toolpath.h"
#include "job/workertask.h"

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

// Reads a checked job file into its path for the preview on a worker thread
// of its own, so that the thread that asks (the GUI's) never waits for the
// parse: it hears of the progress and of the outcome by signals. Each read()
// has its own worker; a new one or cancel() makes the one under way give up
// within a chunk of the parse (a mebibyte of text), and nothing more is
// heard of it.
class ToolPathLoader : public QObject
{
    Q_OBJECT

public:
    explicit ToolPathLoader(QObject *parent = nullptr);
    // Cancels a parse under way and waits for its worker to give up.
    ~ToolPathLoader() override;

    void read(QSharedPointer<const JobFile> file);
    void cancel();
    bool isBusy() const { return task.isBusy(); }

signals:
    // The share of the file read so far, 0 to 1, a few times a second.
    void progressed(double shareDone);
    // The file's path, with its bounds, lengths and estimate.
    void loaded(QSharedPointer<const ToolPath> path);
    // The file cannot be drawn, and why (naming the line, and the column
    // where there is one).
    void failed(QString message);
    // cancel() ended the parse.
    void cancelled();

private:
    WorkerTask task {this};
};

Q_DECLARE_METATYPE(QSharedPointer<const ToolPath>)

#endif // TOOLPATHLOADER_H
