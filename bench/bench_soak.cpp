// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Soak: the main window and a simulated family-B machine, unplugged at a
// random moment and plugged back, trial after trial (200 by default; the
// first argument changes it). The trials take turns: during a capture loop,
// during a streamed job, during a firmware update, and during the probe that
// recognises the machine. Every trial must end with the machine recognised
// again and the window consistent ("Connected", the capture button enabled,
// unchecked and reading "Start"); the heap memory in use, open file
// descriptors and threads of the process after the last trial must stay
// within a small margin of those after the first. Resident memory is printed
// beside them. Prints the figures; exits non-zero when a
// trial failed or a resource grew beyond its margin. Not run in CI
// (`make soak`: a few minutes).
#include "app/mainwindow.h"
#include "benchtools.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"
#include "srecordwriter.h"
#include "vision/heaptuning.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

constexpr int DefaultTrials = 200;
constexpr quint32 Seed = 20261215;
// Ceilings for a step; far beyond what a step takes, so that only a machine
// that is never recognised again, or a window that never follows, fails.
constexpr int ConnectTimeoutMs = 30000;
constexpr int DisconnectTimeoutMs = 15000;
// Growth allowed between the first and the last trial. The heap in use may
// move by a few pages; a descriptor or a thread more is a leak.
constexpr double HeapMarginMb = 8.0;
constexpr int FdMargin = 0;
constexpr int ThreadMargin = 0;

enum Moment { DuringCapture, DuringJob, DuringUpdate, DuringProbe, Moments };
const char *const MomentNames[Moments] = {"capture", "streamed job", "firmware update", "probe"};

struct Resources
{
    // Resident memory as the system counts it, after the heap handed back
    // what it could; and the heap memory the program holds (allocated and
    // not freed), which is where a leak shows. Resident memory also counts
    // free pieces of memory the allocator keeps in its per-thread arenas:
    // every connection runs on a new thread, so it fills up over the first
    // hundred or so trials and then stays.
    double rssMb = 0;
    double heapMb = 0;
    int fds = 0;
    int threads = 0;
};

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1
        ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
        : 0;
}

Resources measure()
{
    Resources r;
    malloc_trim(0);
    r.rssMb = residentMb();
    const struct mallinfo2 heap = mallinfo2();
    r.heapMb = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
    r.fds = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Threads:"))
                r.threads = line.mid(8).trimmed().toInt();
        }
    }
    return r;
}

// Gives the soak the window's facade, as the window's own buttons reach it.
class SoakWindow : public MainWindow
{
public:
    Machine *facade() const { return machine; }
};

class Soak
{
public:
    Soak(SoakWindow &window, SimMachine &sim)
        : window(window)
        , sim(sim)
        , label(window.findChild<QLabel *>(QStringLiteral("connectionStateLabel")))
        , button(window.findChild<QPushButton *>(QStringLiteral("captureButton")))
        , random(Seed)
    {
        for (int i = 0; i < 20000; ++i)
            job += QStringLiteral("G1 X%1 Y%2 F3000\n").arg(i % 400).arg((i * 7) % 300);
    }

    bool connectedAndConsistent() const
    {
        return window.facade()->isConnected() && window.facade()->machineType() == Pellum
            && label->text() == QLatin1String("Connected") && button->isEnabled()
            && !button->isChecked() && button->text() == QLatin1String("Start");
    }

    bool disconnectedAndConsistent() const
    {
        return !window.facade()->isConnected() && label->text() == QLatin1String("Disconnected")
            && !button->isEnabled() && !button->isChecked();
    }

    // One trial from a recognised machine: the activity, the unplug at a
    // random moment of it, the plug back; true when the machine is
    // recognised again and the window consistent.
    bool trial(Moment moment, QString *failure)
    {
        const int delayMs = int(random.bounded(moment == DuringProbe ? 300 : 2000));
        switch (moment) {
        case DuringCapture:
            button->click();
            if (label->text() != QLatin1String("Capturing"))
                return fail(failure, "the capture did not start");
            break;
        case DuringJob:
            window.facade()->start(job);
            break;
        case DuringUpdate:
            // The simulator runs in this process and keeps a transcript of
            // every update for the tests; only this one's is of interest.
            sim.with<SimFamilyB>([](SimFamilyB &b) { b.flash.clear(); });
            emit window.facade()->firmwareUpdate();
            break;
        case DuringProbe:
            // Unplugged once, plugged back; the cut below falls into the probe.
            sim.unplug();
            if (!BenchTools::waitFor([this] { return disconnectedAndConsistent(); },
                                     DisconnectTimeoutMs))
                return fail(failure, "not shown as disconnected before the probe");
            sim.plugIn();
            break;
        default:
            break;
        }
        BenchTools::runEventLoop(delayMs);
        sim.unplug();
        // A probe cut short recognised nothing: the window simply stays
        // disconnected.
        if (!BenchTools::waitFor([this] { return disconnectedAndConsistent(); },
                                 DisconnectTimeoutMs))
            return fail(failure, "not shown as disconnected after the unplug");
        BenchTools::runEventLoop(int(random.bounded(200)));
        sim.plugIn();
        if (!BenchTools::waitFor([this] { return connectedAndConsistent(); }, ConnectTimeoutMs))
            return fail(failure, "not recognised again, or the window inconsistent");
        return true;
    }

    // One whole picture shown and the loop stopped, so that the window holds
    // its pictures and buffers before the first figure is taken.
    bool showOnePicture()
    {
        int pictures = 0;
        const QMetaObject::Connection counting
            = QObject::connect(window.facade(), &Machine::captured,
                               [&pictures](const QImage &image, CaptureError error) {
                                   if (error == NoCaptureError && !image.isNull())
                                       ++pictures;
                               });
        button->click();
        const bool shown
            = BenchTools::waitFor([&pictures] { return pictures > 0; }, ConnectTimeoutMs);
        QObject::disconnect(counting);
        button->click();
        return shown
            && BenchTools::waitFor([this] { return connectedAndConsistent(); }, ConnectTimeoutMs);
    }

    QString windowState() const
    {
        return QStringLiteral("label \"%1\", button %2 %3 \"%4\", facade %5")
            .arg(label->text(), button->isEnabled() ? "enabled" : "disabled",
                 button->isChecked() ? "checked" : "unchecked", button->text(),
                 window.facade()->isConnected() ? "connected" : "not connected");
    }

private:
    static bool fail(QString *failure, const char *what)
    {
        *failure = QString::fromLatin1(what);
        return false;
    }

    SoakWindow &window;
    SimMachine &sim;
    QLabel *label;
    QPushButton *button;
    QRandomGenerator random;
    QString job;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program's main sets it.
    HeapTuning::keepFrameBuffersInHeap();
    const int trials = argc > 1 ? qMax(2, QByteArray(argv[1]).toInt()) : DefaultTrials;
    // Lost ports and refused transfers are expected here by the hundred.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary directory");
    // Small images, so that an update is a second or two and the unplug
    // falls into its every stage.
    const QByteArray controllerData = SRecordWriter::randomBytes(64 * 1024, 1);
    BenchTools::registerFirmwareImages(
        dir.path(), SRecordWriter::sRecordImage({{0x08010000, controllerData}}, 32, "soak"),
        SRecordWriter::randomBytes(64 * 1024, 2));

    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    if (!sim)
        qFatal("simulator failed: %s", qPrintable(ports.lastError()));
    // The machine's own line speed, so that transfers take their real time.
    sim->setBaudRate(921600);
    sim->setKeepReceived(false);
    // The simulated camera encodes each of its pictures at first use and
    // keeps it; encoded up front, they are not counted as the program's
    // memory growing.
    sim->with<SimFamilyB>([](SimFamilyB &firmware) { firmware.camera.prepare(); });

    SoakWindow window;
    window.show();
    Soak soak(window, *sim);
    if (!BenchTools::waitFor([&soak] { return soak.connectedAndConsistent(); }, ConnectTimeoutMs))
        qFatal("the machine was not recognised at the start");
    if (!soak.showOnePicture())
        qFatal("no picture before the trials");

    QElapsedTimer clock;
    clock.start();
    Resources first, firstRound, last, peak;
    int failures = 0;
    int failuresBy[Moments] = {};
    for (int i = 0; i < trials; ++i) {
        const Moment moment = Moment(i % Moments);
        QString failure;
        if (!soak.trial(moment, &failure)) {
            ++failures;
            ++failuresBy[moment];
            std::printf("trial %d (%s) failed: %s; %s\n", i + 1, MomentNames[moment],
                        qPrintable(failure), qPrintable(soak.windowState()));
            // Start the next trial from a recognised machine again.
            sim->plugIn();
            BenchTools::waitFor([&soak] { return soak.connectedAndConsistent(); },
                                ConnectTimeoutMs);
        }
        const Resources now = measure();
        if (i == 0)
            first = now;
        if (i == Moments - 1)
            firstRound = now;
        last = now;
        peak.rssMb = qMax(peak.rssMb, now.rssMb);
        peak.heapMb = qMax(peak.heapMb, now.heapMb);
        peak.fds = qMax(peak.fds, now.fds);
        peak.threads = qMax(peak.threads, now.threads);
        if ((i + 1) % 20 == 0) {
            std::printf("%d trials, %d failed, %.0f s, resident %.1f MB, heap in use %.1f MB\n",
                        i + 1, failures, clock.elapsed() / 1000.0, now.rssMb, now.heapMb);
            std::fflush(stdout);
        }
    }

    const double heapGrowth = last.heapMb - first.heapMb;
    const int fdGrowth = last.fds - first.fds;
    const int threadGrowth = last.threads - first.threads;
    std::printf("soak: %d trials in %.0f s (seed %u), %d failed (capture %d, job %d, update %d, "
                "probe %d)\n",
                trials, clock.elapsed() / 1000.0, Seed, failures, failuresBy[DuringCapture],
                failuresBy[DuringJob], failuresBy[DuringUpdate], failuresBy[DuringProbe]);
    std::printf("heap in use: %.1f MB after the first trial, %.1f MB after the last "
                "(growth %+.1f MB, peak %.1f MB, margin %.0f MB)\n",
                first.heapMb, last.heapMb, heapGrowth, peak.heapMb, HeapMarginMb);
    std::printf("resident memory: %.1f MB after the first trial, %.1f MB after the first round "
                "of the four kinds, %.1f MB after the last (peak %.1f MB)\n",
                first.rssMb, firstRound.rssMb, last.rssMb, peak.rssMb);
    std::printf("open file descriptors: %d -> %d (growth %+d, peak %d)\n", first.fds, last.fds,
                fdGrowth, peak.fds);
    std::printf("threads: %d -> %d (growth %+d, peak %d)\n", first.threads, last.threads,
                threadGrowth, peak.threads);
    const bool flat
        = heapGrowth <= HeapMarginMb && fdGrowth <= FdMargin && threadGrowth <= ThreadMargin;
    std::printf("%s\n", failures == 0 && flat ? "PASS" : "FAIL");
    return failures == 0 && flat ? 0 : 1;
}
