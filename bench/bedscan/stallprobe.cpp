// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "stallprobe.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

qint64 threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The time this thread has waited ready to run on a core (ns), -1 when
// the kernel does not say.
qint64 threadQueuedNs()
{
    FILE *file = std::fopen("/proc/thread-self/schedstat", "r");
    if (!file)
        return -1;
    unsigned long long running = 0, waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    return read == 2 ? qint64(waiting) : -1;
}

} // namespace

StallProbe::StallProbe(QObject *parent)
    : QObject(parent)
{
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(PeriodMs);
    connect(&timer, &QTimer::timeout, this, &StallProbe::tick);
}

void StallProbe::start()
{
    worst = 0;
    worstAt = 0;
    worstBusy = 0;
    worstQueued = 0;
    stalls.clear();
    clock.start();
    lastCpuNs = threadCpuNs();
    lastQueuedNs = threadQueuedNs();
    lastNs = 0;
    timer.start();
}

void StallProbe::stop()
{
    timer.stop();
}

void StallProbe::tick()
{
    const qint64 now = clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    const qint64 queued = threadQueuedNs();
    const double stall = (now - lastNs) / 1e6 - PeriodMs;
    if (stall > worst) {
        worst = stall;
        worstAt = now / 1e6;
        worstBusy = (cpu - lastCpuNs) / 1e6;
        worstQueued = queued >= 0 && lastQueuedNs >= 0 ? (queued - lastQueuedNs) / 1e6 : -1;
    }
    lastCpuNs = cpu;
    lastQueuedNs = queued;
    if (stall > 1)
        stalls.push_back(stall);
    lastNs = now;
}

int StallProbe::stallsOver(double limitMs) const
{
    return int(
        std::count_if(stalls.begin(), stalls.end(), [limitMs](double s) { return s > limitMs; }));
}
