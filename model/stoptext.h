// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef STOPTEXT_H
#define STOPTEXT_H

#include <QByteArray>
#include <QString>

// The stop the program sends: "!" alone on its line. The firmware halts on a
// "!" wherever it stands, so no other text the program sends may hold one (a
// caller's job with one is refused), and a text is a stop only when it is
// this one. The facade composes it, the behaviours file it as the end of the
// job, and the streaming engine sends it ahead of everything else.
class StopText
{
public:
    // "!\n".
    static QString text();
    // Whether text is the stop: "!" with nothing but white space around it.
    static bool is(const QString &text);
    static bool is(const QByteArray &text);
};

#endif // STOPTEXT_H
