// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/matconversion.h"

#include "vision/visionlog.h"

#include <opencv2/imgproc.hpp>

namespace Kvx {

namespace {
// A matrix over the picture's own memory. The const bits() keeps the picture
// from detaching, so no pixel is copied here.
cv::Mat matOver(const QImage &image, int type)
{
    return cv::Mat(image.height(), image.width(), type, const_cast<uchar *>(image.constBits()),
                   static_cast<size_t>(image.bytesPerLine()));
}

void warnCloning()
{
    qCWarning(visionLog)
        << "Kvx::QImageToCvMat() - Conversion requires cloning so we don't modify the "
           "original QImage data";
}
} // namespace

cv::Mat QImageToCvMat(const QImage &inImage, bool inCloneImageData)
{
    // A null picture has no format to convert from; converting it to RGB888
    // would give a null picture again and never end.
    if (inImage.isNull())
        return cv::Mat();

    switch (inImage.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: {
        const cv::Mat mat = matOver(inImage, CV_8UC4);
        return inCloneImageData ? mat.clone() : mat;
    }
    case QImage::Format_RGB32: {
        if (!inCloneImageData)
            warnCloning();
        cv::Mat matNoAlpha;
        cv::cvtColor(matOver(inImage, CV_8UC4), matNoAlpha, cv::COLOR_BGRA2BGR);
        return matNoAlpha;
    }
    case QImage::Format_RGB888: {
        if (!inCloneImageData)
            warnCloning();
        const QImage swapped = inImage.rgbSwapped();
        return matOver(swapped, CV_8UC3).clone();
    }
    case QImage::Format_Indexed8: {
        const cv::Mat mat = matOver(inImage, CV_8UC1);
        return inCloneImageData ? mat.clone() : mat;
    }
    default: {
        const QImage converted = inImage.convertToFormat(QImage::Format_RGB888);
        if (converted.format() != QImage::Format_RGB888)
            return cv::Mat();
        return QImageToCvMat(converted, true);
    }
    }
}

QImage cvMatToQImage(const cv::Mat &inMat)
{
    // Read-only views of the matrix: whatever is done to them copies the pixels
    // out first, so the result never points into the matrix.
    const uchar *data = inMat.data;
    const int bytesPerLine = static_cast<int>(inMat.step);
    switch (inMat.type()) {
    case CV_8UC1: {
        const QImage view(data, inMat.cols, inMat.rows, bytesPerLine, QImage::Format_Grayscale8);
        return view.copy();
    }
    case CV_8UC3: {
        const QImage view(data, inMat.cols, inMat.rows, bytesPerLine, QImage::Format_RGB888);
        return view.rgbSwapped();
    }
    case CV_8UC4: {
        const QImage view(data, inMat.cols, inMat.rows, bytesPerLine, QImage::Format_ARGB32);
        return view.copy();
    }
    default:
        qCWarning(visionLog) << "Kvx::cvMatToQImage() - cv::Mat image type not handled in switch:"
                             << inMat.type();
        return QImage();
    }
}

} // namespace Kvx
