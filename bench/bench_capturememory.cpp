// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// What one capture costs in memory: the peak resident size of a process that
// takes one picture from the simulated camera, for a normal 1600 x 1200
// picture and for a reply of a few hundred bytes whose JPEG header claims
// 20000 x 20000 pixels. Each capture runs in a fresh child process, so the
// peak of one does not hide the other's.
#include "benchtools.h"
#include "pellumrig.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int Runs = 3;

long peakResidentKb()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// In the child: one capture; prints the peak before it, the peak after it,
// the reply's size and the result code.
int child(const QString &kind, const QString &pictureFile)
{
    // The refusal's warning would land in the middle of the table.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    qRegisterMetaType<MachineState>("MachineState");
    qRegisterMetaType<CaptureError>("CaptureError");
    PellumRig rig;
    if (!rig.start())
        qFatal("cannot start the simulated machine");
    QByteArray picture;
    if (kind == QLatin1String("normal")) {
        QFile file(pictureFile);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the picture");
        picture = file.readAll();
    } else {
        picture = SimCamera::lyingJpeg(SimCamera::LyingWidth, SimCamera::LyingHeight);
    }
    rig.sim.with<SimFamilyB>([&](SimFamilyB &firmware) { firmware.camera.fixedPicture = picture; });
    QSignalSpy captured(rig.behavior.get(), &MachineBehavior::captured);

    const long before = peakResidentKb();
    rig.behavior->captureRequest();
    if (!rig.settle())
        qFatal("the capture did not end");
    const long after = peakResidentKb();
    const int error = captured.isEmpty() ? -1 : int(captured.at(0).at(1).value<CaptureError>());
    std::printf("%ld %ld %d %d\n", before, after, picture.size(), error);
    return 0;
}

struct Figures
{
    std::vector<double> before;
    std::vector<double> after;
    int bytes = 0;
    int error = -1;
};

Figures measure(const QString &kind, const QString &pictureFile)
{
    Figures figures;
    for (int run = 0; run < Runs; ++run) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--child"), kind, pictureFile});
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            qFatal("the %s capture did not finish", qPrintable(kind));
        const QList<QByteArray> values = process.readAllStandardOutput().trimmed().split(' ');
        if (values.size() != 4)
            qFatal("unexpected child output");
        figures.before.push_back(values.at(0).toDouble());
        figures.after.push_back(values.at(1).toDouble());
        figures.bytes = values.at(2).toInt();
        figures.error = values.at(3).toInt();
    }
    return figures;
}

const char *errorName(int error)
{
    switch (error) {
    case NoCaptureError:
        return "NoCaptureError";
    case CameraError:
        return "CameraError";
    case DataError:
        return "DataError";
    default:
        return "no result";
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--child"))
        return child(args.at(2), args.at(3));

    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary directory");
    const QString pictureFile = dir.filePath(QStringLiteral("chart.jpg"));
    {
        SimCamera camera;
        QFile file(pictureFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(camera.frame(0)) <= 0)
            qFatal("cannot write the picture");
    }

    std::printf("peak resident memory of one capture, each in a fresh process (median of %d)\n",
                Runs);
    std::printf("%-44s %10s %12s %12s %10s  %s\n", "reply", "bytes", "before KB", "peak KB",
                "growth KB", "result");
    const struct
    {
        const char *kind;
        const char *label;
    } cases[] = {{"normal", "normal picture, 1600 x 1200"},
                 {"lying", "lying header, claims 20000 x 20000"}};
    for (const auto &c : cases) {
        const Figures f = measure(QString::fromLatin1(c.kind), pictureFile);
        const double before = BenchTools::median(f.before);
        const double after = BenchTools::median(f.after);
        std::printf("%-44s %10d %12.0f %12.0f %10.0f  %s\n", c.label, f.bytes, before, after,
                    after - before, errorName(f.error));
    }
    return 0;
}
