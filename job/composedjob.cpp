// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/composedjob.h"

#include "job/jobresume.h"

// Builds a job from a shared file and the text around it, then works out its size and progress by
// arithmetic on the file's own totals. The copies made by withClosingLines and resumedAt leave the
// original as it was. A resumed copy stores what the file sends before its first line, and the
// counting methods take that into account, so those fields must change together.
ComposedJob::ComposedJob(QSharedPointer<const JobFile> file, const QByteArray &head,
                         const QByteArray &g30Replacement)
    : jobFile(std::move(file))
    , headLines(head)
    , replacement(g30Replacement)
{
}

ComposedJob ComposedJob::withClosingLines(const QByteArray &lines) const
{
    ComposedJob job = *this;
    job.closing = lines;
    return job;
}

ComposedJob ComposedJob::resumedAt(const JobResume &resume) const
{
    if (!jobFile || !resume.isValid())
        return ComposedJob();
    ComposedJob job = *this;
    job.headLines += resume.preamble();
    if (resume.fileLine() <= 1)
        return job;
    job.linesBefore = resume.sentLinesBefore();
    job.bytesBefore = resume.sentBytesBefore();
    job.g30sBefore = resume.g30sBefore();
    job.firstLine = resume.fileLine();
    job.firstOffset = resume.lineOffset();
    return job;
}

int ComposedJob::extraLinesPerG30() const
{
    return replacement.isEmpty() ? 0 : replacement.count('\n');
}

qint64 ComposedJob::byteCount() const
{
    if (!jobFile)
        return 0;
    // "G30" is three bytes, so a 10-byte replacement adds 7 for each one; an empty replacement
    // keeps the word and adds 0, not -3.
    const qint64 growth = replacement.isEmpty() ? 0 : replacement.size() - 3;
    return headLines.size() + jobFile->byteCount() - bytesBefore
        + (jobFile->g30Count() - g30sBefore) * growth + closing.size();
}

qint64 ComposedJob::lineCount() const
{
    if (!jobFile)
        return 0;
    return headLines.count('\n') + jobFile->lineCount() - linesBefore
        + (jobFile->g30Count() - g30sBefore) * extraLinesPerG30() + closing.count('\n');
}

qint64 ComposedJob::fileLineReached(qint64 linesCounted) const
{
    if (!jobFile)
        return 0;
    // The engine takes a line holding "~" off its counts once written.
    const qint64 headCounted = headLines.count('\n') - headLines.count('~');
    // With 3 head lines, one holding "~", 2 are counted: a count of 5 then means 3 file lines
    // done, asked for below as index 2.
    const qint64 fileLinesDone = linesCounted - headCounted;
    if (fileLinesDone <= 0)
        return 0;
    // Counted from the file's start, the lines left out included.
    return jobFile->fileLineOfSentLine(
        linesBefore + g30sBefore * extraLinesPerG30() + fileLinesDone - 1, extraLinesPerG30());
}
