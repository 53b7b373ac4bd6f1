// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "model/stoptext.h"

// Composes the stop and recognises it in either string type; trimming lets "!\n" and " ! " both
// match.
QString StopText::text()
{
    return QStringLiteral("!\n");
}

bool StopText::is(const QString &text)
{
    return text.trimmed() == QLatin1String("!");
}

bool StopText::is(const QByteArray &text)
{
    return text.trimmed() == "!";
}
