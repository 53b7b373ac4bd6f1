// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "simprocess.h"

#include "benchtools.h"
#include "simports.h"

#include <QCoreApplication>
#include <QFile>

// Runs the simulator as a child process and makes its port known to this program through an
// environment variable. start() waits for the port link before it sets the variable; stop() clears
// it, asks the process to end and kills it if it does not. The simulator's error output goes
// straight to this program's own.
SimProcess::SimProcess()
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::start(const QStringList &options)
{
    const QString link = folder.filePath(QStringLiteral("tty0"));
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/lensivo-sim"),
                  QStringList {QStringLiteral("--family"), QStringLiteral("b"),
                               QStringLiteral("--world"), QStringLiteral("--truth"), truthFile(),
                               QStringLiteral("--bed-out"), bedFile(), QStringLiteral("--link"),
                               link}
                      + options);
    // A started process is not ready yet: the link appears only once the port can be used, so it
    // is awaited separately, for up to 20 s.
    if (!process.waitForStarted(10000)
        || !BenchTools::waitFor([&] { return QFile::exists(link); }, 20000)) {
        why = QStringLiteral("the simulator did not start: %1").arg(process.errorString());
        return false;
    }
    qputenv("LENSIVO_VIRTUAL_PORTS",
            QFile::encodeName(link + QLatin1Char('=') + SimPorts::FamilyBDescription));
    return true;
}

bool SimProcess::stop()
{
    // Reached again from the destructor after an earlier stop(), this repeats the verdict on the
    // finished process.
    if (process.state() == QProcess::NotRunning)
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    qunsetenv("LENSIVO_VIRTUAL_PORTS");
    process.terminate();
    // Writing the bed picture takes a moment after the signal.
    if (!process.waitForFinished(30000)) {
        // A killed simulator may not have written its bed picture, so this counts as a failure.
        process.kill();
        process.waitForFinished(5000);
        why = QStringLiteral("the simulator did not end");
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
