// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef NEIGHBOURCHECK_H
#define NEIGHBOURCHECK_H

#include "vision/cameramodel.h"

#include <QPointF>

#include <opencv2/core.hpp>

// Whether two overlapping pictures of a scan agree where the head's reported
// positions put them: a head that missed steps shows as their common part
// shifted between them. The part both show is undistorted onto the bed at
// PixelsPerMm from each picture and the two are compared by phase
// correlation.
//
// The comparison only checks; it never moves a picture (the machine's
// positions place them better than any match can). And it does not guess:
// on plain material nothing stands out in the correlation, and on material
// that repeats (a honeycomb, a mesh, a regular print) several shifts match
// about as well. So the verdict is CannotTell unless the best match stands
// out, its peak at least MinResponse and the next best match elsewhere at
// most MaxPeakRatio of it.
class NeighbourCheck
{
public:
    static constexpr double PixelsPerMm = 20.0;
    static constexpr double ShiftLimitMm = 0.3;
    static constexpr double MinResponse = 0.03;
    static constexpr double MaxPeakRatio = 0.5;
    // A common part narrower than this tells nothing.
    static constexpr double MinOverlapMm = 3.0;

    enum Verdict { Agrees, Shifted, CannotTell };

    struct Result
    {
        Verdict verdict = CannotTell;
        // Where the material in picture b lies against where picture a shows
        // it, on the bed (mm), both placed by their reported positions.
        QPointF shift;
        double response = 0.0;
        double peakRatio = 1.0;
    };

    // Pictures of 8 bits (grey, BGR or BGRA) with the model's proportions.
    static Result compare(const cv::Mat &a, const QPointF &headA, const cv::Mat &b,
                          const QPointF &headB, const CameraModel &model);
};

#endif // NEIGHBOURCHECK_H
