// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// A scan of the bed against the simulator's world, whose truth is known, in
// two ways.
//
// In this process, the pictures straight from the world: the scan's stops
// visited with the head's repeatability error, each picture as the camera
// sends it (JPEG, upside down), decoded, turned and added to the mosaic at
// the reported position. Then the mosaic's dots against where they lie on
// the bed, the seams (neighbours compared, and the truth of the heads'
// errors), the mosaic's memory, the program's time per picture, and how
// many pictures a scan takes with the line's floor: each picture's transfer
// at 921600 baud. Last, the time to place a raster job of a million lines
// (moved and turned).
//
// Then as the program runs it: lensivo-sim in a process of its own on a
// pseudo-terminal, the facade connected to it, the whole bed scanned while
// a timer on this (the window's) thread watches for stalls; the real scan's
// mosaic measured as above against the simulator's truth file. On that
// mosaic the two printed targets at the bed's ends are found, a job of two
// square outlines is placed onto them by two-point alignment and burnt, and
// the simulator's bed picture with the burns (written when it ends) gives
// where the squares came out against the targets' true centres. Paced at
// the line's 921600 baud with the head moving in time, the 60 x 40 mm job
// area is scanned against the floor of its pictures' transfer plus its
// moves (and, with --paced-bed, the whole bed: some minutes).
//
//   bench_bedscan [--seed N] [--sigma MM] [--no-process] [--no-paced] [--paced-bed]
#include "bedscan/simprocess.h"
#include "bedscan/stallprobe.h"
#include "benchtools.h"
#include "job/jobplacement.h"
#include "job/jobplacer.h"
#include "machine/bedscan.h"
#include "machine/machine.h"
#include "simworld.h"
#include "vision/bedgrid.h"
#include "vision/bedmosaic.h"
#include "vision/bedscanplan.h"
#include "vision/neighbourcheck.h"
#include "worldcamera.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <malloc.h>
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
            // The printed targets keep their surroundings: a job is lined
            // up with them.
            bool clear = true;
            for (const QPointF &target : SimWorld::printedTargets())
                clear = clear && distance(QPointF(x, y), target) > 12;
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
bool dotFound(const QImage &mosaic, const BedGrid &grid, const QPointF &at, QPointF *found)
{
    const QPointF centre = grid.pixelOf(at);
    const int reach = int(std::lround(1.2 * grid.pixelsPerMm()));
    double sum = 0, sx = 0, sy = 0;
    for (int y = int(centre.y()) - reach; y <= int(centre.y()) + reach; ++y)
        for (int x = int(centre.x()) - reach; x <= int(centre.x()) + reach; ++x) {
            if (!mosaic.valid(x, y) || qAlpha(mosaic.pixel(x, y)) == 0)
                return false;
            const double w = std::max(0, 110 - qGray(mosaic.pixel(x, y)));
            sum += w;
            sx += w * x;
            sy += w * y;
        }
    if (sum <= 0)
        return false;
    *found = grid.bedAt(QPointF(sx / sum, sy / sum));
    return true;
}

struct InProcess
{
    // A picture's bytes on the line, and the world's time to draw and
    // encode it (ms), medians over the whole bed.
    double meanBytes = 0;
    double jobAreaBytes = 0;
    double frameMs = 0;
};

// The scan in this process, the pictures straight from the world.
InProcess inProcess(int seed, double sigma)
{
    SimWorld world;
    world.seed(quint32(seed));
    world.repeatability = sigma;
    std::vector<QPointF> dots;
    world.setBed(dottedBed(&dots));
    const CameraModel model = WorldCamera::modelOf(world.lens);
    const QRectF bed(0, 0, SimWorld::BedWidth, SimWorld::BedHeight);
    const BedScanPlan plan = BedScanPlan::make(bed, bed, model);
    const BedScanPlan jobPlan = BedScanPlan::make(QRectF(120, 80, 60, 40), bed, model);

    BedMosaic mosaic(bed);
    std::vector<double> addMs, decodeMs, frameMs, bytes, seamSeen, seamTruth, checkMs;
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
        QElapsedTimer timer;
        timer.start();
        const QByteArray jpeg = world.frame();
        frameMs.push_back(timer.nsecsElapsed() / 1e6);
        bytes.push_back(jpeg.size());
        timer.restart();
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
        if (dotFound(mosaic.image(), mosaic.grid(), dot, &found))
            dotErrors.push_back(distance(found, dot));
    }
    const double meanBytes
        = bytes.empty() ? 0 : std::accumulate(bytes.begin(), bytes.end(), 0.0) / bytes.size();
    const double transfer = meanBytes * BitsPerByte / Baud;
    // The job area's own pictures, which show other material.
    double jobBytes = 0;
    for (const BedScanPlan::Stop &stop : jobPlan.stops) {
        world.carryOut(QStringLiteral("G0X%1Y%2")
                           .arg(stop.head.x(), 0, 'f', 3)
                           .arg(stop.head.y(), 0, 'f', 3)
                           .toLatin1());
        jobBytes += world.frame().size();
    }
    jobBytes /= std::max<size_t>(1, jobPlan.stops.size());

    std::printf("bed scan against the simulator's world (seed %d, repeatability sigma %.3f mm)\n",
                seed, world.repeatability);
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
                "%.0f s, job area (%.0f bytes a picture) %.1f s\n",
                meanBytes, transfer, transfer * plan.stops.size(), jobBytes,
                jobBytes * BitsPerByte / Baud * jobPlan.stops.size());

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
    return {meanBytes, jobBytes, percentile(frameMs, 0.5)};
}

// What the simulator's head does with a move when it moves in time (its
// --motion): G0 at 3000 mm/min from rest to rest at 1000 mm/s².
constexpr double RapidMmPerS = 3000.0 / 60.0;
constexpr double AccelerationMmPerS2 = 1000.0;
// The two printed targets the job is lined up with: the front left and the
// back right one, as far apart as the bed has them.
constexpr int FirstTarget = 0;
constexpr int SecondTarget = 2;
// The job's squares: their side, and the job's two points (their centres)
// in the job's own frame.
constexpr double SquareMm = 16.0;
const QPointF JobA(20, 20);

double moveSeconds(const QPointF &from, const QPointF &to)
{
    const double length = distance(from, to);
    if (length <= 0)
        return 0;
    const double v = RapidMmPerS;
    const double a = AccelerationMmPerS2;
    return length >= v * v / a ? length / v + v / a : 2.0 * std::sqrt(length / a);
}

// The time the plan's moves take the head: from the origin, each stop's
// approach and then the stop.
double movesSeconds(const BedScanPlan &plan)
{
    double seconds = 0;
    QPointF at;
    for (const BedScanPlan::Stop &stop : plan.stops) {
        seconds += moveSeconds(at, stop.approach) + moveSeconds(stop.approach, stop.head);
        at = stop.head;
    }
    return seconds;
}

// The centre of a printed target near rough in the mosaic: the centroid of
// the ink within TargetReachMm, centred again on what it found (a ring of
// 4 mm and strokes to 6.3 mm, nothing else printed within 12 mm).
bool targetFound(const QImage &mosaic, const BedGrid &grid, const QPointF &rough, QPointF *found)
{
    constexpr double TargetReachMm = 7.5;
    QPointF centre = rough;
    for (int round = 0; round < 4; ++round) {
        const QPointF c = grid.pixelOf(centre);
        const double reach = TargetReachMm * grid.pixelsPerMm();
        double sum = 0, sx = 0, sy = 0;
        for (int y = int(c.y() - reach); y <= int(c.y() + reach); ++y)
            for (int x = int(c.x() - reach); x <= int(c.x() + reach); ++x) {
                if (std::hypot(x - c.x(), y - c.y()) > reach)
                    continue;
                if (!mosaic.valid(x, y) || qAlpha(mosaic.pixel(x, y)) == 0)
                    return false;
                const double w = std::max(0, 110 - qGray(mosaic.pixel(x, y)));
                sum += w;
                sx += w * x;
                sy += w * y;
            }
        if (sum <= 0)
            return false;
        centre = grid.bedAt(QPointF(sx / sum, sy / sum));
    }
    *found = centre;
    return true;
}

// Where a burn came out near at: the centroid of the darkening between the
// bed before and after within reach (mm); both pictures of the bed at
// SimWorld::MaterialPerMm, the first row at the back.
bool burnFound(const QImage &before, const QImage &after, const QPointF &at, double reach,
               QPointF *found)
{
    if (before.size() != after.size())
        return false;
    const double perMm = SimWorld::MaterialPerMm;
    const QPointF c(at.x() * perMm - 0.5, (SimWorld::BedHeight - at.y()) * perMm - 0.5);
    const double r = reach * perMm;
    double sum = 0, sx = 0, sy = 0;
    for (int y = int(c.y() - r); y <= int(c.y() + r); ++y)
        for (int x = int(c.x() - r); x <= int(c.x() + r); ++x) {
            if (!before.valid(x, y) || std::hypot(x - c.x(), y - c.y()) > r)
                continue;
            const double w = std::max(0, qGray(before.pixel(x, y)) - qGray(after.pixel(x, y)) - 3);
            sum += w;
            sx += w * x;
            sy += w * y;
        }
    if (sum <= 0)
        return false;
    *found = QPointF((sx / sum + 0.5) / perMm, SimWorld::BedHeight - (sy / sum + 0.5) / perMm);
    return true;
}

// A job as a CAM program writes it for the camera machine: two square
// outlines SquareMm wide centred length apart along X from JobA.
QByteArray squaresJob(double length)
{
    QByteArray text = "; Lensivo bench: two square outlines for two-point alignment\n"
                      "; laser, 1200 mm/min, 60 % power\n"
                      "G21\nG90\nM5\n";
    const double h = SquareMm / 2;
    for (const QPointF &c : {JobA, JobA + QPointF(length, 0)}) {
        const auto xy = [](const QPointF &p) {
            return QStringLiteral("X%1 Y%2").arg(p.x(), 0, 'f', 3).arg(p.y(), 0, 'f', 3).toLatin1();
        };
        text += "G0 " + xy(c + QPointF(-h, -h)) + " F3000\n";
        text += "M3 S600\n";
        text += "G1 " + xy(c + QPointF(h, -h)) + " F1200 S600\n";
        text += "G1 " + xy(c + QPointF(h, h)) + "\n";
        text += "G1 " + xy(c + QPointF(-h, h)) + "\n";
        text += "G1 " + xy(c + QPointF(-h, -h)) + "\n";
        text += "M5\n";
    }
    text += "G0 X0 Y0\n";
    return text;
}

// Per picture the truth file has, where the head was sent and how far from
// there it truly stood.
std::vector<std::pair<QPointF, QPointF>> headErrors(const QString &truthFile)
{
    std::vector<std::pair<QPointF, QPointF>> errors;
    QFile file(truthFile);
    if (!file.open(QIODevice::ReadOnly))
        return errors;
    const QJsonArray pictures
        = QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("pictures")].toArray();
    for (const QJsonValue &p : pictures) {
        const QJsonArray c = p.toObject()[QStringLiteral("commanded")].toArray();
        const QJsonArray t = p.toObject()[QStringLiteral("true")].toArray();
        const QPointF commanded(c.at(0).toDouble(), c.at(1).toDouble());
        errors.push_back({commanded, QPointF(t.at(0).toDouble(), t.at(1).toDouble()) - commanded});
    }
    return errors;
}

struct ProcessRun
{
    bool ok = false;
    QString message;
    int pictures = 0;
    int missing = 0;
    double seconds = 0;
    double worstStallMs = 0;
    double worstStallAtS = 0;
    double worstStallBusyMs = 0;
    double worstStallQueuedMs = 0;
    QString stallsIn;
    int stallsOver50 = 0;
    double mosaicMb = 0;
    double heapMb = 0;
    int settleMs = 0;
    double moves = 0;
    std::vector<double> dotErrors;
    size_t dots = 0;
    std::vector<double> seamSeen;
    std::vector<double> seamTruth;
    int shifted = 0;
    int cannotTell = 0;
    int truthMissing = 0;
    // Per picture: from the last picture to the next request (the move, the
    // machine's report of it and the settle time), and from the request to
    // the picture.
    std::vector<double> moveMs;
    std::vector<double> pictureMs;
    // The end-to-end burn.
    bool burnt = false;
    double targetFoundMm[2] = {-1, -1};
    double burnMm[2] = {-1, -1};
    double mismatchMm = 0;
    double degrees = 0;
};

// One scan of region on lensivo-sim in a process of its own, paced or not;
// with burn, the placed job after it.
ProcessRun scanInProcess(int seed, double sigma, const QRectF &region, bool paced, bool burn,
                         const QString &bedFile, const std::vector<QPointF> &dots)
{
    ProcessRun run;
    SimProcess sim;
    QStringList options {QStringLiteral("--world-seed"),    QString::number(seed),
                         QStringLiteral("--repeatability"), QString::number(sigma),
                         QStringLiteral("--bed"),           bedFile};
    if (paced)
        options << QStringLiteral("--baud") << QString::number(int(Baud))
                << QStringLiteral("--motion");
    if (!sim.start(options)) {
        run.message = sim.error();
        return run;
    }
    const QRectF bed(0, 0, SimWorld::BedWidth, SimWorld::BedHeight);
    const CameraModel model = WorldCamera::modelOf(SimLens());
    {
        Machine machine;
        if (!BenchTools::waitFor(
                [&] {
                    return machine.activity() == MachineActivity::Idle
                        && machine.getState().isConnect();
                },
                30000)) {
            run.message = QStringLiteral("no connection");
            return run;
        }
        BedScan scan(&machine);
        scan.travel = bed;
        scan.setCalibration(model, QStringLiteral("the simulator's own camera"));
        bool over = false;
        QImage picture;
        QRectF area;
        QObject::connect(&scan, &BedScan::finished,
                         [&](const QImage &mosaic, const QRectF &covers, const QString &) {
                             picture = mosaic;
                             area = covers;
                             run.ok = true;
                             over = true;
                         });
        QObject::connect(&scan, &BedScan::failed, [&](const QString &message) {
            run.message = message;
            over = true;
        });
        QElapsedTimer phases;
        qint64 lastPicture = 0, request = 0;
        // The scan's picture requests show as the machine beneath its run
        // turning to the camera.
        QObject::connect(&machine, &Machine::runActivityChanged, [&](MachineActivity a) {
            if (a != MachineActivity::Capture)
                return;
            request = phases.nsecsElapsed();
            run.moveMs.push_back((request - lastPicture) / 1e6);
        });
        QObject::connect(&machine, &Machine::captured, [&] {
            lastPicture = phases.nsecsElapsed();
            run.pictureMs.push_back((lastPicture - request) / 1e6);
        });
        const size_t heapBefore = mallinfo2().uordblks;
        StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        probe.start();
        phases.start();
        const QString refused = scan.scan(region);
        if (!refused.isEmpty()) {
            run.message = refused;
            return run;
        }
        BenchTools::waitFor([&] { return over; }, 3600 * 1000, 20);
        probe.stop();
        run.seconds = clock.nsecsElapsed() / 1e9;
        run.settleMs = scan.settleMs;
        run.worstStallMs = probe.worstMs();
        run.worstStallAtS = probe.worstAtMs() / 1000;
        run.worstStallBusyMs = probe.worstBusyMs();
        run.worstStallQueuedMs = probe.worstQueuedMs();
        run.stallsIn = probe.blockedIn();
        run.stallsOver50 = probe.stallsOver(50);
        if (!run.ok)
            return run;
        const BedScanPlan &plan = scan.plan();
        run.moves = movesSeconds(plan);
        run.pictures = scan.summary().pictures;
        run.missing = scan.summary().missing;
        run.shifted = scan.summary().shifts;
        const BedGrid grid(area, scan.mosaicPixelsPerMm());
        // The mosaic the scan made: its picture and, per pixel, which
        // picture it came from (2 bytes), as the worker keeps it.
        run.mosaicMb = picture.sizeInBytes() / 1048576.0
            + picture.width() * picture.height() * 2 / 1048576.0;
        run.heapMb = (double(mallinfo2().uordblks) - double(heapBefore)) / 1048576.0;

        // Each dot against the truth, and per picture the mean error of the
        // dots it shows in the mosaic (each pixel comes from the picture
        // whose centre is nearest): across a seam the two pictures' means
        // differ by how far apart the seam puts the material.
        std::map<size_t, std::vector<QPointF>> byPicture;
        for (const QPointF &dot : dots) {
            if (!area.contains(dot) || !plan.covered.contains(dot))
                continue;
            ++run.dots;
            QPointF found;
            if (!dotFound(picture, grid, dot, &found))
                continue;
            run.dotErrors.push_back(distance(found, dot));
            size_t nearest = 0;
            for (size_t i = 1; i < plan.stops.size(); ++i)
                if (distance(plan.stops[i].camera, dot) < distance(plan.stops[nearest].camera, dot))
                    nearest = i;
            byPicture[nearest].push_back(found - dot);
        }
        const auto meanOf = [&byPicture](size_t i, QPointF *mean) {
            const auto found = byPicture.find(i);
            if (found == byPicture.end() || found->second.empty())
                return false;
            QPointF sum;
            for (const QPointF &e : found->second)
                sum += e;
            *mean = sum / double(found->second.size());
            return true;
        };
        const auto errors = headErrors(sim.truthFile());
        // The last picture taken with the head sent to a stop (the scan
        // sends places to the hundredth of a millimetre).
        const auto errorAt = [&errors](const QPointF &head, QPointF *error) {
            for (auto e = errors.rbegin(); e != errors.rend(); ++e)
                if (distance(e->first, head) < 0.011) {
                    *error = e->second;
                    return true;
                }
            return false;
        };
        std::map<std::pair<int, int>, size_t> at;
        for (size_t i = 0; i < plan.stops.size(); ++i)
            at[{plan.stops[i].row, plan.stops[i].column}] = i;
        for (size_t i = 0; i < plan.stops.size(); ++i) {
            const BedScanPlan::Stop &stop = plan.stops[i];
            for (const std::pair<int, int> &next : {std::make_pair(stop.row, stop.column + 1),
                                                    std::make_pair(stop.row + 1, stop.column)}) {
                const auto j = at.find(next);
                if (j == at.end())
                    continue;
                QPointF errorA, errorB;
                if (errorAt(stop.head, &errorA) && errorAt(plan.stops[j->second].head, &errorB))
                    run.seamTruth.push_back(distance(errorA, errorB));
                else
                    ++run.truthMissing;
                QPointF a, b;
                if (meanOf(i, &a) && meanOf(j->second, &b))
                    run.seamSeen.push_back(distance(a, b));
                else
                    ++run.cannotTell;
            }
        }
        if (!burn)
            return run;

        // Two-point alignment onto the targets as the mosaic shows them,
        // from a click a millimetre or so off each.
        const std::vector<QPointF> targets = SimWorld::printedTargets();
        const QPointF trueA = targets[FirstTarget];
        const QPointF trueB = targets[SecondTarget];
        QPointF seenA, seenB;
        if (!targetFound(picture, grid, trueA + QPointF(1.2, -0.8), &seenA)
            || !targetFound(picture, grid, trueB + QPointF(-0.9, 1.1), &seenB)) {
            run.message = QStringLiteral("a target was not found in the mosaic");
            run.ok = false;
            return run;
        }
        run.targetFoundMm[0] = distance(seenA, trueA);
        run.targetFoundMm[1] = distance(seenB, trueB);
        // The job is drawn for targets this far apart, to the micrometre.
        const double length = std::round(distance(trueA, trueB) * 1000) / 1000;
        const QByteArray job = squaresJob(length);
        const JobPlacer::Result unplaced = JobPlacer::place(job, JobPlacement());
        JobPlacement placement;
        QString why;
        if (!unplaced.ok
            || !JobPlacement::align(JobA, JobA + QPointF(length, 0), seenA, seenB,
                                    JobPlacement::pivotOf(unplaced.workBounds), &placement,
                                    &run.mismatchMm, &why)) {
            run.message = QStringLiteral("no placement: %1 %2").arg(unplaced.error, why);
            run.ok = false;
            return run;
        }
        run.degrees = placement.degrees;
        const JobPlacer::Result placed = JobPlacer::place(job, placement);
        if (!placed.ok) {
            run.message = QStringLiteral("placing refused: %1").arg(placed.error);
            run.ok = false;
            return run;
        }
        bool sawJob = false;
        QObject::connect(&machine, &Machine::activityChanged,
                         [&](MachineActivity a) { sawJob = sawJob || a == MachineActivity::Job; });
        machine.start(QString::fromLatin1(placed.text));
        sawJob = sawJob || machine.activity() == MachineActivity::Job;
        if (!BenchTools::waitFor(
                [&] { return sawJob && machine.activity() == MachineActivity::Idle; }, 600000)) {
            run.message = QStringLiteral("the job did not end");
            run.ok = false;
            return run;
        }
    }
    if (!sim.stop()) {
        run.message = QStringLiteral("the simulator did not end cleanly");
        run.ok = false;
        return run;
    }
    QImage before(bedFile);
    QImage after(sim.bedFile());
    const std::vector<QPointF> targets = SimWorld::printedTargets();
    for (int i = 0; i < 2; ++i) {
        const QPointF target = targets[i == 0 ? FirstTarget : SecondTarget];
        QPointF centre;
        // The square's corners lie SquareMm / sqrt(2) from its centre.
        if (burnFound(before, after, target, SquareMm * 0.75, &centre))
            run.burnMm[i] = distance(centre, target);
    }
    run.burnt = run.burnMm[0] >= 0 && run.burnMm[1] >= 0;
    return run;
}

void printRun(const char *what, const ProcessRun &r, const InProcess &world, bool jobArea,
              bool paced)
{
    const double bytes = jobArea ? world.jobAreaBytes : world.meanBytes;
    if (!r.ok) {
        std::printf("  %s: failed: %s\n", what, qPrintable(r.message));
        return;
    }
    const double floor = r.pictures * bytes * BitsPerByte / Baud;
    const double settle = r.pictures * r.settleMs / 1000.0;
    std::printf("  %s: %d pictures (%d missing) in %.1f s; longest GUI-thread stall %.1f ms "
                "(goal <= 50 ms) at %.1f s, the thread busy %.1f ms of it and waiting for a core "
                "%.1f ms; %d over 50 ms (the thread then in: %s)\n",
                what, r.pictures, r.missing, r.seconds, r.worstStallMs, r.worstStallAtS,
                r.worstStallBusyMs, r.worstStallQueuedMs, r.stallsOver50, qPrintable(r.stallsIn));
    if (paced) {
        std::printf("    paced at 921600 baud, the head moving in time: floor (transfer alone, "
                    "%.0f bytes a picture) %.1f s, moves %.1f s, settling %.1f s; scan %.1f s "
                    "(goal <= 1.2 x floor + moves = %.1f s): %.2f x floor + moves\n",
                    bytes, floor, r.moves, settle, r.seconds, 1.2 * floor + r.moves,
                    (r.seconds - r.moves) / floor);
    } else {
        const double perPicture = 1000 * r.seconds / std::max(1, r.pictures);
        std::printf("    unpaced, the head at its place at once: %.0f ms a picture: the settle "
                    "time %d ms, the simulator drawing and encoding the picture about %.0f ms "
                    "(in this process), the program the rest, about %.0f ms\n",
                    perPicture, r.settleMs, world.frameMs, perPicture - r.settleMs - world.frameMs);
    }
    std::printf("    per picture, medians: from the last picture to the next request (move, "
                "its report, settling) %.0f ms, from the request to the picture %.0f ms\n",
                percentile(r.moveMs, 0.5), percentile(r.pictureMs, 0.5));
    std::printf("    mosaic %.1f MB (goal <= 64 MB; the heap grew %.1f MB over the scan); dots "
                "found %zu of %zu, error to the truth 95th pct %.3f mm, worst %.3f mm (goal "
                "95th <= 0.3 mm)\n",
                r.mosaicMb, r.heapMb, r.dotErrors.size(), r.dots, percentile(r.dotErrors, 0.95),
                percentile(r.dotErrors, 1.0));
    std::printf("    seams: neighbours' dot errors apart 95th pct %.3f mm, worst %.3f mm (goal <= "
                "0.2 mm); truth (heads' errors apart) 95th %.3f mm, worst %.3f mm; %d flagged "
                "as shifted by the scan, %d seams without dots on both sides, %d without truth, of "
                "%zu\n",
                percentile(r.seamSeen, 0.95), percentile(r.seamSeen, 1.0),
                percentile(r.seamTruth, 0.95), percentile(r.seamTruth, 1.0), r.shifted,
                r.cannotTell, r.truthMissing, r.seamTruth.size() + size_t(r.truthMissing));
    if (r.burnt)
        std::printf("    placed burn: targets found in the mosaic %.3f and %.3f mm from their "
                    "truth; alignment turned %.2f deg, mismatch %.3f mm; burnt squares' centres "
                    "%.3f and %.3f mm from the targets' true centres (goal <= 0.5 mm)\n",
                    r.targetFoundMm[0], r.targetFoundMm[1], r.degrees, r.mismatchMm, r.burnMm[0],
                    r.burnMm[1]);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    qRegisterMetaType<MachineActivity>("MachineActivity");
    qRegisterMetaType<MachineRequest>("MachineRequest");
    const QStringList args = app.arguments();
    const auto option = [&args](const QString &name, double fallback) {
        const int i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toDouble() : fallback;
    };
    const int seed = int(option(QStringLiteral("--seed"), 1));
    const double sigma = option(QStringLiteral("--sigma"), 0.05);
    const InProcess world = inProcess(seed, sigma);
    if (args.contains(QStringLiteral("--no-process")))
        return 0;

    QTemporaryDir folder;
    const QString bedFile = folder.filePath(QStringLiteral("bed.png"));
    std::vector<QPointF> dots;
    if (!dottedBed(&dots).save(bedFile)) {
        std::printf("cannot write %s\n", qPrintable(bedFile));
        return 1;
    }
    const QRectF bed(0, 0, SimWorld::BedWidth, SimWorld::BedHeight);
    const QRectF jobArea(120, 80, 60, 40);
    std::printf("the bed scan through the facade against lensivo-sim in a process of its own "
                "(seed %d, sigma %.3f mm)\n",
                seed, sigma);
    std::fflush(stdout);
    const ProcessRun whole = scanInProcess(seed, sigma, bed, false, true, bedFile, dots);
    printRun("whole bed, unpaced", whole, world, false, false);
    std::fflush(stdout);
    if (!args.contains(QStringLiteral("--no-paced"))) {
        const ProcessRun area = scanInProcess(seed, sigma, jobArea, true, false, bedFile, dots);
        printRun("60 x 40 mm job area, paced", area, world, true, true);
        std::fflush(stdout);
    }
    if (args.contains(QStringLiteral("--paced-bed"))) {
        const ProcessRun paced = scanInProcess(seed, sigma, bed, true, false, bedFile, dots);
        printRun("whole bed, paced", paced, world, false, true);
    }
    return whole.ok && whole.burnt ? 0 : 1;
}
