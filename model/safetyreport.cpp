// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "model/safetyreport.h"

// Looks for each letter in the flags text alone, case-sensitively, so an empty text gives a report
// with nothing active. From these six results jobRefusal() picks one reason against starting, and
// messages() lists everything active.
SafetyReport::SafetyReport(const FirmResponse &status)
{
    const QString &flags = status.flags;
    const auto has = [&flags](char letter) { return flags.contains(QLatin1Char(letter)); };
    chiller = has('C');
    door = has('D');
    limit = has('L');
    power = has('P');
    overflow = has('B');
    transmission = has('T');
}

QString SafetyReport::jobRefusal() const
{
    // The chiller comes first, so with both states active the caller hears only of the chiller;
    // once that is on again, the next call names the limit switch. The other four states do not
    // refuse a job.
    if (chiller)
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the chiller is off"));
    if (limit)
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "a limit switch is hit"));
    return QString();
}

QStringList SafetyReport::messages(bool jobStoppedForChiller) const
{
    QStringList texts;
    // The argument only chooses between the two chiller texts and has no effect while the chiller
    // is on. The list keeps a fixed order: flags "DC" give the chiller's message first, then the
    // door's.
    if (chiller)
        texts << (jobStoppedForChiller ? QStringLiteral(QT_TRANSLATE_NOOP(
                      "MachineText",
                      "Chiller off — the job was stopped; check the water pump and "
                      "flow before going on"))
                                       : QStringLiteral(QT_TRANSLATE_NOOP(
                                           "MachineText",
                                           "Chiller off — check the water pump and flow before "
                                           "starting a job")));
    if (door)
        texts << QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Door open"));
    if (limit)
        texts << QStringLiteral(QT_TRANSLATE_NOOP(
            "MachineText", "Limit switch hit — move the head away from the end stop"));
    if (power)
        texts << QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Laser power supply off"));
    if (overflow)
        texts << QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText",
                              "The controller's receive buffer overflowed — lines of the job may "
                              "be lost; stop it and start again"));
    if (transmission)
        texts << QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "Transmission error — check the USB cable"));
    return texts;
}

// Equal reports give equal message lists for the same argument.
bool SafetyReport::operator==(const SafetyReport &other) const
{
    return chiller == other.chiller && door == other.door && limit == other.limit
        && power == other.power && overflow == other.overflow && transmission == other.transmission;
}
