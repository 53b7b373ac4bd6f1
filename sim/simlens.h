// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMLENS_H
#define SIMLENS_H

#include <QPointF>

// The simulated head camera's geometry: which bed point each pixel shows.
//
// Pixels are counted in the picture as it stands upright (after the turn
// that undoes the upside-down mounting): x to the right, y down, (0, 0) the
// centre of the top-left pixel. The bed's X runs right and Y away from the
// user, so without rotation bed +X is picture +x and bed +Y picture -y.
// An ideal pixel's offset d from the picture's centre lands at
//   bed = head + offset + mmPerPixel * R(rotationDegrees) * (d.x, -d.y),
// and the lens shows it at centre + d * (1 + k1 r^2 + k2 r^4), r = |d| over
// half the picture's diagonal.
class SimLens
{
public:
    int width = 1600;
    int height = 1200;
    // 40 x 30 mm seen in 1600 x 1200 pixels.
    double mmPerPixel = 0.025;
    double rotationDegrees = 0.6;
    double k1 = -0.035;
    double k2 = 0.0;
    // The bed point at the picture's centre, relative to the laser spot.
    QPointF offset = QPointF(20.0, 0.0);

    // The pixel showing a bed point with the laser spot at head.
    QPointF pixelOf(const QPointF &bed, const QPointF &head) const;
    // The bed point, relative to the laser spot, a pixel shows.
    QPointF seenAt(const QPointF &pixel) const;

private:
    QPointF centre() const { return QPointF((width - 1) / 2.0, (height - 1) / 2.0); }
    double radius() const;
};

#endif // SIMLENS_H
