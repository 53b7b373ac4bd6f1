// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef HEADPOSITION_H
#define HEADPOSITION_H

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QString>

#include <utility>

class Machine;

// What the camera runs (the calibration and the bed scan) share when they
// send the head somewhere and wait for it: where the machine last reported
// it, the hundredth of a millimetre positions go to the machine in, and the
// hand-over of their picture maths to a worker thread.
class HeadPosition
{
public:
    // The head as the machine last reported it.
    static QPointF of(const Machine &machine);
    // Head positions go to the machine to a hundredth of a millimetre.
    static QPointF rounded(const QPointF &p);
    // A coordinate as the move's text writes it.
    static QString number(double value);
    static double distance(const QPointF &a, const QPointF &b);

    // Runs fn(worker) on the worker's thread and done(its result) on
    // owner's afterwards (not at all once owner is gone).
    template<typename Worker, typename Fn, typename Done>
    static void onWorker(QObject *owner, Worker *worker, Fn fn, Done done)
    {
        QMetaObject::invokeMethod(
            worker,
            [owner, worker, fn = std::move(fn), done = std::move(done)]() mutable {
                auto result = fn(worker);
                QMetaObject::invokeMethod(
                    owner,
                    [done = std::move(done), result = std::move(result)]() mutable {
                        done(result);
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }
};

#endif // HEADPOSITION_H
