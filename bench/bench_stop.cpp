// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Stop latency: from the facade's stop() on the GUI thread to the stop byte
// arriving at the machine, while a job or a maintenance move streams at the
// line rate, for both families, with the machine loaded (one thread per core
// spinning beside the program). Prints the median and the worst of
// LENSIVO_STOP_TRIALS (default 200) stops per case; the goal is a worst case
// of at most 50 ms.
#include "benchtools.h"
#include "machine/machine.h"
#include "simcamera.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using BenchTools::rasterJob;
using BenchTools::waitFor;

struct Figures
{
    double medianMs = 0;
    double worstMs = 0;
    int trials = 0;
};

// Stops a job (or a maintenance move) again and again, each time once the
// machine has received some of it.
Figures measure(char family, bool maintenance, int trials)
{
    SimPorts ports;
    SimMachine *sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
    if (!sim)
        qFatal("cannot start the simulated machine: %s", qPrintable(ports.lastError()));
    sim->setBaudRate(family == 'A' ? 115200 : 921600);
    Machine machine;
    if (!waitFor(
            [&] { return machine.isConnected() && machine.activity() == MachineActivity::Idle; },
            20000))
        qFatal("the machine did not connect");
    // The family-A check and the first switches are over.
    BenchTools::runEventLoop(family == 'A' ? 4000 : 500);

    const QString job = QString::fromLatin1(rasterJob(20000));
    std::vector<double> latencies;
    for (int trial = 0; trial < trials; ++trial) {
        if (!waitFor([&] { return machine.activity() == MachineActivity::Idle; }, 20000))
            qFatal("the machine did not come to rest");
        sim->clearReceived();
        if (maintenance)
            machine.maintenance(job);
        else
            machine.start(job);
        // Stop somewhere in the first few hundred bytes of streaming.
        const int after = 200 + (trial * 37) % 600;
        if (!waitFor([&] { return sim->received().size() > after; }, 20000, 1)) {
            std::fprintf(stderr, "stuck at trial %d: activity %d, received %s\n", trial,
                         int(machine.activity()), sim->received().toPercentEncoding().constData());
            qFatal("the job did not stream");
        }
        sim->watchFor('!');
        const qint64 stoppedUs = SimCamera::steadyUs();
        machine.stop();
        // The simulator notes the stop byte's arrival on its own thread; the
        // GUI thread only waits for the note.
        QElapsedTimer clock;
        clock.start();
        while (sim->receivedAtUs() < 0) {
            if (clock.elapsed() > 10000)
                qFatal("the stop did not arrive");
            QThread::msleep(1);
        }
        latencies.push_back((sim->receivedAtUs() - stoppedUs) / 1e3);
        QCoreApplication::processEvents();
    }
    Figures figures;
    figures.trials = int(latencies.size());
    figures.medianMs = BenchTools::median(latencies);
    for (const double ms : latencies)
        figures.worstMs = std::max(figures.worstMs, ms);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int trials = qEnvironmentVariableIsSet("LENSIVO_STOP_TRIALS")
        ? qEnvironmentVariableIntValue("LENSIVO_STOP_TRIALS")
        : 200;

    // The machine loaded: every core busy beside the program
    // (LENSIVO_STOP_LOAD=0 leaves it idle).
    std::atomic<bool> loading {true};
    std::vector<std::thread> load;
    const unsigned spinners = qEnvironmentVariableIsSet("LENSIVO_STOP_LOAD")
        ? unsigned(qEnvironmentVariableIntValue("LENSIVO_STOP_LOAD"))
        : std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < spinners; ++i)
        load.emplace_back([&loading] {
            volatile unsigned long spin = 0;
            while (loading.load(std::memory_order_relaxed))
                spin = spin + 1;
        });

    std::printf("Stop latency, facade stop() to the stop byte at the machine, %d stops each,\n"
                "%u spinning threads beside the program (goal: worst <= 50 ms)\n\n",
                trials, unsigned(load.size()));
    std::printf("%-34s %10s %10s\n", "case", "median ms", "worst ms");
    bool met = true;
    for (const char family : {'A', 'B'}) {
        for (const bool maintenance : {false, true}) {
            const Figures f = measure(family, maintenance, trials);
            const QString name = QStringLiteral("family %1, %2")
                                     .arg(QLatin1Char(family))
                                     .arg(maintenance ? QStringLiteral("maintenance move")
                                                      : QStringLiteral("job"));
            std::printf("%-34s %10.2f %10.2f\n", qPrintable(name), f.medianMs, f.worstMs);
            std::fflush(stdout);
            met = met && f.worstMs <= 50.0;
        }
    }
    loading = false;
    for (std::thread &t : load)
        t.join();
    std::printf("\nworst case within 50 ms: %s\n", met ? "yes" : "no");
    return 0;
}
