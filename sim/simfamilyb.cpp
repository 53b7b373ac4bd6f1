// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "simfamilyb.h"

#include "simmachine.h"
#include "simworld.h"

SimFamilyB::SimFamilyB(const QString &name, const QString &version)
    : banner("# " + name.toUtf8() + ' ' + version.toUtf8() + "\r\n")
    , streaming(256, version.toUtf8())
{
    streaming.lineHandler
        = [this](SimMachine &machine, const QByteArray &line) { gcodeLine(machine, line); };
    addCommandHandler(&flash);
    addCommandHandler(&camera);
    addCommandHandler(&offsets);
}

void SimFamilyB::addCommandHandler(SimCommandHandler *handler)
{
    handlers.push_back(handler);
}

void SimFamilyB::expectRaw(int count, RawHandler done)
{
    rawRemaining = count;
    rawData.clear();
    rawDone = std::move(done);
}

void SimFamilyB::opened(SimMachine &)
{
    currentMode = GCodeMode;
    lineBuffer.clear();
    rawRemaining = 0;
    rawData.clear();
    streaming.reset();
    for (SimCommandHandler *handler : handlers)
        handler->reset();
}

void SimFamilyB::closed(SimMachine &)
{
    lineBuffer.clear();
    rawRemaining = 0;
    rawData.clear();
    streaming.reset();
    for (SimCommandHandler *handler : handlers)
        handler->reset();
}

void SimFamilyB::received(SimMachine &machine, const QByteArray &bytes)
{
    // Text of G-code mode goes to the streaming dialogue in runs.
    int run = 0;
    const auto streamRun = [&](int end) {
        if (currentMode == GCodeMode && end > run && !silent) {
            const bool wasStopped = streaming.isStopped();
            streaming.received(machine, bytes.constData() + run, end - run);
            // A stop halts the world's head where it is, as the firmware's.
            if (world && streaming.isStopped() && !wasStopped)
                world->halt(double(machine.elapsedMs()));
        }
    };
    for (int i = 0; i < bytes.size(); ++i) {
        if (currentMode == CommandMode && rawRemaining > 0) {
            // Raw data may hold any byte, switch bytes included.
            const int take = qMin(rawRemaining, int(bytes.size()) - i);
            rawData.append(bytes.constData() + i, take);
            rawRemaining -= take;
            i += take - 1;
            run = i + 1;
            if (rawRemaining == 0) {
                const QByteArray data = rawData;
                rawData.clear();
                RawHandler done = std::move(rawDone);
                rawDone = nullptr;
                if (done && !silent)
                    done(machine, data);
            }
            continue;
        }
        const char byte = bytes.at(i);
        if (byte == GCodeModeChar || byte == CommandModeChar) {
            streamRun(i);
            run = i + 1;
            currentMode = byte == GCodeModeChar ? GCodeMode : CommandMode;
            lineBuffer.clear();
            if (ackModeSwitch && !silent)
                machine.send(QByteArray(1, Ack));
            continue;
        }
        if (currentMode == GCodeMode)
            continue;
        run = i + 1;
        if (byte != '\n') {
            lineBuffer.append(byte);
            continue;
        }
        const QByteArray line = lineBuffer;
        lineBuffer.clear();
        if (!silent)
            commandLine(machine, line);
    }
    streamRun(bytes.size());
}

// The streaming dialogue rests in command mode, so no late answer of a G-code
// line mixes with a command's reply.
void SimFamilyB::tick(SimMachine &machine)
{
    if (currentMode == GCodeMode && !silent)
        streaming.tick(machine);
    // The burn of a move under way grows as the head goes.
    if (world && streaming.motion)
        world->advance(double(machine.elapsedMs()));
}

void SimFamilyB::gcodeLine(SimMachine &machine, const QByteArray &line)
{
    if (line.trimmed() == "@") {
        machine.send(banner);
        return;
    }
    // With the motion in time, the world's head takes as long as the
    // firmware's; a stopped firmware carries out nothing until resumed.
    if (world && !streaming.isStopped() && !streaming.stuckHead) {
        world->rapidFeed = streaming.rapidFeed;
        world->acceleration = streaming.acceleration;
        world->carryOut(line, streaming.motion ? double(machine.elapsedMs()) : -1);
    }
    streaming.answer(machine, line);
}

void SimFamilyB::commandLine(SimMachine &machine, const QByteArray &line)
{
    for (SimCommandHandler *handler : handlers) {
        if (handler->command(*this, machine, line))
            return;
    }
}
