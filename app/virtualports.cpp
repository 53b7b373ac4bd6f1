// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/virtualports.h"

#include <QStringList>

bool VirtualPorts::contains(const QString &port)
{
    if (port.trimmed().isEmpty())
        return false;
    const QStringList entries
        = qEnvironmentVariable("LENSIVO_VIRTUAL_PORTS").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const QString path = entry.section(QLatin1Char('='), 0, 0).trimmed();
        // An entry such as "=Demo" names no path and must not match.
        if (path.isEmpty())
            continue;
        // For the entry "/dev/ttyX=Demo" both "/dev/ttyX" and "ttyX" match; the comparison is
        // exact, so upper and lower case count.
        if (port == path || QStringLiteral("/dev/") + port == path)
            return true;
    }
    return false;
}
