// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef PELLUMRIG_H
#define PELLUMRIG_H

#include "behavior/pellummachinebehavior.h"
#include "connection/device.h"
#include "simfamilyb.h"
#include "simmachine.h"

#include <memory>

// A family-B behaviour on the calling thread, on a device opened at the
// machine's 921600 baud on a simulated machine and taken to run firmware
// 1.1.0. The caller calls the behaviour directly; a camera or offset
// exchange then runs on the calling thread's event loop (settle() waits for
// its end), while the firmware update blocks until it is over. Tests derive
// their own rigs from it for what only they need.
class PellumRig
{
public:
    PellumRig();
    ~PellumRig();

    PellumRig(const PellumRig &) = delete;
    PellumRig &operator=(const PellumRig &) = delete;

    // Starts the simulator and opens the device on it; false if either fails
    // (see sim.errorString() and device->errorString()).
    bool openDevice();
    // Waits until the simulator has seen the port opened; false after
    // timeoutMs.
    bool waitForPeer(int timeoutMs = 5000);
    // Creates the behaviour on the open device and starts it, and waits
    // until the line is in G-code mode.
    void startBehavior();
    // openDevice(), then startBehavior().
    bool start();

    SimFamilyB::Mode mode();
    // Runs the event loop until the behaviour's exchange (and any that
    // waited for it) has ended; false after timeoutMs.
    bool settle(int timeoutMs = 20000);

    SimMachine sim;
    std::unique_ptr<Device> device;
    std::unique_ptr<PellumMachineBehavior> behavior;
};

#endif // PELLUMRIG_H
