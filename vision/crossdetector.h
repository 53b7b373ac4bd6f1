// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CROSSDETECTOR_H
#define CROSSDETECTOR_H

#include <QImage>
#include <QPointF>

#include <opencv2/core.hpp>

// Finds a small burnt cross (two dark strokes at right angles) in a camera
// picture and says where its strokes meet, to a fraction of a pixel.
//
// The search runs on a reduced picture: the dark thin lines are lifted off
// the material (a black top-hat), and a cross drawn at every 5 degrees is
// matched against them. Where a cross matches and each of its strokes is
// dark along at least one arm (an arm beyond the picture's edge is not
// asked for, an arm inside it is), each stroke's middle line is measured at
// full size: across the stroke at many places along it, the centre of its
// darkness; a straight line through those centres, and the meeting point of
// the two lines is the cross's centre.
class CrossDetector
{
public:
    enum Outcome {
        Found,
        // No cross: plain material, the cross beyond the picture, or too
        // blurred to be told from the material (the caller asks to focus).
        NotFound,
        TooDark,
        TooBright
    };

    struct Result
    {
        Outcome outcome = NotFound;
        // The centre, in the picture's pixels ((0, 0) the top-left pixel's
        // centre).
        QPointF centre;
        // The direction of the first stroke, 0 to 90 degrees from picture +x
        // towards picture +y; the second is 90 degrees on.
        double angleDegrees = 0.0;
        // How well the cross template matched (normalised correlation).
        double score = 0.0;
        // The darkness of the strokes against the material (grey levels).
        double contrast = 0.0;
    };

    // The cross as the picture shows it: stroke width and the length of an
    // arm (centre to tip), both in pixels.
    double lineWidthPx = 6.0;
    double armLengthPx = 80.0;
    // Least normalised correlation and stroke darkness (grey levels) a cross
    // must show.
    double minScore = 0.45;
    double minContrast = 12.0;
    // Mean grey levels outside which a picture is too dark or too bright to
    // search.
    double darkLimit = 30.0;
    double brightLimit = 235.0;

    Result find(const QImage &picture) const;
    // grey: one channel, 8 bits.
    Result find(const cv::Mat &grey) const;
};

#endif // CROSSDETECTOR_H
