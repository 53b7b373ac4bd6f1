// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef POWERWORDS_H
#define POWERWORDS_H

#include <QString>

// The laser power words of a G-code text.
class PowerWords
{
public:
    // The text with every power word set to zero (GcodeLexer reads the
    // words): each S word as the firmware reads it (either case of the letter, blanks and other
    // characters the firmware drops anywhere in the word, an optional sign,
    // an integer or decimal number such as 255, +255, -1, 1.5, .5 or 5.)
    // becomes "S0"; every other character stays as it is. An S with no
    // number is left alone: the firmware refuses that line. Words inside
    // comments are zeroed too: whether a comment is skipped is the
    // firmware's business, and a zeroed comment fires nothing.
    static QString zeroed(const QString &gcode);
};

#endif // POWERWORDS_H
