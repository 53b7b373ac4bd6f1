// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "machine/bedscanworker.h"

#include <opencv2/imgproc.hpp>

namespace {

// The cv::Mat only wraps rgb's pixels, so it is given QImage's own row length: rows are padded to
// four bytes, and one of 5 pixels takes 16 bytes, not 15. cvtColor writes to bgr's own memory, so
// the result outlives rgb.
cv::Mat matOf(const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    cv::Mat bgr;
    cv::cvtColor(cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()),
                         size_t(rgb.bytesPerLine())),
                 bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

} // namespace

void BedScanWorker::reset(const QRectF &area, double pixelsPerMm, const CameraModel &model)
{
    mosaic = std::make_unique<BedMosaic>(area, pixelsPerMm);
    camera = model;
    halfCamera = model;
    halfCamera.width = model.width / 2;
    halfCamera.height = model.height / 2;
    // Scaled by the true ratio of the widths rather than by 2, because an odd width loses a pixel
    // in the halving: 1601 pixels at 0.025 mm become 800 at 0.05003 mm, still 40.025 mm across.
    halfCamera.mmPerPixel = model.mmPerPixel * model.width / halfCamera.width;
    kept.clear();
}

BedScanWorker::Added BedScanWorker::add(const QImage &picture, const QPointF &head, int row,
                                        int column)
{
    Added added;
    if (!mosaic || picture.isNull())
        return added;
    const cv::Mat bgr = matOf(picture);
    added.changed = mosaic->add(bgr, camera, head);
    if (!added.changed.isEmpty())
        added.tile = mosaic->image().copy(added.changed);

    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::Mat half;
    cv::resize(grey, half, cv::Size(halfCamera.width, halfCamera.height), 0, 0, cv::INTER_AREA);
    // The neighbour before in the row is on either side (the rows run both
    // ways); the one in front is in the row before.
    for (const auto &cell : {std::make_pair(row, column - 1), std::make_pair(row, column + 1),
                             std::make_pair(row - 1, column)}) {
        const auto found = kept.find(cell);
        if (found == kept.end())
            continue;
        added.checks.push_back({found->second.head,
                                NeighbourCheck::compare(found->second.grey, found->second.head,
                                                        half, head, halfCamera)});
    }
    // Adding a picture of row 3 drops rows 1 and below and keeps row 2, so rows have to come in
    // rising order.
    for (auto it = kept.begin(); it != kept.end();)
        it = it->first.first < row - 1 ? kept.erase(it) : std::next(it);
    kept[{row, column}] = Kept {half, head};
    return added;
}

QImage BedScanWorker::image() const
{
    // A deep copy, so that later pictures laid into the mosaic do not change what the caller
    // holds.
    return mosaic ? mosaic->image().copy() : QImage();
}

QSize BedScanWorker::size() const
{
    return mosaic ? mosaic->grid().size() : QSize();
}

double BedScanWorker::pixelsPerMm() const
{
    return mosaic ? mosaic->pixelsPerMm() : 0.0;
}
