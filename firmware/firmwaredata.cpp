// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "firmware/firmwaredata.h"

#include <QFile>

bool FirmwareData::readFile(const QString &path, QByteArray *contents)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // A read that fails part way must not pass for the whole image.
    if (file.error() != QFileDevice::NoError)
        return false;
    *contents = bytes;
    return true;
}
