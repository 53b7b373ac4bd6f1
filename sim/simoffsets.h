// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMOFFSETS_H
#define SIMOFFSETS_H

#include "simcommandhandler.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

// The controller's stored origin offset. "G14" and "G15" are answered with the
// X and Y offset as a decimal line ("5.00"), "P06,<x>" and "P07,<y>" store a
// value and "S02" ends the exchange, each answered "OK". Settings and records
// are read and changed under SimMachine::with.
class SimOffsets : public SimCommandHandler
{
public:
    // The stored offset.
    double x = 0.0;
    double y = 0.0;
    // Reply lines (without "\n") that replace a command's normal reply, by
    // command name: {"P06", "NG"} refuses the X offset, {"G14", "abc"} answers
    // it with something that is no number.
    QHash<QByteArray, QByteArray> replies;
    // Every reply goes out this long after its command.
    int replyDelayMs = 0;
    // Each byte of a reply goes out this long after the one before (0: all
    // at once): a slow controller that keeps an exchange going for long.
    int replyByteGapMs = 0;
    // Commands (by name) that get no reply at all.
    QSet<QByteArray> unanswered;
    // Commands (by name) whose reply goes out without its line end.
    QSet<QByteArray> unterminated;
    // Answers the reads "G14" and "G15" with "nan" and "inf".
    bool nonFinite = false;

    // The offset command lines received, in order (without "\n").
    QList<QByteArray> commands;
    // How often "S02" was accepted.
    int saves = 0;
    // Set when a command arrived before the reply to the one before it had
    // gone out.
    bool overlapped = false;

    // Makes a command answer "NG".
    void refuse(const QByteArray &name) { replies.insert(name, QByteArrayLiteral("NG")); }

    bool command(SimFamilyB &firmware, SimMachine &machine, const QByteArray &line) override;
};

#endif // SIMOFFSETS_H
