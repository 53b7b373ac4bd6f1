// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef TOOLPATH_H
#define TOOLPATH_H

#include "model/machineinfo.h"

#include <QPointF>
#include <QRectF>
#include <QtGlobal>

#include <memory>
#include <vector>

// A job's moves as the preview draws them: where each move ends, whether the
// laser works on it, its power and the line of the file it comes from, with
// the job's figures (bounds, lengths, an estimated duration).
//
// A photo engraved at 0.1 mm is millions of moves, so the moves are not kept
// as records: each is a few bytes of difference to the one before (end point
// in micrometres, power only when it changes, the line step), and every
// KeyInterval moves a key holds the whole state so that any move is found
// without reading from the start. A raster job takes about 5 bytes a move,
// well under the 12 to 20 bytes of its text. ToolPathParser builds the path;
// ToolPathReader reads the moves in order.
class ToolPath
{
public:
    struct Move
    {
        // The end point, in millimetres (resolution: one micrometre).
        QPointF end;
        // The power word S in force on the move (half precision: exact for
        // whole numbers up to 2048).
        float power = 0;
        // The line of the file, counted from 1.
        qint64 line = 0;
        // Whether the laser burns on it: a G1, G2 or G3 with the laser on and
        // a power above 0 (see hasWork()); false for travel, jogs, and moves
        // with the laser off.
        bool working = false;
        // False for the first move after a return to a position stored in
        // the machine (G28, G30): where it starts is not known.
        bool joined = true;
    };

    // The rapid rates (mm/min) the estimate assumes for travel moves: the
    // firmware does not say, and these are what the models' heads travel at
    // without losing steps. The diode machines (TARVIK Laser Mini, the
    // camera machine) carry a light head on belts; the CO2 and DS machines'
    // gantries are built for faster travel.
    static constexpr double DiodeRapidRate = 3000.0;
    static constexpr double Co2RapidRate = 6000.0;
    static double rapidRate(FirmType model);
    // The feed the estimate assumes for working moves before the first F
    // word (firmware of the GRBL line refuses them; others use their own).
    static constexpr double DefaultFeedRate = 1000.0;
    // The largest power word a move can carry (the largest half-precision
    // number); a larger S is refused.
    static constexpr double MaxPower = 65504.0;
    // Coordinates further out than this are refused: no bed comes near it,
    // and it keeps every position within the path's 32-bit micrometres.
    static constexpr double MaxCoordinate = 100000.0;
    // Moves between two keys.
    static constexpr int KeyInterval = 64;
    // The moves' bytes are kept in blocks that grow from small (a short job
    // takes little) to this size, so that a large path is never copied to
    // grow.
    static constexpr quint32 FirstBlockBytes = 4096;
    static constexpr quint32 LargestBlockBytes = 1 << 20;

    ToolPath();
    ToolPath(ToolPath &&) noexcept;
    ToolPath &operator=(ToolPath &&) noexcept;
    ~ToolPath();

    qint64 size() const { return count; }
    bool isEmpty() const { return count == 0; }
    // The move at index (0 to size() - 1); reads up to KeyInterval moves.
    Move move(qint64 index) const;
    // Where the head is assumed to stand when the job starts: the origin.
    static QPointF start() { return QPointF(0, 0); }
    // Where the head stands once the first `moves` moves are done (start()
    // for 0).
    QPointF positionAfter(qint64 moves) const;
    // How many moves come from lines 1 to line of the file: the moves done
    // once the machine has taken that line.
    qint64 movesThroughLine(qint64 line) const;

    // Lines of the file (a last line without a line end counts); after a
    // refusal, the lines up to the refused one.
    qint64 lineCount() const { return lines; }
    // Whether any move burns. A G1 to G3 burns while M3 or M4 is in force
    // with S above 0; in a file that never writes M3 or M4, with S above 0
    // until an M5; in a file that writes neither S nor M3, M4 or M5 (the
    // machine's own power and laser state), every G1 to G3.
    bool hasWork() const { return workFound; }
    // The rectangle the burning moves lie in (arcs by their true extent):
    // what framing traces. Empty without work.
    QRectF workBounds() const;
    // The rectangle every move lies in, the start included.
    QRectF bounds() const;
    // Lengths in millimetres of the burning moves (arcs by their true
    // length) and of every other move.
    double workLength() const { return workMm; }
    double travelLength() const { return travelMm; }
    // An estimate of the job's duration in seconds: each G1 to G3 (burning or
    // not) and each jog at its feed rate, G0 at rapidRate (mm/min), and
    // dwells.
    // Acceleration is not counted, so short moves take longer than this.
    double estimatedSeconds(double rapidRate) const;
    // The largest power any move carries.
    float maxPower() const { return maxS; }
    // The first line returning to a stored position (G28, G30); 0 for none.
    qint64 storedPositionLine() const { return storedLine; }
    // The first line of a working move before any feed rate was set; the
    // estimate uses DefaultFeedRate there. 0 for none.
    qint64 missingFeedLine() const { return noFeedLine; }
    // Heap memory the path holds, in bytes.
    qint64 heapBytes() const;

private:
    friend class ToolPathParser;
    friend class ToolPathReader;
    friend class ToolPathBuilder;

    // A move's bytes: a header of these bits, then what it announces in
    // this order: the X and Y steps in micrometres (zigzag varints), the new
    // power (2 bytes, little-endian half precision) and the line step (a
    // varint; a step of 1 is the header's bit alone, 0 nothing at all).
    enum RecordBits : quint8 {
        Working = 1,
        StepX = 2,
        StepY = 4,
        NewPower = 8,
        NextLine = 16,
        LineStep = 32,
        Unjoined = 64,
        // G1 to G3, burning or not.
        FeedMotion = 128
    };
    static constexpr int MaxRecordBytes = 1 + 5 + 5 + 2 + 10;

    // The state before a key's first move, and where its bytes begin.
    struct Key
    {
        qint64 line;
        qint32 x;
        qint32 y;
        quint32 block;
        quint32 offset;
        quint16 power;
    };

    // Adds a move ending at (x, y) micrometres.
    void append(qint32 x, qint32 y, quint16 powerBits, qint64 line, bool working, bool joined,
                bool feedMotion = false);
    void finish(qint64 lineTotal);

    std::vector<std::unique_ptr<quint8[]>> blocks;
    std::vector<quint32> blockUsed;
    quint32 blockCapacity = 0;
    qint64 blockBytes = 0;
    std::vector<Key> keys;
    qint64 count = 0;
    // The encoder's state: the last move's end, power and line.
    qint32 lastX = 0;
    qint32 lastY = 0;
    quint16 lastPower = 0;
    qint64 lastLine = 0;

    qint64 lines = 0;
    bool workFound = false;
    double workMinX = 0, workMinY = 0, workMaxX = 0, workMaxY = 0;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    double workMm = 0;
    double travelMm = 0;
    // Of G0 moves (at the rapid rate), and the time of every other move.
    double rapidMm = 0;
    double workSeconds = 0;
    // The moves before this index were burning only if the file never wrote
    // M3 or M4; it did, so they are not.
    qint64 unlitBefore = 0;
    // The file leaves power and laser to the machine: every G1 to G3 burns.
    bool feedMotionBurns = false;
    double dwellSeconds = 0;
    float maxS = 0;
    qint64 storedLine = 0;
    qint64 noFeedLine = 0;
};

#endif // TOOLPATH_H
