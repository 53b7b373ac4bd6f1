// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The debug log: silent level operations and the shared instance's buffers.
#include "diagnostics/machinedebug.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

// Checks the debug log from two sides: the static level operations, which leave no trace even
// while the log is enabled, and the shared instance, which takes in lines and status values only
// while enabled and hands them out through signals. Every test works on that same instance for the
// whole run, so init(), which QtTest calls before each test, puts it back to disabled with empty
// lists. Status entries survive this reset, so the tests look for keys of their own instead of
// comparing the whole status list.
class TestMachineDebug : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void levelOperationsAreSilent();
    void intakeKeepsNewestFirstAndBounded_data();
    void intakeKeepsNewestFirstAndBounded();
    void disabledDropsIntakeAndStatus();
    void updateUIsEmitsInOrderWithSortedStatus();
    void updateUIsWhileDisabledEmitsNothing();
    void clearKeepsStatusAndIgnoresEnable();
};

void TestMachineDebug::init()
{
    MachineDebug *debug = MachineDebug::sharedInstance();
    // disabledDropsIntakeAndStatus() and updateUIsWhileDisabledEmitsNothing() rely on this and
    // start without a setEnable() call of their own.
    debug->setEnable(false);
    debug->clearConsoleStringList();
}

void TestMachineDebug::levelOperationsAreSilent()
{
    MachineDebug *debug = MachineDebug::sharedInstance();
    // Enabled on purpose: the silence checked below must come from the level operations
    // themselves, not from a log that is switched off.
    debug->setEnable(true);
    QSignalSpy console(debug, &MachineDebug::updateConsole);
    QSignalSpy status(debug, &MachineDebug::updateStatus);
    QSignalSpy show(debug, &MachineDebug::showConsole);
    for (int i = 0; i < 100; ++i) {
        MachineDebug::log(QStringLiteral("log"));
        MachineDebug::failed(QStringLiteral("failed"));
        MachineDebug::error(QStringLiteral("error"));
        MachineDebug::strong(QStringLiteral("strong"));
        MachineDebug::read(QStringLiteral("read"));
        MachineDebug::write(QStringLiteral("write"));
        MachineDebug::console(QStringLiteral("console"));
        MachineDebug::plain(QStringLiteral("plain"));
        MachineDebug::status(QStringLiteral("key"), QStringLiteral("value"));
        MachineDebug::update();
    }
    QVERIFY(debug->getConsoleString().isEmpty());
    QVERIFY(debug->getWriteConsoleString().isEmpty());
    QVERIFY(debug->getReadConsoleString().isEmpty());
    QCOMPARE(console.count(), 0);
    QCOMPARE(status.count(), 0);
    QCOMPARE(show.count(), 0);
    // The status map was not touched either: only the header comes out.
    debug->updateUIs();
    QCOMPARE(status.count(), 1);
    const QStringList list = status.at(0).at(0).toStringList();
    // Joining the list first makes this a substring search. QStringList::contains() would match
    // only a whole entry, and a stored one would read "key \t value".
    QVERIFY(!list.join('\n').contains(QStringLiteral("key")));
}

void TestMachineDebug::intakeKeepsNewestFirstAndBounded_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("console") << 0;
    QTest::newRow("write") << 1;
    QTest::newRow("read") << 2;
}

void TestMachineDebug::intakeKeepsNewestFirstAndBounded()
{
    QFETCH(int, which);
    MachineDebug *debug = MachineDebug::sharedInstance();
    debug->setEnable(true);
    for (int i = 1; i <= 33; ++i) {
        const QString line = QStringLiteral("line %1").arg(i);
        if (which == 0)
            debug->addConsole(line);
        else if (which == 1)
            debug->addWriteConsole(line);
        else
            debug->addReadConsole(line);
    }
    // The order here must follow the numbers of the data rows (0 console, 1 write, 2 read),
    // because "which" is used as the index.
    const QStringList lists[] = {debug->getConsoleString(), debug->getWriteConsoleString(),
                                 debug->getReadConsoleString()};
    const QStringList list = lists[which];
    QCOMPARE(list.size(), MachineDebug::ConsoleMaxSize);
    QCOMPARE(list.first(), QStringLiteral("line 33"));
    QCOMPARE(list.last(), QStringLiteral("line 2"));
    QVERIFY(!list.contains(QStringLiteral("line 1")));
    // The other two lists are untouched.
    for (int other = 0; other < 3; ++other) {
        if (other != which)
            QVERIFY(lists[other].isEmpty());
    }
}

void TestMachineDebug::disabledDropsIntakeAndStatus()
{
    MachineDebug *debug = MachineDebug::sharedInstance();
    debug->addConsole(QStringLiteral("dropped"));
    debug->addWriteConsole(QStringLiteral("dropped"));
    debug->addReadConsole(QStringLiteral("dropped"));
    debug->setStatus(QStringLiteral("dropped-key"), QStringLiteral("v"));
    // Enabled only after the intake, since updateUIs() emits nothing while disabled. It also shows
    // that dropped values are not kept back and delivered later.
    debug->setEnable(true);
    QVERIFY(debug->getConsoleString().isEmpty());
    QVERIFY(debug->getWriteConsoleString().isEmpty());
    QVERIFY(debug->getReadConsoleString().isEmpty());
    QSignalSpy status(debug, &MachineDebug::updateStatus);
    debug->updateUIs();
    QCOMPARE(status.count(), 1);
    QVERIFY(!status.at(0).at(0).toStringList().join('\n').contains(QStringLiteral("dropped-key")));
}

void TestMachineDebug::updateUIsEmitsInOrderWithSortedStatus()
{
    MachineDebug *debug = MachineDebug::sharedInstance();
    debug->setEnable(true);
    // "zeta" goes in before "alpha" to show that the output is sorted by key and not by insertion.
    // Its second value replaces the first, so only "zeta \t 3" may come out.
    debug->setStatus(QStringLiteral("zeta"), QStringLiteral("1"));
    debug->setStatus(QStringLiteral("alpha"), QStringLiteral("2"));
    debug->setStatus(QStringLiteral("zeta"), QStringLiteral("3"));

    QStringList order;
    QStringList statusList;
    // The lambdas hold references to locals of this test while the shared instance lives on, so
    // the connections must be cut before the test returns.
    auto c1 = connect(debug, &MachineDebug::updateConsole, [&] { order << "console"; });
    auto c2 = connect(debug, &MachineDebug::updateReadWriteConsole, [&] { order << "readwrite"; });
    auto c3 = connect(debug, &MachineDebug::updateStatus, [&](QStringList list) {
        order << "status";
        statusList = list;
    });
    debug->updateUIs();
    disconnect(c1);
    disconnect(c2);
    disconnect(c3);

    QCOMPARE(order, (QStringList {"console", "readwrite", "status"}));
    // The header plus two keys make three entries; more are allowed because keys set by other
    // tests stay in the map.
    QVERIFY(statusList.size() >= 3);
    QVERIFY(QRegularExpression(QStringLiteral("^\\[update :\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\]$"))
                .match(statusList.at(0))
                .hasMatch());
    const int alpha = statusList.indexOf(QStringLiteral("alpha \t 2"));
    const int zeta = statusList.indexOf(QStringLiteral("zeta \t 3"));
    // Index 0 belongs to the header, and a missing entry gives -1, so this covers both presence
    // and position.
    QVERIFY(alpha > 0);
    QVERIFY(zeta > alpha);
    QVERIFY(!statusList.contains(QStringLiteral("zeta \t 1")));
}

void TestMachineDebug::updateUIsWhileDisabledEmitsNothing()
{
    MachineDebug *debug = MachineDebug::sharedInstance();
    QSignalSpy console(debug, &MachineDebug::updateConsole);
    QSignalSpy readWrite(debug, &MachineDebug::updateReadWriteConsole);
    QSignalSpy status(debug, &MachineDebug::updateStatus);
    debug->updateUIs();
    QCOMPARE(console.count() + readWrite.count() + status.count(), 0);
}

void TestMachineDebug::clearKeepsStatusAndIgnoresEnable()
{
    MachineDebug *debug = MachineDebug::sharedInstance();
    debug->setEnable(true);
    debug->addConsole(QStringLiteral("a"));
    debug->addWriteConsole(QStringLiteral("b"));
    debug->addReadConsole(QStringLiteral("c"));
    debug->setStatus(QStringLiteral("kept"), QStringLiteral("yes"));
    debug->setEnable(false);
    // Disabling stops the intake but keeps what is already stored, so "a" is still there to be
    // cleared.
    QCOMPARE(debug->getConsoleString(), QStringList {"a"});
    debug->clearConsoleStringList();
    QVERIFY(debug->getConsoleString().isEmpty());
    QVERIFY(debug->getWriteConsoleString().isEmpty());
    QVERIFY(debug->getReadConsoleString().isEmpty());
    debug->setEnable(true);
    QSignalSpy status(debug, &MachineDebug::updateStatus);
    debug->updateUIs();
    QVERIFY(status.at(0).at(0).toStringList().contains(QStringLiteral("kept \t yes")));
}

QTEST_GUILESS_MAIN(TestMachineDebug)
#include "tst_machinedebug.moc"
