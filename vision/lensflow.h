// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef LENSFLOW_H
#define LENSFLOW_H

#include "vision/cameramodel.h"

#include <QPointF>

#include <opencv2/core.hpp>

#include <vector>

// Measures the lens's radial distortion (k1) from two pictures of textured
// material taken with the head moved between them, without knowing how far
// it truly moved. The material moves by one translation on the bed, so with
// the right k1 every part of the picture moves by the same ideal shift; a
// wrong k1 shows as shifts that grow or shrink towards the corners. Local
// shifts are measured by phase correlation in a grid of windows, and k1 and
// the shift are fitted to them. The head's repeatability, which limits what
// a mark's positions can tell about the lens, does not enter.
class LensFlow
{
public:
    struct Result
    {
        bool measured = false;
        double k1 = 0.0;
        // The ideal (undistorted) shift of the material, in pixels.
        QPointF shift;
        // The local shifts' misses against the fitted lens (rms, pixels),
        // and how many windows were used.
        double rmsPx = 0.0;
        int windows = 0;
    };

    // Windows per side of the grid, their size, and the least correlation
    // response a window must reach.
    static constexpr int Grid = 5;
    static constexpr int WindowPx = 192;
    static constexpr double MinResponse = 0.1;
    // Rounds on pictures undistorted with the k1 found before.
    static constexpr int Rounds = 2;

    // before and after: grey pictures (8 bits) of the model's size; expected:
    // the material's ideal shift in pixels the model and the commanded move
    // predict (within a quarter of a window).
    static Result measure(const cv::Mat &before, const cv::Mat &after, const QPointF &expected,
                          const CameraModel &model);

    // The k1 that many picture pairs agree on (every neighbouring pair of a
    // calibration grid, each measured alone): their median, which a pair
    // spoilt by the mark or a plain patch does not move. One pair's k1 wanders
    // by about 1e-3 with the picture noise, a pixel at the corners; the
    // median of a grid's pairs by a tenth of that. NaN without any.
    static double median(std::vector<double> k1s);
};

#endif // LENSFLOW_H
