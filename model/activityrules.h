// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef ACTIVITYRULES_H
#define ACTIVITYRULES_H

#include <QMetaType>
#include <QString>

// What the connected machine is doing. One activity at a time: a laser that
// burns while the camera switches the firmware into command mode, or a flash
// that is interrupted by a stray command, can ruin the work or the machine.
enum class MachineActivity {
    Disconnected = 0,
    Idle = 1,
    // A job is streaming (also while it is paused).
    Job = 2,
    // A maintenance text (origin, user origin, framing) is moving the head
    // with the laser forced off.
    Maintenance = 3,
    // The camera is on: a picture is being fetched, or continuous capture is
    // between two pictures.
    Capture = 4,
    // The controller's stored origin offset is being read or written.
    OffsetExchange = 5,
    // Both firmware images are being written.
    FirmwareUpdate = 6,
    // A camera run (a calibration, its check, a re-measure, a bed scan)
    // moves the head, burns and takes pictures in its own order: anything
    // else in between would spoil its measurements. Only its own requests
    // go, and Stop, which ends it.
    CameraRun = 7
};

// What a window (or the facade on its behalf) asks of the machine.
enum class MachineRequest {
    StartJob = 0,
    Stop = 1,
    Pause = 2,
    Maintenance = 3,
    Capture = 4,
    ReadOffset = 5,
    WriteOffset = 6,
    UpdateFirmware = 7
};

// The one table of which request each activity allows, read by the facade
// (to enable the windows' doors and to refuse with a reason) and by the
// behaviours (which refuse a request that arrives once the activity no
// longer allows it).
class ActivityRules
{
public:
    // Empty when the request may go now; otherwise why not, as a short
    // clause the windows show ("a job is running").
    static QString refusal(MachineActivity activity, MachineRequest request);
    // The same, with the camera run named in its clause ("a bed scan");
    // what is left out when empty.
    static QString refusal(MachineActivity activity, MachineRequest request, const QString &what);
    static bool allows(MachineActivity activity, MachineRequest request)
    {
        return refusal(activity, request).isEmpty();
    }
    // Why a machine without the family-B command mode cannot do the request
    // (empty for the requests every machine takes).
    static QString unsupported(MachineRequest request);
    // The request in words ("start a job"), for refusal messages.
    static QString name(MachineRequest request);
};

Q_DECLARE_METATYPE(MachineActivity)
Q_DECLARE_METATYPE(MachineRequest)

#endif // ACTIVITYRULES_H
