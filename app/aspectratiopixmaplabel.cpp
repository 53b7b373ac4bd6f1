// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/aspectratiopixmaplabel.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QStyle>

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

void AspectRatioPixmapLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit mousePressed(event);
    emit mouseDoubleClicked(event);
}

std::optional<QPointF> AspectRatioPixmapLabel::pixmapPoint(const QPoint &position) const
{
    if (pix.isNull())
        return std::nullopt;
    // Where QLabel draws the scaled pixmap it holds.
    const QRect shown = QStyle::alignedRect(
        layoutDirection(), alignment(), QLabel::pixmap(Qt::ReturnByValue).size(), contentsRect());
    if (shown.isEmpty() || !shown.contains(position))
        return std::nullopt;
    // Pixel centres: the label's pixel at position covers the picture from
    // its left edge to its right one.
    const double scaleX = double(pix.width()) / shown.width();
    const double scaleY = double(pix.height()) / shown.height();
    return QPointF((position.x() - shown.left() + 0.5) * scaleX - 0.5,
                   (position.y() - shown.top() + 0.5) * scaleY - 0.5);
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
