// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Loading and checking the controller's S-record image: 1 MiB and 2 MiB images
// of 16-byte S3 records (65,536 and 131,072 records). Reading, merging and
// checking are all linear, so the 2 MiB image should take about twice as long.
#include "benchtools.h"
#include "firmware/pellumstmfirmware.h"
#include "srecordwriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

using BenchTools::median;

// The file lies inside dir, so the returned path is good only while dir lives. The size in the
// name keeps the two images apart: 1 << 20 gives image-1048576.mot.
QString writeImage(const QTemporaryDir &dir, int size)
{
    const QByteArray text = SRecordWriter::sRecordImage(
        {{0x08000000u, SRecordWriter::randomBytes(size, static_cast<quint32>(size))}}, 16, "bench");
    const QString path = dir.filePath(QStringLiteral("image-%1.mot").arg(size));
    QFile file(path);
    // A short write counts as a failure too, so a truncated image is never timed.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Medians over the runs, in milliseconds.
struct Figures
{
    double load = 0;
    double verify = 0;
};

// Each run loads into a fresh object, so nothing kept from an earlier load can shorten the next. A
// failed load or check ends the program, so the medians cover successful runs only.
Figures measure(const QString &path, int size, int runs)
{
    std::vector<double> loads;
    std::vector<double> verifies;
    int blocks = 0;
    for (int run = 0; run < runs; ++run) {
        PellumSTMFirmware image;
        QElapsedTimer timer;
        timer.start();
        if (!image.load(path))
            qFatal("cannot load %s", qPrintable(path));
        // Dividing nanoseconds by a double keeps fractions of a millisecond: 2,500,000 ns becomes
        // 2.5.
        loads.push_back(timer.nsecsElapsed() / 1e6);

        // Restarted so that the check's time leaves out the load.
        timer.restart();
        QString badLine;
        if (!image.verify(&badLine))
            qFatal("image refused: %s", qPrintable(badLine));
        verifies.push_back(timer.nsecsElapsed() / 1e6);
        blocks = image.data().size();
    }
    const Figures figures {median(loads), median(verifies)};
    // The record count is worked out, not read from the file: 1,048,576 / 16 = 65,536. The 16 must
    // match the record length given in writeImage().
    std::printf("%4d KiB, %6d records -> %5d blocks: load %7.2f ms, verify %6.2f ms "
                "(median of %d)\n",
                size / 1024, size / 16, blocks, figures.load, figures.verify, runs);
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary directory");

    const int runs = 7;
    const QString one = writeImage(dir, 1 << 20);
    const QString two = writeImage(dir, 2 << 20);
    const Figures small = measure(one, 1 << 20, runs);
    const Figures large = measure(two, 2 << 20, runs);
    std::printf("ratio 2 MiB / 1 MiB: load %.2f, verify %.2f (linear: about 2)\n",
                large.load / small.load, large.verify / small.verify);
    return 0;
}
