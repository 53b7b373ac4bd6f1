// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The camera calibration end to end, as the program runs it: the facade on
// lensivo-sim playing the camera machine with its world on the bed, in a
// process of its own on a pseudo-terminal; the cross burnt, the grid taken
// and fitted, the check cross burnt and found; the figures against the
// simulator's truth file. Per seed and as the 95th percentile over the
// seeds (unpaced), then one run paced at the line's 921600 baud: its
// machine time beside the pictures' transfer time, its floor.
//
// A seed whose run fails (a search that missed the cross included, which
// would wait for a hand) is counted as failed and said; the exit status is
// then 1.
//
//   bench_camcal [--seeds N] [--sigma MM] [--no-paced] [--camera-offset X,Y]
#include "machine/cameracalibration.h"
#include "machine/machine.h"
#include "simports.h"
#include "simworld.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The bed position, in mm, where the head must stand before a calibration starts. The call to
// calibrate() passes no position, so the run is held back until the head has been seen here.
const QPointF Mark(200, 40);
constexpr int Baud = 921600;

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Nearest rank on a sorted copy: the ceil(0.95 n)th smallest value. With 20 seeds that is the
// 19th, index 18, so one outlier is dropped; with fewer than 20 it is simply the largest. The
// empty case has to leave early, because size() - 1 would wrap round to a huge index.
double percentile95(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = size_t(std::ceil(0.95 * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Reads a two-number array as x, y. A value that is not an array, or is too short, gives 0 for
// what is lacking and raises no error.
QPointF pointOf(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    return QPointF(a.at(0).toDouble(), a.at(1).toDouble());
}

// A file that cannot be opened gives a default-constructed model. In one that can be read, a
// missing key gives 0 and not the model's default, since each field is assigned whatever the JSON
// holds.
CameraModel truthOf(const QString &file)
{
    QFile f(file);
    CameraModel m;
    if (!f.open(QIODevice::ReadOnly))
        return m;
    const QJsonObject camera = QJsonDocument::fromJson(f.readAll()).object()["camera"].toObject();
    m.width = camera["width"].toInt();
    m.height = camera["height"].toInt();
    m.mmPerPixel = camera["mmPerPixel"].toDouble();
    m.rotationDegrees = camera["rotationDegrees"].toDouble();
    m.k1 = camera["k1"].toDouble();
    m.k2 = camera["k2"].toDouble();
    m.offset = pointOf(camera["offset"]);
    return m;
}

// The largest distance in pixels between the two undistorted places of the same picture point,
// over 11 x 11 points with the corners and edges included. For a width of 1600 the columns lie
// 159.9 pixels apart, from 0 to 1599. The points come from a's size, so both models must describe
// pictures of the same size.
double lensDifference(const CameraModel &a, const CameraModel &b)
{
    double largest = 0;
    for (int y = 0; y <= 10; ++y)
        for (int x = 0; x <= 10; ++x) {
            const QPointF p(x * (a.width - 1) / 10.0, y * (a.height - 1) / 10.0);
            largest = std::max(largest, distance(a.undistort(p), b.undistort(p)));
        }
    return largest;
}

// What one seed gives back. The fit, the times and the check count only when ok is set, which
// needs a check error to have been reported; checkMm stays at -1 until then. When ok is false,
// message says why.
struct Run
{
    bool ok = false;
    QString message;
    CameraModel fit;
    CameraModel truth;
    double checkMm = -1;
    double calibrationSeconds = 0;
    double checkSeconds = 0;
    int pictures = 0;
};

// The simulated camera's offset from the laser spot ("X,Y" mm), empty for
// the simulator's own: one far from the nominal 20, 0 the search misses.
QString cameraOffset;

// Each call has a simulator process, a directory and a Machine of its own, so no seed sees
// another's burns or settings. The steps wait on one another: link present, machine connected,
// head on the mark, calibration ended, check ended. The waits run the event loop, which the
// signals need to arrive.
Run calibrate(int seed, double sigma, bool paced)
{
    Run run;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("tty0"));
    const QString truthFile = dir.filePath(QStringLiteral("truth.json"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments {QStringLiteral("--family"),
                           QStringLiteral("b"),
                           QStringLiteral("--world"),
                           QStringLiteral("--world-seed"),
                           QString::number(seed),
                           QStringLiteral("--repeatability"),
                           QString::number(sigma),
                           QStringLiteral("--truth"),
                           truthFile,
                           QStringLiteral("--link"),
                           link,
                           QStringLiteral("--baud"),
                           QString::number(paced ? Baud : 0)};
    if (!cameraOffset.isEmpty())
        arguments << QStringLiteral("--camera-offset") << cameraOffset;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/lensivo-sim"),
              arguments);
    // A started process need not have its terminal ready, so the link's appearance is what is
    // waited for. On the early return QProcess's destructor kills a simulator still running,
    // before the directory declared ahead of it is removed.
    if (!sim.waitForStarted() || !QTest::qWaitFor([&] { return QFile::exists(link); }, 20000)) {
        run.message = QStringLiteral("the simulator did not start");
        return run;
    }
    // The entry has the form path=description, and is set before the Machine is made so that the
    // port is there to be found from the start.
    qputenv("LENSIVO_VIRTUAL_PORTS",
            QFile::encodeName(link + QLatin1Char('=') + SimPorts::FamilyBDescription));
    {
        // The inner block ends the Machine, and the calibration that points to it, while the
        // simulator still runs and the variable is still set.
        Machine machine;
        const auto head = [&machine] {
            const auto r = machine.getState().response();
            return QPointF(r.x, r.y);
        };
        if (!QTest::qWaitFor(
                [&] {
                    return machine.activity() == MachineActivity::Idle
                        && machine.getState().isConnect();
                },
                30000)) {
            run.message = QStringLiteral("no connection");
        } else {
            machine.maintenance(QStringLiteral("G90\nG0X%1Y%2").arg(Mark.x()).arg(Mark.y()));
            // Idle alone proves nothing here, as the machine was idle before the move was asked
            // for. The reported position within 0.01 mm of the mark shows that the move has been
            // made.
            const bool placed = QTest::qWaitFor(
                [&] {
                    return machine.activity() == MachineActivity::Idle
                        && distance(head(), Mark) < 0.01;
                },
                60000);
            if (!placed)
                run.message = QStringLiteral("the head did not reach the mark");
            CameraCalibration calibration(&machine);
            CameraModel guess;
            // Only a rough offset is given as a start; the simulator's truth is never passed to
            // the calibration.
            guess.offset = QPointF(20, 0);
            calibration.guess = guess;
            // One flag ends both waits: success, check result, failure and a call for a hand all
            // set it. It tells that something ended, not how.
            bool over = false;
            QObject::connect(&calibration, &CameraCalibration::calibrated, [&] { over = true; });
            QObject::connect(&calibration, &CameraCalibration::checked, [&](double error) {
                run.checkMm = error;
                over = true;
            });
            // The first reason is kept, so a failure that follows a missed search does not hide
            // the message about the cross.
            QObject::connect(&calibration, &CameraCalibration::failed, [&](const QString &message) {
                if (run.message.isEmpty())
                    run.message = message;
                over = true;
            });
            // A search that missed the cross waits for a hand the bench has
            // not got: the seed has failed.
            QObject::connect(&calibration, &CameraCalibration::handNeeded, [&](const QString &why) {
                run.message = QStringLiteral("the search missed the cross: %1").arg(why);
                over = true;
            });
            QElapsedTimer timer;
            timer.start();
            // The signals are connected before this call, so even one emitted during it is
            // noticed.
            if (placed)
                calibration.calibrate(800, 1000);
            // With the head not placed, the hour's wait is skipped. The text is appended so that
            // an earlier reason stays readable in front of it.
            if (!placed || !QTest::qWaitFor([&] { return over; }, 3600000))
                run.message += QStringLiteral(" (no end)");
            run.calibrationSeconds = timer.elapsed() / 1000.0;
            // Its stop ends the run waiting for the hand, the machine idle.
            calibration.cancel();
            if (calibration.isCalibrated()) {
                run.fit = calibration.model();
                run.pictures = calibration.detections().size();
                // The calibration's own end left this true, and the wait for the check would
                // return at once if it were not cleared.
                over = false;
                timer.restart();
                calibration.check(800, 1000);
                if (!QTest::qWaitFor([&] { return over; }, 600000))
                    run.message = QStringLiteral("the check did not end");
                run.checkSeconds = timer.elapsed() / 1000.0;
                // A check that failed or ran out of time leaves checkMm at -1, and the run is then
                // not ok although the calibration itself succeeded.
                run.ok = run.checkMm >= 0;
            }
        }
    }
    // The truth must be read before returning, because the temporary directory and its file are
    // removed then.
    run.truth = truthOf(truthFile);
    sim.terminate();
    sim.waitForFinished(5000);
    qunsetenv("LENSIVO_VIRTUAL_PORTS");
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Qt can carry these types through queued connections between threads only once they are
    // registered, so this precedes the first Machine.
    qRegisterMetaType<MachineActivity>("MachineActivity");
    qRegisterMetaType<MachineRequest>("MachineRequest");
    const QStringList args = app.arguments();
    // Takes the argument after the name: "--seeds 5" gives 5. A name that is absent or stands last
    // gives the fallback, while text that is no number gives 0.
    const auto option = [&args](const QString &name, double fallback) {
        const int i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toDouble() : fallback;
    };
    const int seeds = int(option(QStringLiteral("--seeds"), 20));
    const double sigma = option(QStringLiteral("--sigma"), 0.05);
    const bool paced = !args.contains(QStringLiteral("--no-paced"));
    const int offsetAt = args.indexOf(QStringLiteral("--camera-offset"));
    if (offsetAt >= 0 && offsetAt + 1 < args.size())
        cameraOffset = args.at(offsetAt + 1);

    // The five lists grow together, one value each per successful seed, so the size of any one is
    // the number of runs behind the percentiles.
    std::vector<double> offsets, rotations, scales, lenses, checks;
    int failedSeeds = 0;
    std::printf("repeatability %.3f mm, %d seeds, unpaced\n", sigma, seeds);
    std::printf("seed  offset mm  rotation deg  scale %%  undistortion px  check mm  time s\n");
    for (int seed = 1; seed <= seeds; ++seed) {
        const Run r = calibrate(seed, sigma, false);
        if (!r.ok) {
            std::printf("%4d  failed: %s\n", seed, qPrintable(r.message));
            std::fflush(stdout);
            ++failedSeeds;
            continue;
        }
        offsets.push_back(distance(r.fit.offset, r.truth.offset));
        rotations.push_back(std::abs(r.fit.rotationDegrees - r.truth.rotationDegrees));
        // The scale error in percent: a fit of 0.0505 mm per pixel against a true 0.05 gives 1.
        scales.push_back(100 * std::abs(r.fit.mmPerPixel / r.truth.mmPerPixel - 1));
        lenses.push_back(lensDifference(r.fit, r.truth));
        checks.push_back(r.checkMm);
        std::printf("%4d  %9.4f  %12.4f  %7.4f  %15.3f  %8.4f  %6.1f\n", seed, offsets.back(),
                    rotations.back(), scales.back(), lenses.back(), checks.back(),
                    r.calibrationSeconds + r.checkSeconds);
        std::fflush(stdout);
    }
    std::printf("95th percentile over %zu runs: offset %.4f mm, rotation %.4f deg, scale %.4f "
                "%%, undistortion %.3f px, check %.4f mm\n",
                offsets.size(), percentile95(offsets), percentile95(rotations),
                percentile95(scales), percentile95(lenses), percentile95(checks));
    if (failedSeeds > 0)
        std::printf("%d of %d seeds failed (not in the percentiles)\n", failedSeeds, seeds);
    if (paced) {
        // A picture's bytes on the line: 10 bits a byte.
        SimWorld world;
        // This world only supplies a typical picture size. The paced run has its pictures from the
        // simulator process, so the transfer time is an estimate from one frame: 92160 bytes would
        // take one second.
        world.prepare();
        const double pictureSeconds = world.frame().size() * 10.0 / Baud;
        const Run r = calibrate(1, sigma, true);
        // A failed paced run gives exit status 1 even when every seed before it succeeded.
        if (!r.ok) {
            std::printf("paced run failed: %s\n", qPrintable(r.message));
            return 1;
        }
        const int pictures = r.pictures + 2;
        std::printf("paced at %d baud: calibration %.1f s (%d pictures: their transfer alone "
                    "%.1f s, %.2f s each), check %.1f s, machine time %.1f s\n",
                    Baud, r.calibrationSeconds, pictures, pictures * pictureSeconds, pictureSeconds,
                    r.checkSeconds, r.calibrationSeconds + r.checkSeconds);
    }
    return failedSeeds > 0 ? 1 : 0;
}
