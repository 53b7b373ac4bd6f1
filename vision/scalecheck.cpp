// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/scalecheck.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {
constexpr double Pi = 3.14159265358979323846;
}

ScaleCheck::Result ScaleCheck::measure(const cv::Mat &before, const cv::Mat &after,
                                       const QPointF &move, const CameraModel &model)
{
    Result result;
    // A picture of another size than the model's would be undistorted wrongly, so it comes back
    // unmeasured.
    if (before.empty() || before.type() != CV_8UC1 || after.size() != before.size()
        || after.type() != CV_8UC1 || !model.isValid() || before.cols != model.width
        || before.rows != model.height)
        return result;
    const double moveMm = std::hypot(move.x(), move.y());
    // Written as a negation so that NaN is turned away along with zero.
    if (!(moveMm > 0))
        return result;

    // The middle of the undistorted pictures, a square of the smaller side.
    const int side = std::min(before.cols, before.rows);
    // Pictures of 1600 x 1200 give a 1200 square starting at x = 200, y = 0.
    const cv::Rect middle((before.cols - side) / 2, (before.rows - side) / 2, side, side);
    cv::Mat first;
    cv::Mat second;
    // The lens is taken out before cropping, as the model works on whole pictures; phaseCorrelate
    // needs floating-point input.
    model.undistorted(before)(middle).convertTo(first, CV_32F);
    model.undistorted(after)(middle).convertTo(second, CV_32F);
    cv::Mat window;
    // Fades the borders to zero, since the Fourier transform treats the square as repeating and
    // hard edges would correlate too.
    cv::createHanningWindow(window, first.size(), CV_32F);
    double response = 0;
    // The order matters: swapping the pictures negates the shift and turns the rotation by 180
    // degrees.
    const cv::Point2d shift = cv::phaseCorrelate(first, second, window, &response);
    return fromShift(move, QPointF(shift.x, shift.y), response, model);
}

ScaleCheck::Result ScaleCheck::fromShift(const QPointF &move, const QPointF &shift, double response,
                                         const CameraModel &model)
{
    Result result;
    // Set before the checks, so an unmeasured result still carries its response and shift.
    result.response = response;
    result.shift = shift;
    const double moveMm = std::hypot(move.x(), move.y());
    const double shiftPx = std::hypot(shift.x(), shift.y());
    if (!model.isValid() || !(moveMm > 0) || response < MinResponse || !(shiftPx >= 1.0))
        return result;

    // The material moves against the head: the bed vector -move shows as
    // the shift, picture y running down.
    result.mmPerPixel = moveMm / shiftPx;
    const double bedAngle = std::atan2(-move.y(), -move.x());
    const double pictureAngle = std::atan2(-shift.y(), shift.x());
    // Wraps into -180 to 180: 170 less -170 gives 340, which becomes -20.
    result.rotationDegrees = std::remainder((bedAngle - pictureAngle) * 180.0 / Pi, 360.0);
    // 10 mm over 200 pixels is 0.05 mm per pixel; against a model's 0.049 that is about +0.02,
    // beyond FocusLimit.
    result.scaleChange = result.mmPerPixel / model.mmPerPixel - 1.0;
    result.focusMoved = std::abs(result.scaleChange) > FocusLimit;
    result.measured = true;
    return result;
}

ScaleCheck::Result ScaleCheck::combine(const std::vector<Result> &steps,
                                       const std::vector<QPointF> &moves, const CameraModel &model)
{
    if (steps.empty() || steps.size() != moves.size())
        return Result();
    QPointF move;
    QPointF shift;
    // The weakest step's response stands for the whole path.
    double response = 1.0;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].measured)
            return Result();
        move += moves[i];
        shift += steps[i].shift;
        response = std::min(response, steps[i].response);
    }
    // Moves that cancel out add up to zero and come back unmeasured.
    return fromShift(move, shift, response, model);
}
