// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef ASPECTRATIOPIXMAPLABEL_H
#define ASPECTRATIOPIXMAPLABEL_H

#include <QLabel>
#include <QPixmap>

class QMouseEvent;
class QResizeEvent;

// A label that shows its pixmap scaled to fit its current size while keeping
// the pixmap's aspect ratio, and that reports mouse presses.
class AspectRatioPixmapLabel : public QLabel
{
    Q_OBJECT

public:
    explicit AspectRatioPixmapLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    void mousePressEvent(QMouseEvent *event) override;

    QPixmap scaledPixmap() const;

signals:
    void mousePressed(QMouseEvent *event);

public slots:
    void setPixmap(const QPixmap &p);
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap pix;
};

#endif // ASPECTRATIOPIXMAPLABEL_H
