// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "connection/device.h"

#include "connection/connectionlog.h"
#include "diagnostics/machinedebug.h"
#include "diagnostics/messagefilter.h"

#include <QElapsedTimer>
#include <QThread>

#include <poll.h>

Device::Device(const QSerialPortInfo &info, QObject *parent)
    : QSerialPort(info, parent)
{
    setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    setDataBits(QSerialPort::Data8);
    setParity(QSerialPort::NoParity);
    setStopBits(QSerialPort::OneStop);
    setFlowControl(QSerialPort::NoFlowControl);
    setReadBufferSize(ReadBufferSize);
    connect(this, &QSerialPort::errorOccurred, this, &Device::onErrorOccurred);
}

Device::~Device()
{
    MachineDebug::console(QStringLiteral("::::: Device delete"));
    close();
}

void Device::close()
{
    const bool wasOpen = isOpen();
    if (wasOpen)
        lastFailedOpenError.clear();
    QSerialPort::close();
    // Errors of the port that were held back as repeats are counted now, not
    // whenever this thread next has something to say.
    if (wasOpen)
        MessageFilter::flush();
    m_grblName.clear();
    m_versionString.clear();
    m_versionNumber = QVersionNumber();
    removed = false;
}

void Device::setGrblName(QString name)
{
    m_grblName = name;
}

QString Device::grblName() const
{
    return m_grblName;
}

void Device::setVersionString(QString version)
{
    m_versionString = version;
    m_versionNumber = QVersionNumber::fromString(version);
}

QString Device::versionString() const
{
    return m_versionString;
}

QVersionNumber Device::versionNumver() const
{
    return m_versionNumber;
}

QByteArray Device::safeRead(qint64 maxSize)
{
    if (isLost()) {
        close();
        return QByteArray();
    }
    // Quietly what QIODevice would answer with a warning.
    if (!isOpen())
        return QByteArray();
    const QByteArray bytes = read(maxSize);
    taken += bytes.size();
    return bytes;
}

QByteArray Device::safeReadAll()
{
    if (isLost()) {
        close();
        return QByteArray();
    }
    if (!isOpen())
        return QByteArray();
    const QByteArray bytes = readAll();
    taken += bytes.size();
    return bytes;
}

qint64 Device::safeWrite(const char *data)
{
    if (isLost()) {
        close();
        return 0;
    }
    if (!isOpen())
        return -1;
    return write(data);
}

qint64 Device::safeWrite(const char *data, qint64 size)
{
    if (isLost()) {
        close();
        return 0;
    }
    if (!isOpen())
        return -1;
    return write(data, size);
}

// A line that hung up while unread bytes still wait reports no error until
// they have all been read, which at a chunk per tick takes seconds; the
// hang-up itself shows at once.
bool Device::isLost()
{
    // Reported as the port itself reports a hang-up, and once: the port's own
    // read error that may follow finds the device marked.
    if (!removed && isOpen() && isHungUp())
        onErrorOccurred(QSerialPort::ReadError);
    return removed;
}

bool Device::waitForInput(int msecs)
{
    if (!isOpen())
        return false;
    return bytesAvailable() > 0 || waitForReadyRead(msecs);
}

bool Device::waitForReadyRead(int msecs)
{
    return waitInSlices(msecs, [this](int slice) { return QSerialPort::waitForReadyRead(slice); });
}

bool Device::waitForBytesWritten(int msecs)
{
    return waitInSlices(msecs,
                        [this](int slice) { return QSerialPort::waitForBytesWritten(slice); });
}

// A wait of msecs (-1: no limit) made of short waits. Only a slice that ran
// out is followed by another; any other failure (a lost port, nothing to
// write, a full buffer) is the answer. The error is cleared before each slice
// so that a timeout seen afterwards is this slice's own.
template<typename Wait>
bool Device::waitInSlices(int msecs, Wait wait)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (stopRequested() || !isOpen())
            return false;
        const qint64 left = msecs < 0 ? WaitSliceMs : msecs - clock.elapsed();
        if (error() != QSerialPort::NoError)
            clearError();
        if (wait(int(qBound<qint64>(0, left, WaitSliceMs))))
            return true;
        const bool last = msecs >= 0 && left <= WaitSliceMs;
        if (error() != QSerialPort::TimeoutError || removed || last)
            return false;
    }
}

// The thread is ending (its window closed): nothing will read this port any
// more, so it is closed now rather than waited on.
bool Device::stopRequested()
{
    if (!QThread::currentThread()->isInterruptionRequested())
        return false;
    if (isOpen())
        close();
    return true;
}

// A port whose other end has gone (an unplugged USB adapter, a closed
// pseudo-terminal) reads end-of-file forever, which Qt reports as a ReadError
// on every pass of the event loop.
bool Device::isHungUp() const
{
    const int fd = static_cast<int>(handle());
    if (fd < 0)
        return false;
    pollfd pfd {fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void Device::onErrorOccurred(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
        return;
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError:
        // A port that failed to open has lost nothing; marking it would close
        // the next port opened at its first guarded operation.
        if (isOpen()) {
            // A lost port reports its loss over and over until it is closed;
            // it is said once.
            if (removed)
                return;
            removed = true;
        }
        break;
    case QSerialPort::ReadError:
        if (isHungUp()) {
            // Report a hang-up once and treat it as a lost device; the
            // removal guard closes the port on the next guarded operation.
            if (removed)
                return;
            removed = true;
        }
        break;
    default:
        break;
    }
    // A port that keeps failing to open (busy, no permission) is retried every
    // few milliseconds; say so once, not hundreds of times a second.
    if (!isOpen()) {
        const QString failure = portName() + QLatin1Char(':') + QString::number(error);
        if (failure == lastFailedOpenError)
            return;
        lastFailedOpenError = failure;
    }
    qCDebug(connectionLog) << "!! Device Error Occurred ::" << error;
}
