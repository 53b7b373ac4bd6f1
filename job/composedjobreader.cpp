// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/composedjobreader.h"

#include "job/jobtextfilter.h"

// Turns a composed job into bytes by stepping through its parts in order: head, file lines,
// closing lines, end. Between calls, part and offset hold the place, so each appendTo carries on
// where the last one stopped. File lines go through the same filter again as they are read, and
// through appendReplaced when the job replaces "G30".
ComposedJobReader::ComposedJobReader(const ComposedJob &job)
    : job(job)
    , part(job.isNull() ? End : Head)
    , offset(job.isNull()                    ? 0
                 : job.firstLineOffset() < 0 ? job.file()->textStart()
                                             : job.firstLineOffset())
{
    line.reserve(1024); // kept across lines: truncating a reserved array keeps its room
}

bool ComposedJobReader::appendTo(QByteArray *buffer, qint64 wanted)
{
    // A null job starts at End, so this return also guards the dereference below.
    if (part == End)
        return true;
    const JobFile &file = *job.file();
    if (part != Closing && !file.isUnchanged())
        return false;
    const int before = buffer->size();
    const qint64 size = file.fileSize();
    const bool replacing = !job.g30Replacement().isEmpty();
    while (part != End && buffer->size() - before < wanted) {
        switch (part) {
        case Head:
            buffer->append(job.head());
            part = Lines;
            break;
        case Lines: {
            if (offset >= size) {
                part = Closing;
                break;
            }
            const int lineStart = buffer->size();
            QByteArray *kept = replacing ? &line : buffer;
            if (replacing)
                line.truncate(0);
            const JobTextFilter::Line read
                = JobTextFilter::filterLine(file.data() + offset, size - offset, kept);
            // A line the check passed no longer passes: the file changed.
            if (read.problem != JobTextFilter::NoProblem) {
                // Drops the whole call's output, not just this line; part and offset may have
                // moved on, so the call cannot be repeated.
                buffer->truncate(before);
                return false;
            }
            if (replacing && !line.isEmpty())
                appendReplaced(buffer);
            // A line the filter leaves empty gets no line feed and so vanishes from the job.
            if (buffer->size() > lineStart)
                buffer->append('\n');
            // No line end means the last line. Otherwise offset 100, length 12 and a two-byte end
            // give 114.
            offset = read.endLength == 0 ? size : offset + read.length + read.endLength;
            break;
        }
        case Closing:
            buffer->append(job.closingLines());
            part = End;
            break;
        case End:
            break;
        }
    }
    return true;
}

void ComposedJobReader::appendReplaced(QByteArray *buffer) const
{
    const char *text = line.constData();
    const int size = line.size();
    int from = 0;
    // The search runs over line, not over the output, so a replacement that itself holds "G30" is
    // not replaced again.
    for (int at; (at = line.indexOf("G30", from)) >= 0; from = at + 3) {
        buffer->append(text + from, at - from);
        buffer->append(job.g30Replacement());
    }
    buffer->append(text + from, size - from);
}
