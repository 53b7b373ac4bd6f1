// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Safety stop latency: from the simulated machine raising its chiller-off
// (C) or limit (L) flag while a job file streams at the line rate, to the
// stop byte arriving back at the machine; through the whole program as a
// user runs it (facade, safety monitor, behaviour, engine). For both
// families, with a firmware that answers job lines with "^" (the flag is seen
// only through the status queries the engine adds during the job) and with
// one that answers them with status lines. Prints the median and the worst
// of LENSIVO_SAFETY_TRIALS (default 50) trials per case, and the share of
// the line the added status queries take. Arguments "A" or "B" measure one
// family only.
#include "benchtools.h"
#include "job/jobfile.h"
#include "machine/machine.h"
#include "simcamera.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {

using BenchTools::rasterJob;
using BenchTools::waitFor;

struct Figures
{
    double medianMs = 0;
    double worstMs = 0;
    // Bytes of added status queries per byte on the line while the job streamed.
    double queryShare = 0;
};

SimStreaming &streamingOf(SimPersonality &p)
{
    return *p.streamingDialogue();
}

Figures measure(char family, char flag, bool statusAnswers, int trials)
{
    SimPorts ports;
    SimMachine *sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
    if (!sim)
        qFatal("cannot start the simulated machine: %s", qPrintable(ports.lastError()));
    sim->setBaudRate(family == 'A' ? 115200 : 921600);
    sim->with<SimPersonality>(
        [statusAnswers](SimPersonality &p) { streamingOf(p).statusAnswers = statusAnswers; });
    Machine machine;
    if (!waitFor(
            [&] { return machine.isConnected() && machine.activity() == MachineActivity::Idle; },
            20000))
        qFatal("the machine did not connect");
    BenchTools::runEventLoop(family == 'A' ? 4000 : 500);

    QString error;
    const QSharedPointer<const JobFile> file = JobFile::fromText(rasterJob(40000), &error);
    if (!file)
        qFatal("the job was refused: %s", qPrintable(error));

    std::vector<double> latencies;
    qint64 queryBytes = 0;
    qint64 lineBytes = 0;
    for (int trial = 0; trial < trials; ++trial) {
        if (!waitFor(
                [&] {
                    return machine.activity() == MachineActivity::Idle
                        && machine.refusal(MachineRequest::StartJob).isEmpty();
                },
                30000))
            qFatal("the machine did not come to rest");
        sim->clearReceived();
        machine.startFile(file);
        // Raise the flag somewhere in the first second or so of streaming.
        const int rate = family == 'A' ? 11520 : 92160;
        const int after = rate / 4 + (trial * 7919) % (rate / 2);
        if (!waitFor([&] { return sim->received().size() > after; }, 20000, 1))
            qFatal("the job did not stream");
        const QByteArray streamed = sim->received();
        queryBytes += 2 * streamed.count("?\n");
        lineBytes += streamed.size();
        sim->watchFor('!');
        const qint64 raisedUs = sim->with<SimPersonality>([flag](SimPersonality &p) {
            streamingOf(p).statusFlags = QByteArray(1, flag);
            return SimCamera::steadyUs();
        });
        QElapsedTimer clock;
        clock.start();
        while (sim->receivedAtUs() < 0) {
            if (clock.elapsed() > 20000)
                qFatal("the stop did not arrive");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        latencies.push_back((sim->receivedAtUs() - raisedUs) / 1e3);
        sim->with<SimPersonality>([](SimPersonality &p) { streamingOf(p).statusFlags.clear(); });
    }
    Figures figures;
    figures.medianMs = BenchTools::median(latencies);
    for (const double ms : latencies)
        figures.worstMs = std::max(figures.worstMs, ms);
    figures.queryShare = lineBytes > 0 ? double(queryBytes) / double(lineBytes) : 0;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int trials = qEnvironmentVariableIsSet("LENSIVO_SAFETY_TRIALS")
        ? qEnvironmentVariableIntValue("LENSIVO_SAFETY_TRIALS")
        : 50;

    std::printf("Safety stop latency, the machine raising a flag during a job file to the stop\n"
                "byte at the machine, %d trials each (goal: worst <= 500 ms on family A,\n"
                "<= 1500 ms on family B; added status queries <= 1 %% of the line)\n\n",
                trials);
    std::printf("%-44s %10s %10s %12s\n", "case", "median ms", "worst ms", "query share");
    // The families to measure: "A", "B" or both (no argument).
    const QStringList parts = app.arguments().mid(1);
    bool met = true;
    for (const char family : {'A', 'B'}) {
        if (!parts.isEmpty() && !parts.contains(QString(QLatin1Char(family))))
            continue;
        for (const bool statusAnswers : {false, true}) {
            for (const char flag : {'C', 'L'}) {
                const Figures f = measure(family, flag, statusAnswers, trials);
                const QString name
                    = QStringLiteral("family %1, %2, %3 answers")
                          .arg(QLatin1Char(family))
                          .arg(flag == 'C' ? QStringLiteral("chiller") : QStringLiteral("limit"))
                          .arg(statusAnswers ? QStringLiteral("status") : QStringLiteral("\"^\""));
                std::printf("%-44s %10.1f %10.1f %11.3f%%\n", qPrintable(name), f.medianMs,
                            f.worstMs, 100.0 * f.queryShare);
                std::fflush(stdout);
                met = met && f.worstMs <= (family == 'A' ? 500.0 : 1500.0) && f.queryShare <= 0.01;
            }
        }
    }
    std::printf("\nall goals met: %s\n", met ? "yes" : "no");
    return 0;
}
