// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CALIBRATIONDIALOG_H
#define CALIBRATIONDIALOG_H

#include "machine/cameracalibration.h"

#include <QDialog>

class Machine;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Calibrates the camera machine's head camera against its laser, guided
// step by step: the material in focus, the cross burnt (after asking), the
// grid of pictures with each detection shown, the figures and the
// residual, the check's error, and saving the result for this machine.
// Shut with the reason on any other machine. Not modal: while the run waits
// for the cross to be brought into view, the Move panel moves the head.
class CalibrationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CalibrationDialog(Machine *machine, QWidget *parent = nullptr);

    CameraCalibration *calibration() const { return run; }
    // The grid of detections as shown: each picture scaled down, the cross
    // found marked green with its residual, a missed one red.
    QImage detectionSheet() const;

signals:
    // The calibration was kept for the machine.
    void saved(CameraModel model);
    // The run waits for the head to be moved by hand: the Move panel is
    // wanted.
    void movePanelWanted();

protected:
    void reject() override;

private:
    void updateDoors();
    void startCalibration();
    void startCheck();
    void showDetection();
    void showFigures(const CameraFit::Result &result);
    void save();
    void loadSaved();
    QString machineKey() const;

    Machine *machine;
    CameraCalibration *run;
    QLabel *steps;
    QLabel *state;
    QSpinBox *power;
    QSpinBox *feed;
    QCheckBox *byHand;
    QLabel *sheet;
    QLabel *figures;
    QLabel *checkResult;
    QPushButton *calibrateButton;
    QPushButton *checkButton;
    QPushButton *remeasureButton;
    QPushButton *saveButton;
    QPushButton *continueButton;
    QPushButton *stopButton;
    QPushButton *closeButton;
    double checkError = -1.0;
};

#endif // CALIBRATIONDIALOG_H
