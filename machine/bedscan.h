// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef BEDSCAN_H
#define BEDSCAN_H

#include "machine/camerarun.h"
#include "model/activityrules.h"
#include "model/machinetypes.h"
#include "vision/bedscanplan.h"
#include "vision/cameramodel.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

class BedScanWorker;
class Machine;
class QThread;

// Photographs a region of the bed with the head camera and puts the
// pictures together into one picture in millimetres, through the facade's
// public requests: the head visits BedScanPlan's stops, each reached from
// the same side; a picture is taken only once the machine reports the head
// at the stop, idle, and settleMs have passed. Each picture is undistorted
// and laid into the mosaic on a worker thread while the head goes on, and
// the changed part comes back (mosaicGrew) so a window can show the mosaic
// growing. Each picture is also compared with its neighbours taken before:
// a shift over NeighbourCheck::ShiftLimitMm is reported (shiftFound), never
// corrected. A camera error picture is asked for again once; a second one
// leaves the stop missing (a hole in the mosaic) and the scan goes on.
//
// The calibration comes from CalibrationStore for the connected machine
// (reloadCalibration(), done on every connection) or from setCalibration().
// A scan is a camera run of the machine (the windows' own requests wait
// for its end); Stop from any window, a lost machine, a refused request
// and cancel() end it.
class BedScan : public CameraRun
{
    Q_OBJECT

public:
    // The frame of a light gantry rings for a moment after a rapid stop; a
    // picture taken then smears the material by a few hundredths of a
    // millimetre. The machine counts as idle only once two status reports
    // give the same position (asked for every 100 ms during a camera run),
    // so by then the head has stood for at least that long; 100 ms more
    // lets the ringing die away, at a fortieth of a picture's transfer over
    // the line.
    static constexpr int DefaultSettleMs = 100;

    struct Summary
    {
        int pictures = 0;
        int missing = 0;
        int shifts = 0;
    };

    explicit BedScan(Machine *machine, QObject *parent = nullptr);
    ~BedScan() override;

    int settleMs = DefaultSettleMs;
    double overlap = BedScanPlan::DefaultOverlap;
    double pixelsPerMm = 10.0;
    // Where the laser spot can go (mm): the camera machine's work area.
    QRectF travel;

    // The calibration scans are made with, and what it is in words (for a
    // saved scan's file).
    void setCalibration(const CameraModel &model, const QString &description);
    void clearCalibration();
    // Reads the calibration kept for the connected machine again.
    void reloadCalibration();
    bool isCalibrated() const { return calibrated; }
    CameraModel calibration() const { return camera; }
    QString calibrationText() const { return calibrationWords; }

    // Empty when a scan may start now; otherwise why not.
    QString refusal() const;
    // Starts scanning region (bed mm). Returns the reason when refused,
    // empty when started.
    QString scan(const QRectF &region);

    // The scan under way, or the last one.
    const BedScanPlan &plan() const { return stops; }
    QRectF area() const { return mosaicArea; }
    double mosaicPixelsPerMm() const { return mosaicPerMm; }
    Summary summary() const { return counts; }
    QDateTime startedAt() const { return began; }

signals:
    // A scan began: its mosaic covers area (mm) in pixels; the plan's
    // unreachable parts stay not scanned.
    void started(QRectF area, QSize pixels);
    // What the scan does now, in words, and how far it got.
    void progressed(QString text, int taken, int total);
    // The mosaic's pixels at rect changed to tile.
    void mosaicGrew(QImage tile, QRect rect);
    // A picture does not agree with its neighbour: the head may have missed
    // steps. head: where it stood for the picture; shift in mm.
    void shiftFound(QPointF head, QPointF shift, QString text);
    // A stop was left out after two camera errors.
    void pictureMissing(QPointF head);
    // The scan ended with every stop visited: the mosaic, what it covers,
    // and a sentence saying how it went.
    void finished(QImage mosaic, QRectF area, QString text);

private:
    // A picture asked for is CameraRun's to wait for.
    enum class Wait { Nothing, Move, Settle, Maths };

    void finish() override;
    void visit(int index);
    void takeAt(int index);
    void add(int index, const QImage &picture);
    void end();
    void poll() override;
    void onActivity(MachineActivity activity);
    void pictureTaken(const QImage &picture) override;
    template<typename Fn, typename Done>
    void onWorker(Fn fn, Done done);

    // Sends the head to a stop by way of its approach point.
    void requestMove(const QPointF &approach, const QPointF &to);

    QThread *thread;
    BedScanWorker *worker;
    bool calibrated = false;
    bool calibrationGiven = false;
    bool wasConnected = false;
    CameraModel camera;
    QString calibrationWords;

    BedScanPlan stops;
    QRectF mosaicArea;
    double mosaicPerMm = 0;
    Summary counts;
    QDateTime began;
    // Pictures handed to the worker whose answer has not come back.
    int inWorker = 0;
    bool allTaken = false;
    // Each run's number, so that a worker's late answer is not taken for
    // the next run's.
    int runNumber = 0;

    Wait waiting = Wait::Nothing;
    int current = 0;
    bool startedAtTarget = false;
    QTimer settleTimer;
};

#endif // BEDSCAN_H
