// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/jobtextfilter.h"

#include "job/gcodeinterpreter.h"

// Takes job text through GcodeLexer line by line and turns what it finds into kept bytes or a
// refusal. filterLine() serves callers that walk the text themselves; the constructor walks a
// whole text and also runs each line through one GcodeInterpreter. The first problem ends that
// walk, and where(), refusal() and message() put it into words.
JobTextFilter::Line JobTextFilter::filterLine(const char *data, qint64 size, QByteArray *kept)
{
    // Kept between calls: a line's words then need no new memory.
    static thread_local GcodeLexer::Line read;
    GcodeLexer::readLine(data, size, &read, kept);
    Line line;
    line.problem = read.problem;
    line.column = read.column;
    line.value = read.value;
    line.length = read.length;
    line.endLength = read.endLength;
    return line;
}

int JobTextFilter::byteOrderMarkLength(const char *data, qint64 size)
{
    return GcodeLexer::byteOrderMarkLength(data, size);
}

qint64 JobTextFilter::countG30(const char *data, qint64 size)
{
    qint64 count = 0;
    // Stops where three bytes no longer fit, so a shorter text counts 0.
    for (qint64 i = 0; i + 2 < size; ++i) {
        if (data[i] == 'G' && data[i + 1] == '3' && data[i + 2] == '0') {
            ++count;
            // With the loop's own step this passes the whole match: "G30G30" counts 2.
            i += 2;
        }
    }
    return count;
}

// BadCommand takes its reason from detail, since the interpreter found it and not the lexer.
// LineTooLong gives column 0 because the whole line is at fault.
JobRefusal JobTextFilter::refusal(Problem problem, qint64 lineNumber, int columnNumber, uint value,
                                  const QString &detail)
{
    switch (problem) {
    case NoProblem:
        return JobRefusal();
    case BadCommand:
        return JobRefusal(lineNumber, columnNumber, detail);
    case LineTooLong:
        return JobRefusal(lineNumber, 0,
                          GcodeLexer::reason(problem, lineNumber, columnNumber, value));
    default:
        return JobRefusal(lineNumber, columnNumber,
                          GcodeLexer::reason(problem, lineNumber, columnNumber, value));
    }
}

QString JobTextFilter::where(Problem problem, qint64 lineNumber, int columnNumber, uint value,
                             const QString &detail)
{
    if (problem != BadCommand)
        return GcodeLexer::where(problem, lineNumber, columnNumber, value);
    if (columnNumber > 0)
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "%1 at line %2, column %3"))
            .arg(detail)
            .arg(lineNumber)
            .arg(columnNumber);
    return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "%1 at line %2"))
        .arg(detail)
        .arg(lineNumber);
}

QString JobTextFilter::message(Problem problem, qint64 lineNumber, int columnNumber, uint value,
                               const QString &detail)
{
    if (problem == NoProblem)
        return QString();
    return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Job refused: %1; nothing was sent."))
        .arg(where(problem, lineNumber, columnNumber, value, detail));
}

JobTextFilter::JobTextFilter(const QString &text)
    : JobTextFilter(text.toUtf8())
{
}

JobTextFilter::JobTextFilter(const QByteArray &utf8)
{
    const char *data = utf8.constData();
    const qint64 size = utf8.size();
    qint64 at = byteOrderMarkLength(data, size);
    GcodeLexer::Line read;
    // One interpreter for the whole text, so what a line sets still holds for the lines after it.
    GcodeInterpreter interpreter;
    for (qint64 number = 1; at < size; ++number) {
        const int before = kept.size();
        GcodeLexer::readLine(data + at, size - at, &read, &kept);
        if (read.problem == NoProblem && !interpreter.execute(read, number)) {
            read.problem = BadCommand;
            read.column = interpreter.errorColumn();
            foundDetail = interpreter.error();
        }
        // Must return before the step below: a line with a problem may have length 0, and the loop
        // would then read it again without end.
        if (read.problem != NoProblem) {
            found = read.problem;
            line = number;
            column = read.column;
            foundValue = read.value;
            // Drops the good lines before the problem as well, so a refused text leaves nothing to
            // send.
            kept = QByteArray();
            keptLines = 0;
            return;
        }
        // Only a line that added bytes gets a line feed: "G21", "(note)", "M5" become "G21\nM5",
        // with keptLines 2.
        if (kept.size() > before) {
            kept.append('\n');
            ++keptLines;
        }
        at += read.length + read.endLength;
        if (read.endLength == 0)
            break;
    }
    // Takes off the line feed after the last kept line; with nothing kept there is nothing to
    // take.
    kept.chop(1);
}
