// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBTEXTFILTER_H
#define JOBTEXTFILTER_H

#include "job/gcodelexer.h"
#include "job/jobrefusal.h"

#include <QByteArray>
#include <QString>

// The rules a caller's job text passes before any of it is sent, for a text
// typed or dropped as a whole and for a job file read line by line: what is
// sent of each line, and what refuses the job, are GcodeLexer's (comments
// removed, only plain text, no realtime characters); a whole text is also
// read by GcodeInterpreter, whose refusals (a "*" checksum, an arc outside
// the XY plane, text after M2/M30, numbers out of range) refuse it too, so
// that a text is sent only as it would be drawn.
//
// The kept lines are joined with line feeds. Lines and columns count from
// 1, columns in the characters of the line as a text box shows them (UTF-16
// units). A byte order mark at the very start of the text is not part of it.
class JobTextFilter
{
public:
    using Problem = GcodeLexer::Problem;
    static constexpr Problem NoProblem = GcodeLexer::NoProblem;
    static constexpr Problem ControlByte = GcodeLexer::ControlByte;
    static constexpr Problem RealtimeCharacter = GcodeLexer::RealtimeCharacter;
    static constexpr Problem UnclosedComment = GcodeLexer::UnclosedComment;
    static constexpr Problem UnopenedComment = GcodeLexer::UnopenedComment;
    static constexpr Problem NotPlainText = GcodeLexer::NotPlainText;
    static constexpr Problem LineTooLong = GcodeLexer::LineTooLong;
    static constexpr Problem NoNumber = GcodeLexer::NoNumber;
    static constexpr Problem NumberTooLong = GcodeLexer::NumberTooLong;
    static constexpr Problem UnexpectedCharacter = GcodeLexer::UnexpectedCharacter;
    static constexpr Problem Checksum = GcodeLexer::Checksum;
    // A command the interpreter refuses; detail() says why.
    static constexpr Problem BadCommand = GcodeLexer::BadCommand;

    // The longest line taken, in bytes without its line end.
    static constexpr int MaxLineBytes = GcodeLexer::MaxLineBytes;

    // What filterLine found in one line.
    struct Line
    {
        Problem problem = NoProblem;
        // Where the problem stands (the opening "(" of an unclosed comment)
        // and the byte or character there; 0 when there is none.
        int column = 0;
        uint value = 0;
        // Bytes of the line and of its line end (0 at the end of the text, 1,
        // or 2 for CR LF); both 0 when the line has a problem.
        qint64 length = 0;
        int endLength = 0;
    };

    // Reads the line that starts at data (at most size bytes, up to its line
    // end) and appends what it has to send to *kept: nothing when it has
    // nothing to send or a problem.
    static Line filterLine(const char *data, qint64 size, QByteArray *kept);
    // Bytes of a byte order mark at the start of data: 3 or 0.
    static int byteOrderMarkLength(const char *data, qint64 size);
    // Occurrences of "G30" (go to the stored position) in a kept text.
    static qint64 countG30(const char *data, qint64 size);

    // Names a problem and its place ("control byte 0x13 at line 2, column
    // 6"); empty for NoProblem. For BadCommand, detail is what the
    // interpreter said and a column of 0 names the line alone.
    static QString where(Problem problem, qint64 lineNumber, int columnNumber, uint value,
                         const QString &detail = QString());
    // The same as its line, column (0: the whole line) and reason; null for
    // NoProblem.
    static JobRefusal refusal(Problem problem, qint64 lineNumber, int columnNumber, uint value,
                              const QString &detail = QString());
    // The refusal of the job, for the user; empty for NoProblem.
    static QString message(Problem problem, qint64 lineNumber, int columnNumber, uint value,
                           const QString &detail = QString());

    // The rules over a whole text.
    explicit JobTextFilter(const QString &text);
    explicit JobTextFilter(const QByteArray &utf8);

    bool isClean() const { return found == NoProblem; }
    // The kept lines joined with line feeds, without one after the last;
    // empty when refused.
    QString text() const { return QString::fromUtf8(kept); }
    QByteArray utf8() const { return kept; }
    qint64 keptLineCount() const { return keptLines; }

    Problem problem() const { return found; }
    qint64 lineNumber() const { return line; }
    int columnNumber() const { return column; }
    uint value() const { return foundValue; }
    QString detail() const { return foundDetail; }
    QString where() const { return where(found, line, column, foundValue, foundDetail); }
    QString message() const { return message(found, line, column, foundValue, foundDetail); }

private:
    QByteArray kept;
    qint64 keptLines = 0;
    Problem found = NoProblem;
    qint64 line = 0;
    int column = 0;
    uint foundValue = 0;
    QString foundDetail;
};

#endif // JOBTEXTFILTER_H
