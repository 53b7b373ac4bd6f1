// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/behaviorlog.h"

Q_LOGGING_CATEGORY(behaviorLog, "lensivo.behavior")
Q_LOGGING_CATEGORY(cameraLog, "lensivo.camera")
