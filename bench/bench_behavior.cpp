// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The program as a user runs it, through the facade, the observer thread, the
// behaviour and its timer, against simulated machines paced at their line
// speeds: a 1 MB raster job's throughput and CPU per megabyte for both
// families; wakeups and CPU while idle, disconnected and connected to each
// family; and the time from a machine's port appearing to the facade's
// "connected". The engine-only figures stay in bench_streaming.
//
// Wakeups are context switches (voluntary and not) summed over the program's
// threads: the GUI thread and the threads the facade starts. The simulator
// runs in this process on a thread of its own, which is left out.
//
// LENSIVO_BENCH_SCALE (default 1) scales the job size and the idle window.
#include "benchtools.h"
#include "machine/machine.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

constexpr qint64 MB = 1024 * 1024;

using BenchTools::runEventLoop;

double scale()
{
    const double value = qEnvironmentVariable("LENSIVO_BENCH_SCALE").toDouble();
    return value > 0 ? value : 1.0;
}

struct Family
{
    char letter;
    int baud;
    const char *name;
};

const Family FamilyA {'A', 115200, "family A at 115200"};
const Family FamilyB {'B', 921600, "family B at 921600"};

QByteArray rasterJob(qint64 size)
{
    QByteArray job;
    job.reserve(int(size + 64));
    for (int i = 0; job.size() < size; ++i) {
        job += (i ? "\n" : "") + QByteArray("G1X")
            + QByteArray::number((i % 4000) * 0.01 + 12.34, 'f', 2) + 'Y'
            + QByteArray::number((i / 4000) * 0.1 + 56.78, 'f', 2) + 'S'
            + QByteArray::number(i % 1000);
    }
    return job;
}

QSet<QString> threadIds()
{
    const QStringList ids
        = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

// Context switches and CPU time of a set of threads.
struct Usage
{
    qint64 switches = 0;
    qint64 cpuNs = 0;
    // Switches by thread name.
    QMap<QString, qint64> byThread;
};

// The program's threads: the GUI thread, and every thread that was not there
// before the program's objects were made (the simulator's was).
class ProgramThreads
{
public:
    explicit ProgramThreads(const QSet<QString> &before)
        : before(before)
    {
    }

    Usage usage() const
    {
        Usage total;
        const QString main = QString::number(::getpid());
        for (const QString &tid : threadIds()) {
            if (tid != main && before.contains(tid))
                continue;
            const QString dir = QStringLiteral("/proc/self/task/") + tid;
            QFile status(dir + QStringLiteral("/status"));
            if (status.open(QIODevice::ReadOnly)) {
                const QString name = tid == main ? QStringLiteral("GUI") : QStringLiteral("other");
                for (const QByteArray &line : status.readAll().split('\n')) {
                    if (line.startsWith("voluntary_ctxt_switches:")
                        || line.startsWith("nonvoluntary_ctxt_switches:")) {
                        const qint64 n = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
                        total.switches += n;
                        total.byThread[name] += n;
                    }
                }
            }
            // Time on a CPU in nanoseconds, the first field.
            QFile schedstat(dir + QStringLiteral("/schedstat"));
            if (schedstat.open(QIODevice::ReadOnly))
                total.cpuNs += schedstat.readAll().split(' ').value(0).toLongLong();
        }
        return total;
    }

private:
    QSet<QString> before;
};

double cpuSeconds(const Usage &start, const Usage &end)
{
    return double(end.cpuNs - start.cpuNs) / 1e9;
}

SimStreaming &streamingOf(SimPersonality &p, char family)
{
    return family == 'A' ? static_cast<SimFamilyA &>(p).streaming
                         : static_cast<SimFamilyB &>(p).streaming;
}

SimMachine *addMachine(SimPorts &ports, const Family &family)
{
    SimMachine *sim = family.letter == 'A' ? ports.addFamilyA() : ports.addFamilyB();
    if (!sim)
        std::printf("  %s: simulator failed: %s\n", family.name, qPrintable(ports.lastError()));
    else
        sim->setBaudRate(family.baud);
    return sim;
}

// A simulated machine on its port and the program connected to it, the
// engine's first status query answered; the program's threads are the ones
// that were not there before it was made.
struct ConnectedRig
{
    explicit ConnectedRig(const Family &family)
        : sim(addMachine(ports, family))
        , program(threadIds())
    {
        ok = sim
            && BenchTools::waitFor(
                 [&] { return machine.isConnected() && sim->received().contains("?\n"); }, 30000,
                 20);
        if (sim && !ok)
            std::printf("  %s: not connected\n", family.name);
    }

    SimPorts ports;
    SimMachine *sim;
    const ProgramThreads program;
    Machine machine;
    bool ok = false;
};

void throughput(const Family &family)
{
    const qint64 size = qMax<qint64>(16 * 1024, qint64(double(MB) * scale()));
    ConnectedRig rig(family);
    if (!rig.ok)
        return;
    SimMachine *sim = rig.sim;
    Machine &machine = rig.machine;
    const ProgramThreads &program = rig.program;
    runEventLoop(500);

    const QByteArray job = rasterJob(size);
    const QByteArray expected
        = "~\nM96X400Y800\n" + job + '\n' + (family.letter == 'B' ? "G30\n" : "");
    sim->clearReceived();
    sim->with<SimPersonality>(
        [&](SimPersonality &p) { streamingOf(p, family.letter).resetStats(); });
    const QString text = QString::fromLatin1(job);

    const Usage start = program.usage();
    QElapsedTimer clock;
    clock.start();
    machine.start(text);
    // The machine's own count is cheap to look at; its log is compared once.
    const auto taken = [&] {
        return sim->with<SimPersonality>(
            [&](SimPersonality &p) { return streamingOf(p, family.letter).textBytes(); });
    };
    bool done = BenchTools::waitFor([&] { return taken() >= expected.size(); }, 30 * 60 * 1000, 20);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const Usage end = program.usage();

    // A status query may have gone out before the job; its bytes were counted.
    done = done
        && BenchTools::waitFor(
               [&] { return SimStreaming::jobText(sim->received()).size() >= expected.size(); },
               5000, 20);
    const QByteArray received = SimStreaming::jobText(sim->received());
    const qint64 overdraft = sim->with<SimPersonality>(
        [&](SimPersonality &p) { return streamingOf(p, family.letter).overflowBytes(); });
    const double rate = double(expected.size()) / seconds;
    const double cpu = cpuSeconds(start, end);
    std::printf("  %-20s %5.2f MB in %6.2f s: %8.0f B/s, %5.1f %% of line rate, "
                "CPU %.3f s per MB, %s, overdraft %lld bytes\n",
                family.name, double(expected.size()) / MB, seconds, rate,
                100.0 * rate / (family.baud / 10.0), cpu / (double(expected.size()) / MB),
                done && received == expected ? "byte-exact" : "MISMATCH", overdraft);
}

void reportIdle(const char *label, const ProgramThreads &program, int windowMs)
{
    const Usage start = program.usage();
    QElapsedTimer clock;
    clock.start();
    runEventLoop(windowMs);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const Usage end = program.usage();
    std::printf("  %-32s %6.1f wakeups/s (GUI thread %.1f, others %.1f), %5.2f %% of a core "
                "(%.0f s)\n",
                label, double(end.switches - start.switches) / seconds,
                double(end.byThread.value(QStringLiteral("GUI"))
                       - start.byThread.value(QStringLiteral("GUI")))
                    / seconds,
                double(end.byThread.value(QStringLiteral("other"))
                       - start.byThread.value(QStringLiteral("other")))
                    / seconds,
                100.0 * cpuSeconds(start, end) / seconds, seconds);
}

int idleWindowMs()
{
    return qMax(2000, int(10000 * scale()));
}

void idleDisconnected()
{
    SimPorts ports; // lists nothing
    const ProgramThreads program(threadIds());
    Machine machine;
    runEventLoop(1000);
    reportIdle("disconnected", program, idleWindowMs());
}

void idleConnected(const Family &family)
{
    ConnectedRig rig(family);
    if (!rig.ok)
        return;
    runEventLoop(1500);
    reportIdle(qPrintable(QStringLiteral("connected, ") + QLatin1String(family.name)), rig.program,
               idleWindowMs());
}

// A port appearing as a USB machine's does: its node is created in a
// directory the program watches (the simulator's path is named beforehand,
// so the program watches its directory as it watches /dev). Also a port
// named in the environment only once it exists, which only the observer's
// slow look at the environment finds.
void portToConnected(const Family &family, bool watched)
{
    SimPorts ports;
    Machine machine;
    runEventLoop(1000);
    const QString path = ports.newPath();
    const QString description
        = family.letter == 'A' ? SimPorts::FamilyADescription : SimPorts::FamilyBDescription;
    if (watched) {
        ports.addEntry(path, description);
        // The observer reads the environment at its next scan.
        runEventLoop(2500);
    }
    QElapsedTimer clock;
    clock.start();
    SimMachine *sim = family.letter == 'A' ? ports.startAt(std::make_unique<SimFamilyA>(), path)
                                           : ports.startAt(std::make_unique<SimFamilyB>(), path);
    if (!sim) {
        std::printf("  %s: simulator failed: %s\n", family.name, qPrintable(ports.lastError()));
        return;
    }
    sim->setBaudRate(family.baud);
    if (!watched)
        ports.addEntry(path, description);
    const bool connected = BenchTools::waitFor([&] { return machine.isConnected(); }, 30000, 20);
    std::printf("  %-20s %-34s port appears -> connected: %s\n", family.name,
                watched ? "(node in a watched directory)" : "(named in the environment only)",
                connected ? qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())) : "timed out");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Debug lines of lost ports and unacknowledged switches are no figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    const QStringList parts = app.arguments().mid(1);
    const auto wanted = [&parts](const char *part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };
    if (wanted("throughput")) {
        std::printf("Through the behaviour, paced at the line rate (1 MB raster job):\n");
        throughput(FamilyB);
        throughput(FamilyA);
    }
    if (wanted("idle")) {
        std::printf("Idle (program's threads, simulator left out):\n");
        idleDisconnected();
        idleConnected(FamilyA);
        idleConnected(FamilyB);
    }
    if (wanted("connect")) {
        std::printf("Port appearing while idle:\n");
        for (const bool watched : {true, false}) {
            portToConnected(FamilyA, watched);
            portToConnected(FamilyB, watched);
        }
    }
    return 0;
}
