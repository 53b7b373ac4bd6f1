// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef OFFSETREPLY_H
#define OFFSETREPLY_H

#include <QByteArray>

// The controller's reply to a read of its stored origin offset.
class OffsetReply
{
public:
    // One reply line without its line end: a decimal number in the C locale,
    // white space around it ignored, that is finite and within
    // MachineConfig::MaxOffsetMm either way. Anything else ("NG", an empty
    // line, text after the number, nan, inf, 1e300) gives false and leaves
    // *value alone.
    static bool parse(const QByteArray &line, double *value);
    // Whether a value is an offset at all (finite and within the bound).
    static bool isOffset(double value);
};

#endif // OFFSETREPLY_H
