// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef TOOLPATHPARSER_H
#define TOOLPATHPARSER_H

#include "job/toolpath.h"

#include <QString>

#include <atomic>
#include <functional>

// Reads a G-code job's bytes (a mapped file's memory: no copy of the text is
// made) into a ToolPath, a chunk of lines at a time, so that a worker thread
// can report progress and stop between chunks.
//
// What it understands: G0 (travel), G1, G2 and G3 (working moves; arcs in the
// XY plane by I and J or by R), G4 dwell (P in seconds), G20/G21, G90/G91,
// G90.1/G91.1, G92/G92.1, G28/G30 (a return to a stored position, which is
// not known here), and the modal F and S words; words may run together and
// be in lower case; "( ... )" and ";" comments, "$" settings lines, "%"
// lines and blank lines are skipped, and LF, CRLF and CR end lines. Other
// words are read and ignored. The head is taken to start at the origin.
//
// What it refuses, naming the line: a character that belongs to no word, a
// word without a number, a number out of range (a coordinate beyond
// ToolPath::MaxCoordinate, a power beyond ToolPath::MaxPower, a feed that is
// not finite), an arc it cannot place, and a file whose path would take more
// than twice its size in memory. The path holds the moves before the refused
// line.
class ToolPathParser
{
public:
    // Bytes of text a chunk parses (whole lines, so one long line makes its
    // chunk longer): a few milliseconds' work.
    static constexpr qint64 ChunkBytes = 1 << 20;
    // How far an arc's chords may stray from it, in millimetres, and the
    // most chords one arc becomes.
    static constexpr double ArcTolerance = 0.01;
    static constexpr int MaxArcSegments = 128;
    // The memory a path may take besides twice the file's size.
    static constexpr qint64 PathSlackBytes = 16 << 20;
    // A number longer than this is refused rather than read.
    static constexpr int MaxNumberLength = 100;

    // The text must stay in place, unchanged, while the parser reads it.
    ToolPathParser(const char *text, qint64 size);

    // Parses the next chunk; false once the whole text is parsed or an
    // error stopped the parse.
    bool parseChunk();
    // Parses the rest, chunk by chunk. Between chunks it calls progress with
    // the bytes parsed and the text's size, and stops when cancel is set.
    // True when the text was parsed to its end without an error.
    bool parseAll(const std::atomic<bool> *cancel = nullptr,
                  const std::function<void(qint64, qint64)> &progress = {});

    bool atEnd() const { return done; }
    bool failed() const { return !error.isEmpty(); }
    // Why the parse stopped ("line 12: ..."); empty when it did not.
    QString errorMessage() const { return error; }
    // The line it stopped at; 0 when it did not.
    qint64 errorLine() const { return errorAt; }
    qint64 parsedBytes() const { return pos; }
    qint64 totalBytes() const { return size; }

    // The path with its figures once atEnd(): after an error, the moves
    // before the refused line, and lineCount() the lines read. The parser is
    // left empty.
    ToolPath takePath();

private:
    // The G codes and words of one line.
    struct Line
    {
        // motion: 0 to 3 for G0 to G3, -1 for G80 (no motion), or this.
        static constexpr int NoMotionWord = -2;

        quint32 letters = 0;
        double value[26];
        int motion = NoMotionWord;
        int units = -1;
        int distance = -1;
        int arcDistance = -1;
        int plane = -1;
        bool dwell = false;
        bool storedPosition = false;
        bool setOrigin = false;
        bool clearOrigin = false;

        bool has(char letter) const { return letters & (1u << (letter - 'A')); }
        double operator[](char letter) const { return value[letter - 'A']; }
    };

    bool parseLine();
    bool readCode(Line &words, double code);
    bool execute(const Line &words);
    bool moveTo(double x, double y, bool working);
    bool arcTo(const Line &words, double x, double y);
    bool fail(const QString &message);
    bool failAt(const char *at, const QString &message);
    void addPoint(double x, double y, bool working);
    void addMove(double x, double y, bool working, bool joined);
    void finish();

    const char *text;
    qint64 size;
    qint64 pos = 0;
    qint64 line = 0;
    const char *lineStart = nullptr;
    bool done = false;
    QString error;
    qint64 errorAt = 0;
    ToolPath path;

    // The modal state.
    int motion = 0;
    bool relative = false;
    bool inches = false;
    bool arcCentreAbsolute = false;
    bool xyPlane = true;
    double feed = 0;
    double power = 0;
    quint16 powerBits = 0;
    // Where the head stands, and the offset G92 put between the job's
    // coordinates and the machine's.
    double x = 0;
    double y = 0;
    double originX = 0;
    double originY = 0;
    bool positionKnown = true;

    // Bounds of every working move, for a file that sets no power.
    bool anyWorking = false;
    double workingMinX = 0, workingMinY = 0, workingMaxX = 0, workingMaxY = 0;
};

#endif // TOOLPATHPARSER_H
