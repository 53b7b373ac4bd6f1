// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Continuous capture through the real window against the simulated camera:
// frames per second with the line unpaced and paced at 921600 baud, the time
// one frame spends in each stage, and the ratio to the ceiling that the
// 100 ms pause, the transfer, the decoding and the views leave.
//
// Timing is taken from outside the program: the simulator notes when each
// "C01" arrives and a watcher notes when its last picture byte has gone out;
// on the GUI side the facade's capture() and captured() are timed, the latter
// around the window's own slot.
#include "app/mainwindow.h"
#include "benchtools.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simmachine.h"
#include "vision/heaptuning.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int PauseMs = 100;
// Frames at the start of a run that are not counted (first use of caches,
// the pixmaps' first allocation).
constexpr size_t WarmUpFrames = 1;

class Window : public MainWindow
{
public:
    using MainWindow::machine;
    QPushButton *button() const { return findChild<QPushButton *>("captureButton"); }
};

using BenchTools::median;

// Notes, for every camera request, when the last byte of its answer left the
// simulator.
class SendWatcher
{
public:
    explicit SendWatcher(SimMachine &sim)
        : sim(sim)
    {
        thread = std::thread([this] { run(); });
    }
    ~SendWatcher()
    {
        stop = true;
        thread.join();
    }
    std::vector<qint64> lastByteUs()
    {
        std::lock_guard<std::mutex> guard(lock);
        return done;
    }

private:
    void run()
    {
        while (!stop) {
            const auto seen = sim.with<SimFamilyB>([this](SimFamilyB &firmware) {
                return std::make_pair(firmware.camera.requests.size(), sim.pendingOutput());
            });
            if (seen.second == 0) {
                std::lock_guard<std::mutex> guard(lock);
                while (done.size() < seen.first)
                    done.push_back(SimCamera::steadyUs());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    SimMachine &sim;
    std::thread thread;
    std::atomic<bool> stop {false};
    std::mutex lock;
    std::vector<qint64> done;
};

struct Frame
{
    qint64 requestUs = 0; // the window asks (facade capture())
    qint64 resultUs = 0; // the result reaches the window
    qint64 viewsDoneUs = 0; // the three views are drawn
};

// Decoding and turning the simulator's pictures on their own.
double decodeAndTurnMs(SimMachine &sim)
{
    std::vector<double> ms;
    for (int round = 0; round < 3; ++round) {
        for (int level = 0; level < SimCamera::Levels; ++level) {
            const QByteArray jpeg = sim.with<SimFamilyB>(
                [level](SimFamilyB &firmware) { return firmware.camera.frame(level); });
            const qint64 start = SimCamera::steadyUs();
            QImage image = QImage::fromData(jpeg, "JPG");
            image = image.transformed(QTransform().rotate(180.0), Qt::FastTransformation);
            ms.push_back((SimCamera::steadyUs() - start) / 1000.0);
        }
    }
    return median(ms);
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    const qint64 deadline = SimCamera::steadyUs() + qint64(timeoutMs) * 1000;
    while (!condition()) {
        if (SimCamera::steadyUs() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct RunResult
{
    double fps;
    double ceiling;
};

RunResult run(const char *title, int baud, int seconds, Window &window, SimMachine &sim,
              double decodeMs)
{
    sim.setBaudRate(baud);
    const size_t firstRequest = sim.with<SimFamilyB>(
        [](SimFamilyB &firmware) { return firmware.camera.requests.size(); });
    SendWatcher watcher(sim);
    std::vector<Frame> frames;

    Machine *machine = window.machine;
    QObject::disconnect(machine, &Machine::captured, &window, &MainWindow::onCaptureFinished);
    const QMetaObject::Connection timed = QObject::connect(
        machine, &Machine::captured, &window, [&](QImage image, CaptureError error) {
            const qint64 arrived = SimCamera::steadyUs();
            window.onCaptureFinished(image, error);
            if (!frames.empty() && frames.back().resultUs == 0) {
                frames.back().resultUs = arrived;
                frames.back().viewsDoneUs = SimCamera::steadyUs();
            }
        });
    const QMetaObject::Connection asked = QObject::connect(machine, &Machine::capture, [&] {
        Frame frame;
        frame.requestUs = SimCamera::steadyUs();
        frames.push_back(frame);
    });

    window.button()->click();
    const qint64 start = SimCamera::steadyUs();
    waitFor([&] { return SimCamera::steadyUs() - start > qint64(seconds) * 1000000; },
            seconds * 1000 + 1000);
    window.button()->click();
    // Let the frame under way finish; the window drops it.
    waitFor([&] { return frames.back().resultUs != 0; }, 30000);
    waitFor([&] { return false; }, 200);

    QObject::disconnect(timed);
    QObject::disconnect(asked);
    QObject::connect(machine, &Machine::captured, &window, &MainWindow::onCaptureFinished);

    const std::vector<SimCamera::Request> requests
        = sim.with<SimFamilyB>([](SimFamilyB &firmware) { return firmware.camera.requests; });
    const std::vector<qint64> lastBytes = watcher.lastByteUs();

    // Frames shown while the button was down, paired with the simulator's
    // records of the same request.
    std::vector<double> toFirstByte, transfer, toResult, views, pause, cycle, bytes;
    const size_t shown = frames.size() - 1;
    for (size_t i = WarmUpFrames; i < shown; ++i) {
        const size_t r = firstRequest + i;
        if (r >= requests.size() || r >= lastBytes.size())
            break;
        const Frame &f = frames[i];
        toFirstByte.push_back((requests[r].atUs - f.requestUs) / 1000.0);
        transfer.push_back((lastBytes[r] - requests[r].atUs) / 1000.0);
        toResult.push_back((f.resultUs - lastBytes[r]) / 1000.0);
        views.push_back((f.viewsDoneUs - f.resultUs) / 1000.0);
        bytes.push_back(requests[r].bytes);
        if (i + 1 < frames.size()) {
            pause.push_back((frames[i + 1].requestUs - f.viewsDoneUs) / 1000.0);
            cycle.push_back((frames[i + 1].requestUs - f.requestUs) / 1000.0);
        }
    }
    const size_t counted = cycle.size();
    const double spanS = counted
        ? (frames[WarmUpFrames + counted].requestUs - frames[WarmUpFrames].requestUs) / 1e6
        : 0.0;
    const double fps = spanS > 0 ? counted / spanS : 0.0;

    // The best these very frames allow: the pause, their transfers, decoding
    // and turning, and their views, one after the other and nothing else.
    double floorMs = 0.0;
    for (size_t i = 0; i < counted; ++i)
        floorMs += PauseMs + transfer[i] + decodeMs + views[i];
    const double ceiling = floorMs > 0 ? 1000.0 * counted / floorMs : 0.0;
    const double transferMs = median(transfer);
    const double viewsMs = median(views);

    std::printf("%s: %zu frames over %.1f s (after %zu warm-up frame), %.0f KB a frame\n", title,
                counted, spanS, WarmUpFrames, median(bytes) / 1024.0);
    std::printf("  stage medians, one frame:\n");
    std::printf("    %-44s %9.2f ms\n", "request to first byte (C01 at the machine)",
                median(toFirstByte));
    std::printf("    %-44s %9.2f ms\n", "transfer (size field and picture)", transferMs);
    std::printf("    %-44s %9.2f ms\n", "last byte to result in the window", median(toResult));
    std::printf("    %-44s %9.2f ms\n", "  of which decode and turn (measured alone)", decodeMs);
    std::printf("    %-44s %9.2f ms\n", "views (preview, zoom, Laplacian)", viewsMs);
    std::printf("    %-44s %9.2f ms\n", "pause until the next request", median(pause));
    std::printf("    %-44s %9.2f ms\n", "whole cycle", median(cycle));
    const double slowest = cycle.empty() ? 0.0 : *std::max_element(cycle.begin(), cycle.end());
    std::printf("    %-44s %9.2f ms\n", "whole cycle, mean",
                counted ? spanS * 1000.0 / counted : 0.0);
    std::printf("    %-44s %9.2f ms\n", "whole cycle, slowest", slowest);
    std::printf("  frames per second: %.2f\n", fps);
    std::printf("  ceiling 1 / (%d ms + transfer + decode and turn + views), same frames: %.2f\n",
                PauseMs, ceiling);
    std::printf("  ratio to the ceiling: %.3f (goal >= 0.9)\n\n", ceiling > 0 ? fps / ceiling : 0);
    return {fps, ceiling};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    HeapTuning::keepFrameBuffersInHeap();
    QApplication application(argc, argv);
    const int unpacedSeconds = argc > 1 ? std::max(10, atoi(argv[1])) : 12;
    const int pacedSeconds = argc > 2 ? std::max(10, atoi(argv[2])) : 30;

    QTemporaryDir directory;
    const QString link = directory.filePath(QStringLiteral("ttyCamera"));
    SimMachine sim(std::make_unique<SimFamilyB>());
    sim.with<SimFamilyB>([](SimFamilyB &firmware) { firmware.camera.prepare(); });
    if (!sim.start(link)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    qputenv("LENSIVO_VIRTUAL_PORTS", QFile::encodeName(link + QStringLiteral("=VovereZarid")));

    Window window;
    window.show();
    if (!waitFor([&] { return window.button()->isEnabled(); }, 30000)) {
        std::fprintf(stderr, "the simulated machine was not recognised\n");
        return 1;
    }
    // Measured here, with the heap settings the window makes for its frames.
    const double decodeMs = decodeAndTurnMs(sim);
    std::printf("continuous capture, 1600 x 1200 JPEG test chart (quality %d) through the "
                "window, offscreen\n\n",
                SimCamera::Quality);

    const RunResult unpaced = run("unpaced line", 0, unpacedSeconds, window, sim, decodeMs);
    const RunResult paced
        = run("line paced at 921600 baud", 921600, pacedSeconds, window, sim, decodeMs);
    const bool ok = unpaced.fps >= 0.9 * unpaced.ceiling && paced.fps >= 0.9 * paced.ceiling;
    return ok ? 0 : 1;
}
