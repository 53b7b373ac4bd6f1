// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SAFETYMONITOR_H
#define SAFETYMONITOR_H

#include "model/safetyreport.h"

#include <QObject>
#include <QStringList>

class Machine;

// Listens to the machine's safety reports on the facade's behalf: a running
// job is stopped (with the ordinary stop, once) when the chiller goes off
// (the facade's stopProcessBySafetyWarning()) or a limit switch is hit, and
// the active states are kept in words for the windows.
class SafetyMonitor : public QObject
{
    Q_OBJECT

public:
    explicit SafetyMonitor(Machine *machine);

    SafetyReport report() const { return current; }
    // The active states in words, with what to do; a job stopped for one of
    // them is said until the next job starts.
    QStringList messages() const;

signals:
    void changed();
    // The running job was stopped; why, in words.
    void jobStopped(QString reason);

private:
    void onState();
    void onChillerWarning();
    void onActivity();
    void stopJob(const QString &reason);

    Machine *machine;
    SafetyReport current;
    // The job under way has been stopped already.
    bool stoppedThisJob = false;
    // Why the last job was stopped, until the next starts.
    QString stopReason;
    bool stoppedForChiller = false;
};

#endif // SAFETYMONITOR_H
