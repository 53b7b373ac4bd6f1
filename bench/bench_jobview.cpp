// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The job preview with a 100 MB raster job, as photo engraving at 0.1 mm
// makes it: the file mapped, parsed into its path on a worker thread while
// the GUI thread's event loop runs, and drawn on the bed view. Prints the
// time to parse and to draw (goal: 3 s together), the longest the event loop
// waited meanwhile (goal: 50 ms; a 1 ms timer's lateness), the heap the path
// takes against the file's size, the time to draw again after a zoom, and
// the share of a core the GUI thread spends following the job at family B's
// line rate (goal: 2 %).
//
// LENSIVO_BENCH_SCALE (default 1) scales the file's size, for a quick run.
#include "app/bedview.h"
#include "benchtools.h"
#include "job/toolpathparser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double MB = 1e6;
constexpr qint64 FileBytes = 100 * 1000 * 1000;
// The photo: 0.1 mm pixels across 280 mm, scan lines 0.08 mm apart (a
// little over 300 lines an inch), burnt in both directions.
constexpr double PixelMm = 0.1;
constexpr int PixelsPerLine = 2800;
constexpr double LineSpacingMm = 0.08;
// Family B's line rate: 921600 baud carries about 92 KB/s, the engine
// passes about 90 KB/s of job text (README, bench_behavior).
constexpr double JobBytesPerSecond = 90000.0;
constexpr int FollowSeconds = 5;
constexpr int FollowRounds = 3;
// How often acknowledged lines reach the window: the behaviour's 5 ms tick
// reads what came in.
constexpr int AcknowledgeIntervalMs = 5;

double scale()
{
    const double value = qEnvironmentVariable("LENSIVO_BENCH_SCALE").toDouble();
    return value > 0 ? value : 1.0;
}

double heapMb()
{
    malloc_trim(0);
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd) / MB;
}

double threadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A raster job of about size bytes: per scan line a travel to its start and
// a short G1 move for each pixel with the pixel's power, the power of a
// picture with gradients and fine detail.
bool writeRasterJob(const QString &path, qint64 size, qint64 &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk = "; raster engraving, 0.1 mm\n$32=1\nG21\nG90\nM4\nF6000\n";
    lines = 6;
    qint64 written = 0;
    char line[64];
    for (int row = 0; written + chunk.size() < size; ++row) {
        const double y = 5.0 + row * LineSpacingMm;
        const bool forward = row % 2 == 0;
        const double startX = forward ? 5.0 : 5.0 + PixelsPerLine * PixelMm;
        chunk += QByteArray("G0 X") + QByteArray::number(startX, 'f', 1) + " Y"
            + QByteArray::number(y, 'f', 2) + "\n";
        ++lines;
        for (int i = 1; i <= PixelsPerLine; ++i) {
            const int pixel = forward ? i : PixelsPerLine - i;
            const double x = 5.0 + pixel * PixelMm;
            const double shade = 0.5 + 0.35 * std::sin(x / 9.0) * std::cos(y / 7.0)
                + 0.15 * std::sin(x * y / 40.0);
            const int power = std::clamp(int(shade * 255), 0, 255);
            const int n = std::snprintf(line, sizeof line, "G1 X%.1f S%d\n", x, power);
            chunk.append(line, n);
            ++lines;
        }
        if (chunk.size() > (4 << 20)) {
            if (file.write(chunk) != chunk.size())
                return false;
            written += chunk.size();
            chunk.clear();
        }
    }
    chunk += "M5\nG0 X0 Y0\n";
    lines += 2;
    return file.write(chunk) == chunk.size();
}

// The event loop's lateness: a 1 ms timer that notes how much later than
// due it fires.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, double(now - last) / 1e6 - 1.0);
            last = now;
        });
    }
    void start()
    {
        longest = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    double stop()
    {
        timer.stop();
        return longest;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    double longest = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    QTemporaryDir dir;
    const QString jobPath = dir.filePath(QStringLiteral("raster.gcode"));
    qint64 fileLines = 0;
    if (!dir.isValid() || !writeRasterJob(jobPath, qint64(FileBytes * scale()), fileLines)) {
        std::fprintf(stderr, "cannot write the job\n");
        return 1;
    }
    QFile file(jobPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open the job\n");
        return 1;
    }
    const qint64 size = file.size();
    const uchar *mapped = file.map(0, size);
    if (!mapped) {
        std::fprintf(stderr, "cannot map the job\n");
        return 1;
    }
    std::printf("raster job: %.1f MB, %lld lines, mapped\n", double(size) / MB,
                static_cast<long long>(fileLines));

    BedView view;
    view.resize(1000, 700);
    view.setWorkArea(BedView::workAreaOf(FirmType::VovereZarid));
    view.show();
    BenchTools::waitFor([&] { return !view.isDrawing(); }, 10000);
    // The heap of the view drawn without a job, and of the program so far.
    const double baseline = heapMb();

    // Parse on a worker thread; the GUI thread's event loop runs the stall
    // meter and takes the progress reports.
    StallMeter stalls;
    QThread worker;
    worker.start();
    QObject workerContext;
    workerContext.moveToThread(&worker);
    std::atomic<bool> cancel {false};
    QSharedPointer<const ToolPath> path;
    QString error;
    int progressReports = 0;
    bool parsed = false;
    double parseCpuMs = 0;
    QElapsedTimer clock;
    stalls.start();
    clock.start();
    QMetaObject::invokeMethod(&workerContext, [&] {
        const double cpuBefore = threadCpuSeconds();
        ToolPathParser parser(reinterpret_cast<const char *>(mapped), size);
        parser.parseAll(&cancel, [&](qint64, qint64) {
            QMetaObject::invokeMethod(
                &application, [&] { ++progressReports; }, Qt::QueuedConnection);
        });
        auto result = QSharedPointer<const ToolPath>(new ToolPath(parser.takePath()));
        const QString message = parser.errorMessage();
        const double cpu = threadCpuSeconds() - cpuBefore;
        QMetaObject::invokeMethod(
            &application,
            [&, result, message, cpu] {
                path = result;
                error = message;
                parseCpuMs = cpu * 1000;
                parsed = true;
            },
            Qt::QueuedConnection);
    });
    BenchTools::waitFor([&] { return parsed; }, 120000, 1);
    const double parseMs = clock.nsecsElapsed() / 1e6;
    if (!parsed || !error.isEmpty() || !path) {
        std::fprintf(stderr, "parse failed: %s\n", qPrintable(error));
        return 1;
    }
    const double pathHeap = heapMb() - baseline;

    bool drawn = false;
    QObject::connect(&view, &BedView::drawn, [&] { drawn = true; });
    const qint64 drawStart = clock.nsecsElapsed();
    view.setPath(path);
    BenchTools::waitFor([&] { return drawn; }, 120000, 1);
    const double drawMs = (clock.nsecsElapsed() - drawStart) / 1e6;
    const double totalMs = clock.nsecsElapsed() / 1e6;
    const double longestStall = stalls.stop();
    worker.quit();
    worker.wait();

    const double moves = double(path->size());
    std::printf("path: %lld moves, %.2f bytes a move; estimate %.0f min (rapid %.0f mm/min)\n",
                static_cast<long long>(path->size()), double(path->heapBytes()) / moves,
                path->estimatedSeconds(ToolPath::rapidRate(FirmType::VovereZarid)) / 60,
                ToolPath::rapidRate(FirmType::VovereZarid));
    std::printf("  parse on a worker thread   %8.0f ms  (%.0f ms of CPU: %.0f MB/s; %d progress "
                "reports)\n",
                parseMs, parseCpuMs, double(size) / MB / (parseCpuMs / 1000), progressReports);
    std::printf("  draw 1000 x 700            %8.0f ms  (%.0f ms of it the wait for a quiet "
                "view)\n",
                drawMs, double(BedView::RedrawDelayMs));
    std::printf("  parse and draw             %8.0f ms  (goal 3000 ms: %s)\n", totalMs,
                totalMs <= 3000 ? "met" : "MISSED");
    std::printf("  longest event-loop stall   %8.1f ms  (goal 50 ms: %s)\n", longestStall,
                longestStall <= 50 ? "met" : "MISSED");
    std::printf("  heap of the path           %8.1f MB  = %.2f x the file (heapBytes %.1f MB)\n",
                pathHeap, pathHeap * MB / double(size), double(path->heapBytes()) / MB);
    const double drawnHeap = heapMb() - baseline;
    std::printf("  heap with the view drawn   %8.1f MB  = %.2f x the file\n", drawnHeap,
                drawnHeap * MB / double(size));

    // Drawing again for another zoom, with the event loop running.
    drawn = false;
    stalls.start();
    const qint64 zoomStart = clock.nsecsElapsed();
    view.zoomAt(QPointF(500, 350), 2.0);
    BenchTools::waitFor([&] { return drawn; }, 120000, 1);
    std::printf("  draw again after a zoom    %8.0f ms  (longest stall %.1f ms)\n",
                (clock.nsecsElapsed() - zoomStart) / 1e6 - BedView::RedrawDelayMs, stalls.stop());
    view.fitBed();
    drawn = false;
    BenchTools::waitFor([&] { return drawn; }, 120000, 1);

    // Following the job: every 5 ms the lines the machine acknowledged at
    // family B's rate become done moves, and the head goes to the end of the
    // last one, as the Job window will do it. Run once without giving them
    // to the view, for what the timer and the look-ups cost by themselves.
    const double bytesPerLine = double(size) / double(path->lineCount());
    int paints = 0;
    struct PaintCounter : QObject
    {
        int *count = nullptr;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &paints;
    view.installEventFilter(&counter);
    // The job goes on from round to round.
    double jobSeconds = 0;
    const auto follow = [&](bool toView) {
        QTimer acknowledged;
        acknowledged.setInterval(AcknowledgeIntervalMs);
        QElapsedTimer following;
        QObject::connect(&acknowledged, &QTimer::timeout, [&] {
            const double sent = JobBytesPerSecond * (jobSeconds + following.nsecsElapsed() / 1e9);
            const qint64 done = path->movesThroughLine(qint64(sent / bytesPerLine));
            const QPointF head = path->positionAfter(done);
            if (toView) {
                view.setDoneMoves(done);
                view.setHeadPosition(head);
            }
        });
        paints = 0;
        following.start();
        const double cpuBefore = threadCpuSeconds();
        acknowledged.start();
        BenchTools::runEventLoop(FollowSeconds * 1000);
        acknowledged.stop();
        const double seconds = following.nsecsElapsed() / 1e9;
        if (toView)
            jobSeconds += seconds;
        return 100 * (threadCpuSeconds() - cpuBefore) / seconds;
    };
    // In turns, so that a change in the machine's load falls on both.
    std::vector<double> alone;
    std::vector<double> withView;
    for (int round = 0; round < FollowRounds; ++round) {
        alone.push_back(follow(false));
        withView.push_back(follow(true));
    }
    std::vector<double> viewAlone;
    for (int round = 0; round < FollowRounds; ++round)
        viewAlone.push_back(withView[size_t(round)] - alone[size_t(round)]);
    const double viewShare = BenchTools::median(viewAlone);
    std::printf("following at %.0f KB/s, %d rounds of %d s: %lld moves done, %d repaints in "
                "the last round\n",
                JobBytesPerSecond / 1000, FollowRounds, FollowSeconds,
                static_cast<long long>(view.doneMoves()), paints);
    std::printf("  GUI thread (median)        %8.2f %% of a core\n", BenchTools::median(withView));
    std::printf("    acknowledgements alone   %8.2f %% (a %d ms timer, look-ups of line and "
                "position)\n",
                BenchTools::median(alone), AcknowledgeIntervalMs);
    std::printf("    the view                 %8.2f %%  (goal 2 %%: %s)\n", viewShare,
                viewShare <= 2 ? "met" : "MISSED");
    return 0;
}
