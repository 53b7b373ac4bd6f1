// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/laplacian.h"

#include "vision/matconversion.h"

#include <opencv2/imgproc.hpp>

cv::Mat Laplacian::of(const QImage &picture)
{
    // An indexed picture's pixels are colour-table indices, not colours: take
    // the colours they stand for, so its Laplacian is that of what the preview shows.
    QImage source = picture;
    if (source.format() == QImage::Format_Indexed8)
        source = source.convertToFormat(QImage::Format_RGB32);

    const cv::Mat mat = Kvx::QImageToCvMat(source, true);
    if (mat.empty() || (mat.channels() != 3 && mat.channels() != 4))
        return cv::Mat();

    // Code 7 (RGB to grey) on the blue-green-red matrix weights the blue
    // channel as red; the view has always been computed this way.
    cv::Mat grey;
    cv::cvtColor(mat, grey, cv::COLOR_RGB2GRAY);
    cv::Mat laplacian;
    cv::Laplacian(grey, laplacian, CV_16S, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
    return laplacian;
}

QImage Laplacian::view(const cv::Mat &laplacian)
{
    if (laplacian.empty())
        return QImage();
    cv::Mat abs;
    cv::convertScaleAbs(laplacian, abs, 1.0, 0.0);
    return Kvx::cvMatToQImage(abs);
}
