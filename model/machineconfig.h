// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MACHINECONFIG_H
#define MACHINECONFIG_H

#include "model/machinetypes.h"

#include <QMetaType>
#include <QPointF>

// The configuration stored in the machine: its family and the controller's
// origin offset.
class MachineConfig
{
public:
    // The largest origin offset, in millimetres either way, that is an
    // offset at all: a desktop engraver's bed is well under half a metre,
    // so anything beyond this read from the controller is a failed read, and
    // the offset dialog does not offer it.
    static constexpr double MaxOffsetMm = 1000.0;

    MachineConfig(MachineType type = NoMachine)
        : machineType(type)
    {
    }

    QPointF offset() const { return m_offset; }
    void setOffset(QPointF offset) { m_offset = offset; }

    bool operator==(const MachineConfig &other) const
    {
        return machineType == other.machineType && m_offset == other.m_offset;
    }
    bool operator!=(const MachineConfig &other) const { return !(*this == other); }

    MachineType machineType;

private:
    QPointF m_offset {0.0, 0.0};
};

Q_DECLARE_METATYPE(MachineConfig)

#endif // MACHINECONFIG_H
