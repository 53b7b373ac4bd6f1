// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The byte parsers of the family-B replies and the zero-power rewrite of
// maintenance texts, on their own: every spelling a machine or a user may
// send, and the hostile ones.
#include "behavior/capturereply.h"
#include "behavior/offsetreply.h"
#include "behavior/powerwords.h"
#include "model/machineconfig.h"
#include "simcamera.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtTest>

namespace {

// Encodes a one-colour picture in memory as a real JPEG, so picture_data() can make frames of an
// exact size, at a bound or one pixel past it, without image files.
QByteArray jpegOf(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named outright because a buffer, unlike a file, has no suffix to take it from.
    QImageWriter writer(&buffer, "JPG");
    writer.write(image);
    return bytes;
}

} // namespace

// Each parser has a pair of slots: Qt Test runs the one ending in _data first to fill the table,
// then the test itself once per row, and QFETCH finds the columns by name. A new test needs both
// names to match.
class TestReplies : public QObject
{
    Q_OBJECT

private slots:
    void powerWords_data();
    void powerWords();
    void sizeField_data();
    void sizeField();
    void picture_data();
    void picture();
    void offset_data();
    void offset();
};

void TestReplies::powerWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("zeroed");

    QTest::newRow("integer") << "G1X5S255"
                             << "G1X5S0";
    QTest::newRow("decimal") << "G1X5S1.5F100"
                             << "G1X5S0F100";
    // The digits before the point may be missing, and in the next row those after it; the point
    // goes with the number either way.
    QTest::newRow("point first") << "S.5"
                                 << "S0";
    QTest::newRow("point last") << "S5.X1"
                                << "S0X1";
    // The rewritten word takes a capital S, while the letters around it keep their case.
    QTest::newRow("lower case") << "g1x5s255"
                                << "g1x5S0";
    QTest::newRow("blank after the letter") << "G1 S 255 X5"
                                            << "G1 S0 X5";
    // Blanks between digits belong to the number. A rewrite ending at the first blank would give
    // "S0 5 5 X1" and leave digits behind.
    QTest::newRow("blanks inside the number") << "S2 5 5 X1"
                                              << "S0 X1";
    QTest::newRow("blank before the point") << "S5 .5"
                                            << "S0";
    QTest::newRow("tab after the letter") << "M3\ts\t100"
                                          << "M3\tS0";
    QTest::newRow("plus sign") << "S+255"
                               << "S0";
    QTest::newRow("minus sign") << "S-1"
                                << "S0";
    QTest::newRow("blank around the sign") << "S - 1"
                                           << "S0";
    // The '?' counts as part of the number, so the digits on both sides of it go. Stopping there
    // would leave "?55" after the S0.
    QTest::newRow("real-time character inside the number") << "S2?55"
                                                           << "S0";
    // The literal is split in two because a hex escape takes in every hex digit that follows, so
    // \x01 would otherwise swallow the 55.
    QTest::newRow("control character inside the number") << QStringLiteral("S2\x01"
                                                                           "55")
                                                         << "S0";
    QTest::newRow("zero stays zero") << "S0"
                                     << "S0";
    QTest::newRow("several words and lines") << "G0X5S500\nG1X6S1000F200\nM3 s 12.5"
                                             << "G0X5S0\nG1X6S0F200\nM3 S0";
    // A blank is dropped only where more of the number follows it; this one stands before a line
    // end and stays.
    QTest::newRow("blank after the word kept") << "S255 \nG0"
                                               << "S0 \nG0";
    // Unlike a blank, a line end closes the number: the 55 belongs to the next line and must
    // survive.
    QTest::newRow("line end ends the word") << "S2\n55"
                                            << "S0\n55";
    // Comments are not skipped, so the S word between the brackets is zeroed like one outside
    // them.
    QTest::newRow("in a comment too") << "G0X1 (S1000)"
                                      << "G0X1 (S0)";
    // An S counts as a power word only with a digit in what follows; here a letter comes next, and
    // in the next row a sign without digits.
    QTest::newRow("S without a number left alone") << "$SLP"
                                                   << "$SLP";
    QTest::newRow("sign without digits left alone") << "S-X1"
                                                    << "S-X1";
    QTest::newRow("no S word") << "G0X10Y10\nG1X20F1000\nM5"
                               << "G0X10Y10\nG1X20F1000\nM5";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("driver-power line") << "~\nM96X400Y800\nG30"
                                       << "~\nM96X400Y800\nG30";
}

void TestReplies::powerWords()
{
    QFETCH(QString, text);
    QFETCH(QString, zeroed);
    QCOMPARE(PowerWords::zeroed(text), zeroed);
}

// Refused rows expect -1, the value sizeField() puts in before the call, so a size leaking out of
// a failed parse shows up.
void TestReplies::sizeField_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("size");

    QTest::newRow("count") << QByteArray("535000") << true << qint64(535000);
    QTest::newRow("one") << QByteArray("1") << true << qint64(1);
    QTest::newRow("leading zeros") << QByteArray("000123") << true << qint64(123);
    // The bound itself is still accepted; the next row, one byte more, is the first size refused.
    QTest::newRow("the bound") << QByteArray::number(CaptureReply::MaxPictureBytes) << true
                               << CaptureReply::MaxPictureBytes;
    QTest::newRow("past the bound")
        << QByteArray::number(CaptureReply::MaxPictureBytes + 1) << false << qint64(-1);
    // Thirty digits do not fit in 64 bits, so this must be refused and not wrap round to some
    // plausible size.
    QTest::newRow("beyond any integer")
        << QByteArray("123456789012345678901234567890") << false << qint64(-1);
    QTest::newRow("letter inside") << QByteArray("12a4") << false << qint64(-1);
    QTest::newRow("zero") << QByteArray("0") << false << qint64(-1);
    QTest::newRow("negative") << QByteArray("-5") << false << qint64(-1);
    // General integer parsers often take a plus sign or white space around the number. Here the
    // field must be digits alone, hence this row and the next two.
    QTest::newRow("plus sign") << QByteArray("+5") << false << qint64(-1);
    QTest::newRow("blank") << QByteArray(" 5") << false << qint64(-1);
    QTest::newRow("carriage return") << QByteArray("5\r") << false << qint64(-1);
    QTest::newRow("decimal") << QByteArray("5.0") << false << qint64(-1);
    QTest::newRow("empty") << QByteArray() << false << qint64(-1);
    QTest::newRow("NG") << QByteArray("NG") << false << qint64(-1);
}

void TestReplies::sizeField()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, valid);
    QFETCH(qint64, size);

    qint64 parsed = -1;
    QCOMPARE(CaptureReply::parseSize(field, &parsed), valid);
    QCOMPARE(parsed, size);
}

void TestReplies::picture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("error");
    QTest::addColumn<QSize>("size");

    const QByteArray small = jpegOf(QSize(64, 48));
    const QByteArray frame = jpegOf(QSize(CaptureReply::MaxWidth, CaptureReply::MaxHeight));
    QTest::newRow("small picture") << small << int(NoCaptureError) << QSize(64, 48);
    QTest::newRow("the camera's full frame")
        << frame << int(NoCaptureError) << QSize(CaptureReply::MaxWidth, CaptureReply::MaxHeight);
    // One side over by a single pixel is enough for refusal, even though 8 rows make the picture
    // small in area.
    QTest::newRow("wider than the frame")
        << jpegOf(QSize(CaptureReply::MaxWidth + 1, 8)) << int(DataError) << QSize();
    QTest::newRow("taller than the frame")
        << jpegOf(QSize(8, CaptureReply::MaxHeight + 1)) << int(DataError) << QSize();
    // At four bytes a pixel, a picture of this claimed size would take 1.6 GB once decoded.
    QTest::newRow("header claiming 20000 x 20000")
        << SimCamera::lyingJpeg(20000, 20000) << int(DataError) << QSize();
    QTest::newRow("header claiming 0 x 0")
        << SimCamera::lyingJpeg(0, 0) << int(DataError) << QSize();
    // The last 40 bytes hold the end marker. JPEG decoders may fill in missing data and still
    // return a picture, so a shortened one has to be told apart from a whole one.
    QTest::newRow("cut off") << small.left(small.size() - 40) << int(DataError) << QSize();
    QTest::newRow("only the header") << small.left(300) << int(DataError) << QSize();
    // The picture itself is whole, yet it is refused: the data must end where the picture does.
    QTest::newRow("bytes after the picture")
        << small + QByteArray(300, '\xa5') << int(DataError) << QSize();
    QTest::newRow("no JPEG") << QByteArray("no picture at all") << int(DataError) << QSize();
    QTest::newRow("markers around nothing")
        << QByteArray("\xff\xd8\xff\xd9", 4) << int(DataError) << QSize();
    QTest::newRow("empty") << QByteArray() << int(DataError) << QSize();
    // A well-formed PNG, refused for its format and not for damage. Its pixels are never set, as
    // they play no part.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(8, 8, QImage::Format_RGB32).save(&buffer, "PNG");
    QTest::newRow("another format") << png << int(DataError) << QSize();
}

void TestReplies::picture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, error);
    QFETCH(QSize, size);

    // Starts as a real 4 x 4 picture so that the null check after a failure means something:
    // decode() must have cleared it, where an image null from the start would pass untouched.
    QImage image(4, 4, QImage::Format_RGB32);
    QCOMPARE(int(CaptureReply::decode(bytes, &image)), error);
    if (error == NoCaptureError) {
        QCOMPARE(image.size(), size);
    } else {
        QVERIFY(image.isNull());
    }
}

// Refused rows expect -7.0, which offset() stores before the call. White space around the number
// is allowed here, unlike in the size field.
void TestReplies::offset_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");

    const double bound = MachineConfig::MaxOffsetMm;
    QTest::newRow("two decimals") << QByteArray("5.00") << true << 5.0;
    QTest::newRow("negative") << QByteArray("-3.25") << true << -3.25;
    QTest::newRow("white space around") << QByteArray(" 1.5\r") << true << 1.5;
    QTest::newRow("tab") << QByteArray("\t-2 ") << true << -2.0;
    QTest::newRow("the bound") << QByteArray::number(bound) << true << bound;
    QTest::newRow("minus the bound") << QByteArray::number(-bound) << true << -bound;
    // Fixed notation with two decimals keeps the extra 0.01 in the text, so the line really lies
    // past the bound.
    QTest::newRow("past the bound") << QByteArray::number(bound + 0.01, 'f', 2) << false << -7.0;
    // This is a finite double, so reading the number succeeds and the range has to refuse it;
    // 1e999 below is too large for a double at all.
    QTest::newRow("1e300") << QByteArray("1e300") << false << -7.0;
    QTest::newRow("-1e300") << QByteArray("-1e300") << false << -7.0;
    QTest::newRow("1e999") << QByteArray("1e999") << false << -7.0;
    // Every ordering comparison with NaN is false, so a check asking only whether the value
    // exceeds the bound would let it through.
    QTest::newRow("nan") << QByteArray("nan") << false << -7.0;
    QTest::newRow("NaN") << QByteArray("NaN") << false << -7.0;
    QTest::newRow("inf") << QByteArray("inf") << false << -7.0;
    QTest::newRow("-inf") << QByteArray("-inf") << false << -7.0;
    QTest::newRow("infinity") << QByteArray("infinity") << false << -7.0;
    QTest::newRow("NG") << QByteArray("NG") << false << -7.0;
    QTest::newRow("empty") << QByteArray() << false << -7.0;
    QTest::newRow("blank") << QByteArray("  ") << false << -7.0;
    QTest::newRow("comma") << QByteArray("5,00") << false << -7.0;
    QTest::newRow("text after") << QByteArray("3.0mm") << false << -7.0;
}

void TestReplies::offset()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(double, value);

    double parsed = -7.0;
    QCOMPARE(OffsetReply::parse(line, &parsed), valid);
    QCOMPARE(parsed, value);
}

// Runs without a GUI application, so no display is needed; QImage and its readers and writers work
// without one.
QTEST_GUILESS_MAIN(TestReplies)
#include "tst_replies.moc"
