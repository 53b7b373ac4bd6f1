// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/pathraster.h"

#include <algorithm>
#include <cmath>

namespace {

// A working move's colour runs from light (power 0) to dark (the job's
// highest power): blue-grey before it is done, burnt orange after, red off
// the bed. Travel moves are a faint line in the same three tones.
struct Ramp
{
    // Indexed directly by a level from 0 to 255, so neither levelOf() nor the mean in compose()
    // may leave that range.
    QRgb colours[256];

    Ramp(QColor light, QColor dark)
    {
        for (int level = 0; level < 256; ++level) {
            // Integer blend that hits both ends exactly: level 0 gives a, level 255 gives b. For
            // red from 180 to 18, level 128 gives 180 - 81 = 99.
            const auto mix = [level](int a, int b) { return a + (b - a) * level / 255; };
            colours[level] = qRgb(mix(light.red(), dark.red()), mix(light.green(), dark.green()),
                                  mix(light.blue(), dark.blue()));
        }
    }
};

const Ramp &workRamp()
{
    // Built on the first call and kept, so the table is not recomputed for each compose().
    static const Ramp ramp(QColor(0xb4, 0xbe, 0xd2), QColor(0x12, 0x1c, 0x3c));
    return ramp;
}

const Ramp &doneRamp()
{
    static const Ramp ramp(QColor(0xf4, 0xc8, 0xa0), QColor(0xa0, 0x3c, 0x00));
    return ramp;
}

const Ramp &offBedRamp()
{
    static const Ramp ramp(QColor(0xf2, 0xa0, 0xa0), QColor(0xd0, 0x00, 0x00));
    return ramp;
}

const QRgb TravelColour = qRgb(0xc8, 0xd2, 0xe4);
const QRgb TravelDoneColour = qRgb(0xf6, 0xd8, 0xbe);
const QRgb TravelOffBedColour = qRgb(0xf4, 0xc0, 0xc0);

// Cuts the segment to the part within [0, width] x [0, height]; false when
// none of it is.
bool clip(QPointF &a, QPointF &b, double width, double height)
{
    // The kept part of the segment runs from enter to leave, as fractions of its length; the four
    // edges narrow it in turn.
    double enter = 0;
    double leave = 1;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    // Each edge: the segment's parameter t is kept where p * t <= q.
    const auto edge = [&](double p, double q) {
        // The segment runs parallel to this edge, so it lies wholly on one side of it; this also
        // avoids dividing by zero.
        if (p == 0)
            return q >= 0;
        const double t = q / p;
        // A negative p means the segment comes in across this edge and can raise enter; a positive
        // one means it goes out and can lower leave. Once the two would cross, nothing is left.
        if (p < 0) {
            if (t > leave)
                return false;
            enter = std::max(enter, t);
        } else {
            if (t < enter)
                return false;
            leave = std::min(leave, t);
        }
        return true;
    };
    // Left, right, then the two Y edges. From (-10, 5) to (30, 5) in a 20 x 10 area, the left edge
    // sets enter to 0.25 and the right one leave to 0.75, giving (0, 5) to (20, 5).
    if (!edge(-dx, a.x()) || !edge(dx, width - a.x()) || !edge(-dy, a.y())
        || !edge(dy, height - a.y())) {
        return false;
    }
    // Both ends are computed from the old start, which the next line overwrites.
    const QPointF start = a;
    a = QPointF(start.x() + enter * dx, start.y() + enter * dy);
    b = QPointF(start.x() + leave * dx, start.y() + leave * dy);
    return true;
}

} // namespace

// Has to run before drawing: it sizes the pixel arrays and fixes the mapping that draw() and
// markDone() must share to reach the same pixels.
void PathRaster::reset(const QSize &size, double scale, const QPointF &offset, const QRectF &bed,
                       float maxPower)
{
    width = std::max(0, size.width());
    height = std::max(0, size.height());
    this->scale = scale;
    this->offset = offset;
    this->maxPower = maxPower;
    // Forgets the cached level, which was worked out against the previous maxPower.
    lastPower = -1;
    const size_t pixels = size_t(width) * size_t(height);
    levelSum.assign(pixels, 0);
    hits.assign(pixels, 0);
    flags.assign(pixels, 0);
    // The bed's corners in pixels (its top edge is its largest Y).
    const QPointF low = toPixels(bed.bottomLeft());
    const QPointF high = toPixels(bed.topRight());
    const auto firstCentreFrom
        = [](double edge) { return int(std::max(-1.0, std::min(1e9, std::ceil(edge - 0.5)))); };
    // The limits keep the value within int before the conversion. With -1 for the first and -2 for
    // the last, a bed wholly left of or above the view becomes an empty range.
    const auto lastCentreTo
        = [](double edge) { return int(std::max(-2.0, std::min(1e9, std::floor(edge - 0.5)))); };
    // Pixel n has its centre at n + 0.5. A left edge at 10.2 gives 10, one at 10.7 gives 11; a
    // right edge at 20.2 gives 19.
    bedLeft = firstCentreFrom(std::min(low.x(), high.x()));
    bedRight = lastCentreTo(std::max(low.x(), high.x()));
    bedTop = firstCentreFrom(std::min(low.y(), high.y()));
    bedBottom = lastCentreTo(std::max(low.y(), high.y()));
    dirtyLeft = dirtyTop = 0;
    // Right below left means that nothing is dirty; touch() and takeDirty() rely on it.
    dirtyRight = dirtyBottom = -1;
}

// Remembers the last power, so a run of equal powers is computed once. Power 50 of 100 gives
// 127.5, rounded to 128; if maxPower is not positive, the level is 255.
int PathRaster::levelOf(float power)
{
    if (power != lastPower) {
        lastPower = power;
        lastLevel = maxPower > 0 ? std::clamp(int(power * 255.0f / maxPower + 0.5f), 0, 255) : 255;
    }
    return lastLevel;
}

void PathRaster::touch(int x, int y)
{
    if (dirtyRight < dirtyLeft) {
        dirtyLeft = dirtyRight = x;
        dirtyTop = dirtyBottom = y;
        return;
    }
    dirtyLeft = std::min(dirtyLeft, x);
    dirtyRight = std::max(dirtyRight, x);
    dirtyTop = std::min(dirtyTop, y);
    dirtyBottom = std::max(dirtyBottom, y);
}

// Calls plot for the pixels a move covers, leaving out the starting pixel of a longer joined move,
// so that consecutive moves do not count their shared pixel twice.
template<typename Plot>
void PathRaster::trace(const QPointF &from, const QPointF &to, bool joined, Plot plot)
{
    QPointF a = toPixels(from);
    QPointF b = toPixels(to);
    if (!joined) {
        // Where the move starts is not known: only its end is drawn.
        if (b.x() >= 0 && b.x() < width && b.y() >= 0 && b.y() < height)
            plot(int(b.x()), int(b.y()));
        return;
    }
    const auto inside = [this](const QPointF &p) {
        return p.x() >= 0 && p.x() < width && p.y() >= 0 && p.y() < height;
    };
    if (!(inside(a) && inside(b)) && !clip(a, b, width, height))
        return;
    // clip() can return a point exactly on the far edge, such as x = width, which is one past the
    // last pixel.
    const int x0 = std::min(width - 1, int(a.x()));
    const int y0 = std::min(height - 1, int(a.y()));
    const int x1 = std::min(width - 1, int(b.x()));
    const int y1 = std::min(height - 1, int(b.y()));
    if (x0 == x1 && y0 == y1) {
        // A move within one pixel still adds its power to the pixel's mean.
        plot(x1, y1);
        return;
    }
    // Bresenham's line; its first pixel is the last one of the move before.
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int stepX = x0 < x1 ? 1 : -1;
    const int stepY = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    int x = x0;
    int y = y0;
    while (x != x1 || y != y1) {
        // Both tests use the value from before either change, so one pass can step diagonally.
        // From (0, 0) to (3, 1) this plots (1, 0), (2, 1) and (3, 1).
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
        plot(x, y);
    }
}

// Adds to what is already there, so a path can be drawn in portions; drawing the same working
// moves again would count them twice in the means.
void PathRaster::draw(ToolPathReader &reader, qint64 until, qint64 doneBefore)
{
    while (!reader.atEnd() && reader.index() < until) {
        const bool done = reader.index() < doneBefore;
        // Taken before next(), which moves the reader on to the end of this move.
        const QPointF from = reader.position();
        const ToolPath::Move move = reader.next();
        if (move.working) {
            const quint32 level = quint32(levelOf(move.power));
            trace(from, move.end, move.joined, [&](int x, int y) {
                const size_t at = size_t(y) * size_t(width) + size_t(x);
                // Halved before the increment: a wrapped count of 0 would look to compose() like a
                // pixel without work. The sum stays far below its limit, at about 65535 * 255.
                if (hits[at] == 0xffff) {
                    hits[at] /= 2;
                    levelSum[at] /= 2;
                }
                ++hits[at];
                levelSum[at] += level;
                if (done)
                    flags[at] |= WorkDone;
                touch(x, y);
            });
        } else {
            const quint8 mark = done ? Travel | TravelDone : Travel;
            trace(from, move.end, move.joined, [&](int x, int y) {
                flags[size_t(y) * size_t(width) + size_t(x)] |= mark;
                touch(x, y);
            });
        }
    }
}

// Expects moves that draw() has already put down: it adds no hits, and compose() ignores a done
// flag on a pixel without work or travel.
void PathRaster::markDone(ToolPathReader &reader, qint64 until)
{
    while (!reader.atEnd() && reader.index() < until) {
        const QPointF from = reader.position();
        const ToolPath::Move move = reader.next();
        const quint8 mark = move.working ? WorkDone : TravelDone;
        trace(from, move.end, move.joined, [&](int x, int y) {
            quint8 &flag = flags[size_t(y) * size_t(width) + size_t(x)];
            // Pixels already marked stay out of the dirty rectangle, which keeps the area to
            // recompose small.
            if (!(flag & mark)) {
                flag |= mark;
                touch(x, y);
            }
        });
    }
}

// Hands the rectangle over once and clears it, so the caller has to compose what it gets or those
// changes stay undrawn.
QRect PathRaster::takeDirty()
{
    const QRect dirty(QPoint(dirtyLeft, dirtyTop), QPoint(dirtyRight, dirtyBottom));
    dirtyLeft = dirtyTop = 0;
    dirtyRight = dirtyBottom = -1;
    return dirty.isValid() ? dirty : QRect();
}

void PathRaster::compose(const QImage &base, QImage &target, const QRect &rect) const
{
    const QRect area = rect & QRect(0, 0, width, height);
    // On a size mismatch target is left untouched.
    if (area.isEmpty() || base.size() != size() || target.size() != size())
        return;
    const Ramp &work = workRamp();
    const Ramp &done = doneRamp();
    const Ramp &offBed = offBedRamp();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Rows are read and written as QRgb, so both images need a 32-bit format.
        const auto *from = reinterpret_cast<const QRgb *>(base.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(target.scanLine(y));
        const bool rowOnBed = y >= bedTop && y <= bedBottom;
        const size_t row = size_t(y) * size_t(width);
        for (int x = area.left(); x <= area.right(); ++x) {
            const size_t at = row + size_t(x);
            const bool onBed = rowOnBed && x >= bedLeft && x <= bedRight;
            const quint8 flag = flags[at];
            // Work wins over travel where both cross a pixel, and being off the bed wins over
            // being done.
            if (hits[at] != 0) {
                // The mean in whole levels: hits of 200 and 51 give 251 / 2 = 125.
                const int level = int(levelSum[at] / hits[at]);
                to[x] = !onBed               ? offBed.colours[level]
                    : (flag & WorkDone) != 0 ? done.colours[level]
                                             : work.colours[level];
            } else if (flag & Travel) {
                to[x] = !onBed                 ? TravelOffBedColour
                    : (flag & TravelDone) != 0 ? TravelDoneColour
                                               : TravelColour;
            } else {
                // Copied even though nothing is drawn here, so that older contents of target do
                // not remain.
                to[x] = from[x];
            }
        }
    }
}
