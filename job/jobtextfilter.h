// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBTEXTFILTER_H
#define JOBTEXTFILTER_H

#include <QByteArray>
#include <QString>

// The rules a caller's job text passes before any of it is sent, for a text
// typed or dropped as a whole and for a job file read line by line.
//
// The firmware acts on "!" (stop), "~" (resume) and "?" (status) the moment
// they arrive, wherever they stand, comments included: a comment such as
// "(engraving done!)" would halt the machine mid-job. So, as G-code senders
// commonly do:
// - comments are removed: "(" to its matching ")" on the same line, nested
//   parentheses included ("(a (b) c)" goes whole), and ";" to the end of the
//   line; a ";" inside parentheses, and a "(" after a ";", are part of the
//   comment;
// - white space (and a byte order mark) at either end of a line is dropped,
//   and a line left with nothing to send is dropped whole;
// - a "!", "~" or "?" outside a comment refuses the job, naming its line and
//   column: it is not G-code, and whatever the author meant by it, sending it
//   would act on the machine instead;
// - a "(" not closed on its line and a ")" that closes nothing refuse the
//   job: the comment's extent would be a guess;
// - a control byte (JobTextCheck::isForbidden) refuses the job wherever it
//   stands, comments included: it marks a file that is no text;
// - bytes that are not UTF-8 refuse the job outside comments (inside, they
//   go with the comment);
// - a line longer than MaxLineBytes refuses the job: no G-code line comes
//   near it, so the file is no G-code, and reading it stays bounded.
// Settings lines such as "$32=1" and program marks such as "%" are ordinary
// lines and go as they stand.
//
// Lines end at a line feed, a carriage return, or a carriage return followed
// by a line feed; the line end is not part of the line, and the kept lines
// are joined with line feeds. Lines and columns count from 1, columns in the
// characters of the line as a text box shows them (UTF-16 units). A byte
// order mark at the very start of the text is not part of it.
class JobTextFilter
{
public:
    enum Problem {
        NoProblem,
        ControlByte,
        RealtimeCharacter,
        UnclosedComment,
        UnopenedComment,
        NotUtf8,
        LineTooLong,
    };

    // The longest line taken, in bytes without its line end.
    static constexpr int MaxLineBytes = 64 * 1024;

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
    // 6"); empty for NoProblem.
    static QString where(Problem problem, qint64 lineNumber, int columnNumber, uint value);
    // The refusal of the job, for the user; empty for NoProblem.
    static QString message(Problem problem, qint64 lineNumber, int columnNumber, uint value);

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
    QString where() const { return where(found, line, column, foundValue); }
    QString message() const { return message(found, line, column, foundValue); }

private:
    QByteArray kept;
    qint64 keptLines = 0;
    Problem found = NoProblem;
    qint64 line = 0;
    int column = 0;
    uint foundValue = 0;
};

#endif // JOBTEXTFILTER_H
