// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/aspectratiopixmaplabel.h"

#include <QMouseEvent>
#include <QResizeEvent>

AspectRatioPixmapLabel::AspectRatioPixmapLabel(QWidget *parent)
    : QLabel(parent)
{
    setMinimumSize(1, 1);
    setScaledContents(false);
}

QSize AspectRatioPixmapLabel::sizeHint() const
{
    const int w = width();
    return QSize(w, heightForWidth(w));
}

int AspectRatioPixmapLabel::heightForWidth(int width) const
{
    if (pix.isNull())
        return height();
    return static_cast<int>(static_cast<double>(pix.height()) * width / pix.width());
}

void AspectRatioPixmapLabel::mousePressEvent(QMouseEvent *event)
{
    emit mousePressed(event);
}

QPixmap AspectRatioPixmapLabel::scaledPixmap() const
{
    // A null pixmap (an undecodable picture) shows as nothing; scaling it would
    // only produce Qt's null-pixmap warning on every frame.
    if (pix.isNull())
        return QPixmap();
    return pix.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void AspectRatioPixmapLabel::setPixmap(const QPixmap &p)
{
    pix = p;
    QLabel::setPixmap(scaledPixmap());
}

void AspectRatioPixmapLabel::resizeEvent(QResizeEvent *event)
{
    Q_UNUSED(event)
    if (!pix.isNull())
        QLabel::setPixmap(scaledPixmap());
}
