// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMFLASH_H
#define SIMFLASH_H

#include "simcommandhandler.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>

// The firmware update of the family-B machine: the controller image
// ("U01,<sectors>,<blocks>,V110", the sectors to erase, address-tagged blocks
// of raw bytes, "U02") and the module image ("U11,<n>", n raw bytes, "U12",
// "S01"). It keeps everything it was sent, so a test can compare the flashed
// image with its source, and it can fail at any stage where it answers.
//
// Lines that do not fit the dialogue where they arrive are noted in
// protocolErrors and refused with "NG".
class SimFlash : public SimCommandHandler
{
public:
    // The points of the dialogue where the machine answers (Block excepted).
    enum Stage {
        NoStage,
        Announce, // "U01,..." arrived
        Block, // the first block header arrived; only HangUp applies here
        Blocks, // the last block's bytes arrived
        Write, // "U02" arrived
        ModuleAnnounce, // "U11,..." arrived
        ModuleData, // the module bytes arrived
        ModuleWrite, // "U12" arrived
    };
    // What the machine does at faultStage instead of accepting.
    enum Fault {
        Refuse, // answers "NG"
        Silent, // answers nothing
        HangUp, // drops off the line, as when the cable is pulled
    };

    // Settings.
    QByteArray acceptReply = "OK";
    QByteArray refuseReply = "NG";
    Stage faultStage = NoStage;
    Fault fault = Refuse;
    // Answers this long after the line that asks for it; a line that arrives
    // before the answer went out is a protocol error (the program did not
    // wait for it).
    int replyDelayMs = 0;

    // What the machine was sent.
    int announcedSectors = -1;
    int announcedBlocks = -1;
    QList<int> erasedSectors;
    // The controller image's blocks by start address.
    QMap<qint64, QByteArray> blocks;
    bool controllerWritten = false;
    int announcedModuleBytes = -1;
    QByteArray module;
    bool moduleWritten = false;
    bool moduleClosed = false;
    // Every line and data block received ("> ...") and every answer ("< ..."),
    // in order.
    QStringList transcript;
    QStringList protocolErrors;

    // The flashed bytes from address on; 0xFF (erased flash) where no block
    // wrote anything.
    QByteArray memory(qint64 address, int length) const;
    // The number of bytes in all blocks together.
    qint64 blockBytes() const;
    // Forgets what was sent (settings stay).
    void clear();

    bool command(SimFamilyB &firmware, SimMachine &machine, const QByteArray &line) override;
    void reset() override;

private:
    enum State {
        Idle,
        Sectors,
        BlockHeader,
        BlockData,
        ControllerReceived,
        ModuleBytes,
        ModuleReceived,
        ModuleWritten,
    };

    bool idleCommand(SimFamilyB &firmware, SimMachine &machine, const QByteArray &line);
    void blockHeader(SimFamilyB &firmware, SimMachine &machine, const QByteArray &line);
    void blockArrived(SimMachine &machine, qint64 address, const QByteArray &data);
    void moduleArrived(SimMachine &machine, const QByteArray &data);
    void afterSectors(SimMachine &machine);
    // Answers at stage: acceptReply, or the fault. True when accepted.
    bool answer(SimMachine &machine, Stage stage);
    void send(SimMachine &machine, const QByteArray &reply);
    void protocolError(SimMachine &machine, const QString &what);
    void checkWaited(SimMachine &machine, const QString &what);
    void hangUp(SimMachine &machine);

    State state = Idle;
    int sectorsLeft = 0;
    int blocksLeft = 0;
    bool firstBlock = true;
    qint64 replyDue = 0;
    bool hungUp = false;
};

#endif // SIMFLASH_H
