#include "simfamilya.h"

#include "simmachine.h"

SimFamilyA::SimFamilyA(const QString &name, const QString &version)
    : banner("# " + name.toUtf8() + ' ' + version.toUtf8() + "\r\n")
{
}

void SimFamilyA::opened(SimMachine &machine)
{
    bannerQueue.clear();
    if (silent || banner.isEmpty())
        return;
    const int pieces = qBound(1, bannerPieces, banner.size());
    const int size = (banner.size() + pieces - 1) / pieces;
    for (int at = 0; at < banner.size(); at += size)
        bannerQueue << banner.mid(at, size);
    nextBannerAt = machine.elapsedMs() + bannerDelayMs;
}

void SimFamilyA::closed(SimMachine &)
{
    bannerQueue.clear();
}

void SimFamilyA::received(SimMachine &, const QByteArray &)
{
}

void SimFamilyA::tick(SimMachine &machine)
{
    if (bannerQueue.isEmpty() || machine.elapsedMs() < nextBannerAt)
        return;
    machine.send(bannerQueue.takeFirst());
    nextBannerAt = machine.elapsedMs() + bannerGapMs;
}
