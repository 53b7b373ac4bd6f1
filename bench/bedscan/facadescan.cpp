// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "facadescan.h"

#include "machine/machine.h"

#include <QElapsedTimer>

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

// Visits the stops of a plan one after another, takes a picture at each and builds the mosaic from
// them. next() sends the move, poll() waits for the arrival, the settle timer fires capture(), and
// onCaptured() queues the picture to the worker and calls next() again. The stop index and the
// flags belong to this object's thread, the mosaic and the grey pictures to the worker while the
// scan runs. Results come back as queued calls, and the scan ends once the stops are done and no
// picture is pending.
constexpr double ArrivalMm = 0.01;

// Fixed notation with three decimals, so no exponent gets into the G-code; the rounding, at most
// 0.0005 mm, stays far below ArrivalMm.
QString number(double v)
{
    return QString::number(v, 'f', 3);
}

} // namespace

FacadeScan::FacadeScan(Machine *machine, const CameraModel &model, const BedScanPlan &plan,
                       const QRectF &bed, int settleMs, QObject *parent)
    : QObject(parent)
    , machine(machine)
    , model(model)
    , plan(plan)
    , settleMs(settleMs)
    , worker(new QObject)
    , built(new BedMosaic(bed))
{
    // The worker was created without a parent because Qt does not move an object that has one to
    // another thread; it is deleted when the thread finishes.
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
    settle.setSingleShot(true);
    connect(&settle, &QTimer::timeout, this, &FacadeScan::capture);
    // Position and activity are reported separately and either may come last, so both lead to
    // poll().
    connect(machine, &Machine::machineStateDidUpdated, this, &FacadeScan::poll);
    connect(machine, &Machine::activityChanged, this, &FacadeScan::poll);
    connect(machine, &Machine::captured, this,
            [this](QImage image, CaptureError error) { onCaptured(image, int(error)); });
}

// The thread must have ended before the mosaic is deleted, since a queued picture uses it and
// other members of this object.
FacadeScan::~FacadeScan()
{
    thread.quit();
    thread.wait();
    delete built;
}

void FacadeScan::start()
{
    running = true;
    index = 0;
    next();
}

void FacadeScan::fail(const QString &message)
{
    running = false;
    emit finished(false, message);
}

void FacadeScan::next()
{
    // Pictures may still be with the worker here; then the last result to return emits finished().
    // With none pending, as for an empty plan, it is emitted at once.
    if (index >= plan.stops.size()) {
        allTaken = true;
        if (pending == 0) {
            running = false;
            emit finished(true, QString());
        }
        return;
    }
    const BedScanPlan::Stop &stop = plan.stops[index];
    // Set before the move goes out, because poll() ignores reports while it is false.
    moving = true;
    // G90 makes the coordinates absolute. An approach of (10, 20) and a head of (12, 20) give
    // "G90", "G0X10.000Y20.000" and "G0X12.000Y20.000".
    machine->maintenance(QStringLiteral("G90\nG0X%1Y%2\nG0X%3Y%4")
                             .arg(number(stop.approach.x()), number(stop.approach.y()),
                                  number(stop.head.x()), number(stop.head.y())));
    poll();
}

void FacadeScan::poll()
{
    if (!running)
        return;
    if (machine->activity() == MachineActivity::Disconnected) {
        fail(QStringLiteral("the machine was lost"));
        return;
    }
    if (!moving || machine->activity() != MachineActivity::Idle)
        return;
    const auto r = machine->getState().response();
    const QPointF head(r.x, r.y);
    const QPointF target = plan.stops[index].head;
    // Idle alone does not prove arrival, as the machine can still be idle at the previous stop.
    // Being off by 0.006 mm on both axes gives 0.0085 and passes; 0.008 on both gives 0.0113 and
    // waits for the next report.
    if (std::hypot(head.x() - target.x(), head.y() - target.y()) > ArrivalMm)
        return;
    // Cleared first, so that further reports do not restart the settle timer.
    moving = false;
    settle.start(settleMs);
}

void FacadeScan::capture()
{
    picturing = true;
    tries = 1;
    // Not restarted for a second try, so the recorded time covers both requests.
    requestClock.start();
    emit machine->capture();
}

void FacadeScan::onCaptured(QImage image, int error)
{
    if (!running || !picturing)
        return;
    if (error != NoCaptureError || image.isNull()) {
        if (tries < 2) {
            ++tries;
            emit machine->capture();
            return;
        }
        // After the second failure the stop is counted as missing and the scan goes on without it.
        ++missed;
        picturing = false;
        ++index;
        next();
        return;
    }
    picturing = false;
    fetched.push_back(requestClock.nsecsElapsed() / 1e6);
    // Index and stop are copied for the worker, because index moves on before the queued call may
    // run.
    const int taken = int(index);
    const BedScanPlan::Stop stop = plan.stops[index];
    ++pending;
    QMetaObject::invokeMethod(
        worker,
        [this, image, taken, stop] {
            QElapsedTimer clock;
            clock.start();
            const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
            // The matrix borrows the pixels of rgb without copying them, so rgb must outlive it.
            // Format_RGB32 takes four bytes a pixel, in the order B, G, R, unused on a
            // little-endian machine, which fits the BGRA conversion below.
            const cv::Mat picture(rgb.height(), rgb.width(), CV_8UC4,
                                  const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine()));
            built->add(picture, model, stop.head);
            const double ms = clock.nsecsElapsed() / 1e6;
            cv::Mat grey;
            cv::cvtColor(picture, grey, cv::COLOR_BGRA2GRAY);
            // At a new row the finished one becomes the row to compare with, and previous is
            // emptied so that the end of one row is not paired with the start of the next.
            if (stop.row != currentRow) {
                lastRow.swap(thisRow);
                thisRow.clear();
                previous = cv::Mat();
                currentRow = stop.row;
            }
            std::vector<Pair> found;
            if (!previous.empty())
                found.push_back({previousIndex, taken,
                                 NeighbourCheck::compare(previous, plan.stops[previousIndex].head,
                                                         grey, stop.head, model)});
            // Looked up by column, so the direction in which a row is travelled does not matter; a
            // column missed in the row before gives no pair.
            const auto below = lastRow.find(stop.column);
            if (below != lastRow.end())
                found.push_back({below->second.first, taken,
                                 NeighbourCheck::compare(below->second.second,
                                                         plan.stops[below->second.first].head, grey,
                                                         stop.head, model)});
            previous = grey;
            previousIndex = taken;
            thisRow[stop.column] = {taken, grey};
            // The result lists and pending are changed on this object's thread only, so they need
            // no lock.
            QMetaObject::invokeMethod(
                this,
                [this, ms, found] {
                    added.push_back(ms);
                    compared.insert(compared.end(), found.begin(), found.end());
                    --pending;
                    if (allTaken && pending == 0 && running) {
                        running = false;
                        emit finished(true, QString());
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    ++index;
    next();
}
