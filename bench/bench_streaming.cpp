// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The streaming engine feeding a raster job to a simulated machine over a
// pseudo-terminal: throughput (ticks back to back, and at the behaviours' 5 ms
// tick period), CPU time per tick against the queue's length, and memory while
// a 50 MB job streams.
//
// LENSIVO_BENCH_SCALE (default 1) scales every job size, for a quick run;
// naming parts (memory, scaling, throughput) runs only those.
#include "connection/device.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simmachine.h"
#include "streaming/serialmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr qint64 MB = 1024 * 1024;

// One family's streaming parameters. Rig::open() passes the chunk sizes and the newline limit to
// the engine, familyB picks the simulator, and lineBaud serves only the paced half of the 5 ms
// runs in throughput().
struct Settings
{
    const char *name;
    bool familyB;
    int txChunkSize;
    int rxChunkSize;
    int allowUnrecievedNewLines;
    int lineBaud;
};

// The figures in the name are plain text repeating the three engine settings in order, so a
// changed setting needs its label changed by hand.
const Settings FamilyA {"A 64/256/32", false, 64, 256, 32, 115200};
const Settings FamilyB {"B 256/256/-1", true, 256, 256, -1, 921600};

double scale()
{
    // An unset or malformed variable converts to 0, so it falls back to 1 just as zero and
    // negative values do.
    const double value = qEnvironmentVariable("LENSIVO_BENCH_SCALE").toDouble();
    return value > 0 ? value : 1.0;
}

qint64 scaled(qint64 bytes)
{
    // The floor keeps a very small scale from yielding an empty job: 64 KiB at scale 0.001 would
    // be 65 bytes and becomes 4096.
    return qMax<qint64>(4096, qint64(double(bytes) * scale()));
}

// Raster-style G-code: short G1 lines with a power word, until size bytes.
QString rasterJob(qint64 size)
{
    QString job;
    job.reserve(int(size + 64));
    // The line in progress is always finished, so the text may pass size by part of a line, which
    // the 64 spare characters absorb. X sweeps 4000 steps before Y moves one: i = 4001 gives
    // G1X12.35Y56.88S1.
    for (int i = 0; job.size() < size; ++i) {
        job += QLatin1String("G1X");
        job += QString::number((i % 4000) * 0.01 + 12.34, 'f', 2);
        job += QLatin1Char('Y');
        job += QString::number((i / 4000) * 0.1 + 56.78, 'f', 2);
        job += QLatin1Char('S');
        job += QString::number(i % 1000);
        job += QLatin1Char('\n');
    }
    job.chop(1); // the engine ends the text with its own line end
    return job;
}

// The field name must include its colon. A line such as "VmRSS:  1234 kB" loses the name and the
// padding, and the first word left, 1234, is the result; -1 means that the file or the field could
// not be read.
qint64 statusKiB(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a fresh peak-memory window (Linux: "5" to clear_refs resets VmHWM).
bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// Counts the calling thread only, so work done on other threads and time spent asleep stay out of
// the figure.
double threadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One simulated machine with a port and an engine connected to it. The constructor makes only the
// simulator; tick() uses the engine, so it may be called only after open() has returned true.
class Rig
{
public:
    explicit Rig(const Settings &settings)
        : settings(settings)
    {
        std::unique_ptr<SimPersonality> personality;
        if (settings.familyB) {
            personality = std::make_unique<SimFamilyB>();
        } else {
            auto a = std::make_unique<SimFamilyA>();
            // Cleared here while the concrete type is at hand; after the move only the
            // SimPersonality base is visible.
            a->banner.clear();
            personality = std::move(a);
        }
        sim = std::make_unique<SimMachine>(std::move(personality));
        // A job can be 50 MB, so the check rests on the running byte count and checksum rather
        // than on a stored copy.
        sim->setKeepReceived(false);
    }

    ~Rig()
    {
        // Users go before what they use: the engine holds a raw pointer to the device, and the
        // device has the simulator's port open.
        engine.reset();
        device.reset();
        sim.reset();
    }

    bool open(int baud)
    {
        if (!sim->start()) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(sim->errorString()));
            return false;
        }
        sim->setBaudRate(baud);
        device = std::make_unique<Device>(QSerialPortInfo(), nullptr);
        device->setPortName(sim->portPath());
        if (!device->open(QIODevice::ReadWrite)) {
            std::fprintf(stderr, "open: %s\n", qPrintable(device->errorString()));
            return false;
        }
        QElapsedTimer wait;
        wait.start();
        // Events are processed while waiting, for 5 s at most, so that streaming starts once the
        // simulator has noticed the open port.
        while (!sim->isPeerOpen() && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        engine = std::make_unique<SerialManager>(device.get());
        engine->setTxChunkSize(settings.txChunkSize);
        engine->setRxChunkSize(settings.rxChunkSize);
        engine->setAllowUnrecievedNewLines(settings.allowUnrecievedNewLines);
        return true;
    }

    void tick()
    {
        // The event pass after each send lets the port's pending I/O be handled before the next
        // tick.
        engine->sendQueueAsReady();
        QCoreApplication::processEvents();
    }

    // Text the machine has taken in, and its checksum.
    qint64 received()
    {
        return sim->with<SimPersonality>(
            [this](SimPersonality &p) { return stream(p).textBytes(); });
    }
    quint64 checksum()
    {
        return sim->with<SimPersonality>(
            [this](SimPersonality &p) { return stream(p).textChecksum(); });
    }

    // The casts are unchecked. They hold because the constructor chose the personality by the same
    // familyB flag, and settings is a const copy that cannot change afterwards.
    SimStreaming &stream(SimPersonality &p)
    {
        return settings.familyB ? static_cast<SimFamilyB &>(p).streaming
                                : static_cast<SimFamilyA &>(p).streaming;
    }

    const Settings settings;
    std::unique_ptr<SimMachine> sim;
    std::unique_ptr<Device> device;
    std::unique_ptr<SerialManager> engine;
};

struct Run
{
    double seconds = 0;
    qint64 bytes = 0;
    qint64 ticks = 0;
    // Stays false when the port could not be opened, so such a run counts as failed.
    bool exact = false;
};

// Streams one job from the first tick until the machine has taken in every
// byte; periodMs 0 ticks back to back, otherwise like the behaviours' timer
// (the next tick periodMs after the end of the previous one).
Run stream(const Settings &settings, int baud, const QString &job, int periodMs)
{
    Run run;
    Rig rig(settings);
    if (!rig.open(baud))
        return run;
    // rasterJob() chopped the last line end and the engine adds one, so the expected bytes include
    // it.
    const QByteArray bytes = job.toUtf8() + '\n';
    const quint64 expectedSum = SimStreaming::checksum(bytes.constData(), bytes.size());
    rig.engine->queueGcodeLine(job);

    // Started after the job is queued, so the cost of queueing is not part of the throughput.
    QElapsedTimer timer;
    timer.start();
    const qint64 limitMs = 15 * 60 * 1000;
    while (!rig.engine->isQueueEmpty() && timer.elapsed() < limitMs) {
        rig.tick();
        ++run.ticks;
        if (periodMs > 0) {
            QEventLoop loop;
            QTimer::singleShot(periodMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    // An empty queue only means that the engine has handed everything on; bytes may still be under
    // way. Both loops share the 15-minute limit, and running out of time leaves the count short,
    // so exact becomes false.
    while (rig.received() < bytes.size() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.bytes = rig.received();
    run.exact = run.bytes == bytes.size() && rig.checksum() == expectedSum;
    return run;
}

void reportRun(const Settings &settings, int baud, int periodMs, qint64 size, const Run &run)
{
    const double rate = run.seconds > 0 ? double(run.bytes) / run.seconds : 0;
    std::printf("  %-13s %-8s %-14s %7.2f MB %8.2f s %10.0f B/s", settings.name,
                baud ? qPrintable(QString::number(baud)) : "unpaced",
                periodMs ? "5 ms ticks" : "back to back", double(size) / MB, run.seconds, rate);
    // A byte takes ten bits on the line with its start and stop bits, so 115200 baud carries 11520
    // B/s at best.
    if (baud)
        std::printf("  %5.1f %% of line rate", 100.0 * rate / (baud / 10.0));
    std::printf("  %s\n", run.exact ? "byte-exact" : "MISMATCH");
    std::fflush(stdout);
}

bool throughput()
{
    std::printf("Throughput (raster job, G1 lines of ~19 bytes):\n");
    bool ok = true;
    // Baud 0 is unpaced. The paced sizes are matched to their speeds: 128 KiB at 11520 B/s and 1
    // MB at 92160 B/s both need about 11.4 s at scale 1.
    const struct
    {
        int baud;
        qint64 size;
    } paces[] = {{0, 20 * MB}, {115200, 128 * 1024}, {921600, 1 * MB}};
    for (const Settings &settings : {FamilyA, FamilyB}) {
        for (const auto &pace : paces) {
            const qint64 size = scaled(pace.size);
            const Run run = stream(settings, pace.baud, rasterJob(size), 0);
            reportRun(settings, pace.baud, 0, size, run);
            // The run comes before this test, so a mismatch does not keep the remaining cases from
            // running.
            ok = ok && run.exact;
        }
    }
    std::printf("At the behaviours' 5 ms tick period:\n");
    for (const Settings &settings : {FamilyA, FamilyB}) {
        for (const int baud : {0, settings.lineBaud}) {
            const qint64 size = scaled(settings.familyB ? 256 * 1024 : 64 * 1024);
            const Run run = stream(settings, baud, rasterJob(size), 5);
            reportRun(settings, baud, 5, size, run);
            std::printf("    %.0f bytes per tick on average\n",
                        run.ticks ? double(run.bytes) / double(run.ticks) : 0.0);
            ok = ok && run.exact;
        }
    }
    return ok;
}

// CPU time of the same tick work with a short and a long queue. The two
// engines take turns in batches, so a change in the machine's load hits both.
void scaling()
{
    std::printf("Scaling (CPU time of the ticking thread per tick, family A settings):\n");
    const qint64 sizes[] = {scaled(1 * MB), scaled(50 * MB)};
    Rig shortRig(FamilyA);
    Rig longRig(FamilyA);
    Rig *rigs[] = {&shortRig, &longRig};
    for (int i = 0; i < 2; ++i) {
        if (!rigs[i]->open(0))
            return;
        rigs[i]->engine->queueGcodeLine(rasterJob(sizes[i]));
        // Warm-up ticks, left out of the CPU figures, though their bytes are included in the "MB
        // written" printed below.
        for (int t = 0; t < 200; ++t)
            rigs[i]->tick();
    }
    const int rounds = 10;
    const int batch = 500;
    double cpu[2] = {0, 0};
    int ticks[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            const double start = threadCpuSeconds();
            // The short queue may run dry within a batch; ticks counts only those really made, so
            // the average stays right.
            for (int t = 0; t < batch && !rigs[i]->engine->isQueueEmpty(); ++t, ++ticks[i])
                rigs[i]->tick();
            cpu[i] += threadCpuSeconds() - start;
        }
    }
    double perTick[2];
    for (int i = 0; i < 2; ++i) {
        perTick[i] = ticks[i] ? cpu[i] / ticks[i] : 0.0;
        std::printf("  %6.1f MB queue: %7.2f us per tick (%d ticks, %.1f MB written)\n",
                    double(sizes[i]) / MB, perTick[i] * 1e6, ticks[i],
                    double(rigs[i]->received()) / MB);
    }
    // A ratio near 1 means that the cost of a tick does not depend on the queue's length.
    std::printf("  ratio long / short: %.2f\n", perTick[0] > 0 ? perTick[1] / perTick[0] : 0.0);
}

void memory()
{
    std::printf("Memory while a 50 MB job streams (family A settings, unpaced):\n");
    const qint64 size = scaled(50 * MB);
    Rig rig(FamilyA);
    if (!rig.open(0))
        return;
    // Settles the connection first, so that its own memory falls into the baseline.
    for (int i = 0; i < 50; ++i)
        rig.tick();
    const qint64 baseline = statusKiB("VmHWM:");
    const qint64 baselineRss = statusKiB("VmRSS:");

    QString job = rasterJob(size);
    // Taken before the text is moved into the engine, as job must not be read after that.
    const qint64 jobBytes = job.size(); // ASCII: one byte per character in UTF-8
    const qint64 withText = statusKiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    rig.engine->queueGcodeLine(std::move(job));
    const double queueSeconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 queuePeak = statusKiB("VmHWM:");
    const qint64 queued = statusKiB("VmRSS:");

    // Without a reset, the peak reached while queueing would hide the one while streaming; if it
    // fails, the current resident size stands in.
    const bool peakReset = resetPeak();
    timer.restart();
    while (timer.elapsed() < 5000 && !rig.engine->isQueueEmpty())
        rig.tick();
    const qint64 streamed = rig.received();
    const qint64 streamPeak = peakReset ? statusKiB("VmHWM:") : statusKiB("VmRSS:");

    // Expresses KiB as a multiple of the job: 102400 KiB for a 50 MB job gives 2.00, which is what
    // a QString's two bytes per character cost.
    const auto times = [jobBytes](qint64 kib) { return double(kib) * 1024.0 / double(jobBytes); };
    std::printf("  job: %.1f MB of text (%.1f MB as the caller's QString)\n", double(jobBytes) / MB,
                2.0 * double(jobBytes) / MB);
    std::printf("  caller's text built:          +%7.1f MB  (%.2f x job)\n",
                double(withText - baselineRss) / 1024, times(withText - baselineRss));
    // Compared with the earlier peak rather than the earlier resident size, so a high mark left
    // from start-up is not counted as growth.
    std::printf("  queueGcodeLine took %.3f s; peak during it: +%7.1f MB  (%.2f x job)\n",
                queueSeconds, double(queuePeak - baseline) / 1024, times(queuePeak - baseline));
    std::printf("  queued, caller's text released: +%7.1f MB  (%.2f x job)\n",
                double(queued - baselineRss) / 1024, times(queued - baselineRss));
    std::printf("  peak while streaming %.1f MB for %.1f s: +%7.1f MB  (%.2f x job)%s\n",
                double(streamed) / MB, double(timer.elapsed()) / 1000,
                double(streamPeak - baselineRss) / 1024, times(streamPeak - baselineRss),
                peakReset ? "" : "  (resident now; peak reset unavailable)");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Parts may be named on the command line; all of them run by default.
    const QStringList parts = app.arguments().mid(1);
    const auto wanted = [&parts](const char *part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };
    // Memory goes first because VmHWM only rises until it is reset; the peak of another part would
    // lift the baseline and mask the growth.
    if (wanted("memory"))
        memory();
    if (wanted("scaling"))
        scaling();
    // Only throughput decides the exit code; when it is not asked for, it is skipped and counts as
    // passed.
    const bool ok = !wanted("throughput") || throughput();
    return ok ? 0 : 1;
}
