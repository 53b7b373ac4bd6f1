// A photo-engraving job of 100 MB (millions of short G1 moves with changing
// power, one line per 0.1 mm) written to a temporary file, then as a user
// runs it: opened and checked on the loader's worker thread while the GUI
// thread's event loop is watched for stalls; and streamed to a simulated
// family-B machine at its line rate through the facade, behaviour and engine.
// Besides times: the heap the program allocates for the job over its idle
// baseline while the job is loaded and while it streams (the file itself is
// mapped, not copied, so this should stay far below the file's size).
//
// Each part is a function over a JobBench; more parts (a preview's drawing,
// say) take the same file and add their figures the same way.
//
// LENSIVO_BENCH_SCALE (default 1) scales the file's size;
// LENSIVO_BENCH_STREAM_SECONDS (default 10) how long it streams.
#include "benchtools.h"
#include "job/composedjob.h"
#include "job/composedjobreader.h"
#include "job/jobfile.h"
#include "job/jobfileloader.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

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

// Rows of a photo at 0.1 mm: each row a travel to its start, then one short
// burning move per pixel with the pixel's power. Written in blocks, so the
// benchmark itself never holds the text.
bool writeRasterJob(const QString &path, qint64 size, qint64 *lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block = "; photo engraving, 0.1 mm\nG21\nG90\nM4\nF6000\n";
    *lines = 5;
    qint64 written = 0;
    constexpr int Pixels = 2000; // 200 mm
    char line[64];
    for (int row = 0; written + block.size() < size; ++row) {
        int length = std::snprintf(line, sizeof line, "G0X%dY%d.%dS0\n", row % 2 ? 200 : 0,
                                   row / 10, row % 10);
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
    QObject::connect(&sampler, &QTimer::timeout, [&] { peakMb = std::max(peakMb, heapMb()); });
    sampler.start(250);
    QElapsedTimer clock;
    clock.start();
    bench.machine.startFile(bench.job);
    BenchTools::runEventLoop(streamSeconds() * 1000);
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
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    return 0;
}
