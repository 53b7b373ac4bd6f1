// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/toolpathloader.h"

#include "job/toolpathparser.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace {
// The worker reports progress at most this often.
constexpr int ProgressIntervalMs = 100;
} // namespace

ToolPathLoader::ToolPathLoader(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QSharedPointer<const ToolPath>>("QSharedPointer<const ToolPath>");
}

ToolPathLoader::~ToolPathLoader()
{
    if (cancelFlag)
        cancelFlag->store(true);
    // A worker still parsing would report to this object; each gives up
    // within one chunk.
    for (QThread *worker : findChildren<QThread *>(QString(), Qt::FindDirectChildrenOnly))
        worker->wait();
}

void ToolPathLoader::read(QSharedPointer<const JobFile> file)
{
    cancel();
    const int reading = ++generation;
    busy = true;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    cancelFlag = flag;
    // The worker holds the file, and with it the mapping it reads, until it
    // is done.
    QThread *worker = QThread::create([this, file, reading, flag] {
        QString error;
        QSharedPointer<const ToolPath> path;
        if (!file) {
            error = QStringLiteral("No job file to read.");
        } else if (!file->isReadable()) {
            error = QStringLiteral("The job file changed on disk; open it again.");
        } else {
            ToolPathParser parser(file->data() + file->textStart(),
                                  file->fileSize() - file->textStart());
            QElapsedTimer sinceProgress; // the first report goes out at once
            while (parser.parseChunk()) {
                if (flag->load())
                    return; // cancel() has said so already
                // A file cut short on disk takes the mapped pages past its
                // new end with it: reading them would kill the program.
                if (!file->isReadable()) {
                    error = QStringLiteral("The job file changed on disk; open it again.");
                    break;
                }
                if (sinceProgress.isValid() && sinceProgress.elapsed() < ProgressIntervalMs)
                    continue;
                sinceProgress.start();
                const double share = double(parser.parsedBytes())
                    / double(std::max<qint64>(1, parser.totalBytes()));
                deliver(reading, [this, share] { emit progressed(share); });
            }
            if (error.isEmpty() && parser.failed())
                error = parser.errorMessage();
            if (error.isEmpty())
                path = QSharedPointer<const ToolPath>(new ToolPath(parser.takePath()));
        }
        if (flag->load())
            return;
        deliver(reading, [this, path, error] {
            busy = false;
            if (path)
                emit loaded(path);
            else
                emit failed(error);
        });
    });
    worker->setParent(this);
    worker->setObjectName(QStringLiteral("job path reading"));
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void ToolPathLoader::cancel()
{
    if (!busy)
        return;
    cancelFlag->store(true);
    ++generation;
    busy = false;
    emit cancelled();
}

void ToolPathLoader::deliver(int from, std::function<void()> report)
{
    QMetaObject::invokeMethod(
        this,
        [this, from, report] {
            if (from == generation)
                report();
        },
        Qt::QueuedConnection);
}
