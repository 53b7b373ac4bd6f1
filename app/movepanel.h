// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MOVEPANEL_H
#define MOVEPANEL_H

#include "vision/cameramodel.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class Machine;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

// Moving the head by hand, always with the laser off: a step at a time
// along X or Y (buttons and the arrow keys), to a typed bed position, or,
// with a calibrated camera, to bring a point of the camera picture under the
// laser. Every move is a maintenance text of the facade, which zeroes its
// power words; the doors shut with the reason while the machine takes no
// maintenance move, and Stop halts whatever moves.
//
// Coordinates. The head's reported position is in the coordinates the
// machine works in now (in user-origin mode those of G55, whose origin lies
// at Machine::jobPlacement() on the bed). Steps are relative moves (G91) and
// so the same in any system; a picture's point is worked out from the
// position the head was reported at when the picture was taken, and sent as
// an absolute move in the same coordinates; a typed position is a bed
// position and is sent less the job placement.
class MovePanel : public QWidget
{
    Q_OBJECT

public:
    // The step sizes offered, in mm.
    static const QList<double> Steps;

    explicit MovePanel(Machine *machine, QWidget *parent = nullptr);

    // The camera's calibration: without one, Move Here is shut. The one kept
    // for the machine is taken when it connects, and dropped when it goes.
    void setCameraModel(const CameraModel &model);
    void clearCameraModel();
    bool hasCameraModel() const { return camera.has_value(); }

    double step() const;
    void setStep(double mm);

    // One step of step() along X (dx = -1 or 1) or Y (dy); false (nothing
    // sent) while another move is under way or the machine takes none.
    bool jog(int dx, int dy);
    // The head to a bed position; false when it lies off the bed or the
    // machine takes no move now.
    bool goTo(const QPointF &bed);
    // The point pixel of a picture taken with the head reported at head,
    // under the laser; false without a camera model, off the bed, or when
    // the machine takes no move now.
    bool moveHere(const QPointF &pixel, const QPointF &head);
    // A point chosen on the camera picture, for the Move Here button.
    void choosePicturePoint(const QPointF &pixel, const QPointF &head);
    void stop();

    // The texts sent (before the facade's maintenance lines): a step of
    // (dx, dy) mm, and an absolute move to a position in the machine's
    // current coordinates. Both set millimetres and leave absolute
    // coordinates in force, as a job file takes for granted.
    static QString stepText(double dx, double dy);
    static QString positionText(const QPointF &at);

    // The head's position on the bed as last reported, if known.
    std::optional<QPointF> headOnBed() const;
    // The bed the typed positions are bounded by: the connected model's
    // work area, or the largest when the model is not known.
    QSizeF workArea() const;
    // Why the moves are shut now (empty: they are open), and the last
    // message of the panel.
    QString shutReason() const;
    QString statusText() const;

signals:
    // A move went to the machine.
    void moveSent(QString text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool send(const QString &text);
    bool moving() const;
    bool onBed(const QPointF &bed) const;
    void updateDoors();
    void updatePosition();
    void updateWorkArea();
    void followConnection();
    void say(const QString &text);

    Machine *machine = nullptr;
    std::optional<CameraModel> camera;
    std::optional<QPointF> chosenPixel;
    QPointF chosenHead;
    QString message;
    bool wasConnected = false;

    QLabel *positionLabel = nullptr;
    QLabel *stepLabel = nullptr;
    QComboBox *stepBox = nullptr;
    QPushButton *leftButton = nullptr;
    QPushButton *rightButton = nullptr;
    QPushButton *upButton = nullptr;
    QPushButton *downButton = nullptr;
    QLabel *xLabel = nullptr;
    QLabel *yLabel = nullptr;
    QDoubleSpinBox *xBox = nullptr;
    QDoubleSpinBox *yBox = nullptr;
    QPushButton *goToButton = nullptr;
    QPushButton *moveHereButton = nullptr;
    QPushButton *stopButton = nullptr;
    QLabel *statusLabel = nullptr;
};

#endif // MOVEPANEL_H
