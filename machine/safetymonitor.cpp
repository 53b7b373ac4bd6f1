// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "machine/safetymonitor.h"

#include "diagnostics/machinedebug.h"
#include "machine/machine.h"
#include "machine/machinelog.h"

SafetyMonitor::SafetyMonitor(Machine *machine)
    : QObject(machine)
    , machine(machine)
{
    connect(machine, &Machine::machineStateDidUpdated, this, &SafetyMonitor::onState);
    connect(machine, &Machine::stopProcessBySafetyWarning, this, &SafetyMonitor::onChillerWarning);
    connect(machine, &Machine::activityChanged, this, &SafetyMonitor::onActivity);
    connect(machine, &Machine::disconnected, this, [this] {
        current = SafetyReport();
        stopReason.clear();
        stoppedForChiller = false;
        emit changed();
    });
}

QStringList SafetyMonitor::messages() const
{
    QStringList texts = current.messages(stoppedForChiller);
    if (!stopReason.isEmpty() && !(stoppedForChiller && current.chillerOff()))
        texts.prepend(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The job was stopped: %1"))
                          .arg(stopReason));
    return texts;
}

void SafetyMonitor::onState()
{
    const SafetyReport now(machine->getState().response());
    const bool news = now != current;
    current = now;
    // A head at an end stop cannot follow the job: it is stopped like one
    // whose chiller went off.
    if (current.limitHit() && machine->activity() == MachineActivity::Job)
        stopJob(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "a limit switch was hit")));
    if (news)
        emit changed();
}

// The facade reports a missing chiller during a job; it reads the letter
// anywhere in the status line, the version's text included, so the flags
// decide.
void SafetyMonitor::onChillerWarning()
{
    const SafetyReport now(machine->getState().response());
    if (!now.chillerOff() || machine->activity() != MachineActivity::Job)
        return;
    stoppedForChiller = true;
    stopJob(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the chiller went off")));
}

void SafetyMonitor::onActivity()
{
    const MachineActivity activity = machine->activity();
    if (activity == MachineActivity::Job) {
        // A new job: what stopped the last one is history.
        if (!stoppedThisJob && !stopReason.isEmpty()) {
            stopReason.clear();
            stoppedForChiller = false;
            emit changed();
        }
    } else {
        stoppedThisJob = false;
    }
}

void SafetyMonitor::stopJob(const QString &reason)
{
    if (stoppedThisJob)
        return;
    stoppedThisJob = true;
    stopReason = reason;
    qCWarning(machineLog).noquote() << QStringLiteral("Job stopped: %1.").arg(reason);
    MachineDebug::log(QStringLiteral("Job stopped: %1.").arg(reason));
    machine->stop();
    emit jobStopped(reason);
    emit changed();
}
