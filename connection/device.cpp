#include "connection/device.h"

#include "diagnostics/machinedebug.h"

#include <QDebug>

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
    if (isOpen())
        lastFailedOpenError.clear();
    QSerialPort::close();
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
    if (removed) {
        close();
        return QByteArray();
    }
    // Quietly what QIODevice would answer with a warning.
    if (!isOpen())
        return QByteArray();
    return read(maxSize);
}

QByteArray Device::safeReadAll()
{
    if (removed) {
        close();
        return QByteArray();
    }
    if (!isOpen())
        return QByteArray();
    return readAll();
}

qint64 Device::safeWrite(const char *data)
{
    if (removed) {
        close();
        return 0;
    }
    if (!isOpen())
        return -1;
    return write(data);
}

qint64 Device::safeWrite(const char *data, qint64 size)
{
    if (removed) {
        close();
        return 0;
    }
    if (!isOpen())
        return -1;
    return write(data, size);
}

bool Device::waitForInput(int msecs)
{
    if (!isOpen())
        return false;
    return bytesAvailable() > 0 || waitForReadyRead(msecs);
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
        if (isOpen())
            removed = true;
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
    qDebug() << "!! Device Error Occurred ::" << error;
}
