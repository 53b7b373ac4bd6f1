// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "stallprobe.h"

#include <algorithm>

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
    clock.start();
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
    worst = std::max(worst, (now - lastNs) / 1e6 - PeriodMs);
    lastNs = now;
}
