// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The serial device over a real pseudo-terminal: settings, identification,
// error classification and the removal guard.
#include "connection/device.h"
#include "messagelog.h"
#include "simfamilya.h"
#include "simmachine.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <termios.h>

Q_DECLARE_METATYPE(QSerialPort::SerialPortError)

namespace {

const QString ErrorLine = QStringLiteral("!! Device Error Occurred ::");

// A family-A machine that keeps quiet, so that nothing but what a test sends
// crosses the line.
std::unique_ptr<SimMachine> startQuietMachine()
{
    auto personality = std::make_unique<SimFamilyA>();
    personality->silent = true;
    auto machine = std::make_unique<SimMachine>(std::move(personality));
    if (!machine->start())
        return nullptr;
    return machine;
}

} // namespace

class TestDevice : public QObject
{
    Q_OBJECT

private slots:
    void settingsAtConstruction();
    void settingsReachTheLine();
    void versionString_data();
    void versionString();
    void closeWhenNotOpenClearsIdentification();
    void errorClassification_data();
    void errorClassification();
    void removedDeviceRefusesWrite();
    void failedOpenMarksNothing();
    void hangUpIsReportedOnceAndClosedByTheGuard();
    void floodIsBoundedAndLosesNothingRead();
    void waitEndsWhenTheThreadIsAskedToStop_data();
    void waitEndsWhenTheThreadIsAskedToStop();
    void slicedWaitSeesLateInput();

private:
    void openOn(Device &device, SimMachine &machine);
};

void TestDevice::openOn(Device &device, SimMachine &machine)
{
    device.setPortName(machine.portPath());
    QVERIFY2(device.open(QIODevice::ReadWrite), qPrintable(device.errorString()));
    QTRY_VERIFY(machine.isPeerOpen());
}

void TestDevice::settingsAtConstruction()
{
    const Device device(QSerialPortInfo(), nullptr);
    QCOMPARE(device.baudRate(QSerialPort::Input), 115200);
    QCOMPARE(device.baudRate(QSerialPort::Output), 115200);
    QCOMPARE(device.dataBits(), QSerialPort::Data8);
    QCOMPARE(device.parity(), QSerialPort::NoParity);
    QCOMPARE(device.stopBits(), QSerialPort::OneStop);
    QCOMPARE(device.flowControl(), QSerialPort::NoFlowControl);
    QVERIFY(device.portName().isEmpty());
    QVERIFY(!device.isOpen());
    QVERIFY(!device.isRemoved());
    QVERIFY(device.grblName().isEmpty());
    QVERIFY(device.versionString().isEmpty());
    QVERIFY(device.versionNumver().isNull());
}

// The settings are applied to the terminal when the port opens.
void TestDevice::settingsReachTheLine()
{
    auto machine = startQuietMachine();
    QVERIFY(machine);
    Device device(QSerialPortInfo(), nullptr);
    openOn(device, *machine);

    termios tio;
    QCOMPARE(::tcgetattr(int(device.handle()), &tio), 0);
    QCOMPARE(::cfgetospeed(&tio), speed_t(B115200));
    QCOMPARE(::cfgetispeed(&tio), speed_t(B115200));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF), tcflag_t(0));
}

void TestDevice::versionString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<int>>("segments");

    QTest::newRow("two parts") << "14.11" << QVector<int> {14, 11};
    QTest::newRow("three parts") << "1.1.0" << QVector<int> {1, 1, 0};
    QTest::newRow("trailing text") << "2.3beta" << QVector<int> {2, 3};
    QTest::newRow("not a number") << "v1.2" << QVector<int> {};
    QTest::newRow("empty") << "" << QVector<int> {};
}

void TestDevice::versionString()
{
    QFETCH(QString, text);
    QFETCH(QVector<int>, segments);

    Device device(QSerialPortInfo(), nullptr);
    device.setVersionString(text);
    QCOMPARE(device.versionString(), text);
    QCOMPARE(device.versionNumver().segments(), segments);
    QCOMPARE(device.versionNumver().isNull(), segments.isEmpty());
}

void TestDevice::closeWhenNotOpenClearsIdentification()
{
    Device device(QSerialPortInfo(), nullptr);
    device.setGrblName(QStringLiteral("TarvikLaserMini"));
    device.setVersionString(QStringLiteral("1.2"));
    QSignalSpy aboutToClose(&device, &QIODevice::aboutToClose);

    QTest::ignoreMessage(QtDebugMsg, "!! Device Error Occurred :: QSerialPort::NotOpenError");
    device.close();

    QVERIFY(device.grblName().isEmpty());
    QVERIFY(device.versionString().isEmpty());
    QVERIFY(device.versionNumver().isNull());
    QCOMPARE(aboutToClose.count(), 0);
}

void TestDevice::errorClassification_data()
{
    QTest::addColumn<QSerialPort::SerialPortError>("error");
    QTest::addColumn<bool>("printed");
    QTest::addColumn<bool>("removes");

    QTest::newRow("NoError") << QSerialPort::NoError << false << false;
    QTest::newRow("TimeoutError") << QSerialPort::TimeoutError << false << false;
    QTest::newRow("ResourceError") << QSerialPort::ResourceError << true << true;
    QTest::newRow("UnknownError") << QSerialPort::UnknownError << true << true;
    QTest::newRow("WriteError") << QSerialPort::WriteError << true << false;
    QTest::newRow("PermissionError") << QSerialPort::PermissionError << true << false;
    // A read error on a line that has not hung up is only printed.
    QTest::newRow("ReadError on a live line") << QSerialPort::ReadError << true << false;
}

// The slot is called directly on an open device, as the port would emit the
// error; a removal shows at the next guarded read, anything else leaves the
// device usable.
void TestDevice::errorClassification()
{
    QFETCH(QSerialPort::SerialPortError, error);
    QFETCH(bool, printed);
    QFETCH(bool, removes);

    auto machine = startQuietMachine();
    QVERIFY(machine);
    Device device(QSerialPortInfo(), nullptr);
    openOn(device, *machine);
    device.setGrblName(QStringLiteral("LasaurGrbl"));
    device.setVersionString(QStringLiteral("14.11"));
    QSignalSpy aboutToClose(&device, &QIODevice::aboutToClose);

    MessageLog log;
    device.onErrorOccurred(error);
    QCOMPARE(log.count(ErrorLine), printed ? 1 : 0);
    if (printed) {
        const QString expected = ErrorLine + QStringLiteral(" QSerialPort::")
            + QLatin1String(QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error));
        QVERIFY2(log.messages().contains(expected),
                 qPrintable(log.messages().join(QLatin1Char('\n'))));
    }
    QCOMPARE(device.isRemoved(), removes);
    QVERIFY(device.isOpen());

    if (removes) {
        QVERIFY(device.safeRead(64).isEmpty());
        QVERIFY(!device.isOpen());
        QCOMPARE(aboutToClose.count(), 1);
        QVERIFY(!device.isRemoved());
        QVERIFY(device.grblName().isEmpty());
        QVERIFY(device.versionString().isEmpty());
        QVERIFY(device.versionNumver().isNull());
        QTRY_VERIFY(!machine->isPeerOpen());
    } else {
        QCOMPARE(device.safeWrite("?\n"), qint64(2));
        QTRY_COMPARE(machine->received(), QByteArray("?\n"));
        machine->send("ok\r\n");
        QTRY_COMPARE(device.bytesAvailable(), qint64(4));
        QCOMPARE(device.safeRead(64), QByteArray("ok\r\n"));
        QVERIFY(device.isOpen());
        QCOMPARE(aboutToClose.count(), 0);
        QCOMPARE(device.grblName(), QStringLiteral("LasaurGrbl"));
    }
    QCOMPARE(log.count(ErrorLine), printed ? 1 : 0);
}

void TestDevice::removedDeviceRefusesWrite()
{
    auto machine = startQuietMachine();
    QVERIFY(machine);
    Device device(QSerialPortInfo(), nullptr);
    openOn(device, *machine);
    QSignalSpy aboutToClose(&device, &QIODevice::aboutToClose);

    QTest::ignoreMessage(QtDebugMsg, "!! Device Error Occurred :: QSerialPort::ResourceError");
    device.onErrorOccurred(QSerialPort::ResourceError);
    QCOMPARE(device.safeWrite("$H\n"), qint64(0));
    QVERIFY(!device.isOpen());
    QCOMPARE(aboutToClose.count(), 1);
    QTest::qWait(50);
    QVERIFY(machine->received().isEmpty());
}

// Opening a directory fails with UnknownError, which on an open port means
// the device is gone. A port that never opened has lost nothing: the next port
// opened must not be closed by its first guarded operation.
void TestDevice::failedOpenMarksNothing()
{
    QTemporaryDir notATerminal;
    Device device(QSerialPortInfo(), nullptr);
    device.setPortName(notATerminal.path());
    QTest::ignoreMessage(QtDebugMsg, "!! Device Error Occurred :: QSerialPort::UnknownError");
    QVERIFY(!device.open(QIODevice::ReadWrite));
    QVERIFY(!device.isRemoved());

    auto machine = startQuietMachine();
    QVERIFY(machine);
    openOn(device, *machine);
    QCOMPARE(device.safeWrite("?\n"), qint64(2));
    QVERIFY(device.isOpen());
    QTRY_COMPARE(machine->received(), QByteArray("?\n"));
}

// Pulling the cable: the line hangs up and every pass of the event loop
// reports a ReadError. The device must take the first as the loss of the
// port, say so once, and close at the next guarded read.
void TestDevice::hangUpIsReportedOnceAndClosedByTheGuard()
{
    auto machine = startQuietMachine();
    QVERIFY(machine);
    Device device(QSerialPortInfo(), nullptr);
    openOn(device, *machine);
    device.setGrblName(QStringLiteral("TarvikLaserMini"));
    device.setVersionString(QStringLiteral("1.2"));
    QSignalSpy aboutToClose(&device, &QIODevice::aboutToClose);
    const QString readErrorLine
        = QStringLiteral("!! Device Error Occurred :: QSerialPort::ReadError");

    MessageLog log;
    machine->unplug();
    QTRY_VERIFY(device.isRemoved());
    // The port keeps reporting the hang-up while the device stays open.
    QTest::qWait(200);
    QCOMPARE(log.count(readErrorLine), 1);
    QCOMPARE(log.count(ErrorLine), 1);
    QVERIFY(device.isOpen());
    QCOMPARE(aboutToClose.count(), 0);

    QVERIFY(device.safeRead(32).isEmpty());
    QVERIFY(!device.isOpen());
    QCOMPARE(aboutToClose.count(), 1);
    QVERIFY(device.grblName().isEmpty());
    QVERIFY(device.versionString().isEmpty());
    QVERIFY(!device.isRemoved());
    QCOMPARE(log.count(ErrorLine), 1);
}

// A machine that sends faster than the program reads must not grow the
// port's buffer without bound; what the buffer held is read in order, and
// the rest follows once there is room.
void TestDevice::floodIsBoundedAndLosesNothingRead()
{
    auto machine = startQuietMachine();
    QVERIFY(machine);
    Device device(QSerialPortInfo(), nullptr);
    openOn(device, *machine);

    QByteArray flood(3 * Device::ReadBufferSize, Qt::Uninitialized);
    for (int i = 0; i < flood.size(); ++i)
        flood[i] = char('a' + i % 23);
    machine->send(flood);

    QTRY_COMPARE(device.bytesAvailable(), qint64(Device::ReadBufferSize));
    QTRY_VERIFY(machine->pendingOutput() > 0);
    QCOMPARE(device.bytesAvailable(), qint64(Device::ReadBufferSize));

    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += device.safeReadAll()).size() == flood.size(), 20000);
    QVERIFY(got == flood);
}

void TestDevice::waitEndsWhenTheThreadIsAskedToStop_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("banner wait") << 30000;
    QTest::newRow("no limit") << -1;
}

// A thread blocked on a silent machine (the observer's 30 s banner wait, a
// behaviour's reply wait) is let go as soon as it is asked to stop, and the
// port is closed rather than left for the next wait.
void TestDevice::waitEndsWhenTheThreadIsAskedToStop()
{
    QFETCH(int, timeoutMs);
    auto machine = startQuietMachine();
    QVERIFY(machine);

    bool opened = false;
    bool input = true;
    bool openAfter = true;
    qint64 waitedMs = -1;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        Device device(QSerialPortInfo(), nullptr);
        device.setPortName(machine->portPath());
        opened = device.open(QIODevice::ReadWrite);
        if (!opened)
            return;
        QElapsedTimer clock;
        clock.start();
        input = timeoutMs < 0 ? device.waitForReadyRead(-1) : device.waitForInput(timeoutMs);
        waitedMs = clock.elapsed();
        openAfter = device.isOpen();
    }));
    thread->start();
    QTRY_VERIFY(machine->isPeerOpen());
    QTest::qWait(2 * Device::WaitSliceMs);

    thread->requestInterruption();
    QVERIFY(thread->wait(20000));
    QVERIFY(opened);
    QVERIFY(!input);
    QVERIFY(!openAfter);
    // Far from the wait asked for: it ended at the request (within a slice
    // on an idle machine).
    QVERIFY2(waitedMs >= 0 && waitedMs < 20000, qPrintable(QString::number(waitedMs)));
    QTRY_VERIFY(!machine->isPeerOpen());
}

// Input that arrives after several slices of a wait still ends it with data.
void TestDevice::slicedWaitSeesLateInput()
{
    auto machine = startQuietMachine();
    QVERIFY(machine);
    Device device {QSerialPortInfo()};
    openOn(device, *machine);
    machine->sendAfter(3 * Device::WaitSliceMs + 50, "ok\r\n");
    QVERIFY(device.waitForInput(30000));
    QByteArray got;
    QTRY_VERIFY((got += device.readAll()).endsWith("\r\n"));
    QCOMPARE(got, QByteArray("ok\r\n"));
}

QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
