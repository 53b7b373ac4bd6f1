// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Status lines: how the streaming engine sorts received lines and turns them
// into the status record, and the two progress rates at their edges. No serial
// line is needed; the engine runs without a device.
#include "streaming/serialmanager.h"

#include <QtTest>

namespace {

// The flags a status line writes, in a fixed order, for table comparisons.
QString flagsOf(const FirmResponse &r)
{
    // The letters come out in the order N E U B T P L R D C, whatever their order in the line, so
    // expected strings have to be written in that order.
    QString flags;
    const auto add = [&flags](bool on, char letter) {
        if (on)
            flags += QLatin1Char(letter);
    };
    add(r.badNumberError, 'N');
    add(r.commandLetterError, 'E');
    add(r.unsupportedError, 'U');
    add(r.bufferOverFlow, 'B');
    add(r.transmissionError, 'T');
    add(r.powerOff, 'P');
    add(r.limitHit, 'L');
    add(r.stopRequest, 'R');
    add(r.doorOpen, 'D');
    add(r.chillerOff, 'C');
    return flags;
}

} // namespace

// Each test builds its own engine, so no flag, position or version carries over from one test or
// row to the next.
class TestStatusLine : public QObject
{
    Q_OBJECT

private slots:
    void letterSetsItsFlag_data();
    void letterSetsItsFlag();
    void stateLettersClearWhenAbsentErrorsStay();
    void positionAndVersionFields_data();
    void positionAndVersionFields();
    void emptyLineClearsOnlyTheStateFlags();
    void bannersAndIgnoredLines_data();
    void bannersAndIgnoredLines();
    void stopWithoutRequestEndsTheJob();
    void stopWithRequestIsOnlyAFlag();
    void everyLineStampsTheUpdateTime();
    void ratesWithoutAJob();
    void tickWithoutDevice();
};

void TestStatusLine::letterSetsItsFlag_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("flags");
    // Holds the exact text of the critical message the line must log, or nothing when the letter
    // is a plain state report.
    QTest::addColumn<QString>("critical");

    QTest::newRow("N bad number") << "NX1Y2"
                                  << "N"
                                  << "Bad Number Error";
    QTest::newRow("E command letter") << "EX1Y2"
                                      << "E"
                                      << "Command Letter Error";
    QTest::newRow("U unsupported") << "UX1Y2"
                                   << "U"
                                   << "Unsupported Error";
    QTest::newRow("B buffer overflow") << "BX1Y2"
                                       << "B"
                                       << "Buffer Over Flow";
    QTest::newRow("T transmission") << "TX1Y2"
                                    << "T"
                                    << "Transmission Error";
    QTest::newRow("P power off") << "PX1Y2"
                                 << "P"
                                 << "";
    QTest::newRow("L limit hit") << "LX1Y2"
                                 << "L"
                                 << "";
    QTest::newRow("R stop request") << "RX1Y2"
                                    << "R"
                                    << "";
    QTest::newRow("D door open") << "DX1Y2"
                                 << "D"
                                 << "";
    QTest::newRow("C chiller off") << "CX1Y2"
                                   << "C"
                                   << "";
    // The C stands after the V and still sets its flag, so flag letters are looked for in the
    // version text too. A version with a capital flag letter in it would therefore raise that
    // flag.
    QTest::newRow("letters inside the version count") << "X1Y2V1.0C"
                                                      << "C"
                                                      << "";
    QTest::newRow("lower case is no flag") << "pldcX1Y2"
                                           << ""
                                           << "";
}

void TestStatusLine::letterSetsItsFlag()
{
    QFETCH(QString, line);
    QFETCH(QString, flags);
    QFETCH(QString, critical);

    SerialManager engine(nullptr);
    // The expectation has to be set before the line is processed. Qt Test fails the row if the
    // message does not come, so this checks the logging as well as silencing it.
    if (!critical.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(critical));
    engine.processStatusLine(line);

    const FirmResponse state = engine.getState();
    QCOMPARE(flagsOf(state), flags);
    QCOMPARE(state.x, 1.0);
    QCOMPARE(state.y, 2.0);
    QVERIFY(state.ready);
    QVERIFY(!state.paused);
}

// The seven state letters follow every status line; the three error reports
// stay set until the status is reset.
void TestStatusLine::stateLettersClearWhenAbsentErrorsStay()
{
    SerialManager engine(nullptr);
    const char *criticals[] = {"Bad Number Error", "Command Letter Error", "Unsupported Error",
                               "Buffer Over Flow", "Transmission Error"};
    for (const char *message : criticals)
        QTest::ignoreMessage(QtCriticalMsg, message);
    // The letters stand in the order flagsOf() uses, so the expected string is the start of the
    // line itself.
    engine.processStatusLine(QStringLiteral("NEUBTPLRDCX1Y2V3"));
    QCOMPARE(flagsOf(engine.getState()), QStringLiteral("NEUBTPLRDC"));

    engine.processStatusLine(QStringLiteral("X1Y2V3"));
    QCOMPARE(flagsOf(engine.getState()), QStringLiteral("NEU"));

    // The two ways of clearing differ: resetStatus() drops the three lasting errors but keeps
    // version "3", while clearStatus() empties the version as well.
    engine.resetStatus();
    QCOMPARE(flagsOf(engine.getState()), QString());
    QCOMPARE(engine.getState().version, QStringLiteral("3"));
    engine.clearStatus();
    QVERIFY(engine.getState().version.isEmpty());
}

void TestStatusLine::positionAndVersionFields_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QString>("version");

    // Before each row the record holds x 7, y 8, version "old".
    QTest::newRow("all three") << "X10.5Y20.25V14.11" << 10.5 << 20.25 << "14.11";
    QTest::newRow("flags first") << "DCX-1.5Y0V1" << -1.5 << 0.0 << "1";
    QTest::newRow("x alone runs to the end") << "X5" << 5.0 << 8.0 << "old";
    QTest::newRow("y runs to the end without V") << "Y6" << 7.0 << 6.0 << "old";
    // Blanks around the two numbers do no harm, but the version is taken as it stands and keeps
    // its leading blank.
    QTest::newRow("blanks around numbers") << "X 3 Y 4 V 2" << 3.0 << 4.0 << " 2";
    // A field that is present but unreadable is still written: x goes from 7 to 0 and y from 8 to
    // 0. A missing field, as in the "X5" row, leaves the old value.
    QTest::newRow("no number gives 0") << "XabcYV9" << 0.0 << 0.0 << "9";
    QTest::newRow("version keeps all the rest")
        << "X1Y2V1.1.0 build" << 1.0 << 2.0 << "1.1.0 build";
}

void TestStatusLine::positionAndVersionFields()
{
    QFETCH(QString, line);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QString, version);

    SerialManager engine(nullptr);
    // Values other than the defaults go in first, so that a field left alone can be told from one
    // set to 0.
    engine.processStatusLine(QStringLiteral("X7Y8Vold"));
    engine.processStatusLine(line);
    const FirmResponse state = engine.getState();
    QCOMPARE(state.x, x);
    QCOMPARE(state.y, y);
    QCOMPARE(state.version, version);
}

void TestStatusLine::emptyLineClearsOnlyTheStateFlags()
{
    SerialManager engine(nullptr);
    QTest::ignoreMessage(QtCriticalMsg, "Bad Number Error");
    engine.processStatusLine(QStringLiteral("NPLRDCX3Y4V5"));
    engine.processStatusLine(QString());

    // The record expected is a default one plus what must survive the empty line: the N error, the
    // position and the version. P, L, R, D and C were set by the first line and must be gone.
    FirmResponse expected;
    expected.badNumberError = true;
    expected.x = 3;
    expected.y = 4;
    expected.version = QStringLiteral("5");
    QCOMPARE(engine.getState(), expected);
}

void TestStatusLine::bannersAndIgnoredLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("parsed");

    // The lines carry D and X9 so that parsing would show in both the door flag and x. A "#" as
    // first or third character stops it; as fourth it does not.
    QTest::newRow("banner") << "# TarvikLaserMini 1.2 DX9" << false;
    QTest::newRow("hash third") << "ab#DX9" << false;
    QTest::newRow("hash fourth is a status line") << "abc#DX9" << true;
    QTest::newRow("acknowledgement") << "^" << false;
    // The caret wins over the "!": the line is dropped whole, and the `ready` check in the test
    // shows that the job was not ended either.
    QTest::newRow("caret anywhere, even with a stop") << "!DX9Y9^" << false;
}

void TestStatusLine::bannersAndIgnoredLines()
{
    QFETCH(QString, line);
    QFETCH(bool, parsed);

    SerialManager engine(nullptr);
    engine.processStatusLine(line);
    const FirmResponse state = engine.getState();
    QCOMPARE(state.doorOpen, parsed);
    // An ignored line leaves x at the 0 of a new engine.
    QCOMPARE(state.x, parsed ? 9.0 : 0.0);
    QVERIFY(state.ready);
}

void TestStatusLine::stopWithoutRequestEndsTheJob()
{
    SerialManager engine(nullptr);
    // The text is matched letter for letter, so it has to stay the same as the message the engine
    // logs.
    QTest::ignoreMessage(QtCriticalMsg, "Chatch Exception");
    engine.processStatusLine(QStringLiteral("!X0Y0"));
    const FirmResponse state = engine.getState();
    // A "!" with no R in the line takes `ready` away and leaves the queue empty. The percentage is
    // then -1, the value that also stands for no job in ratesWithoutAJob().
    QVERIFY(!state.ready);
    QVERIFY(!state.stopRequest);
    QVERIFY(engine.isQueueEmpty());
    QCOMPARE(engine.getQueuePercentageDone(), -1.0);
}

void TestStatusLine::stopWithRequestIsOnlyAFlag()
{
    SerialManager engine(nullptr);
    // The same "!" with an R beside it sets the stop flag and leaves `ready` on, so the R alone
    // decides between the two outcomes.
    engine.processStatusLine(QStringLiteral("!RX0Y0"));
    const FirmResponse state = engine.getState();
    QVERIFY(state.ready);
    QVERIFY(state.stopRequest);
}

void TestStatusLine::everyLineStampsTheUpdateTime()
{
    SerialManager engine(nullptr);
    const QTime created = engine.lastProcessStatusUpdateTime();
    QVERIFY(created.isValid());
    // QTime counts in milliseconds, so a line handled within the same one would get an equal
    // stamp. Waiting for the clock to move on makes the last comparison meaningful.
    QTRY_VERIFY(QTime::currentTime() != created);
    // The caret line is ignored as a status, yet it must still renew the time.
    engine.processStatusLine(QStringLiteral("^"));
    QVERIFY(engine.lastProcessStatusUpdateTime() != created);
}

void TestStatusLine::ratesWithoutAJob()
{
    SerialManager engine(nullptr);
    // With no job the percentage is -1 and not 0, which keeps "no job" apart from a job that has
    // just begun; the process rate is plain 0.
    QCOMPARE(engine.getQueuePercentageDone(), -1.0);
    QCOMPARE(engine.processRate(), 0.0);
    // Without an open device nothing is queued.
    engine.queueGcodeLine(QStringLiteral("G1X1"));
    QVERIFY(engine.isQueueEmpty());
    QCOMPARE(engine.getQueuePercentageDone(), -1.0);
    // A refused pause returns false and must leave the `paused` flag off as well.
    QVERIFY(!engine.setPause(true));
    QVERIFY(!engine.getState().paused);
}

void TestStatusLine::tickWithoutDevice()
{
    SerialManager engine(nullptr);
    // A new engine reports ready even without a device; it is the sending tick that finds none and
    // takes the flag away. Checking before and after pins the change on that call.
    QVERIFY(engine.getState().ready);
    engine.sendQueueAsReady();
    QVERIFY(!engine.getState().ready);
}

QTEST_GUILESS_MAIN(TestStatusLine)
#include "tst_statusline.moc"
