// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "srecordwriter.h"

#include <QRandomGenerator>

namespace SRecordWriter {

// Builds Motorola S-record text from raw bytes. sRecordImage cuts each region into chunks and
// passes every line through sRecord, the one place where count and checksum are worked out.
// randomBytes stands apart and only supplies contents.
QByteArray sRecord(char type, quint32 address, const QByteArray &data)
{
    int addressBytes = 2;
    if (type == '2' || type == '6' || type == '8')
        addressBytes = 3;
    else if (type == '3' || type == '7')
        addressBytes = 4;
    QByteArray bytes;
    // The count covers the address, the data and the checksum still to come: an S3 record with 32
    // data bytes has 4 + 32 + 1 = 37, written 25. It has to fit one byte, so S3 takes at most 250
    // data bytes.
    bytes.append(static_cast<char>(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        bytes.append(static_cast<char>(address >> (8 * i)));
    bytes.append(data);
    int sum = 0;
    for (const char c : qAsConst(bytes))
        sum += static_cast<uchar>(c);
    // The complement of the sum's low byte: an S0 record without data has count 3 and address 0,
    // so the sum is 3 and the checksum FC.
    bytes.append(static_cast<char>(~sum));
    return QByteArray("S") + type + bytes.toHex().toUpper();
}

QByteArray sRecordImage(const Regions &regions, int recordBytes, const QByteArray &header)
{
    const QByteArray lineEnd("\r\n");
    QByteArray text = sRecord('0', 0, header) + lineEnd;
    for (const Region &region : regions) {
        // recordBytes must be above 0, or offset would never advance. The last record of a region
        // may be shorter, and an empty region gives none.
        for (int offset = 0; offset < region.data.size(); offset += recordBytes)
            text += sRecord('3', region.address + quint32(offset),
                            region.data.mid(offset, recordBytes))
                + lineEnd;
    }
    return text + sRecord('7', regions.first().address) + lineEnd;
}

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

} // namespace SRecordWriter
