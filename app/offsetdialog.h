// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef OFFSETDIALOG_H
#define OFFSETDIALOG_H

#include <QDialog>
#include <QPointF>

class Machine;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTimer;

// The origin offset stored in the family-B controller: read on opening (and
// with Read), shown in millimetres, written with Write and read back to tell
// whether the machine took it. A read that fails shows no number.
class OffsetDialog : public QDialog
{
    Q_OBJECT

public:
    // An exchange with no answer after this long has failed (the machine's
    // thread may first finish a picture or a job step).
    static constexpr int AnswerTimeoutMs = 20000;

    OffsetDialog(Machine *machine, QWidget *parent = nullptr);

    // The values shown; false when there is none to show.
    bool hasValues() const;
    QPointF shownOffset() const;

public slots:
    void read();
    void write();

private:
    enum Pending { Nothing, Reading, Verifying };

    void onConfigUpdated();
    void onFailed(const QString &reason);
    void showNoValues();
    void setBusy(bool busy);
    void report(bool good, const QString &text);

    Machine *machine;
    QDoubleSpinBox *xSpin;
    QDoubleSpinBox *ySpin;
    QLabel *statusLabel;
    QPushButton *readButton;
    QPushButton *writeButton;
    QTimer *answerTimer;
    Pending pending = Nothing;
    QPointF written;
};

#endif // OFFSETDIALOG_H
