// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "texturedpicture.h"

#include <QPainter>
#include <QRandomGenerator>

// Draws a repeatable picture in two passes that share one generator: noise over two gradients and
// a checkerboard, then 60 ellipse outlines on top. The sequence of random calls decides the
// picture, so one call more or less changes everything drawn after it.
QImage texturedPicture(quint32 seed)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(64));
            // The mask wraps a sum round instead of clamping it: at the right edge 254 + 63 = 317
            // becomes 61, a hard jump between neighbouring pixels.
            const int r = (x * 255 / 1600 + noise) & 0xff;
            const int g = (y * 255 / 1200 + noise) & 0xff;
            const int b = ((x / 40 + y / 40) % 2 ? 200 : 40) + noise / 2;
            line[x] = qRgb(r, g, b);
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 60; ++i) {
        painter.setPen(QPen(QColor::fromRgb(random.generate()), 1 + i % 5));
        painter.drawEllipse(QPointF(random.bounded(1600), random.bounded(1200)), 20 + i * 3,
                            15 + i * 2);
    }
    return image;
}
