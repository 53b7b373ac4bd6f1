// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/offsetreply.h"

#include "model/machineconfig.h"

#include <cmath>

// Converts a trimmed reply line to a number, then range-checks it, so the caller's value is
// written only after both steps succeed.
bool OffsetReply::parse(const QByteArray &line, double *value)
{
    bool ok = false;
    const double number = line.trimmed().toDouble(&ok);
    if (!ok || !isOffset(number))
        return false;
    *value = number;
    return true;
}

bool OffsetReply::isOffset(double value)
{
    return std::isfinite(value) && std::fabs(value) <= MachineConfig::MaxOffsetMm;
}
