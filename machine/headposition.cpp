// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "machine/headposition.h"

#include "machine/machine.h"

#include <cmath>

// Reads the head's place from the machine's stored state, and rounds, prints and measures
// positions in millimetres.
QPointF HeadPosition::of(const Machine &machine)
{
    const auto response = machine.getState().response();
    return QPointF(response.x, response.y);
}

QPointF HeadPosition::rounded(const QPointF &p)
{
    // Halves round away from zero: 1.125 becomes 112.5, then 113, giving 1.13.
    return QPointF(std::round(p.x() * 100) / 100, std::round(p.y() * 100) / 100);
}

QString HeadPosition::number(double value)
{
    // Trailing zeros stay: 5 reads 5.00.
    return QString::number(value, 'f', 2);
}

double HeadPosition::distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}
