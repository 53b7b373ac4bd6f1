// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "model/firmresponse.h"

// Compares all seventeen fields, so two records are equal only when every flag, both coordinates
// and all three texts match. Positions are compared exactly: x at 10.00 against 10.01 already
// makes the records differ, with no tolerance for small movements.
bool FirmResponse::operator==(const FirmResponse &other) const
{
    return ready == other.ready && paused == other.paused && bufferOverFlow == other.bufferOverFlow
        && transmissionError == other.transmissionError && badNumberError == other.badNumberError
        && commandLetterError == other.commandLetterError
        && unsupportedError == other.unsupportedError && powerOff == other.powerOff
        && limitHit == other.limitHit && stopRequest == other.stopRequest
        && doorOpen == other.doorOpen && chillerOff == other.chillerOff && x == other.x
        && y == other.y && version == other.version && machineName == other.machineName
        && flags == other.flags;
}
