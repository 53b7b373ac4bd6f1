// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "machine/bedscan.h"

#include "machine/bedscanworker.h"
#include "machine/calibrationstore.h"
#include "machine/headposition.h"
#include "machine/machine.h"
#include "machine/machinelog.h"
#include "model/machineinfo.h"

#include <QThread>

#include <cmath>
#include <utility>

// Photographs a region of the bed stop by stop and has a worker thread join the pictures into a
// mosaic. scan() plans the stops, visit() sends the head to one, poll() notices its arrival, the
// settle timer asks for the picture, and pictureTaken() hands it over and visits the next. waiting
// holds the step under way, and runNumber lets answers from an earlier run be ignored. end()
// fetches the mosaic once the stops are done and the worker owes no picture.
BedScan::BedScan(Machine *machine, QObject *parent)
    : CameraRun(machine,
                {"Bed scan", QT_TRANSLATE_NOOP("MachineText", "a bed scan"),
                 QT_TRANSLATE_NOOP("MachineText", "Scan stopped."),
                 QT_TRANSLATE_NOOP("MachineText", "The machine was disconnected; the scan ended."),
                 QT_TRANSLATE_NOOP("MachineText", "The machine refused the scan's request: %1")},
                parent)
    , travel(0, 0, VovereZarid::DefaultWorkArea.first, VovereZarid::DefaultWorkArea.second)
    , thread(new QThread(this))
    , worker(new BedScanWorker)
{
    // An object with a parent cannot change threads, so the worker has none and is deleted when
    // the thread finishes.
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    settleTimer.setSingleShot(true);
    connect(&settleTimer, &QTimer::timeout, this, [this] {
        // A timeout counts only while the run still waits for the head to settle.
        if (running && waiting == Wait::Settle) {
            waiting = Wait::Nothing;
            askForPicture();
        }
    });
    connect(machine, &Machine::activityChanged, this, &BedScan::onActivity);
    wasConnected = machine->isConnected();
    reloadCalibration();
}

BedScan::~BedScan()
{
    // The worker finishes the picture in hand; its answer, posted to this
    // object, goes with it.
    thread->quit();
    // The thread is a child of this object, and destroying a QThread that still runs aborts the
    // program.
    thread->wait();
}

template<typename Fn, typename Done>
void BedScan::onWorker(Fn fn, Done done)
{
    HeadPosition::onWorker(this, worker, std::move(fn), std::move(done));
}

// A calibration given here takes precedence over the stored one, and outlasts a disconnection,
// until clearCalibration(). An invalid model also counts as given, but scans are then refused.
void BedScan::setCalibration(const CameraModel &model, const QString &description)
{
    calibrationGiven = true;
    calibrated = model.isValid();
    camera = model;
    calibrationWords = description;
}

// Does not load the stored calibration itself: until reloadCalibration() runs, as it does on the
// next connection, scans are refused.
void BedScan::clearCalibration()
{
    calibrationGiven = false;
    calibrated = false;
    camera = CameraModel();
    calibrationWords.clear();
}

void BedScan::reloadCalibration()
{
    if (calibrationGiven)
        return;
    // Cleared first, so that each early return below leaves the scan refused; camera may still
    // hold the old model then.
    calibrated = false;
    if (!machine->isConnected())
        return;
    const CalibrationStore::Entry kept = CalibrationStore::load(CalibrationStore::machineKey(
        machine->identifiedPortName(), machine->identifiedMachineName()));
    if (!kept.valid || !kept.model.isValid())
        return;
    calibrated = true;
    camera = kept.model;
    calibrationWords = QStringLiteral("made %1 under firmware %2")
                           .arg(kept.made.toUTC().toString(Qt::ISODate), kept.firmware);
    if (kept.checkErrorMm >= 0)
        calibrationWords
            += QStringLiteral(", checked to %1 mm").arg(HeadPosition::number(kept.checkErrorMm));
}

// An empty string means that a scan may start. The first reason that applies is the one given, so
// a missing calibration is named before the camera's own refusal.
QString BedScan::refusal() const
{
    if (running)
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "a scan is under way"));
    if (!machine->isConnected())
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "no machine is connected"));
    // A machine without the camera, or one busy with something else, says
    // so in the capture's refusal: a scan is a camera run, begun as the
    // camera's pictures are.
    const QString cameraReason = machine->refusal(MachineRequest::Capture);
    if (machine->machineType() != Pellum)
        return cameraReason.isEmpty() ? QStringLiteral(
                   QT_TRANSLATE_NOOP("MachineText", "only the camera machine has a camera"))
                                      : cameraReason;
    if (!calibrated)
        return QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "the camera is not calibrated: calibrate it first"));
    return cameraReason;
}

QString BedScan::scan(const QRectF &region)
{
    const QString reason = refusal();
    if (!reason.isEmpty())
        return reason;
    // Kept in a local until begin() succeeds, so a refused scan leaves the previous run's stops
    // and area as they were.
    BedScanPlan planned = BedScanPlan::make(region.normalized(), travel, camera, overlap);
    if (planned.stops.empty())
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "MachineText", "the camera cannot reach any of that part of the bed"));
    if (!begin()) {
        const QString why = machine->refusal(MachineRequest::Capture);
        return why.isEmpty()
            ? QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the machine is busy"))
            : why;
    }
    stops = std::move(planned);
    mosaicArea = region.normalized();
    counts = Summary();
    began = QDateTime::currentDateTimeUtc();
    allTaken = false;
    inWorker = 0;
    // Answers still on their way from an earlier run carry the old number and are dropped.
    ++runNumber;
    // Copies for the worker's thread, which must not read this object's members while they may
    // change here.
    const double perMm = pixelsPerMm;
    const QRectF area = mosaicArea;
    const CameraModel model = camera;
    const int run = runNumber;
    onWorker(
        [area, perMm, model](BedScanWorker *w) {
            w->reset(area, perMm, model);
            return std::make_pair(w->size(), w->pixelsPerMm());
        },
        [this, run](const std::pair<QSize, double> &made) {
            if (!running || run != runNumber)
                return;
            mosaicPerMm = made.second;
            emit started(mosaicArea, made.first);
        });
    qCInfo(machineLog, "Bed scan: %d stops over X %.1f..%.1f, Y %.1f..%.1f mm",
           int(stops.stops.size()), area.left(), area.right(), area.top(), area.bottom());
    visit(0);
    return QString();
}

// The settle step is called off before the base class ends the run, so that no timeout asks for a
// picture afterwards.
void BedScan::finish()
{
    waiting = Wait::Nothing;
    settleTimer.stop();
    CameraRun::finish();
}

void BedScan::onActivity(MachineActivity activity)
{
    // Each machine has its own calibration.
    const bool connectedNow = activity != MachineActivity::Disconnected;
    // Only the change from disconnected to connected loads the store; other changes of activity
    // keep the calibration in use.
    if (connectedNow && !wasConnected)
        reloadCalibration();
    wasConnected = connectedNow;
    if (activity == MachineActivity::Disconnected) {
        // A stored calibration belonged to the machine that has gone; a given one stays.
        if (!calibrationGiven)
            calibrated = false;
        fail(QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "The machine was disconnected; the scan ended.")));
        return;
    }
}

void BedScan::poll()
{
    if (!running || waiting != Wait::Move || machine->runActivity() != MachineActivity::Idle)
        return;
    // A head already at the stop when the move went has not yet gone to
    // the approach point and back.
    if (headArrived(sawBusy || !startedAtTarget)) {
        waiting = Wait::Settle;
        settleTimer.start(settleMs);
    }
}

// Indexes count from 0: with 12 stops, visit(0) announces picture 1 of 12 with 0 done, and
// visit(12) finds none left and closes the run.
void BedScan::visit(int index)
{
    if (!running)
        return;
    current = index;
    const int total = int(stops.stops.size());
    if (index >= total) {
        allTaken = true;
        emit progressed(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Putting the last pictures in…")),
            total, total);
        // Does nothing yet if the worker still holds pictures; the answer to the last of them
        // calls end() again.
        end();
        return;
    }
    emit progressed(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Picture %1 of %2…"))
                        .arg(index + 1)
                        .arg(total),
                    index, total);
    const BedScanPlan::Stop &stop = stops.stops[size_t(index)];
    requestMove(stop.approach, stop.head);
}

void BedScan::requestMove(const QPointF &approach, const QPointF &to)
{
    target = HeadPosition::rounded(to);
    const QPointF from = HeadPosition::rounded(approach);
    // The facade sends the text in the job's coordinates.
    const QPointF shift = machine->jobPlacement();
    waiting = Wait::Move;
    sawBusy = false;
    // Measured before the move is sent, since afterwards the head may have left.
    startedAtTarget = HeadPosition::distance(headPosition(), target) <= ArrivalToleranceMm;
    // With the job placed at X 20, a stop at X 120 is sent as 100.
    machine->runMaintenance(QStringLiteral("G90\nG0X%1Y%2\nG0X%3Y%4")
                                .arg(HeadPosition::number(from.x() - shift.x()),
                                     HeadPosition::number(from.y() - shift.y()),
                                     HeadPosition::number(target.x() - shift.x()),
                                     HeadPosition::number(target.y() - shift.y())));
    poll();
}

// add() has to come first: after the last stop visit() calls end(), which would fetch the mosaic
// without this picture if inWorker did not count it yet.
void BedScan::pictureTaken(const QImage &picture)
{
    // A stop whose camera sent error pictures twice is left out.
    add(current, picture);
    visit(current + 1);
}

void BedScan::add(int index, const QImage &picture)
{
    // A copy, because the answer below may come after a new scan has replaced stops.
    const BedScanPlan::Stop stop = stops.stops[size_t(index)];
    if (picture.isNull()) {
        ++counts.missing;
        qCWarning(machineLog, "Bed scan: no picture at X %.2f, Y %.2f after two camera errors",
                  stop.head.x(), stop.head.y());
        emit pictureMissing(stop.head);
        return;
    }
    ++inWorker;
    const int run = runNumber;
    // The picture is laid in while the head goes on to the next stop.
    onWorker([picture,
              stop](BedScanWorker *w) { return w->add(picture, stop.head, stop.row, stop.column); },
             [this, run, stop](const BedScanWorker::Added &added) {
                 // An old answer must not lower inWorker, which a new scan has set back to 0 for
                 // its own pictures.
                 if (!running || run != runNumber)
                     return;
                 --inWorker;
                 ++counts.pictures;
                 if (!added.changed.isEmpty())
                     emit mosaicGrew(added.tile, added.changed);
                 for (const BedScanWorker::Check &check : added.checks) {
                     // One picture is checked against several neighbours, and each shifted pair
                     // counts as a warning of its own.
                     if (check.result.verdict != NeighbourCheck::Shifted)
                         continue;
                     ++counts.shifts;
                     // The warning names the middle of the two heads: for X 100 and X 140 it says
                     // X 120.
                     const QPointF near = (stop.head + check.neighbourHead) / 2;
                     const QString text
                         = QStringLiteral(
                               QT_TRANSLATE_NOOP("MachineText",
                                                 "the head may have missed steps near X %1, Y %2"))
                               .arg(HeadPosition::number(near.x()), HeadPosition::number(near.y()));
                     qCWarning(machineLog, "Bed scan: %s (shift %.2f, %.2f mm)", qPrintable(text),
                               check.result.shift.x(), check.result.shift.y());
                     emit shiftFound(stop.head, check.result.shift, text);
                 }
                 end();
             });
}

// Called after the last stop and after each picture laid in; whichever comes last gets through.
// Wait::Maths then keeps a second call from fetching the mosaic again.
void BedScan::end()
{
    if (!running || !allTaken || inWorker > 0 || waiting == Wait::Maths)
        return;
    waiting = Wait::Maths;
    const int run = runNumber;
    onWorker([](BedScanWorker *w) { return w->image(); },
             [this, run](const QImage &mosaic) {
                 if (!running || run != runNumber)
                     return;
                 const Summary s = counts;
                 const QString text
                     = QStringLiteral(QT_TRANSLATE_NOOP(
                                          "MachineText",
                                          "Scanned: %1 pictures, %2 missing, %3 shift warnings."))
                           .arg(s.pictures)
                           .arg(s.missing)
                           .arg(s.shifts);
                 qCInfo(machineLog, "Bed scan: %s", qPrintable(text));
                 // The run is closed before finished goes out, so receivers hear of it only once
                 // it is over.
                 finish();
                 emit finished(mosaic, mosaicArea, text);
             });
}
