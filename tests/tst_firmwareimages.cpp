// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The family-B firmware images: the module image taken byte for byte, the
// controller's S-record image with its lenient reading, block merging, erase
// sector list and the strict check made before flashing, and the verdict on
// an image file that the dialog shows and the update acts on.
#include "firmware/imageverdict.h"
#include "firmware/pellumespfirmware.h"
#include "firmware/pellumstmfirmware.h"
#include "srecordwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

namespace {

// (address, length) of a record or a block.
using Spans = QVector<QPair<int, int>>;

using SRecordWriter::randomBytes;
using SRecordWriter::sRecord;
using SRecordWriter::sRecordImage;

// Every address holds its own byte value, so a block's expected contents
// follow from its address and length alone.
char patternByte(quint32 address)
{
    // The factor 7 is odd, so the 256 addresses of one page give 256 different low bytes, and the
    // shifted part changes the value from page to page. For 0x08004000 the result is 0x00 ^ 0x40 =
    // 0x40, for 0x08004001 it is 0x07 ^ 0x40 = 0x47, and for 0x08004100 it is 0x41. A block
    // shifted by a byte or by a page therefore does not match its expected contents.
    return static_cast<char>((address * 7u) ^ (address >> 8));
}

// Takes the address as an int, as the image's lists hold it, and adds the offset in unsigned
// arithmetic, so that no sum can overflow a signed int.
QByteArray pattern(int address, int length)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(patternByte(static_cast<quint32>(address) + static_cast<quint32>(i)));
    return bytes;
}

// Writes an S0 header and one S3 record per span, in the order given and without a termination
// record. A caller that needs verify() to pass appends an S7, S8 or S9 record itself; without one
// the image still loads, with start address 0.
QByteArray imageText(const Spans &records, const QByteArray &lineEnd = "\n")
{
    QByteArray text = sRecord('0', 0, "test") + lineEnd;
    for (const auto &record : records)
        text += sRecord('3', static_cast<quint32>(record.first),
                        pattern(record.first, record.second))
            + lineEnd;
    return text;
}

// The merge exactly as first written down: entries removed from both lists one
// at a time. Quadratic, but plain to check against.
void referenceMerge(QList<int> &address, QList<QByteArray> &data)
{
    // Entry i is the block being filled and entry i + 1 the record that may join it. Both lists
    // are changed in step, so address[i] stays the address of data[i][0] throughout.
    int i = 0;
    while (i < address.size() - 1) {
        // Only neighbours in list order are compared, so a gap or a jump back ends the block even
        // if a later record would continue it.
        if (address[i] + data[i].size() != address[i + 1]) {
            ++i;
        } else if (data[i].size() + data[i + 1].size() > PellumSTMFirmware::TransferBytesMax) {
            // The record does not fit whole, so its first f bytes fill the block to the limit and
            // the rest stays behind as an entry of its own, its address moved up by f. With two
            // records of 250 bytes at a, f is 6: the block becomes 256 bytes at a, and 244 bytes
            // remain at a + 256. A block that is already full gives f = 0 and nothing moves.
            const int f = PellumSTMFirmware::TransferBytesMax - data[i].size();
            data[i].append(data[i + 1].left(f));
            data[i + 1].remove(0, f);
            address[i + 1] += f;
            ++i;
        } else {
            // i stays where it is here, because the grown block may take the next record too. An
            // empty record joins the same way: it adds no byte, and its entry disappears from both
            // lists.
            data[i].append(data[i + 1]);
            address.removeAt(i + 1);
            data.removeAt(i + 1);
        }
    }
}

} // namespace

// Qt Test calls the private slots by name; a slot ending in _data fills the table whose rows the
// slot of the same name then fetches one at a time. Most cases build S-record text, have it read
// by the image class and compare the resulting lists.
class TestFirmwareImages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void mergesContiguousRecords_data();
    void mergesContiguousRecords();
    void mergeMatchesOneByOneMerging();
    void erasesTouchedSectors_data();
    void erasesTouchedSectors();
    void sectorTable();
    void sectorOfAddress_data();
    void sectorOfAddress();
    void startAddress_data();
    void startAddress();
    void readsMalformedRecordsLeniently_data();
    void readsMalformedRecordsLeniently();
    void lineEndsParseAlike_data();
    void lineEndsParseAlike();
    void wrongChecksumLoadsLikeCorrectOne();
    void loadReplacesOrKeepsImage();
    void loadsFromResource();

    void verifyFindsFirstBadLine_data();
    void verifyFindsFirstBadLine();

    void espImage();

    void imageVerdicts_data();
    void imageVerdicts();
    void verdictKeepsCheckedImage();

private:
    // Writes the contents to the named file in the shared directory and returns its full path; an
    // existing file of that name is overwritten.
    QString writeFile(const QString &name, const QByteArray &contents);
    // Passes the text through a real file and load(), so the image returned has its records
    // already merged into blocks and its sectors listed.
    PellumSTMFirmware loaded(const QByteArray &text);

    // One directory serves all the tests and is removed with the test object, so files stay in
    // place from one test to the next. A test that counts on a file being absent needs a name no
    // other test writes.
    QTemporaryDir dir;
};

void TestFirmwareImages::initTestCase()
{
    // A failure in initTestCase() keeps the other tests from running, so a directory that could
    // not be created shows up once here and not as a write error in each test.
    QVERIFY(dir.isValid());
}

QString TestFirmwareImages::writeFile(const QString &name, const QByteArray &contents)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // QVERIFY returns from the function without a value, which a helper returning a path cannot
    // do, so a failure ends the whole program through qFatal. The file is closed when it goes out
    // of scope, so its bytes are written out before the caller opens the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

PellumSTMFirmware TestFirmwareImages::loaded(const QByteArray &text)
{
    // Each call overwrites the same image.mot. Tests that hold two images at once load them one
    // after the other and compare them afterwards, which relies on an image keeping its own copy
    // of the data.
    PellumSTMFirmware image;
    if (!image.load(writeFile(QStringLiteral("image.mot"), text)))
        qFatal("cannot load image.mot");
    return image;
}

void TestFirmwareImages::mergesContiguousRecords_data()
{
    QTest::addColumn<Spans>("records");
    QTest::addColumn<Spans>("blocks");

    const int a = 0x08004000;
    QTest::newRow("two contiguous 16-byte records")
        << Spans {{a, 16}, {a + 16, 16}} << Spans {{a, 32}};
    // The first block takes 6 bytes of the second record, leaving 244 at a + 256. That rest takes
    // 12 bytes of the third, leaving 238 at a + 512.
    QTest::newRow("three contiguous 250-byte records")
        << Spans {{a, 250}, {a + 250, 250}, {a + 500, 250}}
        << Spans {{a, 256}, {a + 256, 256}, {a + 512, 238}};
    QTest::newRow("a gap starts a new block although it would fit")
        << Spans {{a, 16}, {a + 32, 16}} << Spans {{a, 16}, {a + 32, 16}};
    // The third record would continue the first, but it follows the one at a + 32, which ends at a
    // + 48, so nothing joins.
    QTest::newRow("records are never sorted") << Spans {{a, 16}, {a + 32, 16}, {a + 16, 16}}
                                              << Spans {{a, 16}, {a + 32, 16}, {a + 16, 16}};
    // The lambda is called on the spot to build 63 records: 62 of 16 bytes and a last one of 8.
    // Since 16 divides 256, no record is split, and 1000 - 3 * 256 leaves 232 bytes for the last
    // block.
    QTest::newRow("aligned run gives aligned 256-byte blocks") << [] {
        Spans records;
        for (int offset = 0; offset < 1000; offset += 16)
            records.append({0x08000000 + offset, qMin(16, 1000 - offset)});
        return records;
    }() << Spans {{0x08000000, 256}, {0x08000100, 256}, {0x08000200, 256}, {0x08000300, 232}};
    // The limit is inclusive: 250 + 6 is exactly 256 and merges without a split. The record at a +
    // 256 is contiguous too, but finds the block full and starts its own.
    QTest::newRow("exactly 256 bytes merge whole")
        << Spans {{a, 250}, {a + 250, 6}, {a + 256, 16}} << Spans {{a, 256}, {a + 256, 16}};
    // 200 + 100 exceeds 256, so 56 bytes move over and 44 remain at a + 256. These 44 are
    // contiguous with the record at a + 300 and merge with it to 144.
    QTest::newRow("rest of a split record merges onward")
        << Spans {{a, 200}, {a + 200, 100}, {a + 300, 100}} << Spans {{a, 256}, {a + 256, 144}};
    // The empty record ends where it starts, at a + 16, so it does not break the run between its
    // neighbours.
    QTest::newRow("empty record in a run")
        << Spans {{a, 16}, {a + 16, 0}, {a + 16, 16}} << Spans {{a, 32}};
    QTest::newRow("single record") << Spans {{a, 5}} << Spans {{a, 5}};
    QTest::newRow("no record") << Spans {} << Spans {};
}

void TestFirmwareImages::mergesContiguousRecords()
{
    // The alias matters here: the comma inside QPair<int, int> would split the macro's arguments
    // if the type were written out.
    QFETCH(Spans, records);
    QFETCH(Spans, blocks);

    const PellumSTMFirmware image = loaded(imageText(records));
    QList<int> addresses;
    QList<QByteArray> data;
    for (const auto &block : blocks) {
        addresses.append(block.first);
        data.append(pattern(block.first, block.second));
    }
    // Comparing whole lists checks the number and order of the blocks as well as where each one
    // starts.
    QCOMPARE(image.address(), addresses);
    QCOMPARE(image.data(), data);
}

// Random record sequences (contiguous runs, gaps, jumps back, repeated and
// empty records) merge exactly as merging one entry at a time does.
void TestFirmwareImages::mergeMatchesOneByOneMerging()
{
    // A fixed seed gives the same sequences on every run, so a failing round can be repeated.
    // Adding, removing or reordering a call to random changes all the values drawn after it.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 300; ++round) {
        QByteArray text;
        QList<int> addresses;
        QList<QByteArray> data;
        int next = 0x08000000 + random.bounded(0x1000);
        const int count = random.bounded(1, 40);
        for (int r = 0; r < count; ++r) {
            // One record in ten leaves a gap of 1 to 299 bytes before it and one in ten jumps back
            // as far; the others start where next already stands. Jumps back can reach below
            // 0x08000000, which merging does not mind, as it looks only at whether addresses join
            // up.
            const int roll = random.bounded(10);
            if (roll == 0)
                next += random.bounded(1, 300);
            else if (roll == 1)
                next -= random.bounded(1, 300);
            // One record in eight is empty. The upper bound is exclusive, so the others hold 1 to
            // 250 bytes, and 250 is the most an S3 record can carry: its one-byte count covers at
            // most 255 bytes, of which 4 are address and 1 is checksum.
            const int length = random.bounded(8) == 0 ? 0 : random.bounded(1, 251);
            QByteArray bytes(length, Qt::Uninitialized);
            for (char &c : bytes)
                c = static_cast<char>(random.bounded(256));
            text += sRecord('3', static_cast<quint32>(next), bytes) + "\n";
            addresses.append(next);
            data.append(bytes);
            // One time in ten next stays put, so the following record repeats this address unless
            // its own roll moves it.
            if (random.bounded(10) != 0)
                next += length;
        }
        // The reference works in place: from here on the two lists hold the expected blocks, no
        // longer the records written to the text.
        referenceMerge(addresses, data);

        PellumSTMFirmware image;
        // The text goes straight into the parser without a file, so merging has to be asked for;
        // load() in the other tests takes care of both steps.
        image.analyzeMotFile(text);
        image.reconstructRecords();
        QCOMPARE(image.address(), addresses);
        QCOMPARE(image.data(), data);
        for (const QByteArray &block : image.data())
            QVERIFY(block.size() <= PellumSTMFirmware::TransferBytesMax);
    }
}

void TestFirmwareImages::erasesTouchedSectors_data()
{
    QTest::addColumn<Spans>("records");
    QTest::addColumn<QList<int>>("sectors");

    // The block covers 0x08003FF0 to 0x0800400F, 16 bytes on each side of the boundary. Listing
    // only the sector of its start address would leave sector 1 out.
    QTest::newRow("block across the sector 0/1 boundary")
        << Spans {{0x08004000 - 16, 32}} << QList<int> {0, 1};
    QTest::newRow("second block inside sector 1 adds nothing")
        << Spans {{0x08004000 - 16, 32}, {0x08005000, 16}} << QList<int> {0, 1};
    QTest::newRow("single byte at the start of flash") << Spans {{0x08000000, 1}} << QList<int> {0};
    // Sectors are listed as the blocks first touch them, not by number, and the third block, again
    // in sector 5, adds no second entry.
    QTest::newRow("order of first use")
        << Spans {{0x08020000, 16}, {0x08000000, 16}, {0x08020100, 16}} << QList<int> {5, 0};
    // The first 16 bytes lie below flash and the last 16 in sector 0. The sector is listed
    // although the block's start address is outside flash.
    QTest::newRow("block across the start of flash") << Spans {{0x07FFFFF0, 32}} << QList<int> {0};
    // The mirror case: 16 bytes in sector 11, then 16 past 0x080FFFFF, which add nothing to the
    // list.
    QTest::newRow("block across the end of flash") << Spans {{0x080FFFF0, 32}} << QList<int> {11};
    // The block covers 0x0800FFF8 to 0x08010007, crossing from sector 3 to 4, where the sector
    // size changes as well.
    QTest::newRow("last 16 KiB sector and first 64 KiB sector")
        << Spans {{0x0800FFF8, 16}} << QList<int> {3, 4};
    QTest::newRow("block outside flash") << Spans {{0x20000000, 16}} << QList<int> {};
    QTest::newRow("block below flash") << Spans {{0x00000100, 16}} << QList<int> {};
}

void TestFirmwareImages::erasesTouchedSectors()
{
    QFETCH(Spans, records);
    QFETCH(QList<int>, sectors);

    // The size check below holds only while no row has neighbouring records that join up. A row
    // with contiguous records would merge into fewer blocks and fail there, even with the right
    // sectors.
    const PellumSTMFirmware image = loaded(imageText(records));
    QCOMPARE(image.sectors(), sectors);
    // Blocks outside flash list no sector but are still blocks.
    QCOMPARE(image.address().size(), records.size());
}

void TestFirmwareImages::sectorTable()
{
    // Each start is the previous start plus the previous size. Four sectors of 16 KiB, one of 64
    // KiB and seven of 128 KiB add up to 1 MiB, so flash ends just before 0x08100000, the limit
    // the address rows below rely on.
    const QVector<QPair<int, int>> expected = {
        {0x08000000, 0x4000},  {0x08004000, 0x4000},  {0x08008000, 0x4000},  {0x0800C000, 0x4000},
        {0x08010000, 0x10000}, {0x08020000, 0x20000}, {0x08040000, 0x20000}, {0x08060000, 0x20000},
        {0x08080000, 0x20000}, {0x080A0000, 0x20000}, {0x080C0000, 0x20000}, {0x080E0000, 0x20000}};
    QCOMPARE(PellumSTMFirmware::sector.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMap<QString, int> &entry = PellumSTMFirmware::sector.at(i);
        // QMap returns its keys in ascending order, hence "size" before "start". The comparison
        // also fails if an entry gains a key.
        QCOMPARE(entry.keys(), (QList<QString> {QStringLiteral("size"), QStringLiteral("start")}));
        QCOMPARE(entry.value(QStringLiteral("start")), expected.at(i).first);
        QCOMPARE(entry.value(QStringLiteral("size")), expected.at(i).second);
    }
}

void TestFirmwareImages::sectorOfAddress_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("sector");
    QTest::addColumn<bool>("inFlash");

    // As an int, -1 has the bits of address 0xFFFFFFFF, so this row also covers addresses with the
    // top bit set. Addresses below flash give sector 0 and those above it sector 11, so a sector
    // number alone does not prove that an address is in flash; inFlash() has to be asked too.
    QTest::newRow("negative") << -1 << 0 << false;
    QTest::newRow("zero") << 0 << 0 << false;
    QTest::newRow("just below flash") << 0x07FFFFFF << 0 << false;
    QTest::newRow("start of flash") << 0x08000000 << 0 << true;
    QTest::newRow("end of sector 0") << 0x08003FFF << 0 << true;
    QTest::newRow("start of sector 1") << 0x08004000 << 1 << true;
    // Sector 4 runs from 0x08010000 to 0x0801FFFF, so this row and the next stand on the two sides
    // of a boundary.
    QTest::newRow("last byte before 0x08020000") << 0x0801FFFF << 4 << true;
    QTest::newRow("start of sector 5") << 0x08020000 << 5 << true;
    QTest::newRow("inside sector 8") << 0x08091234 << 8 << true;
    QTest::newRow("last byte of flash") << 0x080FFFFF << 11 << true;
    QTest::newRow("just above flash") << 0x08100000 << 11 << false;
    QTest::newRow("far above flash") << 0x7FFFFFFF << 11 << false;
}

void TestFirmwareImages::sectorOfAddress()
{
    QFETCH(int, address);
    QFETCH(int, sector);
    QFETCH(bool, inFlash);

    QCOMPARE(PellumSTMFirmware::sectorNum(address), sector);
    QCOMPARE(PellumSTMFirmware::inFlash(address), inFlash);
}

void TestFirmwareImages::startAddress_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<bool>("sound"); // the file passes the check before flashing

    // The record type sets the address width: four bytes for S7, three for S8, two for S9. The
    // data record in front is an S3 in every row, so the rows for S8 and S9 also show that the
    // check accepts a termination record of another width than the data's.
    QTest::newRow("S7") << sRecord('7', 0x08004000) << 0x08004000u << true;
    QTest::newRow("S8") << sRecord('8', 0x123456) << 0x123456u << true;
    QTest::newRow("S9") << sRecord('9', 0x1234) << 0x1234u << true;
    // Without a termination record the start address is 0, the same value that unreadable hex
    // gives, so 0 alone does not say whether the file named one.
    QTest::newRow("none") << QByteArray() << 0u << false;
    // Lenient reading lets the later record win, while the strict check refuses the file because a
    // record follows the first termination record.
    QTest::newRow("last one counts")
        << sRecord('9', 0x1111) + "\n" + sRecord('7', 0x08004000) << 0x08004000u << false;
    // The column is quint32 because this value does not fit an int. startAddress() returns it as a
    // negative int, and the cast in the test brings back the same 32 bits.
    QTest::newRow("S7 top bit set") << sRecord('7', 0x80000000) << 0x80000000u << true;
    QTest::newRow("S7 top bit and low bits") << sRecord('7', 0x80001234) << 0x80001234u << true;
    QTest::newRow("S7 all bits set") << sRecord('7', 0xFFFFFFFF) << 0xFFFFFFFFu << true;
    QTest::newRow("S8 top bit set") << sRecord('8', 0x800001) << 0x800001u << true;
    QTest::newRow("S9 top bit set") << sRecord('9', 0x8001) << 0x8001u << true;
    QTest::newRow("bad hex reads as 0") << QByteArray("S70508G04000B2") << 0u << false;
}

// The start address is read with all its bits, from a file that passes the
// check before flashing as well as from one that does not.
void TestFirmwareImages::startAddress()
{
    QFETCH(QByteArray, tail);
    QFETCH(quint32, start);
    QFETCH(bool, sound);

    // The text already has a sound header and data record, so the outcome of verify() depends on
    // the tail alone. An empty tail adds just a blank line, which is ignored.
    const PellumSTMFirmware image = loaded(imageText({{0x08000000, 16}}) + tail + "\n");
    QCOMPARE(static_cast<quint32>(image.startAddress()), start);
    QCOMPARE(image.verify(), sound);
}

void TestFirmwareImages::readsMalformedRecordsLeniently_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QList<QByteArray>>("data");

    // In the rows below, the literals are split into count and address, data, and checksum; the
    // compiler joins the pieces into one record.
    const auto bytes = [](const char *hex) { return QByteArray::fromHex(hex); };
    // The count 08 covers 4 address bytes, 3 data bytes and the checksum. The unreadable pair
    // still takes up its place, so the bytes after it keep their offsets.
    QTest::newRow("bad data pair reads as a zero byte")
        << QByteArray("S30808000000"
                      "11ZZ33"
                      "C2")
        << QList<int> {0x08000000} << QList<QByteArray> {bytes("110033")};
    QTest::newRow("bad address reads as 0")
        << QByteArray("S30808G00000"
                      "112233"
                      "C2")
        << QList<int> {0} << QList<QByteArray> {bytes("112233")};
    QTest::newRow("bad count gives no data")
        << QByteArray("S3ZZ08000000"
                      "112233"
                      "C2")
        << QList<int> {0x08000000} << QList<QByteArray> {QByteArray()};
    // A count of 4 less 4 address bytes and 1 checksum byte gives -1 data bytes, which is read as
    // none. The record is still listed with its address.
    QTest::newRow("count too small for any data")
        << QByteArray("S30408000000"
                      "F3")
        << QList<int> {0x08000000} << QList<QByteArray> {QByteArray()};
    QTest::newRow("count leaving no data")
        << sRecord('1', 0x1234) << QList<int> {0x1234} << QList<QByteArray> {QByteArray()};
    // The count 0A promises 10 - 4 - 1 = 5 data bytes, but the line holds two. The other three are
    // filled with zeros, so the data's length follows the count and not the line.
    QTest::newRow("record shorter than its count")
        << QByteArray("S30A08000000"
                      "1122")
        << QList<int> {0x08000000} << QList<QByteArray> {bytes("1122000000")};
    QTest::newRow("single digit at the cut reads as that digit")
        << QByteArray("S30A08000000"
                      "1122A")
        << QList<int> {0x08000000} << QList<QByteArray> {bytes("11220A0000")};
    QTest::newRow("data taken by the count, the rest ignored")
        << QByteArray("S30608000000"
                      "11"
                      "ZZ"
                      "334455")
        << QList<int> {0x08000000} << QList<QByteArray> {bytes("11")};
    // Addresses are kept as int, so these two appear as negative numbers with the same bits; the
    // casts write the expected values that way.
    QTest::newRow("address with the top bit set keeps all its bits")
        << sRecord('3', 0x80000000, "\x01") + "\n" + sRecord('3', 0xFFFFFFF0, "\x02")
        << QList<int> {static_cast<int>(0x80000000u), static_cast<int>(0xFFFFFFF0u)}
        << QList<QByteArray> {bytes("01"), bytes("02")};
    QTest::newRow("S1 and S2 addresses")
        << sRecord('1', 0xFFFF, "\x01") + "\n" + sRecord('2', 0xFFFFFF, "\x02")
        << QList<int> {0xFFFF, 0xFFFFFF} << QList<QByteArray> {bytes("01"), bytes("02")};
    QTest::newRow("lower-case hex digits")
        << QByteArray("S3080800abcd"
                      "a1b2c3"
                      "00")
        << QList<int> {0x0800ABCD} << QList<QByteArray> {bytes("A1B2C3")};
    // Skipped without an error: lower-case or indented record marks, the types S0, S4, S5 and S6,
    // and lines that are no record at all. Only the strict check reports such marks and lines.
    QTest::newRow("records not read")
        << QByteArray("s30808000000112233C2\n S30808000000112233C2\nS40808000000112233C2\n"
                      "S5030001FB\nS6040000017A\nS0030000FC\nX30808000000112233C2\njunk\nS\n")
        << QList<int> {} << QList<QByteArray> {};
    QTest::newRow("text after a zero byte ignored") << sRecord('3', 0x08000000, "\x01") + "\n"
            + QByteArray(1, '\0') + sRecord('3', 0x08000001, "\x02")
            + "\n" << QList<int> {0x08000000} << QList<QByteArray> {bytes("01")};
}

void TestFirmwareImages::readsMalformedRecordsLeniently()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, addresses);
    QFETCH(QList<QByteArray>, data);

    // The text is read twice, straight from memory and then through a file, where load() returns
    // true even if no record was found.
    PellumSTMFirmware image;
    image.analyzeMotFile(text);
    QCOMPARE(image.address(), addresses);
    QCOMPARE(image.data(), data);
    // Lenient reading never refuses a file.
    QVERIFY(image.load(writeFile(QStringLiteral("malformed.mot"), text)));
}

void TestFirmwareImages::lineEndsParseAlike_data()
{
    QTest::addColumn<QByteArray>("lineEnd");

    QTest::newRow("\\r\\n") << QByteArray("\r\n");
    QTest::newRow("\\r") << QByteArray("\r");
    // Line ends in a row produce empty lines, which are skipped, so any mix of them may stand
    // between two records.
    QTest::newRow("blank lines between") << QByteArray("\n\n\r\n\r\r");
}

void TestFirmwareImages::lineEndsParseAlike()
{
    QFETCH(QByteArray, lineEnd);

    // The first two records join into one block of 32 bytes, and the third, after a gap, stays
    // alone. Two blocks are therefore expected from three records.
    const Spans records = {{0x08000000, 16}, {0x08000010, 16}, {0x08000100, 7}};
    const PellumSTMFirmware plain = loaded(imageText(records) + sRecord('7', 0x08000000) + "\n");
    // This text differs in two more ways: it starts with a line end, and its last record has none
    // after it, so the termination record must be read at the very end of the data.
    const PellumSTMFirmware other
        = loaded(lineEnd + imageText(records, lineEnd) + sRecord('7', 0x08000000));
    QCOMPARE(plain.address(), (QList<int> {0x08000000, 0x08000100}));
    QCOMPARE(other.address(), plain.address());
    QCOMPARE(other.data(), plain.data());
    QCOMPARE(other.startAddress(), 0x08000000);
    QCOMPARE(other.sectors(), plain.sectors());
    QVERIFY(other.verify());
}

void TestFirmwareImages::wrongChecksumLoadsLikeCorrectOne()
{
    const QByteArray good = imageText({{0x08000000, 16}, {0x08000010, 16}});
    QByteArray bad = good;
    // The text ends in a line feed, so two characters before it is the first checksum digit. The
    // swap below yields a different digit that is still valid hex, which leaves the checksum as
    // the one thing wrong.
    const int checksumAt = bad.lastIndexOf('\n') - 2;
    bad[checksumAt] = bad[checksumAt] == '0' ? '1' : '0';

    const PellumSTMFirmware goodImage = loaded(good);
    const PellumSTMFirmware badImage = loaded(bad);
    QCOMPARE(badImage.address(), goodImage.address());
    QCOMPARE(badImage.data(), goodImage.data());
    QCOMPARE(badImage.sectors(), goodImage.sectors());
}

void TestFirmwareImages::loadReplacesOrKeepsImage()
{
    PellumSTMFirmware image;
    QVERIFY(image.address().isEmpty() && image.data().isEmpty() && image.sectors().isEmpty());
    QCOMPARE(image.startAddress(), 0);

    const QString first = writeFile(QStringLiteral("first.mot"),
                                    imageText({{0x08000000, 16}, {0x08020000, 16}})
                                        + sRecord('7', 0x08000000) + "\n");
    QVERIFY(image.load(first));
    QCOMPARE(image.address(), (QList<int> {0x08000000, 0x08020000}));
    QCOMPARE(image.sectors(), (QList<int> {0, 5}));
    QCOMPARE(image.startAddress(), 0x08000000);

    // A file that cannot be opened makes load() return false and leaves the earlier image whole:
    // blocks, sectors and start address.
    QVERIFY(!image.load(dir.filePath(QStringLiteral("missing.mot"))));
    QCOMPARE(image.address(), (QList<int> {0x08000000, 0x08020000}));
    QCOMPARE(image.data(), (QList<QByteArray> {pattern(0x08000000, 16), pattern(0x08020000, 16)}));
    QCOMPARE(image.sectors(), (QList<int> {0, 5}));
    QCOMPARE(image.startAddress(), 0x08000000);
    QVERIFY(image.verify());

    // A successful load replaces everything. This file has no termination record, so the start
    // address returns to 0 and does not linger from the first file.
    QVERIFY(image.load(writeFile(QStringLiteral("second.mot"), imageText({{0x08004000, 8}}))));
    QCOMPARE(image.address(), QList<int> {0x08004000});
    QCOMPARE(image.data(), QList<QByteArray> {pattern(0x08004000, 8)});
    QCOMPARE(image.sectors(), QList<int> {1});
    QCOMPARE(image.startAddress(), 0);

    // Not an S-record file at all: loads, empty.
    QVERIFY(image.load(writeFile(QStringLiteral("text.mot"), "hello\nworld\n")));
    QVERIFY(image.address().isEmpty() && image.data().isEmpty() && image.sectors().isEmpty());
    QCOMPARE(image.startAddress(), 0);
}

void TestFirmwareImages::loadsFromResource()
{
    PellumSTMFirmware image;
    // A path starting with ":/" names a resource built into the program, which load() reads as it
    // does a file on disk. The resource has to be linked into this test.
    QVERIFY(image.load(QStringLiteral(":/firmwareimages/sample.mot")));
    QCOMPARE(image.address(), QList<int> {0x08004000});
    QCOMPARE(image.data(),
             QList<QByteArray> {QByteArray::fromHex(
                 "CD2924806E656815006D84CFB0DDB2A762F3F763D4A6FE499EEA498F1854B541"
                 "D27ED17F6060CE65")});
    QCOMPARE(image.sectors(), QList<int> {1});
    QCOMPARE(image.startAddress(), 0x08004000);
    QVERIFY(image.verify());
}

void TestFirmwareImages::verifyFindsFirstBadLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("badLine"); // empty: the file passes

    const QByteArray header = sRecord('0', 0, "hdr") + "\n";
    const QByteArray one = sRecord('3', 0x08000000, "\x01\x02\x03\x04") + "\n";
    const QByteArray two = sRecord('3', 0x08000004, "\x05\x06") + "\n";
    const QByteArray end = sRecord('7', 0x08000000) + "\n";
    const QByteArray good = header + one + two + sRecord('5', 2) + "\n" + end;

    QTest::newRow("sound file") << good << QString();
    QTest::newRow("CRLF and blank lines")
        << QByteArray(good).replace("\n", "\r\n\r\n") << QString();
    // Lowering the whole text also turns the record mark into "s", which the check refuses, so it
    // is put back; hex digits contain no "s" that this could change by mistake.
    QTest::newRow("lower-case hex digits")
        << QByteArray(good).toLower().replace('s', 'S') << QString();
    QTest::newRow("S1 with S9") << sRecord('1', 0x100, "ab") + "\n" + sRecord('9', 0x100)
                                << QString();
    QTest::newRow("S2 with S8") << sRecord('2', 0x10000, "ab") + "\n" + sRecord('8', 0x10000)
                                << QString();
    // Zero bytes are accepted as padding at the end of the file. The row further down, where
    // records follow a zero byte, is refused.
    QTest::newRow("zero bytes after the end") << good + QByteArray(3, '\0') << QString();

    // Cuts the two checksum digits and the line feed and writes 00 instead. The right value is the
    // complement of the sum: 09 + 08 + 01 + 02 + 03 + 04 = 1B, and its complement is E4.
    const QByteArray badChecksum = one.left(one.size() - 3) + "00\n";
    QTest::newRow("wrong checksum") << header + badChecksum + two + sRecord('5', 2) + "\n" + end
                                    << QStringLiteral("line 2 \"%1\": checksum 00, the record's "
                                                      "bytes give E4")
                                           .arg(QString::fromLatin1(badChecksum.trimmed()));
    QTest::newRow("bad hex digit") << header + "S30908000000010G0304E4\n" + end
                                   << QStringLiteral("line 2 \"S30908000000010G0304E4\": not hex");
    QTest::newRow("odd number of digits") << header + "S30908000000010203040E4\n"
            + end << QStringLiteral("line 2 ") + "\"S30908000000010203040E4\": odd";
    QTest::newRow("record shorter than its count") << header + "S30A0800000001020304E3\n" + end
                                                   << QStringLiteral("line 2 \"S30A08000000010203");
    QTest::newRow("record longer than its count") << header + "S3080800000001020304E4\n" + end
                                                  << QStringLiteral("line 2 \"S3080800000001020");
    // Count and checksum are both right for three bytes, but an S3 record needs four for its
    // address alone, so the length has to be checked against the type as well.
    QTest::newRow("too short for its address")
        << header + "S3030000FC\n" + end << QStringLiteral("line 2 \"S3030000FC\": too short");
    QTest::newRow("not an S-record")
        << header + one + "hello\n" + end << QStringLiteral("line 3 \"hello\": not an S-record");
    QTest::newRow("lower-case record type")
        << header + QByteArray(one).replace('S', 's') + end << QStringLiteral("line 2 \"s3");
    QTest::newRow("leading space") << header + " " + one + end << QStringLiteral("line 2 \" S3");
    QTest::newRow("trailing space")
        << header + one.trimmed() + " \n" + end << QStringLiteral("line 2 \"S3");
    // The checksum does not cover the type digit, so after the replacement the record is still
    // consistent and is refused for its type alone.
    QTest::newRow("reserved S4") << header + one + sRecord('1', 0).replace("S1", "S4") + "\n" + end
                                 << QStringLiteral("line 3 \"S4");
    QTest::newRow("record count does not match") << header + one + two + sRecord('5', 3) + "\n"
            + end << QStringLiteral("line 4 \"S5030003F9\": record count 3, but 2");
    // Lenient reading keeps such an address, and a termination record may carry one, but the
    // strict check refuses it in a data record.
    QTest::newRow("address with the top bit set") << header + sRecord('3', 0x80000000, "\x01")
            + "\n" + end << QStringLiteral("line 2 \"S306800000000178\": address 80000000");
    QTest::newRow("record after the termination record")
        << header + one + end + two << QStringLiteral("line 4 \"S3");
    QTest::newRow("no termination record")
        << header + one + two << QStringLiteral("end of file: no termination record");
    QTest::newRow("no data record")
        << header + end << QStringLiteral("end of file: no data record");
    // Both a data record and a termination record are absent here; the absent data record is the
    // one reported.
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("end of file: no data record");
    QTest::newRow("zero byte cuts the file")
        << header + one + QByteArray(1, '\0') + two + end << QStringLiteral("line 3: zero byte");
    // The zero byte ends the line for the check: what remains is the count 09 and the three bytes
    // 08 00 00, hence "holds 3".
    QTest::newRow("zero byte inside a line")
        << header + one.left(10) + QByteArray(1, '\0') + one.mid(10) + end
        << QStringLiteral("line 2 \"S309080000\": count field says 9 bytes, the line holds 3");
    QTest::newRow("lines counted with blank lines and CRLF")
        << header.trimmed() + "\r\n\r\n" + one.trimmed() + "\r\n\r\r\nS3\r\n" + end
        << QStringLiteral("line 6 \"S3\": too short");
    // At most 80 characters of the line are quoted, so a binary file without line ends cannot
    // flood the message.
    QTest::newRow("long line shown shortened") << header + QByteArray(200, 'x')
            + "\n" << QStringLiteral("line 2 \"") + QString(80, 'x') + "...\": not an S-record";
}

void TestFirmwareImages::verifyFindsFirstBadLine()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, badLine);

    PellumSTMFirmware image;
    image.analyzeMotFile(text);
    // The marker shows whether verify() wrote to the string: on success it must leave it alone, on
    // failure it must replace it.
    QString reported = QStringLiteral("untouched");
    const bool sound = image.verify(&reported);
    if (badLine.isEmpty()) {
        QVERIFY2(sound, qPrintable(reported));
        QCOMPARE(reported, QStringLiteral("untouched"));
    } else {
        QVERIFY(!sound);
        // Only the start is compared, so a row may give as much of the message as it cares about,
        // at the least the line number and the beginning of the line.
        QVERIFY2(reported.startsWith(badLine), qPrintable(reported));
    }
    QCOMPARE(image.verify(), sound);
}

void TestFirmwareImages::espImage()
{
    PellumESPFirmware image;
    QVERIFY(image.data().isEmpty());
    // The command announces the image's size in bytes after "U11,", so it has to change with each
    // load.
    QCOMPARE(image.command(), QStringLiteral("U11,0\n"));

    QByteArray bytes(1000, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    // A zero byte and a CR are set on purpose: reading the file as a C string or as text would cut
    // or change the image at these places.
    bytes[10] = '\0';
    bytes[11] = '\r';
    QVERIFY(image.load(writeFile(QStringLiteral("esp.bin"), bytes)));
    QCOMPARE(image.data(), bytes);
    QCOMPARE(image.command(), QStringLiteral("U11,1000\n"));

    QVERIFY(!image.load(dir.filePath(QStringLiteral("missing.bin"))));
    QCOMPARE(image.data(), bytes);
    QCOMPARE(image.command(), QStringLiteral("U11,1000\n"));

    // An empty file is a successful load here and gives an empty image; it is ImageVerdict that
    // refuses it.
    QVERIFY(image.load(writeFile(QStringLiteral("empty.bin"), QByteArray())));
    QVERIFY(image.data().isEmpty());
    QCOMPARE(image.command(), QStringLiteral("U11,0\n"));
}

void TestFirmwareImages::imageVerdicts_data()
{
    QTest::addColumn<QString>("kind");
    // "<dir>", "<missing>", "<huge>" and "<none>" (no path) are special.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("outcome");
    // The whole text, or its start when it ends in "*".
    QTest::addColumn<QString>("text");

    const SRecordWriter::Regions regions {{0x08004000, randomBytes(9000, 21)},
                                          {0x08020000, randomBytes(4000, 22)}};
    QByteArray badChecksum = sRecordImage({{0x08004000, randomBytes(64, 5)}});
    // The match starts at the CR, so 20 characters on is past the record mark, count and address
    // (14 characters) and three data bytes. A digit of the fourth data byte is changed, not the
    // checksum itself, and the two no longer agree.
    const int at = badChecksum.indexOf("\r\nS3") + 20;
    badChecksum[at] = badChecksum.at(at) == '0' ? '1' : '0';
    // The data record carries an address and a checksum but no data, so the file has every record
    // the strict check asks for and is refused by the verdict's own text.
    const QByteArray noData = sRecord('0', 0, "test") + "\n" + sRecord('3', 0x08004000) + "\n"
        + sRecord('7', 0x08004000) + "\n";

    const int fit = ImageVerdict::Fit;
    const int unfit = ImageVerdict::Unfit;
    const int unreadable = ImageVerdict::Unreadable;
    const QString invalid = QStringLiteral("Not a valid controller image (Motorola S-records): ");
    const QString huge
        = QStringLiteral("The file is 16 MiB, too large for a firmware image (at most 16 MiB).");

    // 9000 and 4000 bytes make 36 and 16 blocks of at most 256, in sectors 1 and 5.
    QTest::newRow("controller fine")
        << "controller" << sRecordImage(regions) << fit
        << "Controller image: 13000 bytes in 52 blocks, 2 flash sectors.";
    QTest::newRow("controller not an image") << "controller" << QByteArray("hello\n") << unfit
                                             << invalid + "line 1 \"hello\": not an S-record";
    QTest::newRow("controller binary")
        << "controller" << randomBytes(5000, 1) << unfit << invalid + "line 1 *";
    QTest::newRow("controller bad checksum")
        << "controller" << badChecksum << unfit << invalid + "line 2 \"S3*";
    // Control characters of a bad line are not shown as they are.
    QTest::newRow("controller control characters")
        << "controller" << QByteArray("S0030000FC\r\nS3\x07\x1b[2J\r\n") << unfit
        << invalid + "line 2 \"S3\uFFFD\uFFFD[2J\": odd number of hex digits";
    QTest::newRow("controller without data bytes")
        << "controller" << noData << unfit << "The file holds no data for the controller.";
    // An empty file gets its own plain text, not the S-record message about a data record that
    // verify() gives for empty input.
    QTest::newRow("controller empty")
        << "controller" << QByteArray() << unfit << "The file is empty.";
    QTest::newRow("controller huge") << "controller" << QByteArray("<huge>") << unfit << huge;
    QTest::newRow("controller folder")
        << "controller" << QByteArray("<dir>") << unreadable << "This is a folder, not a file.";
    QTest::newRow("controller missing")
        << "controller" << QByteArray("<missing>") << unreadable << "The file does not exist.";
    QTest::newRow("controller not chosen")
        << "controller" << QByteArray("<none>") << unreadable << "No file chosen.";
    QTest::newRow("module fine") << "module" << randomBytes(3000, 2) << fit
                                 << "Module image: 3000 bytes.";
    QTest::newRow("module empty") << "module" << QByteArray() << unfit << "The file is empty.";
    // Choosing the controller's file for the module is caught here: S-records are plain text,
    // which a module image is not.
    QTest::newRow("module text") << "module" << sRecordImage(regions) << unfit
                                 << "This is a text file, not a module image.";
    QTest::newRow("module huge") << "module" << QByteArray("<huge>") << unfit << huge;
    QTest::newRow("module folder")
        << "module" << QByteArray("<dir>") << unreadable << "This is a folder, not a file.";
    QTest::newRow("module missing")
        << "module" << QByteArray("<missing>") << unreadable << "The file does not exist.";
}

// Each file is judged before it is offered to the machine: unreadable (the
// update's "not found"), read but unfit, or fit with what it holds.
void TestFirmwareImages::imageVerdicts()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, contents);
    QFETCH(int, outcome);
    QFETCH(QString, text);

    // Each row gets a fresh path. Otherwise the folder made for one row would stand in the way of
    // a file for the next, and a "missing" path might exist from an earlier row.
    static int serial = 0;
    QString path = dir.filePath(QStringLiteral("verdict%1").arg(++serial));
    if (contents == "<dir>") {
        QVERIFY(QDir().mkpath(path));
    } else if (contents == "<missing>") {
        path += QStringLiteral("-missing");
    } else if (contents == "<none>") {
        path.clear();
    } else if (contents == "<huge>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Resizing gives the file its length without writing 16 MiB of contents, and one byte over
        // the limit tests the limit itself.
        QVERIFY(file.resize(ImageVerdict::MaxImageBytes + 1));
    } else {
        // writeFile() takes a name inside the directory, so the folder part is taken off and added
        // again there.
        writeFile(QFileInfo(path).fileName(), contents);
    }

    const ImageVerdict verdict
        = kind == "controller" ? ImageVerdict::ofController(path) : ImageVerdict::ofModule(path);
    QCOMPARE(int(verdict.outcome()), outcome);
    QCOMPARE(verdict.isFit(), outcome == ImageVerdict::Fit);
    // The "*" is a mark of the table, not part of the message, and is cut off before the
    // comparison.
    if (text.endsWith(QLatin1Char('*')))
        QVERIFY2(verdict.text().startsWith(text.chopped(1)), qPrintable(verdict.text()));
    else
        QCOMPARE(verdict.text(), text);
}

// The image the update sends is the one that was checked; an image that did
// not pass is not handed out.
void TestFirmwareImages::verdictKeepsCheckedImage()
{
    // The first two records make 400 contiguous bytes, which merge into 256 and 144; the third
    // lies in another sector. The expected lists below are thus merged blocks, ready to send, and
    // not the records of the file.
    const QByteArray text
        = imageText({{0x08004000, 200}, {0x08004000 + 200, 200}, {0x08020000, 16}})
        + sRecord('7', 0x08004000) + "\n";
    PellumSTMFirmware controller;
    QVERIFY(ImageVerdict::ofController(writeFile(QStringLiteral("checked.mot"), text), &controller)
                .isFit());
    QCOMPARE(controller.address(), (QList<int> {0x08004000, 0x08004000 + 256, 0x08020000}));
    QCOMPARE(controller.data(),
             (QList<QByteArray> {pattern(0x08004000, 256), pattern(0x08004000 + 256, 144),
                                 pattern(0x08020000, 16)}));
    QCOMPARE(controller.sectors(), (QList<int> {1, 5}));
    QCOMPARE(controller.startAddress(), 0x08004000);

    // The out argument is left as it was when the file does not pass, so a caller has to look at
    // isFit() before using the image.
    PellumSTMFirmware untouched;
    QVERIFY(!ImageVerdict::ofController(writeFile(QStringLiteral("bad.mot"), "hello\n"), &untouched)
                 .isFit());
    QVERIFY(untouched.address().isEmpty() && untouched.data().isEmpty());

    // The same contract for the module: a fit file fills the image, including the size in its
    // command, and a text file leaves it empty.
    const QByteArray bytes = randomBytes(777, 9);
    PellumESPFirmware module;
    QVERIFY(
        ImageVerdict::ofModule(writeFile(QStringLiteral("checked.bin"), bytes), &module).isFit());
    QCOMPARE(module.data(), bytes);
    QCOMPARE(module.command(), QStringLiteral("U11,777\n"));

    PellumESPFirmware notText;
    QVERIFY(!ImageVerdict::ofModule(writeFile(QStringLiteral("note.bin"), "a note\n"), &notText)
                 .isFit());
    QVERIFY(notText.data().isEmpty());
}

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestFirmwareImages)
#include "tst_firmwareimages.moc"
