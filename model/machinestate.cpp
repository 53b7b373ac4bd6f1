// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "model/machinestate.h"

// Puts the snapshot back to a closed port without errors, while the machine name, the process
// state and the last response stay as they were.
void MachineState::reset()
{
    m_capturing = false;
    m_transmissionError = false;
    m_powerOff = false;
    m_doorOpen = false;
    m_chillerOff = false;
    m_limitHit = false;
    m_bufferOverFlow = false;
    m_portState = Closed;
    m_connectionError = NoConnectionError;
}

// Leaves the port, process, capturing and connection error alone.
void MachineState::setMachineState(FirmResponse response)
{
    m_response = response;
    m_doorOpen = response.doorOpen;
    m_chillerOff = response.chillerOff;
    m_limitHit = response.limitHit;
    m_bufferOverFlow = response.bufferOverFlow;
    m_transmissionError = response.transmissionError;
    m_powerOff = response.powerOff;
    m_machineName = response.machineName;
}
