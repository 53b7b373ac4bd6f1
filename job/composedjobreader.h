// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef COMPOSEDJOBREADER_H
#define COMPOSEDJOBREADER_H

#include "job/composedjob.h"

#include <QByteArray>

// Reads a composed job's bytes in order, a bounded piece at a time, straight
// from the file's mapping: the streaming engine keeps only a window of the
// job, never all of it.
class ComposedJobReader
{
public:
    explicit ComposedJobReader(const ComposedJob &job);

    bool atEnd() const { return part == End; }
    // Appends the job's next bytes to *buffer: whole lines, at least wanted
    // bytes unless the job ends first. False, with nothing appended, when
    // the file changed since it was checked: what follows can no longer be
    // trusted to be the job that was checked, and the reader is done with.
    bool appendTo(QByteArray *buffer, qint64 wanted);

private:
    // Appends one kept line with its "G30" words replaced.
    void appendReplaced(QByteArray *buffer) const;

    enum Part { Head, Lines, Closing, End };

    ComposedJob job;
    Part part = Head;
    qint64 offset = 0;
    QByteArray line;
};

#endif // COMPOSEDJOBREADER_H
