// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/crossdetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int AngleStepDegrees = 5;
// Places the coarse search tries, best first.
constexpr int Candidates = 12;
// An arm must be at least this dark against the darkest arm: one stroke of
// print with the material's grain beside it is no cross.
constexpr double ArmBalance = 0.4;
// Strokes much wider than a burnt line (print, edges of shapes) are no
// cross either.
constexpr double MaxWidthRatio = 2.5;
// Rounds of measuring the strokes from the centre found before.
constexpr int Refinements = 4;

int oddSize(double size)
{
    const int n = std::max(3, int(std::lround(size)));
    return n | 1;
}

// The dark thin lines of a picture as positive values: its closing (the dark
// lines filled in with the material around them) minus the picture.
cv::Mat darkLines(const cv::Mat &grey, double lineWidth)
{
    cv::Mat source;
    grey.convertTo(source, CV_32F);
    const int size = oddSize(4 * lineWidth + 1);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size));
    cv::Mat dark;
    cv::morphologyEx(source, dark, cv::MORPH_BLACKHAT, kernel, cv::Point(-1, -1), 1,
                     cv::BORDER_REPLICATE);
    return dark;
}

double segmentDistance(double x, double y, double dx, double dy, double arm)
{
    const double along = std::clamp(x * dx + y * dy, -arm, arm);
    return std::hypot(x - along * dx, y - along * dy);
}

// A cross of two strokes of width w and arms of length arm, the first at
// angle (radians), drawn with soft edges in a (2 half + 1) square.
cv::Mat crossTemplate(double arm, double w, double angle, int half)
{
    cv::Mat t(2 * half + 1, 2 * half + 1, CV_32F);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (int y = 0; y < t.rows; ++y) {
        for (int x = 0; x < t.cols; ++x) {
            const double px = x - half;
            const double py = y - half;
            const double d
                = std::min(segmentDistance(px, py, c, s, arm), segmentDistance(px, py, -s, c, arm));
            t.at<float>(y, x) = float(std::clamp(w / 2 + 0.5 - d, 0.0, 1.0));
        }
    }
    return t;
}

struct Candidate
{
    cv::Point at;
    double score;
    double angle;
};

// Bilinear sample of a float matrix (at least 2 x 2); false outside it.
bool sample(const cv::Mat &m, double x, double y, double *value)
{
    if (m.cols < 2 || m.rows < 2 || !(x >= 0 && y >= 0 && x <= m.cols - 1 && y <= m.rows - 1))
        return false;
    const int x0 = std::min(int(x), m.cols - 2);
    const int y0 = std::min(int(y), m.rows - 2);
    const double fx = x - x0;
    const double fy = y - y0;
    const float *top = m.ptr<float>(y0) + x0;
    const float *bottom = m.ptr<float>(y0 + 1) + x0;
    *value = (1 - fy) * ((1 - fx) * top[0] + fx * top[1])
        + fy * ((1 - fx) * bottom[0] + fx * bottom[1]);
    return true;
}

// One stroke measured: where its middle line runs (offset a and slope b of
// the line against the assumed direction) and how dark each arm is.
struct Stroke
{
    bool ok = false;
    double a = 0;
    double b = 0;
    // Per arm (backwards, forwards): samples taken and their median darkness.
    int samples[2] = {0, 0};
    double darkness[2] = {0, 0};
    int expected = 0;
    // The median width of the stroke's darkness, in pixels.
    double width = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + long(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

Stroke measureStroke(const cv::Mat &dark, const cv::Point2d &centre, const cv::Point2d &e, double w,
                     double arm)
{
    Stroke stroke;
    const cv::Point2d n(-e.y, e.x);
    const double gap = 2.0 * w;
    const double step = std::max(1.0, w / 2);
    const double reach = 2.5 * w;
    std::vector<double> ts;
    std::vector<double> offsets;
    std::vector<double> peaks;
    std::vector<double> armPeaks[2];
    std::vector<double> widths;
    for (int side = 0; side < 2; ++side) {
        const double sign = side == 0 ? -1.0 : 1.0;
        for (double t = gap; t <= arm; t += step) {
            if (side == 0)
                ++stroke.expected;
            const cv::Point2d p = centre + sign * t * e;
            std::vector<double> profile;
            bool inside = true;
            for (double s = -reach; s <= reach + 1e-9; s += 0.5) {
                double v = 0;
                if (!sample(dark, p.x + s * n.x, p.y + s * n.y, &v)) {
                    inside = false;
                    break;
                }
                profile.push_back(v);
            }
            if (!inside)
                continue;
            const double base = *std::min_element(profile.begin(), profile.end());
            const double peak = *std::max_element(profile.begin(), profile.end()) - base;
            // The centre of the stroke's upper part: the material's noise
            // below it would pull the centre towards the window's middle.
            const double cut = base + 0.25 * peak;
            double sum = 0;
            double moment = 0;
            double area = 0;
            for (size_t i = 0; i < profile.size(); ++i) {
                area += 0.5 * (profile[i] - base);
                const double v = std::max(0.0, profile[i] - cut);
                const double s = -reach + 0.5 * double(i);
                sum += v;
                moment += v * s;
            }
            ++stroke.samples[side];
            armPeaks[side].push_back(peak);
            if (peak > 0)
                widths.push_back(area / peak);
            if (sum <= 0)
                continue;
            ts.push_back(sign * t);
            offsets.push_back(moment / sum);
            peaks.push_back(peak);
        }
    }
    for (int side = 0; side < 2; ++side)
        stroke.darkness[side] = median(armPeaks[side]);
    stroke.width = median(widths);

    // The middle line through the darkness centres, the faint ones (gaps,
    // the other stroke's shadow) left out.
    const double floor = 0.3 * median(peaks);
    double sw = 0, st = 0, stt = 0, so = 0, sto = 0;
    for (size_t i = 0; i < ts.size(); ++i) {
        if (peaks[i] < floor)
            continue;
        const double weight = peaks[i];
        sw += weight;
        st += weight * ts[i];
        stt += weight * ts[i] * ts[i];
        so += weight * offsets[i];
        sto += weight * ts[i] * offsets[i];
    }
    const double det = sw * stt - st * st;
    if (sw <= 0 || std::abs(det) < 1e-9 * std::max(1.0, sw * stt))
        return stroke;
    stroke.b = (sw * sto - st * so) / det;
    stroke.a = (so - stroke.b * st) / sw;
    stroke.ok = std::isfinite(stroke.a) && std::isfinite(stroke.b);
    return stroke;
}

} // namespace

CrossDetector::Result CrossDetector::find(const QImage &picture) const
{
    if (picture.isNull())
        return Result();
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar *>(grey.constBits()),
                       size_t(grey.bytesPerLine()));
    return find(view);
}

CrossDetector::Result CrossDetector::find(const cv::Mat &grey) const
{
    Result result;
    if (grey.empty() || grey.type() != CV_8UC1 || lineWidthPx <= 0 || armLengthPx <= lineWidthPx)
        return result;
    const double mean = cv::mean(grey)[0];
    if (mean < darkLimit) {
        result.outcome = TooDark;
        return result;
    }
    if (mean > brightLimit) {
        result.outcome = TooBright;
        return result;
    }

    // The coarse search, on a picture reduced so a stroke is about two
    // pixels wide.
    const double factor = std::max(1.0, lineWidthPx / 2.0);
    cv::Mat small;
    cv::resize(grey, small, cv::Size(), 1.0 / factor, 1.0 / factor, cv::INTER_AREA);
    const double w = lineWidthPx / factor;
    const double arm = armLengthPx / factor;
    const cv::Mat dark = darkLines(small, w);
    const int half = int(std::ceil(arm + w));
    cv::Mat padded;
    cv::copyMakeBorder(dark, padded, half, half, half, half, cv::BORDER_CONSTANT, 0);
    cv::Mat bestScore(dark.size(), CV_32F, cv::Scalar(-1));
    cv::Mat bestAngle(dark.size(), CV_32F, cv::Scalar(0));
    for (int degrees = 0; degrees < 90; degrees += AngleStepDegrees) {
        const double angle = degrees * Pi / 180.0;
        cv::Mat scores;
        cv::matchTemplate(padded, crossTemplate(arm, w, angle, half), scores, cv::TM_CCOEFF_NORMED);
        cv::patchNaNs(scores, 0);
        const cv::Mat better = scores > bestScore;
        scores.copyTo(bestScore, better);
        bestAngle.setTo(float(angle), better);
    }

    std::vector<Candidate> candidates;
    cv::Mat remaining = bestScore.clone();
    for (int i = 0; i < Candidates; ++i) {
        double best = 0;
        cv::Point at;
        cv::minMaxLoc(remaining, nullptr, &best, nullptr, &at);
        if (best < minScore)
            break;
        candidates.push_back({at, best, double(bestAngle.at<float>(at))});
        cv::circle(remaining, at, int(std::ceil(arm)), cv::Scalar(-1), cv::FILLED);
    }

    // Each candidate measured at full size, best first.
    const double fullArm = armLengthPx;
    const double fullWidth = lineWidthPx;
    for (const Candidate &candidate : candidates) {
        cv::Point2d centre((candidate.at.x + 0.5) * factor - 0.5,
                           (candidate.at.y + 0.5) * factor - 0.5);
        double angle = candidate.angle;
        const int margin = int(std::ceil(fullArm + 4 * fullWidth));
        const cv::Rect area = cv::Rect(int(centre.x) - margin, int(centre.y) - margin,
                                       2 * margin + 1, 2 * margin + 1)
            & cv::Rect(0, 0, grey.cols, grey.rows);
        if (area.empty())
            continue;
        const cv::Mat darkArea = darkLines(grey(area), fullWidth);
        const cv::Point2d origin(area.x, area.y);
        cv::Point2d local = centre - origin;
        Stroke strokes[2];
        cv::Point2d directions[2];
        bool measured = true;
        for (int round = 0; round < Refinements && measured; ++round) {
            directions[0] = cv::Point2d(std::cos(angle), std::sin(angle));
            directions[1] = cv::Point2d(-std::sin(angle), std::cos(angle));
            cv::Point2d points[2];
            cv::Point2d lines[2];
            for (int k = 0; k < 2; ++k) {
                strokes[k] = measureStroke(darkArea, local, directions[k], fullWidth, fullArm);
                if (!strokes[k].ok) {
                    measured = false;
                    break;
                }
                const cv::Point2d n(-directions[k].y, directions[k].x);
                points[k] = local + strokes[k].a * n;
                lines[k] = directions[k] + strokes[k].b * n;
            }
            if (!measured)
                break;
            // points[0] + s lines[0] = points[1] + t lines[1]
            const double det = lines[0].x * (-lines[1].y) - lines[0].y * (-lines[1].x);
            if (std::abs(det) < 1e-6) {
                measured = false;
                break;
            }
            const cv::Point2d rhs = points[1] - points[0];
            const double s = (rhs.x * (-lines[1].y) - rhs.y * (-lines[1].x)) / det;
            const cv::Point2d meeting = points[0] + s * lines[0];
            if (cv::norm(meeting - local) > fullArm) {
                measured = false;
                break;
            }
            local = meeting;
            // The strokes need not be exactly square to each other; the
            // search follows their mean direction.
            const double a0 = std::atan2(lines[0].y, lines[0].x);
            const double a1 = std::atan2(lines[1].y, lines[1].x) - Pi / 2;
            angle = a0 + 0.5 * std::remainder(a1 - a0, Pi);
        }
        if (!measured)
            continue;

        // Every arm inside the picture must be dark; each stroke needs one.
        const int needed = std::max(3, strokes[0].expected / 3);
        double contrast = 1e9;
        double darkest = 0;
        bool cross = true;
        for (const Stroke &stroke : strokes) {
            int visible = 0;
            for (int side = 0; side < 2; ++side) {
                if (stroke.samples[side] < needed)
                    continue;
                ++visible;
                contrast = std::min(contrast, stroke.darkness[side]);
                darkest = std::max(darkest, stroke.darkness[side]);
            }
            if (visible == 0 || stroke.width > MaxWidthRatio * fullWidth)
                cross = false;
        }
        if (contrast < minContrast || contrast < ArmBalance * darkest)
            cross = false;
        if (!cross)
            continue;
        result.outcome = Found;
        result.centre = QPointF(local.x + origin.x, local.y + origin.y);
        double degrees = std::fmod(angle * 180.0 / Pi, 90.0);
        if (degrees < 0)
            degrees += 90.0;
        result.angleDegrees = degrees;
        result.score = candidate.score;
        result.contrast = contrast;
        return result;
    }
    return result;
}
