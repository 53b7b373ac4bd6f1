// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/focusfigure.h"

#include <algorithm>

// Taken from the signed values: the absolute value would fold the two sides
// of an edge together and shift the mean. The matrix may be a region of a
// larger one, so nothing is copied. The sum and the sum of squares come from
// OpenCV's vectorised passes, which take a tenth of the time cv::meanStdDev
// takes over 16-bit values.
std::optional<double> FocusFigure::of(const cv::Mat &laplacian)
{
    if (laplacian.empty())
        return std::nullopt;
    const double count = double(laplacian.total());
    const double mean = cv::sum(laplacian)[0] / count;
    // Rounding can take the difference a hair below zero for a flat picture.
    return std::max(0.0, laplacian.dot(laplacian) / count - mean * mean);
}

std::optional<double> FocusFigure::within(const cv::Mat &laplacian, const QRect &area)
{
    const QRect inside = area & QRect(0, 0, laplacian.cols, laplacian.rows);
    if (inside.isEmpty())
        return std::nullopt;
    return of(laplacian(cv::Rect(inside.x(), inside.y(), inside.width(), inside.height())));
}
