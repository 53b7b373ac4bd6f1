// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef VIRTUALPORTS_H
#define VIRTUALPORTS_H

#include <QString>

// The simulated ports LENSIVO_VIRTUAL_PORTS lists (entries
// "PATH=DESCRIPTION" separated by ";"). Demonstration switches that act
// without asking act only on these, never on a real machine.
class VirtualPorts
{
public:
    // Whether port is listed; a port is named by its path, or by the path
    // without "/dev/".
    static bool contains(const QString &port);
};

#endif // VIRTUALPORTS_H
