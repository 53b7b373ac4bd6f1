// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// A full firmware update of the family-B machine, 1 MiB controller image
// (4096 blocks of 256 bytes, all twelve sectors) and 1 MiB module image,
// against the simulated machine over a pseudo-terminal: unpaced, which shows
// the program's own cost, and paced at the machine's 921600 baud, where the
// line's 92,160 bytes a second set the pace (about 23 s for the 2 MiB and a
// little more for the headers).
#include "benchtools.h"
#include "pellumrig.h"
#include "srecordwriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int ImageBytes = 1 << 20;
constexpr quint32 FlashStart = 0x08000000;

// One update; its time in ms, or a fatal error if the machine did not end up
// with both images.
double updateOnce(int baud, const QByteArray &controllerData, const QByteArray &module)
{
    PellumRig rig;
    rig.sim.setKeepReceived(false);
    rig.sim.setBaudRate(baud);
    if (!rig.openDevice())
        qFatal("cannot open the simulated machine: %s %s", qPrintable(rig.sim.errorString()),
               rig.device ? qPrintable(rig.device->errorString()) : "");
    if (!rig.waitForPeer())
        qFatal("the simulated machine did not see its port opened");
    rig.startBehavior();
    bool success = false;
    QObject::connect(rig.behavior.get(), &MachineBehavior::firmwareUpdatedFinished,
                     [&success](bool ok) { success = ok; });

    QElapsedTimer timer;
    timer.start();
    rig.behavior->firmwareUpdate();
    const double ms = timer.nsecsElapsed() / 1e6;

    const bool flashed = rig.sim.with<SimFamilyB>([&](SimFamilyB &b) {
        return b.flash.memory(FlashStart, ImageBytes) == controllerData && b.flash.module == module
            && b.flash.erasedSectors.size() == 12 && b.flash.protocolErrors.isEmpty();
    });
    if (!success || !flashed)
        qFatal("update at %d baud failed", baud);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary directory");

    const QByteArray controllerData = SRecordWriter::randomBytes(ImageBytes, 1);
    const QByteArray controller
        = SRecordWriter::sRecordImage({{FlashStart, controllerData}}, 32, "bench");
    const QByteArray module = SRecordWriter::randomBytes(ImageBytes, 2);
    BenchTools::registerFirmwareImages(dir.path(), controller, module);

    std::vector<double> unpaced;
    for (int run = 0; run < 3; ++run)
        unpaced.push_back(updateOnce(0, controllerData, module));
    std::printf("full update, 1 MiB controller + 1 MiB module, unpaced: %8.1f ms (median of 3)\n",
                BenchTools::median(unpaced));

    const double paced = updateOnce(921600, controllerData, module);
    const double lineMs = (2.0 * ImageBytes) * 10.0 / 921600.0 * 1000.0;
    std::printf("full update, 1 MiB controller + 1 MiB module, 921600 baud: %8.1f ms "
                "(image bytes alone take %.1f ms on the line; ratio %.2f)\n",
                paced, lineMs, paced / lineMs);
    return 0;
}
