// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "simfamilya.h"

#include "simmachine.h"

// Plays a machine that greets with a banner: opened() cuts and queues it, tick() sends one piece
// whenever the next is due, and received bytes go to the streaming dialogue unless silent is set.
SimFamilyA::SimFamilyA(const QString &name, const QString &version)
    : banner("# " + name.toUtf8() + ' ' + version.toUtf8() + "\r\n")
    , streaming(64, version.toUtf8())
{
}

void SimFamilyA::opened(SimMachine &machine)
{
    streaming.reset();
    bannerQueue.clear();
    if (silent || banner.isEmpty())
        return;
    const int pieces = qBound(1, bannerPieces, banner.size());
    // Rounded up, so there are never more pieces than asked for, but sometimes fewer: 23 bytes in
    // 10 pieces gives size 3 and 8 pieces.
    const int size = (banner.size() + pieces - 1) / pieces;
    for (int at = 0; at < banner.size(); at += size)
        bannerQueue << banner.mid(at, size);
    nextBannerAt = machine.elapsedMs() + bannerDelayMs;
}

void SimFamilyA::closed(SimMachine &)
{
    streaming.reset();
    bannerQueue.clear();
}

void SimFamilyA::received(SimMachine &machine, const QByteArray &bytes)
{
    if (!silent)
        streaming.received(machine, bytes.constData(), bytes.size());
}

void SimFamilyA::tick(SimMachine &machine)
{
    if (!silent)
        streaming.tick(machine);
    if (bannerQueue.isEmpty() || machine.elapsedMs() < nextBannerAt)
        return;
    machine.send(bannerQueue.takeFirst());
    nextBannerAt = machine.elapsedMs() + bannerGapMs;
}
