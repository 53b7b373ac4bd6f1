// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef PATHRASTER_H
#define PATHRASTER_H

#include "job/toolpathreader.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <vector>

// A job's path drawn into the pixels of one view (size, scale and offset),
// for the bed view's cached picture. Millions of moves fall on far fewer
// pixels, so each pixel sums what falls on it instead of being painted over
// and over: the working moves' power levels (the picture shows their mean,
// as a burnt photo shows at that zoom), whether a travel move crosses it,
// and whether the moves on it are done. Drawing is one pass over the moves
// with no painter; marking moves done later touches only their pixels, and
// composing the picture only the rectangle that changed.
class PathRaster
{
public:
    // An empty raster of size pixels on which a point p in millimetres lies
    // at (p.x * scale + offset.x, offset.y - p.y * scale): Y grows upwards,
    // as on the machine. bed is the work area in millimetres; what lies off
    // it is coloured as a warning. maxPower is the power drawn darkest.
    void reset(const QSize &size, double scale, const QPointF &offset, const QRectF &bed,
               float maxPower);
    QSize size() const { return QSize(width, height); }

    // Draws the moves from the reader's on up to the move until (exclusive);
    // those before doneBefore as done.
    void draw(ToolPathReader &reader, qint64 until, qint64 doneBefore);
    // Marks the moves from the reader's on up to until (exclusive) done.
    void markDone(ToolPathReader &reader, qint64 until);
    // The pixels drawn or marked since the last call (empty for none).
    QRect takeDirty();

    // Writes rect of the picture: the path's pixels, base where there are
    // none. base and target are of the raster's size.
    void compose(const QImage &base, QImage &target, const QRect &rect) const;

private:
    enum Flag : quint8 { Travel = 1, TravelDone = 2, WorkDone = 4 };

    template<typename Plot>
    void trace(const QPointF &from, const QPointF &to, bool joined, Plot plot);
    QPointF toPixels(const QPointF &mm) const
    {
        return QPointF(mm.x() * scale + offset.x(), offset.y() - mm.y() * scale);
    }
    int levelOf(float power);
    void touch(int x, int y);

    int width = 0;
    int height = 0;
    double scale = 1;
    QPointF offset;
    // The pixels whose centres lie on the bed.
    int bedLeft = 0, bedRight = -1, bedTop = 0, bedBottom = -1;
    float maxPower = 0;
    float lastPower = -1;
    int lastLevel = 0;
    // Per pixel: the sum of the working moves' levels (0 to 255) and their
    // count; halving both when the count is full keeps the mean.
    std::vector<quint32> levelSum;
    std::vector<quint16> hits;
    std::vector<quint8> flags;
    int dirtyLeft = 0, dirtyTop = 0, dirtyRight = -1, dirtyBottom = -1;
};

#endif // PATHRASTER_H
