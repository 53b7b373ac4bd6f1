// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef LAPLACIAN_H
#define LAPLACIAN_H

#include <QImage>

#include <opencv2/core.hpp>

// The second derivative of a picture's brightness, in which sharp edges stand
// out: signed, for measuring focus, and as a picture of its absolute values,
// for looking at.
class Laplacian
{
public:
    // The picture made grey, then its 3 x 3 Laplacian: signed 16-bit values
    // (CV_16S), one per pixel. Empty for a picture without colour pixels (a
    // null picture).
    static cv::Mat of(const QImage &picture);
    // The absolute values saturated to 8 bits, as a grey picture of the same
    // size: the Laplacian view. Null for an empty matrix.
    static QImage view(const cv::Mat &laplacian);
};

#endif // LAPLACIAN_H
