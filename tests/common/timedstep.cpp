// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "timedstep.h"

#include "benchtools.h"

#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

// Times a piece of work and counts the minor page faults meanwhile, keeping both figures of each
// recorded run for the medians. The count is the whole process's, so faults of other threads
// during the run are included.
long minorFaults()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

} // namespace

TimedStep::TimedStep(const char *name, std::function<void()> run)
    : name(name)
    , run(std::move(run))
{
}

void TimedStep::once(bool record)
{
    QElapsedTimer timer;
    // Read before the timer starts, and again only after elapsed is taken, so that neither reading
    // adds to the measured time.
    const long faultsBefore = minorFaults();
    timer.start();
    run();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (record) {
        ms.push_back(elapsed);
        faults.push_back(double(minorFaults() - faultsBefore));
    }
}

double TimedStep::medianMs() const
{
    return BenchTools::median(ms);
}

double TimedStep::medianFaults() const
{
    return BenchTools::median(faults);
}

void TimedStep::print() const
{
    printLine(name, medianMs());
}

void TimedStep::printLine(const char *name, double ms)
{
    std::printf("  %-38s %8.3f ms\n", name, ms);
}
