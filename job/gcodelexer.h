// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef GCODELEXER_H
#define GCODELEXER_H

#include <QByteArray>
#include <QString>

#include <vector>

// Splits a line of a job's text into what goes to the machine and its words.
//
// The firmware acts on some bytes the moment they arrive, wherever they
// stand, comments included: "!" (stop), "~" (resume), "?" (status), and on
// firmware of the GRBL line every byte from 0x80 up (0x84 safety door, 0x85
// jog cancel, 0x90 to 0x9D feed, rapid and laser power overrides, 0x9E
// spindle stop, 0xA0/0xA1 coolant toggles): "ä" is C3 A4 in UTF-8. So only
// plain text is sent, and comments never are:
// - comments are removed: "(" to its matching ")" on the same line, nested
//   parentheses included ("(a (b) c)" goes whole), and ";" to the end of the
//   line; a ";" inside parentheses, and a "(" after a ";", are part of the
//   comment. A line whose first character is "%" (the tape marks of old
//   programs, often followed by a title) is a comment as a whole;
// - spaces and tabs at either end of a line are dropped, and a line left
//   with nothing to send is dropped whole; a byte order mark at the start of
//   a line (files put together from others carry one) goes too;
// - outside comments, only printable ASCII (0x20 to 0x7E) and tab are
//   taken; any other byte refuses the job, naming it and what firmware of
//   the GRBL line makes of it;
// - a "!", "~" or "?" outside a comment refuses the job: sending it would
//   act on the machine instead of being read as G-code;
// - a "(" not closed on its line and a ")" that closes nothing refuse the
//   job: the comment's extent would be a guess;
// - a control byte (below 0x20 but tab, and DEL) refuses the job wherever it
//   stands, comments included: it marks a file that is no text;
// - a line longer than MaxLineBytes refuses the job: no G-code line comes
//   near it, and reading stays bounded.
//
// What is left is read as words: a letter (either case) and a number
// (optional sign, digits with at most one point, no exponent: "E" is a
// letter to the firmware), with blanks allowed anywhere in a word, as the
// firmware drops them. A "/" may start the line. A line starting with "$"
// is the firmware's own command and is not read as words, except a jog
// "$J=", whose words follow the "=". A character that belongs to no word,
// a letter without a number and a "*" checksum (the firmware takes none)
// refuse the line.
//
// Lines end at a line feed, a carriage return, or a carriage return followed
// by a line feed; the line end is not part of the line. Columns count from 1
// in the characters of the line as a text box shows them (UTF-16 units).
class GcodeLexer
{
public:
    enum Problem {
        NoProblem,
        ControlByte,
        RealtimeCharacter,
        UnclosedComment,
        UnopenedComment,
        NotPlainText,
        LineTooLong,
        NoNumber,
        NumberTooLong,
        UnexpectedCharacter,
        Checksum,
        // Not the lexer's: a command GcodeInterpreter refuses.
        BadCommand,
    };

    static constexpr int MaxLineBytes = 64 * 1024;
    // A number longer than this (blanks included) is refused rather than read.
    static constexpr int MaxNumberLength = 100;

    struct Word
    {
        char letter; // upper case
        double value;
        int column;
    };

    struct Line
    {
        enum Kind { Blank, Words, Command, Jog };

        Problem problem = NoProblem;
        // Where the problem stands (the opening "(" of an unclosed comment)
        // and the byte, character or letter there; 0 when there is none.
        int column = 0;
        uint value = 0;
        // Bytes of the line and of its line end (0 at the end of the text, 1,
        // or 2 for CR LF); both 0 when the line has a problem.
        qint64 length = 0;
        int endLength = 0;
        Kind kind = Blank;
        std::vector<Word> words;

        // Where each run of sent bytes between comments starts in the sent
        // text and in the line's columns: the words' columns come from them.
        struct Run
        {
            int kept;
            int column;
        };
        std::vector<Run> runs;
    };

    // Reads the line that starts at data (at most size bytes, up to its line
    // end) into *line (kept between calls, so that its words need no new
    // memory) and appends what it sends to *kept: nothing when it sends
    // nothing or has a problem.
    static void readLine(const char *data, qint64 size, Line *line, QByteArray *kept);
    // Bytes of a byte order mark at the start of data: 3 or 0.
    static int byteOrderMarkLength(const char *data, qint64 size);
    // Bytes of the well-formed UTF-8 sequence whose lead byte (0x80 or
    // above) starts p, with n bytes available; 0 when it is not one.
    static int utf8SequenceLength(const uchar *p, qint64 n);

    // What a problem is, without its place ("control byte 0x13").
    static QString what(Problem problem, uint value);
    // Names a problem and its place ("control byte 0x13 at line 2, column
    // 6"); empty for NoProblem.
    static QString where(Problem problem, qint64 lineNumber, int columnNumber, uint value);
    // The place where() names ("at line 2, column 6").
    static QString place(qint64 lineNumber, int columnNumber);
    // What where() says without its place, for a caller that lays the place
    // out itself; a line too long names only its line, and keeps it.
    static QString reason(Problem problem, qint64 lineNumber, int columnNumber, uint value);
    // What firmware of the GRBL line does on receiving byte, for the bytes
    // it acts on at once; null otherwise.
    static const char *realtimeMeaning(uint byte);

    // The text with the number of every power word S set to 0, each word as
    // the firmware reads it: either case of the letter, blanks and the
    // characters the firmware drops anywhere in it (control characters and
    // "?", "~", "!"), an optional sign. Nothing else changes, comments
    // included: a zeroed comment fires nothing. An S without digits stays.
    static QByteArray zeroPowerWords(const QByteArray &text);

private:
    static void readWords(const char *text, int size, Line *line);
};

#endif // GCODELEXER_H
