// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/jobfile.h"

#include "job/jobtextfilter.h"
#include "job/toolpathparser.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <QScopeGuard>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often the check looks at the cancel flag and the file's state and
// reports progress: every mebibyte, a few milliseconds of work.
constexpr qint64 StepBytes = 1024 * 1024;
// A mark at least every so many lines sent, and every so many bytes (for
// files of long comments): a lookup reads at most that much of the file.
constexpr qint64 MarkEveryLines = 512;
constexpr qint64 MarkEveryBytes = 256 * 1024;
// The piece of the file each read copies into the snapshot.
constexpr qint64 CopyBytes = 1024 * 1024;

// Joins seconds and nanoseconds in one number, so that changes within the same second can be told
// apart where the file system records them.
qint64 modifiedNs(const struct stat &status)
{
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

} // namespace

// Only a job from open() has a mapping. size is also the length that was mapped, so it must not
// change once the mapping exists.
JobFile::~JobFile()
{
    if (mapping)
        ::munmap(mapping, size_t(size));
}

// Copies the file into anonymous memory, maps the copy and has check() read it; a failure at any
// step returns a null pointer. The first fstat() sets how much is copied, and a second one after
// the copy shows whether the file held still meanwhile.
QSharedPointer<const JobFile> JobFile::open(const QString &path, QString *error,
                                            const std::atomic<bool> *cancel,
                                            const Progress &progress, JobRefusal *refusal)
{
    const auto fail = [error, refusal](const QString &why) {
        if (error)
            *error = why;
        if (refusal)
            *refusal = JobRefusal(0, 0, why);
        return QSharedPointer<const JobFile>();
    };
    if (path.isEmpty())
        return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "No file chosen.")));
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file does not exist.")));
    if (info.isDir())
        return fail(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "This is a folder, not a job file.")));
    // Opening a pipe would wait for a writer; a device is no job either.
    if (!info.isFile())
        return fail(QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "This is not a regular file, so it holds no job.")));
    const QString changed = QStringLiteral(
        QT_TRANSLATE_NOOP("MachineText", "The file changed while it was read; open it again."));

    QSharedPointer<JobFile> job(new JobFile);
    job->filePath = path;
    const QByteArray name = QFile::encodeName(path);
    const int in = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file cannot be read: %1."))
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    struct stat status;
    // Asks about the open descriptor, not the path, so size and time belong to the file being read
    // even if another takes its name meanwhile.
    if (::fstat(in, &status) != 0)
        return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file cannot be read.")));
    job->size = status.st_size;
    job->statSize = status.st_size;
    job->statModified = modifiedNs(status);
    job->statDevice = qint64(status.st_dev);
    job->statInode = qint64(status.st_ino);
    if (job->size == 0)
        return fail(QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "The file is empty: nothing to send.")));

    // The job is a private copy, read with plain reads: the user's file may
    // be rewritten or cut short at any time (a CAM program exporting again
    // in place does), which would kill a program that maps it.
    const int copy = ::memfd_create("lensivo-job", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0)
        return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file cannot be read: %1."))
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    const auto closeCopy = qScopeGuard([copy] { ::close(copy); });
    std::unique_ptr<char[]> buffer(new char[CopyBytes]);
    // Reads no further than the size first seen, so a growing file cannot keep the loop going.
    // pread() gets its offset from done, so an interrupted call is simply repeated.
    for (qint64 done = 0; done < job->size;) {
        const ssize_t got = ::pread(in, buffer.get(),
                                    size_t(std::min<qint64>(CopyBytes, job->size - done)), done);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes before size is reached means the file has become shorter.
        if (got <= 0)
            return fail(changed);
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(copy, buffer.get() + written, size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return fail(
                    QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file cannot be read: %1."))
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
            written += put;
        }
        done += got;
        if (cancel && cancel->load(std::memory_order_relaxed))
            return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Cancelled.")));
        // The copy gets the first quarter of the progress and checkProgress the rest: for 8 MiB
        // the copy reports up to 2 MiB and the check goes on from there to 8.
        if (progress)
            progress(done / 4, job->size);
    }
    // What was copied is the file as it stood only if it did not change
    // meanwhile.
    if (::fstat(in, &status) != 0 || status.st_size != job->statSize
        || modifiedNs(status) != job->statModified)
        return fail(changed);
    ::fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // The mapping stays valid after closeCopy closes the descriptor; the destructor ends it.
    void *mapped = ::mmap(nullptr, size_t(job->size), PROT_READ, MAP_SHARED, copy, 0);
    if (mapped == MAP_FAILED)
        return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file cannot be read: %1."))
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Set before check() runs, so that a job refused there is still unmapped when its pointer
    // goes.
    job->mapping = mapped;
    job->bytes = static_cast<const char *>(mapped);
    const auto checkProgress = [&progress](qint64 done, qint64 total) {
        if (progress)
            progress(total / 4 + done * 3 / 4, total);
    };
    if (!job->check(error, refusal, cancel, checkProgress))
        return QSharedPointer<const JobFile>();
    return job;
}

// bytes points into the job's own memory member, which must therefore stay unchanged as long as
// the job lives. filePath stays empty, which tells changedOnDisk() that there is no file to
// compare.
QSharedPointer<const JobFile> JobFile::fromText(const QByteArray &utf8, QString *error)
{
    QSharedPointer<JobFile> job(new JobFile);
    job->memory = utf8;
    job->bytes = job->memory.constData();
    job->size = job->memory.size();
    if (job->size == 0) {
        if (error)
            *error = QStringLiteral(
                QT_TRANSLATE_NOOP("MachineText", "The job is empty: nothing to send."));
        return QSharedPointer<const JobFile>();
    }
    if (!job->check(error, nullptr, nullptr, Progress()))
        return QSharedPointer<const JobFile>();
    return job;
}

// The parser reads the text once, and its callback counts lines and sets marks on the way. A
// problem in the text fails the check; a parser failure without one costs only the drawing, and
// the remaining lines are then read with filterLine().
bool JobFile::check(QString *error, JobRefusal *refusal, const std::atomic<bool> *cancel,
                    const Progress &progress)
{
    const auto fail = [error, refusal](const QString &why, const JobRefusal &where = JobRefusal()) {
        if (error)
            *error = why;
        if (refusal)
            *refusal = where.isNull() ? JobRefusal(0, 0, why) : where;
        return false;
    };
    start = JobTextFilter::byteOrderMarkLength(bytes, size);
    marks.push_back({start, 1, 0, 0});
    ToolPathParser parser(bytes, size);
    parser.setLineSeen([this](qint64 line, const QByteArray &sent, qint64 next) {
        ++fileLines;
        if (!sent.isEmpty()) {
            ++keptLines;
            keptBytes += sent.size() + 1;
            g30s += JobTextFilter::countG30(sent.constData(), sent.size());
            lastKeptFileLine = line;
        }
        const Mark &mark = marks.back();
        // A mark points at the start of the next line and holds the counts of what came before it.
        // At the end of the text no line follows, so none is set. The reference mark must not be
        // used after push_back(), which may move the vector's contents.
        if (next < size
            && (keptLines - mark.keptLines >= MarkEveryLines
                || next - mark.offset >= MarkEveryBytes))
            marks.push_back({next, line + 1, keptLines, g30s});
    });
    qint64 nextStep = StepBytes;
    while (parser.parseChunk()) {
        if (parser.parsedBytes() < nextStep)
            continue;
        nextStep = parser.parsedBytes() + StepBytes;
        if (cancel && cancel->load(std::memory_order_relaxed))
            return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Cancelled.")));
        if (progress)
            progress(parser.parsedBytes(), size);
    }
    if (parser.failed() && parser.errorProblem() != GcodeLexer::NoProblem)
        return fail(
            JobTextFilter::message(parser.errorProblem(), parser.errorLine(), parser.errorColumn(),
                                   parser.errorValue(), parser.errorDetail()),
            JobTextFilter::refusal(parser.errorProblem(), parser.errorLine(), parser.errorColumn(),
                                   parser.errorValue(), parser.errorDetail()));
    if (keptLines == 0)
        return fail(QStringLiteral(QT_TRANSLATE_NOOP(
            "MachineText",
            "The file holds no G-code, only comments and blank lines: nothing to send.")));
    if (parser.failed()) {
        // The job is fit to send, but too large to draw: count the rest.
        drawError = parser.errorMessage();
        drawRefusal = JobRefusal(parser.errorLine(), 0, parser.errorReason());
        QByteArray kept;
        kept.reserve(1024);
        // Goes on after the line the parser stopped at, with the same counting and the same rule
        // for marks as the callback above. The two must stay alike, or lookups beyond this point
        // give wrong lines.
        qint64 at = parser.parsedBytes();
        for (qint64 line = parser.errorLine() + 1; at < size; ++line) {
            // Unlike clear(), this keeps the reserved memory for the next line.
            kept.truncate(0);
            const JobTextFilter::Line read
                = JobTextFilter::filterLine(bytes + at, size - at, &kept);
            if (read.problem != JobTextFilter::NoProblem)
                return fail(JobTextFilter::message(read.problem, line, read.column, read.value),
                            JobTextFilter::refusal(read.problem, line, read.column, read.value));
            ++fileLines;
            if (!kept.isEmpty()) {
                ++keptLines;
                keptBytes += kept.size() + 1;
                g30s += JobTextFilter::countG30(kept.constData(), kept.size());
                lastKeptFileLine = line;
            }
            at += read.length + read.endLength;
            if (read.endLength == 0)
                break;
            const Mark &mark = marks.back();
            if (at < size
                && (keptLines - mark.keptLines >= MarkEveryLines
                    || at - mark.offset >= MarkEveryBytes))
                marks.push_back({at, line + 1, keptLines, g30s});
        }
    } else {
        // Set only when the parser got through the whole text; otherwise drawError and drawRefusal
        // say why there is no drawing.
        drawn = QSharedPointer<const ToolPath>(new ToolPath(parser.takePath()));
    }
    marks.shrink_to_fit();
    if (progress)
        progress(size, size);
    return true;
}

// Counts the marks by capacity, the memory they really hold; the job's text and the drawn path are
// left out.
qint64 JobFile::indexBytes() const
{
    return qint64(sizeof(JobFile) + marks.capacity() * sizeof(Mark));
}

// Device and inode catch a file replaced by another of the same size and time. A path that can no
// longer be looked up counts as changed.
bool JobFile::changedOnDisk() const
{
    if (filePath.isEmpty())
        return false;
    struct stat status;
    if (::stat(QFile::encodeName(filePath).constData(), &status) != 0)
        return true;
    return status.st_size != statSize || modifiedNs(status) != statModified
        || qint64(status.st_dev) != statDevice || qint64(status.st_ino) != statInode;
}

const JobFile::Mark &JobFile::markBeforeSent(qint64 sent, int extraLinesPerG30) const
{
    const auto after = std::upper_bound(
        marks.begin(), marks.end(), sent, [extraLinesPerG30](qint64 value, const Mark &mark) {
            return value < mark.keptLines + extraLinesPerG30 * mark.g30s;
        });
    return *(after - 1); // the first mark has nothing before it
}

// Needs a fileLine of at least 1, the line of the first mark; fileLinesFrom() turns lower ones
// away.
const JobFile::Mark &JobFile::markBeforeLine(qint64 fileLine) const
{
    const auto after
        = std::upper_bound(marks.begin(), marks.end(), fileLine,
                           [](qint64 value, const Mark &mark) { return value < mark.fileLine; });
    return *(after - 1);
}

// Finds the nearest mark and filters lines from there until the count passes sent. A negative sent
// gives 0, one past the end the last line that sends something, and text that cannot be read or
// filtered gives -1.
qint64 JobFile::fileLineOfSentLine(qint64 sent, int extraLinesPerG30) const
{
    if (sent < 0)
        return 0;
    if (sent >= keptLines + extraLinesPerG30 * g30s)
        return lastKeptFileLine;
    if (!isReadable())
        return -1;
    const Mark &mark = markBeforeSent(sent, extraLinesPerG30);
    qint64 sentBefore = mark.keptLines + extraLinesPerG30 * mark.g30s;
    qint64 at = mark.offset;
    QByteArray kept;
    kept.reserve(1024);
    for (qint64 line = mark.fileLine; at < size; ++line) {
        kept.truncate(0);
        const JobTextFilter::Line read = JobTextFilter::filterLine(bytes + at, size - at, &kept);
        if (read.problem != JobTextFilter::NoProblem)
            return -1;
        if (!kept.isEmpty()) {
            sentBefore
                += 1 + extraLinesPerG30 * JobTextFilter::countG30(kept.constData(), kept.size());
            if (sent < sentBefore)
                return line;
        }
        at += read.length + read.endLength;
        if (read.endLength == 0)
            break;
    }
    return lastKeptFileLine;
}

// Returns the lines as they stand in the text, comments included. Fewer than count come back when
// the text ends first, and a line end at the very end adds no empty line.
QStringList JobFile::fileLinesFrom(qint64 first, int count) const
{
    QStringList lines;
    if (first < 1 || count <= 0 || !isReadable())
        return lines;
    const Mark &mark = markBeforeLine(first);
    qint64 at = mark.offset;
    for (qint64 line = mark.fileLine; at < size && lines.size() < count; ++line) {
        qint64 end = at;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        if (line >= first)
            lines << QString::fromUtf8(bytes + at, int(end - at));
        if (end >= size)
            break;
        // CR LF counts as one line end, as in GcodeLexer::readLine(); otherwise the line numbers
        // would drift apart from the lexer's.
        at = end + (bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}
