// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef COMPOSEDJOB_H
#define COMPOSEDJOB_H

#include "job/jobfile.h"

class JobResume;

#include <QByteArray>
#include <QMetaType>
#include <QSharedPointer>

// A job file as it goes to the machine: lines composed before it (the resume
// and driver-power lines), the file's lines as the job text rules leave them
// with every "G30" replaced when a replacement is given (user-origin mode),
// and closing lines after it; each line ended by a line feed. These are the
// bytes the streaming engine queues for the same text given whole.
//
// A small value: the file is shared, not copied, so it crosses to the
// machine's thread by a queued signal as it is.
class ComposedJob
{
public:
    ComposedJob() = default;
    // head: whole lines, each ended by a line feed. g30Replacement: the text
    // that takes the place of each "G30", or empty to leave them.
    ComposedJob(QSharedPointer<const JobFile> file, const QByteArray &head,
                const QByteArray &g30Replacement = QByteArray());

    // The same job with closing lines (each ended by a line feed) after the
    // file's lines.
    ComposedJob withClosingLines(const QByteArray &lines) const;
    // The same job taken up where resume (made from this job's file) puts
    // it: its preamble after the head lines, then the file's lines from the
    // resume's line on. Reads nothing: the resume counted what it leaves
    // out. Null when the resume is not valid.
    ComposedJob resumedAt(const JobResume &resume) const;
    // The first file line sent (1 unless taken up later), and where in the
    // file's bytes it starts (-1: at the text's start).
    qint64 firstFileLine() const { return firstLine; }
    qint64 firstLineOffset() const { return firstOffset; }

    bool isNull() const { return !jobFile; }
    const QSharedPointer<const JobFile> &file() const { return jobFile; }
    const QByteArray &head() const { return headLines; }
    const QByteArray &g30Replacement() const { return replacement; }
    const QByteArray &closingLines() const { return closing; }

    // Every byte it sends, and its line ends.
    qint64 byteCount() const;
    qint64 lineCount() const;

    // The file line (1-based) that a count of lines written or answered has
    // reached, counted as the streaming engine counts them (a line holding
    // "~" is not counted): 0 before the first of the file's lines, its last
    // line sent once they are all done, -1 when the file can no longer tell.
    qint64 fileLineReached(qint64 linesCounted) const;

private:
    // Lines each "G30" adds: those of its replacement beyond the first.
    int extraLinesPerG30() const;

    QSharedPointer<const JobFile> jobFile;
    QByteArray headLines;
    QByteArray replacement;
    QByteArray closing;
    qint64 firstLine = 1;
    qint64 firstOffset = -1;
    // What the file sends before firstLine: lines, bytes and "G30" words.
    qint64 linesBefore = 0;
    qint64 bytesBefore = 0;
    qint64 g30sBefore = 0;
};

Q_DECLARE_METATYPE(ComposedJob)

#endif // COMPOSEDJOB_H
