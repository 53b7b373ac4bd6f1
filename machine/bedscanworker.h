// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef BEDSCANWORKER_H
#define BEDSCANWORKER_H

#include "vision/bedmosaic.h"
#include "vision/cameramodel.h"
#include "vision/neighbourcheck.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <opencv2/core.hpp>

#include <map>
#include <memory>
#include <utility>
#include <vector>

// The picture maths of a bed scan, on a thread of its own: each picture is
// laid into the mosaic and compared with the neighbours taken before it
// (the one before it in its row and the one in front of it). It lives on the
// scan's thread; the scan calls it through queued calls and takes the
// results back the same way.
class BedScanWorker : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    struct Check
    {
        // Where the head stood for the neighbour compared with.
        QPointF neighbourHead;
        NeighbourCheck::Result result;
    };
    struct Added
    {
        // The mosaic's pixels the picture changed, and a copy of them.
        QRect changed;
        QImage tile;
        std::vector<Check> checks;
    };

    // A new mosaic of area at pixelsPerMm (coarser when it would not fit
    // BedMosaic's memory bound); the pictures of the last scan go.
    void reset(const QRectF &area, double pixelsPerMm, const CameraModel &model);
    // The picture taken with the head at head, at the plan's row and
    // column.
    Added add(const QImage &picture, const QPointF &head, int row, int column);
    QImage image() const;
    QSize size() const;
    double pixelsPerMm() const;

private:
    struct Kept
    {
        cv::Mat grey;
        QPointF head;
    };

    std::unique_ptr<BedMosaic> mosaic;
    CameraModel camera;
    // The pictures compared at half size: a fortieth of a millimetre a pixel
    // is twice what the check looks at.
    CameraModel halfCamera;
    // The pictures of this row and the one before, by (row, column): the
    // only ones a later picture is compared with.
    std::map<std::pair<int, int>, Kept> kept;
};

#endif // BEDSCANWORKER_H
