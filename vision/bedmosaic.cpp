// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/bedmosaic.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Builds one image of the bed from overlapping camera pictures within a fixed memory budget. The
// constructor settles a resolution that fits, then makes an image and an owner table of the same
// size. add has the grid project each picture into its footprint, then decides pixel by pixel
// between the new picture and the present owner, whose number less one indexes centres. As the
// owner is already the nearest of the earlier pictures seen there, one comparison per pixel is
// enough.
constexpr int BytesPerPixel = 4 + 2;

// The resolution an area can have within the memory budget.
double affordable(const QRectF &area, double pixelsPerMm)
{
    // Zero, negative, infinite and NaN requests fall back to the default.
    if (!(pixelsPerMm > 0) || !std::isfinite(pixelsPerMm))
        pixelsPerMm = BedMosaic::DefaultPixelsPerMm;
    const double mm2 = std::max(1.0, area.width() * area.height());
    // An area of 1000 by 600 mm allows about 4.317 pixels per mm, which the next step lowers to
    // 4.27; 300 by 300 mm keeps a requested 10. For an enormous area the result can be 0, which
    // BedGrid turns into an empty grid.
    const double most = std::sqrt(double(BedMosaic::MaxBytes) / BytesPerPixel / mm2);
    // A little under, for the rounding up of the grid's sides.
    return std::min(pixelsPerMm, std::floor(most * 0.99 * 100) / 100);
}

} // namespace

BedMosaic::BedMosaic(const QRectF &area, double pixelsPerMm)
    : bedGrid(area.normalized(), affordable(area.normalized(), pixelsPerMm))
{
    const QSize size = bedGrid.size();
    if (size.isEmpty())
        return;
    // A new QImage's pixels are uninitialised, so the fill is needed before alpha can mean scanned
    // or not.
    mosaic = QImage(size, QImage::Format_ARGB32);
    mosaic.fill(Qt::transparent);
    owners = cv::Mat::zeros(size.height(), size.width(), CV_16U);
}

bool BedMosaic::scanned(const QPoint &pixel) const
{
    return mosaic.valid(pixel) && qAlpha(mosaic.pixel(pixel)) != 0;
}

qint64 BedMosaic::bytes() const
{
    return qint64(mosaic.sizeInBytes()) + qint64(owners.total() * owners.elemSize())
        + qint64(centres.capacity() * sizeof(QPointF));
}

QRect BedMosaic::add(const cv::Mat &picture, const CameraModel &model, const QPointF &head)
{
    // Owner numbers are 16 bits with 0 kept for none, so the limit on pictures keeps the number
    // given below from wrapping round.
    if (picture.empty() || picture.depth() != CV_8U || !model.isValid() || mosaic.isNull()
        || int(centres.size()) >= MaxPictures || !std::isfinite(head.x())
        || !std::isfinite(head.y()))
        return QRect();
    const QRect region = bedGrid.pixelsOf(BedGrid::footprint(model, head));
    if (region.isEmpty())
        return QRect();
    // The loop below reads three bytes a pixel in BGR order, so other layouts are converted first.
    cv::Mat colour;
    if (picture.channels() == 1)
        cv::cvtColor(picture, colour, cv::COLOR_GRAY2BGR);
    else if (picture.channels() == 4)
        cv::cvtColor(picture, colour, cv::COLOR_BGRA2BGR);
    else if (picture.channels() == 3)
        colour = picture;
    else
        return QRect();
    cv::Mat covered;
    const cv::Mat seen = bedGrid.project(colour, model, head, region, &covered);

    const QPointF centre = bedGrid.pixelOf(model.bedAt(model.centre(), head));
    centres.push_back(centre);
    // Taken after the push, so the first picture is number 1.
    const auto self = quint16(centres.size());
    const double band = FeatherPx;

    int left = region.right() + 1, right = -1, top = region.bottom() + 1, bottom = -1;
    for (int row = 0; row < region.height(); ++row) {
        const int y = region.top() + row;
        const uchar *in = covered.ptr<uchar>(row);
        const auto *pixel = seen.ptr<cv::Vec3b>(row);
        auto *owner = owners.ptr<quint16>(y);
        // scanLine detaches shared data, so a copy of the image taken earlier keeps its old
        // pixels.
        auto *out = reinterpret_cast<QRgb *>(mosaic.scanLine(y));
        for (int col = 0; col < region.width(); ++col) {
            if (!in[col])
                continue;
            const int x = region.left() + col;
            const double b = pixel[col][0], g = pixel[col][1], r = pixel[col][2];
            const quint16 was = owner[x];
            double weightOld = 0.0;
            double weightNew = 1.0;
            bool takes = true;
            if (was != 0) {
                // How far the pixel lies from the line halfway between the
                // two centres, towards the new picture's.
                const QPointF other = centres[was - 1];
                const double dx = x - centre.x(), dy = y - centre.y();
                const double ox = x - other.x(), oy = y - other.y();
                const double apart = std::hypot(centre.x() - other.x(), centre.y() - other.y());
                // The signed distance comes from the difference of the squared distances. With
                // centres at x = 0 (old) and 100 (new), a pixel at 51 gives (2601 - 2401) / 200 =
                // 1. Coincident centres would divide by zero; there the new picture replaces the
                // old outright.
                const double toward
                    = apart < 1e-6 ? band : (ox * ox + oy * oy - dx * dx - dy * dy) / (2 * apart);
                if (toward >= 0) {
                    weightOld = std::max(0.0, 1.0 - toward / band);
                } else {
                    // The old picture stays owner although the new one is mixed in, so later
                    // pictures are still compared with the nearer centre.
                    takes = false;
                    weightNew = std::max(0.0, 1.0 + toward / band);
                    weightOld = 1.0;
                    if (weightNew <= 0)
                        continue;
                }
            }
            const QRgb old = out[x];
            // One weight is 1 in either case, so the sum is never 0. At distance 1 the weights are
            // 1 and 0.5: fresh 200 over 50 gives 225 / 1.5 = 150.
            const double sum = weightOld + weightNew;
            const auto mix = [&](double fresh, int before) {
                return int(std::lround((fresh * weightNew + before * weightOld) / sum));
            };
            out[x] = qRgba(mix(r, qRed(old)), mix(g, qGreen(old)), mix(b, qBlue(old)), 255);
            if (takes)
                owner[x] = self;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < left)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
