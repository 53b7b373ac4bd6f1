// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef BEHAVIORLOG_H
#define BEHAVIORLOG_H

#include <QLoggingCategory>

// The behaviours' messages (connection check, command mode, offsets, refused
// requests, firmware update): "lensivo.behavior".
Q_DECLARE_LOGGING_CATEGORY(behaviorLog)
// The camera exchange's messages (a refused capture, a picture that does not
// arrive whole): "lensivo.camera", to watch the camera alone.
//
// Both have every level on unless QT_LOGGING_RULES says otherwise.
Q_DECLARE_LOGGING_CATEGORY(cameraLog)

#endif // BEHAVIORLOG_H
