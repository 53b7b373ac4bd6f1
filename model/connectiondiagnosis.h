// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CONNECTIONDIAGNOSIS_H
#define CONNECTIONDIAGNOSIS_H

#include <QCoreApplication>
#include <QMetaType>
#include <QString>

// Why no machine is connected, as the observer found it at its last scan: a
// value that crosses from the observer thread to the GUI thread and says, in
// plain words, what the user can do about it.
class ConnectionDiagnosis
{
    // Its texts are shown in the windows, in the user's language.
    Q_DECLARE_TR_FUNCTIONS(ConnectionDiagnosis)

public:
    enum Kind {
        // No port with the USB description of a known machine.
        NoPort,
        // A known port the user may not open (the device node's permissions).
        PermissionDenied,
        // A known port held by another program.
        Busy,
        // A known port that could not be opened for another reason.
        OpenFailed,
        // Opened, but nothing readable arrived in time (silence, or only
        // bytes that are no text).
        NoBanner,
        // Answered with a banner of an unknown model or a malformed version.
        ForeignBanner
    };

    // Longest excerpt of a device's first line that is shown.
    static constexpr int MaxLineLength = 60;

    ConnectionDiagnosis() = default;
    ConnectionDiagnosis(Kind kind, const QString &portName, const QString &detail = QString(),
                        const QString &holder = QString());

    Kind kind() const { return which; }
    QString portName() const { return port; }
    // Permission: the group owning the node; open failed: the system's
    // reason; foreign banner: the first line the device sent.
    QString detail() const { return what; }
    // Busy: the program holding the port ("name (PID n)"), when known.
    QString holder() const { return who; }

    // The sentence for the status line, with the remedy.
    QString text() const;

    // The first line of bytes, printable characters only (what does not
    // decode as UTF-8 is left out), cut to MaxLineLength characters.
    static QString firstLine(const QByteArray &bytes);

    bool operator==(const ConnectionDiagnosis &other) const;
    bool operator!=(const ConnectionDiagnosis &other) const { return !(*this == other); }

private:
    Kind which = NoPort;
    QString port;
    QString what;
    QString who;
};

Q_DECLARE_METATYPE(ConnectionDiagnosis)

#endif // CONNECTIONDIAGNOSIS_H
