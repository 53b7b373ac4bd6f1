// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "machine/cameracalibration.h"

#include "machine/calibrationworker.h"
#include "machine/headposition.h"
#include "machine/machine.h"
#include "machine/machinelog.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

CameraCalibration::CameraCalibration(Machine *machine, QObject *parent)
    : CameraRun(
        machine,
        {"Camera calibration", QT_TRANSLATE_NOOP("MachineText", "a camera calibration"),
         QT_TRANSLATE_NOOP("MachineText", "Calibration stopped."),
         QT_TRANSLATE_NOOP("MachineText", "The machine was disconnected; the calibration ended."),
         QT_TRANSLATE_NOOP("MachineText", "The machine refused the calibration's request: %1")},
        parent)
    , thread(new QThread(this))
    , worker(new CalibrationWorker)
{
    // The worker is made without a parent because Qt does not move an object that has one to
    // another thread. Its deletion therefore hangs on the thread's finished signal.
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
}

CameraCalibration::~CameraCalibration()
{
    // The worker finishes the picture in hand (a fraction of a second);
    // its answer, posted to this object, goes with it.
    thread->quit();
    // quit() only asks the event loop to end. The thread is a child of this object, and destroying
    // a QThread that still runs aborts the program, so the destructor has to wait here.
    thread->wait();
}

template<typename Fn, typename Done>
void CameraCalibration::onWorker(Fn fn, Done done)
{
    // fn runs on the worker's thread and gets the worker; done gets its result back on this
    // object's thread. Calls queue up in the order they are made, which the reset, detect and fit
    // steps depend on.
    HeadPosition::onWorker(this, worker, std::move(fn), std::move(done));
}

bool CameraCalibration::beginOrFail()
{
    // Asked before begin() is tried, so that the text describes the state the attempt met.
    const QString reason = machine->refusal(MachineRequest::Capture);
    if (begin())
        return true;
    emit failed(
        QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The calibration cannot begin: %1."))
            .arg(reason));
    return false;
}

// Drops the pending step, picture and detection callbacks before the base class ends the run, so
// that none of them is called in a later run. Clearing waiting also makes a late answer of the
// worker miss its Maths check.
void CameraCalibration::finish()
{
    waiting = Wait::Nothing;
    continueWhenStill = false;
    afterStep = nullptr;
    afterPicture = nullptr;
    afterDetection = nullptr;
    CameraRun::finish();
}

// Carries the run on once the machine is idle. Idle alone is not enough for a burn: right after
// the request the machine can still report idle, so it must have been seen busy first. A move
// needs the head at its target instead.
void CameraCalibration::poll()
{
    if (!running || machine->runActivity() != MachineActivity::Idle)
        return;
    if (waiting == Wait::Hand && continueWhenStill) {
        continueByHand();
    } else if (waiting == Wait::Burn && sawBusy) {
        waiting = Wait::Nothing;
        // The step is taken out of afterStep before it is called, and waiting is cleared before
        // that, because the step usually starts the next move and fills both again. Clearing them
        // afterwards would wipe out the new wait.
        std::exchange(afterStep, nullptr)();
    } else if (waiting == Wait::Move && headArrived()) {
        waiting = Wait::Nothing;
        std::exchange(afterStep, nullptr)();
    }
}

void CameraCalibration::moveTo(const QPointF &to, std::function<void()> then)
{
    // Rounded first, so that the target waited for is the position that was sent and not one a
    // fraction away from it. The target itself stays in bed coordinates: with the job placed at
    // (10, 20), a target of (50, 60) is sent as X40 Y40.
    target = HeadPosition::rounded(to);
    // The facade sends the text in the job's coordinates.
    const QPointF sent = target - machine->jobPlacement();
    waiting = Wait::Move;
    sawBusy = false;
    afterStep = std::move(then);
    machine->runMaintenance(
        QStringLiteral("G90\nG0X%1Y%2")
            .arg(HeadPosition::number(sent.x()), HeadPosition::number(sent.y())));
    // A head that already stands at the target may have no movement to report, so arrival is
    // looked at once here. The step can therefore run before moveTo() returns, and callers do
    // nothing after calling it.
    poll();
}

// Burns the level arm, then the upright one, and ends on the centre. With the centre at (100, 50)
// and arms of 2 mm it goes from X98 to X102 at Y50, then from Y48 to Y52 at X100, and back to X100
// Y50.
void CameraCalibration::burnCross(const QPointF &at, int power, int feed,
                                  std::function<void()> then)
{
    const QPointF c = HeadPosition::rounded(at) - machine->jobPlacement();
    const double a = crossArmMm;
    // The first arg() call fills %1 to %6 together; each later one takes the lowest number left,
    // so power has to come before feed.
    const QString text
        = QStringLiteral("G90\nG21\nG0X%1Y%2\nM3S%7\nG1X%3Y%2F%8\nG0X%4Y%5\nG1X%4Y%6\nM5\n"
                         "G0X%4Y%2")
              .arg(HeadPosition::number(c.x() - a), HeadPosition::number(c.y()),
                   HeadPosition::number(c.x() + a), HeadPosition::number(c.x()),
                   HeadPosition::number(c.y() - a), HeadPosition::number(c.y() + a))
              .arg(power)
              .arg(feed);
    waiting = Wait::Burn;
    sawBusy = false;
    afterStep = std::move(then);
    machine->runStart(text);
}

// The callback must cope with a null picture, which stands for camera errors. There is room for
// one callback, so a second request has to wait until the first was answered.
void CameraCalibration::takePicture(std::function<void(QImage)> then)
{
    afterPicture = std::move(then);
    askForPicture();
}

void CameraCalibration::pictureTaken(const QImage &picture)
{
    // Emptied before the call, since the callback may ask for the next picture itself.
    std::exchange(afterPicture, nullptr)(picture);
}

void CameraCalibration::detect(const QImage &picture, const QPoint &cell,
                               std::function<void(CrossDetector::Result)> then)
{
    waiting = Wait::Maths;
    // Copied now, because the worker gets to the picture later, when lastHead may already belong
    // to another place.
    const QPointF head = lastHead;
    onWorker([picture, head, cell](CalibrationWorker *w) { return w->detect(picture, head, cell); },
             [this, then = std::move(then)](const CrossDetector::Result &result) {
                 // After a stop, waiting is no longer Maths, so the answer is dropped and the run
                 // does not go on.
                 if (running && waiting == Wait::Maths) {
                     waiting = Wait::Nothing;
                     then(result);
                 }
             });
}

// Only a thumbnail and the size are kept, not the picture. A failed picture is noted at once while
// a good one waits for the worker, so the order of seen may differ from the grid's; cell tells the
// place.
void CameraCalibration::keep(const QImage &picture, const QPointF &head, const QPoint &cell,
                             const CrossDetector::Result &result, bool cameraFailed)
{
    Detection d;
    if (!picture.isNull())
        d.thumbnail = picture.scaledToWidth(ThumbnailWidth, Qt::SmoothTransformation);
    d.pictureSize = picture.size();
    d.head = head;
    d.cell = cell;
    d.result = result;
    d.cameraFailed = cameraFailed;
    seen.append(d);
    emit detected(d, seen.size(), gridSize * gridSize);
}

QString CameraCalibration::notFoundMessage(const CrossDetector::Result &result) const
{
    switch (result.outcome) {
    case CrossDetector::TooDark:
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "MachineText", "The camera's picture is too dark to find the cross: light the bed."));
    case CrossDetector::TooBright:
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "MachineText", "The camera's picture is too bright to find the cross: shade the bed."));
    // Every outcome other than the two about light gets this text.
    default:
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "MachineText",
            "The cross was not found: the material is plain, the cross is off the "
            "picture, or the picture is out of focus — focus first."));
    }
}

void CameraCalibration::calibrate(int power, int feed)
{
    if (running)
        return;
    if (!guess.isValid()) {
        emit failed(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The camera's size is not known.")));
        return;
    }
    if (!beginOrFail())
        return;
    // The old result goes before anything is burned, so that check() refuses until a new fit has
    // succeeded, even when this run is stopped half way.
    haveModel = false;
    fitted = CameraFit::Result();
    seen.clear();
    // gridPoint() divides by gridSize - 1, so a size of 1 must not get through. The smallest grid
    // is 5 by 5, 25 pictures.
    gridSize = std::max(gridSize, 5);
    // findHere() corrects aim by what the camera shows; guess stays as it was given.
    aim = guess;
    // The cross is burned where the head stands when the calibration begins. It is rounded as
    // burnCross() rounds it, so that the fit works with the place really burned.
    mark = HeadPosition::rounded(headPosition());
    onWorker(
        [g = guess](CalibrationWorker *w) {
            w->reset(g);
            return 0;
        },
        [](int) {});
    emit progressed(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Burning the cross…")));
    burnCross(mark, power, feed, [this] {
        // A ring around the first aim, each a little over half a picture
        // from the last, when the cross is not where the camera is
        // expected.
        searchHeads.clear();
        // The head goes to where the expected camera looks at the mark: with the mark at (100,
        // 100) and an offset of (30, 0), that is (70, 100).
        const QPointF centre = mark - aim.offset;
        // Steps of 0.6 of a picture let neighbouring views overlap by 0.4, so a cross cut by the
        // edge of one lies further inside the next. A picture 1600 pixels wide at 0.025 mm covers
        // 40 mm and gives steps of 24 mm.
        const double stepX = 0.6 * aim.width * aim.mmPerPixel;
        const double stepY = 0.6 * aim.height * aim.mmPerPixel;
        // Only the cells on the edge of each square are added, 1, 8 and then 16 of them, so the 25
        // places are tried from the nearest ring outwards and none comes twice.
        for (int ring = 0; ring <= 2; ++ring)
            for (int j = -ring; j <= ring; ++j)
                for (int i = -ring; i <= ring; ++i)
                    if (std::max(std::abs(i), std::abs(j)) == ring)
                        searchHeads.append(centre + QPointF(i * stepX, j * stepY));
        if (searchByHand)
            waitForHand(QString());
        else
            search(0);
    });
}

// Tries one place of searchHeads and goes on to the next when findHere() reports no cross there. A
// cross that is found leads to the grid instead, so the search ends by itself. With no places
// left, the user is asked to move the head.
void CameraCalibration::search(int index)
{
    if (index >= searchHeads.size()) {
        waitForHand(notFoundMessage(CrossDetector::Result()));
        return;
    }
    emit progressed(
        index == 0
            ? QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Looking for the cross…"))
            : QStringLiteral(
                  QT_TRANSLATE_NOOP("MachineText", "Looking for the cross around it (%1 of %2)…"))
                  .arg(index)
                  .arg(searchHeads.size() - 1));
    moveTo(searchHeads.at(index), [this, index] {
        // Noted on arrival, since the next moveTo() overwrites target; the detection and the
        // offset's correction both use this position.
        lastHead = target;
        findHere([this, index](const CrossDetector::Result &) { search(index + 1); });
    });
}

void CameraCalibration::waitForHand(const QString &why)
{
    // Set before the signal goes out, so that a receiver can call continueByHand() straight from
    // it. The run stays open meanwhile, with moves by hand let through until continueByHand() ends
    // that again.
    waiting = Wait::Hand;
    continueWhenStill = false;
    machine->allowHandMoves(true);
    emit handNeeded(why);
}

void CameraCalibration::continueByHand()
{
    if (!running || waiting != Wait::Hand)
        return;
    // A hand move still under way is let finish: the picture is taken
    // where the head comes to rest.
    if (machine->runActivity() != MachineActivity::Idle) {
        // poll() calls this method again once the machine is idle.
        continueWhenStill = true;
        return;
    }
    continueWhenStill = false;
    waiting = Wait::Nothing;
    machine->allowHandMoves(false);
    emit progressed(QStringLiteral(
        QT_TRANSLATE_NOOP("MachineText", "Looking for the cross where the head stands…")));
    // Sent to where it stands, so that the picture's head position is one
    // the machine has confirmed.
    moveTo(headPosition(), [this] {
        lastHead = target;
        // Still no cross means waiting for the hand again, with the reason, as often as it takes
        // until the cross is found or the run ends.
        findHere(
            [this](const CrossDetector::Result &found) { waitForHand(notFoundMessage(found)); });
    });
}

// Takes a picture where the head stands and looks for the cross. A camera error or a missing cross
// goes to otherwise, which picks the next place. A picture too dark or too bright ends the run,
// since the message asks for other light. A cross that is found corrects the aim: if it should be
// at X100 and is seen at X101, the offset's x shrinks by 1.
void CameraCalibration::findHere(std::function<void(const CrossDetector::Result &)> otherwise)
{
    takePicture([this, otherwise](QImage picture) {
        if (picture.isNull()) {
            otherwise(CrossDetector::Result());
            return;
        }
        // The camera's real picture size replaces the guessed one. The worker has to learn it too,
        // because it compares only grid pictures of that size and fits with it. Its reset loses
        // nothing, since pictures off the grid leave no sightings.
        if (picture.width() != aim.width || picture.height() != aim.height) {
            aim.width = picture.width();
            aim.height = picture.height();
            onWorker(
                [g = aim](CalibrationWorker *w) {
                    w->reset(g);
                    return 0;
                },
                [](int) {});
        }
        detect(picture, QPoint(-1, -1), [this, otherwise](const CrossDetector::Result &found) {
            if (found.outcome == CrossDetector::TooDark
                || found.outcome == CrossDetector::TooBright) {
                fail(notFoundMessage(found));
                return;
            }
            if (found.outcome != CrossDetector::Found) {
                otherwise(found);
                return;
            }
            // Aim the grid with where the cross truly showed.
            aim.offset += mark - aim.bedAt(found.centre, lastHead);
            // Queued before the first grid picture, so the flow's expected shifts come from the
            // corrected aim.
            onWorker(
                [g = aim](CalibrationWorker *w) {
                    w->reset(g);
                    return 0;
                },
                [](int) {});
            gridPoint(0);
        });
    });
}

// Each call handles one picture and calls itself for the next; past the last one it asks for the
// fit.
void CameraCalibration::gridPoint(int index)
{
    const int n = gridSize;
    if (index >= n * n) {
        emit progressed(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Fitting the camera…")));
        waiting = Wait::Maths;
        const QPointF at = mark;
        // The worker takes its calls in turn, so the fit sees every grid picture. Their answers
        // arrive before the fit's too, which is why onFitted() can count the crosses in seen.
        onWorker(
            [at](CalibrationWorker *w) {
                double k1 = 0;
                int pairs = 0;
                CameraFit::Result result = w->fit(at, &k1, &pairs);
                return std::make_tuple(result, k1, pairs);
            },
            [this](const std::tuple<CameraFit::Result, double, int> &r) {
                if (running && waiting == Wait::Maths)
                    onFitted(std::get<0>(r), std::get<1>(r), std::get<2>(r));
            });
        return;
    }
    // With n = 5, index 7 is column 2 of row 1. The worker's clearing of old pictures depends on
    // this order.
    const QPoint cell(index % n, index / n);
    // The cross is to appear from 8 to 92 percent of the picture, clear of the edges: in 1600
    // pixels with n = 5, column 0 aims at 128 and column 4 at 1472.
    const QPointF pixel(aim.width * (0.08 + 0.84 * cell.x() / (n - 1)),
                        aim.height * (0.08 + 0.84 * cell.y() / (n - 1)));
    emit progressed(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Picture %1 of %2…"))
                        .arg(index + 1)
                        .arg(n * n));
    // bedAt() with the head at the origin tells how far from the head the pixel looks; taking that
    // from the mark gives the head position that brings the mark to the pixel.
    moveTo(mark - aim.bedAt(pixel, QPointF()), [this, index, cell] {
        lastHead = target;
        takePicture([this, index, cell](QImage picture) {
            if (picture.isNull()) {
                // A failed picture is recorded and passed over; the fit has to do with the others.
                keep(picture, lastHead, cell, CrossDetector::Result(), true);
                gridPoint(index + 1);
                return;
            }
            // The picture is searched while the head goes on to the next
            // place: the worker takes them in turn, and the fit after them.
            const QPointF head = lastHead;
            onWorker([picture, head,
                      cell](CalibrationWorker *w) { return w->detect(picture, head, cell); },
                     [this, picture, head, cell](const CrossDetector::Result &found) {
                         // Only running is checked here, not waiting: the run has usually moved on
                         // to another wait by the time this answer comes.
                         if (running)
                             keep(picture, head, cell, found, false);
                     });
            gridPoint(index + 1);
        });
    });
}

void CameraCalibration::onFitted(const CameraFit::Result &result, double k1, int pairs)
{
    Q_UNUSED(pairs)
    waiting = Wait::Nothing;
    int found = 0;
    for (const Detection &d : qAsConst(seen))
        found += d.result.outcome == CrossDetector::Found ? 1 : 0;
    switch (result.outcome) {
    case CameraFit::Fitted:
        break;
    case CameraFit::TooFewSightings:
        fail(QStringLiteral(
                 QT_TRANSLATE_NOOP(
                     "MachineText",
                     "The cross was found in only %1 of %2 pictures: too few to calibrate. "
                     "Focus first, and keep the material still."))
                 .arg(found)
                 .arg(seen.size()));
        return;
    default:
        fail(QStringLiteral(QT_TRANSLATE_NOOP(
            "MachineText",
            "The cross's places fit no camera: did the material or the head slip?")));
        return;
    }
    fitted = result;
    lensK1 = k1;
    haveModel = true;
    // The run is ended before the signal, with the model already stored, so that a receiver finds
    // the result in place.
    finish();
    emit calibrated(result);
}

// Burns a second cross and measures how far from it the fitted camera sees it. While a run is
// under way or before a calibration has succeeded it returns without a signal; a refusal by the
// machine is reported through failed.
void CameraCalibration::check(int power, int feed)
{
    if (running || !haveModel || !beginOrFail())
        return;
    // Set off from the first mark, so that the two crosses are not burned on one another.
    const QPointF at = HeadPosition::rounded(mark + checkOffsetMm);
    emit progressed(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Burning the check cross…")));
    burnCross(at, power, feed, [this, at] {
        const CameraModel m = fitted.model;
        emit progressed(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Looking for the check cross…")));
        // Puts the middle of the picture over the cross, by the same subtraction as in
        // gridPoint().
        moveTo(at - m.bedAt(m.centre(), QPointF()), [this, at] {
            lastHead = target;
            takePicture([this, at](QImage picture) {
                if (picture.isNull()) {
                    fail(QStringLiteral(
                        QT_TRANSLATE_NOOP("MachineText", "The camera sent error pictures.")));
                    return;
                }
                detect(picture, QPoint(-1, -1), [this, at](const CrossDetector::Result &found) {
                    if (found.outcome != CrossDetector::Found) {
                        fail(notFoundMessage(found));
                        return;
                    }
                    // Where the model says the cross is, against at, where it was burned: the
                    // distance between them is the check's error.
                    const QPointF where = fitted.model.bedAt(found.centre, lastHead);
                    finish();
                    emit checked(HeadPosition::distance(where, at), where, at);
                });
            });
        });
    });
}

// Measures scale and rotation again from the material's texture, without burning. It needs a valid
// fitted model, as the shifts are measured with it and the new scale is compared with its own.
void CameraCalibration::remeasure()
{
    if (running || !fitted.model.isValid() || !beginOrFail())
        return;
    remeasures.clear();
    sideSteps.clear();
    const QPointF start = HeadPosition::rounded(headPosition());
    emit progressed(
        QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Measuring the picture's shift…")));
    // The first picture has none before it to compare with, so it only opens the round.
    moveTo(start, [this, start] { remeasureStep(0, QImage(), start); });
}

// Picture index is compared with the one before it, which lies move index - 1 away. With 2 steps a
// side there are 8 moves and 9 pictures, the last one taken back at the start.
void CameraCalibration::remeasureStep(int index, const QImage &previous, const QPointF &start)
{
    // Round the rectangle: right, up, left, down, in equal steps.
    constexpr int Sides = 4;
    // At least 1, because moveOf() and the end-of-side test divide by it.
    const int steps = std::max(1, remeasureSteps);
    const int moves = Sides * steps;
    const QPointF m = remeasureMoveMm;
    const QPointF sides[Sides]
        = {QPointF(m.x(), 0), QPointF(0, m.y()), QPointF(-m.x(), 0), QPointF(0, -m.y())};
    // With 2 steps, moves 0 and 1 go right, 2 and 3 up, 4 and 5 left, 6 and 7 down.
    const auto moveOf = [sides, steps](int n) { return sides[n / steps]; };
    takePicture([this, index, moves, steps, moveOf, previous, start](QImage picture) {
        if (picture.isNull()) {
            fail(QStringLiteral(
                QT_TRANSLATE_NOOP("MachineText", "The camera sent error pictures.")));
            return;
        }
        // Everything is captured by value, since this may be called from the worker's answer, long
        // after the function has returned.
        const auto next = [this, index, moves, moveOf, picture, start] {
            if (index == moves) {
                ScaleCheck::Result sum;
                for (const ScaleCheck::Result &r : qAsConst(remeasures)) {
                    sum.mmPerPixel += r.mmPerPixel / remeasures.size();
                    sum.rotationDegrees += r.rotationDegrees / remeasures.size();
                    sum.response += r.response / remeasures.size();
                }
                finish();
                // At least two of the four sides must have given a measurement; a mean of fewer is
                // not reported.
                if (remeasures.size() < Sides / 2) {
                    emit failed(QStringLiteral(QT_TRANSLATE_NOOP(
                        "MachineText", "The material has too little texture to measure on.")));
                    return;
                }
                sum.measured = true;
                // A scale of 0.0255 mm a pixel against a fitted 0.025 gives 0.02, a change of 2
                // percent.
                sum.scaleChange = sum.mmPerPixel / fitted.model.mmPerPixel - 1;
                sum.focusMoved = std::abs(sum.scaleChange) > ScaleCheck::FocusLimit;
                emit remeasured(sum);
                return;
            }
            // Added up from the start every time, so that the rounding of single targets does not
            // build up along the way. With 2 steps, index 2 leads to two moves right and one up.
            QPointF to = start;
            for (int n = 0; n <= index; ++n)
                to += moveOf(n);
            moveTo(to, [this, index, picture, start] { remeasureStep(index + 1, picture, start); });
        };
        if (previous.isNull()) {
            next();
            return;
        }
        waiting = Wait::Maths;
        const QPointF move = moveOf(index - 1);
        const CameraModel model = fitted.model;
        onWorker([previous, picture, move, model](
                     CalibrationWorker *w) { return w->remeasure(previous, picture, move, model); },
                 [this, index, steps, move, model, next](const ScaleCheck::Result &result) {
                     if (!running || waiting != Wait::Maths)
                         return;
                     waiting = Wait::Nothing;
                     sideSteps.push_back(result);
                     // The side is complete: with 2 steps this holds at index 2, 4, 6 and 8. Index
                     // 0 never gets here, as it has no picture before it.
                     if (index % steps == 0) {
                         const ScaleCheck::Result side = ScaleCheck::combine(
                             sideSteps, std::vector<QPointF>(sideSteps.size(), move), model);
                         if (side.measured)
                             remeasures.append(side);
                         // Cleared whether or not the side was measured, so that its steps are not
                         // combined with those of the next side, which goes another way.
                         sideSteps.clear();
                     }
                     next();
                 });
    });
}
