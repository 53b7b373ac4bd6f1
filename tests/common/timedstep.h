// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef TIMEDSTEP_H
#define TIMEDSTEP_H

#include <functional>
#include <vector>

// One piece of work a benchmark times again and again: the wall time and the
// minor page faults (fresh memory touched) of each run.
class TimedStep
{
public:
    TimedStep(const char *name, std::function<void()> run);

    // Runs the work once; its measurements are kept only when record is set
    // (not during warm-up).
    void once(bool record);
    double medianMs() const;
    double medianFaults() const;
    // "  <name>   <median> ms", a line of a benchmark's table.
    void print() const;
    // The same line for a figure worked out from steps.
    static void printLine(const char *name, double ms);

    const char *name;

private:
    std::function<void()> run;
    std::vector<double> ms;
    std::vector<double> faults;
};

#endif // TIMEDSTEP_H
