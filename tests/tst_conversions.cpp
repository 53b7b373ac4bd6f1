// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The conversions between pictures and matrices, in both directions.
#include "vision/matconversion.h"

#include <QtTest>

#include <opencv2/core.hpp>

namespace {

// Converts small pictures and matrices with Kvx::QImageToCvMat and Kvx::cvMatToQImage and compares
// type, size and raw bytes with values worked out by hand. Each slot ending in _data fills a
// table, and Qt Test then runs the slot of the same name without that ending once per row.
// Pictures come mainly from smallPicture, and matBytes reads one matrix element back as bytes, so
// channel order is tested and not just colour. Warnings that a conversion must print are announced
// before the call.
const char CloningWarning[] = "Kvx::QImageToCvMat() - Conversion requires cloning so we don't "
                              "modify the original QImage data";

// Three pixels per row (so rows are padded for the 24-bit format) and two rows,
// every pixel a different colour.
QImage smallPicture(QImage::Format format)
{
    // Painted in a 32-bit format, where setPixel takes a colour; in an indexed format it would
    // take a palette index. In the 24-bit format a row needs 3 * 3 = 9 bytes and is padded to 12.
    QImage argb(3, 2, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(10, 20, 30, 255));
    argb.setPixel(1, 0, qRgba(40, 50, 60, 255));
    argb.setPixel(2, 0, qRgba(70, 80, 90, 255));
    argb.setPixel(0, 1, qRgba(100, 110, 120, 255));
    argb.setPixel(1, 1, qRgba(130, 140, 150, 255));
    argb.setPixel(2, 1, qRgba(160, 170, 180, 255));
    return argb.convertToFormat(format);
}

QByteArray matBytes(const cv::Mat &mat, int row, int col)
{
    // ptr applies the row step of the matrix, padding included, and elemSize counts all channels:
    // column 2 of a CV_8UC3 row starts at byte 6.
    const uchar *pixel = mat.ptr<uchar>(row) + col * mat.elemSize();
    return QByteArray(reinterpret_cast<const char *>(pixel), int(mat.elemSize()));
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    // A value above 127 may become a negative char, but its bits stay the same: 180 is kept as
    // 0xB4.
    for (int value : values)
        result.append(char(value));
    return result;
}

} // namespace

class TestConversions : public QObject
{
    Q_OBJECT

private slots:
    void imageToMat_data();
    void imageToMat();
    void imageToMatSharing_data();
    void imageToMatSharing();
    void imageToMatIndexedKeepsIndices();
    void imageToMatOtherFormats_data();
    void imageToMatOtherFormats();
    void imageToMatNullPicture();

    void matToImage_data();
    void matToImage();
    void matToImageUnhandledType_data();
    void matToImageUnhandledType();
};

void TestConversions::imageToMat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("firstPixel");
    QTest::addColumn<QByteArray>("lastPixel");

    // Bytes are listed in memory order, blue first: the pixel qRgba(10, 20, 30, 255) lies in
    // memory as 30, 20, 10, 255.
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32) << CV_8UC4 << bytes({30, 20, 10, 255})
                            << bytes({180, 170, 160, 255});
    // Every test pixel has alpha 255, so premultiplying leaves the colours unchanged.
    QTest::newRow("ARGB32 premultiplied")
        << int(QImage::Format_ARGB32_Premultiplied) << CV_8UC4 << bytes({30, 20, 10, 255})
        << bytes({180, 170, 160, 255});
    QTest::newRow("RGB32 drops alpha")
        << int(QImage::Format_RGB32) << CV_8UC3 << bytes({30, 20, 10}) << bytes({180, 170, 160});
    QTest::newRow("RGB888 swapped")
        << int(QImage::Format_RGB888) << CV_8UC3 << bytes({30, 20, 10}) << bytes({180, 170, 160});
}

void TestConversions::imageToMat()
{
    QFETCH(int, format);
    QFETCH(int, type);
    QFETCH(QByteArray, firstPixel);
    QFETCH(QByteArray, lastPixel);

    const QImage picture = smallPicture(QImage::Format(format));
    const cv::Mat mat = Kvx::QImageToCvMat(picture, true);
    QCOMPARE(mat.type(), type);
    QCOMPARE(mat.rows, 2);
    QCOMPARE(mat.cols, 3);
    QCOMPARE(matBytes(mat, 0, 0), firstPixel);
    QCOMPARE(matBytes(mat, 1, 2), lastPixel);
    // With cloning requested the matrix needs its own pixels, even for formats that could be
    // shared.
    QVERIFY(mat.data != picture.constBits());
}

void TestConversions::imageToMatSharing_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("shares");
    QTest::addColumn<bool>("warns");
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32) << true << false;
    QTest::newRow("ARGB32 premultiplied")
        << int(QImage::Format_ARGB32_Premultiplied) << true << false;
    QTest::newRow("Indexed8") << int(QImage::Format_Indexed8) << true << false;
    // These two need a byte dropped or swapped per pixel, so the pixels are copied although
    // sharing was asked for, and a warning says so.
    QTest::newRow("RGB32") << int(QImage::Format_RGB32) << false << true;
    QTest::newRow("RGB888") << int(QImage::Format_RGB888) << false << true;
    QTest::newRow("RGB16") << int(QImage::Format_RGB16) << false << false;
}

void TestConversions::imageToMatSharing()
{
    QFETCH(int, format);
    QFETCH(bool, shares);
    QFETCH(bool, warns);

    const QImage picture = smallPicture(QImage::Format(format));
    // An announced message that never arrives fails the test, so this is done only for the rows
    // that warn.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, CloningWarning);
    const cv::Mat mat = Kvx::QImageToCvMat(picture, false);
    QCOMPARE(mat.data == picture.constBits(), shares);
    // A shared matrix must adopt the picture's stride: three Indexed8 pixels occupy 4 bytes, and a
    // step of 3 would shift the second row.
    if (shares)
        QCOMPARE(mat.step[0], size_t(picture.bytesPerLine()));
    QCOMPARE(mat.rows, 2);
    QCOMPARE(mat.cols, 3);
}

void TestConversions::imageToMatIndexedKeepsIndices()
{
    QImage picture(3, 2, QImage::Format_Indexed8);
    picture.setColorTable({qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200)});
    // Row 0 gets the indices 0, 1, 2 and row 1 gets 1, 2, 0, hence the 0 expected at row 1, column
    // 2.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            picture.setPixel(x, y, uint((x + y) % 3));
    const cv::Mat mat = Kvx::QImageToCvMat(picture, true);
    QCOMPARE(mat.type(), CV_8UC1);
    QVERIFY(mat.data != picture.constBits());
    QCOMPARE(matBytes(mat, 0, 0), bytes({0}));
    QCOMPARE(matBytes(mat, 0, 2), bytes({2}));
    QCOMPARE(matBytes(mat, 1, 2), bytes({0}));
}

void TestConversions::imageToMatOtherFormats_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QByteArray>("pixel");

    QImage grey(3, 2, QImage::Format_Grayscale8);
    grey.fill(77);
    QTest::newRow("Grayscale8") << grey << bytes({77, 77, 77});
    QImage rgb16(3, 2, QImage::Format_RGB16);
    rgb16.fill(QColor(255, 0, 0));
    // Full red survives the 5-bit channel exactly and comes back as 255, in the last of the three
    // BGR bytes.
    QTest::newRow("RGB16") << rgb16 << bytes({0, 0, 255});
    QTest::newRow("RGBA8888") << smallPicture(QImage::Format_RGBA8888) << bytes({30, 20, 10});
}

void TestConversions::imageToMatOtherFormats()
{
    QFETCH(QImage, picture);
    QFETCH(QByteArray, pixel);
    const cv::Mat mat = Kvx::QImageToCvMat(picture, false);
    QCOMPARE(mat.type(), CV_8UC3);
    QCOMPARE(mat.rows, 2);
    QCOMPARE(mat.cols, 3);
    QCOMPARE(matBytes(mat, 0, 0), pixel);
}

void TestConversions::imageToMatNullPicture()
{
    QVERIFY(Kvx::QImageToCvMat(QImage(), true).empty());
    QVERIFY(Kvx::QImageToCvMat(QImage(), false).empty());
}

void TestConversions::matToImage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("format");
    QTest::addColumn<uint>("pixel");

    // The matrix is filled with 10, 20, 30, 40 in channel order: grey uses just the 10, while BGR
    // reads 30 as red.
    QTest::newRow("grey") << CV_8UC1 << int(QImage::Format_Grayscale8) << uint(qRgb(10, 10, 10));
    QTest::newRow("BGR") << CV_8UC3 << int(QImage::Format_RGB888) << uint(qRgb(30, 20, 10));
    QTest::newRow("BGRA") << CV_8UC4 << int(QImage::Format_ARGB32) << uint(qRgba(30, 20, 10, 40));
}

void TestConversions::matToImage()
{
    QFETCH(int, type);
    QFETCH(int, format);
    QFETCH(uint, pixel);

    // A window into a larger matrix, so the row step is not the row length.
    cv::Mat whole(4, 8, type, cv::Scalar(10, 20, 30, 40));
    // For CV_8UC3 the step stays 8 * 3 = 24 bytes, while a row of the window holds only 15.
    cv::Mat mat = whole(cv::Rect(1, 1, 5, 3));
    mat.ptr<uchar>(2)[4 * mat.elemSize()] = 0; // first byte of the last pixel
    const QImage image = Kvx::cvMatToQImage(mat);

    QCOMPARE(int(image.format()), format);
    QCOMPARE(image.size(), QSize(5, 3));
    QCOMPARE(uint(image.pixel(0, 0)), pixel);
    QCOMPARE(uint(image.pixel(4, 1)), pixel);
    // The first byte of this pixel went from 10 to 0 above, so a difference here proves that the
    // last row and column were read from the right place.
    QVERIFY(uint(image.pixel(4, 2)) != pixel);

    // The picture owns its pixels.
    QVERIFY(image.constBits() != mat.data);
    // The window shares memory with the larger matrix, so this also wipes mat; a picture that
    // borrowed its pixels would change too.
    whole.setTo(cv::Scalar(0, 0, 0, 0));
    QCOMPARE(uint(image.pixel(0, 0)), pixel);
}

void TestConversions::matToImageUnhandledType_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("CV_16S") << CV_16S;
    QTest::newRow("CV_32F") << CV_32F;
    QTest::newRow("CV_8UC2") << CV_8UC2;
}

void TestConversions::matToImageUnhandledType()
{
    QFETCH(int, type);
    const cv::Mat mat(4, 4, type, cv::Scalar(1));
    // The text ends in the numeric type, for instance 3 for CV_16S, so each row expects a message
    // of its own.
    QTest::ignoreMessage(
        QtWarningMsg,
        qPrintable(
            QStringLiteral("Kvx::cvMatToQImage() - cv::Mat image type not handled in switch: %1")
                .arg(type)));
    QVERIFY(Kvx::cvMatToQImage(mat).isNull());
}

QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
