// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SAFETYREPORT_H
#define SAFETYREPORT_H

#include "model/firmresponse.h"

#include <QString>
#include <QStringList>

// The machine's own safety reports, read from the flag letters of its last
// status line (never from its version text): the chiller off (C), the door
// open (D), a limit switch hit (L), the laser's power supply off (P), and the
// controller's receive buffer overflowing (B) or a transmission error (T).
class SafetyReport
{
public:
    SafetyReport() = default;
    explicit SafetyReport(const FirmResponse &status);

    bool chillerOff() const { return chiller; }
    bool doorOpen() const { return door; }
    bool limitHit() const { return limit; }
    bool powerOff() const { return power; }
    bool transmissionError() const { return transmission; }

    // Why a job may not start now (a chiller off or a limit hit: a laser
    // without cooling burns its tube, a head at an end stop cannot follow
    // the job); empty when it may. Maintenance moves, which run with the
    // laser off, stay allowed so the head can be moved off an end stop.
    QString jobRefusal() const;
    // Every active state in plain words with what to do. jobStopped says
    // that the program has stopped the running job for it.
    QStringList messages(bool jobStoppedForChiller = false) const;

    bool operator==(const SafetyReport &other) const;
    bool operator!=(const SafetyReport &other) const { return !(*this == other); }

private:
    bool chiller = false;
    bool door = false;
    bool limit = false;
    bool power = false;
    bool overflow = false;
    bool transmission = false;
};

#endif // SAFETYREPORT_H
