// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CONTROLLERPHASE_H
#define CONTROLLERPHASE_H

#include <QMetaType>

// Where the connected controller stands within its activity (the activity
// table's row is the MachineActivity). Kept by the behaviour's
// ControllerState; the facade mirrors it.
enum class ControllerPhase {
    Detached = 0,
    AtRest = 1,
    // A job or maintenance text goes out.
    Streaming = 2,
    // ... and waits for the machine to grant room for the next piece.
    WaitingForGrant = 3,
    // Every byte is out; lines are still unanswered or the head moves.
    Sent = 4,
    // The stop goes out.
    Stopping = 5,
    // A camera or offset exchange (or the first switch to G-code mode) has
    // the line; what comes meanwhile waits for its end.
    Exchange = 6,
    // The line goes back to G-code mode before the text that waits.
    SwitchingBack = 7,
    // Both firmware images are being written.
    Updating = 8
};

Q_DECLARE_METATYPE(ControllerPhase)

#endif // CONTROLLERPHASE_H
