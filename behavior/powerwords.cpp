// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/powerwords.h"

#include <QRegularExpression>

namespace {

// What the firmware takes out of a line before it reads the words: blanks
// and every other control character except the line ends, and the
// real-time characters "?", "~" and "!", which it acts on wherever they
// stand. "S 2 5 5" and "S2?55" are both S255 to it.
const QString Dropped = QStringLiteral("[\\x01-\\x09\\x0b\\x0c\\x0e-\\x20?~!]*");

QRegularExpression powerWordPattern()
{
    // A number needs at least one digit, before or after its point. Dropped
    // characters are taken only inside the word, never after it.
    const QString digits = QStringLiteral("[0-9](?:%1[0-9])*").arg(Dropped);
    const QString fraction = QStringLiteral("\\.(?:%1[0-9])*").arg(Dropped);
    const QString pattern = QStringLiteral("[Ss]%1[+-]?%1(?:%2(?:%1%3)?|\\.(?:%1[0-9])+)")
                                .arg(Dropped, digits, fraction);
    return QRegularExpression(pattern);
}

} // namespace

QString PowerWords::zeroed(const QString &gcode)
{
    static const QRegularExpression powerWord = powerWordPattern();
    QString text = gcode;
    text.replace(powerWord, QStringLiteral("S0"));
    return text;
}
