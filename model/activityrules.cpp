// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "model/activityrules.h"

namespace {

constexpr int ActivityCount = 8;
constexpr int RequestCount = 8;

// Rows: the activities in their order; columns: the requests in theirs.
// 1 allows the request, 0 refuses it with the activity's reason.
//
// - Stop is refused only while the flash is written: a flash cut short can
//   leave the controller without firmware.
// - A job or a maintenance move ends the camera (the camera's next picture
//   would switch the firmware out of G-code mode under a moving head).
// - Maintenance moves come in turn one after the other; a job waits until
//   the head has stopped.
// - Offsets are read and written only with nothing else going on; the read
//   that checks a write may follow the write.
// - The firmware is written only from rest, with the camera off.
// - A camera run takes its own requests past the table (the behaviour and
//   the facade know them); of the windows' only Stop goes, and ends it.
constexpr bool Allowed[ActivityCount][RequestCount] = {
    //            Job Stop Pause Maint Capt ReadO WriteO Firmw
    /* Disconn */ {0, 0, 0, 0, 0, 0, 0, 0},
    /* Idle    */ {1, 1, 0, 1, 1, 1, 1, 1},
    /* Job     */ {0, 1, 1, 0, 0, 0, 0, 0},
    /* Maint   */ {0, 1, 1, 1, 0, 0, 0, 0},
    /* Capture */ {1, 1, 0, 1, 1, 0, 0, 0},
    /* Offset  */ {0, 1, 0, 0, 0, 1, 1, 0},
    /* Firmw   */ {0, 0, 0, 0, 0, 0, 0, 0},
    /* CamRun  */ {0, 1, 0, 0, 0, 0, 0, 0},
};

QString reason(MachineActivity activity, MachineRequest request)
{
    switch (activity) {
    case MachineActivity::Disconnected:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "no machine is connected"));
    case MachineActivity::Idle:
        // Only pausing is refused at rest.
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "no job is running"));
    case MachineActivity::Job:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "a job is running"));
    case MachineActivity::Maintenance:
        return QStringLiteral(QT_TRANSLATE_NOOP(
            "MachineText", "the head is still moving (a maintenance move is running)"));
    case MachineActivity::Capture:
        if (request == MachineRequest::Pause)
            return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "no job is running"));
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the camera is capturing"));
    case MachineActivity::OffsetExchange:
        if (request == MachineRequest::Pause)
            return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "no job is running"));
        return QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "the origin offset is being read or written"));
    case MachineActivity::FirmwareUpdate:
        if (request == MachineRequest::Stop)
            return QStringLiteral(
                QT_TRANSLATE_NOOP("MachineText",
                                  "firmware update in progress; stopping it half way could leave "
                                  "the controller unusable"));
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "firmware update in progress"));
    case MachineActivity::CameraRun:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the camera is measuring"));
    }
    return QString();
}

} // namespace

QString ActivityRules::refusal(MachineActivity activity, MachineRequest request)
{
    const int row = int(activity);
    const int column = int(request);
    if (row < 0 || row >= ActivityCount || column < 0 || column >= RequestCount)
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "unknown request"));
    if (Allowed[row][column])
        return QString();
    return reason(activity, request);
}

QString ActivityRules::refusal(MachineActivity activity, MachineRequest request,
                               const QString &what)
{
    const QString reason = refusal(activity, request);
    if (activity != MachineActivity::CameraRun || what.isEmpty() || reason.isEmpty())
        return reason;
    return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the camera is measuring (%1)"))
        .arg(what);
}

QString ActivityRules::unsupported(MachineRequest request)
{
    switch (request) {
    case MachineRequest::Capture:
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "this machine has no camera"));
    case MachineRequest::ReadOffset:
    case MachineRequest::WriteOffset:
        return QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "this machine keeps no origin offset"));
    case MachineRequest::UpdateFirmware:
        return QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "Lensivo does not update this machine's firmware"));
    case MachineRequest::StartJob:
    case MachineRequest::Stop:
    case MachineRequest::Pause:
    case MachineRequest::Maintenance:
        break;
    }
    return QString();
}

QString ActivityRules::name(MachineRequest request)
{
    switch (request) {
    case MachineRequest::StartJob:
        return QStringLiteral("start a job");
    case MachineRequest::Stop:
        return QStringLiteral("stop");
    case MachineRequest::Pause:
        return QStringLiteral("pause or resume");
    case MachineRequest::Maintenance:
        return QStringLiteral("move the head");
    case MachineRequest::Capture:
        return QStringLiteral("take a picture");
    case MachineRequest::ReadOffset:
        return QStringLiteral("read the origin offset");
    case MachineRequest::WriteOffset:
        return QStringLiteral("write the origin offset");
    case MachineRequest::UpdateFirmware:
        return QStringLiteral("update the firmware");
    }
    return QString();
}
