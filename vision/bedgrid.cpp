// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/bedgrid.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Converts between millimetres on the bed and the pixels of a raster laid over it, and redraws
// camera pictures into that raster. The constructor fixes the area, the scale and the size, and
// the conversions rest on those. Rows count down from the largest Y, which is bedArea.bottom() in
// QRectF's terms, so vertical conversions subtract from it. project works backwards: for each
// raster pixel it finds the bed point, then the spot in the picture that shows it.
constexpr double Pi = 3.14159265358979323846;

} // namespace

BedGrid::BedGrid(const QRectF &area, double pixelsPerMm)
    : bedArea(area.normalized())
    , perMm(pixelsPerMm)
{
    const double width = bedArea.width() * perMm;
    const double height = bedArea.height() * perMm;
    // A grid whose figures are no numbers, or of more than MaxSide pixels a
    // side, has no pixels: nothing can be drawn into it.
    if (!(perMm > 0) || !std::isfinite(bedArea.left()) || !std::isfinite(bedArea.top())
        || !(width >= 0 && width <= MaxSide) || !(height >= 0 && height <= MaxSide))
        return;
    // The 1e-9 absorbs rounding excess: 300.0000000001 pixels give 300, not 301, while 300.2 give
    // 301. A refused grid never gets here and keeps QSize's empty default.
    pixels = QSize(int(std::ceil(width - 1e-9)), int(std::ceil(height - 1e-9)));
}

QPointF BedGrid::bedAt(const QPointF &pixel) const
{
    // The half pixel leads to the pixel's centre: with the left edge at 0 and 10 pixels per mm,
    // pixel 0 is at 0.05 mm. pixelOf has to stay the exact inverse.
    return QPointF(bedArea.left() + (pixel.x() + 0.5) / perMm,
                   bedArea.bottom() - (pixel.y() + 0.5) / perMm);
}

QPointF BedGrid::pixelOf(const QPointF &bed) const
{
    return QPointF((bed.x() - bedArea.left()) * perMm - 0.5,
                   (bedArea.bottom() - bed.y()) * perMm - 0.5);
}

QRect BedGrid::pixelsOf(const QRectF &bed) const
{
    const QRectF b = bed.normalized();
    const QPointF a = pixelOf(QPointF(b.left(), b.bottom()));
    const QPointF c = pixelOf(QPointF(b.right(), b.top()));
    // At 10 pixels per mm and a left edge of 0, x from 1 to 2 mm gives positions 9.5 and 19.5, so
    // columns 10 to 19; column 20 only shares an edge and is left out. In an empty grid the upper
    // limits fall below 0, which yields an empty QRect.
    const int left = std::max(0, int(std::floor(a.x() + 0.5)));
    const int top = std::max(0, int(std::floor(a.y() + 0.5)));
    const int right = std::min(pixels.width() - 1, int(std::ceil(c.x() - 0.5)));
    const int bottom = std::min(pixels.height() - 1, int(std::ceil(c.y() - 0.5)));
    if (right < left || bottom < top)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRectF BedGrid::bedOf(const QRect &r) const
{
    // QRect::bottom() is the last row itself, so 1 is added to reach its front edge: rows 0 to 9
    // at 10 pixels per mm span 1 mm.
    return QRectF(
        QPointF(bedArea.left() + r.left() / perMm, bedArea.bottom() - (r.bottom() + 1) / perMm),
        QSizeF(r.width() / perMm, r.height() / perMm));
}

QRectF BedGrid::footprint(const CameraModel &model, const QPointF &head)
{
    double left = 1e300, right = -1e300, low = 1e300, high = -1e300;
    // Lens distortion can bow the picture's edges, so the extremes need not lie at the corners; 17
    // points along each edge are tried.
    const int steps = 16;
    for (int i = 0; i <= steps; ++i) {
        const double x = (model.width - 1) * double(i) / steps;
        const double y = (model.height - 1) * double(i) / steps;
        for (const QPointF &p : {QPointF(x, 0), QPointF(x, model.height - 1), QPointF(0, y),
                                 QPointF(model.width - 1, y)}) {
            const QPointF bed = model.bedAt(p, head);
            left = std::min(left, bed.x());
            right = std::max(right, bed.x());
            low = std::min(low, bed.y());
            high = std::max(high, bed.y());
        }
    }
    return QRectF(QPointF(left, low), QPointF(right, high));
}

cv::Mat BedGrid::project(const cv::Mat &picture, const CameraModel &model, const QPointF &head,
                         const QRect &region, cv::Mat *covered) const
{
    if (picture.empty() || region.isEmpty() || !model.isValid()) {
        if (covered)
            *covered
                = cv::Mat::zeros(std::max(0, region.height()), std::max(0, region.width()), CV_8U);
        return cv::Mat::zeros(std::max(0, region.height()), std::max(0, region.width()),
                              picture.empty() ? CV_8UC3 : picture.type());
    }
    // Shrunk by whole pixels to about the grid's scale, by averaging.
    const double mmPerPicturePixel = model.mmPerPixel * model.width / picture.cols;
    // With 10 pixels per mm and 0.04 mm per picture pixel the ratio is 2.5, so the factor is 2.
    // The 1e-6 keeps a ratio that is exactly 2 from being floored to 1 by rounding.
    const int factor = std::max(1, int(std::floor(1.0 / (perMm * mmPerPicturePixel) + 1e-6)));
    cv::Mat source = picture;
    if (factor > 1)
        cv::resize(picture, source,
                   cv::Size(std::max(1, picture.cols / factor), std::max(1, picture.rows / factor)),
                   0, 0, cv::INTER_AREA);
    // Taken from the real sizes, as the division above drops remainders: 1001 columns halved are
    // 500, not 500.5.
    const double scaleX = double(source.cols) / picture.cols;
    const double scaleY = double(source.rows) / picture.rows;
    // The model's pixels are those of a picture of its own size.
    const double toModelX = double(model.width) / picture.cols;
    const double toModelY = double(model.height) / picture.rows;

    // Bed to ideal pixel: the inverse of the model's turn and scale.
    const double a = model.rotationDegrees * Pi / 180.0;
    const double c = std::cos(a) / model.mmPerPixel;
    const double s = std::sin(a) / model.mmPerPixel;
    const QPointF centre = model.centre();
    const QPointF seenCentre = head + model.offset;

    cv::Mat mapX(region.height(), region.width(), CV_32F);
    cv::Mat mapY(region.height(), region.width(), CV_32F);
    cv::Mat inside(region.height(), region.width(), CV_8U);
    // Keeps bilinear sampling off the constant border: at factor 2, px = 1 lands at 0.25 in the
    // shrunk picture, still between real pixels.
    const double marginX = 0.5 * factor;
    const double marginY = 0.5 * factor;
    for (int row = 0; row < region.height(); ++row) {
        auto *mx = mapX.ptr<float>(row);
        auto *my = mapY.ptr<float>(row);
        auto *in = inside.ptr<uchar>(row);
        for (int col = 0; col < region.width(); ++col) {
            const QPointF bed = bedAt(QPointF(region.left() + col, region.top() + row));
            const double ex = bed.x() - seenCentre.x();
            const double ey = bed.y() - seenCentre.y();
            const double u = c * ex + s * ey;
            const double v = -s * ex + c * ey;
            // v grows with Y but picture rows grow downwards, hence the minus. The lens is put
            // back here because the picture still has its distortion.
            const QPointF observed = model.distort(centre + QPointF(u, -v));
            // Scaled about pixel corners, not centres: if the model is twice the picture's width,
            // model position 0.5 is picture position 0.
            const double px = (observed.x() + 0.5) / toModelX - 0.5;
            const double py = (observed.y() + 0.5) / toModelY - 0.5;
            const bool within = px >= marginX && py >= marginY && px <= picture.cols - 1 - marginX
                && py <= picture.rows - 1 - marginY;
            in[col] = within ? 255 : 0;
            mx[col] = float((px + 0.5) * scaleX - 0.5);
            my[col] = float((py + 0.5) * scaleY - 0.5);
        }
    }
    cv::Mat result;
    cv::remap(source, result, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    result.setTo(cv::Scalar::all(0), inside == 0);
    if (covered)
        *covered = inside;
    return result;
}
