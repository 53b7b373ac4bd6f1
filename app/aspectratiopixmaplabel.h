// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef ASPECTRATIOPIXMAPLABEL_H
#define ASPECTRATIOPIXMAPLABEL_H

#include <QLabel>
#include <QPixmap>
#include <QPointF>

#include <optional>

class QMouseEvent;
class QResizeEvent;

// A label that shows its pixmap scaled to fit its current size while keeping
// the pixmap's aspect ratio, and that reports mouse presses (a double-click
// as a press and then as a double-click).
class AspectRatioPixmapLabel : public QLabel
{
    Q_OBJECT

public:
    explicit AspectRatioPixmapLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

    QPixmap scaledPixmap() const;
    // The point of the pixmap (in its own pixels, (0, 0) the centre of the
    // top-left one) shown at a position in the label; none off the picture.
    std::optional<QPointF> pixmapPoint(const QPoint &position) const;

signals:
    void mousePressed(QMouseEvent *event);
    void mouseDoubleClicked(QMouseEvent *event);

public slots:
    void setPixmap(const QPixmap &p);
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap pix;
};

#endif // ASPECTRATIOPIXMAPLABEL_H
