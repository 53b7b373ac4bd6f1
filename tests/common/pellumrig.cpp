// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "pellumrig.h"

#include <QSerialPortInfo>
#include <QTest>

// Stacks a simulated machine, a device on its port and a behaviour on that device, each needing
// the one before it. Waits run the event loop, which lets the behaviour's exchange move on.
PellumRig::PellumRig()
    : sim(std::make_unique<SimFamilyB>())
{
}

PellumRig::~PellumRig()
{
    // Taken down in reverse: the behaviour was handed a bare pointer to the device, and the device
    // has the simulator's port open.
    behavior.reset();
    device.reset();
    sim.stop();
}

bool PellumRig::openDevice()
{
    if (!sim.start())
        return false;
    // The empty port info names no port; the path comes from the simulator, which has to be
    // started first.
    device = std::make_unique<Device>(QSerialPortInfo());
    device->setPortName(sim.portPath());
    device->setBaudRate(921600);
    if (!device->open(QIODevice::ReadWrite))
        return false;
    device->setVersionString(QStringLiteral("1.1.0"));
    return true;
}

bool PellumRig::waitForPeer(int timeoutMs)
{
    return QTest::qWaitFor([this] { return sim.isPeerOpen(); }, timeoutMs);
}

void PellumRig::startBehavior()
{
    behavior = std::make_unique<PellumMachineBehavior>(device.get());
    behavior->start();
    // The switch to G-code mode a connection starts with.
    settle();
}

bool PellumRig::start()
{
    if (!openDevice())
        return false;
    startBehavior();
    return true;
}

SimFamilyB::Mode PellumRig::mode()
{
    return sim.with<SimFamilyB>([](SimFamilyB &firmware) { return firmware.mode(); });
}

bool PellumRig::settle(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !behavior->isExchanging(); }, timeoutMs);
}
