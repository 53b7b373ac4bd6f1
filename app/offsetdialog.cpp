// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/offsetdialog.h"

#include "app/translations.h"
#include "app/wrappedtextfit.h"

#include "machine/machine.h"
#include "model/machineconfig.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {
// One hundredth below the range stands for "no value" and shows as a dash,
// so a failed read is never shown as a number.
constexpr double Step = 0.01;
// Lies one hundredth outside the offsets that count as valid, so a genuine offset of exactly
// -MaxOffsetMm stays distinct from "no value".
constexpr double NoValue = -MachineConfig::MaxOffsetMm - Step;

QDoubleSpinBox *offsetSpin(QWidget *parent, const QString &name)
{
    auto *spin = new QDoubleSpinBox(parent);
    spin->setObjectName(name);
    spin->setDecimals(2);
    spin->setSingleStep(0.1);
    spin->setRange(NoValue, MachineConfig::MaxOffsetMm);
    // Qt shows this text whenever the value equals the minimum, which is why the range above
    // starts at NoValue and not at -MaxOffsetMm.
    spin->setSpecialValueText(QStringLiteral("—"));
    spin->setSuffix(QStringLiteral(" mm"));
    spin->setValue(NoValue);
    return spin;
}

// Compares at the two decimals the fields show: 1.004 read back for a written 1.00 gives 100 on
// both sides and matches, 1.006 gives 101 and does not.
bool sameHundredth(double a, double b)
{
    return std::lround(a * 100.0) == std::lround(b * 100.0);
}
} // namespace

// Starts no exchange: the fields show the dash until read() has been called and answered. machine
// must not be null, since the setBusy() at the end already asks it for refusals.
OffsetDialog::OffsetDialog(Machine *machine, QWidget *parent)
    : QDialog(parent)
    , machine(machine)
    , xSpin(offsetSpin(this, QStringLiteral("xSpin")))
    , ySpin(offsetSpin(this, QStringLiteral("ySpin")))
    , statusLabel(new QLabel(this))
    , readButton(new QPushButton(tr("&Read"), this))
    , writeButton(new QPushButton(tr("&Write"), this))
    , answerTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("OffsetDialog"));
    setWindowTitle(tr("Origin Offset"));
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setWordWrap(true);
    readButton->setObjectName(QStringLiteral("readButton"));
    writeButton->setObjectName(QStringLiteral("writeButton"));
    auto *close = new QPushButton(tr("&Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));

    auto *form = new QFormLayout;
    // The text overload makes the spin box the label's buddy, so the & shortcut moves the focus
    // into the field.
    form->addRow(tr("&X offset:"), xSpin);
    form->addRow(tr("&Y offset:"), ySpin);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(readButton);
    buttons->addStretch();
    buttons->addWidget(writeButton);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("The distance the controller adds to its origin, "
                                "as stored in the machine."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(statusLabel);
    layout->addLayout(buttons);
    WrappedTextFit::keep(this);

    // One shot per exchange: setBusy(true) starts it, onConfigUpdated() and onFailed() stop it.
    answerTimer->setSingleShot(true);
    answerTimer->setInterval(AnswerTimeoutMs);
    connect(answerTimer, &QTimer::timeout, this,
            [this] { onFailed(tr("the machine did not answer.")); });
    connect(readButton, &QPushButton::clicked, this, &OffsetDialog::read);
    connect(writeButton, &QPushButton::clicked, this, &OffsetDialog::write);
    connect(close, &QPushButton::clicked, this, &OffsetDialog::reject);
    connect(machine, &Machine::machineConfigDidUpdated, this, &OffsetDialog::onConfigUpdated);
    connect(machine, &Machine::machineConfigFailed, this,
            [this](const QString &message) { onFailed(Translations::shown(message)); });
    connect(machine, &Machine::disconnected, this, [this] {
        if (pending != Nothing) {
            onFailed(tr("the machine was disconnected."));
            return;
        }
        // What was typed or read stays; it is only no longer known to be
        // what the machine holds.
        if (hasValues())
            report(false,
                   tr("The machine was disconnected: the values shown are not read back "
                      "from it."));
    });
    // Passes the current state on unchanged: this refreshes the buttons and tooltips without
    // ending or prolonging an exchange.
    connect(machine, &Machine::activityChanged, this, [this] { setBusy(pending != Nothing); });
    connect(machine, &Machine::requestRefused, this,
            [this](MachineRequest request, const QString &reason) {
                // Refusals of other requests do not concern this dialog. A refused read also ends
                // a write in progress, because its read-back is what would confirm it.
                if (pending != Nothing
                    && (request == MachineRequest::ReadOffset
                        || request == MachineRequest::WriteOffset))
                    onFailed(Translations::shown(reason) + QLatin1Char('.'));
            });
    // Write depends on both fields holding a value, so an edit has to re-evaluate the buttons.
    connect(xSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this] { setBusy(pending != Nothing); });
    connect(ySpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this] { setBusy(pending != Nothing); });
    setBusy(false);
}

// Both fields must hold a value; a single dash makes the pair unusable.
bool OffsetDialog::hasValues() const
{
    return xSpin->value() > NoValue && ySpin->value() > NoValue;
}

// Check hasValues() first: a field showing the dash contributes NoValue here, not a real
// coordinate.
QPointF OffsetDialog::shownOffset() const
{
    return QPointF(xSpin->value(), ySpin->value());
}

void OffsetDialog::read()
{
    if (pending != Nothing)
        return;
    const QString reason = machine->refusal(MachineRequest::ReadOffset);
    if (!reason.isEmpty()) {
        // What the fields show stays; only the read did not happen.
        report(false, tr("Not read: %1.").arg(Translations::shown(reason)));
        return;
    }
    // Set before the request goes out, because onConfigUpdated() drops an answer that finds
    // nothing pending.
    pending = Reading;
    // The old numbers go before the answer comes, so they cannot be taken for the result of this
    // read.
    showNoValues();
    report(true, tr("Reading the stored offset…"));
    setBusy(true);
    emit machine->loadMachineConfig();
}

void OffsetDialog::write()
{
    // Without the hasValues() check the NoValue marker itself would be sent as an offset.
    if (pending != Nothing || !hasValues())
        return;
    const QString reason = machine->refusal(MachineRequest::WriteOffset);
    if (!reason.isEmpty()) {
        report(false, tr("Not written: %1.").arg(Translations::shown(reason)));
        return;
    }
    // Kept apart from the fields, which onConfigUpdated() overwrites with the read-back before it
    // compares.
    written = shownOffset();
    MachineConfig config(Pellum);
    config.setOffset(written);
    // One state covers the write and its read-back, so both share a single timeout.
    pending = Verifying;
    report(true, tr("Writing the offset…"));
    setBusy(true);
    // The write itself reports nothing; what the machine reads back after
    // it tells whether it took the values.
    emit machine->setMachineConfig(config);
    // Must follow the write; asked for earlier, it would return the offset from before it and the
    // comparison would report a failure.
    emit machine->loadMachineConfig();
}

void OffsetDialog::onConfigUpdated()
{
    // A configuration nobody here asked for must not overwrite what the user has typed.
    if (pending == Nothing)
        return;
    const QPointF offset = machine->machineConfig().offset();
    // The spin box would clamp a larger value to its range and show a number the machine never
    // sent. NaN fails these comparisons too and is rejected with the rest.
    const bool sensible = std::abs(offset.x()) <= MachineConfig::MaxOffsetMm
        && std::abs(offset.y()) <= MachineConfig::MaxOffsetMm;
    if (!sensible) {
        // Called with pending still set, so onFailed() can tell a failed read from a failed check
        // after writing.
        onFailed(tr("the machine sent an offset beyond ±%1 mm.").arg(MachineConfig::MaxOffsetMm));
        return;
    }
    const Pending was = pending;
    // Cleared before the fields are set: their valueChanged runs setBusy(pending != Nothing),
    // which would otherwise start the timer again for a finished exchange.
    pending = Nothing;
    answerTimer->stop();
    xSpin->setValue(offset.x());
    ySpin->setValue(offset.y());
    setBusy(false);
    if (was == Reading) {
        report(true, tr("Stored offset read from the machine."));
    } else if (sameHundredth(offset.x(), written.x()) && sameHundredth(offset.y(), written.y())) {
        report(true, tr("The machine took the offset."));
    } else {
        report(false,
               tr("The machine did not take the offset: it still holds %1, %2 mm.")
                   .arg(offset.x(), 0, 'f', 2)
                   .arg(offset.y(), 0, 'f', 2));
    }
}

// Common end of an exchange that timed out, was refused, lost its connection or returned an
// unusable offset. What was pending decides whether the fields keep their numbers.
void OffsetDialog::onFailed(const QString &reason)
{
    const Pending was = pending;
    pending = Nothing;
    answerTimer->stop();
    setBusy(false);
    if (was == Verifying) {
        // Whether the machine took the values is unknown; they stay for another try.
        report(
            false,
            tr("Writing failed: %1 Whether the machine took the offset is unknown.").arg(reason));
        return;
    }
    showNoValues();
    report(false, tr("Reading failed: %1").arg(reason));
}

// Puts both fields on their minimum, which makes hasValues() false and thereby keeps Write shut.
void OffsetDialog::showNoValues()
{
    xSpin->setValue(NoValue);
    ySpin->setValue(NoValue);
}

// The fields wait while an exchange is out; Read and Write open as far as
// what the machine is doing allows, and a shut one says why.
void OffsetDialog::setBusy(bool busy)
{
    // Called repeatedly during an exchange, for instance on activity changes; a running timer is
    // left alone so these calls do not push the deadline back.
    if (busy && !answerTimer->isActive())
        answerTimer->start();
    xSpin->setEnabled(!busy);
    ySpin->setEnabled(!busy);
    const QString readRefusal = Translations::shown(machine->refusal(MachineRequest::ReadOffset));
    const QString writeRefusal = Translations::shown(machine->refusal(MachineRequest::WriteOffset));
    readButton->setEnabled(!busy && readRefusal.isEmpty());
    readButton->setToolTip(busy ? QString() : readRefusal);
    writeButton->setEnabled(!busy && hasValues() && writeRefusal.isEmpty());
    writeButton->setToolTip(busy ? QString() : writeRefusal);
}

void OffsetDialog::report(bool good, const QString &text)
{
    statusLabel->setText(text);
    // The empty style sheet removes the red left by an earlier failure.
    statusLabel->setStyleSheet(good ? QString() : QStringLiteral("color: #b00000;"));
}
