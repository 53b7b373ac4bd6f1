// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBFILE_H
#define JOBFILE_H

#include "job/jobrefusal.h"
#include "job/toolpath.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QFile;

// A G-code job file, checked and ready to be sent. Opening copies the file
// into a private snapshot (an anonymous memory file, memfd, sealed against
// change, not the heap), read with plain reads while its size and time are
// watched, and maps that: the user's file may then be rewritten, cut short
// or deleted without changing or endangering the job. The snapshot is read
// once to check it against the job text rules (JobTextFilter) and to count
// what it sends. What the program keeps of it besides the snapshot is a
// sparse index, one mark every few hundred lines, from which the lines sent
// are mapped back to the file's own line numbers. The check is the reading
// that draws (ToolPathParser): one pass over the file gives both the lines
// it sends and its path.
//
// Once made it does not change, so one object is shared, through a
// QSharedPointer<const JobFile>, by the window that opened it and the
// streaming engine on the machine's thread, without copies or locks; the
// snapshot goes with the last reference.
class JobFile
{
public:
    // Bytes read so far of all, while the file is checked.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // Opens, maps and checks the file at path; null with *error saying why
    // when it cannot be sent (naming line and column where there is one),
    // or when *cancel became true meanwhile; *refusal gives the same with
    // its line and column apart. Reads the whole file: call it on a worker
    // thread (JobFileLoader does).
    static QSharedPointer<const JobFile> open(const QString &path, QString *error,
                                              const std::atomic<bool> *cancel = nullptr,
                                              const Progress &progress = Progress(),
                                              JobRefusal *refusal = nullptr);
    // The same checks over a text held in memory (UTF-8), for a job that is
    // not in a file.
    static QSharedPointer<const JobFile> fromText(const QByteArray &utf8, QString *error);

    ~JobFile();
    JobFile(const JobFile &) = delete;
    JobFile &operator=(const JobFile &) = delete;

    // The file's path; empty for a text held in memory.
    QString path() const { return filePath; }
    // Bytes and lines of the file as it stands.
    qint64 fileSize() const { return size; }
    qint64 fileLineCount() const { return fileLines; }
    // Lines it sends (comments removed, empty lines dropped), their bytes
    // with a line feed each, and the "G30" words among them.
    qint64 lineCount() const { return keptLines; }
    qint64 byteCount() const { return keptBytes; }
    qint64 g30Count() const { return g30s; }
    // The file line of the last line it sends.
    qint64 lastSentFileLine() const { return lastKeptFileLine; }
    // The program's own memory for this job besides the snapshot, in bytes
    // (its index; the path is ToolPath::heapBytes()).
    qint64 indexBytes() const;

    // The job's path, drawn in the same pass as the check; null, with
    // toolPathError() saying why, when it cannot be drawn (too many moves
    // for the file's size) or the check was not run to the end.
    QSharedPointer<const ToolPath> toolPath() const { return drawn; }
    QString toolPathError() const { return drawError; }
    // The same with its line apart.
    JobRefusal toolPathRefusal() const { return drawRefusal; }

    // Whether the job's bytes are still the ones checked, and can be read:
    // always, as they are a snapshot (kept for the callers that ask).
    bool isUnchanged() const { return true; }
    bool isReadable() const { return true; }
    // Whether the file on disk is no longer the one the snapshot was taken
    // of (changed, replaced or gone): one stat() of its path, cheap enough
    // to ask whenever the window shows itself. False for a text held in
    // memory.
    bool changedOnDisk() const;

    // The file's bytes (valid while the object lives and isReadable()),
    // and where its text starts (after a byte order mark).
    const char *data() const { return bytes; }
    qint64 textStart() const { return start; }

    // The file line (1-based) of the line sent as number sent (0-based),
    // counting the file's lines as they are sent, where each "G30" adds
    // extraLinesPerG30 lines (the lines of its replacement beyond the first).
    // Past the last, the last line sent; -1 when the file is no longer
    // readable or no longer holds the line.
    qint64 fileLineOfSentLine(qint64 sent, int extraLinesPerG30) const;

    // Up to count of the file's lines as they stand from line first
    // (1-based), for showing; empty when the file is no longer readable.
    QStringList fileLinesFrom(qint64 first, int count) const;

private:
    // Where a line starts, with what comes before it.
    struct Mark
    {
        qint64 offset;
        qint64 fileLine;
        qint64 keptLines;
        qint64 g30s;
    };

    JobFile() = default;
    bool check(QString *error, JobRefusal *refusal, const std::atomic<bool> *cancel,
               const Progress &progress);
    // The mark at or before the line with the given count of sent lines (or
    // file line) before it.
    const Mark &markBeforeSent(qint64 sent, int extraLinesPerG30) const;
    const Mark &markBeforeLine(qint64 fileLine) const;

    QString filePath;
    void *mapping = nullptr;
    QByteArray memory;
    const char *bytes = nullptr;
    qint64 size = 0;
    qint64 start = 0;
    // The file's size and modification time (ns) when it was mapped.
    qint64 statSize = 0;
    qint64 statModified = 0;
    qint64 statDevice = 0;
    qint64 statInode = 0;
    qint64 fileLines = 0;
    qint64 keptLines = 0;
    qint64 keptBytes = 0;
    qint64 g30s = 0;
    qint64 lastKeptFileLine = 0;
    std::vector<Mark> marks;
    QSharedPointer<const ToolPath> drawn;
    QString drawError;
    JobRefusal drawRefusal;
};

Q_DECLARE_METATYPE(QSharedPointer<const JobFile>)

#endif // JOBFILE_H
