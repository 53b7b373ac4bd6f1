// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef BEDMOSAIC_H
#define BEDMOSAIC_H

#include "vision/bedgrid.h"
#include "vision/cameramodel.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <opencv2/core.hpp>

#include <vector>

// One picture of the bed in millimetres, put together from the head
// camera's pictures as they come: each picture is undistorted with the
// camera's model and laid where the head stood, and each pixel of the
// mosaic shows the picture whose centre is nearest. Along the seams between
// two pictures they are blended over FeatherPx pixels either side, so that
// a small misplacement shows as a soft edge rather than a step. What no
// picture showed stays transparent: not scanned.
//
// Adding a picture touches only the pixels it covers and says which changed,
// so a window can follow the scan. Memory: 4 bytes a pixel for the picture
// and 2 for which picture each pixel came from, nothing per picture added
// but its centre; an area that would take more than MaxBytes at the asked
// resolution is made at a coarser one (pixelsPerMm() says which).
//
// Not thread-bound: made, filled and read on one thread at a time (the
// scan's worker, off the window's thread).
class BedMosaic
{
public:
    static constexpr double DefaultPixelsPerMm = 10.0;
    static constexpr qint64 MaxBytes = 64ll * 1024 * 1024;
    static constexpr int FeatherPx = 2;
    static constexpr int MaxPictures = 65535;

    explicit BedMosaic(const QRectF &area, double pixelsPerMm = DefaultPixelsPerMm);

    const BedGrid &grid() const { return bedGrid; }
    double pixelsPerMm() const { return bedGrid.pixelsPerMm(); }
    // The mosaic, ARGB32 premultiplied-free: alpha 0 where not scanned.
    const QImage &image() const { return mosaic; }
    bool scanned(const QPoint &pixel) const;
    int pictureCount() const { return int(centres.size()); }
    qint64 bytes() const;

    // Adds a picture (8 bits, grey, BGR or BGRA, of any size with the
    // model's proportions) taken with the laser spot at head. Returns the
    // mosaic's pixels that changed; empty when the picture lies off the
    // area or cannot be used.
    QRect add(const cv::Mat &picture, const CameraModel &model, const QPointF &head);

private:
    BedGrid bedGrid;
    QImage mosaic;
    // Per pixel, the picture it came from (from 1; 0: none).
    cv::Mat owners;
    // The pictures' centres in the mosaic's pixels.
    std::vector<QPointF> centres;
};

#endif // BEDMOSAIC_H
