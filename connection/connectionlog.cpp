// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "connection/connectionlog.h"

Q_LOGGING_CATEGORY(connectionLog, "lensivo.connection")
