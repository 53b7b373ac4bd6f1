// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef WRAPPEDTEXTFIT_H
#define WRAPPEDTEXTFIT_H

#include <QObject>

class QWidget;

// Keeps a window's minimum size large enough for its word-wrapped texts.
// Qt gives a window whose layout has a height for each width no minimum
// height at all, so a dialog could be shrunk until its messages were cut;
// this sets the minimum to the layout's narrowest width and the height the
// layout needs there, again whenever a text changes.
class WrappedTextFit : public QObject
{
    Q_OBJECT

public:
    // Watches window, which must have its layout; owned by it.
    static void keep(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WrappedTextFit(QWidget *window);
    void fit();

    QWidget *window;
};

#endif // WRAPPEDTEXTFIT_H
