// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "machine/calibrationworker.h"

#include "vision/lensflow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The clone is needed: the cv::Mat built here only points into g, whose pixels are gone once the
// function returns.
cv::Mat greyOf(const QImage &picture)
{
    const QImage g = picture.convertToFormat(QImage::Format_Grayscale8);
    return cv::Mat(g.height(), g.width(), CV_8UC1, const_cast<uchar *>(g.constBits()),
                   size_t(g.bytesPerLine()))
        .clone();
}

// A grid cell as one key: rows never hold this many columns.
int keyOf(const QPoint &cell)
{
    // Row 2, column 3 gives 2003; detect() gets the row back with / 1000 and the column with %
    // 1000.
    return cell.y() * 1000 + cell.x();
}

} // namespace

void CalibrationWorker::reset(const CameraModel &guess)
{
    lensGuess = guess;
    sightings.clear();
    kept.clear();
    k1s.clear();
}

CrossDetector::Result CalibrationWorker::detect(const QImage &picture, const QPointF &head,
                                                const QPoint &cell)
{
    const CrossDetector::Result result = CrossDetector().find(picture);
    if (cell.x() >= 0 && cell.y() >= 0) {
        if (result.outcome == CrossDetector::Found)
            sightings.push_back({head, result.centre});
        // The flow is worked out with the guess's picture size, so a picture of another size is
        // not compared or kept. A cross found in it still counts as a sighting.
        if (picture.width() == lensGuess.width && picture.height() == lensGuess.height) {
            const Kept here {greyOf(picture), head};
            // The left and upper neighbours are compared with it; only the
            // last row and this one are kept.
            const auto left = kept.constFind(keyOf(cell - QPoint(1, 0)));
            // Column 0 has no left neighbour, and its key less one would not name a cell of the
            // same row.
            if (cell.x() > 0 && left != kept.constEnd())
                compare(*left, here);
            const auto up = kept.constFind(keyOf(cell - QPoint(0, 1)));
            if (cell.y() > 0 && up != kept.constEnd())
                compare(*up, here);
            // At row 2, column 3 this drops row 0 and columns 0 to 2 of row 1, whose lower
            // neighbours have been compared already. It relies on the grid coming row by row, from
            // left to right.
            for (auto it = kept.begin(); it != kept.end();) {
                if (it.key() / 1000 < cell.y() - 1
                    || (it.key() / 1000 == cell.y() - 1 && it.key() % 1000 < cell.x()))
                    it = kept.erase(it);
                else
                    ++it;
            }
            kept.insert(keyOf(cell), here);
        }
    }
    return result;
}

void CalibrationWorker::compare(const Kept &before, const Kept &after)
{
    const QPointF move = after.head - before.head;
    // The shift the guess predicts for this move: both pixelOf() calls differ only in the move, so
    // what they have in common cancels out.
    const QPointF expected
        = lensGuess.pixelOf(QPointF(), move) - lensGuess.pixelOf(QPointF(), QPointF());
    const LensFlow::Result flow = LensFlow::measure(before.grey, after.grey, expected, lensGuess);
    if (flow.measured)
        k1s.push_back(flow.k1);
}

CameraFit::Result CalibrationWorker::fit(const QPointF &mark, double *flowK1, int *flowPairs)
{
    // The grid is complete by now, so its pictures can be let go; the fit needs only the sightings
    // and the k1 values.
    kept.clear();
    *flowK1 = LensFlow::median(k1s);
    *flowPairs = int(k1s.size());
    return CameraFit::fit(sightings, mark, lensGuess.width, lensGuess.height, false, *flowK1);
}

ScaleCheck::Result CalibrationWorker::remeasure(const QImage &before, const QImage &after,
                                                const QPointF &move, const CameraModel &model)
{
    return ScaleCheck::measure(greyOf(before), greyOf(after), move, model);
}
