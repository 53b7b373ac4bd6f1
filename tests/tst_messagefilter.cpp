// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The process-wide message filter: repeats within a short window are counted
// instead of printed, each thread has a ceiling of lines per window, and what
// passes still reaches the handler beneath and the debug feed.
#include "diagnostics/debugfeed.h"
#include "diagnostics/machinedebug.h"
#include "diagnostics/messagefilter.h"
#include "messagelog.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>

namespace {

// The message log beneath the filter: it records what the filter lets
// through, and keeps the test's output quiet.
class Filtered
{
public:
    Filtered()
    {
        log.swallow(QStringLiteral("flood"));
        MessageFilter::install();
        // What earlier tests left held back on this thread, and their ceiling.
        MessageFilter::flush();
        log.clear();
    }
    ~Filtered()
    {
        MessageFilter::flush();
        MessageFilter::uninstall();
    }

    MessageLog log;
};

// Waits until the filter's window has passed, as a thread that goes quiet.
void waitOutWindow()
{
    QTest::qWait(MessageFilter::RepeatWindowMs + 50);
}

} // namespace

class TestMessageFilter : public QObject
{
    Q_OBJECT

private slots:
    void summaryLines_data();
    void summaryLines();
    void repeatsAreCountedOnce();
    void countFollowsWhenTheWindowHasPassed();
    void quietThreadPrintsItsCountsWhenDue();
    void interleavedMessagesAreEachCountedOnce();
    void ceilingHoldsBackVaryingMessages();
    void eachThreadKeepsItsOwnRecord();
    void typesAreTrackedApart();
    void feedSeesWhatPasses();
    void uninstallPutsBackTheHandler();
};

void TestMessageFilter::summaryLines_data()
{
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("line");
    QTest::newRow("one") << 1 << QStringLiteral("x \u2026 repeated 1 times");
    QTest::newRow("hundreds") << 999 << QStringLiteral("x \u2026 repeated 999 times");
    QTest::newRow("thousands") << 1079 << QStringLiteral("x \u2026 repeated 1,079 times");
    QTest::newRow("millions") << 12345678 << QStringLiteral("x \u2026 repeated 12,345,678 times");
}

void TestMessageFilter::summaryLines()
{
    QFETCH(int, times);
    QFETCH(QString, line);
    QCOMPARE(MessageFilter::repeatedLine(QStringLiteral("x"), times), line);
}

// 1,080 identical lines in a burst: one printed, then one count.
void TestMessageFilter::repeatsAreCountedOnce()
{
    Filtered filtered;
    for (int i = 0; i < 1080; ++i)
        qDebug("flood: !! Device Error Occurred :: QSerialPort::ReadError");
    QCOMPARE(filtered.log.messages(),
             QStringList {"flood: !! Device Error Occurred :: QSerialPort::ReadError"});
    MessageFilter::flush();
    QCOMPARE(filtered.log.messages(),
             QStringList({"flood: !! Device Error Occurred :: QSerialPort::ReadError",
                          "flood: !! Device Error Occurred :: QSerialPort::ReadError \u2026 "
                          "repeated 1,079 times"}));
    // After the count, repeats within the window are still held back.
    qDebug("flood: !! Device Error Occurred :: QSerialPort::ReadError");
    QCOMPARE(filtered.log.messages().size(), 2);
}

// The thread's next message after the window prints the count first; the
// message is then printed again, as new.
void TestMessageFilter::countFollowsWhenTheWindowHasPassed()
{
    Filtered filtered;
    for (int i = 0; i < 3; ++i)
        qWarning("flood: Bad Number Error");
    waitOutWindow();
    qWarning("flood: Bad Number Error");
    QCOMPARE(
        filtered.log.messages(),
        QStringList({"flood: Bad Number Error", "flood: Bad Number Error \u2026 repeated 2 times",
                     "flood: Bad Number Error"}));
}

// A thread that goes quiet after a flood asks when its counts are due and
// prints them then, without a message of its own to carry them; nothing is
// printed early, and a thread holding nothing back needs no wakeup.
void TestMessageFilter::quietThreadPrintsItsCountsWhenDue()
{
    Filtered filtered;
    QCOMPARE(MessageFilter::msecsToDue(), -1);
    qWarning("flood: quiet once");
    QCOMPARE(MessageFilter::msecsToDue(), -1);

    // Repeats of one message.
    for (int i = 0; i < 3; ++i)
        qWarning("flood: quiet after this");
    int due = MessageFilter::msecsToDue();
    QVERIFY2(due > 0 && due <= MessageFilter::RepeatWindowMs, qPrintable(QString::number(due)));
    MessageFilter::printDue();
    QCOMPARE(filtered.log.messages().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(MessageFilter::msecsToDue(), 0, 2 * MessageFilter::RepeatWindowMs);
    MessageFilter::printDue();
    QCOMPARE(filtered.log.messages().last(),
             QStringLiteral("flood: quiet after this \u2026 repeated 2 times"));
    QCOMPARE(MessageFilter::msecsToDue(), -1);

    // Messages beyond the ceiling.
    for (int i = 0; i < 100; ++i)
        qDebug("flood: quiet line %d", i);
    due = MessageFilter::msecsToDue();
    QVERIFY2(due > 0 && due <= MessageFilter::RepeatWindowMs, qPrintable(QString::number(due)));
    QTRY_COMPARE_WITH_TIMEOUT(MessageFilter::msecsToDue(), 0, 2 * MessageFilter::RepeatWindowMs);
    MessageFilter::printDue();
    QCOMPARE(filtered.log.messages().last(),
             MessageFilter::notShownLine(100 - MessageFilter::LinesPerWindow));
    QCOMPARE(MessageFilter::msecsToDue(), -1);
}

// A noisy line raises a handful of messages in turn, not one message in a
// row: each is printed once and counted once.
void TestMessageFilter::interleavedMessagesAreEachCountedOnce()
{
    Filtered filtered;
    const char *texts[] = {"flood: Chatch Exception", "flood: Bad Number Error",
                           "flood: Command Letter Error", "flood: Unsupported Error"};
    for (int i = 0; i < 6000; ++i)
        qCritical("%s", texts[i % 4]);
    MessageFilter::flush();
    const QStringList lines = filtered.log.messages();
    QCOMPARE(lines.size(), 8);
    for (const char *text : texts) {
        QCOMPARE(filtered.log.count(QLatin1String(text)), 2);
        QVERIFY(
            lines.contains(QLatin1String(text) + QStringLiteral(" \u2026 repeated 1,499 times")));
    }
}

// Messages that all differ pass up to the ceiling; the rest are counted.
void TestMessageFilter::ceilingHoldsBackVaryingMessages()
{
    Filtered filtered;
    for (int i = 0; i < 500; ++i)
        qDebug("flood: line %d", i);
    QCOMPARE(filtered.log.messages().size(), MessageFilter::LinesPerWindow);
    MessageFilter::flush();
    QCOMPARE(filtered.log.messages().size(), MessageFilter::LinesPerWindow + 1);
    QCOMPARE(filtered.log.messages().last(),
             MessageFilter::notShownLine(500 - MessageFilter::LinesPerWindow));

    // The ceiling is per window.
    waitOutWindow();
    qDebug("flood: after the window");
    QCOMPARE(filtered.log.messages().last(), QStringLiteral("flood: after the window"));
}

// Two threads print the same flood; each keeps its own record, so neither
// waits for the other, and each prints the message once and its count once.
void TestMessageFilter::eachThreadKeepsItsOwnRecord()
{
    Filtered filtered;
    const auto flood = [] {
        for (int i = 0; i < 2000; ++i)
            qWarning("flood: from two threads");
        MessageFilter::flush();
    };
    std::thread first(flood);
    std::thread second(flood);
    first.join();
    second.join();
    QCOMPARE(filtered.log.count(QStringLiteral("flood: from two threads")), 4);
    QCOMPARE(filtered.log.count(QStringLiteral("repeated 1,999 times")), 2);
}

void TestMessageFilter::typesAreTrackedApart()
{
    Filtered filtered;
    qDebug("flood: same text");
    qWarning("flood: same text");
    qDebug("flood: same text");
    QCOMPARE(filtered.log.messages().size(), 2);
}

// The debug window's console gets what is printed, not the flood.
void TestMessageFilter::feedSeesWhatPasses()
{
    MessageLog log;
    log.swallow(QStringLiteral("flood"));
    MachineDebug *debug = MachineDebug::sharedInstance();
    debug->setEnable(true);
    debug->clearConsoleStringList();
    DebugFeed::setOn(true);
    QVERIFY(MessageFilter::isInstalled());

    for (int i = 0; i < 300; ++i)
        qWarning("flood: to the console");
    MessageFilter::flush();
    QCoreApplication::processEvents();
    QTRY_COMPARE(
        debug->getConsoleString(),
        QStringList({"flood: to the console \u2026 repeated 299 times", "flood: to the console"}));
    QCOMPARE(log.count(QStringLiteral("flood: to the console")), 2);

    DebugFeed::setOn(false);
    debug->setEnable(false);
    MessageFilter::uninstall();
}

void TestMessageFilter::uninstallPutsBackTheHandler()
{
    MessageLog log;
    log.swallow(QStringLiteral("flood"));
    MessageFilter::install();
    qDebug("flood: once");
    qDebug("flood: once");
    QCOMPARE(log.count(QStringLiteral("flood: once")), 1);
    MessageFilter::uninstall();
    QVERIFY(!MessageFilter::isInstalled());
    qDebug("flood: once");
    qDebug("flood: once");
    QCOMPARE(log.count(QStringLiteral("flood: once")), 3);
}

QTEST_MAIN(TestMessageFilter)
#include "tst_messagefilter.moc"
