// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// A controller firmware image as read from its S-record file: loaded,
// merged into transfer blocks, its flash sectors listed, and verified. What
// the loader hands on must fit the transfer, and an image that passes the
// verification must be exactly what the file says about where to start.
#include "firmware/pellumstmfirmware.h"
#include "fuzztarget.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace {

// The start address written in the termination record (S7, S8 or S9), read
// here on its own: the last non-empty line before any zero byte. Only called
// for an image that passed the verification, so the record is well formed.
quint32 terminationAddress(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    QByteArray text = nul < 0 ? bytes : bytes.left(nul);
    const QList<QByteArray> lines = text.replace('\r', '\n').split('\n');
    for (int i = lines.size() - 1; i >= 0; --i) {
        const QByteArray &line = lines.at(i);
        if (line.isEmpty())
            continue;
        // S7 holds 4 address bytes, S8 3, S9 2.
        const int digits = 2 * (4 - (line.at(1) - '7'));
        return line.mid(4, digits).toUInt(nullptr, 16);
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzTarget::silenceMessages();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    PellumSTMFirmware firmware;
    firmware.analyzeMotFile(bytes);
    firmware.reconstructRecords();
    firmware.makeErasePageList();
    QString fault;
    const bool sound = firmware.verify(&fault);

    FuzzTarget::check(sound == fault.isEmpty(), "a fault named exactly when verification fails");
    const QList<int> addresses = firmware.address();
    const QList<QByteArray> blocks = firmware.data();
    FuzzTarget::check(addresses.size() == blocks.size(), "one address per block");
    for (const QByteArray &block : blocks)
        FuzzTarget::check(block.size() <= PellumSTMFirmware::TransferBytesMax,
                          "blocks within the transfer size");
    for (const int sector : firmware.sectors())
        FuzzTarget::check(sector >= 0 && sector < PellumSTMFirmware::sector.size(),
                          "sectors of the controller's flash");
    if (sound) {
        for (const int address : addresses)
            FuzzTarget::check(address >= 0, "verified data addresses are not negative");
        FuzzTarget::check(quint32(firmware.startAddress()) == terminationAddress(bytes),
                          "the start address of a verified image is the one written");
    }
    return 0;
}
