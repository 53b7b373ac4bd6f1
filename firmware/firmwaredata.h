// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef FIRMWAREDATA_H
#define FIRMWAREDATA_H

#include <QByteArray>
#include <QString>

// Common base of the firmware images a machine can be updated with.
class FirmwareData
{
public:
    virtual ~FirmwareData() = default;

    // Reads the image from a file (a Qt resource path or any file path);
    // false when the file cannot be read.
    virtual bool load(QString path) = 0;

protected:
    // The whole file; false, with *contents untouched, when it cannot be
    // opened or a read fails part way.
    static bool readFile(const QString &path, QByteArray *contents);
};

#endif // FIRMWAREDATA_H
