// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef DEVICE_H
#define DEVICE_H

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>
#include <QVersionNumber>

// The serial port of one machine. Carries the machine's identification and
// notices when the port has been lost, so that the next guarded read or write
// closes it cleanly instead of talking to a vanished device.
class Device : public QSerialPort
{
    Q_OBJECT

public:
    // Most bytes the port holds unread; beyond it the machine waits (the
    // kernel and the USB link hold it back) instead of memory growing.
    static constexpr qint64 ReadBufferSize = 1024 * 1024;

    explicit Device(const QSerialPortInfo &info, QObject *parent = nullptr);
    ~Device() override;

    void close() override;

    void setGrblName(QString name);
    QString grblName() const;
    void setVersionString(QString version);
    QString versionString() const;
    QVersionNumber versionNumver() const;

    QByteArray safeRead(qint64 maxSize);
    QByteArray safeReadAll();
    // Bytes the guarded reads have taken from the port since it was made:
    // how much of what waited was read before a loss was noticed.
    qint64 bytesTaken() const { return taken; }
    qint64 safeWrite(const char *data);
    // Guarded write of exactly size bytes, zero bytes included.
    qint64 safeWrite(const char *data, qint64 size);

    // Waits up to msecs for input and tells whether unread bytes are there.
    // Returns at once when bytes already sit in the port's buffer, which
    // waitForReadyRead alone would not notice (it waits for new arrivals).
    bool waitForInput(int msecs);

    // The port's blocking waits, cut into slices of WaitSliceMs so that a
    // thread asked to stop (QThread::requestInterruption) gets out of any of
    // them within a slice: the port is then closed, as if the machine had
    // gone, and every wait and loop of its users ends at once.
    static constexpr int WaitSliceMs = 100;
    bool waitForReadyRead(int msecs) override;
    bool waitForBytesWritten(int msecs) override;

    bool isRemoved() const { return removed; }

public slots:
    void onErrorOccurred(QSerialPort::SerialPortError error);

private:
    bool isHungUp() const;
    bool stopRequested();
    template<typename Wait>
    bool waitInSlices(int msecs, Wait wait);
    // The removal guard's test: marked removed, or hung up (then marked).
    bool isLost();

    bool removed = false;
    qint64 taken = 0;
    // The last error printed for a port that was not open, so that a port
    // failing the same way at every retry is reported once.
    QString lastFailedOpenError;
    QString m_grblName;
    QString m_versionString;
    QVersionNumber m_versionNumber;
};

Q_DECLARE_METATYPE(Device *)

#endif // DEVICE_H
