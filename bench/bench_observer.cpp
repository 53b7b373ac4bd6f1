// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The connection observer's cost and speed: CPU use while it scans with no
// machine attached, the cost of one listing of the system's serial ports, and
// how long a machine that appears takes to be announced, alone and beside a
// device that never answers.
#include "benchtools.h"
#include "connection/connectionobserver.h"
#include "connection/portlist.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simmachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

using BenchTools::median;
using BenchTools::runEventLoop;

// Process CPU time used while the event loop runs for ms, as a share of one
// core.
double cpuShare(int ms)
{
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    runEventLoop(ms);
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    return cpu / (double(wall.nsecsElapsed()) / 1e9);
}

// From the machine's port appearing to `connected` on the GUI thread.
double detectionLatencyMs(const std::function<std::unique_ptr<SimPersonality>()> &personality,
                          const QString &description)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttySIM"));
    qputenv(PortList::EnvironmentVariable, QFile::encodeName(link + '=' + description));

    auto observer = std::make_unique<ConnectionObserver>();
    runEventLoop(300); // scanning, nothing listed yet

    QEventLoop loop;
    QElapsedTimer clock;
    double latency = -1;
    QObject::connect(observer.get(), &ConnectionObserver::connected, &loop, [&] {
        latency = double(clock.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    SimMachine machine(personality());
    clock.start();
    if (!machine.start(link))
        return -1;
    loop.exec();
    observer.reset();
    machine.stop();
    qunsetenv(PortList::EnvironmentVariable);
    return latency;
}

// A family-B machine beside a device described "STM32 Virtual ComPort" that
// opens and never answers: from the machine's port appearing to `connected`.
// Either both are there when the observer starts, so that the machine waits
// for the young family-A probe to have its chance, or the machine is plugged
// in while the silent port's probe is well under way.
double silentNeighbourLatencyMs(bool pluggedInLater)
{
    QTemporaryDir dir;
    const QString silentLink = dir.filePath(QStringLiteral("ttySILENT"));
    const QString machineLink = dir.filePath(QStringLiteral("ttySIM"));
    auto quiet = std::make_unique<SimFamilyA>();
    quiet->silent = true;
    SimMachine silent(std::move(quiet));
    if (!silent.start(silentLink))
        return -1;
    qputenv(
        PortList::EnvironmentVariable,
        QFile::encodeName(silentLink + "=STM32 Virtual ComPort;" + machineLink + "=VovereZarid"));

    SimMachine machine(std::make_unique<SimFamilyB>());
    QElapsedTimer clock;
    std::unique_ptr<ConnectionObserver> observer;
    if (pluggedInLater) {
        observer = std::make_unique<ConnectionObserver>();
        BenchTools::waitFor([&silent] { return silent.isPeerOpen(); }, 5000);
        runEventLoop(2000);
        clock.start();
        if (!machine.start(machineLink))
            return -1;
    } else {
        if (!machine.start(machineLink))
            return -1;
        clock.start();
        observer = std::make_unique<ConnectionObserver>();
    }
    QEventLoop loop;
    double latency = -1;
    QObject::connect(observer.get(), &ConnectionObserver::connected, &loop, [&] {
        latency = double(clock.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QTimer::singleShot(40000, &loop, &QEventLoop::quit);
    loop.exec();
    observer.reset();
    machine.stop();
    silent.stop();
    qunsetenv(PortList::EnvironmentVariable);
    return latency;
}

void reportSilentNeighbour(QTextStream &out)
{
    constexpr int Runs = 5;
    for (const bool later : {false, true}) {
        std::vector<double> runs;
        for (int i = 0; i < Runs; ++i)
            runs.push_back(silentNeighbourLatencyMs(later));
        out << "family B beside a silent STM32 Virtual ComPort device, "
            << (later ? "plugged in while the silent port is probed" : "both there at the start")
            << ": median " << QString::number(median(runs), 'f', 1) << " ms (runs:";
        for (double run : runs)
            out << ' ' << QString::number(run, 'f', 1);
        out << ")\n";
        out.flush();
    }
}

void reportLatency(QTextStream &out, const char *label,
                   const std::function<std::unique_ptr<SimPersonality>()> &personality,
                   const QString &description)
{
    constexpr int Runs = 5;
    std::vector<double> runs;
    for (int i = 0; i < Runs; ++i)
        runs.push_back(detectionLatencyMs(personality, description));
    out << "detection latency, " << label << ": median " << QString::number(median(runs), 'f', 1)
        << " ms (runs:";
    for (double run : runs)
        out << ' ' << QString::number(run, 'f', 1);
    out << ")\n";
    out.flush();
}

// One listing of the system's ports; the first call, which loads udev, is
// left out.
void reportListingCost(QTextStream &out)
{
    QSerialPortInfo::availablePorts();
    std::vector<double> cpuMs, wallMs;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer wall;
        const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        wall.start();
        QSerialPortInfo::availablePorts();
        cpuMs.push_back((cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) * 1e3);
        wallMs.push_back(double(wall.nsecsElapsed()) / 1e6);
    }
    out << "QSerialPortInfo::availablePorts(): " << QString::number(median(cpuMs), 'f', 2)
        << " ms CPU, " << QString::number(median(wallMs), 'f', 2)
        << " ms wall per call (median of 50)\n";
    out.flush();
}

// The same listing at every 5 ms step, as a scan without a cache would do.
void reportUncachedScan(QTextStream &out)
{
    QTimer naive;
    QObject::connect(&naive, &QTimer::timeout, [] { QSerialPortInfo::availablePorts(); });
    naive.start(5);
    runEventLoop(500);
    const double share = cpuShare(3000);
    out << "listing at every 5 ms step (no cache): " << QString::number(share * 100, 'f', 1)
        << " % of one core over 3 s\n";
    out.flush();
}

// What any thread costs that wakes every 5 ms and does nothing: the floor
// under the idle observer.
void reportTimerFloor(QTextStream &out, int seconds)
{
    QThread thread;
    auto *timer = new QTimer;
    timer->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, timer, [timer] { timer->start(5); });
    QObject::connect(&thread, &QThread::finished, timer, &QObject::deleteLater);
    thread.start();
    runEventLoop(500);
    const double share = cpuShare(seconds * 1000);
    thread.quit();
    thread.wait();
    out << "reference: a thread with an empty 5 ms timer: " << QString::number(share * 100, 'f', 2)
        << " % of one core over " << seconds << " s\n";
    out.flush();
}

// Context switches summed over the process's threads (voluntary and not):
// every wakeup of a thread counts.
qint64 contextSwitches()
{
    qint64 total = 0;
    const QStringList tasks
        = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:")
                || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

struct Load
{
    double coreShare;
    double wakeupsPerSecond;
};

Load measureLoad(int ms)
{
    const qint64 switches0 = contextSwitches();
    QElapsedTimer wall;
    wall.start();
    const double share = cpuShare(ms);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    return {share, double(contextSwitches() - switches0) / seconds};
}

// A device with the right USB description that answers with a wrong banner,
// or answers nothing at all, sits on the port: the observer's cost beyond the
// simulator's own (measured first, alone), and how often it probes the port.
// A silent device keeps a probe under way 30 s of every 30.5 to 32 s.
void reportForeignDevice(QTextStream &out, int seconds, bool silent)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttySIM"));
    auto personality = std::make_unique<SimFamilyA>(QStringLiteral("GenericGrbl"));
    personality->silent = silent;
    SimMachine machine(std::move(personality));
    if (!machine.start(link))
        return;
    runEventLoop(300);
    const Load alone = measureLoad(seconds * 1000);
    qputenv(PortList::EnvironmentVariable, QFile::encodeName(link + "=STM32 Virtual ComPort"));
    auto observer = std::make_unique<ConnectionObserver>();
    runEventLoop(3000); // past the first, short back-offs
    // A silent device is measured on its second probe, which follows a
    // refusal: the port's back-off record stands while it runs.
    if (silent)
        BenchTools::waitFor([&machine] { return machine.openCount() >= 2; }, 40000);
    const int opens0 = machine.openCount();
    const Load with = measureLoad(seconds * 1000);
    const int probes = machine.openCount() - opens0;
    observer.reset();
    machine.stop();
    qunsetenv(PortList::EnvironmentVariable);
    out << (silent ? "silent device" : "foreign device (wrong banner)") << " on the port, over "
        << seconds << " s: observer "
        << QString::number((with.coreShare - alone.coreShare) * 100, 'f', 2) << " % of one core, "
        << QString::number(with.wakeupsPerSecond - alone.wakeupsPerSecond, 'f', 1) << " wakeups/s, "
        << QString::number(double(probes) / seconds, 'f', 2)
        << " probes/s (simulator alone: " << QString::number(alone.coreShare * 100, 'f', 2)
        << " %, " << QString::number(alone.wakeupsPerSecond, 'f', 1) << " wakeups/s)\n";
    out.flush();
}

void reportIdleObserver(QTextStream &out, int seconds)
{
    const int systemPorts = QSerialPortInfo::availablePorts().size();
    auto observer = std::make_unique<ConnectionObserver>();
    runEventLoop(1000);
    const Load load = measureLoad(seconds * 1000);
    out << "idle observer, no machine, " << systemPorts
        << " system port(s) listed: " << QString::number(load.coreShare * 100, 'f', 2)
        << " % of one core, " << QString::number(load.wakeupsPerSecond, 'f', 1)
        << " wakeups/s (all threads) over " << seconds << " s\n";
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The observer's debug lines (a closed device reporting NotOpenError as
    // it is destroyed) are no figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QTextStream out(stdout);
    qunsetenv(PortList::EnvironmentVariable);

    // "idle [SECONDS]": only the idle figure, for profiling.
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("idle")) {
        const int seconds = qMax(1, arguments.value(2, QStringLiteral("10")).toInt());
        reportIdleObserver(out, seconds);
        reportTimerFloor(out, seconds);
        return 0;
    }
    // "silent": only the silent-neighbour figures.
    if (arguments.value(1) == QLatin1String("silent")) {
        reportSilentNeighbour(out);
        return 0;
    }
    // "foreign [SECONDS]": only the foreign- and silent-device figures.
    if (arguments.value(1) == QLatin1String("foreign")) {
        const int seconds = qMax(1, arguments.value(2, QStringLiteral("10")).toInt());
        reportForeignDevice(out, seconds, false);
        reportForeignDevice(out, seconds, true);
        return 0;
    }

    out << "system serial ports listed: " << QSerialPortInfo::availablePorts().size() << "\n";
    reportListingCost(out);
    reportUncachedScan(out);
    reportIdleObserver(out, 10);
    reportTimerFloor(out, 10);
    reportForeignDevice(out, 10, false);
    reportForeignDevice(out, 10, true);
    reportLatency(
        out, "family A (simulated machine sends its banner 20 ms after the open)",
        [] { return std::make_unique<SimFamilyA>(); }, QStringLiteral("STM32 Virtual ComPort"));
    reportLatency(
        out, "family A (banner at once)",
        [] {
            auto machine = std::make_unique<SimFamilyA>();
            machine->bannerDelayMs = 0;
            return machine;
        },
        QStringLiteral("STM32 Virtual ComPort"));
    reportLatency(
        out, "family B", [] { return std::make_unique<SimFamilyB>(); },
        QStringLiteral("VovereZarid"));
    reportSilentNeighbour(out);
    return 0;
}
