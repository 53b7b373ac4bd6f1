// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef PORTDIAGNOSER_H
#define PORTDIAGNOSER_H

#include "model/connectiondiagnosis.h"

#include <QSerialPort>
#include <QString>

// Finds out why a port could not be opened, from the device node and the
// system's process table, for the words the user reads.
class PortDiagnoser
{
public:
    // The processes and descriptors looked at while searching for the
    // holder of a busy port, so that a huge process table costs bounded work.
    static constexpr int MaxProcesses = 4096;
    static constexpr int MaxDescriptors = 65536;

    // The diagnosis of a failed open of the node at path (a symlink is
    // followed): a permission error is the user's lack of access when the
    // node denies it, otherwise the port is held by another program (Qt
    // reports a lock or an exclusive open as a permission error too).
    static ConnectionDiagnosis openFailure(const QString &path, QSerialPort::SerialPortError error,
                                           const QString &errorString);
    // The name of the group owning the node; empty if it cannot be read.
    static QString owningGroup(const QString &path);
    // "name (PID n)" of a process with the node open; empty if none is seen.
    static QString holder(const QString &path);
};

#endif // PORTDIAGNOSER_H
