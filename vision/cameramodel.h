// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CAMERAMODEL_H
#define CAMERAMODEL_H

#include <QPointF>

#include <opencv2/core.hpp>

// How the head camera sees the bed: where on the bed each pixel of a picture
// lies, given where the head stands.
//
// The model works in the picture as the capture path delivers it, already
// turned by 180 degrees, so it shows the bed upright: pixel x to the right,
// pixel y downwards, (0, 0) the centre of the top-left pixel. Bed coordinates
// are the machine's millimetres, X to the right and Y away from the user, so a
// camera without rotation sees bed +X towards picture +x and bed +Y towards
// picture -y. (A picture taken before the turn fits the same model with a
// rotation near 180 degrees.)
//
// From a pixel to the bed:
//   1. radial distortion is taken out around the picture's centre c: the
//      observed point is c + d (1 + k1 r^2 + k2 r^4), where d is the ideal
//      point's offset from c and r = |d| / normRadius() (half the picture's
//      diagonal, so r is at most about 1 inside the picture);
//   2. the ideal offset (dx, dy) in pixels becomes millimetres on the bed:
//      mmPerPixel * R(rotationDegrees) * (dx, -dy), R turning anticlockwise
//      in bed coordinates;
//   3. the bed point is head + offset + that, where offset is the bed point
//      at the picture's centre relative to the laser spot (the head's
//      position).
class CameraModel
{
public:
    int width = 1600;
    int height = 1200;
    double mmPerPixel = 0.025;
    double rotationDegrees = 0.0;
    double k1 = 0.0;
    double k2 = 0.0;
    // The bed point at the picture's centre minus the laser spot, in mm.
    QPointF offset;

    bool isValid() const;
    QPointF centre() const { return QPointF((width - 1) / 2.0, (height - 1) / 2.0); }
    double normRadius() const;

    // Where the lens puts an ideal (distortion-free) pixel, and back.
    QPointF distort(const QPointF &ideal) const;
    QPointF undistort(const QPointF &observed) const;

    // The bed point a picture's pixel shows with the head at head, and the
    // pixel showing a bed point.
    QPointF bedAt(const QPointF &pixel, const QPointF &head) const;
    QPointF pixelOf(const QPointF &bed, const QPointF &head) const;

    // A picture of the model's size with the lens distortion taken out: each
    // pixel shows what an ideal lens of the same scale would show there.
    cv::Mat undistorted(const cv::Mat &picture) const;
};

#endif // CAMERAMODEL_H
