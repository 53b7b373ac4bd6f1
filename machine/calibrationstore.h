// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CALIBRATIONSTORE_H
#define CALIBRATIONSTORE_H

#include "vision/cameramodel.h"

#include <QDateTime>
#include <QString>

// The camera calibrations kept between runs, one per machine, in the
// settings' "CameraCalibration" group: a machine is known by its USB serial
// number where its port gives one, otherwise by its port and model. Each
// keeps the firmware version it was made under and when, since a firmware
// update may change how the machine moves or how its camera's pictures come.
class CalibrationStore
{
public:
    struct Entry
    {
        bool valid = false;
        CameraModel model;
        QString firmware;
        QDateTime made;
        // The check's error (mm), negative when none was made.
        double checkErrorMm = -1.0;
    };

    // The key of the machine on portName (a system port name) of the given
    // model: "usb-<serial>" where the port has a serial number, otherwise
    // "port-<port>-<model>".
    static QString machineKey(const QString &portName, const QString &modelName);
    static QString keyOf(const QString &serialNumber, const QString &portName,
                         const QString &modelName);

    static void save(const QString &key, const Entry &entry);
    // The calibration kept for key (valid false when there is none, or it
    // is damaged).
    static Entry load(const QString &key);
    static void remove(const QString &key);
    // Empty when entry was made under firmware; otherwise the warning that
    // the firmware changed since.
    static QString firmwareWarning(const Entry &entry, const QString &firmware);
};

#endif // CALIBRATIONSTORE_H
