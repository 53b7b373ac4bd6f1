// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/toolpathparser.h"

#include <QFloat16>

#include <algorithm>
#include <cmath>
#include <cstring>

// The interpreter's handler that turns what the head does into the path.
class ToolPathParser::Builder : public GcodeInterpreter::Handler
{
public:
    explicit Builder(ToolPath &path)
        : path(path)
    {
    }

    void move(const GcodeInterpreter::Move &m) override;
    void arc(const GcodeInterpreter::Arc &a) override;
    void dwell(double seconds, qint64) override { path.dwellSeconds += seconds; }
    void positionLost(qint64 line) override
    {
        // Only the first such line is kept; 0 means none yet.
        if (path.storedLine == 0)
            path.storedLine = line;
    }
    // Sets the mark behind the moves added so far; finish() puts it back to 0 if the file never
    // wrote laser on.
    void laserWritten(qint64) override { path.unlitBefore = path.count; }
    void finish(bool laserOnWritten, bool laserOffWritten, bool powerWritten);

private:
    struct Box
    {
        // Tells an empty box from one whose only point is the origin.
        bool found = false;
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        void add(double x, double y)
        {
            if (!found) {
                minX = maxX = x;
                minY = maxY = y;
                found = true;
                return;
            }
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        void add(const Box &other)
        {
            if (other.found) {
                add(other.minX, other.minY);
                add(other.maxX, other.maxY);
            }
        }
    };

    void setPower(double power);
    void addPoint(double x, double y);
    // Counts a stretch of length mm at feed (mm/min; 0: none set) that burns
    // (or only tentatively), with its points added to the boxes by the
    // caller.
    Box &account(double length, bool feedMotion, bool burns, bool tentative, double feed,
                 qint64 line);
    void addMove(double x, double y, bool burns, bool joined, bool feedMotion, qint64 line);

    // The parser's own path, filled in place. takePath() assigns a new value to that object, so
    // this reference stays valid.
    ToolPath &path;
    // The half-precision form of power; setPower() changes the two together.
    quint16 powerBits = 0;
    double power = 0;
    // Burning for sure, burning unless the file writes M3/M4 later, and G1
    // to G3 that burn only if the file leaves power to the machine.
    Box burning, tentative, feedMotion;
    // Held back from the path's totals until finish() knows whether these moves burn.
    double tentativeMm = 0;
    // Already counted in travelMm too; finish() shifts it to the work if these moves turn out to
    // burn.
    double feedMotionMm = 0;
};

void ToolPathParser::Builder::setPower(double value)
{
    if (value == power)
        return;
    power = value;
    const qfloat16 half(static_cast<float>(value));
    // Copies the bits as they are; a plain assignment would convert the number to an integer.
    std::memcpy(&powerBits, &half, sizeof powerBits);
}

// Needs no found flag: the parser's constructor sets the bounds to the start point before any move
// arrives.
void ToolPathParser::Builder::addPoint(double x, double y)
{
    path.minX = std::min(path.minX, x);
    path.maxX = std::max(path.maxX, x);
    path.minY = std::min(path.minY, y);
    path.maxY = std::max(path.maxY, y);
}

// Adds the length to one of the totals and returns the box that belongs to it, so length and
// extent are sorted alike. Time is counted here for G1 to G3 only; move() sees to rapids and jogs.
ToolPathParser::Builder::Box &ToolPathParser::Builder::account(double length, bool isFeed,
                                                               bool burns, bool isTentative,
                                                               double feed, qint64 line)
{
    static Box none;
    none = Box();
    if (isFeed) {
        double rate = feed;
        if (rate <= 0) {
            rate = ToolPath::DefaultFeedRate;
            if (path.noFeedLine == 0)
                path.noFeedLine = line;
        }
        // 50 mm at 1000 mm/min add 3 seconds, whether the move burns or not.
        path.workSeconds += length / rate * 60.0;
    }
    if (burns && isTentative) {
        tentativeMm += length;
        return tentative;
    }
    if (burns) {
        path.workMm += length;
        return burning;
    }
    // A G1 to G3 that does not burn is travel for now, but its length and box are also kept apart
    // in case finish() finds that the file leaves power to the machine.
    path.travelMm += length;
    if (isFeed) {
        feedMotionMm += length;
        return feedMotion;
    }
    return none;
}

void ToolPathParser::Builder::move(const GcodeInterpreter::Move &m)
{
    setPower(m.power);
    const bool isFeed = m.kind == GcodeInterpreter::Move::Feed;
    // After a return to a stored position the start is unknown, so the other branch counts no
    // length and takes only the end into the box.
    if (m.joined) {
        const double length = std::hypot(m.toX - m.fromX, m.toY - m.fromY);
        if (m.kind == GcodeInterpreter::Move::Rapid) {
            path.rapidMm += length;
        } else if (m.kind == GcodeInterpreter::Move::Jog && m.feed > 0) {
            path.workSeconds += length / m.feed * 60.0;
        } else if (m.kind == GcodeInterpreter::Move::Jog) {
            // A jog without a feed is timed at the rapid rate, like G0.
            path.rapidMm += length;
        }
        Box &box = account(length, isFeed, m.burns, m.tentative, m.feed, m.line);
        box.add(m.fromX, m.fromY);
        box.add(m.toX, m.toY);
    } else {
        Box &box = account(0, isFeed, m.burns, m.tentative, m.feed, m.line);
        box.add(m.toX, m.toY);
    }
    addPoint(m.toX, m.toY);
    addMove(m.toX, m.toY, m.burns, m.joined, isFeed, m.line);
}

void ToolPathParser::Builder::arc(const GcodeInterpreter::Arc &a)
{
    setPower(a.power);
    // The sweep is in radians, signed by direction: a quarter turn of radius 10 mm is about 15.7
    // mm long.
    const double length = std::fabs(a.sweep) * a.radius;
    Box &box = account(length, true, a.burns, a.tentative, a.feed, a.line);
    // The arc's own extent is used because chords cut inside the curve and could miss its
    // outermost points.
    box.add(a.minX, a.minY);
    box.add(a.maxX, a.maxY);
    addPoint(a.minX, a.minY);
    addPoint(a.maxX, a.maxY);

    // Chords whose middle strays at most ArcTolerance from the arc.
    int segments = 1;
    // A smaller arc is drawn as one chord; far below the tolerance the argument of acos would
    // leave its range.
    if (a.radius > ArcTolerance) {
        // A chord over the angle step strays radius * (1 - cos(step / 2)) from the arc; this
        // solves that for step. With a tolerance of one hundredth of the radius, step is about
        // 0.283, and a quarter turn needs 1.571 / 0.283 = 5.55, so 6 chords.
        const double step = 2 * std::acos(1 - ArcTolerance / a.radius);
        // Clamped while still a double, as a huge quotient would not fit an int.
        segments
            = int(std::clamp(std::ceil(std::fabs(a.sweep) / step), 1.0, double(MaxArcSegments)));
    }
    const double startAngle = std::atan2(a.fromY - a.centreY, a.fromX - a.centreX);
    // Inner points only. Each angle is worked out from the start, so errors do not add up from
    // chord to chord.
    for (int k = 1; k < segments; ++k) {
        const double angle = startAngle + a.sweep * k / segments;
        const double px = a.centreX + a.radius * std::cos(angle);
        const double py = a.centreY + a.radius * std::sin(angle);
        // An end a little off the circle leaves the chords a little outside
        // the extent worked out from the ends.
        addPoint(px, py);
        box.add(px, py);
        addMove(px, py, a.burns, true, true, a.line);
    }
    // The last chord ends at the given end itself, not at a computed point, so the next move joins
    // on exactly. With one segment this is the whole arc.
    addMove(a.toX, a.toY, a.burns, true, true, a.line);
}

void ToolPathParser::Builder::addMove(double x, double y, bool burns, bool joined, bool isFeed,
                                      qint64 line)
{
    // Rounds the position, not the step, so rounding errors do not build up along the path.
    // MaxCoordinate is 100 million micrometres, well within 32 bits.
    path.append(qint32(qRound64(x * 1000.0)), qint32(qRound64(y * 1000.0)), powerBits, line, burns,
                joined, isFeed);
    path.maxS = std::max(path.maxS, float(power));
}

// Settles what could not be known while reading: whether the tentative moves and the plain G1 to
// G3 burn. It adds to the totals, so it must run once, after the last move.
void ToolPathParser::Builder::finish(bool laserOnWritten, bool laserOffWritten, bool powerWritten)
{
    Box work = burning;
    if (laserOnWritten) {
        // The file did write laser on, so the tentative moves were travel and their box is left
        // out of the work.
        path.travelMm += tentativeMm;
    } else {
        path.unlitBefore = 0;
        path.workMm += tentativeMm;
        work.add(tentative);
    }
    // Only a file with none of these words gets here. With 30 mm of G1 and 10 mm of G0, travel
    // drops from 40 to 10 and work becomes 30.
    if (!powerWritten && !laserOnWritten && !laserOffWritten) {
        path.feedMotionBurns = true;
        path.workMm += feedMotionMm;
        path.travelMm -= feedMotionMm;
        work.add(feedMotion);
    }
    path.workFound = work.found;
    path.workMinX = work.minX;
    path.workMinY = work.minY;
    path.workMaxX = work.maxX;
    path.workMaxY = work.maxY;
}

ToolPathParser::ToolPathParser(const char *text, qint64 size, const GcodeInterpreter::State &start)
    : text(text)
    , size(std::max<qint64>(size, 0))
    , builder(std::make_unique<Builder>(path))
    , interpreter(builder.get(), start)
{
    sent.reserve(1024); // kept across lines: truncating a reserved array keeps its room
    // The head starts where the start state puts it.
    path.minX = path.maxX = start.x;
    path.minY = path.maxY = start.y;
    // The encoder must start from the same point as the bounds: the first step is a difference to
    // it, and the first key records it.
    path.lastX = qint32(qRound64(start.x * 1000.0));
    path.lastY = qint32(qRound64(start.y * 1000.0));
    // A byte-order mark some editors write is no part of the job.
    pos = GcodeLexer::byteOrderMarkLength(text, this->size);
    // Tests the member, which is never negative, and not the parameter of the same name. An empty
    // text is done at once, and parseChunk() then returns false on its first call.
    if (pos >= this->size)
        finish();
}

ToolPathParser::~ToolPathParser() = default;

// Returns true while text is left. False means the end or a refusal, which failed() tells apart.
bool ToolPathParser::parseChunk()
{
    if (done)
        return false;
    // Looked at only between lines, so a chunk may run on to the end of its last line.
    const qint64 stop = std::min(size, pos + ChunkBytes);
    while (pos < stop) {
        if (!parseLine()) {
            // A refused job is finished too, so the moves before the refusal have their figures.
            finish();
            return false;
        }
        // However the file is made, the path stays within twice its size.
        if (path.heapBytes() > 2 * pos + PathSlackBytes) {
            fail(QStringLiteral(
                QT_TRANSLATE_NOOP("MachineText",
                                  "the job has too many moves to draw (their path would take more "
                                  "than twice the file's size)")));
            finish();
            return false;
        }
    }
    if (pos >= size)
        finish();
    return !done;
}

// A cancelled parse returns false without being finished. The flag is read between chunks, so
// giving up can take as long as one chunk.
bool ToolPathParser::parseAll(const std::atomic<bool> *cancel,
                              const std::function<void(qint64, qint64)> &progress)
{
    while (parseChunk()) {
        if (progress)
            progress(pos, size);
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
    }
    // The chunk that ends the parse leaves the loop before its report, so that one is made here.
    if (progress)
        progress(pos, size);
    return done && !failed();
}

ToolPath ToolPathParser::takePath()
{
    ToolPath taken(std::move(path));
    // Moving empties the vectors but leaves plain numbers such as count in place; a fresh path
    // makes them agree again.
    path = ToolPath();
    return taken;
}

bool ToolPathParser::parseLine()
{
    // Raised before reading, so the first line is 1 and a refusal names the line it is in.
    ++line;
    sent.truncate(0);
    GcodeLexer::readLine(text + pos, size - pos, &read, &sent);
    if (read.problem != GcodeLexer::NoProblem) {
        refusal = read.problem;
        refusalColumn = read.column;
        refusalValue = read.value;
        const QString what = GcodeLexer::what(read.problem, read.value);
        // Without a short description the lexer's full wording goes through fail(), which adds
        // only the line.
        if (what.isEmpty())
            fail(GcodeLexer::where(read.problem, line, read.column, read.value));
        else
            error = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "line %1, column %2: %3"))
                        .arg(line)
                        .arg(read.column)
                        .arg(what);
        errorAt = line;
        return false;
    }
    if (!interpreter.execute(read, line)) {
        refusal = GcodeLexer::BadCommand;
        refusalColumn = interpreter.errorColumn();
        refusalDetail = interpreter.error();
        if (interpreter.errorColumn() > 0)
            error = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "line %1, column %2: %3"))
                        .arg(line)
                        .arg(interpreter.errorColumn())
                        .arg(interpreter.error());
        else
            fail(interpreter.error());
        errorAt = line;
        return false;
    }
    // No line end means this was the last line. A refused line never gets here, so pos then still
    // stands at its start.
    pos = read.endLength == 0 ? size : pos + read.length + read.endLength;
    // Called only for a line that both lexer and interpreter took, with pos already at the next
    // one.
    if (lineSeen)
        lineSeen(line, sent, pos);
    return true;
}

bool ToolPathParser::fail(const QString &message)
{
    error = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "line %1: %2")).arg(line).arg(message);
    reason = message;
    errorAt = line;
    return false;
}

void ToolPathParser::finish()
{
    // A second run would add the tentative lengths to the totals again.
    if (done)
        return;
    done = true;
    builder->finish(interpreter.wroteLaserOn(), interpreter.wroteLaserOff(),
                    interpreter.wrotePower());
    path.finish(line);
}
