// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef FIRMWARELOG_H
#define FIRMWARELOG_H

#include <QLoggingCategory>

// The firmware images' messages: "lensivo.firmware", every level on unless
// QT_LOGGING_RULES says otherwise.
Q_DECLARE_LOGGING_CATEGORY(firmwareLog)

#endif // FIRMWARELOG_H
