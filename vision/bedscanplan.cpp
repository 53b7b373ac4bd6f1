// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/bedscanplan.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

// Camera positions along one axis: views of width view (from low to high
// relative to the position) covering [from, to] with at least overlap.
std::vector<double> positions(double from, double to, double low, double high, double overlap,
                              double reachLow, double reachHigh, double *share)
{
    const double width = high - low;
    // The position that puts the view's low edge on from; last puts its high edge on to. For a
    // view of -20 to 20 over 0 to 100 these are 20 and 80.
    const double first = from - low;
    const double last = to - high;
    std::vector<double> at;
    if (last <= first) {
        // One view spans the stretch, so the stop goes in the middle: 0 to 30 gives 20 and 10,
        // hence 15. Near the end of the travel that middle can lie out of reach, and the clamp
        // moves it to the nearest position the camera can take.
        at.push_back(std::clamp((first + last) / 2, reachLow, reachHigh));
        *share = 0.0;
        return at;
    }
    const double longest = width * (1.0 - overlap);
    // Continuing with 20 and 80 and an overlap of 0.2, the longest step is 32 and 60 / 32 rounds
    // up to 2 steps. The stops are 20, 50 and 80, and the share becomes 1 - 30 / 40 = 0.25, more
    // than asked. The 1e-9 avoids an extra stop when the division comes out even.
    const double steps = std::ceil((last - first) / longest - 1e-9);
    // Written as a negation so that NaN is caught too. The empty list tells make to give up the
    // whole region.
    if (!(steps < BedScanPlan::MaxStopsPerSide)) {
        *share = 0.0;
        return at;
    }
    const int count = int(steps) + 1;
    const double step = (last - first) / (count - 1);
    for (int i = 0; i < count; ++i)
        at.push_back(std::clamp(first + step * i, reachLow, reachHigh));
    *share = 1.0 - step / width;
    return at;
}

} // namespace

QRectF BedScanPlan::viewOf(const CameraModel &model)
{
    if (!model.isValid())
        return QRectF();
    // The picture's outline on the bed, relative to its centre's point.
    const QPointF middle = model.bedAt(model.centre(), QPointF());
    // The four loops walk the edges in turn, each stopping short of the corner where the next
    // begins, so the points form one closed ring without repeats.
    QPolygonF outline;
    const int steps = 40;
    const double w = model.width - 1, h = model.height - 1;
    for (int i = 0; i < steps; ++i)
        outline << model.bedAt(QPointF(w * i / steps, 0), QPointF()) - middle;
    for (int i = 0; i < steps; ++i)
        outline << model.bedAt(QPointF(w, h * i / steps), QPointF()) - middle;
    for (int i = 0; i < steps; ++i)
        outline << model.bedAt(QPointF(w - w * i / steps, h), QPointF()) - middle;
    for (int i = 0; i < steps; ++i)
        outline << model.bedAt(QPointF(0, h - h * i / steps), QPointF()) - middle;
    const double halfW = 0.5 * w * model.mmPerPixel;
    const double halfH = 0.5 * h * model.mmPerPixel;
    // Starts from the size the picture would have without distortion or rotation and shrinks it in
    // steps of half a percent, so the first rectangle that fits is the largest of those tried.
    for (double scale = 1.0; scale > 0.05; scale -= 0.005) {
        const QRectF rect(-halfW * scale, -halfH * scale, 2 * halfW * scale, 2 * halfH * scale);
        bool inside = true;
        // The sides are sampled as well as the corners, because a bowed outline can cut into a
        // side whose two ends are inside.
        for (int i = 0; i <= steps && inside; ++i) {
            const double x = rect.left() + rect.width() * i / steps;
            const double y = rect.top() + rect.height() * i / steps;
            for (const QPointF &p : {QPointF(x, rect.top()), QPointF(x, rect.bottom()),
                                     QPointF(rect.left(), y), QPointF(rect.right(), y)})
                inside = inside && outline.containsPoint(p, Qt::OddEvenFill);
        }
        if (inside)
            return rect;
    }
    return QRectF();
}

BedScanPlan BedScanPlan::make(const QRectF &regionIn, const QRectF &travelIn,
                              const CameraModel &model, double overlap)
{
    BedScanPlan plan;
    const QRectF region = regionIn.normalized();
    const QRectF view = viewOf(model);
    const auto finite = [](const QRectF &r) {
        return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.width())
            && std::isfinite(r.height());
    };
    // A region without finite figures cannot be listed as unreachable either, so the plan stays
    // empty.
    if (!finite(region))
        return plan;
    if (region.isEmpty() || view.isEmpty() || !std::isfinite(overlap) || !finite(travelIn)) {
        if (!region.isEmpty())
            plan.unreachable.push_back(region);
        return plan;
    }
    // At 0.9 the longest step is still a tenth of the view, so positions never divides by zero.
    overlap = std::clamp(overlap, 0.0, 0.9);
    // Where the camera's centre can be: the travel, less the approach's
    // stretch at the low ends, moved by the camera's offset.
    const QRectF travel = travelIn.normalized().adjusted(ApproachMm, ApproachMm, 0, 0);
    const QPointF offset = model.bedAt(model.centre(), QPointF());
    const QRectF reach = travel.translated(offset);
    // The view's left and top are negative and widen the reach: camera positions from 10 to 300
    // with a view of -20 to 20 see from -10 to 320.
    const QRectF seeable = reach.adjusted(view.left(), view.top(), view.right(), view.bottom());
    plan.covered = region.intersected(seeable);
    if (plan.covered.isEmpty()) {
        plan.covered = QRectF();
        plan.unreachable.push_back(region);
        return plan;
    }
    const QRectF c = plan.covered;
    // The strips left and right take the region's full height, those below and above only the
    // covered width, so no corner is listed twice.
    if (c.left() > region.left())
        plan.unreachable.push_back(
            QRectF(QPointF(region.left(), region.top()), QPointF(c.left(), region.bottom())));
    if (c.right() < region.right())
        plan.unreachable.push_back(
            QRectF(QPointF(c.right(), region.top()), QPointF(region.right(), region.bottom())));
    if (c.top() > region.top())
        plan.unreachable.push_back(
            QRectF(QPointF(c.left(), region.top()), QPointF(c.right(), c.top())));
    if (c.bottom() < region.bottom())
        plan.unreachable.push_back(
            QRectF(QPointF(c.left(), c.bottom()), QPointF(c.right(), region.bottom())));

    const std::vector<double> xs = positions(c.left(), c.right(), view.left(), view.right(),
                                             overlap, reach.left(), reach.right(), &plan.overlapX);
    const std::vector<double> ys = positions(c.top(), c.bottom(), view.top(), view.bottom(),
                                             overlap, reach.top(), reach.bottom(), &plan.overlapY);
    if (xs.empty() || ys.empty()) {
        // Too many stops to be a scan of a bed.
        plan.covered = QRectF();
        plan.unreachable = {region};
        return plan;
    }
    plan.rows = int(ys.size());
    plan.columns = int(xs.size());
    for (int row = 0; row < plan.rows; ++row) {
        for (int i = 0; i < plan.columns; ++i) {
            // Odd rows run backwards: with three columns the order is 0, 1, 2 and then 2, 1, 0,
            // which spares a long return between rows.
            const int column = row % 2 == 0 ? i : plan.columns - 1 - i;
            const QPointF camera(xs[size_t(column)], ys[size_t(row)]);
            // The positions are the camera's, so the offset is taken off to get the head's. Each
            // stop's first point lies ApproachMm lower on both axes; shortening the travel at its
            // low ends above keeps that point within the travel.
            const QPointF head = camera - offset;
            plan.stops.push_back(
                {head - QPointF(ApproachMm, ApproachMm), head, camera, row, column});
        }
    }
    return plan;
}
