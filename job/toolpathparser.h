// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef TOOLPATHPARSER_H
#define TOOLPATHPARSER_H

#include "job/gcodeinterpreter.h"
#include "job/toolpath.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Reads a G-code job's bytes (a mapped file's memory: no copy of the text is
// made) into a ToolPath, a chunk of lines at a time, so that a worker thread
// can report progress and stop between chunks. The text is read by
// GcodeLexer and GcodeInterpreter, exactly as it is checked and sent; the
// parser is the interpreter's handler that draws: moves, arcs as chords
// (their extent and length exact), bounds, lengths and the estimate.
//
// What it refuses, naming the line: whatever the lexer and the interpreter
// refuse, and a file whose path would take more than twice its size in
// memory. The path holds the moves before the refused line.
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
    static constexpr int MaxNumberLength = GcodeLexer::MaxNumberLength;

    // The text must stay in place, unchanged, while the parser reads it.
    // start: the machine's state when the job begins (a coordinate system
    // and its offset, say).
    ToolPathParser(const char *text, qint64 size,
                   const GcodeInterpreter::State &start = GcodeInterpreter::State());
    ~ToolPathParser();
    ToolPathParser(const ToolPathParser &) = delete;
    ToolPathParser &operator=(const ToolPathParser &) = delete;

    // Called for each line read, with its number, what it sends (empty for
    // nothing) and the offset of the next line in the text: a caller that
    // needs the lines as sent reads them here, in the same pass.
    using LineSeen = std::function<void(qint64 line, const QByteArray &sent, qint64 next)>;
    void setLineSeen(LineSeen seen) { lineSeen = std::move(seen); }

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
    // The same without its line ("line 12: ") when the parse stopped on a
    // line it read but could not draw (errorProblem() is NoProblem).
    QString errorReason() const { return reason; }
    // The line it stopped at; 0 when it did not.
    qint64 errorLine() const { return errorAt; }
    // What refused the line, as the job text rules name it (BadCommand for
    // the interpreter, with errorDetail() its words), its column (0 when the
    // whole line) and the byte or letter there; NoProblem when the text was
    // taken but its path grew too large.
    GcodeLexer::Problem errorProblem() const { return refusal; }
    int errorColumn() const { return refusalColumn; }
    uint errorValue() const { return refusalValue; }
    QString errorDetail() const { return refusalDetail; }
    qint64 parsedBytes() const { return pos; }
    qint64 totalBytes() const { return size; }

    // The path with its figures once atEnd(): after an error, the moves
    // before the refused line, and lineCount() the lines read. The parser is
    // left empty.
    ToolPath takePath();

    // The interpreter's state after the lines read.
    const GcodeInterpreter::State &state() const { return interpreter.state(); }

private:
    class Builder;

    bool parseLine();
    bool fail(const QString &message);
    void finish();

    const char *text;
    qint64 size;
    qint64 pos = 0;
    qint64 line = 0;
    bool done = false;
    QString error;
    QString reason;
    qint64 errorAt = 0;
    GcodeLexer::Problem refusal = GcodeLexer::NoProblem;
    int refusalColumn = 0;
    uint refusalValue = 0;
    QString refusalDetail;
    ToolPath path;
    std::unique_ptr<Builder> builder;
    GcodeInterpreter interpreter;
    GcodeLexer::Line read;
    QByteArray sent;
    LineSeen lineSeen;
};

#endif // TOOLPATHPARSER_H
