// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "steppicture.h"

namespace StepPicture {

// Makes flat and one-edge test pictures: step paints the part right of the edge over a black
// picture from uniform, and stepVariance gives the figure to expect from it.
QImage uniform(QRgb colour, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

QImage step(int x, QSize size)
{
    QImage picture = uniform(qRgb(0, 0, 0), size);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int i = x; i < size.width(); ++i)
            line[i] = qRgb(40, 40, 40);
    }
    return picture;
}

double stepVariance(int rows, int width, int height)
{
    // With rows and height both 1200 and width 1600 this is 2 * 25600 / 1600 = 32.
    return 2.0 * rows * 160.0 * 160.0 / (double(width) * height);
}

} // namespace StepPicture
