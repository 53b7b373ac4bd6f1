// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "machine/calibrationstore.h"

#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSettings>
#include <QVersionNumber>

#include <cmath>

namespace {

const QString Group = QStringLiteral("CameraCalibration");

// Settings keys take no slashes; other characters are kept as they come.
QString safe(QString text)
{
    // QSettings reads a slash as a step into a subgroup, so one left in a key would split it.
    // Backslashes and white space go the same way: "a/b c" becomes "a_b_c".
    return text.replace(QRegularExpression(QStringLiteral("[/\\\\\\s]")), QStringLiteral("_"));
}

} // namespace

// A serial number of nothing but white space counts as none. With a real one, port and model stay
// out of the key, so the machine keeps its calibration when it is plugged in at another port.
QString CalibrationStore::keyOf(const QString &serialNumber, const QString &portName,
                                const QString &modelName)
{
    if (!serialNumber.trimmed().isEmpty())
        return QStringLiteral("usb-") + safe(serialNumber.trimmed());
    return QStringLiteral("port-%1-%2").arg(safe(portName), safe(modelName));
}

QString CalibrationStore::machineKey(const QString &portName, const QString &modelName)
{
    const QSerialPortInfo info(portName);
    // A port the system does not list has no serial number either, so the name as given goes into
    // the "port-" form of the key.
    return keyOf(info.serialNumber(), info.isNull() ? portName : info.portName(), modelName);
}

// Overwrites what was kept under key. The valid flag is not written: load() works it out from the
// values each time.
void CalibrationStore::save(const QString &key, const Entry &entry)
{
    QSettings settings;
    settings.beginGroup(Group);
    settings.beginGroup(key);
    settings.setValue(QStringLiteral("width"), entry.model.width);
    settings.setValue(QStringLiteral("height"), entry.model.height);
    settings.setValue(QStringLiteral("mmPerPixel"), entry.model.mmPerPixel);
    settings.setValue(QStringLiteral("rotationDegrees"), entry.model.rotationDegrees);
    settings.setValue(QStringLiteral("k1"), entry.model.k1);
    settings.setValue(QStringLiteral("k2"), entry.model.k2);
    settings.setValue(QStringLiteral("offsetX"), entry.model.offset.x());
    settings.setValue(QStringLiteral("offsetY"), entry.model.offset.y());
    settings.setValue(QStringLiteral("firmware"), entry.firmware);
    // Written in UTC, so the text names the same moment whatever time zone the computer is in when
    // it is read back.
    settings.setValue(QStringLiteral("made"), entry.made.toUTC().toString(Qt::ISODate));
    settings.setValue(QStringLiteral("checkErrorMm"), entry.checkErrorMm);
}

CalibrationStore::Entry CalibrationStore::load(const QString &key)
{
    QSettings settings;
    settings.beginGroup(Group);
    Entry entry;
    // An unknown key gives back the default entry, whose valid is false.
    if (!settings.childGroups().contains(key))
        return entry;
    settings.beginGroup(key);
    // One flag for each number of the camera model. The firmware, the date and the check's error
    // have none, so an entry where only those are unreadable still counts as valid.
    bool ok[8] = {};
    entry.model.width = settings.value(QStringLiteral("width")).toInt(&ok[0]);
    entry.model.height = settings.value(QStringLiteral("height")).toInt(&ok[1]);
    entry.model.mmPerPixel = settings.value(QStringLiteral("mmPerPixel")).toDouble(&ok[2]);
    entry.model.rotationDegrees
        = settings.value(QStringLiteral("rotationDegrees")).toDouble(&ok[3]);
    entry.model.k1 = settings.value(QStringLiteral("k1")).toDouble(&ok[4]);
    // Unlike the other model numbers, k2 may be absent and then counts as 0. A missing k1, for
    // one, fails its conversion and makes the whole entry invalid.
    entry.model.k2 = settings.value(QStringLiteral("k2"), 0.0).toDouble(&ok[5]);
    entry.model.offset = QPointF(settings.value(QStringLiteral("offsetX")).toDouble(&ok[6]),
                                 settings.value(QStringLiteral("offsetY")).toDouble(&ok[7]));
    entry.firmware = settings.value(QStringLiteral("firmware")).toString();
    entry.made
        = QDateTime::fromString(settings.value(QStringLiteral("made")).toString(), Qt::ISODate);
    entry.checkErrorMm = settings.value(QStringLiteral("checkErrorMm"), -1.0).toDouble();
    bool all = true;
    for (bool b : ok)
        all = all && b;
    // A damaged entry (edited by hand, from another version) is no
    // calibration: a picture mapped with it would mislead.
    entry.valid = all && entry.model.isValid() && entry.model.width <= 20000
        && entry.model.height <= 20000 && entry.model.mmPerPixel < 10
        && std::abs(entry.model.k1) < 1 && std::abs(entry.model.k2) < 1;
    return entry;
}

void CalibrationStore::remove(const QString &key)
{
    QSettings settings;
    settings.beginGroup(Group);
    // Takes the key's whole subgroup with it. The key must not be empty, since QSettings reads an
    // empty one as everything in the current group, which here is every machine's calibration.
    settings.remove(key);
}

QString CalibrationStore::firmwareWarning(const Entry &entry, const QString &firmware)
{
    if (!entry.valid || entry.firmware == firmware)
        return QString();
    const QVersionNumber then = QVersionNumber::fromString(entry.firmware);
    const QVersionNumber now = QVersionNumber::fromString(firmware);
    // The "before the update" wording needs two readable versions in rising order. They are
    // compared number by number, so 1.9 to 1.10 is an update. An older firmware now, or a text
    // that is no version, gets the neutral sentence below.
    if (!then.isNull() && !now.isNull() && then < now)
        return QStringLiteral(
                   QT_TRANSLATE_NOOP("MachineText",
                                     "This camera calibration was made with firmware %1, before "
                                     "the machine's update to %2: calibrate again."))
            .arg(entry.firmware, firmware);
    return QStringLiteral(
               QT_TRANSLATE_NOOP("MachineText",
                                 "This camera calibration was made with firmware %1, not the "
                                 "machine's %2: calibrate again."))
        .arg(entry.firmware, firmware);
}
