// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The head camera's picture maths against the simulator's world, whose truth
// is known: a cross burnt, seen from a grid of head positions, found, the
// camera fitted; then a second cross burnt elsewhere and found where the
// fitted camera says. Per seed and as the 95th percentile over the seeds.
// Runs unpaced, without the line: the pictures come straight from the world.
// Two fits: everything from the mark, and k1 measured first from the
// material's flow between every two neighbouring grid pictures (LensFlow,
// the median over the pairs).
//
//   bench_camfit [--seeds N] [--grid G] [--sigma MM] [--jpeg]
#include "simworld.h"
#include "vision/camerafit.h"
#include "vision/cameramodel.h"
#include "vision/crossdetector.h"
#include "vision/lensflow.h"
#include "worldcamera.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using WorldCamera::modelOf;

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Hands the world one line at a time, without the newline, in the order of the text.
void run(SimWorld &world, const QString &text)
{
    for (const QString &line : text.split('\n'))
        world.carryOut(line.toLatin1());
}

// Two strokes of 4 mm crossing at the point. For (200, 40) the first runs from X198 to X202 at
// Y40, the second from Y38 to Y42 at X200. The arguments fill %1 to %6 in order, so their sequence
// must follow the numbering. The G90 also puts the world in absolute mode, which moveTo relies on.
void burnCross(SimWorld &world, const QPointF &at)
{
    run(world,
        QStringLiteral("G90\nG0X%1Y%2\nM3S800\nG1X%3Y%2F1000\nG0X%4Y%5\nG1X%4Y%6\nM5")
            .arg(at.x() - 2)
            .arg(at.y())
            .arg(at.x() + 2)
            .arg(at.x())
            .arg(at.y() - 2)
            .arg(at.y() + 2));
}

// Sends no G90 of its own, so a burnCross has to come first. Two decimals are written, and callers
// round to 0.01 mm beforehand so that the position they keep is the one sent.
void moveTo(SimWorld &world, const QPointF &head)
{
    run(world, QStringLiteral("G0X%1Y%2").arg(head.x(), 0, 'f', 2).arg(head.y(), 0, 'f', 2));
}

// Sorts its own copy and takes the ceil(0.95 n)th smallest, without interpolating: the 38th of 40.
// An empty list gives 0, so a printed 0 can also mean that no run succeeded.
double percentile95(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = size_t(std::ceil(0.95 * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// The largest difference in pixels between two models' undistortion.
double lensDifference(const CameraModel &a, const CameraModel &b)
{
    double largest = 0;
    // Samples 121 points from corner to corner, as radial distortion is largest far from the
    // centre. The spacing comes from a's size, which b must share.
    for (int y = 0; y <= 10; ++y)
        for (int x = 0; x <= 10; ++x) {
            const QPointF p(x * (a.width - 1) / 10.0, y * (a.height - 1) / 10.0);
            largest = std::max(largest, distance(a.undistort(p), b.undistort(p)));
        }
    return largest;
}

// The largest difference, in pixels, between where two models put the
// picture's pixels on the bed relative to its centre (offsets left out).
double pictureDifference(const CameraModel &a, const CameraModel &b)
{
    double largest = 0;
    for (int y = 0; y <= 10; ++y)
        for (int x = 0; x <= 10; ++x) {
            const QPointF p(x * (a.width - 1) / 10.0, y * (a.height - 1) / 10.0);
            // Both models are asked with the head at the origin and their offsets are taken off
            // again, so rotation, scale and lens remain. The distance is in mm and b's scale turns
            // it into pixels: 0.1 mm at 0.05 mm per pixel is 2. The truth therefore goes in as b.
            const QPointF onA = a.bedAt(p, QPointF()) - a.offset;
            const QPointF onB = b.bedAt(p, QPointF()) - b.offset;
            largest = std::max(largest, distance(onA, onB) / b.mmPerPixel);
        }
    return largest;
}

} // namespace

// For each seed the same sightings feed two fits, so the mark and flow rows differ only through
// how k1 was got. The flow's k1 has to be measured before the second fit, and each fitted model is
// then tried on the check cross.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&args](const QString &name, double fallback) {
        const int i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toDouble() : fallback;
    };
    const int seeds = int(option(QStringLiteral("--seeds"), 20));
    // At least 3, since the target positions divide by grid - 1, which would be 0 for a grid of 1.
    const int grid = std::max(3, int(option(QStringLiteral("--grid"), 7)));
    const double sigma = option(QStringLiteral("--sigma"), 0.05);
    const bool jpeg = args.contains(QStringLiteral("--jpeg"));

    const QPointF mark(200, 40);
    const QPointF check(230, 60);
    // The lists for one way of fitting, index 0 for the mark and 1 for the flow. A failed fit adds
    // to none of them; a check cross not found leaves only checks shorter.
    struct Figures
    {
        std::vector<double> offsets, rotations, scales, lenses, pictures, checks, residuals;
    };
    Figures figures[2];
    qint64 detectMs = 0;
    qint64 flowMs = 0;
    int flowPairs = 0;
    int pictures = 0;
    std::printf("grid %d x %d, repeatability %.3f mm, %d seeds, pictures %s\n", grid, grid, sigma,
                seeds, jpeg ? "through JPEG" : "as rendered");
    std::printf("seed k1 from  offset mm  rotation deg  scale %%  undistortion px  picture px  "
                "check mm  rms mm\n");
    for (int seed = 1; seed <= seeds; ++seed) {
        // A fresh world for each seed, so crosses burnt for the last one are gone.
        SimWorld world;
        world.repeatability = sigma;
        world.seed(quint32(seed));
        world.prepare();
        // The JPEG picture is turned by 180 degrees after decoding, so that it can stand in for
        // view(): the detector, the flow and the fits use either without knowing which.
        const auto picture = [&world, jpeg] {
            return jpeg ? QImage::fromData(world.frame(), "JPG").mirrored(true, true)
                        : world.view();
        };
        burnCross(world, mark);
        // The calibration knows the camera only roughly before it starts.
        CameraModel guess = modelOf(world.lens);
        guess.k1 = 0;
        guess.rotationDegrees = 0;
        const CrossDetector detector;
        std::vector<CameraFit::Sighting> sightings;
        std::vector<cv::Mat> grids;
        std::vector<QPointF> gridHeads;
        for (int j = 0; j < grid; ++j) {
            for (int i = 0; i < grid; ++i) {
                // Spreads the cross's wanted places over the picture with an 8 % margin: x from
                // 128 to 1472 and y from 96 to 1104. A grid of 7 steps by 224 and 168 pixels.
                const QPointF target(1600 * (0.08 + 0.84 * i / (grid - 1)),
                                     1200 * (0.08 + 0.84 * j / (grid - 1)));
                // With the head at the origin, bedAt gives the target's place relative to the
                // head. Taking it from the mark gives the head position that shows the mark there:
                // a result of (20, 0) sends the head to (180, 40).
                const QPointF head = mark - guess.bedAt(target, QPointF());
                const QPointF commanded(std::round(head.x() * 100) / 100,
                                        std::round(head.y() * 100) / 100);
                moveTo(world, commanded);
                const QImage shown = picture();
                const QImage g = shown.convertToFormat(QImage::Format_Grayscale8);
                // The matrix first only borrows the image's pixels, which are gone when g ends
                // with this pass, hence the clone. The row length is passed because QImage pads
                // its rows.
                grids.push_back(cv::Mat(g.height(), g.width(), CV_8UC1,
                                        const_cast<uchar *>(g.constBits()),
                                        size_t(g.bytesPerLine()))
                                    .clone());
                // Pictures and heads are kept for every position, cross found or not, so index j *
                // grid + i fits both. The sightings have gaps and cannot be indexed that way.
                gridHeads.push_back(commanded);
                QElapsedTimer timer;
                timer.start();
                const CrossDetector::Result found = detector.find(shown);
                detectMs += timer.elapsed();
                ++pictures;
                if (found.outcome == CrossDetector::Found)
                    sightings.push_back({commanded, found.centre});
            }
        }
        // k1 from the flow between each picture and its right and lower
        // neighbours, the median.
        std::vector<double> k1s;
        QElapsedTimer flowTimer;
        flowTimer.start();
        for (int a = 0; a < grid * grid; ++a) {
            for (const int b : {a + 1, a + grid}) {
                // Drops neighbours past the last picture and a right neighbour that would begin
                // the next row. In a grid of 7, picture 6 skips 7 but keeps 13, and 84 pairs
                // remain.
                if (b >= grid * grid || (b == a + 1 && b % grid == 0))
                    continue;
                const QPointF move = gridHeads[size_t(b)] - gridHeads[size_t(a)];
                // How far a fixed bed point should shift in the picture between the two heads, by
                // the rough camera. Only the difference of the heads is needed, so the first is
                // put at the origin.
                const QPointF expected
                    = guess.pixelOf(QPointF(), move) - guess.pixelOf(QPointF(), QPointF());
                const LensFlow::Result flow
                    = LensFlow::measure(grids[size_t(a)], grids[size_t(b)], expected, guess);
                // Counts pairs tried, measured or not, as the time below covers them all.
                ++flowPairs;
                if (flow.measured)
                    k1s.push_back(flow.k1);
            }
        }
        flowMs += flowTimer.elapsed();
        grids.clear();
        const double flowK1 = LensFlow::median(k1s);
        for (int variant = 0; variant < 2; ++variant) {
            Figures &f = figures[variant];
            // Both fits use the same sightings and mark; the second is also handed the k1 from the
            // flow.
            const CameraFit::Result fit = variant == 0
                ? CameraFit::fit(sightings, mark, 1600, 1200)
                : CameraFit::fit(sightings, mark, 1600, 1200, false, flowK1);
            if (fit.outcome != CameraFit::Fitted) {
                std::printf("%4d  fit failed (%d sightings)\n", seed, int(sightings.size()));
                continue;
            }
            const CameraModel truth = modelOf(world.lens);
            const double offsetError = distance(fit.model.offset, truth.offset);
            const double rotationError
                = std::abs(fit.model.rotationDegrees - truth.rotationDegrees);
            const double scaleError = 100 * std::abs(fit.model.mmPerPixel / truth.mmPerPixel - 1);
            const double lensError = lensDifference(fit.model, truth);
            const double pictureError = pictureDifference(fit.model, truth);

            // The check: a second cross, the head sent to show it at the
            // picture's centre by the fitted camera, its bed position measured.
            if (variant == 0)
                burnCross(world, check);
            // Sends the head so that the picture's centre, by the fitted camera, falls on the
            // check point. If the centre lies (20, 0) from the head, that is (210, 60).
            const QPointF head = check - (fit.model.bedAt(fit.model.centre(), QPointF()));
            const QPointF commanded(std::round(head.x() * 100) / 100,
                                    std::round(head.y() * 100) / 100);
            moveTo(world, commanded);
            const CrossDetector::Result found = detector.find(picture());
            double checkError = -1;
            // The cross's place is worked out from the rounded head position, so the rounding adds
            // no error of its own. A cross not found prints -1 and is kept out of the percentiles.
            if (found.outcome == CrossDetector::Found)
                checkError = distance(fit.model.bedAt(found.centre, commanded), check);
            std::printf("%4d %s  %9.4f  %12.4f  %7.4f  %15.3f  %10.3f  %8.4f  %6.4f\n", seed,
                        variant == 0 ? "mark" : "flow", offsetError, rotationError, scaleError,
                        lensError, pictureError, checkError, fit.rmsMm);
            f.offsets.push_back(offsetError);
            f.rotations.push_back(rotationError);
            f.scales.push_back(scaleError);
            f.lenses.push_back(lensError);
            f.pictures.push_back(pictureError);
            if (checkError >= 0)
                f.checks.push_back(checkError);
            f.residuals.push_back(fit.rmsMm);
        }
    }
    for (int variant = 0; variant < 2; ++variant) {
        const Figures &f = figures[variant];
        std::printf("95th percentile, k1 from the %s: offset %.4f mm, rotation %.4f deg, scale "
                    "%.4f %%, undistortion %.3f px, picture %.3f px, check %.4f mm, rms residual "
                    "%.4f mm\n",
                    variant == 0 ? "mark" : "flow", percentile95(f.offsets),
                    percentile95(f.rotations), percentile95(f.scales), percentile95(f.lenses),
                    percentile95(f.pictures), percentile95(f.checks), percentile95(f.residuals));
    }
    // The guards cover a run with no seeds, where both counts are 0.
    std::printf("cross detection: %.0f ms a picture; lens flow: %.0f ms a pair\n",
                pictures ? double(detectMs) / pictures : 0.0,
                flowPairs ? double(flowMs) / flowPairs : 0.0);
    return 0;
}
