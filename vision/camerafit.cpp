// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/camerafit.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Recovers a camera's scale, rotation, distortion and offset from pairs of head position and
// pixel. The data passes input checks, then a closed-form linear solution gives the start for
// damped least squares on pixel residuals, and the remaining misses are turned into millimetres on
// the bed. The outer method does this once with everything, drops the sightings whose miss stands
// out from the median, and does it again with the rest. The steps share a plain array of six
// numbers; its order is the same in modelOf, linearStart and the solver's step sizes, so it can
// only be changed in all of them together.
constexpr double Pi = 3.14159265358979323846;
constexpr int Parameters = 6;
constexpr int MaxIterations = 100;

// The parameters as the solver sees them: mm per pixel, rotation in radians,
// k1, k2, offset x and y.
CameraModel modelOf(const double *p, int width, int height)
{
    CameraModel model;
    model.width = width;
    model.height = height;
    model.mmPerPixel = p[0];
    model.rotationDegrees = p[1] * 180.0 / Pi;
    model.k1 = p[2];
    model.k2 = p[3];
    model.offset = QPointF(p[4], p[5]);
    return model;
}

// Pixel residuals (predicted minus found), two per sighting.
cv::Mat residuals(const double *p, const std::vector<CameraFit::Sighting> &sightings,
                  const QPointF &mark, int width, int height)
{
    const CameraModel model = modelOf(p, width, height);
    // Even rows hold the x misses and odd rows the y misses. The Jacobian is built from
    // differences of these columns, so its rows line up with r by themselves.
    cv::Mat r(int(2 * sightings.size()), 1, CV_64F);
    for (size_t i = 0; i < sightings.size(); ++i) {
        const QPointF predicted = model.pixelOf(mark, sightings[i].head);
        r.at<double>(int(2 * i)) = predicted.x() - sightings[i].pixel.x();
        r.at<double>(int(2 * i + 1)) = predicted.y() - sightings[i].pixel.y();
    }
    return r;
}

// Without distortion, mark - head = offset + A (pixel - centre) is linear in
// the offset and the 2 x 2 matrix A = mmPerPixel R diag(1, -1): solved by
// least squares, it gives the start for the full fit.
bool linearStart(const std::vector<CameraFit::Sighting> &sightings, const QPointF &mark,
                 const QPointF &centre, double *p)
{
    const int n = int(sightings.size());
    // The unknowns are ordered offset x, offset y, a11, a12, a21, a22. Each sighting fills one row
    // for X and one for Y; the entries not written below rely on the zeros set here.
    cv::Mat a = cv::Mat::zeros(2 * n, 6, CV_64F);
    cv::Mat b(2 * n, 1, CV_64F);
    for (int i = 0; i < n; ++i) {
        const QPointF d = sightings[size_t(i)].pixel - centre;
        const QPointF rel = mark - sightings[size_t(i)].head;
        double *rx = a.ptr<double>(2 * i);
        double *ry = a.ptr<double>(2 * i + 1);
        rx[0] = 1;
        rx[2] = d.x();
        rx[3] = d.y();
        ry[1] = 1;
        ry[4] = d.x();
        ry[5] = d.y();
        b.at<double>(2 * i) = rel.x();
        b.at<double>(2 * i + 1) = rel.y();
    }
    cv::Mat x;
    // SVD solves the overdetermined system in the least-squares sense and also copes with a
    // rank-deficient one, such as heads all along one line.
    if (!cv::solve(a, b, x, cv::DECOMP_SVD))
        return false;
    const double a11 = x.at<double>(2);
    const double a12 = x.at<double>(3);
    const double a21 = x.at<double>(4);
    const double a22 = x.at<double>(5);
    // A diag(1, -1) = [[a11, -a12], [a21, -a22]] is about s [[cos, -sin], [sin, cos]].
    const double sc = 0.5 * (a11 - a22);
    // Each of cosine and sine appears twice in the matrix, so the two estimates are averaged. An
    // unrotated camera at 0.025 mm per pixel has a11 = 0.025, a22 = -0.025 and a12 = a21 = 0,
    // which gives sc = 0.025, ss = 0, hence scale 0.025 and angle 0.
    const double ss = 0.5 * (a21 + a12);
    p[0] = std::hypot(sc, ss);
    p[1] = std::atan2(ss, sc);
    p[2] = 0;
    p[3] = 0;
    p[4] = x.at<double>(0);
    p[5] = x.at<double>(1);
    // The scale must be above zero because pixelOf divides by it and the solver derives its step
    // for the scale from it.
    return std::isfinite(p[0]) && p[0] > 0 && std::isfinite(p[4]) && std::isfinite(p[5]);
}

double sumOfSquares(const cv::Mat &r)
{
    return r.dot(r);
}

} // namespace

CameraFit::Result CameraFit::fit(const std::vector<Sighting> &sightings, const QPointF &mark,
                                 int width, int height, bool fitK2, double knownK1)
{
    Result first = fitAll(sightings, mark, width, height, fitK2, knownK1);
    if (first.outcome != Fitted)
        return first;
    // Sorted in a copy, since residualsMm has to stay in the order of the sightings for the loop
    // below.
    std::vector<double> sorted = first.residualsMm;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    // With a median miss of 0.02 mm the factor gives only 0.1, so the floor of 0.3 mm decides;
    // with 0.1 mm the limit is 0.5 mm.
    const double limit = std::max(OutlierFloorMm, OutlierFactor * sorted[sorted.size() / 2]);
    std::vector<Sighting> kept;
    std::vector<int> outliers;
    for (size_t i = 0; i < sightings.size(); ++i) {
        if (first.residualsMm[i] > limit)
            outliers.push_back(int(i));
        else
            kept.push_back(sightings[i]);
    }
    // If dropping would leave too few sightings, the first fit stands as it is, with its outliers
    // list empty.
    if (outliers.empty() || int(kept.size()) < MinSightings)
        return first;
    Result second = fitAll(kept, mark, width, height, fitK2, knownK1);
    if (second.outcome != Fitted)
        return first;
    // Residuals of every sighting against the second fit, the figures over
    // the ones kept.
    second.residualsMm.clear();
    for (const Sighting &s : sightings) {
        const QPointF miss = second.model.bedAt(s.pixel, s.head) - mark;
        second.residualsMm.push_back(std::hypot(miss.x(), miss.y()));
    }
    second.outliers = outliers;
    return second;
}

// Uses every sighting it is given. When the outcome is Fitted, residualsMm has one entry per
// sighting in input order, which fit() depends on.
CameraFit::Result CameraFit::fitAll(const std::vector<Sighting> &sightings, const QPointF &mark,
                                    int width, int height, bool fitK2, double knownK1)
{
    Result result;
    result.model.width = width;
    result.model.height = height;
    if (int(sightings.size()) < MinSightings || width < 2 || height < 2) {
        result.outcome = TooFewSightings;
        return result;
    }
    double meanX = 0;
    double meanY = 0;
    for (const Sighting &s : sightings) {
        meanX += s.head.x();
        meanY += s.head.y();
    }
    meanX /= double(sightings.size());
    meanY /= double(sightings.size());
    double spread = 0;
    for (const Sighting &s : sightings)
        spread += std::pow(s.head.x() - meanX, 2) + std::pow(s.head.y() - meanY, 2);
    // Root mean square distance of the heads from their mean: four heads at the corners of a 10 mm
    // square give about 7.07 mm. A NaN position would pass the comparison with the minimum, hence
    // the separate test for a finite value.
    const double headSpread = std::sqrt(spread / double(sightings.size()));
    if (!std::isfinite(headSpread) || headSpread < MinHeadSpreadMm) {
        result.outcome = HeadsTooClose;
        return result;
    }

    double p[Parameters];
    if (!linearStart(sightings, mark, result.model.centre(), p)) {
        result.outcome = NoSolution;
        return result;
    }

    // Levenberg-Marquardt with a numerical Jacobian, each parameter stepped
    // by a size matched to its scale.
    const double steps[Parameters] = {p[0] * 1e-6, 1e-7, 1e-7, 1e-7, 1e-6, 1e-6};
    // The parameters fitted: k1 unless known, k2 only when asked for.
    const bool k1Known = std::isfinite(knownK1);
    // Replaces the 0 from linearStart. Column 2 is then left out below, so the value stays fixed
    // but still enters every residual.
    if (k1Known)
        p[2] = knownK1;
    // Maps a Jacobian column to its place in p. With k1 known and k2 not fitted it is {0, 1, 4,
    // 5}, so Jacobian column 2 belongs to p[4], the offset's x.
    std::vector<int> columns = {0, 1};
    if (!k1Known)
        columns.push_back(2);
    if (fitK2)
        columns.push_back(3);
    columns.push_back(4);
    columns.push_back(5);
    const int free = int(columns.size());
    const auto column = [&columns](int j) { return columns[size_t(j)]; };
    cv::Mat r = residuals(p, sightings, mark, width, height);
    double cost = sumOfSquares(r);
    double lambda = 1e-3;
    int iteration = 0;
    for (; iteration < MaxIterations; ++iteration) {
        cv::Mat jacobian(r.rows, free, CV_64F);
        for (int j = 0; j < free; ++j) {
            const int k = column(j);
            double q[Parameters];
            std::copy(p, p + Parameters, q);
            // Central differences: the parameter is moved both ways from p, so the error of the
            // derivative shrinks with the square of the step.
            q[k] = p[k] + steps[k];
            const cv::Mat up = residuals(q, sightings, mark, width, height);
            q[k] = p[k] - steps[k];
            const cv::Mat down = residuals(q, sightings, mark, width, height);
            cv::Mat derivative = (up - down) / (2 * steps[k]);
            derivative.copyTo(jacobian.col(j));
        }
        const cv::Mat normal = jacobian.t() * jacobian;
        const cv::Mat gradient = jacobian.t() * r;
        bool improved = false;
        double gain = 0;
        // Raises the damping tenfold until a step lowers the cost; more damping means a shorter
        // step. The normal matrix and gradient stay valid meanwhile because p changes only on
        // success. If lambda reaches its ceiling, improved stays false and the outer loop ends.
        while (lambda < 1e12) {
            cv::Mat damped = normal.clone();
            for (int j = 0; j < free; ++j)
                damped.at<double>(j, j) *= 1.0 + lambda;
            cv::Mat delta;
            if (!cv::solve(damped, -gradient, delta, cv::DECOMP_SVD)) {
                lambda *= 10;
                continue;
            }
            double q[Parameters];
            std::copy(p, p + Parameters, q);
            for (int j = 0; j < free; ++j)
                q[column(j)] += delta.at<double>(j);
            const cv::Mat trial = residuals(q, sightings, mark, width, height);
            const double trialCost = sumOfSquares(trial);
            // A non-finite cost counts as a failed step, and a scale at or below zero is refused,
            // so p always holds the best usable parameters so far.
            if (std::isfinite(trialCost) && trialCost < cost && q[0] > 0) {
                gain = cost - trialCost;
                std::copy(q, q + Parameters, p);
                r = trial;
                cost = trialCost;
                lambda = std::max(lambda / 10, 1e-12);
                improved = true;
                break;
            }
            lambda *= 10;
        }
        // The 1 added to the cost keeps the threshold from vanishing when the fit is nearly
        // perfect.
        if (!improved || gain < 1e-12 * (1 + cost))
            break;
    }

    // A round that ends the loop by break is not counted, so a start that cannot be improved gives
    // 0.
    result.iterations = iteration;
    result.model = modelOf(p, width, height);
    // The rotation as the user reads it: -180 to 180 degrees.
    result.model.rotationDegrees = std::remainder(result.model.rotationDegrees, 360.0);
    if (!result.model.isValid()) {
        result.outcome = NoSolution;
        return result;
    }
    double sum = 0;
    for (const Sighting &s : sightings) {
        // The solver minimised pixels; the figures reported are millimetres, found by going the
        // other way, from the pixel to the bed.
        const QPointF miss = result.model.bedAt(s.pixel, s.head) - mark;
        const double mm = std::hypot(miss.x(), miss.y());
        result.residualsMm.push_back(mm);
        sum += mm * mm;
        result.maxMm = std::max(result.maxMm, mm);
    }
    // The limit below follows the head spread: at 7 mm of spread the rms must be under 0.7 mm. A
    // NaN rms fails the comparison and ends as NoSolution.
    result.rmsMm = std::sqrt(sum / double(sightings.size()));
    // A camera explains how the mark moved with the head; misses of a tenth
    // of the head's moves explain nothing.
    result.outcome = result.rmsMm < 0.1 * headSpread ? Fitted : NoSolution;
    return result;
}
