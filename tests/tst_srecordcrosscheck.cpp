// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// S-record files made by tools this project did not write (GNU objcopy and
// srec_cat from the srecord package) read back to the very bytes the tools
// put in them, cut into blocks of at most 256 bytes, and pass the check made
// before flashing. The tools are installed by `make deps`.
#include "firmware/pellumstmfirmware.h"

#include <QFile>
#include <QPair>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

namespace {

// (offset from the base address, length) of each piece of data in an image.
using Segments = QVector<QPair<int, int>>;

// The generator is passed by reference, so successive calls continue one sequence and the segments
// of an image get different bytes. The callers use fixed seeds, so a failing row fails again with
// the same data.
QByteArray randomBytes(QRandomGenerator &random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

// Flash sectors touched by the bytes from `first` to `last`, from the
// controller's sector boundaries.
QList<int> touchedSectors(int first, int last)
{
    // Thirteen boundaries make twelve sectors: four of 16 KiB, one of 64 KiB and seven of 128 KiB.
    // The last entry is the end of flash, which the loop reads as bounds[i + 1] for sector 11.
    static const int bounds[]
        = {0x08000000, 0x08004000, 0x08008000, 0x0800C000, 0x08010000, 0x08020000, 0x08040000,
           0x08060000, 0x08080000, 0x080A0000, 0x080C0000, 0x080E0000, 0x08100000};
    QList<int> sectors;
    for (int i = 0; i < 12; ++i) {
        // A sector ends just before bounds[i + 1], while `last` is itself included. With
        // 0x08004000 as both arguments, sector 0 fails the first comparison and sector 1 passes,
        // giving {1}.
        if (first < bounds[i + 1] && last >= bounds[i])
            sectors.append(i);
    }
    return sectors;
}

} // namespace

// run() and compareWithTool() report failures through QVERIFY and QCOMPARE, which return from the
// helper alone. Their callers must therefore ask QTest::currentTestFailed() before they use what
// the helper was to produce.
class TestSRecordCrossCheck : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot first and skips the others if it fails, so they use `dir` and the
    // tool paths without checking them again.
    void initTestCase();
    void objcopyImages_data();
    void objcopyImages();
    void srecCatImages_data();
    void srecCatImages();
    void damagedToolImageIsRefused();

private:
    void run(const QString &program, const QStringList &arguments);
    QString writeFile(const QString &name, const QByteArray &contents);
    QByteArray readFile(const QString &path);
    void compareWithTool(const QString &motPath, int base, const QByteArray &expected,
                         const QByteArray &covered);

    // The rows share this directory and reuse fixed file names, each row writing over the files of
    // the one before.
    QTemporaryDir dir;
    QString objcopy;
    QString srecCat;
};

void TestSRecordCrossCheck::initTestCase()
{
    QVERIFY(dir.isValid());
    objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
    QVERIFY2(!objcopy.isEmpty(),
             "objcopy not found: install binutils (`make deps` does) to run this check");
    QVERIFY2(!srecCat.isEmpty(),
             "srec_cat not found: install srecord (`make deps` does) to run this check");
}

void TestSRecordCrossCheck::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait also returns false when the program could not be started, so that case ends here
    // with the same message.
    QVERIFY2(process.waitForFinished(30000),
             qPrintable(program + QStringLiteral(" did not finish")));
    const QString output = QString::fromLocal8Bit(process.readAll());
    // The exit code means nothing after a crash, so the exit status is checked along with it.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             qPrintable(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '))
                        + QStringLiteral(" failed: ") + output));
}

// QVERIFY returns without a value and cannot be used here, so a failure ends the whole run. `file`
// closes as the function returns, which writes out its buffer before a tool opens the path.
QString TestSRecordCrossCheck::writeFile(const QString &name, const QByteArray &contents)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray TestSRecordCrossCheck::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// Loads the tool-made file and lays its blocks out at their addresses (less
// `base`); the result must equal both the data the image was made from
// (`expected`, with `covered` marking the bytes that carry data) and the
// binary srec_cat itself makes from the file.
void TestSRecordCrossCheck::compareWithTool(const QString &motPath, int base,
                                            const QByteArray &expected, const QByteArray &covered)
{
    const QString binPath = motPath + QStringLiteral(".bin");
    // Shifting by minus `base` puts the first byte of the image at position 0 of the binary. For
    // base 0x08003800 the argument is -0x8003800; without it the binary would begin with a fill as
    // long as the base address.
    run(srecCat,
        {motPath, QStringLiteral("-Motorola"), QStringLiteral("-offset"),
         QStringLiteral("-0x%1").arg(base, 0, 16), QStringLiteral("-o"), binPath,
         QStringLiteral("-binary")});
    if (QTest::currentTestFailed())
        return;
    const QByteArray toolBinary = readFile(binPath);

    PellumSTMFirmware image;
    QVERIFY(image.load(motPath));
    QString badLine;
    QVERIFY2(image.verify(&badLine), qPrintable(badLine));

    const QList<int> addresses = image.address();
    const QList<QByteArray> blocks = image.data();
    QCOMPARE(addresses.size(), blocks.size());
    QByteArray laidOut(expected.size(), '\0');
    QByteArray seen(expected.size(), '\0');
    for (int i = 0; i < blocks.size(); ++i) {
        const QByteArray &block = blocks.at(i);
        const int offset = addresses.at(i) - base;
        QVERIFY2(!block.isEmpty() && block.size() <= PellumSTMFirmware::TransferBytesMax,
                 qPrintable(QStringLiteral("block %1 holds %2 bytes").arg(i).arg(block.size())));
        // The inner loop writes at offset + k with no check of its own, so the range has to be
        // settled here.
        QVERIFY2(offset >= 0 && offset + block.size() <= expected.size(),
                 qPrintable(QStringLiteral("block %1 at %2 outside the image").arg(i).arg(offset)));
        for (int k = 0; k < block.size(); ++k) {
            QVERIFY2(!seen.at(offset + k), "two blocks hold the same byte");
            seen[offset + k] = 1;
            laidOut[offset + k] = block.at(k);
        }
    }
    // The marks show what the bytes alone cannot: a lost data byte of value 0, or a block filling
    // a gap with zeros, would leave `laidOut` equal to `expected`.
    QCOMPARE(seen, covered);
    QCOMPARE(laidOut, expected);
    // srec_cat's binary ends with the last byte of data and fills gaps with 0.
    QCOMPARE(toolBinary, expected);

    // For images wholly in flash, the sectors are those the data touches.
    if (base >= 0x08000000) {
        // Sectors are gathered once each, in rising address order. QCOMPARE also compares the
        // order, so image.sectors() has to be sorted and free of repeats.
        QList<int> sectors;
        for (int i = 0; i < covered.size(); ++i) {
            if (!covered.at(i))
                continue;
            // Asking byte by byte leaves out a sector that lies wholly in a gap; one call over the
            // whole image would include it.
            for (int sector : touchedSectors(base + i, base + i)) {
                if (!sectors.contains(sector))
                    sectors.append(sector);
            }
        }
        QCOMPARE(image.sectors(), sectors);
    }
}

void TestSRecordCrossCheck::objcopyImages_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("recordLength");
    QTest::addColumn<bool>("forceS3");
    QTest::addColumn<int>("base");

    QTest::newRow("S3, 16-byte records, 1/4 MiB") << 0x40000 << 16 << true << 0x08000000;
    // 253 bytes lie before the boundary at 0x08004000, so sectors 0 and 1 are touched. The start
    // is no multiple of 256, so the block layout check that ends objcopyImages() is skipped for
    // this row.
    QTest::newRow("S3, 32-byte records, odd start") << 5003 << 32 << true << 0x08003F03;
    QTest::newRow("S3, 250-byte records") << 9000 << 250 << true << 0x08010000;
    QTest::newRow("S3, 7-byte records") << 3000 << 7 << true << 0x080FF000;
    QTest::newRow("S1 by address") << 3000 << 16 << false << 0x0100;
    QTest::newRow("S2 by address") << 20000 << 64 << false << 0x020000;
}

void TestSRecordCrossCheck::objcopyImages()
{
    QFETCH(int, size);
    QFETCH(int, recordLength);
    QFETCH(bool, forceS3);
    QFETCH(int, base);

    QRandomGenerator random(static_cast<quint32>(size * 31 + recordLength));
    const QByteArray bytes = randomBytes(random, size);
    const QString binPath = writeFile(QStringLiteral("objcopy-in.bin"), bytes);
    const QString motPath = dir.filePath(QStringLiteral("objcopy.mot"));
    QStringList arguments = {QStringLiteral("-I"),
                             QStringLiteral("binary"),
                             QStringLiteral("-O"),
                             QStringLiteral("srec"),
                             QStringLiteral("--srec-len=%1").arg(recordLength),
                             QStringLiteral("--change-addresses=0x%1").arg(base, 0, 16)};
    if (forceS3)
        arguments << QStringLiteral("--srec-forceS3");
    run(objcopy, arguments << binPath << motPath);
    if (QTest::currentTestFailed())
        return;

    const QByteArray text = readFile(motPath);
    // Unless S3 is forced, the address decides: 0x0100 fits two bytes and gives S1, 0x020000 needs
    // three and gives S2. Testing `base` is enough because the data of neither row runs past the
    // limit of its type.
    const char recordType = forceS3 ? '3' : base < 0x10000 ? '1' : '2';
    QVERIFY2(text.contains(QByteArray("\nS") + recordType),
             "objcopy did not write the expected record type");

    compareWithTool(motPath, base, bytes, QByteArray(size, 1));
    if (QTest::currentTestFailed())
        return;

    // One contiguous run from a 256-byte boundary: 256-byte blocks on
    // 256-byte boundaries and a shorter last one.
    if (base % 256 == 0) {
        PellumSTMFirmware image;
        QVERIFY(image.load(motPath));
        const QList<int> addresses = image.address();
        const QList<QByteArray> blocks = image.data();
        // The division rounds up: 3000 bytes give 3255 / 256 = 12 blocks, eleven full ones and a
        // last one of 184 bytes.
        QCOMPARE(blocks.size(), (size + 255) / 256);
        for (int i = 0; i < blocks.size(); ++i) {
            QCOMPARE(addresses.at(i), base + 256 * i);
            QCOMPARE(blocks.at(i).size(), qMin(256, size - 256 * i));
        }
    }
}

void TestSRecordCrossCheck::srecCatImages_data()
{
    QTest::addColumn<int>("addressLength");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("base");
    QTest::addColumn<Segments>("segments");

    // These pieces leave 1096 empty bytes after the first one, start one piece 5 bytes past a
    // 256-byte boundary, and let the last two adjoin at 0x1401. The data ends at 0x152C, which
    // makes an image of 5421 bytes.
    const Segments gaps = {{0, 3000}, {0x1000, 100}, {0x1105, 700}, {0x1400, 1}, {0x1401, 300}};
    QTest::newRow("S3, 16-byte records, gaps") << 4 << 16 << 0x08000000 << gaps;
    // The count byte of a record covers address, data and checksum: 4 + 250 + 1 = 255, the most it
    // can hold. The 252-byte S1 row reaches the same limit with 2 + 252 + 1.
    QTest::newRow("S3, 250-byte records, gaps") << 4 << 250 << 0x08003800 << gaps;
    // The first piece starts 0x100 bytes before 0x08010000 and the second ends at 0x080302FF, so
    // sectors 3, 4 and 5 are expected.
    QTest::newRow("S3, 33-byte records, across sectors")
        << 4 << 33 << 0x0800FF00 << Segments {{0, 0x300}, {0x400, 0x20000}};
    QTest::newRow("S2, 64-byte records, gaps") << 3 << 64 << 0x010000 << gaps;
    QTest::newRow("S2, 200-byte records") << 3 << 200 << 0xFE0000 << Segments {{0, 0x10000}};
    QTest::newRow("S1, 252-byte records, gaps") << 2 << 252 << 0x0000 << gaps;
    QTest::newRow("S1, 1-byte records") << 2 << 1 << 0x2000 << Segments {{0, 700}, {900, 3}};
}

void TestSRecordCrossCheck::srecCatImages()
{
    QFETCH(int, addressLength);
    QFETCH(int, blockSize);
    QFETCH(int, base);
    QFETCH(Segments, segments);

    QRandomGenerator random(static_cast<quint32>(addressLength * 1000 + blockSize));
    int end = 0;
    for (const auto &segment : segments)
        end = qMax(end, segment.first + segment.second);
    QByteArray expected(end, '\0');
    QByteArray covered(end, '\0');
    QStringList arguments;
    for (int i = 0; i < segments.size(); ++i) {
        const QByteArray bytes = randomBytes(random, segments.at(i).second);
        expected.replace(segments.at(i).first, bytes.size(), bytes);
        covered.replace(segments.at(i).first, bytes.size(), QByteArray(bytes.size(), 1));
        // srec_cat applies a format and an offset to the file named before them, so each segment
        // brings its own. The numbered names keep all segments on disk until the tool runs.
        arguments << writeFile(QStringLiteral("segment-%1.bin").arg(i), bytes)
                  << QStringLiteral("-binary") << QStringLiteral("-offset")
                  << QStringLiteral("0x%1").arg(base + segments.at(i).first, 0, 16);
    }
    const int start = base + segments.first().first;
    const QString motPath = dir.filePath(QStringLiteral("srec_cat.mot"));
    arguments << QStringLiteral("-o") << motPath << QStringLiteral("-Motorola")
              << QStringLiteral("-address-length=%1").arg(addressLength)
              << QStringLiteral("-Output_Block_Size=%1").arg(blockSize)
              << QStringLiteral("-execution-start-address=0x%1").arg(start, 0, 16);
    run(srecCat, arguments);
    if (QTest::currentTestFailed())
        return;

    const QByteArray text = readFile(motPath);
    // The type digit is one less than the address length: 4 bytes give '0' + 4 - 1 = '3'.
    QVERIFY2(text.contains(QByteArray("\nS") + char('0' + addressLength - 1)),
             "srec_cat did not write the expected record type");

    compareWithTool(motPath, base, expected, covered);
    if (QTest::currentTestFailed())
        return;
    PellumSTMFirmware image;
    QVERIFY(image.load(motPath));
    QCOMPARE(image.startAddress(), start);
}

// One digit changed in a tool-made file: the lenient reading still loads it,
// but the check names the changed line.
void TestSRecordCrossCheck::damagedToolImageIsRefused()
{
    QRandomGenerator random(99);
    const QString binPath = writeFile(QStringLiteral("damaged.bin"), randomBytes(random, 4096));
    const QString motPath = dir.filePath(QStringLiteral("damaged.mot"));
    run(objcopy,
        {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
         QStringLiteral("srec"), QStringLiteral("--srec-forceS3"), QStringLiteral("--srec-len=16"),
         QStringLiteral("--change-addresses=0x08000000"), binPath, motPath});
    if (QTest::currentTestFailed())
        return;

    QList<QByteArray> lines = readFile(motPath).split('\n');
    QVERIFY(lines.size() > 100);
    // This is a reference into `lines`, so the edit below reaches the joined file.
    QByteArray &line = lines[100]; // line 101 of the file
    // Type, count and address fill characters 0 to 11 of an S3 line, so character 20 is the high
    // digit of the fifth data byte. 'A' becomes 'B' and anything else becomes 'A': the digit
    // changes but stays valid hex, and the checksum no longer fits.
    line[20] = line.at(20) == 'A' ? 'B' : 'A';
    const QString damagedPath = writeFile(QStringLiteral("damaged-edit.mot"), lines.join('\n'));

    PellumSTMFirmware image;
    QVERIFY(image.load(damagedPath));
    // Sixteen full blocks' worth of addresses shows that load() did not stop at the changed line.
    QCOMPARE(image.address().size(), 4096 / 256);
    QString badLine;
    QVERIFY(!image.verify(&badLine));
    QVERIFY2(
        badLine.startsWith(
            QStringLiteral("line 101 \"%1\": checksum").arg(QString::fromLatin1(line.trimmed()))),
        qPrintable(badLine));
}

QTEST_GUILESS_MAIN(TestSRecordCrossCheck)
#include "tst_srecordcrosscheck.moc"
