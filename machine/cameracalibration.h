// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CAMERACALIBRATION_H
#define CAMERACALIBRATION_H

#include "machine/camerarun.h"
#include "model/activityrules.h"
#include "model/machinetypes.h"
#include "vision/camerafit.h"
#include "vision/cameramodel.h"
#include "vision/crossdetector.h"
#include "vision/scalecheck.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <tuple>
#include <vector>

class CalibrationWorker;
class Machine;
class QThread;

// Calibrates the head camera against the laser with the machine as the
// ruler, as a camera run of the facade (nothing else reaches the machine
// meanwhile; Stop from any window and a lost machine end it): a small cross burnt as
// a job where the head stands, the head moved (laser off) until the camera
// sees the cross, then over a grid so that the cross appears all over the
// picture; the cross found in each picture and the camera fitted to the
// sightings (on a worker thread). check() burns a second cross elsewhere
// and measures how far from its predicted place it is found; remeasure()
// compares the picture's shift over a known move with the calibration's
// scale, without burning.
//
// A picture is taken only once the machine reports the head at the target
// and the run's own work is done. When the search around the first aim does
// not find the cross (or searchByHand asks for it), the run waits with the
// windows' hand moves allowed until continueByHand(): the user brings the
// cross into view with the Move panel, and the grid goes on from there.
class CameraCalibration : public CameraRun
{
    Q_OBJECT

public:
    struct Detection
    {
        // The picture, scaled down, with the head position it was taken at.
        QImage thumbnail;
        QSize pictureSize;
        QPointF head;
        QPoint cell;
        CrossDetector::Result result;
        // Whether the camera sent an error picture, twice.
        bool cameraFailed = false;
    };

    explicit CameraCalibration(Machine *machine, QObject *parent = nullptr);
    ~CameraCalibration() override;

    // The camera as known before a calibration: the run aims its first
    // picture and its grid with it (scale and offset within a few per cent
    // and millimetres are enough).
    CameraModel guess;
    // Grid pictures per side, at least 5.
    int gridSize = 5;
    // The arms of the burnt cross, centre to tip (mm).
    double crossArmMm = 2.0;
    // Where check() burns its cross, from the first one (mm): far enough
    // that the first is out of the picture (half its 40 mm width, an arm
    // and a margin), so the one found is the second.
    QPointF checkOffsetMm {26.0, 10.0};
    // remeasure() takes the head round a rectangle in steps of these (mm),
    // each within a quarter picture, remeasureSteps to a side. Every picture
    // carries the head's repeatability error (0.05 mm on a 6 mm step is
    // about 1 % of scale), so the steps' shifts are added up along each
    // side: the errors of the pictures in between cancel, and the ends'
    // spread over 24 mm instead of 6.
    QPointF remeasureMoveMm {6.0, 5.0};
    int remeasureSteps = 4;
    static constexpr int ThumbnailWidth = 160;
    // The cross is brought into view by hand instead of searched for.
    bool searchByHand = false;

    bool isCalibrated() const { return haveModel; }
    CameraModel model() const { return fitted.model; }
    CameraFit::Result fitResult() const { return fitted; }
    double flowK1() const { return lensK1; }
    QPointF markPosition() const { return mark; }
    QVector<Detection> detections() const { return seen; }

    // (b) and (c): burns the cross at the head's position at power (S) and
    // feed (mm/min), finds it and fits the camera. Ends with calibrated()
    // or failed().
    void calibrate(int power, int feed);
    // (d): burns a second cross and says how far from its predicted place
    // it lies. Ends with checked() or failed().
    void check(int power, int feed);
    // Measures scale and rotation again on the material under the head.
    void remeasure();
    // The run waits for the user to bring the cross into view.
    bool isWaitingForHand() const { return waiting == Wait::Hand; }
    // The cross is in view (the head where the user left it): the run
    // looks for it there and goes on with the grid, or waits again.
    void continueByHand();

signals:
    // What the run does now, in words.
    void progressed(QString text);
    void detected(Detection detection, int done, int total);
    void calibrated(CameraFit::Result result);
    void checked(double errorMm, QPointF found, QPointF expected);
    void remeasured(ScaleCheck::Result result);
    // The run waits for continueByHand(); why, with what to do, in words.
    void handNeeded(QString text);

private:
    // A picture asked for is CameraRun's to wait for.
    enum class Wait { Nothing, Move, Burn, Maths, Hand };

    // Begins the facade's camera run; false (and failed()) when refused.
    bool beginOrFail();
    void finish() override;
    // The steps, each calling then once it has finished.
    void moveTo(const QPointF &target, std::function<void()> then);
    void burnCross(const QPointF &at, int power, int feed, std::function<void()> then);
    void takePicture(std::function<void(QImage)> then);
    void detect(const QImage &picture, const QPoint &cell,
                std::function<void(CrossDetector::Result)> then);
    void poll() override;
    // Waits for the user, saying why.
    void waitForHand(const QString &why);
    // Looks for the cross where the head stands; the grid on success.
    void findHere(std::function<void(const CrossDetector::Result &)> otherwise);
    void pictureTaken(const QImage &picture) override;
    // Runs fn(worker) on the worker's thread and done(its result) here
    // afterwards (not at all once this object is gone).
    template<typename Fn, typename Done>
    void onWorker(Fn fn, Done done);
    void onFitted(const CameraFit::Result &result, double k1, int pairs);

    void search(int index);
    void remeasureStep(int index, const QImage &previous, const QPointF &start);
    void gridPoint(int index);
    void keep(const QImage &picture, const QPointF &head, const QPoint &cell,
              const CrossDetector::Result &result, bool cameraFailed);
    QString notFoundMessage(const CrossDetector::Result &result) const;

    QThread *thread;
    CalibrationWorker *worker;
    bool haveModel = false;
    CameraFit::Result fitted;
    double lensK1 = 0.0;
    QPointF mark;
    QPointF lastHead;
    CameraModel aim;
    QVector<Detection> seen;
    QVector<QPointF> searchHeads;
    // The measured sides of the re-measure's rectangle, and the steps of the
    // side under way.
    QVector<ScaleCheck::Result> remeasures;
    std::vector<ScaleCheck::Result> sideSteps;

    Wait waiting = Wait::Nothing;
    // Continue was pressed while a hand move still ran.
    bool continueWhenStill = false;
    std::function<void()> afterStep;
    std::function<void(QImage)> afterPicture;
    std::function<void(CrossDetector::Result)> afterDetection;
};

#endif // CAMERACALIBRATION_H
