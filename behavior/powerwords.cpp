// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/powerwords.h"

#include "job/gcodelexer.h"

QString PowerWords::zeroed(const QString &gcode)
{
    return QString::fromUtf8(GcodeLexer::zeroPowerWords(gcode.toUtf8()));
}
