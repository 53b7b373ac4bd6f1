// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/capturereply.h"

#include <QBuffer>
#include <QImageReader>
#include <QSize>

bool CaptureReply::parseSize(const QByteArray &field, qint64 *size)
{
    if (field.isEmpty())
        return false;
    qint64 value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // Stops before the sum could overflow, however many digits follow.
        if (value > MaxPictureBytes)
            return false;
    }
    if (value == 0)
        return false;
    *size = value;
    return true;
}

CaptureError CaptureReply::decode(const QByteArray &jpeg, QImage *image)
{
    *image = QImage();
    // A JPEG runs from its start-of-image marker to its end-of-image marker.
    // Announced bytes that stop short of the end marker are a picture cut
    // off (the decoder would fill the missing rows with grey and call it a
    // picture); bytes after it are not part of the picture announced.
    if (jpeg.size() < 4 || !jpeg.startsWith("\xff\xd8") || !jpeg.endsWith("\xff\xd9"))
        return DataError;

    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpg");
    // The header alone: nothing is decoded yet.
    const QSize size = reader.size();
    if (size.isEmpty() || size.width() > MaxWidth || size.height() > MaxHeight)
        return DataError;

    QImage decoded;
    if (!reader.read(&decoded) || decoded.size() != size)
        return DataError;
    *image = decoded;
    return NoCaptureError;
}
