// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SERIALPORTENTRY_H
#define SERIALPORTENTRY_H

#include <QSerialPortInfo>
#include <QString>

// One port the observer may probe: a port of the system as Qt lists it, or a
// virtual port (a pseudo-terminal standing in for a USB adapter). Qt cannot
// describe a virtual port, so it carries its own description and is opened by
// its path.
struct SerialPortEntry
{
    // The system's port name, or the path of a virtual port.
    QString portName;
    // The USB description the port is recognised by.
    QString description;
    // The system's record of the port; null for a virtual port.
    QSerialPortInfo info;

    bool isVirtual() const { return info.isNull(); }
};

#endif // SERIALPORTENTRY_H
