// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/wrappedtextfit.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

void WrappedTextFit::keep(QWidget *window)
{
    auto *fit = new WrappedTextFit(window);
    window->installEventFilter(fit);
    // Fitted once right away, so the minimum holds before the first LayoutRequest arrives.
    fit->fit();
}

WrappedTextFit::WrappedTextFit(QWidget *window)
    : QObject(window)
    , window(window)
{
}

bool WrappedTextFit::eventFilter(QObject *watched, QEvent *event)
{
    // The layout has taken the change in by the time the filter sees it.
    if (watched == window && event->type() == QEvent::LayoutRequest)
        fit();
    return QObject::eventFilter(watched, event);
}

void WrappedTextFit::fit()
{
    QLayout *layout = window->layout();
    if (!layout)
        return;
    const QSize least = layout->totalMinimumSize();
    // The height is asked for at the narrowest width, where wrapped text is tallest: a least size
    // of 300 x 80 whose texts need 140 at width 300 gives 300 x 140.
    const int height = layout->hasHeightForWidth()
        ? qMax(least.height(), layout->totalHeightForWidth(least.width()))
        : least.height();
    const QSize minimum(least.width(), height);
    // Many layout requests leave the size as it was; those set nothing.
    if (window->minimumSize() != minimum)
        window->setMinimumSize(minimum);
}
