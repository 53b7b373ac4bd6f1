// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef WORLDRIG_H
#define WORLDRIG_H

#include "machine/machine.h"
#include "simports.h"

#include <QPointF>

#include <memory>

class SimWorld;

// The facade connected to a simulated machine on a virtual port: the camera
// machine, unpaced, playing a world the test knows, or a family-A machine
// (no camera), or none at all.
class WorldRig
{
public:
    enum class Kind { None, FamilyA, FamilyB };

    explicit WorldRig(SimWorld *world, Kind kind = Kind::FamilyB);

    // Waits until the facade has found the machine and it is idle; false
    // without a machine or after 20 s.
    bool ready();
    // Sends the head to head (bed mm) and waits until the idle machine
    // reports it there.
    bool moveHead(const QPointF &head);

    SimPorts ports;
    SimMachine *sim = nullptr;
    std::unique_ptr<Machine> machine;
};

#endif // WORLDRIG_H
