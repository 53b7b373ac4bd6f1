// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef BEDSCANFILE_H
#define BEDSCANFILE_H

#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

// A scan of the bed kept on disk: the picture as a PNG and, beside it under
// the same base name with PlacementSuffix, a few lines of text saying where
// the picture lies on the bed:
//
//   lensivo-bed-scan 1
//   mm-per-pixel 0.1
//   lower-left-x-mm 0
//   lower-left-y-mm 0
//   calibration <free text, one line>
//   made 2026-12-18T04:50:00Z
//
// The picture's rows run from the back of the bed (largest Y) to the front,
// as the bed is seen from above; its lower left corner is the lower left
// corner of its first pixel of the last row. Pixels with alpha 0 were not
// scanned.
//
// Reading is bounded: a placement file over MaxPlacementBytes, a picture
// that would take more than MaxImageBytes decoded, numbers out of range or
// a line that is not understood are refused with a message saying which.
class BedScanFile
{
public:
    static constexpr qint64 MaxImageBytes = 64ll * 1024 * 1024;
    static constexpr qint64 MaxPlacementBytes = 4096;
    static constexpr int MaxCalibrationLength = 200;
    static constexpr double MinMmPerPixel = 0.001;
    static constexpr double MaxMmPerPixel = 100.0;
    // The farthest a corner or a side may reach from the origin (mm).
    static constexpr double MaxExtentMm = 100000.0;

    QImage image;
    double mmPerPixel = 0.1;
    // The bed position of the picture's lower left corner (mm).
    QPointF lowerLeft;
    QString calibration;
    QDateTime made;

    // The bed area the picture covers (mm, Y up).
    QRectF area() const;

    static QString placementPathOf(const QString &picturePath);

    // Writes the picture to picturePath and its placement beside it; false
    // with *error saying why.
    bool save(const QString &picturePath, QString *error) const;
    // Reads a saved scan; false with *error saying why, and *this as before.
    bool load(const QString &picturePath, QString *error);
};

#endif // BEDSCANFILE_H
