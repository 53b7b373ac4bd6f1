// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CAMERARUN_H
#define CAMERARUN_H

#include "model/activityrules.h"
#include "model/machinetypes.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>

class Machine;

// What the camera runs (the calibration and the bed scan) share: a camera
// run of the facade begun and ended here, ended for them by Stop from any
// window, a lost machine or a refused request of their own (each said in
// the run's own words), and the wait for the head to arrive where it was
// sent, given up when the idle machine keeps reporting it elsewhere.
class CameraRun : public QObject
{
    Q_OBJECT

public:
    // How close the reported position must come to a target (mm), and how
    // long the head may stay put away from it once the machine is idle.
    static constexpr double ArrivalToleranceMm = 0.02;
    static constexpr int StillLimitMs = 5000;

    ~CameraRun() override;

    bool isRunning() const { return running; }
    // Ends a run, stopping the machine.
    void cancel();

signals:
    void runningChanged(bool running);
    void failed(QString message);

protected:
    // The run's own words (QT_TRANSLATE_NOOP'd in "MachineText", but
    // logName, which only the log sees).
    struct Words
    {
        // The log lines' prefix: "<logName>: ...".
        const char *logName;
        // What the machine calls the run while it is on.
        const char *what;
        // Stop from any window, or cancel().
        const char *stopped;
        // The machine was lost.
        const char *lost;
        // One of the run's requests was refused; %1 is why.
        const char *refused;
    };

    CameraRun(Machine *machine, const Words &words, QObject *parent);

    // Begins the facade's camera run; false when the machine refuses it.
    bool begin();
    // Ends the run (the machine goes back to the windows); a subclass
    // forgets its steps and calls this.
    virtual void finish();
    void fail(const QString &message);
    QPointF headPosition() const;
    // Looks at the run's steps again: the machine's activity or report
    // changed.
    virtual void poll() = 0;
    // Whether the idle head now stands at target (and may count as
    // arrived); while it stands elsewhere after having moved, it is given
    // StillLimitMs before the run fails.
    bool headArrived(bool mayCount = true);
    // Asks for a picture; pictureTaken() gets it, or a null picture once
    // the camera sent an error picture twice.
    void askForPicture();
    virtual void pictureTaken(const QImage &picture) = 0;

    // Guarded: a window may keep its run beyond the machine.
    QPointer<Machine> machine;
    bool running = false;
    // Where the head was sent, and whether the machine was busy since.
    QPointF target;
    bool sawBusy = false;

private:
    void onRunActivity(MachineActivity activity);
    void onRunEnded(const QString &reason);
    void onCaptured(QImage image, CaptureError error);

    Words words;
    // The facade's camera run is this one's, not yet ended.
    bool ownsRun = false;
    QTimer stillTimer;
    // The pictures asked for the one wanted; 0 when none is.
    int pictureTries = 0;
};

#endif // CAMERARUN_H
