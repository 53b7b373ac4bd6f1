// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// A scan of the bed kept as a picture and its placement file: written and
// read back pixel for pixel with its place, calibration and time, and bad
// pairs (a missing or malformed placement file, numbers out of range, a
// picture too large or not a picture) refused with their reason and the
// scan held before kept.

#include "vision/bedscanfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds the same scan at each call, so a test can compare against a fresh sample() instead of
// keeping a copy.
BedScanFile sample()
{
    BedScanFile scan;
    scan.image = QImage(40, 30, QImage::Format_ARGB32);
    // Each colour channel passes 255 and wraps somewhere: at x = 39 red is 273 % 256 = 17, and at
    // y = 29 green is 319 % 256 = 63. Swapped channels or axes therefore show up in the
    // comparison.
    for (int y = 0; y < scan.image.height(); ++y)
        for (int x = 0; x < scan.image.width(); ++x)
            // Some pixels not scanned (alpha 0), the rest of every shade.
            scan.image.setPixel(x, y,
                                x < 5 ? qRgba(0, 0, 0, 0)
                                      : qRgba((x * 7) % 256, (y * 11) % 256, (x * y) % 256, 255));
    scan.mmPerPixel = 0.1;
    // One coordinate is negative and both have fractions, so a lost sign or rounding to whole
    // millimetres fails roundTrip().
    scan.lowerLeft = QPointF(12.5, -3.25);
    // The spaces and brackets matter: the text has to come back whole, not just its first word.
    scan.calibration = QStringLiteral("camera fit 2026-12-17 (0.08 mm)");
    scan.made = QDateTime(QDate(2026, 12, 18), QTime(4, 50, 7), Qt::UTC);
    return scan;
}

// A check that fails in here marks the test as failed but returns only from this helper; the
// calling test runs on.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), qint64(text.size()));
}

const QByteArray GoodPlacement
    = "lensivo-bed-scan 1\nmm-per-pixel 0.1\nlower-left-x-mm 0\n"
      "lower-left-y-mm 0\ncalibration fit A\nmade 2026-12-18T04:50:00Z\n";

} // namespace

class TestBedScanFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void badPairs_data();
    void badPairs();
    void oversizedPicture();

private:
    // Shared by all tests of the run, so each uses file names of its own; the directory goes when
    // the test object does.
    QTemporaryDir dir;
};

void TestBedScanFile::roundTrip()
{
    const BedScanFile saved = sample();
    const QString path = dir.filePath(QStringLiteral("bed one.png"));
    QString error;
    QVERIFY2(saved.save(path, &error), qPrintable(error));
    // The name is spelled out rather than taken from placementPathOf(), so a change to the naming
    // rule fails here.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("bed one.scan.txt"))));

    BedScanFile read;
    QVERIFY2(read.load(path, &error), qPrintable(error));
    QCOMPARE(read.image.size(), saved.image.size());
    for (int y = 0; y < saved.image.height(); ++y)
        for (int x = 0; x < saved.image.width(); ++x) {
            const QRgb want = saved.image.pixel(x, y);
            const QRgb got = read.image.pixel(x, y);
            QCOMPARE(qAlpha(got), qAlpha(want));
            // A fully transparent pixel shows no colour, so only its alpha has to survive.
            if (qAlpha(want) != 0)
                QCOMPARE(got, want);
        }
    QCOMPARE(read.mmPerPixel, saved.mmPerPixel);
    QCOMPARE(read.lowerLeft, saved.lowerLeft);
    QCOMPARE(read.calibration, saved.calibration);
    QCOMPARE(read.made, saved.made);
    // 40 × 30 pixels at 0.1 mm give 4.0 × 3.0 mm, starting at the lower left corner.
    QCOMPARE(read.area(), QRectF(12.5, -3.25, 4.0, 3.0));
}

void TestBedScanFile::badPairs_data()
{
    QTest::addColumn<QByteArray>("placement");
    QTest::addColumn<bool>("writePlacement");
    QTest::addColumn<bool>("pictureIsText");
    // Only a part of the error message; badPairs() looks for it with contains().
    QTest::addColumn<QString>("reason");

    QTest::newRow("no placement file") << QByteArray() << false << false << "cannot be read";
    QTest::newRow("not ours") << QByteArray("P5\n40 30\n255\n") << true << false
                              << "not one Lensivo writes (line 1)";
    QTest::newRow("unknown key") << QByteArray(GoodPlacement + "scale 3\n") << true << false
                                 << "not one Lensivo writes (line 7)";
    // The second value would be valid by itself; the repetition is what gets refused.
    QTest::newRow("key twice") << QByteArray(GoodPlacement + "mm-per-pixel 0.2\n") << true << false
                               << "not one Lensivo writes (line 7)";
    // replace() works in place, so each row edits its own copy of the constant.
    QTest::newRow("no scale") << QByteArray(GoodPlacement).replace("mm-per-pixel 0.1\n", "") << true
                              << false << "gives no mm-per-pixel";
    QTest::newRow("scale not a number") << QByteArray(GoodPlacement).replace("0.1", "a tenth")
                                        << true << false << "gives mm-per-pixel out of range";
    // Comparisons with NaN are false, so a check asking only "too small or too large" would let it
    // pass.
    QTest::newRow("scale nan") << QByteArray(GoodPlacement).replace("0.1", "nan") << true << false
                               << "gives mm-per-pixel out of range";
    QTest::newRow("scale zero") << QByteArray(GoodPlacement).replace("0.1", "0") << true << false
                                << "gives mm-per-pixel out of range";
    QTest::newRow("scale huge") << QByteArray(GoodPlacement).replace("0.1", "1e6") << true << false
                                << "gives mm-per-pixel out of range";
    // The key is part of the replaced text because a bare "0" occurs in many places. The number is
    // finite, so it is the range that refuses it.
    QTest::newRow("corner far off")
        << QByteArray(GoodPlacement).replace("lower-left-x-mm 0", "lower-left-x-mm -1e300") << true
        << false << "gives lower-left-x-mm out of range";
    QTest::newRow("corner inf")
        << QByteArray(GoodPlacement).replace("lower-left-y-mm 0", "lower-left-y-mm inf") << true
        << false << "gives lower-left-y-mm out of range";
    QTest::newRow("no time") << QByteArray(GoodPlacement).replace("made 2026-12-18T04:50:00Z\n", "")
                             << true << false << "gives no made";
    QTest::newRow("time not a time")
        << QByteArray(GoodPlacement).replace("2026-12-18T04:50:00Z", "yesterday") << true << false
        << "gives made out of range";
    QTest::newRow("no calibration") << QByteArray(GoodPlacement).replace("calibration fit A\n", "")
                                    << true << false << "gives no calibration";
    // One character over the limit.
    QTest::newRow("calibration too long")
        << QByteArray(GoodPlacement)
               .replace("fit A", QByteArray(BedScanFile::MaxCalibrationLength + 1, 'c'))
        << true << false << "gives calibration out of range";
    // The newlines alone fill the limit, and the valid lines before them push the file over it.
    QTest::newRow("placement file too large")
        << QByteArray(GoodPlacement + QByteArray(BedScanFile::MaxPlacementBytes, '\n')) << true
        << false << "larger than 4096 bytes";
    QTest::newRow("picture not a PNG")
        << GoodPlacement << true << true << "the scan picture cannot be read";
}

void TestBedScanFile::badPairs()
{
    QFETCH(QByteArray, placement);
    QFETCH(bool, writePlacement);
    QFETCH(bool, pictureIsText);
    QFETCH(QString, reason);

    // The row's name becomes the file name, so names must be unique and free of characters a file
    // name cannot hold.
    const QString path = dir.filePath(QStringLiteral("%1.png").arg(QTest::currentDataTag()));
    if (pictureIsText)
        writeText(path, "this is no picture\n");
    else
        QVERIFY(sample().save(path, nullptr));
    // save() has written a valid placement file too; it has to go, or the row without one would
    // find it.
    QFile::remove(BedScanFile::placementPathOf(path));
    if (writePlacement)
        writeText(BedScanFile::placementPathOf(path), placement);

    // A scan held before stays as it was.
    BedScanFile held = sample();
    QString error;
    QVERIFY(!held.load(path, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(held.image, sample().image);
    QCOMPARE(held.lowerLeft, sample().lowerLeft);
    QCOMPARE(held.calibration, sample().calibration);
}

// A picture whose header promises more than the limit is refused before it
// is decoded; one just under it is read.
void TestBedScanFile::oversizedPicture()
{
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    // 4100 × 4100 pixels take 67 240 000 bytes decoded: over 64 MiB. A
    // one-colour picture compresses to a small file.
    QImage huge(4100, 4100, QImage::Format_Grayscale8);
    huge.fill(0);
    QVERIFY(huge.save(path, "png"));
    writeText(BedScanFile::placementPathOf(path), GoodPlacement);
    BedScanFile scan;
    QString error;
    QVERIFY(!scan.load(path, &error));
    QVERIFY2(error.contains(QStringLiteral("4100 × 4100 pixels")), qPrintable(error));
    // The scan was empty before the refused load and must still be.
    QVERIFY(scan.image.isNull());

    // 4000 × 4000 pixels at the same 4 bytes each take 64 000 000 bytes, under the 67 108 864 of
    // 64 MiB. The picture replaces the huge one at the same path and the placement file stays, so
    // only the size differs between the two loads.
    QImage fits(4000, 4000, QImage::Format_Grayscale8);
    fits.fill(128);
    QVERIFY(fits.save(path, "png"));
    QVERIFY2(scan.load(path, &error), qPrintable(error));
    QCOMPARE(scan.image.size(), QSize(4000, 4000));
    // 4000 pixels at GoodPlacement's 0.1 mm are 400 mm.
    QCOMPARE(scan.area(), QRectF(0, 0, 400, 400));
}

// The Q_OBJECT class is defined in this .cpp, so the .moc include has to follow it.
QTEST_MAIN(TestBedScanFile)
#include "tst_bedscanfile.moc"
