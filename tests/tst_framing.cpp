// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Framing as the machines receive it: the facade composes the rectangle for
// the connected family and the whole text reaches a simulated machine of
// each family byte for byte, the laser off first where the family has a
// word for it, every power word zero, and millimetres and absolute
// coordinates in force at the end; the head ends at the rectangle's corner.
#include "machine/machine.h"
#include "simports.h"
#include "simstreaming.h"

#include <QtTest>

class TestFraming : public QObject
{
    Q_OBJECT

private slots:
    void transcript_data();
    void transcript();
};

void TestFraming::transcript_data()
{
    QTest::addColumn<char>("family");
    QTest::addColumn<QRectF>("rectangle");
    QTest::addColumn<int>("feed");
    // What the machine receives after the maintenance text's own first lines
    // (the resume and zero-power lines, then the resume and driver-power
    // lines of every composed text).
    QTest::addColumn<QByteArray>("frame");

    const QByteArray rectangle = "G21\nG90\nG0X10.000Y10.000\nG1X50.000Y10.000F1500S0\n"
                                 "G1X50.000Y40.000\nG1X10.000Y40.000\nG1X10.000Y10.000\nG90\nG21\n";
    QTest::newRow("family A") << 'A' << QRectF(QPointF(10, 10), QPointF(50, 40)) << 1500
                              << "M5\n" + rectangle;
    QTest::newRow("family B") << 'B' << QRectF(QPointF(10, 10), QPointF(50, 40)) << 1500
                              << rectangle;
    // Given corner to corner the other way round, below the origin: the
    // same four sides from the lower left corner, no "-0.000".
    QTest::newRow("family A, backwards")
        << 'A' << QRectF(QPointF(0, 0), QPointF(-20.5, -0.25)) << 20000
        << QByteArray("M5\nG21\nG90\nG0X-20.500Y-0.250\nG1X0.000Y-0.250F20000S0\n"
                      "G1X0.000Y0.000\nG1X-20.500Y0.000\nG1X-20.500Y-0.250\nG90\nG21\n");
}

void TestFraming::transcript()
{
    QFETCH(char, family);
    QFETCH(QRectF, rectangle);
    QFETCH(int, feed);
    QFETCH(QByteArray, frame);

    SimPorts ports;
    SimMachine *sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
    QVERIFY(sim);
    Machine machine;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return machine.isConnected() && machine.activity() == MachineActivity::Idle
                && machine.getState().isConnect() && sim->received().contains("?\n");
        },
        20000));
    QCOMPARE(machine.machineType(), family == 'A' ? Tarvik : Pellum);

    sim->clearReceived();
    machine.frame(rectangle, feed);
    const QByteArray expected = "~\nS0\n~\nM96X400Y800\n" + frame;
    QTRY_VERIFY_WITH_TIMEOUT(SimStreaming::jobText(sim->received()).endsWith(frame), 10000);
    QCOMPARE(SimStreaming::jobText(sim->received()), expected);
    QTRY_COMPARE_WITH_TIMEOUT(machine.activity(), MachineActivity::Idle, 10000);
    const QPointF corner = rectangle.normalized().topLeft();
    QTRY_VERIFY_WITH_TIMEOUT(sim->with<SimPersonality>([&](SimPersonality &p) {
        const SimStreaming *streaming = p.streamingDialogue();
        return qFuzzyCompare(1 + streaming->x(), 1 + corner.x())
            && qFuzzyCompare(1 + streaming->y(), 1 + corner.y());
    }),
                             10000);
}

QTEST_MAIN(TestFraming)
#include "tst_framing.moc"
