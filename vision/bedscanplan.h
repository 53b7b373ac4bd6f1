// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef BEDSCANPLAN_H
#define BEDSCANPLAN_H

#include "vision/cameramodel.h"

#include <QPointF>
#include <QRectF>

#include <vector>

// Where the head stops to photograph a region of the bed: a grid of camera
// positions whose views overlap by at least the given share (20 % to begin
// with; the stops are spread evenly, so the overlap comes out between that
// and about a third), visited row by row from the front left, each row the
// other way than the one before (a serpentine, the shortest way round).
//
// Every stop is reached from the same side, whichever way the row runs:
// the head first goes to ApproachMm short of it in X and in Y and then moves
// the last stretch in +X and +Y, so backlash leaves every picture off by the
// same amount in the same direction.
//
// The camera looks beside the laser (the model's offset), so near the edges
// of the machine's travel parts of the bed lie beyond its reach. The grid
// covers what the camera can see of the region; the rest is given as
// unreachable (and stays not scanned).
//
// Rectangles are in bed millimetres with y() the smallest Y.
class BedScanPlan
{
public:
    static constexpr double DefaultOverlap = 0.2;
    static constexpr double ApproachMm = 1.0;
    // A region that would take more stops than this along a side is not
    // planned (no bed comes near it).
    static constexpr int MaxStopsPerSide = 1000;

    struct Stop
    {
        // The head goes to approach, then to head; the camera then looks
        // at camera.
        QPointF approach;
        QPointF head;
        QPointF camera;
        int row;
        int column;
    };

    std::vector<Stop> stops;
    int rows = 0;
    int columns = 0;
    // The share of a view the next one along a row, and along a column,
    // sees again.
    double overlapX = 0.0;
    double overlapY = 0.0;
    // What the stops' pictures show of the region, and what they cannot.
    QRectF covered;
    std::vector<QRectF> unreachable;

    // travel: where the laser spot can go.
    static BedScanPlan make(const QRectF &region, const QRectF &travel, const CameraModel &model,
                            double overlap = DefaultOverlap);

    // The largest rectangle, lined up with the axes and of the picture's
    // proportions, that every picture shows in full, relative to the bed
    // point at the picture's centre.
    static QRectF viewOf(const CameraModel &model);
};

#endif // BEDSCANPLAN_H
