// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMCOMMANDHANDLER_H
#define SIMCOMMANDHANDLER_H

#include <QByteArray>

class SimFamilyB;
class SimMachine;

// One group of family-B commands (camera, offsets, firmware update). The
// family-B personality offers every command line to its handlers in turn.
class SimCommandHandler
{
public:
    virtual ~SimCommandHandler() = default;
    // Carries out one command line (without its "\n"); false when the
    // command is not one of this handler's.
    virtual bool command(SimFamilyB &firmware, SimMachine &machine, const QByteArray &line) = 0;
    // The port opened or closed.
    virtual void reset() { }
};

#endif // SIMCOMMANDHANDLER_H
