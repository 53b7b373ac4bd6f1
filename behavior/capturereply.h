// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CAPTUREREPLY_H
#define CAPTUREREPLY_H

#include "model/machinetypes.h"

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

// The bytes of the camera's reply to a capture request, judged before the
// program spends anything on them: the size field that announces the
// picture, and the JPEG picture itself.
class CaptureReply
{
public:
    // Camera JPEGs are a few hundred kilobytes (1600 x 1200 at quality 85 is
    // about 535 KB, at quality 100 under 2 MB); 16 MiB is far beyond any real
    // picture yet small enough that a machine announcing nonsense cannot
    // exhaust memory.
    static constexpr qint64 MaxPictureBytes = 16 * 1024 * 1024;
    // The camera's largest picture (its full frame, the frame the window
    // works in). A JPEG header claiming more is not from this camera, and
    // decoding it could cost gigabytes: a flat 20000 x 20000 picture
    // compresses to a few hundred bytes.
    static constexpr int MaxWidth = 1600;
    static constexpr int MaxHeight = 1200;

    // The announced byte count of a size field (without its terminator): one
    // or more decimal digits, greater than zero and at most MaxPictureBytes.
    // Anything else gives false and leaves *size alone.
    static bool parseSize(const QByteArray &field, qint64 *size);

    // Decodes exactly the announced bytes of a picture. NoCaptureError with
    // the picture as it came from the camera (not yet turned) when they hold
    // one whole JPEG no larger than the camera's frame that decodes to the
    // size its header gives; otherwise DataError with a null picture. The
    // dimensions are read from the header before any pixel is allocated.
    static CaptureError decode(const QByteArray &jpeg, QImage *image);
};

#endif // CAPTUREREPLY_H
