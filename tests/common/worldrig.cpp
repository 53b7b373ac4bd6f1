// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "worldrig.h"

#include "machine/headposition.h"
#include "simfamilyb.h"
#include "simworld.h"

#include <QtTest>

// Lists a simulated machine on a virtual port, then builds the facade that is to find it, and
// gives tests waits for its being ready and for head moves. Call ready() before moveHead(), since
// a move needs a connected machine. sim stays null for Kind::None and when the port could not be
// made.
WorldRig::WorldRig(SimWorld *world, Kind kind)
{
    if (kind == Kind::FamilyA) {
        sim = ports.addFamilyA();
    } else if (kind == Kind::FamilyB) {
        auto personality = std::make_unique<SimFamilyB>();
        // Set before add() takes the personality over. Only this kind uses the world.
        personality->world = world;
        sim = ports.add(std::move(personality), SimPorts::FamilyBDescription);
    }
    machine = std::make_unique<Machine>();
}

bool WorldRig::ready()
{
    return sim
        && QTest::qWaitFor(
               [this] {
                   return machine->isConnected() && machine->activity() == MachineActivity::Idle
                       && machine->getState().isConnect();
               },
               20000);
}

bool WorldRig::moveHead(const QPointF &head)
{
    machine->maintenance(QStringLiteral("G90\nG0X%1Y%2").arg(head.x()).arg(head.y()));
    return QTest::qWaitFor(
        [this, head] {
            // Idle alone is not enough, as the position reported may still be the old one; it must
            // also lie within 0.01 of the target.
            return machine->activity() == MachineActivity::Idle
                && HeadPosition::distance(HeadPosition::of(*machine), head) < 0.01;
        },
        20000);
}
