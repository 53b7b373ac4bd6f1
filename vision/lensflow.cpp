// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/lensflow.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Fits a radial distortion k1 and one ideal translation to the local shifts between two pictures.
// measureOnce() collects a Flow for each usable window, then adjusts k1 and the shift until
// carried(), the lens model's prediction, matches them. measure() runs it on the raw pictures
// first, then on undistorted ones, each round starting from the previous result. median() joins k1
// values measured separately, and nothing is kept between calls.
struct Flow
{
    QPointF at;
    // A displacement in distorted pixels from before to after, not the place arrived at.
    QPointF moved;
};

// Where a pixel goes when the material shifts by shift (ideal pixels)
// through a lens of distortion k1.
QPointF carried(CameraModel lens, double k1, const QPointF &at, const QPointF &shift)
{
    // lens is a copy, so trying a k1 here leaves the caller's model alone.
    lens.k1 = k1;
    return lens.distort(lens.undistort(at) + shift) - at;
}

} // namespace

namespace {

// One round: the local shifts between the two pictures, and the k1 and
// ideal shift that explain them.
LensFlow::Result measureOnce(const cv::Mat &before, const cv::Mat &after, const QPointF &expected,
                             const CameraModel &model)
{
    using Result = LensFlow::Result;
    constexpr int Grid = LensFlow::Grid;
    constexpr int WindowPx = LensFlow::WindowPx;
    constexpr double MinResponse = LensFlow::MinResponse;
    Result result;

    cv::Mat window;
    cv::createHanningWindow(window, cv::Size(WindowPx, WindowPx), CV_32F);
    const cv::Rect whole(0, 0, before.cols, before.rows);
    std::vector<Flow> flows;
    for (int j = 0; j < Grid; ++j) {
        for (int i = 0; i < Grid; ++i) {
            // Window centres lie at 0.1, 0.3, 0.5, 0.7 and 0.9 of each side. In a picture 800 wide
            // the first column would start at 80 - 96 = -16 and is skipped below.
            const QPointF at(before.cols * (0.1 + 0.8 * i / (Grid - 1)),
                             before.rows * (0.1 + 0.8 * j / (Grid - 1)));
            const QPointF guess = carried(model, model.k1, at, expected);
            const cv::Rect first(int(std::lround(at.x())) - WindowPx / 2,
                                 int(std::lround(at.y())) - WindowPx / 2, WindowPx, WindowPx);
            // The second window moves by whole pixels, so correlation only has to find the
            // remainder: a guess of 37.4 gives step 37, and rest is added back to it.
            const cv::Point step(int(std::lround(guess.x())), int(std::lround(guess.y())));
            const cv::Rect second = first + step;
            if ((first & whole) != first || (second & whole) != second)
                continue;
            cv::Mat a;
            cv::Mat b;
            before(first).convertTo(a, CV_32F);
            after(second).convertTo(b, CV_32F);
            double response = 0;
            const cv::Point2d rest = cv::phaseCorrelate(a, b, window, &response);
            if (response < MinResponse)
                continue;
            // The centre of the rounded window, not at: a window starting at 64 has its centre at
            // 64 + 95.5 = 159.5.
            const QPointF centre(first.x + (WindowPx - 1) / 2.0, first.y + (WindowPx - 1) / 2.0);
            flows.push_back({centre, QPointF(step.x + rest.x, step.y + rest.y)});
        }
    }
    // Six windows give twelve equations for the three unknowns.
    if (int(flows.size()) < 6)
        return result;

    // Gauss-Newton over k1 and the ideal shift.
    double p[3] = {model.k1, expected.x(), expected.y()};
    // Predicted minus measured, x and y in alternate rows; the negated r in the solve depends on
    // this sign.
    const auto residuals = [&](const double *q) {
        cv::Mat r(int(2 * flows.size()), 1, CV_64F);
        for (size_t i = 0; i < flows.size(); ++i) {
            const QPointF miss
                = carried(model, q[0], flows[i].at, QPointF(q[1], q[2])) - flows[i].moved;
            r.at<double>(int(2 * i)) = miss.x();
            r.at<double>(int(2 * i + 1)) = miss.y();
        }
        return r;
    };
    const double steps[3] = {1e-6, 1e-4, 1e-4};
    cv::Mat r = residuals(p);
    for (int iteration = 0; iteration < 20; ++iteration) {
        cv::Mat jacobian(r.rows, 3, CV_64F);
        for (int k = 0; k < 3; ++k) {
            double q[3] = {p[0], p[1], p[2]};
            q[k] += steps[k];
            const cv::Mat up = residuals(q);
            q[k] = p[k] - steps[k];
            const cv::Mat down = residuals(q);
            // copyTo writes into the jacobian's own column; assigning a matrix to col(k) would
            // only redirect a temporary header.
            cv::Mat derivative = (up - down) / (2 * steps[k]);
            derivative.copyTo(jacobian.col(k));
        }
        cv::Mat delta;
        if (!cv::solve(jacobian, -r, delta, cv::DECOMP_SVD))
            return result;
        for (int k = 0; k < 3; ++k)
            p[k] += delta.at<double>(k);
        // Refreshed before the stopping test, so that the rms below belongs to the final p.
        r = residuals(p);
        if (std::abs(delta.at<double>(0)) < 1e-9)
            break;
    }
    if (!std::isfinite(p[0]))
        return result;
    result.measured = true;
    result.k1 = p[0];
    result.shift = QPointF(p[1], p[2]);
    // Divided by windows, not rows: a miss of (3, 4) in every window gives 5.
    result.rmsPx = std::sqrt(r.dot(r) / double(flows.size()));
    result.windows = int(flows.size());
    return result;
}

} // namespace

LensFlow::Result LensFlow::measure(const cv::Mat &before, const cv::Mat &after,
                                   const QPointF &expected, const CameraModel &model)
{
    if (before.empty() || before.type() != CV_8UC1 || after.size() != before.size()
        || after.type() != CV_8UC1 || before.cols != model.width || before.rows != model.height
        || !model.isValid())
        return Result();
    // A window's content is magnified differently where it lands in the
    // other picture, which biases its shift; so the rounds after the first
    // measure on pictures undistorted with the k1 found so far, where only
    // a small correction is left.
    Result result = measureOnce(before, after, expected, model);
    CameraModel lens = model;
    for (int round = 0; round < Rounds && result.measured; ++round) {
        lens.k1 = result.k1;
        CameraModel ideal = lens;
        // Undistorting has already applied lens, so this fit starts from zero distortion and
        // yields only the k1 left over.
        ideal.k1 = 0;
        ideal.k2 = 0;
        const Result correction
            = measureOnce(lens.undistorted(before), lens.undistorted(after), result.shift, ideal);
        // A failed correction keeps the last good result, still marked measured.
        if (!correction.measured)
            break;
        // k1 adds up (0.010 with a correction of -0.002 gives 0.008), but the shift is replaced,
        // because each round fits the whole shift.
        result.k1 += correction.k1;
        result.shift = correction.shift;
        result.rmsPx = correction.rmsPx;
        result.windows = correction.windows;
    }
    return result;
}

double LensFlow::median(std::vector<double> k1s)
{
    // NaN would break the ordering std::sort relies on. An unmeasured Result holds k1 0.0, which
    // passes this filter, so callers must leave such pairs out.
    k1s.erase(std::remove_if(k1s.begin(), k1s.end(), [](double k) { return !std::isfinite(k); }),
              k1s.end());
    if (k1s.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(k1s.begin(), k1s.end());
    const size_t half = k1s.size() / 2;
    // An even count averages the middle two: 1, 2, 4, 9 gives 3.
    return k1s.size() % 2 ? k1s[half] : 0.5 * (k1s[half - 1] + k1s[half]);
}
