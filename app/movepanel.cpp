// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/movepanel.h"

#include "app/bedview.h"
#include "app/translations.h"
#include "machine/calibrationstore.h"
#include "machine/machine.h"
#include "model/machineinfo.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the window that moves the head and keeps its controls in step with what the machine
// accepts. Step buttons, typed positions and picture points are each turned into a short G-code
// text, and send() passes that on only when the machine gives no reason to refuse it. Feedback
// comes back through the machine's signals: changes of connection, activity and work area end in
// updateDoors(), which works out buttons, tooltips and status line afresh from the present state.
// Messages go through say() into one stored text, and updateDoors() decides whether that text or
// something more pressing is shown.
const QList<double> MovePanel::Steps {0.1, 1.0, 10.0, 50.0};

namespace {

// Three decimals: the machines step in micrometres. Adding 0.0 turns a
// negative zero into a plain one.
QString mm(double value)
{
    // Fixed notation keeps exponents out of the G-code: 0.1 becomes "0.100" and 50 becomes
    // "50.000".
    return QString::number(value + 0.0, 'f', 3);
}

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

// Qt::Window gives the panel a window of its own even when it has a parent, which still owns it.
// The machine pointer is used unchecked here and in the methods below, so it must not be null and
// must outlive the panel's use.
MovePanel::MovePanel(Machine *machine, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , machine(machine)
{
    setObjectName(QStringLiteral("movePanel"));
    setWindowTitle(tr("Move Head"));

    positionLabel = new QLabel(this);
    positionLabel->setObjectName(QStringLiteral("positionLabel"));

    stepBox = new QComboBox(this);
    stepBox->setObjectName(QStringLiteral("stepBox"));
    // Each row carries its size as item data, so step() reads a number and not the translated
    // text. Rows follow the order of Steps, which lets setStep() use an index in that list as a
    // row.
    for (const double step : Steps)
        stepBox->addItem(tr("%1 mm").arg(step), step);
    // Row 1 is the 1 mm step.
    stepBox->setCurrentIndex(1);
    stepLabel = new QLabel(tr("S&tep:"), this);
    stepLabel->setBuddy(stepBox);

    // Bed +Y runs away from the user: up on the screen, and on the Up key.
    const auto direction
        = [this](const QString &name, const QString &text, Qt::Key key, int dx, int dy) {
              auto *button = new QPushButton(text, this);
              button->setObjectName(name);
              // Set after the text, because QAbstractButton::setText() replaces the shortcut with
              // the text's mnemonic or clears it. The key then goes through clicked like the
              // mouse, and does nothing while the button is disabled.
              button->setShortcut(QKeySequence(key));
              connect(button, &QPushButton::clicked, this, [this, dx, dy] { jog(dx, dy); });
              return button;
          };
    // Made in reading order, which Tab follows.
    upButton = direction(QStringLiteral("upButton"), tr("Y+"), Qt::Key_Up, 0, 1);
    leftButton = direction(QStringLiteral("leftButton"), tr("X-"), Qt::Key_Left, -1, 0);
    rightButton = direction(QStringLiteral("rightButton"), tr("X+"), Qt::Key_Right, 1, 0);
    downButton = direction(QStringLiteral("downButton"), tr("Y-"), Qt::Key_Down, 0, -1);

    const auto coordinate = [this](const QString &name) {
        auto *box = new QDoubleSpinBox(this);
        box->setObjectName(name);
        // Three decimals, as many as mm() writes, so a typed value is not shown more coarsely than
        // it is sent.
        box->setDecimals(3);
        box->setSuffix(tr(" mm"));
        box->setSingleStep(1.0);
        return box;
    };
    xBox = coordinate(QStringLiteral("xBox"));
    yBox = coordinate(QStringLiteral("yBox"));
    xLabel = new QLabel(tr("&X:"), this);
    xLabel->setBuddy(xBox);
    yLabel = new QLabel(tr("&Y:"), this);
    yLabel->setBuddy(yBox);
    goToButton = new QPushButton(tr("&Go To"), this);
    goToButton->setObjectName(QStringLiteral("goToButton"));
    connect(goToButton, &QPushButton::clicked, this,
            [this] { goTo(QPointF(xBox->value(), yBox->value())); });

    moveHereButton = new QPushButton(tr("Move &Here"), this);
    moveHereButton->setObjectName(QStringLiteral("moveHereButton"));
    // The button is enabled only once a point is chosen, but the optional is still tested before
    // it is dereferenced.
    connect(moveHereButton, &QPushButton::clicked, this, [this] {
        if (chosenPixel)
            moveHere(*chosenPixel, chosenHead);
    });
    stopButton = new QPushButton(tr("&Stop"), this);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    connect(stopButton, &QPushButton::clicked, this, &MovePanel::stop);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setWordWrap(true);
    // Room for the longest message kept from the start: a label whose height
    // follows its width would make the window's layout squeeze the buttons.
    statusLabel->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    statusLabel->setMinimumHeight(fontMetrics().lineSpacing() * 4);
    statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy fixedRoom = statusLabel->sizePolicy();
    fixedRoom.setHeightForWidth(false);
    statusLabel->setSizePolicy(fixedRoom);

    auto *steps = new QHBoxLayout;
    steps->addWidget(stepLabel);
    steps->addWidget(stepBox);
    steps->addStretch();
    auto *cross = new QGridLayout;
    cross->addWidget(upButton, 0, 1);
    cross->addWidget(leftButton, 1, 0);
    cross->addWidget(rightButton, 1, 2);
    cross->addWidget(downButton, 2, 1);
    auto *target = new QHBoxLayout;
    target->addWidget(xLabel);
    target->addWidget(xBox);
    target->addWidget(yLabel);
    target->addWidget(yBox);
    target->addWidget(goToButton);
    auto *actions = new QHBoxLayout;
    actions->addWidget(moveHereButton);
    actions->addStretch();
    actions->addWidget(stopButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(positionLabel);
    layout->addLayout(steps);
    layout->addLayout(cross);
    layout->addLayout(target);
    layout->addLayout(actions);
    layout->addWidget(statusLabel);
    layout->addStretch();

    // The fields that use the arrow keys themselves keep them.
    for (QWidget *field : {static_cast<QWidget *>(stepBox), static_cast<QWidget *>(xBox),
                           static_cast<QWidget *>(yBox)})
        field->installEventFilter(this);

    connect(machine, &Machine::activityChanged, this, &MovePanel::followConnection);
    connect(machine, &Machine::activityChanged, this, &MovePanel::updateDoors);
    // A camera run that lets the head be moved by hand, and those moves.
    connect(machine, &Machine::handMovesChanged, this, &MovePanel::updateDoors);
    connect(machine, &Machine::runActivityChanged, this, &MovePanel::updateDoors);
    connect(machine, &Machine::connected, this, &MovePanel::updateWorkArea);
    connect(machine, &Machine::disconnected, this, &MovePanel::updateWorkArea);
    connect(machine, &Machine::machineStateDidUpdated, this, &MovePanel::updatePosition);
    connect(machine, &Machine::userOriginModeChanged, this, &MovePanel::updatePosition);
    // The signal also carries refusals of other requests; only those of a maintenance move concern
    // this panel.
    connect(machine, &Machine::requestRefused, this,
            [this](MachineRequest request, const QString &reason) {
                if (request == MachineRequest::Maintenance)
                    say(tr("Not moved: %1.").arg(Translations::shown(reason)));
            });
    connect(machine, &Machine::jobRefused, this,
            [this](const QString &reason) { say(Translations::shown(reason)); });
    // The signals report changes only, so a panel made while a machine is already connected
    // catches up here. updateWorkArea() also fills in the buttons and labels through
    // updateDoors(). wasConnected starts out false, so followConnection() loads the calibration if
    // there is a connection and otherwise returns at once.
    updateWorkArea();
    followConnection();
}

void MovePanel::followConnection()
{
    const bool connected = machine->activity() != MachineActivity::Disconnected;
    // activityChanged also comes for changes within one connection. Acting only when the
    // connection itself comes or goes keeps a model given through setCameraModel() in the meantime
    // from being replaced by the stored one.
    if (connected == wasConnected)
        return;
    wasConnected = connected;
    if (!connected) {
        clearCameraModel();
        return;
    }
    const CalibrationStore::Entry kept = CalibrationStore::load(CalibrationStore::machineKey(
        machine->identifiedPortName(), machine->identifiedMachineName()));
    if (kept.valid)
        setCameraModel(kept.model);
}

// An invalid model counts as no model, so afterwards a camera that is present is also a valid one,
// which moveHere() and updateDoors() rely on.
void MovePanel::setCameraModel(const CameraModel &model)
{
    camera = model.isValid() ? std::optional<CameraModel>(model) : std::nullopt;
    updateDoors();
}

void MovePanel::clearCameraModel()
{
    camera.reset();
    updateDoors();
}

double MovePanel::step() const
{
    return stepBox->currentData().toDouble();
}

void MovePanel::setStep(double mm)
{
    // The size must equal an entry of Steps exactly: 10.0 selects row 2, while 5.0 is not found
    // and leaves the choice as it was.
    const int index = Steps.indexOf(mm);
    if (index >= 0)
        stepBox->setCurrentIndex(index);
}

// An axis that does not move is left out of the G0 line: stepText(-10, 0) gives G21, G91,
// G0X-10.000, G90, each on its own line. G91 is modal, so without the closing G90 later absolute
// positions would be taken as distances.
QString MovePanel::stepText(double dx, double dy)
{
    QString move = QStringLiteral("G0");
    if (dx != 0)
        move += QLatin1Char('X') + mm(dx);
    if (dy != 0)
        move += QLatin1Char('Y') + mm(dy);
    return QStringLiteral("G21\nG91\n%1\nG90\n").arg(move);
}

QString MovePanel::positionText(const QPointF &at)
{
    return QStringLiteral("G21\nG90\nG0X%1Y%2\n").arg(mm(at.x()), mm(at.y()));
}

bool MovePanel::jog(int dx, int dy)
{
    // One step per press: while a move runs, a press (or a held key's
    // repeat) is dropped rather than queued behind it.
    if (moving())
        return false;
    // One of dx and dy is zero for the panel's buttons: Y- with a 10 mm step calls stepText(0,
    // -10), which moves by G0Y-10.000.
    return send(stepText(dx * step(), dy * step()));
}

bool MovePanel::goTo(const QPointF &bed)
{
    // The check is made on the bed position, before the placement is taken off. With the placement
    // at (50, 30), a typed (120, 80) is sent as X70.000 Y50.000, and a typed (20, 10) as X-30.000
    // Y-20.000, which is still on the bed.
    if (!onBed(bed)) {
        say(tr("Not moved: X %1, Y %2 mm is off the bed.").arg(mm(bed.x()), mm(bed.y())));
        return false;
    }
    return send(positionText(bed - machine->jobPlacement()));
}

bool MovePanel::moveHere(const QPointF &pixel, const QPointF &head)
{
    if (!camera) {
        say(tr("Not moved: calibrate the camera first."));
        return false;
    }
    // The picture's point in the coordinates the head was reported in.
    const QPointF target = camera->bedAt(pixel, head);
    // The placement is added only for the bed check and the message; what is sent is target,
    // already in the machine's coordinates. With the placement at (50, 30), a target of (10, 20)
    // is checked as (60, 50) and sent as X10.000 Y20.000.
    const QPointF bed = target + machine->jobPlacement();
    if (!onBed(bed)) {
        say(tr("Not moved: the point clicked (X %1, Y %2 mm) is off the bed.")
                .arg(mm(bed.x()), mm(bed.y())));
        return false;
    }
    return send(positionText(target));
}

// Pixel and head belong together: the head is the position reported for that picture, so the point
// stays right even if the head moves before the button is pressed. The choice is kept until
// another replaces it, also after a move or a disconnection.
void MovePanel::choosePicturePoint(const QPointF &pixel, const QPointF &head)
{
    chosenPixel = pixel;
    chosenHead = head;
    updateDoors();
}

void MovePanel::stop()
{
    machine->stop();
    say(tr("Stopped."));
}

// The one way a move leaves the panel, shared by jog(), goTo() and moveHere(). True means the text
// was handed to the machine, not that the head has arrived; the end of the move shows later,
// through the activity signals.
bool MovePanel::send(const QString &text)
{
    const QString reason = shutReason();
    if (!reason.isEmpty()) {
        say(tr("Not moved: %1.").arg(reason));
        return false;
    }
    machine->maintenance(text);
    say(tr("Moving…"));
    emit moveSent(text);
    return true;
}

bool MovePanel::moving() const
{
    // Beneath a camera run too, whose hand moves come from here.
    return machine->runActivity() == MachineActivity::Maintenance;
}

bool MovePanel::onBed(const QPointF &bed) const
{
    const QSizeF area = workArea();
    // The edges belong to the bed: on a width of 400 mm, X 400 is accepted and X 400.001 is not.
    return bed.x() >= 0 && bed.y() >= 0 && bed.x() <= area.width() && bed.y() <= area.height();
}

QSizeF MovePanel::workArea() const
{
    if (machine->isConnected()) {
        const QString name = machine->identifiedMachineName();
        const FirmType model = MachineInfo::getFirmType(name);
        // The type counts only if its own name or display name gives back the name the machine
        // reported. A name that does not survive this round trip is treated as an unknown model
        // and gets the largest area.
        if (name == MachineInfo::getFirmName(model)
            || name == MachineInfo::getFirmDisplayName(model))
            return BedView::workAreaOf(model);
    }
    return BedView::largestWorkArea();
}

std::optional<QPointF> MovePanel::headOnBed() const
{
    if (!machine->isConnected())
        return std::nullopt;
    const FirmResponse state = machine->getState().response();
    // The reported position is in the machine's current coordinates; adding the placement turns it
    // into a bed position, the reverse of what goTo() does.
    return QPointF(state.x, state.y) + machine->jobPlacement();
}

// Both send() and updateDoors() ask here, so the buttons are enabled by the same test that a move
// has to pass.
QString MovePanel::shutReason() const
{
    return Translations::shown(machine->refusal(MachineRequest::Maintenance));
}

QString MovePanel::statusText() const
{
    return statusLabel->text();
}

// Stores the text and lets updateDoors() choose what is shown. While moves are shut the stored
// text stays hidden, and it can appear once they open again.
void MovePanel::say(const QString &text)
{
    message = text;
    updateDoors();
}

void MovePanel::updateDoors()
{
    const QString reason = shutReason();
    const bool open = reason.isEmpty();
    const QString stepTip
        = open ? tr("One step of the chosen size; the arrow keys do the same.") : reason;
    for (QPushButton *button : {leftButton, rightButton, upButton, downButton}) {
        button->setEnabled(open);
        button->setToolTip(stepTip);
    }
    goToButton->setEnabled(open);
    goToButton->setToolTip(reason);

    // Only the first obstacle is named, in the order the user has to clear them: the machine's
    // refusal, then the missing calibration, then the missing point.
    QString hereReason = reason;
    if (hereReason.isEmpty() && !camera)
        hereReason = tr("calibrate the camera first");
    else if (hereReason.isEmpty() && !chosenPixel)
        hereReason = tr("click the point on the camera picture first (a double-click moves at "
                        "once)");
    moveHereButton->setEnabled(hereReason.isEmpty());
    moveHereButton->setToolTip(hereReason.isEmpty()
                                   ? tr("Brings the point chosen on the camera picture under the "
                                        "laser.")
                                   : hereReason);

    // Stop has a refusal of its own, apart from that of the moves, so it can stay enabled while
    // the moves are shut.
    const QString stopReason = machine->refusal(MachineRequest::Stop);
    stopButton->setEnabled(machine->isConnected() && stopReason.isEmpty());
    stopButton->setToolTip(Translations::shown(stopReason));

    // The reason the doors are shut comes first; a finished move's "Moving…"
    // goes once the head has stopped.
    QString status = message;
    // The stored message is left alone; only the text shown changes. "Moving…" is recognised by
    // comparing it with the string set in send(), so the two literals have to stay identical or
    // the text would remain after the move.
    if (!open)
        status = tr("Moves are shut: %1.").arg(reason);
    else if (!moving() && message == tr("Moving…"))
        status = QString();
    // The calibration hint only fills an empty line, so a message such as "Stopped." takes its
    // place.
    if (status.isEmpty() && !camera)
        status = tr("Move Here: calibrate the camera first.");
    statusLabel->setText(status);
    updatePosition();
}

void MovePanel::updatePosition()
{
    const std::optional<QPointF> head = headOnBed();
    positionLabel->setText(head ? tr("Head at X %1, Y %2 mm on the bed")
                                      .arg(head->x(), 0, 'f', 2)
                                      .arg(head->y(), 0, 'f', 2)
                                : tr("Head position not known: no machine connected"));
}

void MovePanel::updateWorkArea()
{
    const QSizeF area = workArea();
    // setRange() also pulls the present value inside the new limits: with 350 typed, a change to a
    // 300 mm wide area leaves 300 in the box.
    xBox->setRange(0, area.width());
    yBox->setRange(0, area.height());
    updateDoors();
}

bool MovePanel::eventFilter(QObject *watched, QEvent *event)
{
    // Arrow keys are the step buttons' shortcuts, except in a field that
    // uses them: there they step the field.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier && isArrow(key->key())) {
            // Accepting a ShortcutOverride tells Qt to deliver the key to the field as an ordinary
            // key press instead of triggering the step button's shortcut. Without it, an arrow key
            // pressed while editing X would move the head.
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
