// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/jobplacement.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// Maps points, displacements and rectangles of a job to where they lie on the material, and works
// a placement out from two pairs of matching points. The mappings share one rotation, taken about
// the pivot for points. The alignment finds the angle first and then uses that same rotation to
// find the move.
constexpr double Pi = 3.14159265358979323846;

bool finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

bool JobPlacement::isIdentity() const
{
    // The remainder drops whole turns, so 720 degrees counts as none. The pivot is left out
    // because it cancels when nothing turns.
    return std::fabs(dx) < Tolerance && std::fabs(dy) < Tolerance
        && std::fabs(std::remainder(degrees, 360.0)) < Tolerance;
}

bool JobPlacement::isValid() const
{
    return std::isfinite(dx) && std::isfinite(dy) && std::isfinite(degrees) && finite(pivot);
}

QPointF JobPlacement::mapVector(const QPointF &vector) const
{
    const double a = degrees * Pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    return QPointF(c * vector.x() - s * vector.y(), s * vector.x() + c * vector.y());
}

QPointF JobPlacement::map(const QPointF &point) const
{
    return mapVector(point - pivot) + pivot + QPointF(dx, dy);
}

QRectF JobPlacement::mapRect(const QRectF &rect) const
{
    // A turn can make any corner an extreme: the rectangle from (0, 0) to (10, 2) turned by 90
    // degrees about the origin spans x from -2 to 0 and y from 0 to 10.
    const QPointF corners[] = {map(rect.topLeft()), map(rect.topRight()), map(rect.bottomLeft()),
                               map(rect.bottomRight())};
    double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
    for (const QPointF &c : corners) {
        left = std::min(left, c.x());
        right = std::max(right, c.x());
        top = std::min(top, c.y());
        bottom = std::max(bottom, c.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

bool JobPlacement::align(const QPointF &jobA, const QPointF &jobB, const QPointF &bedA,
                         const QPointF &bedB, const QPointF &pivot, JobPlacement *placement,
                         double *mismatch, QString *error)
{
    if (!finite(jobA) || !finite(jobB) || !finite(bedA) || !finite(bedB) || !finite(pivot)) {
        *error = QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "a point of the alignment is not a number"));
        return false;
    }
    const QPointF job = jobB - jobA;
    const QPointF bed = bedB - bedA;
    const double jobLength = std::hypot(job.x(), job.y());
    const double bedLength = std::hypot(bed.x(), bed.y());
    if (jobLength < MinPointDistance || bedLength < MinPointDistance) {
        *error = QStringLiteral(
                     QT_TRANSLATE_NOOP("MachineText",
                                       "the two points of a pair lie less than %1 mm apart: "
                                       "pick points further apart"))
                     .arg(MinPointDistance);
        return false;
    }
    JobPlacement p;
    p.pivot = pivot;
    p.degrees = (std::atan2(bed.y(), bed.x()) - std::atan2(job.y(), job.x())) * 180.0 / Pi;
    // Takes the short way round: 170 minus -170 gives 340, which becomes -20.
    p.degrees = std::remainder(p.degrees, 360.0);
    const QPointF target = (bedA + bedB) / 2;
    // The move is what the turn leaves over. With the pivot at the origin, job points (0, 0) and
    // (10, 0) and bed points (5, 5) and (5, 15), the turn is 90 degrees, the job's middle (5, 0)
    // goes to (0, 5), the target is (5, 10), and the move is (5, 5).
    const QPointF turned = p.mapVector((jobA + jobB) / 2 - pivot) + pivot;
    p.dx = target.x() - turned.x();
    p.dy = target.y() - turned.y();
    *placement = p;
    *mismatch = std::fabs(bedLength - jobLength) / 2;
    return true;
}
