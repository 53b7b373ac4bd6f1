// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CAMERAFIT_H
#define CAMERAFIT_H

#include "vision/cameramodel.h"

#include <QPointF>

#include <limits>
#include <vector>

// Fits a CameraModel to sightings of one mark on the bed seen from many head
// positions: the machine is the ruler. The mark was burnt with the laser at a
// known head position, so its bed position is known; each sighting is the
// head's position and the pixel the mark was found at. Least squares
// (Levenberg-Marquardt) over scale, rotation, radial distortion (k1, k2) and
// the camera's offset from the laser spot, with the distortion centre at the
// picture's centre, minimising the pixel distance between where the model
// puts the mark and where it was found.
class CameraFit
{
public:
    struct Sighting
    {
        QPointF head;
        QPointF pixel;
    };

    enum Outcome {
        Fitted,
        // Fewer sightings than the model has parameters.
        TooFewSightings,
        // The head positions are (nearly) the same: nothing to measure with.
        HeadsTooClose,
        // The sightings fit no camera (a mark that did not move with the
        // head, mixed up sightings).
        NoSolution
    };

    struct Result
    {
        Outcome outcome = NoSolution;
        CameraModel model;
        // Per sighting, how far (mm on the bed) the model puts the found
        // pixel from the mark.
        std::vector<double> residualsMm;
        double rmsMm = 0.0;
        double maxMm = 0.0;
        int iterations = 0;
        // The sightings left out as mistaken (a detection of something
        // else), by index; their residuals are still given.
        std::vector<int> outliers;
    };

    // The least sightings a fit takes.
    static constexpr int MinSightings = 8;
    // Head positions closer together than this (mm, as spread) measure
    // nothing.
    static constexpr double MinHeadSpreadMm = 0.5;
    // A sighting the fit misses by more than this many times the median
    // miss, and by more than OutlierFloorMm, is left out and the fit made
    // again without it.
    static constexpr double OutlierFactor = 5.0;
    static constexpr double OutlierFloorMm = 0.3;

    // Fits the model of a camera giving width x height pictures. k2 is left
    // at 0 unless fitK2: with the head's repeatability in every sighting, a
    // grid of 5 x 5 to 9 x 9 fixes k1 well but k2 badly, and a wrong k2
    // bends the picture's corners by pixels.
    // With knownK1 finite, k1 is taken as measured elsewhere (LensFlow, from
    // the material's texture, which the head's repeatability does not
    // disturb) and only the rest is fitted.
    static Result fit(const std::vector<Sighting> &sightings, const QPointF &mark, int width,
                      int height, bool fitK2 = false,
                      double knownK1 = std::numeric_limits<double>::quiet_NaN());

private:
    static Result fitAll(const std::vector<Sighting> &sightings, const QPointF &mark, int width,
                         int height, bool fitK2, double knownK1);
};

#endif // CAMERAFIT_H
