// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef STEPPICTURE_H
#define STEPPICTURE_H

#include <QImage>

// Pictures whose Laplacian is known by hand, for the focus figures' tests.
namespace StepPicture {

QImage uniform(QRgb colour, QSize size = QSize(1600, 1200));

// Black left of column x, grey 40 from x on: the signed Laplacian is +160
// in column x - 1 and -160 in column x, zero elsewhere.
QImage step(int x, QSize size = QSize(1600, 1200));

// The variance over an area of width x height holding rows lines of the
// step's two columns: their mean is 0, their squares 160 squared.
double stepVariance(int rows, int width, int height);

} // namespace StepPicture

#endif // STEPPICTURE_H
