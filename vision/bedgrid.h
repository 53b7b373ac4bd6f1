// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef BEDGRID_H
#define BEDGRID_H

#include "vision/cameramodel.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <opencv2/core.hpp>

// A picture of part of the bed in millimetres: pixels of 1 / pixelsPerMm mm,
// lined up with the machine's axes, the first row at the area's back edge
// (its largest Y), as the bed is seen from above with Y away from the user.
// Pixel (0, 0)'s centre lies half a pixel in from the area's back left
// corner.
class BedGrid
{
public:
    static constexpr double MaxSide = 100000;

    BedGrid() = default;
    BedGrid(const QRectF &area, double pixelsPerMm);

    QRectF area() const { return bedArea; }
    double pixelsPerMm() const { return perMm; }
    QSize size() const { return pixels; }

    // A pixel position (centres at whole numbers) to the bed and back.
    QPointF bedAt(const QPointF &pixel) const;
    QPointF pixelOf(const QPointF &bed) const;
    // The pixels a bed rectangle touches, within the grid.
    QRect pixelsOf(const QRectF &bed) const;
    // A rectangle of pixels as millimetres of the bed.
    QRectF bedOf(const QRect &pixelRect) const;

    // The picture a camera at head took, its lens taken out, drawn into the
    // pixels of region: a matrix of region's size and the picture's type.
    // Where the picture does not reach, *covered (8 bits) is 0 and the
    // pixel black; 255 elsewhere. A picture much finer than the grid is
    // shrunk first by averaging, so that its noise and fine detail do not
    // alias.
    cv::Mat project(const cv::Mat &picture, const CameraModel &model, const QPointF &head,
                    const QRect &region, cv::Mat *covered) const;

    // The bed rectangle around the picture's outline with the head at head.
    static QRectF footprint(const CameraModel &model, const QPointF &head);

private:
    QRectF bedArea;
    double perMm = 10.0;
    QSize pixels;
};

#endif // BEDGRID_H
