// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef PELLUMESPFIRMWARE_H
#define PELLUMESPFIRMWARE_H

#include "firmware/firmwaredata.h"

#include <QByteArray>
#include <QString>

// Firmware image of the family-B machine's ESP module: the file's bytes as
// they are.
class PellumESPFirmware : public FirmwareData
{
public:
    PellumESPFirmware();

    bool load(QString path) override;
    QString command() const;
    QByteArray data() const;

private:
    QByteArray bytes;
};

#endif // PELLUMESPFIRMWARE_H
