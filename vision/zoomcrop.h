// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef ZOOMCROP_H
#define ZOOMCROP_H

#include <QImage>
#include <QPoint>
#include <QRect>

// The zoom view's crop: Width x Height pixels around a point of the picture,
// worked out in a fixed frame of FrameWidth x FrameHeight pixels whatever the
// size of the captured picture, and kept inside that frame.
class ZoomCrop
{
public:
    static constexpr int FrameWidth = 1600;
    static constexpr int FrameHeight = 1200;
    static constexpr int Width = 200;
    static constexpr int Height = 150;

    // The crop's place in the frame around center.
    static QRect around(QPoint center);
    // The picture's pixels in that place; where the place reaches beyond a
    // picture smaller than the frame, zero bits.
    static QImage of(const QImage &picture, QPoint center);
};

#endif // ZOOMCROP_H
