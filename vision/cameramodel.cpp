// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/cameramodel.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Converts between picture pixels and bed millimetres in both directions and straightens whole
// pictures. bedAt removes the distortion, then turns, scales and shifts; pixelOf undoes these
// steps in reverse order and ends in distort, so a change to one needs its counterpart in the
// other. Distortion is a direct formula only from ideal to observed, and the way back is iterated.
constexpr double Pi = 3.14159265358979323846;

// The radius factor of the distortion at a normalised ideal radius r.
double radialFactor(double k1, double k2, double r2)
{
    return 1.0 + k1 * r2 + k2 * r2 * r2;
}

} // namespace

bool CameraModel::isValid() const
{
    return width > 1 && height > 1 && std::isfinite(mmPerPixel) && mmPerPixel > 0
        && std::isfinite(rotationDegrees) && std::isfinite(k1) && std::isfinite(k2)
        && std::isfinite(offset.x()) && std::isfinite(offset.y());
}

double CameraModel::normRadius() const
{
    return 0.5 * std::hypot(double(width), double(height));
}

QPointF CameraModel::distort(const QPointF &ideal) const
{
    const QPointF d = ideal - centre();
    const double n = normRadius();
    // For 1600 x 1200 the norm radius is 1000, so a point 500 pixels out has r2 = 0.25; with k1 =
    // 0.1 and k2 = 0 it moves to 512.5 pixels out.
    const double r2 = (d.x() * d.x() + d.y() * d.y()) / (n * n);
    return centre() + d * radialFactor(k1, k2, r2);
}

QPointF CameraModel::undistort(const QPointF &observed) const
{
    const QPointF d = observed - centre();
    const double n = normRadius();
    const double target = std::hypot(d.x(), d.y()) / n;
    // The centre maps to itself, and returning here keeps the division by target at the end from
    // being 0 / 0.
    if (target == 0.0 || (k1 == 0.0 && k2 == 0.0))
        return observed;
    // Newton's method on r (1 + k1 r^2 + k2 r^4) = target, from r = target.
    // A lens whose distortion folds back (the derivative turns non-positive)
    // is left where the fold begins.
    double r = target;
    for (int i = 0; i < 20; ++i) {
        const double r2 = r * r;
        const double f = r * radialFactor(k1, k2, r2) - target;
        // The derivative of r + k1 r^3 + k2 r^5.
        const double slope = 1.0 + 3.0 * k1 * r2 + 5.0 * k2 * r2 * r2;
        if (slope <= 0.0)
            break;
        const double step = f / slope;
        r -= step;
        if (std::abs(step) < 1e-12)
            break;
    }
    // Distortion acts only along the radius, so the direction of d is kept and just its length is
    // rescaled.
    return centre() + d * (r / target);
}

QPointF CameraModel::bedAt(const QPointF &pixel, const QPointF &head) const
{
    const QPointF d = undistort(pixel) - centre();
    const double a = rotationDegrees * Pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    // Picture y runs down, bed Y up.
    const double u = d.x();
    const double v = -d.y();
    return head + offset + mmPerPixel * QPointF(c * u - s * v, s * u + c * v);
}

QPointF CameraModel::pixelOf(const QPointF &bed, const QPointF &head) const
{
    const QPointF m = (bed - head - offset) / mmPerPixel;
    const double a = rotationDegrees * Pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    // The inverse of a rotation is its transpose, hence the sines with signs opposite to those in
    // bedAt.
    const double u = c * m.x() + s * m.y();
    const double v = -s * m.x() + c * m.y();
    return distort(centre() + QPointF(u, -v));
}

cv::Mat CameraModel::undistorted(const cv::Mat &picture) const
{
    if (picture.empty())
        return cv::Mat();
    cv::Mat mapX(picture.rows, picture.cols, CV_32F);
    cv::Mat mapY(picture.rows, picture.cols, CV_32F);
    for (int y = 0; y < picture.rows; ++y) {
        auto *rowX = mapX.ptr<float>(y);
        auto *rowY = mapY.ptr<float>(y);
        for (int x = 0; x < picture.cols; ++x) {
            // remap asks for each output pixel where to read in the input, so the map needs
            // distort, not undistort.
            const QPointF source = distort(QPointF(x, y));
            rowX[x] = float(source.x());
            rowY[x] = float(source.y());
        }
    }
    cv::Mat result;
    cv::remap(picture, result, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return result;
}
