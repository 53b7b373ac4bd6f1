// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "stallprobe.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// Measures how late a periodic timer fires on the thread that called start(), and samples what
// that thread is blocked in meanwhile. Each tick() compares wall time, CPU time and run-queue time
// with the tick before and stores the time of its call in beat. The watcher thread reads beat and,
// when it gets too old, looks up the thread's system call in /proc. This function and the queue
// reading concern the calling thread, so they belong in start() and tick().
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

// A monotonic clock that reads the same from both threads, so the watcher can compare its own time
// with beat.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

StallProbe::StallProbe(QObject *parent)
    : QObject(parent)
{
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(PeriodMs);
    connect(&timer, &QTimer::timeout, this, &StallProbe::tick);
}

StallProbe::~StallProbe()
{
    stop();
}

// Must run on the thread to be measured, whose id is taken here. The id, beat and seenIn are set
// before the watcher starts, because it uses them at once.
void StallProbe::start()
{
    threadId = int(gettid());
    beat = steadyNs();
    seenIn.clear();
    watching = true;
    watcher = std::thread([this] { watch(); });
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

// The watcher sees the flag after its 5 ms sleep at the latest and is then joined, so seenIn can
// be read without a lock afterwards. A second call does nothing more.
void StallProbe::stop()
{
    timer.stop();
    watching = false;
    if (watcher.joinable())
        watcher.join();
}

void StallProbe::tick()
{
    beat = steadyNs();
    const qint64 now = clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    const qint64 queued = threadQueuedNs();
    // A tick 35 ms after the last one is a stall of 25 ms; one that comes slightly early gives a
    // negative value.
    const double stall = (now - lastNs) / 1e6 - PeriodMs;
    if (stall > worst) {
        worst = stall;
        worstAt = now / 1e6;
        worstBusy = (cpu - lastCpuNs) / 1e6;
        worstQueued = queued >= 0 && lastQueuedNs >= 0 ? (queued - lastQueuedNs) / 1e6 : -1;
    }
    lastCpuNs = cpu;
    lastQueuedNs = queued;
    // Delays up to 1 ms are not kept, so stallsOver() cannot count them even for a smaller limit.
    if (stall > 1)
        stalls.push_back(stall);
    lastNs = now;
}

int StallProbe::stallsOver(double limitMs) const
{
    return int(
        std::count_if(stalls.begin(), stalls.end(), [limitMs](double s) { return s > limitMs; }));
}

void StallProbe::watch()
{
    const QString path = QStringLiteral("/proc/self/task/%1/syscall").arg(threadId);
    qint64 looked = 0;
    while (watching) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const qint64 last = beat;
        // Each gap is sampled once: after a look, the same beat is skipped until the next tick
        // changes it, so a gap of 300 ms counts as one and not as dozens.
        if (last == looked || steadyNs() - last < qint64(WatchMs) * 1000000)
            continue;
        looked = last;
        QFile file(path);
        QString what = QStringLiteral("unknown");
        if (file.open(QIODevice::ReadOnly)) {
            // The first field is the system call's number, or "running" when the thread is not
            // blocked. A line starting with "202 " gives "202" and is counted as futex; the
            // numbers are those of x86-64 Linux, and one not in the table is kept as it is.
            what = QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0).trimmed();
            static const std::map<QString, QString> names {
                {QStringLiteral("0"), QStringLiteral("read")},
                {QStringLiteral("1"), QStringLiteral("write")},
                {QStringLiteral("7"), QStringLiteral("poll")},
                {QStringLiteral("202"), QStringLiteral("futex")},
                {QStringLiteral("232"), QStringLiteral("epoll_wait")},
                {QStringLiteral("271"), QStringLiteral("ppoll")}};
            const auto name = names.find(what);
            if (name != names.end())
                what = name->second;
        }
        ++seenIn[what];
    }
}

QString StallProbe::blockedIn() const
{
    QStringList parts;
    // The map keeps the names sorted, so the result reads like "futex 2, poll 1".
    for (const auto &entry : seenIn)
        parts << QStringLiteral("%1 %2").arg(entry.first).arg(entry.second);
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}
