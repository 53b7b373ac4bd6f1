// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "model/jobtextcheck.h"

// Scans the text once and stops at the first forbidden character, recording its line, column and
// value, from which where() and message() later build their texts. A clean or empty text leaves
// line at 0.
JobTextCheck::JobTextCheck(const QString &text)
{
    const QChar *chars = text.constData();
    const int size = text.size();
    int lineAt = 1;
    int lineStart = 0;
    for (int i = 0; i < size; ++i) {
        const ushort c = chars[i].unicode();
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < size && chars[i + 1] == QLatin1Char('\n'))
                ++i;
            ++lineAt;
            lineStart = i + 1;
        } else if (isForbidden(c)) {
            line = lineAt;
            column = i - lineStart + 1;
            value = c;
            return;
        }
    }
}

QString JobTextCheck::where() const
{
    if (isClean())
        return QString();
    const QString hex = QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return QStringLiteral(
               QT_TRANSLATE_NOOP("MachineText", "control byte 0x%1 at line %2, column %3"))
        .arg(hex)
        .arg(line)
        .arg(column);
}

QString JobTextCheck::message() const
{
    if (isClean())
        return QString();
    return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Job refused: %1; nothing was sent."))
        .arg(where());
}

bool JobTextCheck::isForbidden(ushort character)
{
    return (character < 0x20 && character != '\t' && character != '\n' && character != '\r')
        || character == 0x7F;
}
