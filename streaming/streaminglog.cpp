// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "streaming/streaminglog.h"

Q_LOGGING_CATEGORY(streamingLog, "lensivo.streaming")
