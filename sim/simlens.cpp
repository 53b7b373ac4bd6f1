// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "simlens.h"

#include <cmath>

namespace {
// Converts between picture pixels and bed points for a camera with scale, rotation and radial
// distortion. pixelOf() applies the distortion formula directly, while seenAt() has to invert it
// numerically before turning and scaling.
constexpr double Pi = 3.14159265358979323846;
}

double SimLens::radius() const
{
    return 0.5 * std::sqrt(double(width) * width + double(height) * height);
}

QPointF SimLens::pixelOf(const QPointF &bed, const QPointF &head) const
{
    const double a = rotationDegrees * Pi / 180.0;
    const QPointF m = (bed - head - offset) / mmPerPixel;
    // Back through the rotation, then picture y downwards.
    const double dx = std::cos(a) * m.x() + std::sin(a) * m.y();
    const double dy = -(-std::sin(a) * m.x() + std::cos(a) * m.y());
    const double r2 = (dx * dx + dy * dy) / (radius() * radius());
    // With k1 = -0.035 and k2 = 0, a point at r = 1 is drawn at 0.965 of its ideal distance.
    const double f = 1.0 + k1 * r2 + k2 * r2 * r2;
    return centre() + QPointF(dx * f, dy * f);
}

QPointF SimLens::seenAt(const QPointF &pixel) const
{
    // The ideal radius whose distorted radius is the pixel's, by Newton's
    // method from the distorted one.
    const QPointF d = pixel - centre();
    const double seen = std::hypot(d.x(), d.y()) / radius();
    double scale = 1.0;
    // The centre pixel keeps scale 1, which avoids dividing by zero below.
    if (seen > 0) {
        double r = seen;
        for (int i = 0; i < 30; ++i) {
            const double r2 = r * r;
            // The derivative of r + k1 r^3 + k2 r^5. Where it is not positive the curve no longer
            // rises, so the iteration stops.
            const double slope = 1.0 + 3.0 * k1 * r2 + 5.0 * k2 * r2 * r2;
            if (slope <= 0)
                break;
            const double step = (r * (1.0 + k1 * r2 + k2 * r2 * r2) - seen) / slope;
            r -= step;
            if (std::abs(step) < 1e-13)
                break;
        }
        scale = r / seen;
    }
    const double u = d.x() * scale;
    const double v = -d.y() * scale;
    const double a = rotationDegrees * Pi / 180.0;
    return offset
        + mmPerPixel
        * QPointF(std::cos(a) * u - std::sin(a) * v, std::sin(a) * u + std::cos(a) * v);
}
