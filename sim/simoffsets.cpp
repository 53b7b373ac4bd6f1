// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "simoffsets.h"

#include "simmachine.h"

// Returns true for an offset command even when no reply goes out; false leaves the line unrecorded
// and the state untouched.
bool SimOffsets::command(SimFamilyB &, SimMachine &machine, const QByteArray &line)
{
    const QByteArray text = line.trimmed();
    const QByteArray name = text.left(3);
    if (name != "G14" && name != "G15" && name != "P06" && name != "P07" && name != "S02")
        return false;
    if (machine.pendingOutput() > 0)
        overlapped = true;
    commands << text;

    QByteArray reply = QByteArrayLiteral("OK");
    bool valueOk = false;
    double value = 0.0;
    if (name == "G14") {
        reply = nonFinite ? QByteArrayLiteral("nan") : QByteArray::number(x, 'f', 2);
    } else if (name == "G15") {
        reply = nonFinite ? QByteArrayLiteral("inf") : QByteArray::number(y, 'f', 2);
    } else if (name == "P06" || name == "P07") {
        // "P06,5.00" yields 5.0, while "P06," has only four characters, so valueOk stays false and
        // the answer is "NG".
        if (text.size() > 4 && text.at(3) == ',')
            value = text.mid(4).toDouble(&valueOk);
        if (!valueOk)
            reply = QByteArrayLiteral("NG");
    }
    // Replaced before anything is stored, so a forced "NG" also leaves the offset and the save
    // count unchanged.
    reply = replies.value(name, reply);

    if (reply != "NG") {
        if (name == "P06" && valueOk)
            x = value;
        else if (name == "P07" && valueOk)
            y = value;
        else if (name == "S02")
            ++saves;
    }
    // Tested after the store, so an unanswered command still takes effect and only its reply is
    // missing.
    if (unanswered.contains(name))
        return true;
    if (!unterminated.contains(name))
        reply += '\n';
    if (replyByteGapMs > 0) {
        // With a delay of 20 and a gap of 5, "OK\n" is queued for 20, 25 and 30 ms.
        for (int i = 0; i < reply.size(); ++i)
            machine.sendAfter(replyDelayMs + i * replyByteGapMs, reply.mid(i, 1));
    } else if (replyDelayMs > 0) {
        machine.sendAfter(replyDelayMs, reply);
    } else {
        machine.send(reply);
    }
    return true;
}
