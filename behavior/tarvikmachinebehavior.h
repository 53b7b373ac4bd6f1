// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef TARVIKMACHINEBEHAVIOR_H
#define TARVIKMACHINEBEHAVIOR_H

#include "behavior/machinebehavior.h"

// Behaviour of the family-A machines, whose firmware speaks only the
// streaming protocol. Checks the connection with one status query before the
// first tick.
class TarvikMachineBehavior : public MachineBehavior
{
    Q_OBJECT

public:
    static constexpr int TxChunkSize = 64;
    static constexpr int RxChunkSize = 256;
    static constexpr int AllowUnrecievedNewLines = 32;

    explicit TarvikMachineBehavior(Device *device);

    ConnectionError connectionCheck() override;
    void setBufferConfig() override;
};

#endif // TARVIKMACHINEBEHAVIOR_H
