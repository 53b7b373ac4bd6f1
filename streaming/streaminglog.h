// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef STREAMINGLOG_H
#define STREAMINGLOG_H

#include <QLoggingCategory>

// The streaming engine's messages (the machine's status-line errors among
// them): "lensivo.streaming", every level on unless QT_LOGGING_RULES says
// otherwise.
Q_DECLARE_LOGGING_CATEGORY(streamingLog)

#endif // STREAMINGLOG_H
