// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef STALLPROBE_H
#define STALLPROBE_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// How long the thread's event loop was kept from its events: a timer asks
// every PeriodMs, and the longest gap between two of its calls beyond that
// period is the worst stall.
class StallProbe : public QObject
{
    Q_OBJECT

public:
    static constexpr int PeriodMs = 10;

    explicit StallProbe(QObject *parent = nullptr);
    void start();
    void stop();
    double worstMs() const { return worst; }

private:
    void tick();

    QTimer timer;
    QElapsedTimer clock;
    qint64 lastNs = 0;
    double worst = 0;
};

#endif // STALLPROBE_H
