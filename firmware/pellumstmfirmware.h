// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef PELLUMSTMFIRMWARE_H
#define PELLUMSTMFIRMWARE_H

#include "firmware/firmwaredata.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Firmware image of the family-B machine's STM32 main controller, read from a
// Motorola S-record file. The data records become transfer blocks of at most
// TransferBytesMax bytes, and the flash sectors the blocks touch are listed
// for erasing.
//
// Reading is lenient: malformed fields read as 0 and checksums are not looked
// at. verify() is the strict check an image has to pass before it is flashed.
class PellumSTMFirmware : public FirmwareData
{
public:
    static constexpr int TransferBytesMax = 256;

    // The controller's 1 MiB of flash, one map per sector with the keys
    // "start" and "size".
    static const QList<QMap<QString, int>> sector;

    PellumSTMFirmware();

    bool load(QString path) override;
    void analyzeMotFile(QByteArray bytes);
    void reconstructRecords();
    void makeErasePageList();
    static bool inFlash(int address);
    static int sectorNum(int address);
    QList<int> address() const;
    QList<QByteArray> data() const;
    QList<int> sectors() const;
    // Addresses are 32-bit values held in an int: one with the top bit set
    // reads as a negative int, and quint32(startAddress()) gives it back.
    int startAddress() const;

    // True when the records last read are fit to be flashed: every line is a
    // well-formed S-record with a correct checksum, the file holds data and
    // ends with its termination record. Otherwise false, and *firstBadLine
    // (when given) names the first offending line: its number, text and fault.
    bool verify(QString *firstBadLine = nullptr) const;

private:
    QList<int> addressList;
    QList<QByteArray> dataList;
    int startAddr = 0;
    QList<int> sectorList;
    QByteArray records;
};

#endif // PELLUMSTMFIRMWARE_H
