// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "model/connectiondiagnosis.h"

#include <QCoreApplication>

// Holds one reason for having no machine, plus the port and two free texts, and turns them into a
// sentence for the user. The constructor stores its arguments unchecked; the kind alone decides
// which of them text() reads. firstLine() stands apart as a static helper that reduces raw device
// bytes to one short printable line.
ConnectionDiagnosis::ConnectionDiagnosis(Kind kind, const QString &portName, const QString &detail,
                                         const QString &holder)
    : which(kind)
    , port(portName)
    , what(detail)
    , who(holder)
{
}

QString ConnectionDiagnosis::text() const
{
    switch (which) {
    case NoPort:
        break;
    case PermissionDenied: {
        const QString group = what.isEmpty() ? tr("that owns it") : what;
        return tr("%1: no permission to open the machine's port — add your user to the group %2 "
                  "and log in again, or install Lensivo's package, whose udev rule gives you "
                  "access")
            .arg(port, group);
    }
    case Busy:
        if (who.isEmpty())
            return tr("%1 is in use by another program — close it (a terminal, another laser "
                      "program) and Lensivo connects")
                .arg(port);
        // Both values go into one arg() call, so a "%1" inside an inserted text stays as it is.
        return tr("%1 is in use by %2 — close that program and Lensivo connects").arg(port, who);
    case OpenFailed:
        return tr("%1 could not be opened (%2) — unplug the machine, plug it in again and switch "
                  "it on")
            .arg(port, what);
    case NoBanner:
        return tr("%1 sent nothing Lensivo could read — switch the machine off and on again, or "
                  "try another USB cable or port")
            .arg(port);
    case ForeignBanner:
        return tr("%1 answers \"%2\", which is no laser engraver Lensivo knows — check that the "
                  "right device is plugged in")
            .arg(port, what);
    }
    // Reached through the break of NoPort, which is also the kind of a default-constructed
    // diagnosis.
    return tr("No machine found — plug in the laser's USB cable and switch it on");
}

QString ConnectionDiagnosis::firstLine(const QByteArray &bytes)
{
    // Trimming first skips leading blank lines: "\r\nabc\r\ndef" gives "abc", not an empty line.
    const QString text = QString::fromUtf8(bytes).trimmed();
    QString line;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || line.size() >= MaxLineLength)
            break;
        // What did not decode as UTF-8 (a line cut inside a character, a
        // device speaking another encoding or at another speed) is no text
        // the device sent.
        if (c.isPrint() && c != QChar::ReplacementCharacter)
            line += c;
    }
    // Dropped characters or the length cut can leave spaces at the ends. A first line with nothing
    // printable gives an empty string, even if text follows it.
    return line.trimmed();
}

// The texts count too: the same busy port with another holder is a different diagnosis.
bool ConnectionDiagnosis::operator==(const ConnectionDiagnosis &other) const
{
    return which == other.which && port == other.port && what == other.what && who == other.who;
}
