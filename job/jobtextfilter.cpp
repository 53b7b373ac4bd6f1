// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/jobtextfilter.h"

#include "model/jobtextcheck.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of the well-formed UTF-8 sequence whose lead byte (0x80 or above)
// starts p, with n bytes available; 0 when it is not one. Overlong forms,
// surrogates and values past U+10FFFF are not well-formed.
int utf8SequenceLength(const uchar *p, qint64 n)
{
    const uchar lead = p[0];
    const auto continues = [p, n](int at) { return at < n && (p[at] & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF)
        return continues(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xF4 && n >= 2) {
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

// Bytes of the white-space character at the start of p (n bytes of
// well-formed text), 0 when there is none: the characters QChar::isSpace
// takes for white space, so that a line trimmed here needs no more trimming
// where the engine trims a whole text. Line ends never reach here, and the
// other ASCII ones (vertical tab, form feed) are refused as control bytes.
// Besides, a byte order mark (U+FEFF): files put together from others carry
// it at the start of a line, where it is invisible and no G-code.
int spaceAt(const uchar *p, qint64 n)
{
    if (n >= 1 && (p[0] == ' ' || p[0] == '\t'))
        return 1;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return 3;
    if (n >= 2 && p[0] == 0xC2 && (p[1] == 0x85 || p[1] == 0xA0))
        return 2;
    if (n >= 3 && p[0] >= 0xE1 && p[0] <= 0xE3) {
        const uint c = uint(p[0]) << 16 | uint(p[1]) << 8 | p[2];
        if (c == 0xE19A80 || (c >= 0xE28080 && c <= 0xE2808A) || c == 0xE280A8 || c == 0xE280A9
            || c == 0xE280AF || c == 0xE2819F || c == 0xE38080)
            return 3;
    }
    return 0;
}

// Bytes of the white-space character that ends at end, with n bytes of
// well-formed text before it; 0 when there is none.
int spaceBefore(const uchar *end, qint64 n)
{
    for (int length = 1; length <= 3 && length <= n; ++length) {
        if (spaceAt(end - length, length) == length)
            return length;
    }
    return 0;
}

} // namespace

JobTextFilter::Line JobTextFilter::filterLine(const char *data, qint64 size, QByteArray *kept)
{
    const auto *p = reinterpret_cast<const uchar *>(data);
    const int keptStart = kept->size();
    const qint64 limit = std::min<qint64>(size, MaxLineBytes);
    int depth = 0; // parentheses open
    int openColumn = 0; // of the outermost open "("
    bool toLineEnd = false; // inside a ";" comment
    qint64 run = 0; // start of the bytes to keep that are not yet appended
    int units = 0; // UTF-16 units of the line before byte i
    qint64 i = 0;
    const auto refuse = [&](Problem problem, int column, uint value) {
        kept->truncate(keptStart);
        Line refused;
        refused.problem = problem;
        refused.column = column;
        refused.value = value;
        return refused;
    };

    for (; i < limit; ++i) {
        const uchar c = p[i];
        if (c == '\n' || c == '\r')
            break;
        if (c >= 0x80) {
            const int length = utf8SequenceLength(p + i, size - i);
            if (length == 0) {
                if (depth == 0 && !toLineEnd)
                    return refuse(NotUtf8, units + 1, c);
                ++units;
                continue;
            }
            units += length == 4 ? 2 : 1;
            i += length - 1;
            continue;
        }
        if (JobTextCheck::isForbidden(c))
            return refuse(ControlByte, units + 1, c);
        ++units;
        if (toLineEnd)
            continue;
        if (depth > 0) {
            if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
                run = i + 1;
            continue;
        }
        switch (c) {
        case '(':
            kept->append(data + run, int(i - run));
            depth = 1;
            openColumn = units;
            break;
        case ';':
            kept->append(data + run, int(i - run));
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
    }
    if (i > MaxLineBytes || (i < size && p[i] != '\n' && p[i] != '\r'))
        return refuse(LineTooLong, 0, 0);
    if (depth > 0)
        return refuse(UnclosedComment, openColumn, '(');
    if (!toLineEnd)
        kept->append(data + run, int(i - run));

    // White space at either end goes; a line of nothing else goes whole.
    char *text = kept->data() + keptStart;
    const qint64 length = kept->size() - keptStart;
    const auto *t = reinterpret_cast<const uchar *>(text);
    qint64 first = 0;
    for (int space; first < length && (space = spaceAt(t + first, length - first)) > 0;)
        first += space;
    qint64 end = length;
    for (int space; end > first && (space = spaceBefore(t + end, end - first)) > 0;)
        end -= space;
    if (first > 0)
        std::memmove(text, text + first, size_t(end - first));
    kept->truncate(int(keptStart + end - first));

    Line line;
    line.length = i;
    if (i < size)
        line.endLength = p[i] == '\r' && i + 1 < size && p[i + 1] == '\n' ? 2 : 1;
    return line;
}

int JobTextFilter::byteOrderMarkLength(const char *data, qint64 size)
{
    return size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

qint64 JobTextFilter::countG30(const char *data, qint64 size)
{
    qint64 count = 0;
    for (qint64 i = 0; i + 2 < size; ++i) {
        if (data[i] == 'G' && data[i + 1] == '3' && data[i + 2] == '0') {
            ++count;
            i += 2;
        }
    }
    return count;
}

QString JobTextFilter::where(Problem problem, qint64 lineNumber, int columnNumber, uint value)
{
    const QString place = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "at line %1, column %2"))
                              .arg(lineNumber)
                              .arg(columnNumber);
    const QString hex = QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    switch (problem) {
    case NoProblem:
        break;
    case ControlByte:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "control byte 0x%1 %2"))
            .arg(hex, place);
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
    case NotUtf8:
        return QStringLiteral(
                   QT_TRANSLATE_NOOP("MachineText", "byte 0x%1 %2 that is not UTF-8 text"))
            .arg(hex, place);
    case LineTooLong:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "line %1 longer than %2 bytes"))
            .arg(lineNumber)
            .arg(MaxLineBytes);
    }
    return QString();
}

QString JobTextFilter::message(Problem problem, qint64 lineNumber, int columnNumber, uint value)
{
    if (problem == NoProblem)
        return QString();
    return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Job refused: %1; nothing was sent."))
        .arg(where(problem, lineNumber, columnNumber, value));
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
    for (qint64 number = 1; at < size; ++number) {
        const int before = kept.size();
        const Line read = filterLine(data + at, size - at, &kept);
        if (read.problem != NoProblem) {
            found = read.problem;
            line = number;
            column = read.column;
            foundValue = read.value;
            kept = QByteArray();
            keptLines = 0;
            return;
        }
        if (kept.size() > before) {
            kept.append('\n');
            ++keptLines;
        }
        at += read.length + read.endLength;
        if (read.endLength == 0)
            break;
    }
    kept.chop(1);
}
