// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// A photo-engraving job of 100 MB (millions of short G1 moves with changing
// power, one line per 0.1 mm) written to a temporary file, then as a user
// runs it: opened and checked on the loader's worker thread while the GUI
// thread's event loop is watched for stalls; and streamed to a simulated
// family-B machine at its line rate through the facade, behaviour and engine.
// Besides times: the heap the program allocates for the job over its idle
// baseline while the job is loaded and while it streams (the file's
// snapshot is a memory file of its own, not heap; the path drawn in the same
// pass as the check is, and stays under half the file's size).
//
// Each part is a function over a JobBench. The last, "window", does it all
// again as the user does, through the Job window: opened (checked, read into
// its path, drawn on the bed) while the event loop is watched, and started
// with its Start, the window following the job as it streams; besides the
// time, stall and heap, it gives the share of a core the window spends on
// its own events (painting, the bed view's timers) and the GUI thread's as
// a whole, against the same streaming without the window.
//
// The part "resume" takes the job up near its end, as after a stop there: the
// time to read the file up to that line (on any thread), and through the Job
// window the time from its button to the job going out with the longest
// stall of its event loop meanwhile (the reading runs on a worker).
//
// LENSIVO_BENCH_SCALE (default 1) scales the file's size;
// LENSIVO_BENCH_STREAM_SECONDS (default 10) how long it streams. Parts can
// be named on the command line ("stream", "window", "resume"); none runs them all.
#include "app/bedview.h"
#include "app/jobwindow.h"
#include "benchtools.h"
#include "job/composedjob.h"
#include "job/composedjobreader.h"
#include "job/jobfile.h"
#include "job/jobfileloader.h"
#include "job/jobresume.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double MB = 1024.0 * 1024.0;
constexpr int FamilyBBaud = 921600;

double scale()
{
    const double value = qEnvironmentVariable("LENSIVO_BENCH_SCALE").toDouble();
    return value > 0 ? value : 1.0;
}

int streamSeconds()
{
    const int value = qEnvironmentVariableIntValue("LENSIVO_BENCH_STREAM_SECONDS");
    return value > 0 ? value : 10;
}

// The heap the process has allocated, after handing back what it could.
double heapMb()
{
    malloc_trim(0);
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd) / MB;
}

double cpuSecondsOfProcess()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double cpuSecondsOfThread()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The application, counting the CPU time the GUI thread spends on events
// for one window and the objects in it: its widgets' paints and layouts,
// the bed view's drawing slices and its repaint timer. What the window does
// in the slots the facade's signals call directly is not in it (the GUI
// thread's figure as a whole is).
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    void watch(QObject *window)
    {
        watched = window;
        watchedSeconds = 0;
    }
    double seconds() const { return watchedSeconds; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!watched || inWatched || QThread::currentThread() != thread() || !isWithin(receiver))
            return QApplication::notify(receiver, event);
        inWatched = true;
        const double before = cpuSecondsOfThread();
        const bool result = QApplication::notify(receiver, event);
        watchedSeconds += cpuSecondsOfThread() - before;
        inWatched = false;
        return result;
    }

private:
    bool isWithin(const QObject *object) const
    {
        for (; object; object = object->parent())
            if (object == watched)
                return true;
        return false;
    }

    QObject *watched = nullptr;
    bool inWatched = false;
    double watchedSeconds = 0;
};

// The longest time the event loop of the calling thread went without
// running a timer due every millisecond.
class StallWatch
{
public:
    StallWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout,
                         [this] { longest = std::max(longest, sinceLast.restart()); });
        sinceLast.start();
        timer.start(1);
    }
    qint64 longestMs() const { return longest; }

private:
    QTimer timer;
    QElapsedTimer sinceLast;
    qint64 longest = 0;
};

// Rows of a photo of 0.1 mm pixels, 0.05 mm apart (508 lines an inch): each
// row a travel to its start, then one short burning move per pixel with the
// pixel's power. 100 MB make about 250 x 160 mm, which fits the camera
// machine's bed, so the Job window starts it without asking. Written in
// blocks, so the benchmark itself never holds the text.
bool writeRasterJob(const QString &path, qint64 size, qint64 *lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block = "; photo engraving, 0.1 mm\nG21\nG90\nM4\nF6000\n";
    *lines = 5;
    qint64 written = 0;
    constexpr int Pixels = 2500; // 250 mm
    constexpr int RowStep = 5; // hundredths of a millimetre
    char line[64];
    for (int row = 0; written + block.size() < size; ++row) {
        const int y = row * RowStep;
        int length = std::snprintf(line, sizeof line, "G0X%dY%d.%02dS0\n",
                                   row % 2 ? Pixels / 10 : 0, y / 100, y % 100);
        block.append(line, length);
        ++*lines;
        for (int pixel = 1; pixel <= Pixels && written + block.size() < size; ++pixel) {
            const int x = row % 2 ? Pixels - pixel : pixel;
            // A made-up picture: rings and a gradient.
            const int power = (x * 7 + row * 13 + (x * row) % 97) % 1000;
            length = std::snprintf(line, sizeof line, "G1X%d.%dS%d\n", x / 10, x % 10, power);
            block.append(line, length);
            ++*lines;
        }
        if (block.size() > 1024 * 1024) {
            if (file.write(block) != block.size())
                return false;
            written += block.size();
            block.clear();
        }
    }
    block += "M5\nG0X0Y0\n";
    *lines += 2;
    return file.write(block) == block.size();
}

struct JobBench
{
    QTemporaryDir directory;
    QString path;
    qint64 size = 0;
    qint64 lines = 0;
    // The program connected to a simulated family-B machine, idle.
    SimPorts ports;
    SimMachine *sim = nullptr;
    Machine machine;
    double baselineHeapMb = 0;
    QSharedPointer<const JobFile> job;
    // The GUI thread's share of a core while the job streamed (stream()).
    double guiSharePercent = 0;
};

bool prepare(JobBench &bench)
{
    bench.path = bench.directory.filePath(QStringLiteral("photo.gcode"));
    const qint64 wanted = qint64(100 * MB * scale());
    QElapsedTimer clock;
    clock.start();
    if (!writeRasterJob(bench.path, wanted, &bench.lines)) {
        std::printf("  cannot write %s\n", qPrintable(bench.path));
        return false;
    }
    bench.size = QFileInfo(bench.path).size();
    std::printf("  job file: %.1f MB, %lld lines (written in %.1f s)\n", bench.size / MB,
                bench.lines, clock.elapsed() / 1000.0);

    bench.sim = bench.ports.addFamilyB();
    if (!bench.sim) {
        std::printf("  simulator failed: %s\n", qPrintable(bench.ports.lastError()));
        return false;
    }
    bench.sim->setBaudRate(FamilyBBaud);
    // The simulator runs in this process; its log of everything received
    // would be counted as the program's heap.
    bench.sim->setKeepReceived(false);
    if (!BenchTools::waitFor(
            [&] { return bench.machine.isConnected() && bench.machine.getState().isConnect(); },
            30000, 20)) {
        std::printf("  family B: not connected\n");
        return false;
    }
    BenchTools::runEventLoop(1500);
    bench.baselineHeapMb = heapMb();
    return true;
}

// Opening and checking on the loader's worker thread, the GUI thread's
// event loop running meanwhile.
void openAndCheck(JobBench &bench)
{
    JobFileLoader loader;
    QSignalSpy loaded(&loader, &JobFileLoader::loaded);
    QSignalSpy failed(&loader, &JobFileLoader::failed);
    StallWatch stalls;
    QElapsedTimer clock;
    const double cpuBefore = cpuSecondsOfProcess();
    clock.start();
    loader.open(bench.path);
    BenchTools::waitFor([&] { return !loaded.isEmpty() || !failed.isEmpty(); }, 10 * 60 * 1000, 1);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSecondsOfProcess() - cpuBefore;
    if (loaded.isEmpty()) {
        std::printf("  open and check: FAILED: %s\n",
                    qPrintable(failed.value(0).value(0).toString()));
        return;
    }
    bench.job = loaded.at(0).at(0).value<QSharedPointer<const JobFile>>();
    std::printf("  open and check: %.2f s (%.0f MB/s), CPU %.2f s (the whole process), "
                "longest event-loop stall %lld ms\n",
                seconds, bench.size / MB / seconds, cpu, stalls.longestMs());
    std::printf("    %lld file lines, %lld lines and %.1f MB to send, index %.0f KB\n",
                bench.job->fileLineCount(), bench.job->lineCount(), bench.job->byteCount() / MB,
                bench.job->indexBytes() / 1024.0);
    const double loadedMb = heapMb() - bench.baselineHeapMb;
    std::printf("  heap for the loaded job over the idle baseline: %.2f MB (%.4f x the file)\n",
                loadedMb, loadedMb * MB / bench.size);
}

// Streaming to the machine at its line rate for a while, the heap sampled
// as it goes; then the bytes the machine took compared with the job's.
void stream(JobBench &bench)
{
    if (!bench.job)
        return;
    const auto taken = [&] {
        return bench.sim->with<SimPersonality>(
            [](SimPersonality &p) { return static_cast<SimFamilyB &>(p).streaming.textBytes(); });
    };
    const auto checksum = [&] {
        return bench.sim->with<SimPersonality>([](SimPersonality &p) {
            return static_cast<SimFamilyB &>(p).streaming.textChecksum();
        });
    };
    bench.sim->with<SimPersonality>(
        [](SimPersonality &p) { static_cast<SimFamilyB &>(p).streaming.resetStats(); });

    double peakMb = 0;
    QTimer sampler;
    double samplingSeconds = 0; // not the program's: left out of the GUI thread's share
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double before = cpuSecondsOfThread();
        peakMb = std::max(peakMb, heapMb());
        samplingSeconds += cpuSecondsOfThread() - before;
    });
    sampler.start(250);
    QElapsedTimer clock;
    clock.start();
    const double guiBefore = cpuSecondsOfThread();
    bench.machine.startFile(bench.job);
    BenchTools::runEventLoop(streamSeconds() * 1000);
    bench.guiSharePercent
        = 100 * (cpuSecondsOfThread() - guiBefore - samplingSeconds) / (clock.nsecsElapsed() / 1e9);
    sampler.stop();
    // The pause holds the rest; what is on its way arrives.
    bench.machine.pause(true);
    BenchTools::runEventLoop(1000);
    const qint64 bytes = taken();
    const double seconds = clock.nsecsElapsed() / 1e9 - 1.0;
    const quint64 received = checksum();
    const qint64 writtenLine = bench.machine.fileJobWrittenLine();
    bench.machine.stop();
    BenchTools::runEventLoop(500);

    // The same job composed apart from the engine, up to what was taken.
    const ComposedJob composed
        = ComposedJob(bench.job, "~\nM96X400Y800\n").withClosingLines("G30\n");
    ComposedJobReader reader(composed);
    QByteArray window;
    quint64 expected = SimStreaming::ChecksumSeed;
    qint64 done = 0;
    while (done < bytes && !reader.atEnd()) {
        window.clear();
        reader.appendTo(&window, 1024 * 1024);
        const qint64 part = std::min<qint64>(window.size(), bytes - done);
        expected = SimStreaming::checksum(window.constData(), part, expected);
        done += part;
    }
    const double rate = bytes / seconds;
    std::printf("  streamed %.2f MB in %.1f s to family B at %d baud: %.0f B/s, %.1f %% of the "
                "line rate, %s; last line written: file line %lld\n",
                bytes / MB, seconds, FamilyBBaud, rate, 100.0 * rate / (FamilyBBaud / 10.0),
                received == expected ? "byte-exact" : "MISMATCH", writtenLine);
    const double streamingMb = peakMb - bench.baselineHeapMb;
    std::printf("  heap while streaming over the idle baseline: %.2f MB at most (%.4f x the "
                "file)\n",
                streamingMb, streamingMb * MB / bench.size);
    std::printf("  GUI thread while streaming: %.2f %% of a core (the facade; without the "
                "heap's sampling)\n",
                bench.guiSharePercent);
}

// The same as a user does it, in the Job window: opened, drawn, started and
// followed. The heap is counted over the window shown without a job.
void throughWindow(JobBench &bench, TimedApplication &app)
{
    // The check above kept the file mapped; the window maps its own.
    bench.job.reset();
    BenchTools::runEventLoop(1500); // the stop above comes to rest
    JobWindow window(&bench.machine);
    window.resize(1100, 760);
    window.show();
    BedView *bed = window.bedView();
    BenchTools::waitFor([&] { return !bed->isDrawing(); }, 10000);
    BenchTools::runEventLoop(500);
    const double baseline = heapMb();

    // Open until the path is shown; drawn once the bed view has drawn it.
    QElapsedTimer clock;
    double openedSeconds = 0;
    bool drawn = false;
    QObject::connect(&window, &JobWindow::jobOpened,
                     [&] { openedSeconds = clock.nsecsElapsed() / 1e9; });
    QObject::connect(bed, &BedView::drawn, [&] { drawn = drawn || openedSeconds > 0; });
    {
        StallWatch stalls;
        clock.start();
        window.open(bench.path);
        BenchTools::waitFor([&] { return drawn || (!window.isOpening() && !window.toolPath()); },
                            10 * 60 * 1000, 1);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!window.toolPath()) {
            std::printf(
                "  Job window: opening FAILED: %s\n",
                qPrintable(window.findChild<QLabel *>(QStringLiteral("problemLabel"))->text()));
            return;
        }
        std::printf("  Job window, open, check, read and draw on a %d x %d bed view: %.2f s "
                    "(goal 3 s: %s; opened after %.2f s), longest event-loop stall %lld ms "
                    "(goal 50 ms: %s)\n",
                    bed->width(), bed->height(), seconds, seconds <= 3 ? "met" : "MISSED",
                    openedSeconds, stalls.longestMs(), stalls.longestMs() <= 50 ? "met" : "MISSED");
    }
    const QSharedPointer<const ToolPath> path = window.toolPath();
    const double loadedMb = heapMb() - baseline;
    std::printf("    heap for the loaded job over the empty window: %.1f MB (%.2f x the file; "
                "path %.1f MB, %.2f bytes a move; line index %.0f KB)\n",
                loadedMb, loadedMb * MB / bench.size, path->heapBytes() / MB,
                double(path->heapBytes()) / double(path->size()),
                window.jobFile()->indexBytes() / 1024.0);

    double peakMb = 0;
    QTimer sampler;
    double samplingSeconds = 0; // not the program's: left out of the GUI thread's share
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double before = cpuSecondsOfThread();
        peakMb = std::max(peakMb, heapMb());
        samplingSeconds += cpuSecondsOfThread() - before;
    });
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
    bed->installEventFilter(&counter);
    app.watch(&window);
    const double guiBefore = cpuSecondsOfThread();
    clock.start();
    sampler.start(250);
    window.startJob();
    if (!window.isFollowing()) {
        std::printf("  Job window: not started: %s\n",
                    qPrintable(window.statusBar()->currentMessage()));
        app.watch(nullptr);
        return;
    }
    BenchTools::runEventLoop(streamSeconds() * 1000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double gui = 100 * (cpuSecondsOfThread() - guiBefore - samplingSeconds) / seconds;
    const double redraw = 100 * app.seconds() / seconds;
    app.watch(nullptr);
    sampler.stop();
    const qint64 done = bed->doneMoves();
    const qint64 answered = bench.machine.fileJobAnsweredLine();
    window.stopJob();
    BenchTools::waitFor([&] { return bench.machine.activity() == MachineActivity::Idle; }, 10000);
    const double streamingMb = peakMb - baseline;
    std::printf("    streaming from Start for %.0f s: %lld moves done, file line %lld answered, "
                "%d repaints of the bed\n",
                seconds, static_cast<long long>(done), static_cast<long long>(answered), paints);
    std::printf("    heap while streaming over the empty window: %.1f MB at most (%.2f x the "
                "file; goal 1 x: %s)\n",
                streamingMb, streamingMb * MB / bench.size,
                streamingMb * MB <= bench.size ? "met" : "MISSED");
    std::printf("    the window's own events (paint, the bed view's timers): %.2f %% of a core "
                "(goal 2 %%: %s); the GUI thread: %.2f %% (%.2f %% without the window)\n",
                redraw, redraw <= 2 ? "met" : "MISSED", gui, bench.guiSharePercent);
    std::printf(
        "    the window says: %s\n",
        qPrintable(window.findChild<QLabel *>(QStringLiteral("outcomeLabel"))->text().left(160)));
}

// Taken up 100 lines before the end: nearly the whole file is read first.
void resumeNearEnd(JobBench &bench)
{
    if (!bench.job)
        return;
    const qint64 line = std::max<qint64>(1, bench.job->fileLineCount() - 100);
    QElapsedTimer clock;
    clock.start();
    const JobResume resume = JobResume::at(*bench.job, line, bench.machine.laserOffLine(),
                                           bench.machine.resumeStartState());
    const double readSeconds = clock.nsecsElapsed() / 1e9;
    clock.start();
    const ComposedJob composed = ComposedJob(bench.job, QByteArray()).resumedAt(resume);
    const double composeSeconds = clock.nsecsElapsed() / 1e9;
    std::printf("  resume at line %lld of %lld: reading the file up to it %.2f s (%s), composing "
                "the job from it %.3f ms\n",
                line, bench.job->fileLineCount(), readSeconds,
                resume.isValid() ? "valid" : qPrintable(resume.errorMessage()),
                composeSeconds * 1000);
    Q_UNUSED(composed)

    // As the user does: the job opened in the Job window, then Start from a
    // line near the end.
    bench.job.reset();
    BenchTools::runEventLoop(500);
    JobWindow window(&bench.machine);
    window.resize(1100, 760);
    window.show();
    window.open(bench.path);
    BenchTools::waitFor([&] { return !window.isOpening(); }, 10 * 60 * 1000, 1);
    BenchTools::waitFor([&] { return !window.bedView()->isDrawing(); }, 10000);
    if (!window.jobFile()) {
        std::printf("  Job window: opening FAILED\n");
        return;
    }
    BenchTools::runEventLoop(500);
    window.findChild<QSpinBox *>(QStringLiteral("fromLineBox"))->setValue(int(line));
    auto *button = window.findChild<QPushButton *>(QStringLiteral("fromLineButton"));
    qint64 stallMs = 0;
    double seconds = 0;
    {
        StallWatch stalls;
        clock.start();
        button->click();
        const QString shown = button->text();
        BenchTools::waitFor(
            [&] { return window.isFollowing() || (button->isEnabled() && !window.isFollowing()); },
            10 * 60 * 1000, 1);
        seconds = clock.nsecsElapsed() / 1e9;
        stallMs = stalls.longestMs();
        std::printf("  Job window, %s to the job going out: %.2f s, longest event-loop stall "
                    "%lld ms (goal 50 ms: %s)%s\n",
                    qPrintable(shown), seconds, stallMs, stallMs <= 50 ? "met" : "MISSED",
                    window.isFollowing() ? "" : ": NOT STARTED");
    }
    window.stopJob();
    BenchTools::waitFor([&] { return bench.machine.activity() == MachineActivity::Idle; }, 10000);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    const QStringList parts = app.arguments().mid(1);
    const auto wanted = [&parts](const char *part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };

    std::printf("A photo-engraving job file (2 cores shared):\n");
    JobBench bench;
    if (!prepare(bench))
        return 1;
    openAndCheck(bench);
    if (wanted("stream"))
        stream(bench);
    if (wanted("resume"))
        resumeNearEnd(bench);
    if (wanted("window"))
        throughWindow(bench, app);
    return 0;
}
