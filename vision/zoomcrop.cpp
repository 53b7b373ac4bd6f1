// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/zoomcrop.h"

#include <QtGlobal>

// The centre sits one pixel left of and above the middle of the crop (an even
// size has no middle pixel); a crop that would leave the frame is pushed back
// against the edge it crossed instead of being cut.
QRect ZoomCrop::around(QPoint center)
{
    int left = qMax(center.x() - (Width / 2 - 1), 0);
    int right = left + Width - 1;
    if (right >= FrameWidth) {
        right = FrameWidth - 1;
        left = FrameWidth - Width;
    }
    int top = qMax(center.y() - (Height / 2 - 1), 0);
    int bottom = top + Height - 1;
    if (bottom >= FrameHeight) {
        bottom = FrameHeight - 1;
        top = FrameHeight - Height;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage ZoomCrop::of(const QImage &picture, QPoint center)
{
    return picture.copy(around(center));
}
