// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The streaming engine against a simulated machine over a pseudo-terminal:
// queueing, byte-credit flow control, realtime characters, the lines-in-flight
// limit, pausing, status polling and the progress rates.
#include "connection/device.h"
#include "messagelog.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simmachine.h"
#include "streaming/serialmanager.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

const char Ready = SerialManager::ReadyChar;
const char Request = SerialManager::RequestReadyChar;
// Written by the test itself after the engine's writes; once the machine has
// it, it has everything the engine wrote before.
const char SyncMarker = 0x01;

// One engine on an open device, talking to a simulated machine of either
// family with that family's buffer settings.
class Rig
{
public:
    explicit Rig(bool familyB)
        : familyB(familyB)
    {
        if (familyB) {
            sim = std::make_unique<SimMachine>(std::make_unique<SimFamilyB>());
        } else {
            auto personality = std::make_unique<SimFamilyA>();
            personality->banner.clear(); // only what a test provokes crosses the line
            sim = std::make_unique<SimMachine>(std::move(personality));
        }
    }

    ~Rig()
    {
        engine.reset();
        device.reset();
        sim.reset();
    }

    bool open()
    {
        if (!sim->start())
            return false;
        device = std::make_unique<Device>(QSerialPortInfo(), nullptr);
        device->setPortName(sim->portPath());
        if (!device->open(QIODevice::ReadWrite))
            return false;
        if (!QTest::qWaitFor([this] { return sim->isPeerOpen(); }, 5000))
            return false;
        engine = std::make_unique<SerialManager>(device.get());
        engine->setTxChunkSize(grantSize());
        engine->setRxChunkSize(256);
        engine->setAllowUnrecievedNewLines(familyB ? -1 : 32);
        return true;
    }

    int grantSize() const { return familyB ? 256 : 64; }

    void tune(const std::function<void(SimStreaming &)> &fn)
    {
        if (familyB)
            sim->with<SimFamilyB>([&](SimFamilyB &p) { fn(p.streaming); });
        else
            sim->with<SimFamilyA>([&](SimFamilyA &p) { fn(p.streaming); });
    }

    template<typename T>
    T inspect(const std::function<T(SimStreaming &)> &fn)
    {
        T value {};
        tune([&](SimStreaming &s) { value = fn(s); });
        return value;
    }

    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            engine->sendQueueAsReady();
            QCoreApplication::processEvents();
        }
    }

    bool tickUntil(const std::function<bool()> &done, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            tick();
        }
        return true;
    }

    // Bytes from the machine, on the line once this returns.
    bool inject(const QByteArray &bytes)
    {
        sim->send(bytes);
        return QTest::qWaitFor([this] { return sim->pendingOutput() == 0; }, 5000);
    }

    bool sync()
    {
        const char marker[] = {SyncMarker, '\0'};
        device->write(marker, 1);
        device->waitForBytesWritten(1000);
        ++markers;
        return QTest::qWaitFor([this] { return sim->received().count(SyncMarker) == markers; },
                               5000);
    }

    // What the engine wrote, without request-ready bytes and sync markers.
    QByteArray text() const
    {
        QByteArray bytes = sim->received();
        bytes.replace(QByteArray(1, Request), QByteArray());
        bytes.replace(QByteArray(1, SyncMarker), QByteArray());
        return bytes;
    }

    int requests() const { return sim->received().count(Request); }

    const bool familyB;
    std::unique_ptr<SimMachine> sim;
    std::unique_ptr<Device> device;
    std::unique_ptr<SerialManager> engine;
    int markers = 0;
};

// Nothing but status queries.
bool onlyQueries(const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); i += 2) {
        if (bytes.mid(i, 2) != "?\n")
            return false;
    }
    return true;
}

QString rasterJob(int lines)
{
    QString job;
    for (int i = 0; i < lines; ++i)
        job += QStringLiteral("G1X%1Y%2S%3\n")
                   .arg(i * 0.37, 0, 'f', 2)
                   .arg((i * 7) % 300 * 0.5, 0, 'f', 2)
                   .arg(i % 1000);
    job.chop(1);
    return job;
}

QString nonAsciiJob(int repeats)
{
    QStringList lines;
    for (int i = 0; i < repeats; ++i) {
        lines << QStringLiteral("; Gravur: Größe %1 mm — Ünïcödé ✓ 日本語").arg(i)
              << QStringLiteral("G1X%1Y1 (コメント)").arg(i) << QStringLiteral("G0X0 ; 𝄞 ♫ ñ");
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestSerialManager : public QObject
{
    Q_OBJECT

private slots:
    void jobArrivesByteExact_data();
    void jobArrivesByteExact();
    void grantsAreNeverExceeded_data();
    void grantsAreNeverExceeded();
    void usedUpGrantIsRequestedAtOnce();
    void readyCharReplacesWhatIsLeft();
    void readyCharsAloneDoNotEndForceRead();
    void queueTextRules_data();
    void queueTextRules();
    void resumeLinesAreNotCounted();
    void stopAndResumeGoOutWithoutGrant();
    void hostStopIsReportedAsRequested();
    void machineStopDropsTheQueue();
    void machineBufferOverflowIsReported();
    void linesInFlightLimit_data();
    void linesInFlightLimit();
    void textAtTheLineLimitIsStillParsed();
    void pauseParsesButWritesNothing();
    void statusFlagsEndToEnd_data();
    void statusFlagsEndToEnd();
    void zeroByteEndsReceivedText();
    void characterSplitAcrossReads();
    void noiseIsBoundedAndReportedOnce();
    void ratesAtTheirEdges();
    void resumeAheadOfItsLineIsNotCounted();
    void unansweredStatusQueryDoesNotHoldTheRate();
    void queryAnsweredAfterDueJobAnswers();
    void grantAmongDiscardedInputIsKept();
    void waitForInputSeesBufferedBytes();
};

void TestSerialManager::jobArrivesByteExact_data()
{
    QTest::addColumn<bool>("familyB");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QByteArray>("expected");

    const QString raster = rasterJob(400); // about 8 kB: over a hundred 64-byte grants
    const QString unicode = nonAsciiJob(40);
    const QString blanks = QStringLiteral("\n\n  G1X1\n\n\nG1X2\r\n\n  \n\nG1X3  \n\n");
    const QByteArray blanksSent("G1X1\nG1X2\r\n  \nG1X3\n");

    for (const bool familyB : {false, true}) {
        const char *family = familyB ? "B" : "A";
        const int lineBaud = familyB ? 921600 : 115200;
        for (const int baud : {0, lineBaud}) {
            const QByteArray pace = baud ? QByteArray::number(baud) : QByteArray("unpaced");
            QTest::addRow("%s %s raster", family, pace.constData())
                << familyB << baud << raster << raster.toUtf8() + '\n';
            QTest::addRow("%s %s non-ASCII", family, pace.constData())
                << familyB << baud << unicode << unicode.toUtf8() + '\n';
        }
        QTest::addRow("%s blank runs", family) << familyB << 0 << blanks << blanksSent;
    }
}

// The machine receives exactly the queued bytes, in grants it has room for,
// and answers every line; the engine then reports the job done.
void TestSerialManager::jobArrivesByteExact()
{
    QFETCH(bool, familyB);
    QFETCH(int, baud);
    QFETCH(QString, job);
    QFETCH(QByteArray, expected);

    Rig rig(familyB);
    QVERIFY(rig.open());
    rig.sim->setBaudRate(baud);
    rig.engine->queueGcodeLine(job);
    QVERIFY(!rig.engine->getState().ready);
    QCOMPARE(rig.engine->getQueuePercentageDone(), 0.0);

    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().ready; }, 60000));
    QVERIFY(rig.engine->isQueueEmpty());
    QCOMPARE(rig.engine->getQueuePercentageDone(), -1.0);
    QVERIFY(rig.sync());
    const QByteArray sent = rig.text();
    QCOMPARE(sent.left(expected.size()), expected);
    QVERIFY(onlyQueries(sent.mid(expected.size())));
    QCOMPARE(rig.inspect<qint64>([](SimStreaming &s) { return s.overflowBytes(); }), 0);
}

void TestSerialManager::grantsAreNeverExceeded_data()
{
    QTest::addColumn<bool>("familyB");
    QTest::newRow("A 64") << false;
    QTest::newRow("B 256") << true;
}

// Grant by grant, each ready byte lets exactly one grant of bytes out (the
// text is non-ASCII, so characters and bytes differ).
void TestSerialManager::grantsAreNeverExceeded()
{
    QFETCH(bool, familyB);

    Rig rig(familyB);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.autoGrant = false; });
    const QString job = nonAsciiJob(12);
    const QByteArray bytes = job.toUtf8() + '\n';
    QVERIFY(bytes.size() > 4 * rig.grantSize());
    rig.engine->queueGcodeLine(job);

    int expectedSize = 0;
    while (expectedSize < bytes.size()) {
        const int requestsBefore = rig.requests();
        QVERIFY(rig.inject(QByteArray(1, Ready)));
        expectedSize = qMin(expectedSize + rig.grantSize(), bytes.size());
        QVERIFY(rig.tickUntil(
            [&] { return rig.engine->isQueueEmpty() || rig.requests() > requestsBefore; }));
        QVERIFY(rig.sync());
        const QByteArray sent = rig.text();
        QCOMPARE(sent.left(expectedSize), bytes.left(expectedSize));
        QVERIFY2(onlyQueries(sent.mid(expectedSize)), sent.mid(expectedSize).toHex().constData());
    }
    QVERIFY(rig.engine->isQueueEmpty());
}

// 64 bytes of grant, 100 bytes queued: the first tick writes 64; the grant is
// used up, so the next tick asks for a new one although one was asked for a
// moment ago.
void TestSerialManager::usedUpGrantIsRequestedAtOnce()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.autoGrant = false; });
    rig.tick();
    QVERIFY(rig.sync());
    QCOMPARE(rig.requests(), 1);

    const QByteArray line = QByteArray("G1") + QByteArray(97, '0');
    rig.engine->queueGcodeLine(QString::fromLatin1(line));
    QVERIFY(rig.inject(QByteArray(1, Ready)));
    rig.tick();
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), line.left(64));
    QCOMPARE(rig.requests(), 1);

    rig.tick();
    QVERIFY(rig.sync());
    QCOMPARE(rig.requests(), 2);
    QCOMPARE(rig.text(), line.left(64));
}

// A ready byte that arrives with grant left sets the grant to a full chunk;
// it does not add to what was left.
void TestSerialManager::readyCharReplacesWhatIsLeft()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.autoGrant = false; });

    const QByteArray first = "G1X" + QByteArray(50, '1') + '\n'; // 54 bytes: 10 left
    rig.engine->queueGcodeLine(QString::fromLatin1(first));
    QVERIFY(rig.inject(QByteArray(1, Ready)));
    QVERIFY(rig.tickUntil([&] { return rig.text() == first; }));

    const QByteArray second = "G1Y" + QByteArray(197, '2');
    rig.engine->queueGcodeLine(QString::fromLatin1(second));
    QVERIFY(rig.inject(QByteArray(1, Ready)));
    const int requestsBefore = rig.requests();
    QVERIFY(rig.tickUntil([&] { return rig.requests() > requestsBefore; }));
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), first + second.left(64));
}

// In force read mode a chunk made only of ready bytes opens the grant but is
// no answer: nothing is written until a line comes back.
void TestSerialManager::readyCharsAloneDoNotEndForceRead()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.silent = true; });
    rig.engine->setTxChunkSize(5);
    rig.engine->queueGcodeLine(QStringLiteral("G1X1\nG1X2\nG1X3"));

    QVERIFY(rig.inject(QByteArray(1, Ready)));
    rig.tick();
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), QByteArray("G1X1\n"));

    QVERIFY(rig.inject(QByteArray(1, Ready)));
    rig.tick(5);
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), QByteArray("G1X1\n"));
    QCOMPARE(rig.requests(), 0);

    // The answer releases it, and the grant from the lone ready byte is used.
    QVERIFY(rig.inject("^\n"));
    rig.tick();
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), QByteArray("G1X1\nG1X2\n"));
}

void TestSerialManager::queueTextRules_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("readyAfter");
    QTest::addColumn<bool>("statusReset");

    QTest::newRow("newline runs fold") << "G1\n\n\nG2" << QByteArray("G1\nG2\n") << false << false;
    QTest::newRow("ends trimmed") << "  \n\t G1X1 \r\n\n" << QByteArray("G1X1\n") << false << false;
    QTest::newRow("non-ASCII") << QStringLiteral("G1X1 ; Größe ✓\n\n(日本)")
                               << QStringLiteral("G1X1 ; Größe ✓\n(日本)\n").toUtf8() << false
                               << false;
    QTest::newRow("status query keeps ready") << "?" << QByteArray("?\n") << true << false;
    QTest::newRow("percent drops the text") << "%\nG1X1" << QByteArray() << true << false;
    QTest::newRow("the stop, with white space around it")
        << " !\n " << QByteArray("!\n") << true << true;
    // A text is a stop only when it is the stop the program composes; the
    // facade refuses a caller's text that holds a "!" before it gets here.
    QTest::newRow("a text that starts with ! is no stop")
        << "!G1X5\nG1X6" << QByteArray("!G1X5\nG1X6\n") << false << false;
    QTest::newRow("white space only") << " \n " << QByteArray("\n") << false << false;
}

// What reaches the machine for a queued text, what it does to ready and the
// status, and how many answers the job counts on (the process rate reaches 1
// with exactly one answer per queued line).
void TestSerialManager::queueTextRules()
{
    QFETCH(QString, job);
    QFETCH(QByteArray, sent);
    QFETCH(bool, readyAfter);
    QFETCH(bool, statusReset);

    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.silent = true; });
    rig.engine->processStatusLine(QStringLiteral("DP"));
    // Exactly the queued bytes of grant, so no status query joins in.
    rig.engine->setTxChunkSize(sent.size());

    rig.engine->queueGcodeLine(job);
    const FirmResponse state = rig.engine->getState();
    QCOMPARE(state.ready, readyAfter);
    QCOMPARE(state.doorOpen, !statusReset);
    QCOMPARE(state.powerOff, !statusReset);
    QCOMPARE(rig.engine->isQueueEmpty(), sent.isEmpty());

    if (!sent.isEmpty())
        QVERIFY(rig.inject(QByteArray(1, Ready)));
    rig.tick(3);
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), sent);
    if (sent.isEmpty())
        return;

    const int lines = sent.count('\n');
    QVERIFY(rig.inject(QByteArray("^\n").repeated(lines)));
    rig.tick();
    QCOMPARE(rig.engine->processRate(), 1.0);
}

// A resume line written in one piece with other lines is counted neither as
// sent nor as a job line, and the piece does not wait for an answer.
void TestSerialManager::resumeLinesAreNotCounted()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.silent = true; });
    const QByteArray job("~\nS0\nG1X1\n");
    rig.engine->setTxChunkSize(job.size());
    rig.engine->queueGcodeLine(QString::fromLatin1(job));

    QVERIFY(rig.inject(QByteArray(1, Ready)));
    rig.tick();
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), job);
    QCOMPARE(rig.engine->getQueuePercentageDone(), 1.0);

    // Not waiting for an answer: the next tick, with nothing received,
    // finishes the job.
    rig.tick();
    QVERIFY(rig.engine->getState().ready);
    QCOMPARE(rig.engine->getQueuePercentageDone(), -1.0);

    QVERIFY(rig.inject("^\n"));
    rig.tick();
    QCOMPARE(rig.engine->processRate(), 0.5);
    QVERIFY(rig.inject("^\n"));
    rig.tick();
    QCOMPARE(rig.engine->processRate(), 1.0);
}

// Stop and resume characters at the head of the queue go out without a
// grant; the rest of their line waits for one.
void TestSerialManager::stopAndResumeGoOutWithoutGrant()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.autoGrant = false; });
    // One byte per grant, so no grant is left over when the resume is queued.
    rig.engine->setTxChunkSize(1);

    rig.engine->queueGcodeLine(QStringLiteral("!\n"));
    QVERIFY(rig.tickUntil([&] { return rig.requests() > 0; }));
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), QByteArray("!"));
    QVERIFY(rig.inspect<bool>([](SimStreaming &s) { return s.isStopped(); }));

    QVERIFY(rig.inject(QByteArray(1, Ready)));
    QVERIFY(rig.tickUntil([&] { return rig.text() == "!\n"; }));

    rig.engine->queueGcodeLine(QStringLiteral("~\nG1X5"));
    QVERIFY(rig.tickUntil([&] { return rig.text() == "!\n~"; }));
    rig.tick(3);
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), QByteArray("!\n~"));
    QVERIFY(!rig.inspect<bool>([](SimStreaming &s) { return s.isStopped(); }));

    rig.engine->setTxChunkSize(64);
    QVERIFY(rig.inject(QByteArray(1, Ready)));
    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().ready; }));
    QVERIFY(rig.sync());
    QVERIFY(rig.text().startsWith("!\n~\nG1X5\n"));
    QVERIFY(onlyQueries(rig.text().mid(9)));
}

// A stop the program asked for shows as "!R" in status lines: a flag, not an
// end of the job.
void TestSerialManager::hostStopIsReportedAsRequested()
{
    Rig rig(true);
    QVERIFY(rig.open());
    rig.engine->queueGcodeLine(QStringLiteral("!"));
    QVERIFY(rig.tickUntil([&] { return rig.engine->isQueueEmpty(); }));
    rig.engine->getHardwareStatus();
    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().stopRequest; }));
    QVERIFY(rig.engine->getState().ready);

    rig.engine->queueGcodeLine(QStringLiteral("~"));
    QVERIFY(rig.tickUntil([&] { return rig.engine->isQueueEmpty(); }));
    rig.engine->getHardwareStatus();
    QVERIFY(rig.tickUntil([&] { return !rig.engine->getState().stopRequest; }));
}

// A machine that stops by itself ("!" without "R") ends the job: the queue is
// dropped, ready is cleared and nothing more of the job is written.
void TestSerialManager::machineStopDropsTheQueue()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.autoGrant = false; });
    const QString job = rasterJob(100);
    rig.engine->queueGcodeLine(job);
    QVERIFY(rig.inject(QByteArray(1, Ready)));
    QVERIFY(rig.tickUntil([&] { return rig.requests() > 0; }));

    QTest::ignoreMessage(QtCriticalMsg, "Chatch Exception");
    rig.tune([](SimStreaming &s) { s.injectStop = true; });
    QVERIFY(rig.tickUntil([&] { return rig.engine->isQueueEmpty(); }));
    QVERIFY(!rig.engine->getState().ready);
    QCOMPARE(rig.engine->getQueuePercentageDone(), -1.0);

    rig.tune([](SimStreaming &s) { s.autoGrant = true; });
    rig.tick(20);
    QVERIFY(rig.sync());
    const QByteArray sent = rig.text();
    QCOMPARE(sent.left(64), job.toLatin1().left(64));
    QVERIFY(onlyQueries(sent.mid(64)));
}

// Text beyond the machine's receive buffer comes back as "B" in its next
// status line: the overflow flag and its critical message.
void TestSerialManager::machineBufferOverflowIsReported()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) {
        s.autoGrant = false;
        s.bufferSize = 16;
    });
    rig.engine->queueGcodeLine(rasterJob(10));
    QVERIFY(rig.inject(QByteArray(1, Ready)));
    QVERIFY(rig.tickUntil([&] { return rig.requests() > 0; }));
    QVERIFY(rig.inspect<qint64>([](SimStreaming &s) { return s.overflowBytes(); }) > 0);

    rig.tune([](SimStreaming &s) {
        s.autoGrant = true;
        s.bufferSize = 4 * s.grantSize;
    });
    QTest::ignoreMessage(QtCriticalMsg, "Buffer Over Flow");
    rig.engine->getHardwareStatus();
    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().bufferOverFlow; }));
    rig.engine->getHardwareStatus();
    QVERIFY(rig.tickUntil([&] { return !rig.engine->getState().bufferOverFlow; }));
}

void TestSerialManager::linesInFlightLimit_data()
{
    QTest::addColumn<int>("grant");
    QTest::addColumn<int>("allowance");
    QTest::addColumn<int>("linesAfterTwelveGrants");
    QTest::addColumn<int>("linesAfterOneAnswer");

    // Lines of 16 bytes: four per 64-byte grant, sixteen per 256-byte grant.
    QTest::newRow("family A, 32 lines") << 64 << 32 << 32 << 36;
    QTest::newRow("family B, no limit") << 256 << -1 << 192 << 208;
}

// With no answers coming back, the engine stops writing once the allowance of
// unanswered lines is reached, whatever grant it holds; an answer lets one
// more piece out.
void TestSerialManager::linesInFlightLimit()
{
    QFETCH(int, grant);
    QFETCH(int, allowance);
    QFETCH(int, linesAfterTwelveGrants);
    QFETCH(int, linesAfterOneAnswer);

    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.silent = true; });
    rig.engine->setTxChunkSize(grant);
    rig.engine->setAllowUnrecievedNewLines(allowance);
    QString job;
    for (int i = 0; i < 400; ++i)
        job += QStringLiteral("G1X%1.00Y200.0\n").arg(100 + i % 900, 3, 10, QLatin1Char('0'));
    QCOMPARE(job.size(), 400 * 16);
    rig.engine->queueGcodeLine(job);

    // Each round grants a chunk and sends a byte that is no answer, which
    // takes the engine out of its wait for one.
    for (int round = 0; round < 12; ++round) {
        QVERIFY(rig.inject(QByteArray(1, Ready) + ' '));
        rig.tick();
    }
    QVERIFY(rig.sync());
    QCOMPARE(rig.text().count('\n'), linesAfterTwelveGrants);

    QVERIFY(rig.inject(QByteArray("^\n") + Ready));
    rig.tick();
    QVERIFY(rig.sync());
    QCOMPARE(rig.text().count('\n'), linesAfterOneAnswer);
}

// Text that arrives while the allowance of unanswered lines is used up is
// still parsed: a machine's stop report split across two reads is not lost.
void TestSerialManager::textAtTheLineLimitIsStillParsed()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.silent = true; });
    QString job;
    for (int i = 0; i < 100; ++i)
        job += QStringLiteral("G1X%1.00Y200.0\n").arg(100 + i);
    rig.engine->queueGcodeLine(job);
    for (int round = 0; round < 8; ++round) {
        QVERIFY(rig.inject(QByteArray(1, Ready) + ' '));
        rig.tick();
    }
    QVERIFY(rig.sync());
    QCOMPARE(rig.text().count('\n'), 32);

    QVERIFY(rig.inject("!X0Y0"));
    rig.tick();
    QVERIFY(!rig.engine->isQueueEmpty());
    QTest::ignoreMessage(QtCriticalMsg, "Chatch Exception");
    QVERIFY(rig.inject("\n"));
    rig.tick();
    QVERIFY(rig.engine->isQueueEmpty());
    QVERIFY(!rig.engine->getState().ready);
}

// Paused, the engine still reads and parses but writes nothing, not even
// status queries or requests, and does not call the job done.
void TestSerialManager::pauseParsesButWritesNothing()
{
    Rig rig(false);
    QVERIFY(rig.open());
    QVERIFY(!rig.engine->setPause(true));
    QVERIFY(!rig.engine->getState().paused);

    rig.engine->queueGcodeLine(QStringLiteral("G1X1\nG1X2"));
    QVERIFY(rig.engine->setPause(true));
    QVERIFY(rig.engine->getState().paused);

    QVERIFY(rig.inject("DX3Y4\n" + QByteArray(1, Ready)));
    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().x == 3.0; }));
    rig.tick(5);
    QVERIFY(rig.sync());
    QCOMPARE(rig.sim->received(), QByteArray(rig.markers, SyncMarker));
    QVERIFY(rig.engine->getState().doorOpen);
    QVERIFY(!rig.engine->getState().ready);

    QVERIFY(!rig.engine->setPause(false));
    QVERIFY(!rig.engine->getState().paused);
    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().ready; }));
    QVERIFY(rig.sync());
    QCOMPARE(rig.text().left(10), QByteArray("G1X1\nG1X2\n"));
}

void TestSerialManager::statusFlagsEndToEnd_data()
{
    QTest::addColumn<bool>("familyB");
    QTest::addColumn<QString>("version");
    QTest::newRow("A") << false << "1.2";
    QTest::newRow("B") << true << "1.1.0";
}

// The machine's status reaches the record through the engine's own status
// query; the state letters follow the machine, the error reports stay.
void TestSerialManager::statusFlagsEndToEnd()
{
    QFETCH(bool, familyB);
    QFETCH(QString, version);

    Rig rig(familyB);
    QVERIFY(rig.open());
    rig.engine->queueGcodeLine(QStringLiteral("G0X12.5Y7.25"));
    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().ready; }));

    rig.tune([](SimStreaming &s) { s.statusFlags = "PLDCN"; });
    QTest::ignoreMessage(QtCriticalMsg, "Bad Number Error");
    rig.engine->getHardwareStatus();
    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().doorOpen; }));
    FirmResponse state = rig.engine->getState();
    QVERIFY(state.powerOff && state.limitHit && state.chillerOff && state.badNumberError);
    QVERIFY(!state.stopRequest && !state.bufferOverFlow && !state.transmissionError);
    QCOMPARE(state.x, 12.5);
    QCOMPARE(state.y, 7.25);
    QCOMPARE(state.version, version);
    QVERIFY(state.ready);

    rig.tune([](SimStreaming &s) { s.statusFlags.clear(); });
    rig.engine->getHardwareStatus();
    QVERIFY(rig.tickUntil([&] { return !rig.engine->getState().doorOpen; }));
    state = rig.engine->getState();
    QVERIFY(!state.powerOff && !state.limitHit && !state.chillerOff);
    QVERIFY(state.badNumberError);
}

// Received text after a zero byte is neither counted nor parsed.
void TestSerialManager::zeroByteEndsReceivedText()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.silent = true; });
    rig.engine->queueGcodeLine(QStringLiteral("G1\nG2"));

    QVERIFY(rig.inject(QByteArray("X1Y2\n\0X7Y8\n", 11)));
    rig.tick();
    QCOMPARE(rig.engine->getState().x, 1.0);
    // One of the two lines answered, not both.
    QCOMPARE(rig.engine->processRate(), 0.5);
    rig.tick(3);
    QCOMPARE(rig.engine->getState().x, 1.0);
}

// Lines are decoded once complete, so a character split between two reads
// arrives whole.
void TestSerialManager::characterSplitAcrossReads()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.silent = true; });
    const QByteArray version = QStringLiteral("Größe").toUtf8();
    const int cut = version.indexOf('\xb6'); // inside the two bytes of "ö"
    QVERIFY(cut > 0);

    QVERIFY(rig.inject("X1Y2V" + version.left(cut)));
    rig.tick();
    QVERIFY(rig.inject(version.mid(cut) + '\n'));
    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().x == 1.0; }));
    QCOMPARE(rig.engine->getState().version, QStringLiteral("Größe"));
}

// Text without line ends is kept only up to 64 KiB: the oldest goes, with one
// message per run of such text.
void TestSerialManager::noiseIsBoundedAndReportedOnce()
{
    const QString message = QStringLiteral("without a line end");
    MessageLog log;
    log.swallow(message);
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.silent = true; });

    // The simulator's noise switch: a flood without line ends.
    rig.tune([](SimStreaming &s) {
        s.silent = false;
        s.injectNoise = 100000;
    });
    QVERIFY(rig.tickUntil([&] { return log.count(message) == 1; }));
    rig.tune([](SimStreaming &s) { s.silent = true; });
    QVERIFY(rig.inject("X5Y6\n"));
    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().x == 5.0; }));
    QCOMPARE(log.count(message), 1);

    // A second run: its start falls out, its last 64 KiB stay.
    const QByteArray dots(40000, '.');
    QVERIFY(rig.inject("C" + dots + "D" + dots + dots.left(20000) + "X3Y4\n"));
    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().x == 3.0; }));
    const FirmResponse state = rig.engine->getState();
    QVERIFY(state.doorOpen);
    QVERIFY(!state.chillerOff);
    QCOMPARE(state.y, 4.0);
    QCOMPARE(log.count(message), 2);
}

// The sending rate is -1 between jobs; the process rate stops at 0.99 while
// the head still moves and reaches 1 once it is still.
void TestSerialManager::ratesAtTheirEdges()
{
    Rig rig(false);
    QVERIFY(rig.open());
    QCOMPARE(rig.engine->getQueuePercentageDone(), -1.0);

    rig.engine->queueGcodeLine(QStringLiteral("G1X10Y20\nG1X30Y40"));
    QCOMPARE(rig.engine->getQueuePercentageDone(), 0.0);
    QCOMPARE(rig.engine->processRate(), 0.0);

    // The position changes once the idle engine's status query is answered.
    QVERIFY(rig.tickUntil([&] { return rig.engine->getState().x == 30.0; }, 10000));
    QCOMPARE(rig.engine->getQueuePercentageDone(), -1.0);
    QCOMPARE(rig.engine->processRate(), 0.99);
    QCOMPARE(rig.engine->processRate(), 1.0);
    QCOMPARE(rig.engine->getState().y, 40.0);
}

// A resume written alone, before any grant, still makes its line one the
// machine does not answer: the job's rate reaches 1 with the answers of the
// other lines only.
void TestSerialManager::resumeAheadOfItsLineIsNotCounted()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.silent = true; });
    rig.engine->queueGcodeLine(QStringLiteral("~\nG1X1"));
    rig.tick();
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), QByteArray("~"));

    QVERIFY(rig.inject(QByteArray(1, Ready)));
    rig.tick();
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), QByteArray("~\nG1X1\n"));
    QCOMPARE(rig.engine->getQueuePercentageDone(), 1.0);

    QVERIFY(rig.inject("^\n"));
    rig.tick();
    QCOMPARE(rig.engine->processRate(), 1.0);
}

// A status query written after the job's last line was answered does not
// keep the finished job's rate below 1 while its own answer is on the way.
void TestSerialManager::unansweredStatusQueryDoesNotHoldTheRate()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.silent = true; });
    rig.engine->queueGcodeLine(QStringLiteral("G1X1"));
    QVERIFY(rig.inject(QByteArray(1, Ready)));
    rig.tick();
    QVERIFY(rig.inject("^\n"));
    // The idle engine queries the status about a second after it started.
    QVERIFY(rig.tickUntil([&] { return rig.sim->received().contains("?\n"); }));
    QCOMPARE(rig.text(), QByteArray("G1X1\n?\n"));
    QCOMPARE(rig.engine->processRate(), 1.0);

    // Once answered, the query counts like any line.
    QVERIFY(rig.inject("X0Y0V1.2\n"));
    rig.tick();
    QCOMPARE(rig.engine->processRate(), 1.0);
}

// A status query written amid a job's lines, on a firmware that answers
// every line with a status line: the answers due to the lines before the
// query come first, and only the one in the query's place is the query's.
void TestSerialManager::queryAnsweredAfterDueJobAnswers()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) {
        s.silent = true;
        s.autoGrant = false;
    });
    // The first two lines fill a grant exactly.
    const QByteArray first = "G1X1.00000000Y1.000000S100F1000\n";
    const QByteArray second = "G1X2.00000000Y1.000000S100F1000\n";
    const QByteArray rest = "G1X3Y1\nG1X4Y1\n";
    QCOMPARE(first.size() + second.size(), rig.grantSize());
    rig.engine->queueGcodeLine(QString::fromLatin1(first + second + rest));
    QVERIFY(rig.inject(QByteArray(1, Ready)));
    rig.tick();
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), first + second);

    // The first line's answer, a status line like every answer of this
    // firmware; then nothing for longer than the interval.
    const QByteArray answer = "X0Y0V1.2\n";
    rig.engine->setJobStatusInterval(200);
    QVERIFY(rig.inject(answer));
    QElapsedTimer quiet;
    quiet.start();
    QVERIFY(rig.tickUntil([&] { return quiet.elapsed() > 300; }));
    QCOMPARE(rig.engine->processRate(), 1 / 4.0);
    // Room again: the query goes first, the second line's answer still due.
    QVERIFY(rig.inject(QByteArray(1, Ready)));
    QVERIFY(rig.tickUntil([&] { return rig.sim->received().contains("?\n"); }));
    QVERIFY(rig.sync());
    QVERIFY(rig.text().startsWith(first + second + "?\n"));

    // The answer that comes next is the second line's, not the query's.
    QVERIFY(rig.inject(answer));
    rig.tick();
    QCOMPARE(rig.engine->processRate(), 2 / 4.0);
    // The query's own answer counts no line of the job.
    QVERIFY(rig.inject(answer));
    rig.tick();
    QCOMPARE(rig.engine->processRate(), 2 / 4.0);
}

// Queueing drops what the machine had sent, but not the room it granted: no
// second ready byte comes for it.
void TestSerialManager::grantAmongDiscardedInputIsKept()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) {
        s.silent = true;
        s.autoGrant = false;
    });
    QVERIFY(rig.inject("X1Y1V1.2\n" + QByteArray(1, Ready)));
    QTRY_VERIFY(rig.device->bytesAvailable() > 0 || rig.device->waitForInput(10));
    rig.engine->queueGcodeLine(QStringLiteral("G1X1"));
    rig.tick();
    QVERIFY(rig.sync());
    QCOMPARE(rig.text(), QByteArray("G1X1\n"));
    QCOMPARE(rig.requests(), 0);
}

// The engine's wait for input ends at once when bytes already sit in the
// port's buffer, where waitForReadyRead would sit out its time.
void TestSerialManager::waitForInputSeesBufferedBytes()
{
    Rig rig(false);
    QVERIFY(rig.open());
    rig.tune([](SimStreaming &s) { s.silent = true; });
    QVERIFY(rig.inject("abc"));
    QVERIFY(rig.device->waitForInput(5000));
    QTRY_COMPARE(rig.device->bytesAvailable(), qint64(3));
    QCOMPARE(rig.device->read(1), QByteArray("a"));

    QVERIFY(!rig.device->waitForReadyRead(0));
    QVERIFY(rig.device->waitForInput(0));
    QCOMPARE(rig.device->readAll(), QByteArray("bc"));
    QVERIFY(!rig.device->waitForInput(0));

    rig.device->close();
    QVERIFY(!rig.device->waitForInput(100));
    // The device closes once more when the rig goes.
    QTest::ignoreMessage(QtDebugMsg, "!! Device Error Occurred :: QSerialPort::NotOpenError");
}

QTEST_GUILESS_MAIN(TestSerialManager)
#include "tst_serialmanager.moc"
