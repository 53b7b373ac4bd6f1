// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/toolpath.h"

#include "job/toolpathreader.h"

#include <algorithm>

namespace {

// Writes seven bits a byte, lowest first, with the top bit set while more follow, and returns the
// place after the last byte. 300 becomes 0xAC 0x02; a value below 128 takes one byte.
quint8 *putVarint(quint8 *out, quint64 value)
{
    while (value >= 0x80) {
        *out++ = quint8(value | 0x80);
        value >>= 7;
    }
    *out++ = quint8(value);
    return out;
}

// Folds the sign into the lowest bit so that small steps either way stay short as varints: 0, -1,
// 1, -2 become 0, 1, 2, 3.
quint64 zigzag(qint64 value)
{
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

} // namespace

ToolPath::ToolPath() = default;
ToolPath::ToolPath(ToolPath &&) noexcept = default;
ToolPath &ToolPath::operator=(ToolPath &&) noexcept = default;
ToolPath::~ToolPath() = default;

double ToolPath::rapidRate(FirmType model)
{
    switch (model) {
    case FirmType::TarvikLaserCo2:
    case FirmType::TarvikLaserDS:
        return Co2RapidRate;
    case FirmType::TarvikLaserMini:
    case FirmType::VovereZarid:
        break;
    }
    return DiodeRapidRate;
}

ToolPath::Move ToolPath::move(qint64 index) const
{
    if (index < 0 || index >= count)
        return Move();
    ToolPathReader reader(*this, index);
    return reader.next();
}

QPointF ToolPath::positionAfter(qint64 moves) const
{
    if (moves <= 0 || count == 0)
        return start();
    // A count past the end is taken as all moves; the last of n moves has index n - 1.
    return move(std::min(moves, count) - 1).end;
}

qint64 ToolPath::movesThroughLine(qint64 line) const
{
    if (count == 0 || line < 1)
        return 0;
    if (line >= lastLine)
        return count;
    // Lines only grow from move to move. A key holds the line of the move
    // before it, so the first move past line is in the block of the last key
    // whose line is not past it.
    const auto after
        = std::upper_bound(keys.begin(), keys.end(), line,
                           [](qint64 wanted, const Key &key) { return wanted < key.line; });
    const qint64 first = qint64(after - keys.begin() - 1) * KeyInterval;
    ToolPathReader reader(*this, first);
    while (!reader.atEnd()) {
        const qint64 index = reader.index();
        if (reader.next().line > line)
            return index;
    }
    return count;
}

QRectF ToolPath::workBounds() const
{
    if (!workFound)
        return QRectF();
    return QRectF(QPointF(workMinX, workMinY), QPointF(workMaxX, workMaxY));
}

QRectF ToolPath::bounds() const
{
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

double ToolPath::estimatedSeconds(double rapidRate) const
{
    // Millimetres over mm/min times 60 gives seconds: 500 mm at 3000 take 10. A rate of 0 or less
    // leaves the travel out instead of dividing by it.
    const double travel = rapidRate > 0 ? rapidMm / rapidRate * 60.0 : 0.0;
    return workSeconds + travel + dwellSeconds;
}

qint64 ToolPath::heapBytes() const
{
    qint64 bytes = qint64(keys.capacity() * sizeof(Key))
        + qint64(blocks.capacity() * sizeof(blocks[0]))
        + qint64(blockUsed.capacity() * sizeof(quint32));
    return bytes + blockBytes;
}

void ToolPath::append(qint32 x, qint32 y, quint16 powerBits, qint64 line, bool working, bool joined,
                      bool feedMotion)
{
    if (blocks.empty() || blockCapacity - blockUsed.back() < quint32(MaxRecordBytes)) {
        // Records never straddle two blocks: the reader moves on to the next
        // block where one ends.
        const size_t doublings = std::min<size_t>(blocks.size(), 8);
        // Blocks double from 4096 bytes; after eight doublings they reach LargestBlockBytes, so
        // the shift needs to go no further.
        blockCapacity = std::min<quint32>(LargestBlockBytes, FirstBlockBytes << doublings);
        blocks.emplace_back(new quint8[blockCapacity]);
        blockBytes += blockCapacity;
        blockUsed.push_back(0);
    }
    // Comes after the choice of block and before any byte is written, so that the key points at
    // this move's header and holds the state before it.
    if (count % KeyInterval == 0) {
        keys.push_back(
            Key {lastLine, lastX, lastY, quint32(blocks.size() - 1), blockUsed.back(), lastPower});
    }

    // The header's byte is skipped and filled in last, once it is known which fields follow. A
    // move 100 micrometres along X on the next line takes three bytes: the header and zigzag 200
    // in two.
    quint8 *const begin = blocks.back().get() + blockUsed.back();
    quint8 *out = begin + 1;
    quint8 header
        = quint8((working ? Working : 0) | (joined ? 0 : Unjoined) | (feedMotion ? FeedMotion : 0));
    if (x != lastX) {
        header |= StepX;
        // Widened before subtracting, as the difference of two 32-bit positions may not fit in 32
        // bits.
        out = putVarint(out, zigzag(qint64(x) - lastX));
    }
    if (y != lastY) {
        header |= StepY;
        out = putVarint(out, zigzag(qint64(y) - lastY));
    }
    if (powerBits != lastPower) {
        header |= NewPower;
        *out++ = quint8(powerBits);
        *out++ = quint8(powerBits >> 8);
    }
    const qint64 lineStep = line - lastLine;
    if (lineStep == 1) {
        header |= NextLine;
    } else if (lineStep != 0) {
        header |= LineStep;
        out = putVarint(out, quint64(lineStep));
    }
    *begin = header;
    blockUsed.back() += quint32(out - begin);

    lastX = x;
    lastY = y;
    lastPower = powerBits;
    lastLine = line;
    ++count;
}

void ToolPath::finish(qint64 lineTotal)
{
    lines = lineTotal;
    keys.shrink_to_fit();
}
