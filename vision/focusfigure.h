// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef FOCUSFIGURE_H
#define FOCUSFIGURE_H

#include <QRect>

#include <opencv2/core.hpp>

#include <optional>

// The sharpness figure of a picture: the variance of its signed Laplacian.
// Sharp edges make it large, blur makes it fall, and it is a plain number, so
// on the same target and lighting it compares between sessions.
class FocusFigure
{
public:
    // Over the whole matrix; none for an empty one.
    static std::optional<double> of(const cv::Mat &laplacian);
    // Over the part of area that lies in the matrix; none when no part does.
    static std::optional<double> within(const cv::Mat &laplacian, const QRect &area);
};

#endif // FOCUSFIGURE_H
