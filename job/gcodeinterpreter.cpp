// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/gcodeinterpreter.h"

#include <algorithm>
#include <cmath>

namespace {

// Follows G-code line by line, keeping the modes, the head's position in millimetres and the
// laser's state, and reports moves, arcs, dwells and losses of position to a handler. execute
// sorts a line's words by the code that owns them, applies them to a copy of the state and works
// out the move or arc from it. The copy becomes the current state once the checks have passed, so
// a refused line leaves that state unchanged. Lines must come in order, since modes, offsets and
// position carry over. Jogs go through executeJog, and arcTo holds the arc geometry.
constexpr double InchMm = 25.4;
constexpr double Pi = 3.14159265358979323846;
// Within this angle an arc's end counts as its start: a full circle.
constexpr double FullCircleEpsilon = 5e-7;
// An arc's end may lie this far off its circle, and also this share of the
// radius, before it is refused: what CAM programs' rounding leaves.
constexpr double ArcEndOff = 0.005;
constexpr double ArcEndOffShare = 0.001;

QString number(double value)
{
    // Ten significant digits drop binary noise: 0.1 + 0.2 shows as 0.3.
    return QString::number(value, 'g', 10);
}

// Which code the axis words that follow on a line belong to.
enum Owner { Motion, StoredPosition, Shift, Offset, Other };

// The M codes that take no words of their own: the axis words after them
// still belong to the line's motion. Any other M code (a machine's own,
// such as the driver-power line's M96) takes them as its parameters.
bool takesNoWords(int code)
{
    return (code >= 0 && code <= 9) || code == 30 || code == 48 || code == 49;
}

// The words of one line, sorted by what they belong to.
struct Words
{
    struct Axes
    {
        bool hasX = false, hasY = false;
        double x = 0, y = 0;
        bool any() const { return hasX || hasY; }
    };
    // Other has no slot. It stands last in Owner so that it gives the array's size, and its axis
    // words must be dropped before they are used as an index.
    Axes axes[Other];
    // G80 gives -1, which cancels the motion, so a line without a motion code needs a value of its
    // own.
    int motion = -2; // -2: none on the line
    // -1 means the line leaves the mode alone; 1 stands for inches, relative distance, relative
    // arc centres and inverse time. An unset plane is 0, since its values are 17 to 19.
    int plane = 0, units = -1, distance = -1, arcDistance = -1, feedMode = -1, system = -1;
    bool dwell = false, storedPosition = false, shift = false, clearShift = false;
    bool machineCoordinates = false, offset = false;
    int laser = 0; // 3, 4 or 5
    bool programEnd = false;
    bool hasF = false, hasS = false, hasP = false, hasL = false, hasI = false, hasJ = false,
         hasR = false;
    double f = 0, s = 0, p = 0, l = 0, i = 0, j = 0, r = 0;
    int columnOfG10 = 0;
};

// Walks the words from left to right, with owner saying where the next X or Y goes. A later word
// of the same kind overwrites an earlier one, so G0 G1 X5 leaves motion 1. In G92 X0 the X lands
// in axes[Shift]; in M96 X3 it is dropped.
bool sortWords(const GcodeLexer::Line &line, Words &w)
{
    Owner owner = Motion;
    for (const GcodeLexer::Word &word : line.words) {
        switch (word.letter) {
        case 'G': {
            // Scaling by ten turns codes with one decimal into whole numbers for the switch: G1 is
            // 10, G92 is 920 and G92.1 is 921.
            const double tenfold = word.value * 10.0;
            // Negated so that NaN fails too, and placed before lround, whose result is unspecified
            // for a value that does not fit.
            if (!(std::fabs(tenfold) <= 10000.0)) {
                owner = Other;
                break;
            }
            const int code = int(std::lround(tenfold));
            // G1.15 gives 11.5, which rounds to 12 and is 0.5 off, so it is not taken for G1.2.
            // The small margin allows for values such as 92.1 that binary cannot hold exactly.
            if (!(std::fabs(tenfold - code) < 1e-6)) {
                owner = Other;
                break;
            }
            switch (code) {
            case 0:
            case 10:
            case 20:
            case 30:
                w.motion = code / 10;
                owner = Motion;
                break;
            case 800:
                w.motion = -1;
                break;
            case 40:
                w.dwell = true;
                break;
            case 170:
            case 180:
            case 190:
                w.plane = code / 10;
                break;
            case 200:
            case 210:
                w.units = code == 200 ? 1 : 0;
                break;
            case 280:
            case 300:
                w.storedPosition = true;
                owner = StoredPosition;
                break;
            case 530:
                // Claims the axis words for the motion but names no motion itself: the mode in
                // force decides how the head moves.
                w.machineCoordinates = true;
                owner = Motion;
                break;
            case 540:
            case 550:
            case 560:
            case 570:
            case 580:
            case 590:
                // G54 gives 0 and G59 gives 5, the indexes into systemX and systemY.
                w.system = (code - 540) / 10;
                break;
            case 900:
            case 910:
                w.distance = code == 910 ? 1 : 0;
                break;
            case 901:
            case 911:
                w.arcDistance = code == 911 ? 1 : 0;
                break;
            case 920:
                w.shift = true;
                owner = Shift;
                break;
            case 921:
                w.clearShift = true;
                break;
            case 930:
            case 940:
                w.feedMode = code == 930 ? 1 : 0;
                break;
            case 100:
                w.offset = true;
                w.columnOfG10 = word.column;
                owner = Offset;
                break;
            default:
                owner = Other;
                break;
            }
            break;
        }
        case 'M': {
            const double value = word.value;
            // A value of a million or more, or NaN, becomes -1, which takesNoWords rejects. M3.5
            // rounds to 4 and fails the comparison below.
            const int code = std::fabs(value) < 1e6 ? int(std::lround(value)) : -1;
            if (code != value || !takesNoWords(code)) {
                owner = Other;
                break;
            }
            if (code == 3 || code == 4 || code == 5)
                w.laser = code;
            if (code == 2 || code == 30)
                w.programEnd = true;
            break;
        }
        case 'X':
        case 'Y': {
            if (owner == Other)
                break;
            Words::Axes &a = w.axes[owner];
            if (word.letter == 'X') {
                a.hasX = true;
                a.x = word.value;
            } else {
                a.hasY = true;
                a.y = word.value;
            }
            break;
        }
        case 'F':
            w.hasF = true;
            w.f = word.value;
            break;
        case 'S':
            w.hasS = true;
            w.s = word.value;
            break;
        case 'P':
            w.hasP = true;
            w.p = word.value;
            break;
        case 'L':
            w.hasL = true;
            w.l = word.value;
            break;
        case 'I':
            // I, J and R count as arc words just while the motion owns the words; after G10 or G92
            // they must not start an arc.
            if (owner == Motion) {
                w.hasI = true;
                w.i = word.value;
            }
            break;
        case 'J':
            if (owner == Motion) {
                w.hasJ = true;
                w.j = word.value;
            }
            break;
        case 'R':
            if (owner == Motion) {
                w.hasR = true;
                w.r = word.value;
            }
            break;
        default:
            break; // N, T, Z and the rest: nothing the path or the laser does
        }
    }
    return true;
}

} // namespace

GcodeInterpreter::Handler::~Handler() = default;

// The calls defined empty here are optional: a handler with no use for them can leave them out.
void GcodeInterpreter::Handler::dwell(double, qint64) { }

void GcodeInterpreter::Handler::positionLost(qint64) { }

void GcodeInterpreter::Handler::laserWritten(qint64) { }

GcodeInterpreter::GcodeInterpreter(Handler *handler)
    : handler(handler)
{
}

// Takes modes, offsets and position from start. The end line and the record of laser and power
// words are kept outside State and do not come with it.
GcodeInterpreter::GcodeInterpreter(Handler *handler, const State &start)
    : handler(handler)
    , current(start)
{
}

// Returns false so that a check can store its message and leave in one statement.
bool GcodeInterpreter::fail(const QString &message, int column)
{
    why = message;
    whyColumn = column;
    return false;
}

// Returns false when the line is refused, with the reason in why. The order of steps matters:
// modes, feed and power, laser, offsets, motion, then the handler's calls. A G55 therefore already
// applies to a G10 P0 and to the move on its own line.
bool GcodeInterpreter::execute(const GcodeLexer::Line &line, qint64 lineNumber)
{
    why.clear();
    whyColumn = 0;
    // Blank lines pass even after the program's end, so this test must come before the one on
    // endLine.
    if (line.kind == GcodeLexer::Line::Blank)
        return true;
    if (endLine != 0)
        return fail(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                             "text after the program's end (M2 or M30 at line %1)"))
                .arg(endLine));
    // Accepted without any effect on the state or the handler, though such a line is still refused
    // after the program's end.
    if (line.kind == GcodeLexer::Line::Command)
        return true;
    State next = current;
    if (line.kind == GcodeLexer::Line::Jog)
        return executeJog(line, next, lineNumber);

    Words w;
    sortWords(line, w);
    // Modes first: they apply to the words of their own line.
    if (w.units >= 0)
        next.inches = w.units == 1;
    if (w.distance >= 0)
        next.relative = w.distance == 1;
    if (w.arcDistance >= 0)
        next.arcCentreAbsolute = w.arcDistance == 0;
    if (w.plane > 0)
        next.plane = w.plane;
    if (w.feedMode >= 0)
        next.inverseTime = w.feedMode == 1;
    if (w.system >= 0)
        next.system = w.system;
    // Taken after the line's own units are applied, so G20 F60 stores 60 x 25.4 = 1524, and
    // lengths from here on are in millimetres.
    const double unit = next.inches ? InchMm : 1.0;

    if (w.hasF) {
        const double f = w.f * unit;
        if (!std::isfinite(f))
            return fail(
                QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "feed F %1 is out of range"))
                    .arg(number(w.f)));
        // A feed of zero or less is stored as 0 rather than refused, and still counts as set.
        next.feed = f > 0 ? f : 0.0;
        next.feedSet = true;
    }
    if (w.hasS) {
        // Power has no unit factor. The negated range refuses NaN as well as negative values.
        if (!(w.s >= 0 && w.s <= MaxPower))
            return fail(
                QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "power S %1 is outside 0 to %2"))
                    .arg(number(w.s))
                    .arg(number(MaxPower)));
        next.power = w.s;
        next.powerSet = true;
    }
    if (w.laser == 5) {
        next.laser = LaserOff;
        next.laserCode = 0;
    } else if (w.laser != 0) {
        next.laser = LaserOn;
        next.laserCode = w.laser;
    }
    // Checked before the state is committed, though the handler hears of the dwell at the end. G4
    // without P passes and reports nothing.
    if (w.dwell && w.hasP && !(w.p >= 0 && w.p <= MaxDwell))
        return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "dwell P %1 is out of range"))
                        .arg(number(w.p)));
    if (w.offset) {
        const int l = w.hasL ? int(std::lround(w.l)) : -1;
        if (l == 2 || l == 20) {
            const int p = w.hasP ? int(std::lround(w.p)) : -1;
            // P must be whole: P1.5 rounds to 2 and fails the comparison.
            if (!w.hasP || w.p != p || p < 0 || p > SystemCount)
                return fail(
                    QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                                     "G10 L%1 with P %2, which names no coordinate "
                                                     "system (P0 to P6)"))
                        .arg(l)
                        .arg(w.hasP ? number(w.p) : QStringLiteral("-")),
                    w.columnOfG10);
            // P0 means the system in force, counting a G54 to G59 on this same line; P1 to P6 map
            // to indexes 0 to 5.
            const int n = p == 0 ? next.system : p - 1;
            const Words::Axes &a = w.axes[Offset];
            // L2 gives the system's origin outright. L20 sets it so that the head's present place
            // reads as the given value: at x 100 with a shift of 10, X30 makes the origin 100 - 10
            // - 30 = 60, and 30 + 60 + 10 is 100 again.
            if (a.hasX)
                next.systemX[n] = l == 2 ? a.x * unit : next.x - next.shiftX - a.x * unit;
            if (a.hasY)
                next.systemY[n] = l == 2 ? a.y * unit : next.y - next.shiftY - a.y * unit;
            if (!(std::fabs(next.systemX[n]) <= MaxCoordinate)
                || !(std::fabs(next.systemY[n]) <= MaxCoordinate))
                return fail(
                    QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "G10 offset beyond ±%1 mm"))
                        .arg(number(MaxCoordinate)),
                    w.columnOfG10);
            // One bit per system: P3 is index 2 and sets the bit of value 4. Without X or Y no bit
            // is set.
            if (a.any())
                next.systemsSet |= quint8(1u << n);
        }
    }
    // Cleared before G92 is handled, so with both on one line the new shift stands, and an axis it
    // does not name ends at 0.
    if (w.clearShift) {
        next.shiftX = 0;
        next.shiftY = 0;
    }
    if (w.shift) {
        // The head stays; the job's coordinates are shifted so that it
        // stands where the words say.
        const Words::Axes &a = w.axes[Shift];
        // With the head at 50 and the system's origin at 20, G92 X0 gives a shift of 30; an
        // absolute X0 then means 0 + 20 + 30 = 50, where the head is.
        if (a.hasX)
            next.shiftX = next.x - next.systemX[next.system] - a.x * unit;
        if (a.hasY)
            next.shiftY = next.y - next.systemY[next.system] - a.y * unit;
        if (!(std::fabs(next.shiftX) <= MaxCoordinate)
            || !(std::fabs(next.shiftY) <= MaxCoordinate))
            return fail(
                QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "G92 offset is out of range")));
    }
    // Motion is modal: X5 alone repeats the last one, while after G80 the value -1 keeps axis
    // words from moving anything.
    if (w.motion != -2)
        next.motion = w.motion;

    // Then what the head does.
    bool lost = false;
    Move move {};
    Arc arc {};
    bool moves = false;
    bool arcs = false;
    if (w.storedPosition) {
        // The axis words name a point on the way, and the stored position is
        // in the machine, not in the file: where the head goes is unknown.
        next.positionKnown = false;
        lost = true;
    } else if (w.axes[Motion].any() || (next.motion >= 2 && (w.hasI || w.hasJ || w.hasR))) {
        // In an arc mode I, J or R is enough to get here: G2 I5 names no end, so the end is the
        // start and the arc a full circle. An axis not named keeps its place.
        const Words::Axes &a = w.axes[Motion];
        double toX = next.x;
        double toY = next.y;
        // G53 words are machine positions: the system's origin, the shift and relative mode do not
        // apply to them.
        if (w.machineCoordinates) {
            if (a.hasX)
                toX = a.x * unit;
            if (a.hasY)
                toY = a.y * unit;
        } else {
            // Absolute X10 with origin 20 and shift 30 goes to 60. Relative X10 from there goes to
            // 70, as next.x already includes the offsets.
            if (a.hasX)
                toX = next.relative ? next.x + a.x * unit
                                    : a.x * unit + next.systemX[next.system] + next.shiftX;
            if (a.hasY)
                toY = next.relative ? next.y + a.y * unit
                                    : a.y * unit + next.systemY[next.system] + next.shiftY;
        }
        // The negated comparisons also refuse NaN. When both axes are out, the message names X.
        if (!(std::fabs(toX) <= MaxCoordinate) || !(std::fabs(toY) <= MaxCoordinate)) {
            const bool xOut = !(std::fabs(toX) <= MaxCoordinate);
            return fail(
                QStringLiteral(
                    QT_TRANSLATE_NOOP("MachineText", "the move goes to %1 %2 mm, beyond ±%3 mm"))
                    .arg(QLatin1Char(xOut ? 'X' : 'Y'))
                    .arg(number(xOut ? toX : toY))
                    .arg(number(MaxCoordinate)));
        }
        // Rapid moves never burn. A laser state still unknown counts as on when the power is above
        // 0, and the move is then marked tentative to set it apart from a certain burn.
        const bool burning = next.motion >= 1 && next.laser != LaserOff && next.power > 0;
        const bool tentative = burning && next.laser == LaserUnknown;
        // next.x and next.y are still the start here. They must not take the end until arcTo has
        // read them and the move has been filled in.
        if (next.motion == 2 || next.motion == 3) {
            if (!arcTo(w.hasI, w.i, w.hasJ, w.j, w.hasR, w.r, next, toX, toY, &arc))
                return false;
            arc.burns = burning;
            arc.tentative = tentative;
            arc.power = next.power;
            arc.feed = next.feed;
            arc.line = lineNumber;
            arcs = true;
        } else if (next.motion >= 0) {
            move = {next.x,
                    next.y,
                    toX,
                    toY,
                    next.motion == 0 ? Move::Rapid : Move::Feed,
                    next.positionKnown,
                    burning,
                    tentative,
                    next.power,
                    next.motion == 0 ? 0.0 : next.feed,
                    lineNumber};
            moves = true;
        }
        // After G80 there is no motion for the axis words, so the position stays too.
        if (next.motion >= 0) {
            next.x = toX;
            next.y = toY;
            // A known position stays known. An unknown one needs absolute X and Y together, since
            // relative words build on an x and y that may be wrong.
            next.positionKnown = next.positionKnown || (a.hasX && a.hasY && !next.relative);
        }
    }
    if (w.programEnd)
        endLine = lineNumber;

    // Worked out before laserOnWritten is updated, or it could not be true on any line.
    const bool firstLaserOn = !laserOnWritten && (w.laser == 3 || w.laser == 4);
    laserOnWritten = laserOnWritten || w.laser == 3 || w.laser == 4;
    laserOffWritten = laserOffWritten || w.laser == 5;
    powerWritten = powerWritten || w.hasS;
    // Nothing below can refuse the line. The state is committed before the handler's calls, so it
    // already includes this line when they run.
    current = next;
    if (!handler)
        return true;
    if (firstLaserOn)
        handler->laserWritten(lineNumber);
    // A dwell is reported before a move on the same line. Of a lost position, a move and an arc,
    // one line reports at most one.
    if (w.dwell && w.hasP)
        handler->dwell(w.p, lineNumber);
    if (lost)
        handler->positionLost(lineNumber);
    if (moves)
        handler->move(move);
    if (arcs)
        handler->arc(arc);
    return true;
}

// next is execute's copy of the state. Just its position changes here, and it is committed only
// when the jog names X or Y.
bool GcodeInterpreter::executeJog(const GcodeLexer::Line &line, State &next, qint64 lineNumber)
{
    // A jog's modes and feed are its own: the program's stay as they were.
    bool inches = next.inches;
    // Starts absolute even when the program is in relative mode, unlike the units, which start as
    // the program's.
    bool relative = false;
    bool machine = false;
    bool hasX = false, hasY = false;
    double x = 0, y = 0, feed = 0;
    for (const GcodeLexer::Word &word : line.words) {
        const int code = word.letter == 'G' ? int(std::lround(word.value * 10.0)) : -1;
        if (code == 200 || code == 210)
            inches = code == 200;
        else if (code == 900 || code == 910)
            relative = code == 910;
        else if (code == 530)
            machine = true;
        else if (word.letter == 'X') {
            hasX = true;
            x = word.value;
        } else if (word.letter == 'Y') {
            hasY = true;
            y = word.value;
        } else if (word.letter == 'F') {
            feed = word.value;
        }
    }
    const double unit = inches ? InchMm : 1.0;
    double toX = next.x;
    double toY = next.y;
    // Machine coordinates win over relative ones when a jog names both, and the origin and shift
    // are added just for absolute job positions.
    if (hasX)
        toX = machine  ? x * unit
            : relative ? next.x + x * unit
                       : x * unit + next.systemX[next.system] + next.shiftX;
    if (hasY)
        toY = machine  ? y * unit
            : relative ? next.y + y * unit
                       : y * unit + next.systemY[next.system] + next.shiftY;
    if (!(std::fabs(toX) <= MaxCoordinate) || !(std::fabs(toY) <= MaxCoordinate)) {
        const bool xOut = !(std::fabs(toX) <= MaxCoordinate);
        return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                                     "the move goes to %1 %2 mm, beyond ±%3 mm"))
                        .arg(QLatin1Char(xOut ? 'X' : 'Y'))
                        .arg(number(xOut ? toX : toY))
                        .arg(number(MaxCoordinate)));
    }
    // A jog naming neither X nor Y is accepted, but gives no move.
    if (!hasX && !hasY)
        return true;
    // A jog is reported as not burning whatever the laser's state. A missing, negative or
    // non-finite feed becomes 0.
    const Move move {next.x,     next.y,
                     toX,        toY,
                     Move::Jog,  next.positionKnown,
                     false,      false,
                     next.power, std::isfinite(feed * unit) && feed > 0 ? feed * unit : 0.0,
                     lineNumber};
    next.x = toX;
    next.y = toY;
    next.positionKnown = next.positionKnown || (hasX && hasY && !relative);
    current = next;
    if (handler)
        handler->move(move);
    return true;
}

// Finds an arc's centre, radius, signed sweep and extent in millimetres, with next still holding
// its start. *arc is filled last, so a refusal leaves it as it was; the caller adds burns,
// tentative, power, feed and line.
bool GcodeInterpreter::arcTo(bool hasI, double i, bool hasJ, double j, bool hasR, double r,
                             const State &next, double toX, double toY, Arc *arc)
{
    if (next.plane != 17)
        return fail(QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "arc outside the XY plane (G18, G19)")));
    // The centre and extent are worked out from the start point. A straight move can still be
    // reported with its start marked unknown, but an arc cannot.
    if (!next.positionKnown) {
        return fail(QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText",
                              "arc from an unknown position (after a return to a stored "
                              "position)")));
    }
    const double unit = next.inches ? InchMm : 1.0;
    const double x = next.x;
    const double y = next.y;
    const bool clockwise = next.motion == 2;
    double centreX = 0;
    double centreY = 0;
    double radius = 0;
    if (hasR && !hasI && !hasJ) {
        const double rr = r * unit;
        const double dx = toX - x;
        const double dy = toY - y;
        const double chord2 = dx * dx + dy * dy;
        if (!std::isfinite(rr) || std::fabs(rr) > 2 * MaxCoordinate)
            return fail(
                QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "arc radius R %1 is out of range"))
                    .arg(number(r)));
        // Endless circles of one radius pass through a single point, and the division by the chord
        // below would be by 0.
        if (chord2 == 0)
            return fail(QStringLiteral(
                QT_TRANSLATE_NOOP("MachineText", "arc by R that ends where it starts")));
        // h is four times the squared distance from the centre to the chord; below 0 the radius
        // cannot span the chord.
        double h = 4 * rr * rr - chord2;
        if (h < 0) {
            // Rounding in the file can leave a half circle's radius a hair
            // short of half its chord.
            if (h < -1e-6 * chord2)
                return fail(QStringLiteral(
                                QT_TRANSLATE_NOOP("MachineText",
                                                  "arc radius R %1 is too small to reach its end"))
                                .arg(number(r)));
            h = 0;
        }
        // The centre lies on the chord's perpendicular bisector, on the side
        // the direction and the sign of R choose (R < 0: the long way).
        double offset = -std::sqrt(h) / std::sqrt(chord2);
        if (!clockwise)
            offset = -offset;
        if (rr < 0)
            offset = -offset;
        // G2 from (0, 0) to (10, 0) with R10: h is 300, offset -1.732 and the centre (5, -8.66),
        // which is 10 from both ends. R-10 flips the offset and puts the centre at (5, 8.66).
        centreX = x + 0.5 * (dx - dy * offset);
        centreY = y + 0.5 * (dy + dx * offset);
        radius = std::fabs(rr);
    } else if (hasI || hasJ) {
        const double ii = hasI ? i * unit : 0.0;
        const double jj = hasJ ? j * unit : 0.0;
        if (!(std::fabs(ii) <= 2 * MaxCoordinate) || !(std::fabs(jj) <= 2 * MaxCoordinate)) {
            return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                                         "arc centre I %1 J %2 is out of range"))
                            .arg(number(ii / unit), number(jj / unit)));
        }
        const double originX = next.systemX[next.system] + next.shiftX;
        const double originY = next.systemY[next.system] + next.shiftY;
        // Absolute centres are job coordinates and need the origin and shift; the others count
        // from the start. Either way a missing word means the start's own coordinate.
        centreX = next.arcCentreAbsolute ? (hasI ? ii + originX : x) : x + ii;
        centreY = next.arcCentreAbsolute ? (hasJ ? jj + originY : y) : y + jj;
        radius = std::hypot(x - centreX, y - centreY);
        if (radius == 0)
            return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "arc of radius 0")));
        const double off = std::fabs(std::hypot(toX - centreX, toY - centreY) - radius);
        // The looser limit decides: at radius 50 the share allows 0.05, so 0.03 off passes; at
        // radius 2 it allows 0.002, so the fixed 0.005 holds.
        if (off > ArcEndOff && off > ArcEndOffShare * radius) {
            return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                                         "the arc's end lies %1 mm off its circle"))
                            .arg(QString::number(off, 'f', 3)));
        }
    } else {
        return fail(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "arc with neither I, J nor R")));
    }

    const double startX = x - centreX;
    const double startY = y - centreY;
    const double endX = toX - centreX;
    const double endY = toY - centreY;
    // The cross and dot products give the angle from start to end, between -Pi and Pi and positive
    // anticlockwise. The steps below give it the arc's direction: a quarter turn of Pi/2 stays so
    // for G3 and becomes -3 Pi/2 for G2, while equal ends give a full turn.
    double sweep = std::atan2(startX * endY - startY * endX, startX * endX + startY * endY);
    if (clockwise) {
        if (sweep >= -FullCircleEpsilon)
            sweep -= 2 * Pi;
    } else if (sweep <= FullCircleEpsilon) {
        sweep += 2 * Pi;
    }
    const double startAngle = std::atan2(startY, startX);

    // The arc's extent: its ends and the points where it crosses an axis
    // through its centre.
    double lowX = std::min(x, toX);
    double highX = std::max(x, toX);
    double lowY = std::min(y, toY);
    double highY = std::max(y, toY);
    for (int quarter = 0; quarter < 4; ++quarter) {
        const double angle = quarter * Pi / 2;
        // The angle travelled from the start, in the arc's direction, to this axis point. Adding 4
        // Pi keeps fmod's argument positive, as ahead is no lower than -2.5 Pi. In the R10 example
        // the start is at 120 degrees and the sweep 60 clockwise: the top, 30 ahead, is crossed
        // and raises highY to 1.34, while the point at 0 degrees, 120 ahead, is not.
        const double ahead = clockwise ? startAngle - angle : angle - startAngle;
        if (std::fmod(ahead + 4 * Pi, 2 * Pi) <= std::fabs(sweep)) {
            const double px = centreX + (quarter == 0 ? radius : quarter == 2 ? -radius : 0.0);
            const double py = centreY + (quarter == 1 ? radius : quarter == 3 ? -radius : 0.0);
            lowX = std::min(lowX, px);
            highX = std::max(highX, px);
            lowY = std::min(lowY, py);
            highY = std::max(highY, py);
        }
    }
    // The end passed execute's check, but the curve on the way to it can bulge further out.
    if (!(std::max(std::fabs(lowX), std::fabs(highX)) <= MaxCoordinate)
        || !(std::max(std::fabs(lowY), std::fabs(highY)) <= MaxCoordinate)) {
        return fail(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the arc reaches beyond ±%1 mm"))
                .arg(number(MaxCoordinate)));
    }
    arc->fromX = x;
    arc->fromY = y;
    arc->toX = toX;
    arc->toY = toY;
    arc->centreX = centreX;
    arc->centreY = centreY;
    arc->radius = radius;
    arc->sweep = sweep;
    arc->minX = lowX;
    arc->minY = lowY;
    arc->maxX = highX;
    arc->maxY = highY;
    return true;
}
