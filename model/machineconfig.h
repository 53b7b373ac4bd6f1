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
