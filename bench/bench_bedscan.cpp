// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// A scan of the whole bed against the simulator's world, whose truth is
// known: the scan's stops visited with the head's repeatability error, each
// picture as the camera sends it (JPEG, upside down), decoded, turned and
// added to the mosaic at the reported position. Then the mosaic's dots
// against where they lie on the bed, the seams (neighbours compared, and
// the truth of the heads' errors), the mosaic's memory, the program's time
// per picture, and how many pictures a scan takes with the line's floor:
// each picture's transfer at 921600 baud. Runs unpaced, without the line:
// the pictures come straight from the world. Last, the time to place a
// raster job of a million lines (moved and turned).
//
//   bench_bedscan [--seed N] [--sigma MM]
#include "benchtools.h"
#include "job/jobplacement.h"
#include "job/jobplacer.h"
#include "simworld.h"
#include "vision/bedgrid.h"
#include "vision/bedmosaic.h"
#include "vision/bedscanplan.h"
#include "vision/neighbourcheck.h"
#include "worldcamera.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <numeric>

namespace {

constexpr double Baud = 921600.0;
// A byte on the line: start bit, 8 data bits, stop bit.
constexpr double BitsPerByte = 10.0;

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = size_t(std::ceil(share * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

cv::Mat matOf(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC4, const_cast<uchar *>(rgb.constBits()),
                   size_t(rgb.bytesPerLine()))
        .clone();
}

// The simulator's material with dark dots 0.8 mm across every 10 mm where
// nothing else is printed within 2 mm; their places on the bed.
QImage dottedBed(std::vector<QPointF> *dots)
{
    QImage bed = SimWorld::defaultBed();
    const int perMm = SimWorld::MaterialPerMm;
    std::vector<QPointF> chosen;
    for (double x = 5; x < SimWorld::BedWidth; x += 10)
        for (double y = 4; y < SimWorld::BedHeight; y += 10) {
            bool clear = true;
            const int cx = int(x * perMm), cy = int((SimWorld::BedHeight - y) * perMm);
            for (int dy = -2 * perMm; dy <= 2 * perMm && clear; ++dy)
                for (int dx = -2 * perMm; dx <= 2 * perMm && clear; ++dx) {
                    const QPoint p(cx + dx, cy + dy);
                    clear = bed.valid(p) && qGray(bed.pixel(p)) > 120;
                }
            if (clear)
                chosen.push_back(QPointF(x, y));
        }
    QPainter painter(&bed);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(perMm, perMm);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(25, 25, 30));
    for (const QPointF &dot : chosen)
        painter.drawEllipse(QPointF(dot.x(), SimWorld::BedHeight - dot.y()), 0.4, 0.4);
    painter.end();
    *dots = chosen;
    return bed;
}

// Where the mosaic shows the dot near at: the centroid of its darkness.
bool dotFound(const BedMosaic &mosaic, const QPointF &at, QPointF *found)
{
    const BedGrid &grid = mosaic.grid();
    const QPointF centre = grid.pixelOf(at);
    const int reach = int(std::lround(1.2 * grid.pixelsPerMm()));
    double sum = 0, sx = 0, sy = 0;
    for (int y = int(centre.y()) - reach; y <= int(centre.y()) + reach; ++y)
        for (int x = int(centre.x()) - reach; x <= int(centre.x()) + reach; ++x) {
            if (!mosaic.scanned(QPoint(x, y)))
                return false;
            const double w = std::max(0, 110 - qGray(mosaic.image().pixel(x, y)));
            sum += w;
            sx += w * x;
            sy += w * y;
        }
    if (sum <= 0)
        return false;
    *found = grid.bedAt(QPointF(sx / sum, sy / sum));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&args](const QString &name, double fallback) {
        const int i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toDouble() : fallback;
    };
    SimWorld world;
    world.seed(quint32(option(QStringLiteral("--seed"), 1)));
    world.repeatability = option(QStringLiteral("--sigma"), 0.05);
    std::vector<QPointF> dots;
    world.setBed(dottedBed(&dots));
    const CameraModel model = WorldCamera::modelOf(world.lens);
    const QRectF bed(0, 0, SimWorld::BedWidth, SimWorld::BedHeight);
    const BedScanPlan plan = BedScanPlan::make(bed, bed, model);
    const BedScanPlan jobPlan = BedScanPlan::make(QRectF(120, 80, 60, 40), bed, model);

    BedMosaic mosaic(bed);
    std::vector<double> addMs, decodeMs, bytes, seamSeen, seamTruth, checkMs;
    struct Taken
    {
        cv::Mat picture;
        QPointF head;
        QPointF error;
    };
    std::map<int, Taken> lastRow, thisRow;
    cv::Mat previous;
    QPointF previousError;
    int shifted = 0, cannotTell = 0;
    const auto seam = [&](const cv::Mat &a, const QPointF &headA, const QPointF &errorA,
                          const cv::Mat &b, const QPointF &headB, const QPointF &errorB) {
        QElapsedTimer timer;
        timer.start();
        const NeighbourCheck::Result r = NeighbourCheck::compare(a, headA, b, headB, model);
        checkMs.push_back(timer.nsecsElapsed() / 1e6);
        seamTruth.push_back(distance(errorA, errorB));
        if (r.verdict == NeighbourCheck::CannotTell) {
            ++cannotTell;
            return;
        }
        shifted += r.verdict == NeighbourCheck::Shifted ? 1 : 0;
        seamSeen.push_back(std::hypot(r.shift.x(), r.shift.y()));
    };
    int currentRow = -1;
    QPointF previousHead;
    for (const BedScanPlan::Stop &stop : plan.stops) {
        if (stop.row != currentRow) {
            lastRow.swap(thisRow);
            thisRow.clear();
            previous = cv::Mat();
            currentRow = stop.row;
        }
        world.carryOut(QStringLiteral("G0X%1Y%2")
                           .arg(stop.approach.x(), 0, 'f', 3)
                           .arg(stop.approach.y(), 0, 'f', 3)
                           .toLatin1());
        world.carryOut(QStringLiteral("G0X%1Y%2")
                           .arg(stop.head.x(), 0, 'f', 3)
                           .arg(stop.head.y(), 0, 'f', 3)
                           .toLatin1());
        const QPointF error = world.truePosition() - world.commandedPosition();
        const QByteArray jpeg = world.frame();
        bytes.push_back(jpeg.size());
        QElapsedTimer timer;
        timer.start();
        const QImage shown = QImage::fromData(jpeg, "JPG").mirrored(true, true);
        const cv::Mat picture = matOf(shown);
        decodeMs.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        mosaic.add(picture, model, stop.head);
        addMs.push_back(timer.nsecsElapsed() / 1e6);

        if (!previous.empty())
            seam(previous, previousHead, previousError, picture, stop.head, error);
        const auto below = lastRow.find(stop.column);
        if (below != lastRow.end())
            seam(below->second.picture, below->second.head, below->second.error, picture, stop.head,
                 error);
        previous = picture;
        previousHead = stop.head;
        previousError = error;
        thisRow[stop.column] = {picture, stop.head, error};
    }

    std::vector<double> dotErrors;
    for (const QPointF &dot : dots) {
        QPointF found;
        if (dotFound(mosaic, dot, &found))
            dotErrors.push_back(distance(found, dot));
    }
    const double meanBytes
        = bytes.empty() ? 0 : std::accumulate(bytes.begin(), bytes.end(), 0.0) / bytes.size();
    const double transfer = meanBytes * BitsPerByte / Baud;

    std::printf("bed scan against the simulator's world (seed %d, repeatability sigma %.3f mm)\n",
                int(option(QStringLiteral("--seed"), 1)), world.repeatability);
    std::printf("  mosaic: %d x %d pixels at %.1f px/mm, %.1f MB (goal <= 64 MB)\n",
                mosaic.image().width(), mosaic.image().height(), mosaic.pixelsPerMm(),
                mosaic.bytes() / 1048576.0);
    std::printf("  dots found: %zu of %zu; error to the truth: 95th pct %.3f mm, worst %.3f mm "
                "(goal 95th <= 0.3 mm)\n",
                dotErrors.size(), dots.size(), percentile(dotErrors, 0.95),
                percentile(dotErrors, 1.0));
    std::printf("  seams (neighbours in rows and columns): measured misfit 95th pct %.3f mm, worst "
                "%.3f mm; "
                "truth (heads' errors apart) 95th %.3f mm, worst %.3f (goal <= 0.2 mm); "
                "%d flagged as shifted, %d cannot tell, of %zu\n",
                percentile(seamSeen, 0.95), percentile(seamSeen, 1.0), percentile(seamTruth, 0.95),
                percentile(seamTruth, 1.0), shifted, cannotTell, seamTruth.size());
    std::printf("  per picture: add to the mosaic median %.1f ms, worst %.1f ms; JPEG decode "
                "and turn median %.1f ms; neighbour check median %.1f ms\n",
                percentile(addMs, 0.5), percentile(addMs, 1.0), percentile(decodeMs, 0.5),
                percentile(checkMs, 0.5));
    std::printf("  pictures: whole bed %zu (%d x %d, overlap %.0f %% x %.0f %%), unreachable "
                "strips %zu; 60 x 40 mm job area %zu\n",
                plan.stops.size(), plan.columns, plan.rows, plan.overlapX * 100,
                plan.overlapY * 100, plan.unreachable.size(), jobPlan.stops.size());
    std::printf("  transfer floor at 921600 baud: %.0f bytes a picture = %.2f s; whole bed "
                "%.0f s, job area %.0f s\n",
                meanBytes, transfer, transfer * plan.stops.size(), transfer * jobPlan.stops.size());

    const QByteArray raster = BenchTools::rasterJob(1000000);
    JobPlacement placement;
    placement.dx = 12.5;
    placement.dy = -3;
    for (const double degrees : {0.0, 17.0}) {
        placement.degrees = degrees;
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpu = std::clock();
        const JobPlacer::Result placed = JobPlacer::place(raster, placement);
        const double cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
        const double seconds = timer.nsecsElapsed() / 1e9;
        std::printf("  placing a raster job of 1000000 lines (%.1f MB), moved%s: %.2f s "
                    "(%.2f s of CPU: %.1f MB/s), %.1f MB placed%s\n",
                    raster.size() / 1e6, degrees != 0 ? " and turned" : "", seconds, cpuSeconds,
                    raster.size() / 1e6 / cpuSeconds, placed.text.size() / 1e6,
                    placed.ok ? "" : " (refused)");
    }
    return 0;
}
