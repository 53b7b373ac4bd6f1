// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CALIBRATIONWORKER_H
#define CALIBRATIONWORKER_H

#include "vision/camerafit.h"
#include "vision/cameramodel.h"
#include "vision/crossdetector.h"
#include "vision/scalecheck.h"

#include <QImage>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointF>

#include <opencv2/core.hpp>

#include <vector>

// The picture maths of a camera calibration, on a thread of its own: finds
// the cross in each picture, measures the lens from the material's flow
// between neighbouring grid pictures, and fits the camera. It lives on the
// calibration's thread; the calibration calls it through queued calls and
// takes the results back the same way.
class CalibrationWorker : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public:
    // Forgets every sighting and picture; guess is the camera as known
    // before the calibration (it sets the flow's expected shifts).
    void reset(const CameraModel &guess);
    // Finds the cross in a picture taken with the head at head. cell is the
    // picture's place in the grid (column, row), or (-1, -1) off the grid;
    // a grid picture is kept until its right and lower neighbours have
    // been compared with it.
    CrossDetector::Result detect(const QImage &picture, const QPointF &head, const QPoint &cell);
    // Fits the camera to the grid's sightings of the mark at mark (bed mm).
    // Also the k1 the flow gave (NaN without) and from how many pairs.
    CameraFit::Result fit(const QPointF &mark, double *flowK1, int *flowPairs);
    // Compares two pictures of textured material a known head move apart.
    ScaleCheck::Result remeasure(const QImage &before, const QImage &after, const QPointF &move,
                                 const CameraModel &model);

private:
    struct Kept
    {
        cv::Mat grey;
        QPointF head;
    };
    void compare(const Kept &before, const Kept &after);

    CameraModel lensGuess;
    std::vector<CameraFit::Sighting> sightings;
    QMap<int, Kept> kept;
    std::vector<double> k1s;
};

#endif // CALIBRATIONWORKER_H
