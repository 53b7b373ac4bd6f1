// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBPLACEMENT_H
#define JOBPLACEMENT_H

#include <QPointF>
#include <QRectF>
#include <QString>

// Where a job is put on the material: turned by degrees (anticlockwise, Y
// up) about pivot, then moved by (dx, dy). All in millimetres of the job's
// own frame, the one its path is drawn in; the pivot is usually the centre
// of the job's bounds (pivotOf), so that turning a job keeps it in place.
//
// A point p of the job lands at R(degrees) (p - pivot) + pivot + (dx, dy).
class JobPlacement
{
public:
    double dx = 0.0;
    double dy = 0.0;
    double degrees = 0.0;
    QPointF pivot;

    // Moves and turns less than this leave the job where it is.
    static constexpr double Tolerance = 1e-9;

    bool isIdentity() const;
    bool isValid() const;
    QPointF map(const QPointF &point) const;
    // Maps a displacement (an arc's centre offset, a relative move): turned
    // only.
    QPointF mapVector(const QPointF &vector) const;
    // The bounding rectangle of a rectangle once placed.
    QRectF mapRect(const QRectF &rect) const;

    static QPointF pivotOf(const QRectF &jobBounds) { return jobBounds.center(); }

    // The placement that brings two points of the job onto two points seen
    // on the material: the turn lines up the lines through each pair, the
    // move puts the middle of the job's pair onto the middle of the other.
    // The scale stays 1, so when the two pairs lie a different distance
    // apart each point misses its mark by half the difference: that miss
    // (mm) is the mismatch.
    // Points closer together than this give no direction to turn by.
    static constexpr double MinPointDistance = 1.0;
    // False, with *error saying why, when the points give no placement.
    static bool align(const QPointF &jobA, const QPointF &jobB, const QPointF &bedA,
                      const QPointF &bedB, const QPointF &pivot, JobPlacement *placement,
                      double *mismatch, QString *error);
};

#endif // JOBPLACEMENT_H
