// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Jobs streamed through the real facade, behaviour and engine to a simulated
// machine that takes text at its line's speed and grants room as the machine
// does: what arrives, in what order, within the grants; a stop in the middle
// of a job; and the status queries of an idle connection.
#include "machine/machine.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int FamilyABaud = 115200;
constexpr int FamilyBBaud = 921600;

// Raster lines: short G1 moves with a power word.
QByteArray rasterJob(int size)
{
    QByteArray job;
    for (int i = 0; job.size() < size; ++i) {
        job += (i ? "\n" : "") + QByteArray("G1X") + QByteArray::number(i % 400 * 0.25, 'f', 2)
            + 'Y' + QByteArray::number(i / 400 * 0.1, 'f', 2) + 'S' + QByteArray::number(i % 1000);
    }
    return job;
}

SimStreaming &streamingOf(SimPersonality &machine, char family)
{
    return family == 'A' ? static_cast<SimFamilyA &>(machine).streaming
                         : static_cast<SimFamilyB &>(machine).streaming;
}

// A machine of the family on a line paced at its speed, connected to a
// facade.
struct Connection
{
    explicit Connection(char family)
        : family(family)
    {
        sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
        if (sim)
            sim->setBaudRate(family == 'A' ? FamilyABaud : FamilyBBaud);
    }

    bool ready()
    {
        if (!sim)
            return false;
        QElapsedTimer waited;
        waited.start();
        // Connected, and the engine's first status query answered.
        while (waited.elapsed() < 20000
               && !(machine.isConnected() && sim->received().contains("?\n")))
            QTest::qWait(20);
        return machine.isConnected() && sim->received().contains("?\n");
    }

    // Clears the machine's log and counters.
    void clear()
    {
        sim->clearReceived();
        sim->with<SimPersonality>(
            [this](SimPersonality &p) { streamingOf(p, family).resetStats(); });
    }

    qint64 overdraft()
    {
        return sim->with<SimPersonality>(
            [this](SimPersonality &p) { return streamingOf(p, family).overflowBytes(); });
    }

    int grant() const { return family == 'A' ? 64 : 256; }

    // What Machine::start sends for a job text.
    QByteArray sentFor(const QByteArray &job) const
    {
        return "~\nM96X400Y800\n" + job + '\n' + (family == 'B' ? "G30\n" : "");
    }

    const char family;
    SimPorts ports;
    SimMachine *sim = nullptr;
    Machine machine;
};

void eachFamily()
{
    QTest::addColumn<char>("family");
    QTest::newRow("A at 115200") << 'A';
    QTest::newRow("B at 921600") << 'B';
}

} // namespace

class TestPacedStreaming : public QObject
{
    Q_OBJECT

private slots:
    void jobArrivesExactlyWithinGrants_data() { eachFamily(); }
    void jobArrivesExactlyWithinGrants();
    void stopOvertakesTheJob_data() { eachFamily(); }
    void stopOvertakesTheJob();
    void idleStatusQueriesKeepTheirCadence_data() { eachFamily(); }
    void idleStatusQueriesKeepTheirCadence();
};

// Several grants' worth of lines, each grant used up by pieces that end in
// the middle of a line: the machine gets every byte once, in order, and never
// more than it granted.
void TestPacedStreaming::jobArrivesExactlyWithinGrants()
{
    QFETCH(char, family);
    Connection connection(family);
    QVERIFY(connection.ready());
    QSignalSpy finished(&connection.machine, &Machine::sendGCodeDidFinished);

    // About two seconds of line time.
    const QByteArray job = rasterJob(family == 'A' ? 24 * 1024 : 192 * 1024);
    const QByteArray expected = connection.sentFor(job);
    connection.clear();
    connection.machine.start(QString::fromLatin1(job));

    QTRY_VERIFY_WITH_TIMEOUT(
        SimStreaming::jobText(connection.sim->received()).size() >= expected.size(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    const QByteArray received = SimStreaming::jobText(connection.sim->received());
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
    QCOMPARE(connection.overdraft(), 0);
}

// A stop requested while a long job streams goes out ahead of the rest of
// the job: between the request and the stop the machine receives no more than
// the pieces already on the line and one tick's piece, and nothing of the job
// follows the stop.
void TestPacedStreaming::stopOvertakesTheJob()
{
    QFETCH(char, family);
    Connection connection(family);
    QVERIFY(connection.ready());

    // Far more than the line carries before the stop.
    const QByteArray job = rasterJob(family == 'A' ? 256 * 1024 : 2 * 1024 * 1024);
    connection.clear();
    connection.machine.start(QString::fromLatin1(job));
    QTRY_VERIFY_WITH_TIMEOUT(connection.sim->received().size() > 8 * connection.grant(), 20000);

    const int before = connection.sim->received().size();
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    connection.machine.stop();
    QVERIFY(QTest::qWaitFor([&] { return connection.sim->received().indexOf('!', before) >= 0; },
                            10000));
    const qint64 waitedMs = sinceRequest.elapsed();
    const int stop = connection.sim->received().indexOf('!', before);
    // The pieces already written (at most two grants, the one being used and
    // the next) and one more tick's piece; and what the line carried while
    // the request waited for the behaviour's thread to run (on a loaded
    // machine it may wait for a while, and grants go on meanwhile). A stop
    // queued behind the job would come only after all of it.
    const qint64 lineBytesPerSecond = (connection.family == 'A' ? FamilyABaud : FamilyBBaud) / 10;
    const qint64 allowed = 3 * connection.grant() + lineBytesPerSecond * waitedMs / 1000;
    QVERIFY2(stop - before <= allowed,
             qPrintable(QStringLiteral("%1 bytes before the stop, %2 ms after the request")
                            .arg(stop - before)
                            .arg(waitedMs)));

    // The engine goes back to polling; nothing of the job follows the stop.
    QTRY_VERIFY_WITH_TIMEOUT(connection.sim->received().indexOf("?\n", stop) >= 0, 10000);
    const QByteArray after = connection.sim->received().mid(stop);
    QVERIFY2(!after.contains('G'), after.left(200).constData());
    QVERIFY(connection.sim->received().size() < job.size());
    QCOMPARE(connection.overdraft(), 0);
}

// With nothing to do the engine still asks for the machine's status about
// once a second: never sooner than a second after the last query, and it
// keeps asking.
void TestPacedStreaming::idleStatusQueriesKeepTheirCadence()
{
    QFETCH(char, family);
    Connection connection(family);
    QVERIFY(connection.ready());

    // From just after a query, so the window holds whole intervals.
    const int seen = connection.sim->received().count("?\n");
    QTRY_VERIFY_WITH_TIMEOUT(connection.sim->received().count("?\n") > seen, 5000);
    connection.clear();
    QElapsedTimer window;
    window.start();
    const int queries = 5;
    QTRY_VERIFY_WITH_TIMEOUT(connection.sim->received().count("?\n") >= queries, 30000);
    const qint64 elapsed = window.elapsed();
    QVERIFY2(elapsed >= (queries - 1) * 1000,
             qPrintable(QStringLiteral("%1 queries in %2 ms").arg(queries).arg(elapsed)));
    QVERIFY(connection.sim->received().count("?\n") <= queries + 1);
}

QTEST_MAIN(TestPacedStreaming)
#include "tst_pacedstreaming.moc"
