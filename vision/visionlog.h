// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef VISIONLOG_H
#define VISIONLOG_H

#include <QLoggingCategory>

// The picture maths' messages (pictures it cannot convert): "lensivo.vision",
// every level on unless QT_LOGGING_RULES says otherwise.
Q_DECLARE_LOGGING_CATEGORY(visionLog)

#endif // VISIONLOG_H
