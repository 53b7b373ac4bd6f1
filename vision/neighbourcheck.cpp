// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/neighbourcheck.h"

#include "vision/bedgrid.h"
#include "vision/bedscanplan.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

cv::Mat grey(const cv::Mat &picture)
{
    cv::Mat result;
    if (picture.channels() == 3)
        cv::cvtColor(picture, result, cv::COLOR_BGR2GRAY);
    else if (picture.channels() == 4)
        cv::cvtColor(picture, result, cv::COLOR_BGRA2GRAY);
    else
        result = picture;
    return result;
}

// The picture as the correlation wants it: float, its slow changes of
// light taken out, its mean 0, windowed so that its edges do not match.
cv::Mat prepared(const cv::Mat &picture, const cv::Mat &window)
{
    cv::Mat f;
    picture.convertTo(f, CV_32F);
    cv::Mat slow;
    cv::GaussianBlur(f, slow, cv::Size(), 8.0);
    f -= slow;
    f -= cv::mean(f)[0];
    return f.mul(window);
}

// The value at (x, y) of a surface that wraps around.
float wrapped(const cv::Mat &surface, int x, int y)
{
    x = (x % surface.cols + surface.cols) % surface.cols;
    y = (y % surface.rows + surface.rows) % surface.rows;
    return surface.at<float>(y, x);
}

} // namespace

NeighbourCheck::Result NeighbourCheck::compare(const cv::Mat &a, const QPointF &headA,
                                               const cv::Mat &b, const QPointF &headB,
                                               const CameraModel &model)
{
    Result result;
    if (a.empty() || b.empty() || a.depth() != CV_8U || b.depth() != CV_8U || !model.isValid())
        return result;
    const QRectF view = BedScanPlan::viewOf(model);
    const QPointF offset = model.bedAt(model.centre(), QPointF());
    const QRectF both
        = view.translated(headA + offset).intersected(view.translated(headB + offset));
    if (both.width() < MinOverlapMm || both.height() < MinOverlapMm)
        return result;

    // A grid of a size the Fourier transform takes quickly, centred on the
    // common part.
    const int width = cv::getOptimalDFTSize(int(both.width() * PixelsPerMm));
    const int height = cv::getOptimalDFTSize(int(both.height() * PixelsPerMm));
    const QSizeF size(width / PixelsPerMm, height / PixelsPerMm);
    const QRectF area(both.center() - QPointF(size.width(), size.height()) / 2, size);
    const BedGrid grid(area, PixelsPerMm);
    const QRect all(QPoint(0, 0), grid.size());
    cv::Mat coveredA, coveredB;
    const cv::Mat seenA = grid.project(grey(a), model, headA, all, &coveredA);
    const cv::Mat seenB = grid.project(grey(b), model, headB, all, &coveredB);
    if (cv::countNonZero(coveredA & coveredB) < int(0.9 * double(all.width() * all.height())))
        return result;

    cv::Mat window;
    cv::createHanningWindow(window, cv::Size(width, height), CV_32F);
    cv::Mat spectrumA, spectrumB, cross;
    cv::dft(prepared(seenA, window), spectrumA, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(prepared(seenB, window), spectrumB, cv::DFT_COMPLEX_OUTPUT);
    cv::mulSpectrums(spectrumB, spectrumA, cross, 0, true);
    // Only the phase: every frequency counts alike.
    std::vector<cv::Mat> parts;
    cv::split(cross, parts);
    cv::Mat magnitude;
    cv::magnitude(parts[0], parts[1], magnitude);
    magnitude += 1e-9f;
    parts[0] /= magnitude;
    parts[1] /= magnitude;
    cv::merge(parts, cross);
    cv::Mat surface;
    cv::idft(cross, surface, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);

    cv::Point best;
    double top = 0;
    cv::minMaxLoc(surface, nullptr, &top, nullptr, &best);
    // The next best match away from the best one's own peak.
    cv::Mat masked = surface.clone();
    const int keep = 3;
    for (int dy = -keep; dy <= keep; ++dy)
        for (int dx = -keep; dx <= keep; ++dx) {
            const int x = ((best.x + dx) % width + width) % width;
            const int y = ((best.y + dy) % height + height) % height;
            masked.at<float>(y, x) = -1.0f;
        }
    double second = 0;
    cv::minMaxLoc(masked, nullptr, &second);

    // The peak's place to a fraction of a pixel: the centroid of its 3 x 3.
    double sum = 0, sx = 0, sy = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const double v = std::max(0.0f, wrapped(surface, best.x + dx, best.y + dy));
            sum += v;
            sx += v * dx;
            sy += v * dy;
        }
    double px = best.x + (sum > 0 ? sx / sum : 0.0);
    double py = best.y + (sum > 0 ? sy / sum : 0.0);
    if (px > width / 2.0)
        px -= width;
    if (py > height / 2.0)
        py -= height;

    result.response = top;
    result.peakRatio = top > 0 ? std::max(0.0, second) / top : 1.0;
    // Picture rows run against the bed's Y.
    result.shift = QPointF(px / PixelsPerMm, -py / PixelsPerMm);
    if (top < MinResponse || result.peakRatio > MaxPeakRatio) {
        result.verdict = CannotTell;
        return result;
    }
    const double length = std::hypot(result.shift.x(), result.shift.y());
    result.verdict = length > ShiftLimitMm ? Shifted : Agrees;
    return result;
}
