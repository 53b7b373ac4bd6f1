// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "benchtools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QResource>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace {

// Gives the benchmarks a median, a generated raster job, waits and firmware images served as Qt
// resources. The waits run a nested event loop, so timers and queued calls are still served
// meanwhile. The images pass through files on disk, a generated qrc and a run of rcc before they
// are registered, and a failure on that path ends the process through qFatal.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

namespace BenchTools {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Values 1, 2, 3, 10 give n = 4 and (values[1] + values[2]) / 2 = 2.5; with three values the
    // result is values[1].
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

QByteArray rasterJob(int lines)
{
    QByteArray job;
    // Line i = 401 has i % 400 = 1 and i / 400 = 1, which gives G1X0.10Y0.10S401. The integer
    // division holds Y still for a whole row.
    for (int i = 0; i < lines; ++i)
        job += "G1X" + QByteArray::number((i % 400) * 0.1, 'f', 2) + 'Y'
            + QByteArray::number((i / 400) * 0.1, 'f', 2) + 'S' + QByteArray::number(i % 1000)
            + '\n';
    return job;
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs, int stepMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // Looked at only after the condition has failed, so the condition is tested at least once
        // even with a timeout of 0.
        if (clock.elapsed() > timeoutMs)
            return false;
        runEventLoop(stepMs);
    }
    return true;
}

void registerFirmwareImages(const QString &directory, const QByteArray &controller,
                            const QByteArray &module)
{
    const QDir dir(directory);
    // These two names must match the file entries in the qrc below, which rcc resolves against the
    // qrc's own directory.
    writeFile(dir.filePath(QStringLiteral("stm.mot")), controller);
    writeFile(dir.filePath(QStringLiteral("esp.bin")), module);
    const QString qrc = dir.filePath(QStringLiteral("images.qrc"));
    writeFile(qrc,
              "<!DOCTYPE RCC><RCC version=\"1.0\">\n"
              "<qresource prefix=\"/firmware/resource/firmware/voverezarid\">\n"
              "  <file alias=\"PellumSTM_v1.1.0.mot\">stm.mot</file>\n"
              "  <file alias=\"PellumESP_v1.1.0.bin\">esp.bin</file>\n"
              "</qresource>\n</RCC>\n");
    QString rcc = QLibraryInfo::location(QLibraryInfo::BinariesPath) + QStringLiteral("/rcc");
    // Without an rcc beside Qt's own tools, the one on the PATH is taken; an empty result is
    // caught below.
    if (!QFile::exists(rcc))
        rcc = QStandardPaths::findExecutable(QStringLiteral("rcc"));
    const QString bundle = dir.filePath(QStringLiteral("images.rcc"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(rcc,
                  {QStringLiteral("--binary"), QStringLiteral("--no-compress"), qrc,
                   QStringLiteral("-o"), bundle});
    if (rcc.isEmpty() || !process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("rcc failed: %s", process.readAll().constData());
    if (!QResource::registerResource(bundle))
        qFatal("cannot register %s", qPrintable(bundle));
}

} // namespace BenchTools
