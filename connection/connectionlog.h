// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CONNECTIONLOG_H
#define CONNECTIONLOG_H

#include <QLoggingCategory>

// What the serial device, the port list, the observer and its probes say:
// "lensivo.connection", every level on unless QT_LOGGING_RULES says otherwise.
Q_DECLARE_LOGGING_CATEGORY(connectionLog)

#endif // CONNECTIONLOG_H
