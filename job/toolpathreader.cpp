// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/toolpathreader.h"

#include <QFloat16>

#include <cstring>

namespace {

// Decodes a path's packed moves one after another. The constructor copies the state kept in the
// key at or before the wanted move, then runs step() until at reaches it. next() runs step() once
// more and builds a move from the fields it leaves. Those fields carry over, since a move stores
// only what changed, so no move can be skipped.
quint64 getVarint(const quint8 *&in)
{
    quint64 value = 0;
    int shift = 0;
    quint8 byte;
    do {
        byte = *in++;
        value |= quint64(byte & 0x7f) << shift;
        shift += 7;
    } while (byte & 0x80);
    return value;
}

// Undoes the folding of signs into the lowest bit: 4 gives 2, and 3 gives 1 ^ -1 = -2.
qint64 unzigzag(quint64 value)
{
    return qint64(value >> 1) ^ -qint64(value & 1);
}

float halfToFloat(quint16 bits)
{
    qfloat16 half;
    std::memcpy(static_cast<void *>(&half), &bits, sizeof bits);
    return float(half);
}

} // namespace

ToolPathReader::ToolPathReader(const ToolPath &path, qint64 index)
    : path(path)
{
    if (index <= 0 || path.keys.empty()) {
        at = 0;
    } else {
        // An index past the end becomes count, which leaves the reader atEnd().
        at = std::min(index, path.count);
    }
    if (path.keys.empty())
        return;
    // From the key before index, decode on to it.
    const qint64 key = std::min<qint64>(at / ToolPath::KeyInterval, qint64(path.keys.size()) - 1);
    const ToolPath::Key &k = path.keys[size_t(key)];
    block = k.block;
    cursor = path.blocks[block].get() + k.offset;
    blockEnd = path.blocks[block].get() + path.blockUsed[block];
    x = k.x;
    y = k.y;
    powerBits = k.power;
    power = halfToFloat(powerBits);
    line = k.line;
    const qint64 target = at;
    // The key holds the state before move key * KeyInterval, so counting restarts there.
    at = key * ToolPath::KeyInterval;
    while (at < target)
        step();
}

ToolPath::Move ToolPathReader::next()
{
    step();
    ToolPath::Move move;
    move.end = QPointF(x * Millimetre, y * Millimetre);
    move.power = power;
    move.line = line;
    // at has moved past the move just read.
    move.working = (working && at > path.unlitBefore) || (feedMotion && path.feedMotionBurns);
    move.joined = joined;
    return move;
}

void ToolPathReader::step()
{
    // A move never spans two blocks, so the end is checked only here, before its header.
    if (cursor == blockEnd) {
        ++block;
        cursor = path.blocks[block].get();
        blockEnd = cursor + path.blockUsed[block];
    }
    const quint8 header = *cursor++;
    if (header & ToolPath::StepX)
        x = qint32(x + unzigzag(getVarint(cursor)));
    if (header & ToolPath::StepY)
        y = qint32(y + unzigzag(getVarint(cursor)));
    if (header & ToolPath::NewPower) {
        powerBits = quint16(cursor[0] | (cursor[1] << 8));
        cursor += 2;
        power = halfToFloat(powerBits);
    }
    if (header & ToolPath::NextLine)
        ++line;
    else if (header & ToolPath::LineStep)
        line += qint64(getVarint(cursor));
    working = header & ToolPath::Working;
    feedMotion = header & ToolPath::FeedMotion;
    joined = !(header & ToolPath::Unjoined);
    ++at;
}
