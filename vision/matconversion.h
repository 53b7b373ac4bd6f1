// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MATCONVERSION_H
#define MATCONVERSION_H

#include <QImage>

#include <opencv2/core.hpp>

// Conversions between Qt pictures and OpenCV matrices.
namespace Kvx {

// A matrix of the picture's pixels. With inCloneImageData false the ARGB32 and
// Indexed8 cases share the picture's memory; the other formats always give a
// new matrix. A null picture gives an empty matrix.
cv::Mat QImageToCvMat(const QImage &inImage, bool inCloneImageData = true);

// A picture owning a copy of the matrix's pixels; null for a type it cannot show.
QImage cvMatToQImage(const cv::Mat &inMat);

} // namespace Kvx

#endif // MATCONVERSION_H
