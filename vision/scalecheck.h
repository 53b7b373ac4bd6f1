// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SCALECHECK_H
#define SCALECHECK_H

#include "vision/cameramodel.h"

#include <QPointF>

#include <opencv2/core.hpp>

#include <vector>

// The quick re-measure of a calibrated camera without burning: two pictures
// of any textured material taken a known head move apart. The shift of the
// picture's middle between them (phase correlation, after the lens is taken
// out) gives the scale and the rotation; a scale off the calibration's by
// more than FocusLimit means the camera's height over the material, and so
// the focus, has changed.
class ScaleCheck
{
public:
    static constexpr double FocusLimit = 0.01;
    // Below this phase-correlation response the material has too little
    // texture (or repeats) to measure on.
    static constexpr double MinResponse = 0.05;

    struct Result
    {
        bool measured = false;
        double mmPerPixel = 0.0;
        double rotationDegrees = 0.0;
        // The measured scale against the model's, less 1.
        double scaleChange = 0.0;
        bool focusMoved = false;
        double response = 0.0;
        // The picture's shift in pixels.
        QPointF shift;
    };

    // before and after: grey pictures (8 bits) of the model's size; move:
    // the head's move between them in mm (after less before), at most a
    // quarter of the picture's smaller side.
    static Result measure(const cv::Mat &before, const cv::Mat &after, const QPointF &move,
                          const CameraModel &model);
    // The scale and rotation a picture shift (pixels) over a head move (mm)
    // gives; response is the correlation's.
    static Result fromShift(const QPointF &move, const QPointF &shift, double response,
                            const CameraModel &model);
    // Several moves in a row, each picture measured against the one before
    // (steps[i] over moves[i]): their shifts added up are the shift over the
    // whole path, in which the head's position errors at the pictures in
    // between cancel and only the first and last pictures' remain, spread
    // over the whole length. Measured only if every step was.
    static Result combine(const std::vector<Result> &steps, const std::vector<QPointF> &moves,
                          const CameraModel &model);
};

#endif // SCALECHECK_H
