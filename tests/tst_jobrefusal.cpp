// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Control bytes inside a job: the check that finds the first forbidden byte
// and where it stands, and the facade refusing such a job before anything of
// it reaches a simulated machine over a pseudo-terminal.
#include "machine/machine.h"
#include "messagelog.h"
#include "model/jobtextcheck.h"
#include "simports.h"

#include <QSignalSpy>
#include <QtTest>

class TestJobRefusal : public QObject
{
    Q_OBJECT

private slots:
    void findsFirstForbiddenByte_data();
    void findsFirstForbiddenByte();
    void everyByteBelowSpace();
    void machineRefusesJobAndSendsNothing_data();
    void machineRefusesJobAndSendsNothing();
};

void TestJobRefusal::findsFirstForbiddenByte_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line"); // 0: clean
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("byte");

    QTest::newRow("plain job") << QStringLiteral("G90\nG1X1Y1\n") << 0 << 0 << 0;
    QTest::newRow("tab, CR and LF") << QStringLiteral("G90\t;x\r\nG1X1\rG0\n") << 0 << 0 << 0;
    QTest::newRow("empty") << QString() << 0 << 0 << 0;
    QTest::newRow("non-ASCII comment")
        << QStringLiteral("; Gr\u00F6\u00DFe \u2026\nG0") << 0 << 0 << 0;
    QTest::newRow("G-code mode byte") << QStringLiteral("\u0011G0") << 1 << 1 << 0x11;
    QTest::newRow("ready byte") << QStringLiteral("G0\u0012") << 1 << 3 << 0x12;
    QTest::newRow("command mode byte mid-job")
        << QStringLiteral("G90\nG1X1\u0013Y2\n") << 2 << 5 << 0x13;
    QTest::newRow("request-ready byte") << QStringLiteral("G90\nG1\nM5\u0014") << 3 << 3 << 0x14;
    QTest::newRow("zero byte") << QString::fromLatin1("G0\0", 3) << 1 << 3 << 0;
    QTest::newRow("escape") << QStringLiteral("G0\n\u001B[2J") << 2 << 1 << 0x1B;
    QTest::newRow("delete") << QStringLiteral("G0\u007F") << 1 << 3 << 0x7F;
    QTest::newRow("CRLF is one line end") << QStringLiteral("a\r\nb\r\n\u0013") << 3 << 1 << 0x13;
    QTest::newRow("lone CR ends a line") << QStringLiteral("a\rbc\u0013") << 2 << 3 << 0x13;
    QTest::newRow("first of two") << QStringLiteral("G0\u0014\nG1\u0013") << 1 << 3 << 0x14;
}

void TestJobRefusal::findsFirstForbiddenByte()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, byte);

    const JobTextCheck check(text);
    QCOMPARE(check.isClean(), line == 0);
    QCOMPARE(check.lineNumber(), line);
    QCOMPARE(check.columnNumber(), column);
    QCOMPARE(check.byteValue(), byte);
    if (line == 0) {
        QVERIFY(check.message().isEmpty());
    } else {
        const QString hex = QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        QCOMPARE(check.message(),
                 QStringLiteral("Job refused: control byte 0x%1 at line %2, "
                                "column %3; nothing was sent.")
                     .arg(hex)
                     .arg(line)
                     .arg(column));
    }
}

void TestJobRefusal::everyByteBelowSpace()
{
    for (ushort c = 0; c < 0x80; ++c) {
        const bool allowed = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F);
        QVERIFY2(JobTextCheck::isForbidden(c) == !allowed, qPrintable(QString::number(c, 16)));
    }
}

void TestJobRefusal::machineRefusesJobAndSendsNothing_data()
{
    QTest::addColumn<bool>("maintenance");
    QTest::newRow("job") << false;
    QTest::newRow("maintenance") << true;
}

// A job holding the command-mode byte is refused with its line and column and
// none of it reaches the machine; a job with tabs and CR LF line ends right
// after it goes out whole. Both go through the same queue in order, so once
// the second has arrived, the first can no longer.
void TestJobRefusal::machineRefusesJobAndSendsNothing()
{
    QFETCH(bool, maintenance);

    SimPorts ports;
    MessageLog log;
    log.swallow(QStringLiteral("Job refused"));
    SimMachine *sim = ports.addFamilyB();
    QVERIFY(sim);
    Machine machine;
    QSignalSpy refused(&machine, &Machine::jobRefused);
    QSignalSpy state(&machine, &Machine::machineStateDidUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(state.count() > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("?\n"), 5000);
    sim->clearReceived();

    const QString hostile = QStringLiteral("G0X11Y11\nG1X12\u0013Y12\nG0X13Y13");
    const QString clean = QStringLiteral("G0X21Y21\t; next\r\nG1X22Y22\r\nG0X23Y23");
    if (maintenance) {
        machine.maintenance(hostile);
        machine.maintenance(clean);
    } else {
        machine.start(hostile);
        machine.start(clean);
    }
    QCOMPARE(refused.count(), 1);
    QCOMPARE(
        refused.at(0).at(0).toString(),
        QStringLiteral("Job refused: control byte 0x13 at line 2, column 6; nothing was sent."));
    QCOMPARE(log.count(QStringLiteral("Job refused: control byte 0x13 at line 2, column 6")), 1);

    QTRY_VERIFY_WITH_TIMEOUT(sim->received().contains("G0X23Y23"), 10000);
    const QByteArray received = sim->received();
    // As the job text rules leave it: the comment gone, each line trimmed,
    // LF line ends.
    QVERIFY(received.contains("G0X21Y21\nG1X22Y22\nG0X23Y23"));
    QVERIFY(!received.contains("X11"));
    QVERIFY(!received.contains("X12"));
    QVERIFY(!received.contains("X13"));
    QVERIFY(!received.contains(char(0x13)));
    QVERIFY(machine.isConnected());
}

QTEST_MAIN(TestJobRefusal)
#include "tst_jobrefusal.moc"
