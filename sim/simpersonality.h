// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMPERSONALITY_H
#define SIMPERSONALITY_H

#include <QByteArray>

class SimMachine;
class SimStreaming;

// What makes a simulated machine one family or the other: how it answers the
// bytes the program sends. Every call runs on the simulator's own thread with
// the machine locked, so a personality needs no locking of its own; it answers
// through SimMachine::send().
class SimPersonality
{
public:
    virtual ~SimPersonality() = default;

    // The program opened the port (a real machine resets and boots here).
    virtual void opened(SimMachine &machine) { (void)machine; }
    // The program closed the port.
    virtual void closed(SimMachine &machine) { (void)machine; }
    // Bytes the program wrote, in the order they arrived.
    virtual void received(SimMachine &machine, const QByteArray &bytes) = 0;
    // Called at least every 10 ms while the simulator runs, for timed work.
    virtual void tick(SimMachine &machine) { (void)machine; }
    // The family's streaming dialogue, for fault switches common to both.
    virtual SimStreaming *streamingDialogue() { return nullptr; }
};

#endif // SIMPERSONALITY_H
