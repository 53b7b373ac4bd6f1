// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/toolpathparser.h"

#include <QByteArray>
#include <QFloat16>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double InchMm = 25.4;
constexpr double Pi = 3.14159265358979323846;
// Within this angle an arc's end counts as its start: a full circle.
constexpr double FullCircleEpsilon = 5e-7;
// An arc's end may lie this far off its circle, and also this share of the
// radius, before it is refused: what CAM programs' rounding leaves.
constexpr double ArcEndOff = 0.005;
constexpr double ArcEndOffShare = 0.001;
// A dwell longer than this (seconds: over 100 days) is refused.
constexpr double MaxDwell = 1e7;

const double PowersOfTen[]
    = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

const char *skipToLineEnd(const char *p, const char *end)
{
    while (p < end && !isLineEnd(*p))
        ++p;
    return p;
}

// Reads a number (sign, digits, point, digits, exponent) at p. Returns
// where it ends, or p itself when there is none. Up to 15 significant digits
// and a small exponent, the result is exact: both parts are exact doubles,
// and one division or product of them is rounded correctly. Longer numbers
// go through Qt's conversion.
const char *readNumber(const char *p, const char *end, double &value, bool &tooLong)
{
    const char *const begin = p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    quint64 mantissa = 0;
    int significant = 0;
    int exponent = 0;
    bool digits = false;
    bool exact = true;
    for (; p < end && isDigit(*p); ++p) {
        digits = true;
        if (significant < 19) {
            if (mantissa != 0 || *p != '0') {
                mantissa = mantissa * 10 + quint64(*p - '0');
                ++significant;
            }
        } else {
            ++exponent;
            exact = false;
        }
    }
    if (p < end && *p == '.') {
        for (++p; p < end && isDigit(*p); ++p) {
            digits = true;
            if (significant < 19) {
                if (mantissa != 0 || *p != '0') {
                    mantissa = mantissa * 10 + quint64(*p - '0');
                    ++significant;
                }
                --exponent;
            } else {
                exact = false;
            }
        }
    }
    if (!digits)
        return begin;
    if (p + 1 < end && (*p == 'e' || *p == 'E')) {
        const char *e = p + 1;
        bool negativeExponent = false;
        if (*e == '+' || *e == '-') {
            negativeExponent = *e == '-';
            ++e;
        }
        if (e < end && isDigit(*e)) {
            int written = 0;
            for (; e < end && isDigit(*e); ++e)
                written = std::min(written * 10 + (*e - '0'), 100000);
            exponent += negativeExponent ? -written : written;
            p = e;
        }
    }
    tooLong = p - begin > ToolPathParser::MaxNumberLength;
    if (tooLong)
        return p;
    if (exact && significant <= 15 && exponent >= -22 && exponent <= 22) {
        const double m = double(mantissa);
        value = exponent < 0 ? m / PowersOfTen[-exponent] : m * PowersOfTen[exponent];
    } else {
        bool ok = false;
        value = QByteArray(begin, int(p - begin)).toDouble(&ok);
        // Qt says a number too large for a double is no number; it is one,
        // just out of any range a job may use.
        if (!ok)
            value = mantissa == 0 || exponent < 0 ? 0.0 : HUGE_VAL;
        else
            value = std::fabs(value);
    }
    if (negative)
        value = -value;
    return p;
}

// The G codes the preview acts on, as ten times their number.
enum Code {
    Rapid = 0,
    Linear = 10,
    Clockwise = 20,
    CounterClockwise = 30,
    Dwell = 40,
    PlaneXY = 170,
    PlaneZX = 180,
    PlaneYZ = 190,
    Inches = 200,
    Millimetres = 210,
    Home = 280,
    StoredPosition = 300,
    MotionOff = 800,
    Absolute = 900,
    AbsoluteCentre = 901,
    Relative = 910,
    RelativeCentre = 911,
    SetOrigin = 920,
    ClearOrigin = 921,
};

QString number(double value)
{
    return QString::number(value, 'g', 10);
}

} // namespace

ToolPathParser::ToolPathParser(const char *text, qint64 size)
    : text(text)
    , size(std::max<qint64>(size, 0))
{
    // A byte-order mark some editors write is no part of the job.
    if (this->size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        pos = 3;
    if (pos >= this->size)
        finish();
}

bool ToolPathParser::parseChunk()
{
    if (done)
        return false;
    const qint64 stop = std::min(size, pos + ChunkBytes);
    while (pos < stop) {
        if (!parseLine()) {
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

bool ToolPathParser::parseAll(const std::atomic<bool> *cancel,
                              const std::function<void(qint64, qint64)> &progress)
{
    while (parseChunk()) {
        if (progress)
            progress(pos, size);
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
    }
    if (progress)
        progress(pos, size);
    return done && !failed();
}

ToolPath ToolPathParser::takePath()
{
    ToolPath taken(std::move(path));
    path = ToolPath();
    return taken;
}

bool ToolPathParser::parseLine()
{
    ++line;
    const char *p = text + pos;
    const char *const end = text + size;
    lineStart = p;
    Line words;
    bool firstWord = true;
    while (p < end) {
        const char c = *p;
        if (c == '\n') {
            ++p;
            break;
        }
        if (c == '\r') {
            ++p;
            if (p < end && *p == '\n')
                ++p;
            break;
        }
        if (c == ' ' || c == '\t') {
            ++p;
        } else if (c == ';') {
            p = skipToLineEnd(p, end);
        } else if (c == '(') {
            while (p < end && !isLineEnd(*p) && *p != ')')
                ++p;
            if (p < end && *p == ')')
                ++p;
        } else if (firstWord && (c == '$' || c == '%')) {
            // Settings and commands of the firmware, and the tape marks of
            // old programs: nothing the head does.
            p = skipToLineEnd(p, end);
        } else if (firstWord && c == '/') {
            ++p;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            const char letter = char(c & ~0x20);
            const char *at = p++;
            while (p < end && (*p == ' ' || *p == '\t'))
                ++p;
            double value = 0;
            bool tooLong = false;
            const char *after = readNumber(p, end, value, tooLong);
            if (after == p)
                return failAt(at,
                              QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "%1 has no number"))
                                  .arg(QLatin1Char(letter)));
            if (tooLong)
                return failAt(
                    at,
                    QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the number of %1 is too long"))
                        .arg(QLatin1Char(letter)));
            p = after;
            firstWord = false;
            if (letter == 'G') {
                if (!readCode(words, value))
                    return false;
            } else {
                words.letters |= 1u << (letter - 'A');
                words.value[letter - 'A'] = value;
            }
        } else {
            const uchar byte = uchar(c);
            if (byte >= 0x21 && byte < 0x7f)
                return failAt(
                    p,
                    QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "unexpected character '%1'"))
                        .arg(QLatin1Char(c)));
            const QString hex
                = QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            return failAt(
                p,
                QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "unexpected byte 0x%1")).arg(hex));
        }
    }
    pos = p - text;
    return execute(words);
}

bool ToolPathParser::readCode(Line &words, double code)
{
    const double tenfold = code * 10.0;
    if (!(std::fabs(tenfold) <= 10000.0))
        return true; // no code the preview knows
    const int number = int(tenfold + (tenfold < 0 ? -0.5 : 0.5));
    if (!(std::fabs(tenfold - number) < 1e-6))
        return true;
    switch (number) {
    case Rapid:
    case Linear:
    case Clockwise:
    case CounterClockwise:
        words.motion = number / 10;
        break;
    case MotionOff:
        words.motion = -1;
        break;
    case Dwell:
        words.dwell = true;
        break;
    case PlaneXY:
        words.plane = 1;
        break;
    case PlaneZX:
    case PlaneYZ:
        words.plane = 0;
        break;
    case Inches:
        words.units = 1;
        break;
    case Millimetres:
        words.units = 0;
        break;
    case Home:
    case StoredPosition:
        words.storedPosition = true;
        break;
    case Absolute:
        words.distance = 0;
        break;
    case Relative:
        words.distance = 1;
        break;
    case AbsoluteCentre:
        words.arcDistance = 0;
        break;
    case RelativeCentre:
        words.arcDistance = 1;
        break;
    case SetOrigin:
        words.setOrigin = true;
        break;
    case ClearOrigin:
        words.clearOrigin = true;
        break;
    default:
        break;
    }
    return true;
}

bool ToolPathParser::execute(const Line &words)
{
    // Modes first: they apply to the words of their own line.
    if (words.units >= 0)
        inches = words.units == 1;
    if (words.distance >= 0)
        relative = words.distance == 1;
    if (words.arcDistance >= 0)
        arcCentreAbsolute = words.arcDistance == 0;
    if (words.plane >= 0)
        xyPlane = words.plane == 1;
    const double unit = inches ? InchMm : 1.0;

    if (words.has('F')) {
        const double f = words['F'] * unit;
        if (!std::isfinite(f))
            return fail(
                QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "feed F %1 is out of range"))
                    .arg(number(words['F'])));
        feed = f > 0 ? f : 0.0;
    }
    if (words.has('S')) {
        const double s = words['S'];
        if (!(s >= 0 && s <= ToolPath::MaxPower)) {
            return fail(
                QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "power S %1 is outside 0 to %2"))
                    .arg(number(s))
                    .arg(number(ToolPath::MaxPower)));
        }
        if (s != power) {
            power = s;
            const qfloat16 half(static_cast<float>(s));
            std::memcpy(&powerBits, &half, sizeof powerBits);
        }
    }
    if (words.motion != Line::NoMotionWord)
        motion = words.motion;

    if (words.dwell) {
        if (words.has('P')) {
            const double seconds = words['P'];
            if (!(seconds >= 0 && seconds <= MaxDwell))
                return fail(
                    QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "dwell P %1 is out of range"))
                        .arg(number(seconds)));
            path.dwellSeconds += seconds;
        }
        return true;
    }
    if (words.clearOrigin) {
        originX = 0;
        originY = 0;
        return true;
    }
    const bool hasX = words.has('X');
    const bool hasY = words.has('Y');
    if (words.setOrigin) {
        // The head stays; the job's coordinates are shifted so that it
        // stands where the words say.
        if (hasX)
            originX = x - words['X'] * unit;
        if (hasY)
            originY = y - words['Y'] * unit;
        if (!std::isfinite(originX) || !std::isfinite(originY))
            return fail(
                QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "G92 offset is out of range")));
        return true;
    }
    if (words.storedPosition) {
        // The axis words name a point on the way, and the stored position is
        // in the machine, not in the file: where the head goes is unknown.
        positionKnown = false;
        if (path.storedLine == 0)
            path.storedLine = line;
        return true;
    }

    const bool arc = motion == 2 || motion == 3;
    if (motion < 0 || !(hasX || hasY || (arc && (words.has('I') || words.has('J')))))
        return true;
    double targetX = x;
    double targetY = y;
    if (hasX)
        targetX = relative ? x + words['X'] * unit : words['X'] * unit + originX;
    if (hasY)
        targetY = relative ? y + words['Y'] * unit : words['Y'] * unit + originY;
    if (!(std::fabs(targetX) <= ToolPath::MaxCoordinate)
        || !(std::fabs(targetY) <= ToolPath::MaxCoordinate)) {
        const bool xOut = !(std::fabs(targetX) <= ToolPath::MaxCoordinate);
        return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                                     "the move goes to %1 %2 mm, beyond ±%3 mm"))
                        .arg(QLatin1Char(xOut ? 'X' : 'Y'))
                        .arg(number(xOut ? targetX : targetY))
                        .arg(number(ToolPath::MaxCoordinate)));
    }
    if (arc)
        return arcTo(words, targetX, targetY);
    return moveTo(targetX, targetY, motion == 1);
}

bool ToolPathParser::moveTo(double toX, double toY, bool working)
{
    if (positionKnown) {
        const double length = std::sqrt((toX - x) * (toX - x) + (toY - y) * (toY - y));
        if (working) {
            path.workMm += length;
            double rate = feed;
            if (rate <= 0) {
                rate = ToolPath::DefaultFeedRate;
                if (path.noFeedLine == 0)
                    path.noFeedLine = line;
            }
            path.workSeconds += length / rate * 60.0;
            addPoint(x, y, true);
        } else {
            path.travelMm += length;
        }
    }
    addPoint(toX, toY, working);
    addMove(toX, toY, working, positionKnown);
    x = toX;
    y = toY;
    positionKnown = true;
    return true;
}

bool ToolPathParser::arcTo(const Line &words, double toX, double toY)
{
    if (!xyPlane)
        return fail(QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "arc outside the XY plane (G18, G19)")));
    if (!positionKnown) {
        return fail(QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText",
                              "arc from an unknown position (after a return to a stored "
                              "position)")));
    }
    const double unit = inches ? InchMm : 1.0;
    const bool clockwise = motion == 2;
    double centreX = 0;
    double centreY = 0;
    double radius = 0;
    if (words.has('R') && !words.has('I') && !words.has('J')) {
        const double r = words['R'] * unit;
        const double dx = toX - x;
        const double dy = toY - y;
        const double chord2 = dx * dx + dy * dy;
        if (!std::isfinite(r) || std::fabs(r) > 2 * ToolPath::MaxCoordinate)
            return fail(
                QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "arc radius R %1 is out of range"))
                    .arg(number(words['R'])));
        if (chord2 == 0)
            return fail(QStringLiteral(
                QT_TRANSLATE_NOOP("MachineText", "arc by R that ends where it starts")));
        double h = 4 * r * r - chord2;
        if (h < 0) {
            // Rounding in the file can leave a half circle's radius a hair
            // short of half its chord.
            if (h < -1e-6 * chord2)
                return fail(QStringLiteral(
                                QT_TRANSLATE_NOOP("MachineText",
                                                  "arc radius R %1 is too small to reach its end"))
                                .arg(number(words['R'])));
            h = 0;
        }
        // The centre lies on the chord's perpendicular bisector, on the side
        // the direction and the sign of R choose (R < 0: the long way).
        double offset = -std::sqrt(h) / std::sqrt(chord2);
        if (!clockwise)
            offset = -offset;
        if (r < 0)
            offset = -offset;
        centreX = x + 0.5 * (dx - dy * offset);
        centreY = y + 0.5 * (dy + dx * offset);
        radius = std::fabs(r);
    } else if (words.has('I') || words.has('J')) {
        const double i = words.has('I') ? words['I'] * unit : 0.0;
        const double j = words.has('J') ? words['J'] * unit : 0.0;
        if (!(std::fabs(i) <= 2 * ToolPath::MaxCoordinate)
            || !(std::fabs(j) <= 2 * ToolPath::MaxCoordinate)) {
            return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                                         "arc centre I %1 J %2 is out of range"))
                            .arg(number(i / unit), number(j / unit)));
        }
        centreX = arcCentreAbsolute ? (words.has('I') ? i + originX : x) : x + i;
        centreY = arcCentreAbsolute ? (words.has('J') ? j + originY : y) : y + j;
        radius = std::hypot(x - centreX, y - centreY);
        if (radius == 0)
            return fail(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "arc of radius 0")));
        const double off = std::fabs(std::hypot(toX - centreX, toY - centreY) - radius);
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
    if (!(std::max(std::fabs(lowX), std::fabs(highX)) <= ToolPath::MaxCoordinate)
        || !(std::max(std::fabs(lowY), std::fabs(highY)) <= ToolPath::MaxCoordinate)) {
        return fail(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the arc reaches beyond ±%1 mm"))
                .arg(number(ToolPath::MaxCoordinate)));
    }

    const double length = std::fabs(sweep) * radius;
    path.workMm += length;
    double rate = feed;
    if (rate <= 0) {
        rate = ToolPath::DefaultFeedRate;
        if (path.noFeedLine == 0)
            path.noFeedLine = line;
    }
    path.workSeconds += length / rate * 60.0;
    addPoint(lowX, lowY, true);
    addPoint(highX, highY, true);

    // Chords whose middle strays at most ArcTolerance from the arc.
    int segments = 1;
    if (radius > ArcTolerance) {
        const double step = 2 * std::acos(1 - ArcTolerance / radius);
        segments = int(std::clamp(std::ceil(std::fabs(sweep) / step), 1.0, double(MaxArcSegments)));
    }
    for (int k = 1; k < segments; ++k) {
        const double angle = startAngle + sweep * k / segments;
        const double px = centreX + radius * std::cos(angle);
        const double py = centreY + radius * std::sin(angle);
        // An end a little off the circle leaves the chords a little outside
        // the extent worked out from the ends.
        addPoint(px, py, true);
        addMove(px, py, true, true);
    }
    addMove(toX, toY, true, true);
    x = toX;
    y = toY;
    return true;
}

void ToolPathParser::addPoint(double px, double py, bool working)
{
    path.minX = std::min(path.minX, px);
    path.maxX = std::max(path.maxX, px);
    path.minY = std::min(path.minY, py);
    path.maxY = std::max(path.maxY, py);
    if (!working)
        return;
    if (!anyWorking) {
        workingMinX = workingMaxX = px;
        workingMinY = workingMaxY = py;
        anyWorking = true;
    } else {
        workingMinX = std::min(workingMinX, px);
        workingMaxX = std::max(workingMaxX, px);
        workingMinY = std::min(workingMinY, py);
        workingMaxY = std::max(workingMaxY, py);
    }
    if (power <= 0)
        return;
    if (!path.workFound) {
        path.workMinX = path.workMaxX = px;
        path.workMinY = path.workMaxY = py;
        path.workFound = true;
    } else {
        path.workMinX = std::min(path.workMinX, px);
        path.workMaxX = std::max(path.workMaxX, px);
        path.workMinY = std::min(path.workMinY, py);
        path.workMaxY = std::max(path.workMaxY, py);
    }
}

void ToolPathParser::addMove(double px, double py, bool working, bool joined)
{
    path.append(qint32(qRound64(px * 1000.0)), qint32(qRound64(py * 1000.0)), powerBits, line,
                working, joined);
    path.maxS = std::max(path.maxS, float(power));
}

bool ToolPathParser::fail(const QString &message)
{
    error = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "line %1: %2")).arg(line).arg(message);
    errorAt = line;
    return false;
}

bool ToolPathParser::failAt(const char *at, const QString &message)
{
    // Columns count characters: the bytes that continue a UTF-8 character
    // (in a comment before it) add none.
    qint64 column = 1;
    for (const char *c = lineStart; c < at; ++c) {
        if ((uchar(*c) & 0xC0) != 0x80)
            ++column;
    }
    error = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "line %1, column %2: %3"))
                .arg(line)
                .arg(column)
                .arg(message);
    errorAt = line;
    return false;
}

void ToolPathParser::finish()
{
    done = true;
    // A file that sets no power leaves it to the machine: then every
    // working move is taken to burn.
    if (!path.workFound && anyWorking) {
        path.workFound = true;
        path.workMinX = workingMinX;
        path.workMinY = workingMinY;
        path.workMaxX = workingMaxX;
        path.workMaxY = workingMaxY;
    }
    path.finish(line);
}
