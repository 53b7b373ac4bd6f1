#include "pellumespfirmware.h"

#include <QFile>

PellumESPFirmware::PellumESPFirmware() = default;

bool PellumESPFirmware::load(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray contents = file.readAll();
    // A read that fails part way must not pass for the whole image.
    if (file.error() != QFileDevice::NoError)
        return false;
    bytes = contents;
    return true;
}

// The module expects its image announced with the byte count before the bytes.
QString PellumESPFirmware::command() const
{
    return QStringLiteral("U11,%1\n").arg(bytes.size());
}

QByteArray PellumESPFirmware::data() const
{
    return bytes;
}
