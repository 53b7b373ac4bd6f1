// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "firmware/pellumespfirmware.h"

PellumESPFirmware::PellumESPFirmware() = default;

bool PellumESPFirmware::load(QString path)
{
    return readFile(path, &bytes);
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
