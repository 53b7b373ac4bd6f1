// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SRECORDWRITER_H
#define SRECORDWRITER_H

#include <QByteArray>
#include <QList>

// Motorola S-record text for the controller's firmware image, and random
// contents to fill images with, for the tests and benchmarks.
namespace SRecordWriter {

// A run of bytes at an address of the controller's flash.
struct Region
{
    quint32 address;
    QByteArray data;
};
using Regions = QList<Region>;

// A correct record (count and checksum filled in) without line end; the
// address takes as many bytes as the record type gives it.
QByteArray sRecord(char type, quint32 address, const QByteArray &data = QByteArray());

// A header record, the regions as S3 records of recordBytes data bytes each,
// and the S7 start record at the first region; every line ends in "\r\n".
QByteArray sRecordImage(const Regions &regions, int recordBytes = 32,
                        const QByteArray &header = "lensivo test image");

// size bytes from a generator seeded with seed: the same seed, the same bytes.
QByteArray randomBytes(int size, quint32 seed);

} // namespace SRecordWriter

#endif // SRECORDWRITER_H
