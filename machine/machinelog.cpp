// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "machine/machinelog.h"

Q_LOGGING_CATEGORY(machineLog, "lensivo.machine")
