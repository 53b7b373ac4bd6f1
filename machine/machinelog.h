// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MACHINELOG_H
#define MACHINELOG_H

#include <QLoggingCategory>

// The facade's and the safety monitor's messages: "lensivo.machine", every
// level on unless QT_LOGGING_RULES says otherwise.
Q_DECLARE_LOGGING_CATEGORY(machineLog)

#endif // MACHINELOG_H
