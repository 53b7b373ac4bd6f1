// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef STALLPROBE_H
#define STALLPROBE_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

// How long the thread's event loop was kept from its events: a timer asks
// every PeriodMs, and the longest gap between two of its calls beyond that
// period is the worst stall. The thread's own CPU time in that gap, and the
// time it waited ready to run, tell whether its work held it up or the
// machine's cores were all taken; and a watcher thread looks, while a gap
// lasts over WatchMs, at what the kernel says the thread is doing (its
// system call).
class StallProbe : public QObject
{
    Q_OBJECT

public:
    static constexpr int PeriodMs = 10;
    static constexpr int WatchMs = 50;

    explicit StallProbe(QObject *parent = nullptr);
    ~StallProbe() override;
    void start();
    void stop();
    double worstMs() const { return worst; }
    // When the worst stall ended, from start() (ms), and how many went over
    // limitMs.
    double worstAtMs() const { return worstAt; }
    // The thread's own CPU time within the worst gap (ms): near the gap, it
    // was busy; near nothing, it waited for a core.
    double worstBusyMs() const { return worstBusy; }
    // The time within the worst gap the thread was ready to run but waited
    // for a core (the kernel's schedstat; -1 where the kernel keeps none).
    double worstQueuedMs() const { return worstQueued; }
    int stallsOver(double limitMs) const;
    // Per stall over WatchMs, what the thread was in once it passed
    // WatchMs ("futex", "poll", "running", a system call's number…), counted.
    // Read after stop().
    QString blockedIn() const;

private:
    void tick();
    void watch();

    QTimer timer;
    QElapsedTimer clock;
    qint64 lastNs = 0;
    double worst = 0;
    double worstAt = 0;
    double worstBusy = 0;
    double worstQueued = 0;
    qint64 lastCpuNs = 0;
    qint64 lastQueuedNs = 0;
    std::vector<double> stalls;
    // Shared with the watcher: the last tick (steady clock, ns).
    std::atomic<qint64> beat {0};
    std::atomic<bool> watching {false};
    int threadId = 0;
    std::thread watcher;
    std::map<QString, int> seenIn;
};

#endif // STALLPROBE_H
