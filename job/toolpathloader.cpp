// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/toolpathloader.h"

#include "job/toolpathparser.h"

#include <QElapsedTimer>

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

ToolPathLoader::~ToolPathLoader() = default;

void ToolPathLoader::read(QSharedPointer<const JobFile> file)
{
    cancel();
    // The worker holds the file, and with it the mapping it reads, until it
    // is done.
    task.start(
        QStringLiteral("job path reading"),
        [this, file](const std::atomic<bool> &cancelled, int reading) {
            QString error;
            QSharedPointer<const ToolPath> path;
            if (!file) {
                error = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "No job file to read."));
            } else if (file->toolPath()) {
                // Drawn already, in the same pass as the check.
                path = file->toolPath();
            } else if (!file->toolPathError().isEmpty()) {
                error = file->toolPathError();
            } else if (!file->isReadable()) {
                error = QStringLiteral(QT_TRANSLATE_NOOP(
                    "MachineText", "The job file changed on disk; open it again."));
            } else {
                ToolPathParser parser(file->data() + file->textStart(),
                                      file->fileSize() - file->textStart());
                QElapsedTimer sinceProgress; // the first report goes out at once
                while (parser.parseChunk()) {
                    if (cancelled.load())
                        return; // cancel() has said so already
                    // A file cut short on disk takes the mapped pages past its
                    // new end with it: reading them would kill the program.
                    if (!file->isReadable()) {
                        error = QStringLiteral(QT_TRANSLATE_NOOP(
                            "MachineText", "The job file changed on disk; open it again."));
                        break;
                    }
                    if (sinceProgress.isValid() && sinceProgress.elapsed() < ProgressIntervalMs)
                        continue;
                    sinceProgress.start();
                    const double share = double(parser.parsedBytes())
                        / double(std::max<qint64>(1, parser.totalBytes()));
                    task.deliver(reading, [this, share] { emit progressed(share); });
                }
                if (error.isEmpty() && parser.failed())
                    error = parser.errorMessage();
                if (error.isEmpty())
                    path = QSharedPointer<const ToolPath>(new ToolPath(parser.takePath()));
            }
            if (cancelled.load())
                return;
            task.deliver(reading, [this, path, error] {
                task.finish();
                if (path)
                    emit loaded(path);
                else
                    emit failed(error);
            });
        });
}

void ToolPathLoader::cancel()
{
    if (task.cancel())
        emit cancelled();
}
