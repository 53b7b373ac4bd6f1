// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MACHINESTATE_H
#define MACHINESTATE_H

#include "model/firmresponse.h"
#include "model/machinetypes.h"

#include <QMetaType>
#include <QString>

// Status snapshot a machine behaviour publishes and the facade keeps.
class MachineState
{
public:
    // Open is the zero value, so a port state that is merely zeroed would count as connected;
    // m_portState therefore starts as Closed explicitly.
    enum Port { Open = 0, Closed = 1 };
    enum Process { Idle = 0, Processing = 1, Maintenance = 3 };

    MachineState() = default;

    // After this isConnect() is false, but getProcessState(), machineName() and response() still
    // give their former values.
    void reset();
    void setMachineState(FirmResponse response);

    bool isConnect() const { return m_portState == Open; }
    bool isChillerOff() const { return m_chillerOff; }
    bool isDoorOpen() const { return m_doorOpen; }
    bool isLimitHit() const { return m_limitHit; }
    bool isBufferOverFlow() const { return m_bufferOverFlow; }
    bool isTransmissionError() const { return m_transmissionError; }
    bool isPowerOff() const { return m_powerOff; }
    // Depends on the chiller alone: an open door or a hit limit switch leaves it true.
    bool isSafety() const { return !m_chillerOff; }
    bool isCapturing() const { return m_capturing; }
    void setCapturing(bool capturing) { m_capturing = capturing; }
    ConnectionError connectionError() const { return m_connectionError; }
    void setConnectionError(ConnectionError error) { m_connectionError = error; }
    QString machineName() const { return m_machineName; }
    Process getProcessState() const { return m_processState; }
    void setProcessState(Process process) { m_processState = process; }
    void setPortState(Port port) { m_portState = port; }

    // The whole status record last copied in; carried along with the snapshot.
    FirmResponse response() const { return m_response; }

private:
    // Filled from the response's flags, which take a letter anywhere in the status line;
    // SafetyReport reads the letters before the version instead.
    bool m_doorOpen = false;
    bool m_chillerOff = false;
    bool m_limitHit = false;
    bool m_bufferOverFlow = false;
    bool m_transmissionError = false;
    bool m_powerOff = false;
    bool m_capturing = false;
    QString m_machineName;
    // Holds the same six flags a second time. reset() clears only the members above, so the two
    // can differ until the next setMachineState().
    FirmResponse m_response;
    Port m_portState = Closed;
    Process m_processState = Idle;
    ConnectionError m_connectionError = NoConnectionError;
};

Q_DECLARE_METATYPE(MachineState)

#endif // MACHINESTATE_H
