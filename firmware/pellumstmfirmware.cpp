// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "firmware/pellumstmfirmware.h"

#include "firmware/firmwarelog.h"

#include <QStringRef>
#include <QtGlobal>

#include <climits>

namespace {

QMap<QString, int> flashSector(int start, int size)
{
    return {{QStringLiteral("start"), start}, {QStringLiteral("size"), size}};
}

// Addresses are signed 32-bit values; sums that pass the top wrap around
// instead of overflowing.
int offsetAddress(int address, int bytes)
{
    return static_cast<int>(static_cast<quint32>(address) + static_cast<quint32>(bytes));
}

int hexDigit(ushort c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads up to `length` characters of a record from `from` on as a
// hexadecimal field of up to 32 bits, giving its bit pattern as an int (an
// address with the top bit set keeps all its bits), and 0 when the field does
// not parse or does not fit 32 bits. Plain hex digits, the only thing a sound
// file holds, are decoded here; anything else (signs, spaces, "0x") is left to
// QString's own number reading so that odd input still reads the same.
int hexField(const QStringRef &record, int from, int length)
{
    if (from >= record.size())
        return 0;
    const int end = qMin(from + length, record.size());
    qint64 value = 0;
    for (int i = from; i < end; ++i) {
        const int digit = hexDigit(record.at(i).unicode());
        if (digit < 0) {
            bool ok = false;
            value = record.mid(from, length).toLongLong(&ok, 16);
            return ok && value >= INT_MIN && value <= qint64(UINT_MAX)
                ? static_cast<int>(static_cast<quint32>(value))
                : 0;
        }
        value = value * 16 + digit;
    }
    return value <= qint64(UINT_MAX) ? static_cast<int>(static_cast<quint32>(value)) : 0;
}

void readRecord(const QStringRef &record, QList<int> &addresses, QList<QByteArray> &blocks,
                int &start)
{
    if (record.size() < 2 || record.at(0) != QLatin1Char('S'))
        return;
    switch (record.at(1).unicode()) {
    case '1':
    case '2':
    case '3': {
        // S1, S2 and S3 carry 2, 3 and 4 address bytes; the count covers the
        // address, the data and the checksum.
        const int addressBytes = record.at(1).unicode() - '0' + 1;
        const int count = hexField(record, 2, 2);
        const int dataStart = 4 + 2 * addressBytes;
        const int length = qMax(count - addressBytes - 1, 0);
        QByteArray bytes(length, Qt::Uninitialized);
        char *out = bytes.data();
        for (int k = 0; k < length; ++k)
            out[k] = static_cast<char>(hexField(record, dataStart + 2 * k, 2) & 0xFF);
        addresses.append(hexField(record, 4, 2 * addressBytes));
        blocks.append(bytes);
        break;
    }
    case '7':
        start = hexField(record, 4, 8);
        break;
    case '8':
        start = hexField(record, 4, 6);
        break;
    case '9':
        start = hexField(record, 4, 4);
        break;
    default:
        break;
    }
}

QString hexText(quint32 value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// Address bytes of each record type S0 to S9; -1 for the reserved S4.
const int recordAddressBytes[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};

QString describeLine(int number, const char *line, int length, const QString &fault)
{
    const int shown = qMin(length, 80);
    QString text = QString::fromUtf8(line, shown);
    if (shown < length)
        text += QStringLiteral("...");
    return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "line %1 \"%2\": %3"))
        .arg(number)
        .arg(text, fault);
}

// Checks one non-empty line; returns the fault, or an empty text when the
// line is a sound S-record.
QString checkRecord(const char *line, int length, int &dataRecords, bool &terminated)
{
    if (terminated)
        return QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "record after the termination record"));
    if (length < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9')
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "not an S-record"));
    const int type = line[1] - '0';
    const int addressBytes = recordAddressBytes[type];
    if (addressBytes < 0)
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "reserved record type S%1"))
            .arg(type);
    if (length % 2 != 0)
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "odd number of hex digits"));

    const int byteCount = (length - 2) / 2;
    int count = 0;
    int sum = 0;
    quint32 address = 0;
    int checksum = 0;
    for (int k = 0; k < byteCount; ++k) {
        const int high = hexDigit(static_cast<uchar>(line[2 + 2 * k]));
        const int low = hexDigit(static_cast<uchar>(line[3 + 2 * k]));
        if (high < 0 || low < 0)
            return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "not hexadecimal"));
        const int value = high * 16 + low;
        if (k == 0)
            count = value;
        if (k >= 1 && k <= addressBytes)
            address = address << 8 | static_cast<quint32>(value);
        if (k == byteCount - 1)
            checksum = value;
        else
            sum += value;
    }
    if (byteCount == 0)
        return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "too short to hold a count"));
    if (count != byteCount - 1)
        return QStringLiteral(
                   QT_TRANSLATE_NOOP("MachineText", "count field says %1 bytes, the line holds %2"))
            .arg(count)
            .arg(byteCount - 1);
    if (byteCount < 2 + addressBytes)
        return QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "too short for its address and checksum"));
    const int expected = ~sum & 0xFF;
    if (checksum != expected)
        return QStringLiteral(
                   QT_TRANSLATE_NOOP("MachineText", "checksum %1, the record's bytes give %2"))
            .arg(hexText(checksum, 2), hexText(expected, 2));

    switch (type) {
    case 1:
    case 2:
    case 3:
        // The controller's flash lies far below the top bit; an address with
        // it set is no place to flash data to.
        if (address > static_cast<quint32>(INT_MAX))
            return QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "address %1 out of range"))
                .arg(hexText(address, 8));
        ++dataRecords;
        break;
    case 5:
    case 6:
        if (address != static_cast<quint32>(dataRecords))
            return QStringLiteral(
                       QT_TRANSLATE_NOOP("MachineText",
                                         "record count %1, but %2 data records precede it"))
                .arg(address)
                .arg(dataRecords);
        break;
    case 7:
    case 8:
    case 9:
        terminated = true;
        break;
    default:
        break;
    }
    return QString();
}

} // namespace

const QList<QMap<QString, int>> PellumSTMFirmware::sector = {
    flashSector(0x08000000, 0x4000),  flashSector(0x08004000, 0x4000),
    flashSector(0x08008000, 0x4000),  flashSector(0x0800C000, 0x4000),
    flashSector(0x08010000, 0x10000), flashSector(0x08020000, 0x20000),
    flashSector(0x08040000, 0x20000), flashSector(0x08060000, 0x20000),
    flashSector(0x08080000, 0x20000), flashSector(0x080A0000, 0x20000),
    flashSector(0x080C0000, 0x20000), flashSector(0x080E0000, 0x20000),
};

PellumSTMFirmware::PellumSTMFirmware() = default;

bool PellumSTMFirmware::load(QString path)
{
    QByteArray contents;
    if (!readFile(path, &contents))
        return false;
    analyzeMotFile(contents);
    reconstructRecords();
    makeErasePageList();
    return true;
}

void PellumSTMFirmware::analyzeMotFile(QByteArray bytes)
{
    records = bytes;
    const int end = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(bytes.constData(), end < 0 ? bytes.size() : end);

    QList<int> addresses;
    QList<QByteArray> blocks;
    int start = 0;
    const int size = text.size();
    int from = 0;
    while (from < size) {
        int to = from;
        while (to < size && text.at(to) != QLatin1Char('\r') && text.at(to) != QLatin1Char('\n'))
            ++to;
        if (to > from)
            readRecord(QStringRef(&text, from, to - from), addresses, blocks, start);
        from = to + 1;
    }
    addressList = addresses;
    dataList = blocks;
    startAddr = start;
}

// Merges contiguous records, in file order, into blocks of at most
// TransferBytesMax bytes. A record that would overfill the block tops it up to
// exactly TransferBytesMax bytes and its rest opens the next block. Built in a
// single pass into new lists: removing merged entries one by one would be
// quadratic in the number of records.
void PellumSTMFirmware::reconstructRecords()
{
    const int count = addressList.size();
    if (count < 2)
        return;
    QList<int> addresses;
    QList<QByteArray> blocks;
    addresses.reserve(count);
    blocks.reserve(count);

    int blockAddress = addressList.at(0);
    QByteArray block = dataList.at(0);
    for (int i = 1; i < count; ++i) {
        const int nextAddress = addressList.at(i);
        const QByteArray &next = dataList.at(i);
        if (offsetAddress(blockAddress, block.size()) != nextAddress) {
            addresses.append(blockAddress);
            blocks.append(block);
            blockAddress = nextAddress;
            block = next;
        } else if (block.size() + next.size() > TransferBytesMax) {
            const int fill = TransferBytesMax - block.size();
            block.append(next.constData(), fill);
            addresses.append(blockAddress);
            blocks.append(block);
            blockAddress = offsetAddress(nextAddress, fill);
            block = next.mid(fill);
        } else {
            block.append(next);
        }
    }
    addresses.append(blockAddress);
    blocks.append(block);
    addressList = addresses;
    dataList = blocks;
}

void PellumSTMFirmware::makeErasePageList()
{
    QList<int> list;
    for (int i = 0; i < addressList.size(); ++i) {
        const int first = addressList.at(i);
        const int last = offsetAddress(first, dataList.at(i).size() - 1);
        if (!inFlash(first) && !inFlash(last))
            continue;
        const int lastSector = sectorNum(last);
        for (int j = sectorNum(first); j <= lastSector; ++j) {
            if (!list.contains(j))
                list.append(j);
        }
    }
    sectorList = list;
}

bool PellumSTMFirmware::inFlash(int address)
{
    return address >= 0x08000000 && address <= 0x080FFFFF;
}

int PellumSTMFirmware::sectorNum(int address)
{
    if (address < 0x08000000)
        return 0;
    if (address > 0x080FFFFF)
        return sector.size() - 1;
    for (int i = 0; i < sector.size(); ++i) {
        const qint64 start = sector.at(i).value(QStringLiteral("start"));
        const qint64 size = sector.at(i).value(QStringLiteral("size"));
        if (start <= address && address < start + size)
            return i;
    }
    qCCritical(firmwareLog, "Sector num error");
    return 0;
}

QList<int> PellumSTMFirmware::address() const
{
    return addressList;
}

QList<QByteArray> PellumSTMFirmware::data() const
{
    return dataList;
}

QList<int> PellumSTMFirmware::sectors() const
{
    return sectorList;
}

int PellumSTMFirmware::startAddress() const
{
    return startAddr;
}

// A file that is to be flashed must be complete and intact, so the check is
// strict where reading is lenient. Every non-empty line must be an S-record
// (S0 to S3, S5 to S9, with an upper-case "S") made of hex digit pairs, whose
// count matches its length and whose checksum (the one's complement of the low
// byte of the sum of the count, address and data bytes) is right; data
// addresses must fit the image's signed 32-bit addresses; a record count (S5,
// S6) must match the data records before it. The file must hold data and end
// with its termination record (S7, S8 or S9), which guards against a file cut
// short at a line end; nothing may follow a zero byte, since reading stops
// there. Lines are numbered as an editor shows them ("\r\n" ends one line).
bool PellumSTMFirmware::verify(QString *firstBadLine) const
{
    const char *text = records.constData();
    const int nul = records.indexOf('\0');
    const int size = nul < 0 ? records.size() : nul;

    auto report = [firstBadLine](const QString &what) {
        if (firstBadLine)
            *firstBadLine = what;
        return false;
    };

    int lineNumber = 0;
    int dataRecords = 0;
    bool terminated = false;
    int from = 0;
    while (from < size) {
        int to = from;
        while (to < size && text[to] != '\r' && text[to] != '\n')
            ++to;
        ++lineNumber;
        if (to > from) {
            const QString fault = checkRecord(text + from, to - from, dataRecords, terminated);
            if (!fault.isEmpty())
                return report(describeLine(lineNumber, text + from, to - from, fault));
        }
        from = to + 1;
        if (to + 1 < size && text[to] == '\r' && text[to + 1] == '\n')
            ++from;
    }
    if (nul >= 0) {
        for (int i = nul; i < records.size(); ++i) {
            if (text[i] != '\0') {
                const bool afterBreak
                    = size == 0 || text[size - 1] == '\r' || text[size - 1] == '\n';
                return report(QStringLiteral(QT_TRANSLATE_NOOP(
                                                 "MachineText",
                                                 "line %1: zero byte; the rest of the file would "
                                                 "not be read"))
                                  .arg(afterBreak ? lineNumber + 1 : lineNumber));
            }
        }
    }
    if (dataRecords == 0)
        return report(QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "end of file: no data record (S1, S2 or S3)")));
    if (!terminated)
        return report(QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "end of file: no termination record (S7, S8 or S9)")));
    return true;
}
