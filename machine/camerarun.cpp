// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "machine/camerarun.h"

#include "machine/headposition.h"
#include "machine/machine.h"
#include "machine/machinelog.h"

CameraRun::CameraRun(Machine *machine, const Words &words, QObject *parent)
    : QObject(parent)
    , machine(machine)
    , words(words)
{
    stillTimer.setSingleShot(true);
    stillTimer.setInterval(StillLimitMs);
    connect(&stillTimer, &QTimer::timeout, this, [this] {
        // Running only while the run waits for the head: stopped on its
        // arrival and as the run finishes.
        const QPointF at = headPosition();
        fail(QStringLiteral(
                 QT_TRANSLATE_NOOP(
                     "MachineText",
                     "The head does not move: the machine reports it at X %1, Y %2 and not at "
                     "X %3, Y %4."))
                 .arg(HeadPosition::number(at.x()), HeadPosition::number(at.y()),
                      HeadPosition::number(target.x()), HeadPosition::number(target.y())));
    });
    connect(machine, &Machine::runActivityChanged, this, &CameraRun::onRunActivity);
    connect(machine, &Machine::machineStateDidUpdated, this, &CameraRun::poll);
    // Stop from any window, a lost machine and a refused request of the
    // run's own end the run; the other windows' refusals are theirs.
    connect(machine, &Machine::cameraRunEnded, this, &CameraRun::onRunEnded);
    connect(machine, &Machine::captured, this, &CameraRun::onCaptured);
    connect(machine, &QObject::destroyed, this, [this] { ownsRun = false; });
}

CameraRun::~CameraRun()
{
    // The machine goes back to the windows when the run's owner goes
    // midway; what the machine says meanwhile is no longer for this run,
    // whose subclass is gone.
    if (ownsRun) {
        ownsRun = false;
        disconnect(machine, nullptr, this, nullptr);
        machine->endCameraRun();
    }
}

QPointF CameraRun::headPosition() const
{
    return HeadPosition::of(*machine);
}

bool CameraRun::begin()
{
    if (!machine->beginCameraRun(QString::fromUtf8(words.what)))
        return false;
    ownsRun = true;
    running = true;
    emit runningChanged(true);
    return true;
}

void CameraRun::finish()
{
    stillTimer.stop();
    pictureTries = 0;
    const bool wasRunning = running;
    running = false;
    // The run's end comes back as cameraRunEnded(""), after ownsRun is
    // cleared.
    if (ownsRun) {
        ownsRun = false;
        machine->endCameraRun();
    }
    if (wasRunning)
        emit runningChanged(false);
}

void CameraRun::fail(const QString &message)
{
    if (!running)
        return;
    qCWarning(machineLog, "%s: %s", words.logName, qPrintable(message));
    finish();
    emit failed(message);
}

void CameraRun::cancel()
{
    if (!running)
        return;
    // The stop ends the run, and with it this one, in its own words.
    machine->stop();
    fail(QString::fromUtf8(words.stopped));
}

void CameraRun::onRunEnded(const QString &reason)
{
    if (!ownsRun || reason.isEmpty())
        return;
    ownsRun = false;
    if (reason == Machine::RunStoppedReason)
        fail(QString::fromUtf8(words.stopped));
    else if (reason == Machine::RunLostReason)
        fail(QString::fromUtf8(words.lost));
    else
        fail(QString::fromUtf8(words.refused).arg(reason));
}

void CameraRun::onRunActivity(MachineActivity activity)
{
    if (!running)
        return;
    if (activity != MachineActivity::Idle)
        sawBusy = true;
    poll();
}

bool CameraRun::headArrived(bool mayCount)
{
    if (HeadPosition::distance(headPosition(), target) <= ArrivalToleranceMm && mayCount) {
        stillTimer.stop();
        return true;
    }
    if (sawBusy && !stillTimer.isActive())
        stillTimer.start();
    return false;
}

void CameraRun::askForPicture()
{
    pictureTries = 1;
    machine->runCapture();
}

void CameraRun::onCaptured(QImage image, CaptureError error)
{
    if (!running || pictureTries == 0)
        return;
    if (error != NoCaptureError || image.isNull()) {
        // An error picture is asked for again once, then left out.
        if (pictureTries < 2) {
            ++pictureTries;
            machine->runCapture();
            return;
        }
        image = QImage();
    }
    pictureTries = 0;
    pictureTaken(image);
}
