// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef TOOLPATHREADER_H
#define TOOLPATHREADER_H

#include "job/toolpath.h"

// Reads a path's moves in order, from any move on. Starting costs up to
// ToolPath::KeyInterval moves' decoding; each move after that a few byte
// reads. The path must outlive the reader and stay unchanged.
class ToolPathReader
{
public:
    explicit ToolPathReader(const ToolPath &path, qint64 index = 0);

    bool atEnd() const { return at >= path.count; }
    // The index of the move next() returns.
    qint64 index() const { return at; }
    // Where the head stands before that move: the end of the one before it
    // (ToolPath::start() before the first).
    QPointF position() const { return QPointF(x * Millimetre, y * Millimetre); }
    // The move at index(), moving on to the one after it. Only while
    // !atEnd().
    ToolPath::Move next();

private:
    static constexpr double Millimetre = 0.001;

    void step();

    const ToolPath &path;
    qint64 at = 0;
    quint32 block = 0;
    const quint8 *cursor = nullptr;
    const quint8 *blockEnd = nullptr;
    qint32 x = 0;
    qint32 y = 0;
    quint16 powerBits = 0;
    float power = 0;
    qint64 line = 0;
    bool working = false;
    bool feedMotion = false;
    bool joined = true;
};

#endif // TOOLPATHREADER_H
