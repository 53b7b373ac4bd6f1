// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/gcodelexer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns the raw bytes of a job line into the bytes to send and the words in them, and puts
// refusals into sentences. readLine() cuts the comments out in one pass, noting in runs which
// column each surviving piece came from; readWords() then parses what survived and uses runs to
// name columns of the original line. Both report a refusal through the Line, and a refused line
// leaves the output buffer as it was. The message functions work from the problem, place and value
// the caller passes on. zeroPowerWords() stands apart and rewrites a whole text.
const double PowersOfTen[]
    = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isControl(uchar c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The value of digits and at most one point (at least one digit), exact up
// to 15 significant digits: both parts are exact doubles and one division
// or product of them is rounded correctly. Longer ones go through Qt.
double numberValue(const char *digits, int length)
{
    // Takes at most 19 digits, which always fit in 64 unsigned bits; digits after that only adjust
    // the exponent and clear exact.
    quint64 mantissa = 0;
    int significant = 0;
    int exponent = 0;
    bool exact = true;
    bool fraction = false;
    for (int i = 0; i < length; ++i) {
        const char c = digits[i];
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (significant < 19) {
            // Leading zeros are not significant but still move the point: "0.05" ends with
            // mantissa 5 and exponent -2, so the result is 5 / 100.
            if (mantissa != 0 || c != '0') {
                mantissa = mantissa * 10 + quint64(c - '0');
                ++significant;
            }
            if (fraction)
                --exponent;
        } else {
            exact = false;
            if (!fraction)
                ++exponent;
        }
    }
    // A mantissa of 15 digits stays below 2^53 and converts without rounding, and 10^22 is the
    // largest power of ten a double holds exactly, which is where the table ends. While exact
    // holds, exponent is never above 0, so a number without a fraction is multiplied by 1.
    if (exact && significant <= 15 && exponent >= -22) {
        const double m = double(mantissa);
        return exponent < 0 ? m / PowersOfTen[-exponent] : m * PowersOfTen[exponent];
    }
    bool ok = false;
    const double value = QByteArray(digits, length).toDouble(&ok);
    return ok ? value : HUGE_VAL;
}

} // namespace

// Needs n of at least 1, since the lead byte is read unchecked; later bytes are checked against n
// first.
int GcodeLexer::utf8SequenceLength(const uchar *p, qint64 n)
{
    const uchar lead = p[0];
    const auto continues = [p, n](int at) { return at < n && (p[at] & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF)
        return continues(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xF4 && n >= 2) {
        // Four leads narrow the range of the second byte: 0xE0 and 0xF0 would otherwise allow
        // overlong forms, 0xED surrogates and 0xF4 code points above U+10FFFF. So ED A0 80 gives
        // 0, while ED 9F BF gives 3.
        const uchar low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        const uchar high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        if (p[1] < low || p[1] > high)
            return 0;
        if (lead <= 0xEF)
            return continues(2) ? 3 : 0;
        return continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

// Copies each stretch outside comments once a comment or the line end closes it. A cut comment
// leaves nothing in its place, so "X1(a)5" is sent, and read, as X15. The text goes behind
// whatever *kept already holds; keptStart marks where this line's share begins, for trimming it
// and for taking it back on a refusal.
void GcodeLexer::readLine(const char *data, qint64 size, Line *line, QByteArray *kept)
{
    const auto *p = reinterpret_cast<const uchar *>(data);
    const int keptStart = kept->size();
    const qint64 limit = std::min<qint64>(size, MaxLineBytes);
    line->problem = NoProblem;
    line->column = 0;
    line->value = 0;
    line->length = 0;
    line->endLength = 0;
    line->kind = Line::Blank;
    line->words.clear();
    line->runs.clear();

    int depth = 0; // parentheses open
    int openColumn = 0; // of the outermost open "("
    bool toLineEnd = false; // inside a ";" comment or a "%" line
    bool anything = false; // a byte other than a blank or a byte order mark so far
    qint64 run = 0; // start of the bytes to keep that are not yet appended
    int runColumn = 1;
    int units = 0; // UTF-16 units of the line before byte i
    qint64 i = 0;
    // Leaves length and endLength alone: they are still 0 at every refusal during the scan, and
    // the one made after they are set clears them itself.
    const auto refuse = [&](Problem problem, int column, uint value) {
        kept->truncate(keptStart);
        line->problem = problem;
        line->column = column;
        line->value = value;
        line->words.clear();
    };
    const auto keep = [&](qint64 end) {
        if (end > run) {
            line->runs.push_back({kept->size() - keptStart, runColumn});
            kept->append(data + run, int(end - run));
        }
    };

    for (; i < limit; ++i) {
        const uchar c = p[i];
        if (c == '\n' || c == '\r')
            break;
        if (c >= 0x80) {
            // Given the bytes up to size, not limit, so that a character lying across the limit is
            // read whole. i may then end beyond MaxLineBytes, which the check after the loop
            // covers.
            const int length = utf8SequenceLength(p + i, size - i);
            // Moving run past the mark also drops any blanks before it. The mark still counts as
            // one column, being one UTF-16 unit.
            if (!anything && length == 3 && c == 0xEF && p[i + 1] == 0xBB && p[i + 2] == 0xBF) {
                i += 2;
                ++units;
                run = i + 1;
                runColumn = units + 1;
                continue;
            }
            if (depth == 0 && !toLineEnd) {
                // Name the byte the firmware acts on, where the character
                // holds one.
                uint named = c;
                // For "à", C3 A0 in UTF-8, the lead byte has no meaning but A0 toggles the
                // coolant, so A0 is named. For "ä", C3 A4, neither byte has one and C3 is named.
                for (int k = 0; k < std::max(length, 1); ++k) {
                    if (realtimeMeaning(p[i + k])) {
                        named = p[i + k];
                        break;
                    }
                }
                return refuse(NotPlainText, units + 1, named);
            }
            // A 4-byte character is a surrogate pair in UTF-16, hence two columns; a malformed
            // byte counts as one and is stepped over singly.
            units += length == 4 ? 2 : 1;
            i += std::max(length, 1) - 1;
            continue;
        }
        if (isControl(c))
            return refuse(ControlByte, units + 1, c);
        // From here on units is the column of c itself, so the refusals below use it as it is
        // while those above add 1.
        ++units;
        if (toLineEnd)
            continue;
        if (depth > 0) {
            if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0) {
                run = i + 1;
                runColumn = units + 1;
            }
            continue;
        }
        switch (c) {
        case '(':
            keep(i);
            depth = 1;
            openColumn = units;
            break;
        case ';':
            keep(i);
            toLineEnd = true;
            break;
        case '%':
            if (!anything)
                toLineEnd = true;
            break;
        case ')':
            return refuse(UnopenedComment, units, c);
        case '!':
        case '~':
        case '?':
            return refuse(RealtimeCharacter, units, c);
        default:
            break;
        }
        if (c != ' ' && c != '\t')
            anything = true;
    }
    // A line of exactly MaxLineBytes passes when a line end or the end of the data follows. This
    // comes before the parenthesis check because a scan cut short cannot tell whether the comment
    // closes.
    if (i > MaxLineBytes || (i < size && p[i] != '\n' && p[i] != '\r'))
        return refuse(LineTooLong, 0, 0);
    if (depth > 0)
        return refuse(UnclosedComment, openColumn, '(');
    if (!toLineEnd)
        keep(i);

    // Blanks at either end go; a line of nothing else goes whole.
    char *text = kept->data() + keptStart;
    const int length = kept->size() - keptStart;
    int first = 0;
    while (first < length && isBlank(text[first]))
        ++first;
    int end = length;
    while (end > first && isBlank(text[end - 1]))
        --end;
    if (first > 0) {
        std::memmove(text, text + first, size_t(end - first));
        // The runs move left with the text. For " (c)G1" the first run, a lone blank, goes to -1
        // and the run of "G1" to 0, so they stay in the ascending order columnOf() searches by.
        for (Line::Run &r : line->runs)
            r.kept -= first;
    }
    kept->truncate(keptStart + end - first);

    // The line end is not counted, so the next line starts length + endLength bytes on.
    line->length = i;
    if (i < size)
        line->endLength = p[i] == '\r' && i + 1 < size && p[i + 1] == '\n' ? 2 : 1;
    if (end > first) {
        readWords(kept->constData() + keptStart, end - first, line);
        // Both lengths are set by now, so they go back to 0, and refuse() takes the text out of
        // *kept again.
        if (line->problem != NoProblem) {
            const Problem problem = line->problem;
            const int column = line->column;
            const uint value = line->value;
            line->length = 0;
            line->endLength = 0;
            refuse(problem, column, value);
        }
    }
}

void GcodeLexer::readWords(const char *text, int size, Line *line)
{
    // The column of text[at]: every byte of a run is one column.
    const auto columnOf = [line](int at) {
        const auto &runs = line->runs;
        // Finds the last run that starts at or before the position. "G1(c)X2" is sent as "G1X2"
        // with runs at 0 (column 1) and 2 (column 6), so its X gets column 6.
        auto r = std::upper_bound(runs.begin(), runs.end(), at,
                                  [](int value, const Line::Run &run) { return value < run.kept; });
        if (r == runs.begin())
            return at + 1;
        --r;
        return r->column + (at - r->kept);
    };
    const auto refuse = [line, &columnOf](Problem problem, int at, uint value) {
        line->problem = problem;
        line->column = columnOf(at);
        line->value = value;
    };

    int p = 0;
    if (text[0] == '$') {
        // Only the exact bytes "$J=" make a jog; "$j=" or "$J =" counts as a command and gets no
        // words.
        if (size < 3 || text[1] != 'J' || text[2] != '=') {
            line->kind = Line::Command;
            return;
        }
        line->kind = Line::Jog;
        p = 3;
    } else {
        line->kind = Line::Words;
        if (text[0] == '/')
            p = 1;
    }
    char digits[MaxNumberLength + 1];
    while (p < size) {
        const char c = text[p];
        if (isBlank(c)) {
            ++p;
            continue;
        }
        if (c == '*')
            return refuse(Checksum, p, uint(c));
        if (!isLetter(c))
            return refuse(UnexpectedCharacter, p, uint(uchar(c)));
        const char letter = char(c & ~0x20);
        const int at = p++;
        while (p < size && isBlank(text[p]))
            ++p;
        const int numberStart = p;
        bool negative = false;
        if (p < size && (text[p] == '+' || text[p] == '-')) {
            negative = text[p] == '-';
            ++p;
        }
        int count = 0;
        bool point = false;
        bool anyDigit = false;
        bool tooLong = false;
        int lastUsed = p;
        // Blanks are skipped, so "X1 0 Y2" gives X the value 10. In "X1.2.3" the second point ends
        // the number at 1.2, and the outer loop then refuses it as an unexpected character.
        for (; p < size; ++p) {
            const char d = text[p];
            if (isBlank(d))
                continue;
            if (d == '.' && !point)
                point = true;
            else if (isDigit(d))
                anyDigit = true;
            else
                break;
            if (count < MaxNumberLength)
                digits[count++] = d;
            else
                tooLong = true;
            lastUsed = p + 1;
        }
        // Goes back to just after the last digit or point, so trailing blanks do not count towards
        // MaxNumberLength; a sign and blanks inside the number do.
        p = lastUsed;
        if (!anyDigit)
            return refuse(NoNumber, at, uint(letter));
        if (tooLong || p - numberStart > MaxNumberLength)
            return refuse(NumberTooLong, at, uint(letter));
        const double value = numberValue(digits, count);
        line->words.push_back({letter, negative ? -value : value, columnOf(at)});
    }
}

int GcodeLexer::byteOrderMarkLength(const char *data, qint64 size)
{
    return size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// Returns source strings marked for translation, not translated ones. Bytes between the ranges,
// such as 0x98, give null, and so do "!", "~" and "?", which where() words itself.
const char *GcodeLexer::realtimeMeaning(uint byte)
{
    if (byte == 0x84)
        return QT_TRANSLATE_NOOP("MachineText", "a safety door");
    if (byte == 0x85)
        return QT_TRANSLATE_NOOP("MachineText", "a jog cancel");
    if (byte >= 0x90 && byte <= 0x94)
        return QT_TRANSLATE_NOOP("MachineText", "a feed override");
    if (byte >= 0x95 && byte <= 0x97)
        return QT_TRANSLATE_NOOP("MachineText", "a rapid override");
    if (byte >= 0x99 && byte <= 0x9D)
        return QT_TRANSLATE_NOOP("MachineText", "a laser power override");
    if (byte == 0x9E)
        return QT_TRANSLATE_NOOP("MachineText", "a spindle stop");
    if (byte == 0xA0 || byte == 0xA1)
        return QT_TRANSLATE_NOOP("MachineText", "a coolant toggle");
    return nullptr;
}

// The cases grouped first give an empty string; where() has sentences of its own for four of them.
// There is no default label, so a compiler can warn when a new Problem has no case.
QString GcodeLexer::what(Problem problem, uint value)
{
    const QString hex = QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    const QChar letter = QChar(value);
    switch (problem) {
    case NoProblem:
    case RealtimeCharacter:
    case UnclosedComment:
    case UnopenedComment:
    case LineTooLong:
    case BadCommand:
        break;
    case ControlByte:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "control byte 0x%1")).arg(hex);
    case NotPlainText:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "byte 0x%1")).arg(hex);
    case NoNumber:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "%1 has no number")).arg(letter);
    case NumberTooLong:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the number of %1 is too long"))
            .arg(letter);
    case UnexpectedCharacter:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "unexpected character '%1'"))
            .arg(letter);
    case Checksum:
        return QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "a \"*\" checksum, which the firmware does not take"));
    }
    return QString();
}

QString GcodeLexer::place(qint64 lineNumber, int columnNumber)
{
    return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "at line %1, column %2"))
        .arg(lineNumber)
        .arg(columnNumber);
}

QString GcodeLexer::reason(Problem problem, qint64 lineNumber, int columnNumber, uint value)
{
    // Every place where() names stands after a blank.
    return where(problem, lineNumber, columnNumber, value)
        .remove(QLatin1Char(' ') + place(lineNumber, columnNumber));
}

QString GcodeLexer::where(Problem problem, qint64 lineNumber, int columnNumber, uint value)
{
    const QString place = GcodeLexer::place(lineNumber, columnNumber);
    switch (problem) {
    case NoProblem:
    case BadCommand:
        break;
    case RealtimeCharacter: {
        const char *meaning = value == '!' ? QT_TRANSLATE_NOOP("MachineText", "a stop")
            : value == '~'                 ? QT_TRANSLATE_NOOP("MachineText", "a resume")
                                           : QT_TRANSLATE_NOOP("MachineText", "a status request");
        return QStringLiteral(
                   QT_TRANSLATE_NOOP("MachineText",
                                     "\"%1\" %2 (the machine takes it as %3 wherever it stands)"))
            .arg(QChar(value), place, QLatin1String(meaning));
    }
    case UnclosedComment:
        return QStringLiteral(
                   QT_TRANSLATE_NOOP("MachineText", "comment \"(\" %1 not closed on its line"))
            .arg(place);
    case UnopenedComment:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "\")\" without its \"(\" %1"))
            .arg(place);
    case NotPlainText: {
        const QString hex
            = QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        if (const char *meaning = realtimeMeaning(value))
            return QStringLiteral(QT_TRANSLATE_NOOP(
                                      "MachineText",
                                      "byte 0x%1 %2 outside a comment, which firmware of the GRBL "
                                      "line takes as %3 wherever it stands (text such as \"ä\" is "
                                      "made of such bytes: only plain ASCII text is sent)"))
                .arg(hex, place, QLatin1String(meaning));
        return QStringLiteral(
                   QT_TRANSLATE_NOOP("MachineText",
                                     "byte 0x%1 %2 outside a comment (firmware of the GRBL line "
                                     "acts on bytes from 0x80 up wherever they stand, and text "
                                     "such as \"ä\" is made of them: only plain ASCII text is "
                                     "sent)"))
            .arg(hex, place);
    }
    case LineTooLong:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "line %1 longer than %2 bytes"))
            .arg(lineNumber)
            .arg(MaxLineBytes);
    case ControlByte:
    case NoNumber:
    case NumberTooLong:
    case UnexpectedCharacter:
    case Checksum:
        return what(problem, value) + QLatin1Char(' ') + place;
    }
    return QString();
}

// Replaces each S word, from its letter to its last digit or point, by "S0" and copies the
// stretches between: "G1 S-8 0 X5" becomes "G1 S0 X5". Line ends are not among the dropped
// characters, so a word never runs on into the next line.
QByteArray GcodeLexer::zeroPowerWords(const QByteArray &text)
{
    // What the firmware drops inside a word before it reads it.
    const auto dropped = [](char c) {
        const uchar u = uchar(c);
        return (u >= 0x01 && u <= 0x20 && u != '\n' && u != '\r') || c == '?' || c == '~'
            || c == '!';
    };
    QByteArray out;
    // Enough for the result: a replaced word has at least a letter and a digit, so "S0" is never
    // longer.
    out.reserve(text.size());
    const char *t = text.constData();
    const int size = text.size();
    int copied = 0;
    for (int i = 0; i < size; ++i) {
        if (t[i] != 'S' && t[i] != 's')
            continue;
        int p = i + 1;
        while (p < size && dropped(t[p]))
            ++p;
        if (p < size && (t[p] == '+' || t[p] == '-')) {
            ++p;
            while (p < size && dropped(t[p]))
                ++p;
        }
        // Digits and one point, with dropped characters only between them.
        int end = -1;
        bool point = false;
        bool digit = false;
        for (int q = p; q < size; ++q) {
            if (isDigit(t[q])) {
                digit = true;
                // Only a digit or point moves the end, so dropped characters after the word stay
                // in the text.
                end = q + 1;
            } else if (t[q] == '.' && !point) {
                point = true;
                end = q + 1;
            } else if (!dropped(t[q])) {
                break;
            }
        }
        if (!digit)
            continue;
        out.append(t + copied, i - copied);
        out.append("S0");
        copied = end;
        i = end - 1;
    }
    out.append(t + copied, size - copied);
    return out;
}
