// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// How quickly the main window follows a machine: from the simulated machine's
// port appearing (while the observer scans) to the window showing
// "Connected", and from unplugging it to "Disconnected", for both families; and how long a family-B
// command exchange with long reply lines takes, which shows whether reply bytes are read as soon as
// they are buffered.
#include "app/mainwindow.h"
#include "benchtools.h"
#include "connection/portlist.h"
#include "machine/machine.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simmachine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Runs = 7;
constexpr int ReplyLineLength = 200;

using BenchTools::median;
using BenchTools::runEventLoop;

// Milliseconds until condition holds, checked every millisecond; -1 after
// timeoutMs.
double waitFor(const std::function<bool()> &condition, const QElapsedTimer &clock, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    double at = -1;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            at = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        } else if (clock.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start(1);
    loop.exec();
    return at;
}

QString runsText(const std::vector<double> &runs)
{
    QString text = QStringLiteral("median %1 ms (runs:").arg(median(runs), 0, 'f', 1);
    for (double run : runs)
        text += QStringLiteral(" %1").arg(run, 0, 'f', 1);
    return text + QLatin1Char(')');
}

// The window's connection label, read as the user would.
QString stateText(const MainWindow &window)
{
    return window.findChild<QLabel *>(QStringLiteral("connectionStateLabel"))->text();
}

void reportWindowLatency(QTextStream &out, const char *label,
                         std::unique_ptr<SimPersonality> personality, const QString &description)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttySIM"));
    qputenv(PortList::EnvironmentVariable, QFile::encodeName(link + '=' + description));
    SimMachine machine(std::move(personality));
    if (!machine.start(link)) {
        out << label << ": simulator failed: " << machine.errorString() << "\n";
        return;
    }
    machine.unplug();

    auto window = std::make_unique<MainWindow>();
    window->show();
    runEventLoop(300); // scanning, no port listed yet

    std::vector<double> connect, disconnect;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        machine.plugIn();
        const double connected = waitFor(
            [&] { return stateText(*window) == QLatin1String("Connected"); }, clock, 15000);
        // Let the behaviour settle into its polling before the cable goes.
        runEventLoop(500);
        clock.restart();
        machine.unplug();
        const double disconnected = waitFor(
            [&] { return stateText(*window) == QLatin1String("Disconnected"); }, clock, 15000);
        if (connected < 0 || disconnected < 0) {
            out << label << ": run " << run << " timed out\n";
            return;
        }
        connect.push_back(connected);
        disconnect.push_back(disconnected);
        // The observer checks an open device once a second; only then does
        // it find it closed and scan again. Plug in once it scans.
        runEventLoop(1200);
    }
    window.reset();
    machine.stop();
    qunsetenv(PortList::EnvironmentVariable);

    out << label << ", port appears -> window \"Connected\": " << runsText(connect) << "\n";
    out << label << ", unplugged -> window \"Disconnected\": " << runsText(disconnect) << "\n";
    out.flush();
}

// A family-B machine whose offset reads are answered with long lines: the
// number padded with spaces to ReplyLineLength bytes.
class LongRepliesFamilyB : public SimFamilyB
{
protected:
    void commandLine(SimMachine &machine, const QByteArray &line) override
    {
        if (line == "G14" || line == "G15")
            machine.send(QByteArray("12.5").leftJustified(ReplyLineLength - 1, ' ') + '\n');
        else
            SimFamilyB::commandLine(machine, line);
    }
};

void reportLongReplies(QTextStream &out)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttySIM"));
    qputenv(PortList::EnvironmentVariable, QFile::encodeName(link + "=VovereZarid"));
    SimMachine sim(std::make_unique<LongRepliesFamilyB>());
    if (!sim.start(link)) {
        out << "long replies: simulator failed: " << sim.errorString() << "\n";
        return;
    }
    Machine machine;
    QElapsedTimer clock;
    clock.start();
    if (waitFor([&] { return machine.isConnected(); }, clock, 15000) < 0) {
        out << "long replies: machine not found\n";
        return;
    }
    runEventLoop(500);

    std::vector<double> runs;
    for (int run = 0; run < Runs; ++run) {
        int loaded = 0;
        const QMetaObject::Connection counting = QObject::connect(
            &machine, &Machine::machineConfigDidUpdated, [&loaded] { ++loaded; });
        clock.restart();
        emit machine.loadMachineConfig();
        const double done = waitFor([&] { return loaded > 0; }, clock, 120000);
        QObject::disconnect(counting);
        if (done < 0) {
            out << "long replies: run " << run << " timed out\n";
            return;
        }
        runs.push_back(done);
        runEventLoop(100);
    }
    out << "offset read, two " << ReplyLineLength
        << "-byte reply lines read byte by byte: " << runsText(runs)
        << " (100 ms per byte would be about " << 2 * ReplyLineLength / 10 << " s)\n";
    out.flush();
    qunsetenv(PortList::EnvironmentVariable);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Debug lines of lost ports and unacknowledged switches are no figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QTextStream out(stdout);
    qunsetenv(PortList::EnvironmentVariable);

    reportWindowLatency(out, "family A", std::make_unique<SimFamilyA>(),
                        QStringLiteral("STM32 Virtual ComPort"));
    reportWindowLatency(out, "family B", std::make_unique<SimFamilyB>(),
                        QStringLiteral("VovereZarid"));
    reportLongReplies(out);
    return 0;
}
