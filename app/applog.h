// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef APPLOG_H
#define APPLOG_H

#include <QLoggingCategory>

// The windows' messages (error pictures, refused drops on the debug console):
// "lensivo.app", every level on unless QT_LOGGING_RULES says otherwise.
Q_DECLARE_LOGGING_CATEGORY(appLog)

#endif // APPLOG_H
