// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "simflash.h"

#include "simfamilyb.h"
#include "simmachine.h"

#include <QList>

#include <climits>

namespace {

// Plays the machine's side of a firmware update as a state machine fed one line at a time. Lines
// are judged by the current state, and runs of raw bytes are requested through expectRaw() and
// come back in blockArrived() or moduleArrived(), which move the state on. Answers at the
// dialogue's stages go through answer(), whose result decides whether the dialogue continues or a
// configured fault ends it. What was sent is kept apart from the dialogue's progress: clear()
// forgets the former, reset() the latter. SectorCount is an exclusive limit, so indexes run from 0
// to 11.
constexpr int SectorCount = 12;

// A decimal number as the program writes it: digits only, with a minus sign
// where negative values are allowed. Anything else is a protocol error.
bool decimal(const QByteArray &text, bool allowNegative, qint64 *value)
{
    const int digitsFrom = allowNegative && text.startsWith('-') ? 1 : 0;
    // Refuses empty text and a lone minus sign. At most 18 digits keeps toLongLong() from
    // overflowing, as 999999999999999999 still fits a qint64.
    if (text.size() <= digitsFrom || text.size() > digitsFrom + 18)
        return false;
    for (int i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < '0' || text.at(i) > '9')
            return false;
    }
    *value = text.toLongLong();
    return true;
}

// Latin-1 gives every byte a character, so even binary junk can be quoted; the cut at 40 bytes
// keeps error entries short.
QString quoted(const QByteArray &line)
{
    return QLatin1Char('"') + QString::fromLatin1(line.left(40)) + QLatin1Char('"');
}

} // namespace

// Blocks are laid over the 0xFF background in ascending address order, so where two overlap, the
// one with the higher start address wins.
QByteArray SimFlash::memory(qint64 address, int length) const
{
    QByteArray bytes(length, char(0xFF));
    const qint64 end = address + length;
    for (auto it = blocks.cbegin(); it != blocks.cend(); ++it) {
        // Clips the block to the requested window. For address 100 and length 10, a block of 20
        // bytes at 105 gives 105 to 110 and fills indexes 5 to 9; a block outside gives an empty
        // range.
        const qint64 from = qMax(address, it.key());
        const qint64 to = qMin(end, it.key() + it.value().size());
        for (qint64 a = from; a < to; ++a)
            bytes[int(a - address)] = it.value().at(int(a - it.key()));
    }
    return bytes;
}

// Overlapping blocks count in full, but a block sent again to the same address counts once,
// because it replaced the earlier one.
qint64 SimFlash::blockBytes() const
{
    qint64 total = 0;
    for (const QByteArray &block : blocks)
        total += block.size();
    return total;
}

void SimFlash::clear()
{
    // -1 means nothing was announced, which differs from an announced count of 0.
    announcedSectors = announcedBlocks = announcedModuleBytes = -1;
    erasedSectors.clear();
    blocks.clear();
    controllerWritten = moduleWritten = moduleClosed = false;
    module.clear();
    transcript.clear();
    protocolErrors.clear();
}

void SimFlash::reset()
{
    state = Idle;
    sectorsLeft = blocksLeft = 0;
    replyDue = 0;
    hungUp = false;
}

// Returns true when the line was consumed. False comes back only while idle, for a line whose
// first field is none of the update's commands.
bool SimFlash::command(SimFamilyB &firmware, SimMachine &machine, const QByteArray &line)
{
    // Whatever was still on its way when the line dropped.
    if (hungUp)
        return true;

    switch (state) {
    case Idle:
        return idleCommand(firmware, machine, line);
    case Sectors: {
        transcript << QStringLiteral("> ") + QString::fromLatin1(line);
        checkWaited(machine, quoted(line));
        qint64 sector = 0;
        if (!decimal(line, false, &sector) || sector >= SectorCount) {
            protocolError(machine, QStringLiteral("%1 is no sector index").arg(quoted(line)));
            return true;
        }
        // Repeated indexes are kept as they came and count towards the announced number.
        erasedSectors << int(sector);
        if (--sectorsLeft == 0)
            afterSectors(machine);
        return true;
    }
    case BlockHeader:
        blockHeader(firmware, machine, line);
        return true;
    case ControllerReceived:
        transcript << QStringLiteral("> ") + QString::fromLatin1(line);
        checkWaited(machine, quoted(line));
        if (line != "U02") {
            protocolError(machine, QStringLiteral("%1 instead of U02").arg(quoted(line)));
            return true;
        }
        // Idle is set before answering, so any fault leaves the dialogue there; only an accepted
        // write sets the flag.
        state = Idle;
        controllerWritten = answer(machine, Write);
        return true;
    case ModuleReceived:
        transcript << QStringLiteral("> ") + QString::fromLatin1(line);
        checkWaited(machine, quoted(line));
        if (line != "U12") {
            protocolError(machine, QStringLiteral("%1 instead of U12").arg(quoted(line)));
            return true;
        }
        state = Idle;
        if (answer(machine, ModuleWrite)) {
            moduleWritten = true;
            state = ModuleWritten;
        }
        return true;
    case ModuleWritten:
        transcript << QStringLiteral("> ") + QString::fromLatin1(line);
        checkWaited(machine, quoted(line));
        // S01 ends the dialogue whether or not it matches, and a correct one gets no answer:
        // moduleClosed is its only result besides the transcript.
        state = Idle;
        if (line != "S01") {
            protocolError(machine, QStringLiteral("%1 instead of S01").arg(quoted(line)));
            return true;
        }
        moduleClosed = true;
        return true;
    case BlockData:
    case ModuleBytes:
        // Raw data does not come as lines.
        return true;
    }
    return false;
}

bool SimFlash::idleCommand(SimFamilyB &firmware, SimMachine &machine, const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(',');
    const QByteArray name = fields.first();
    // U02, U12 and S01 are recognised here although none is valid while idle, so they are refused
    // as out of order further down instead of being passed on.
    if (name != "U01" && name != "U02" && name != "U11" && name != "U12" && name != "S01")
        return false;
    transcript << QStringLiteral("> ") + QString::fromLatin1(line);
    checkWaited(machine, quoted(line));

    if (name == "U01") {
        qint64 sectors = 0;
        qint64 blockCount = 0;
        if (fields.size() != 4 || !decimal(fields.at(1), false, &sectors)
            || !decimal(fields.at(2), false, &blockCount) || fields.at(3) != "V110"
            || sectors > SectorCount) {
            protocolError(machine, QStringLiteral("malformed announcement %1").arg(quoted(line)));
            return true;
        }
        // Recorded before answering, so the announcement can be inspected even when the fault
        // strikes at this stage.
        announcedSectors = int(sectors);
        announcedBlocks = int(blockCount);
        if (!answer(machine, Announce))
            return true;
        sectorsLeft = announcedSectors;
        blocksLeft = announcedBlocks;
        firstBlock = true;
        state = Sectors;
        // With no sectors to come, nothing else would move the dialogue on. "U01,0,0,V110" thus
        // gets two answers, one for Announce and one for Blocks, and then waits for U02.
        if (sectorsLeft == 0)
            afterSectors(machine);
        return true;
    }
    if (name == "U11") {
        qint64 count = 0;
        if (fields.size() != 2 || !decimal(fields.at(1), false, &count) || count > INT_MAX) {
            protocolError(machine,
                          QStringLiteral("malformed module announcement %1").arg(quoted(line)));
            return true;
        }
        announcedModuleBytes = int(count);
        if (!answer(machine, ModuleAnnounce))
            return true;
        state = ModuleBytes;
        // An empty module has no bytes to wait for, so its arrival is handled at once.
        if (count == 0) {
            moduleArrived(machine, QByteArray());
        } else {
            firmware.expectRaw(int(count), [this](SimMachine &m, const QByteArray &data) {
                moduleArrived(m, data);
            });
        }
        return true;
    }
    protocolError(machine, QStringLiteral("%1 out of order").arg(quoted(line)));
    return true;
}

// Without announced blocks, no blockArrived() will follow to give the Blocks answer, so it is
// given here.
void SimFlash::afterSectors(SimMachine &machine)
{
    state = BlockHeader;
    if (blocksLeft > 0)
        return;
    state = Idle;
    if (answer(machine, Blocks))
        state = ControllerReceived;
}

void SimFlash::blockHeader(SimFamilyB &firmware, SimMachine &machine, const QByteArray &line)
{
    transcript << QStringLiteral("> ") + QString::fromLatin1(line);
    checkWaited(machine, quoted(line));
    const QList<QByteArray> fields = line.split(',');
    qint64 address = 0;
    qint64 count = 0;
    // The address may be negative, the count may not. "4096,256" announces 256 raw bytes for
    // address 4096.
    if (fields.size() != 2 || !decimal(fields.at(0), true, &address)
        || !decimal(fields.at(1), false, &count) || count > INT_MAX) {
        protocolError(machine, QStringLiteral("%1 is no block header").arg(quoted(line)));
        return;
    }
    // Hangs up before the block's bytes are requested, so none of them are recorded.
    if (firstBlock && faultStage == Block && fault == HangUp) {
        hangUp(machine);
        return;
    }
    firstBlock = false;
    state = BlockData;
    if (count == 0) {
        blockArrived(machine, address, QByteArray());
        return;
    }
    firmware.expectRaw(int(count), [this, address](SimMachine &m, const QByteArray &data) {
        blockArrived(m, address, data);
    });
}

void SimFlash::blockArrived(SimMachine &machine, qint64 address, const QByteArray &data)
{
    transcript << QStringLiteral("> %1 bytes").arg(data.size());
    // A repeated address is noted but not refused: the new data replaces the old and still uses up
    // one announced block.
    if (blocks.contains(address))
        protocolErrors << QStringLiteral("block at %1 sent twice").arg(address);
    blocks.insert(address, data);
    state = BlockHeader;
    // Only the last block is answered; the others just return to waiting for a header.
    if (--blocksLeft > 0)
        return;
    state = Idle;
    if (answer(machine, Blocks))
        state = ControllerReceived;
}

void SimFlash::moduleArrived(SimMachine &machine, const QByteArray &data)
{
    transcript << QStringLiteral("> %1 bytes").arg(data.size());
    // The module bytes must wait for the answer to U11. Block bytes have no such check, since a
    // valid block header gets no answer.
    checkWaited(machine, QStringLiteral("the module bytes"));
    module = data;
    state = Idle;
    if (answer(machine, ModuleData))
        state = ModuleReceived;
}

// With NoStage as faultStage no stage matches, so everything is accepted. Callers advance the
// state only on true.
bool SimFlash::answer(SimMachine &machine, Stage stage)
{
    if (stage != faultStage) {
        send(machine, acceptReply);
        return true;
    }
    switch (fault) {
    case Refuse:
        send(machine, refuseReply);
        break;
    case Silent:
        transcript << QStringLiteral("< (nothing)");
        break;
    case HangUp:
        hangUp(machine);
        break;
    }
    return false;
}

void SimFlash::send(SimMachine &machine, const QByteArray &reply)
{
    transcript << QStringLiteral("< ") + QString::fromLatin1(reply);
    // With a delay of 50 ms and a reply asked for at 1000, lines before 1050 count as early. A
    // delay of 0 makes none early.
    replyDue = machine.elapsedMs() + replyDelayMs;
    if (replyDelayMs > 0)
        machine.sendAfter(replyDelayMs, reply + '\n');
    else
        machine.send(reply + '\n');
}

// Refuses regardless of the fault settings and abandons the dialogue, so the program has to
// announce again.
void SimFlash::protocolError(SimMachine &machine, const QString &what)
{
    protocolErrors << what;
    state = Idle;
    send(machine, refuseReply);
}

// Only notes the early arrival; the line is still carried out as usual.
void SimFlash::checkWaited(SimMachine &machine, const QString &what)
{
    if (machine.elapsedMs() < replyDue)
        protocolErrors << what + QStringLiteral(" arrived before the answer to what came before");
}

void SimFlash::hangUp(SimMachine &machine)
{
    transcript << QStringLiteral("< (hang-up)");
    machine.unplug();
    // Set after unplug(), whose close resets the dialogue.
    hungUp = true;
}
