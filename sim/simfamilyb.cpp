#include "simfamilyb.h"

#include "simmachine.h"

SimFamilyB::SimFamilyB(const QString &name, const QString &version)
    : banner("# " + name.toUtf8() + ' ' + version.toUtf8() + "\r\n")
{
}

void SimFamilyB::opened(SimMachine &)
{
    currentMode = GCodeMode;
    lineBuffer.clear();
}

void SimFamilyB::closed(SimMachine &)
{
    lineBuffer.clear();
}

void SimFamilyB::received(SimMachine &machine, const QByteArray &bytes)
{
    for (const char byte : bytes) {
        if (byte == GCodeModeChar || byte == CommandModeChar) {
            currentMode = byte == GCodeModeChar ? GCodeMode : CommandMode;
            lineBuffer.clear();
            if (ackModeSwitch && !silent)
                machine.send(QByteArray(1, Ack));
            continue;
        }
        if (byte != '\n') {
            lineBuffer.append(byte);
            continue;
        }
        const QByteArray line = lineBuffer;
        lineBuffer.clear();
        if (silent)
            continue;
        if (currentMode == GCodeMode)
            gcodeLine(machine, line);
        else
            commandLine(machine, line);
    }
}

void SimFamilyB::gcodeLine(SimMachine &machine, const QByteArray &line)
{
    if (line.trimmed() == "@")
        machine.send(banner);
}

void SimFamilyB::commandLine(SimMachine &, const QByteArray &)
{
}
