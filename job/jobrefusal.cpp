// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/jobrefusal.h"

JobRefusal::JobRefusal(qint64 line, int column, const QString &reason)
    : at(line)
    , col(column)
    , why(reason)
{
}
