// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The picture maths behind the focus views, without a window: the Laplacian
// view, the zoom crop and the sharpness figures (the variance of the signed
// Laplacian over the crop and over the whole picture).
#include "simcamera.h"
#include "steppicture.h"
#include "vision/focusfigure.h"
#include "vision/heaptuning.h"
#include "vision/laplacian.h"
#include "vision/zoomcrop.h"

#include <QtTest>

#include <cstdlib>
#include <optional>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using namespace StepPicture;

// The figures taken as a sequence; the message names the first pair out of order.
QByteArray notStrictlyFalling(const std::vector<double> &figures)
{
    for (size_t i = 1; i < figures.size(); ++i)
        if (!(figures[i] < figures[i - 1]))
            return QStringLiteral("level %1: %2, level %3: %4")
                .arg(i - 1)
                .arg(figures[i - 1])
                .arg(i)
                .arg(figures[i])
                .toLatin1();
    return QByteArray();
}

constexpr double None = -1.0;

struct Value
{
    int x;
    int y;
    int value;
};

} // namespace

Q_DECLARE_METATYPE(QList<Value>)

class TestFocusViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void laplacianView_data();
    void laplacianView();
    void laplacianIsSigned();
    void laplacianOfNullPicture();

    void zoomCrop_data();
    void zoomCrop();
    void cropOfSmallPicture();

    void figures_data();
    void figures();
    void figureFallsWithBlur_data();
    void figureFallsWithBlur();

    void frameBuffersStayInHeap();

private:
    // The simulator's chart at each of its blur levels, sharp first.
    std::vector<QImage> levels;
};

void TestFocusViews::initTestCase()
{
    HeapTuning::keepFrameBuffersInHeap();
    const QImage chart = SimCamera::chart();
    for (int level = 0; level < SimCamera::Levels; ++level)
        levels.push_back(SimCamera::blurred(chart, level));
}

void TestFocusViews::laplacianView_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QList<Value>>("nonZero");

    // The 3 x 3 aperture's kernel is 2 0 2 / 0 -8 0 / 2 0 2.
    const QSize size(160, 120);
    QImage dot = uniform(qRgb(0, 0, 0), size);
    dot.setPixel(80, 60, qRgb(20, 20, 20));
    QTest::newRow("bright pixel")
        << dot
        << QList<Value> {{80, 60, 160}, {79, 59, 40}, {81, 59, 40}, {79, 61, 40}, {81, 61, 40}};

    QImage bright = uniform(qRgb(0, 0, 0), size);
    bright.setPixel(80, 60, qRgb(50, 50, 50));
    QTest::newRow("saturated")
        << bright
        << QList<Value> {{80, 60, 255}, {79, 59, 100}, {81, 59, 100}, {79, 61, 100}, {81, 61, 100}};

    // Reflected border without repeating the edge pixel: the corner sees the
    // pixel at (1, 1) through all four diagonals.
    QImage corner = uniform(qRgb(0, 0, 0), size);
    corner.setPixel(1, 1, qRgb(20, 20, 20));
    QTest::newRow("border") << corner
                            << QList<Value> {
                                   {0, 0, 160}, {2, 0, 80}, {0, 2, 80}, {2, 2, 40}, {1, 1, 160}};

    auto stepEdge = [&](QRgb colour) {
        QImage picture = uniform(qRgb(0, 0, 0), size);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 80; x < size.width(); ++x)
                picture.setPixel(x, y, colour);
        return picture;
    };
    auto edgeColumns = [&](int value) {
        QList<Value> values;
        for (int y = 0; y < size.height(); ++y)
            values << Value {79, y, value} << Value {80, y, value};
        return values;
    };
    QTest::newRow("grey step") << stepEdge(qRgb(40, 40, 40)) << edgeColumns(160);
    // The grey conversion takes the first (blue) channel of the 32-bit picture
    // with red's weight: blue 200 is grey 60 (0.299 x 200), red 200 is grey 23.
    QTest::newRow("blue step") << stepEdge(qRgb(0, 0, 200)) << edgeColumns(240);
    QTest::newRow("red step") << stepEdge(qRgb(200, 0, 0)) << edgeColumns(92);
    QTest::newRow("green step") << stepEdge(qRgb(0, 50, 0)) << edgeColumns(116);

    // An indexed picture counts by the colours its indices stand for.
    QImage indexed(size, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(0, 0, 200)});
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            indexed.setPixel(x, y, x < 80 ? 0 : 1);
    QTest::newRow("indexed") << indexed << edgeColumns(240);
}

// The view is an 8-bit grey picture of the absolute values, at the
// picture's own size.
void TestFocusViews::laplacianView()
{
    QFETCH(QImage, picture);
    QFETCH(QList<Value>, nonZero);

    const QImage view = Laplacian::view(Laplacian::of(picture));
    QCOMPARE(view.format(), QImage::Format_Grayscale8);
    const QImage image = view.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), picture.size());
    QImage expected(picture.size(), QImage::Format_RGB32);
    expected.fill(qRgb(0, 0, 0));
    for (const Value &v : nonZero)
        expected.setPixel(v.x, v.y, qRgb(v.value, v.value, v.value));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != expected.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("(%1, %2): %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(qRed(image.pixel(x, y)))
                                     .arg(qRed(expected.pixel(x, y)))));
}

// The figures are taken from the signed values, which the view folds
// together and clips at 255.
void TestFocusViews::laplacianIsSigned()
{
    QImage picture = step(8, QSize(16, 4));
    picture.setPixel(3, 2, qRgb(100, 100, 100));
    const cv::Mat laplacian = Laplacian::of(picture);
    QCOMPARE(laplacian.type(), CV_16S);
    QCOMPARE(laplacian.rows, 4);
    QCOMPARE(laplacian.cols, 16);
    QCOMPARE(laplacian.at<qint16>(0, 7), qint16(160));
    QCOMPARE(laplacian.at<qint16>(0, 8), qint16(-160));
    QCOMPARE(laplacian.at<qint16>(2, 3), qint16(-800));
    QCOMPARE(laplacian.at<qint16>(1, 2), qint16(200));
}

// A picture that did not decode has no Laplacian, no view and no figure.
void TestFocusViews::laplacianOfNullPicture()
{
    const cv::Mat laplacian = Laplacian::of(QImage());
    QVERIFY(laplacian.empty());
    QVERIFY(Laplacian::view(laplacian).isNull());
    QVERIFY(!FocusFigure::of(laplacian));
    QVERIFY(!FocusFigure::within(laplacian, ZoomCrop::around(QPoint(800, 600))));
}

void TestFocusViews::zoomCrop_data()
{
    QTest::addColumn<QPoint>("center");
    QTest::addColumn<QRect>("crop");

    QTest::newRow("centre") << QPoint(800, 600) << QRect(QPoint(701, 526), QPoint(900, 675));
    QTest::newRow("top-left") << QPoint(0, 0) << QRect(QPoint(0, 0), QPoint(199, 149));
    QTest::newRow("bottom-right") << QPoint(1596, 1196)
                                  << QRect(QPoint(1400, 1050), QPoint(1599, 1199));
    QTest::newRow("left edge") << QPoint(40, 600) << QRect(QPoint(0, 526), QPoint(199, 675));
    QTest::newRow("bottom edge") << QPoint(800, 1160)
                                 << QRect(QPoint(701, 1050), QPoint(900, 1199));
    // The last centres whose crop fits, and the first that are pushed back.
    QTest::newRow("fits at the right")
        << QPoint(1499, 1124) << QRect(QPoint(1400, 1050), QPoint(1599, 1199));
    QTest::newRow("pushed back at the right")
        << QPoint(1500, 1125) << QRect(QPoint(1400, 1050), QPoint(1599, 1199));
    QTest::newRow("fits at the left") << QPoint(99, 74) << QRect(QPoint(0, 0), QPoint(199, 149));
    QTest::newRow("one in from the left")
        << QPoint(100, 75) << QRect(QPoint(1, 1), QPoint(200, 150));
    QTest::newRow("outside the frame")
        << QPoint(-300, 5000) << QRect(QPoint(0, 1050), QPoint(199, 1199));
}

// Always the whole 200 x 150 crop, inside the 1600 x 1200 frame.
void TestFocusViews::zoomCrop()
{
    QFETCH(QPoint, center);
    QFETCH(QRect, crop);
    QCOMPARE(ZoomCrop::around(center), crop);
    QCOMPARE(crop.size(), QSize(ZoomCrop::Width, ZoomCrop::Height));
}

// Past a picture smaller than the frame the crop is zero bits; the part
// inside is the picture's.
void TestFocusViews::cropOfSmallPicture()
{
    const QImage picture = uniform(qRgb(200, 200, 200), QSize(800, 600));
    const QImage beyond = ZoomCrop::of(picture, QPoint(1596, 1196));
    QCOMPARE(beyond.size(), QSize(200, 150));
    QCOMPARE(beyond.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(beyond.pixel(199, 149), qRgb(0, 0, 0));

    // (701, 526)-(900, 675): columns up to 799 and rows up to 599 lie in it.
    const QImage straddling = ZoomCrop::of(picture, QPoint(800, 600));
    QCOMPARE(straddling.size(), QSize(200, 150));
    QCOMPARE(straddling.pixel(98, 73), qRgb(200, 200, 200));
    QCOMPARE(straddling.pixel(99, 73), qRgb(0, 0, 0));
    QCOMPARE(straddling.pixel(98, 74), qRgb(0, 0, 0));
}

void TestFocusViews::figures_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QPoint>("zoomPoint");
    QTest::addColumn<double>("cropFigure");
    QTest::addColumn<double>("wholeFigure");

    const QPoint centre(800, 600);
    QTest::newRow("flat grey") << uniform(qRgb(128, 128, 128)) << centre << 0.0 << 0.0;
    QTest::newRow("flat white") << uniform(qRgb(255, 255, 255)) << centre << 0.0 << 0.0;
    QTest::newRow("flat black") << uniform(qRgb(0, 0, 0)) << centre << 0.0 << 0.0;
    QTest::newRow("flat colour, small")
        << uniform(qRgb(10, 200, 30), QSize(64, 48)) << centre << None << 0.0;
    // The crop at the centre runs from column 701 to 900 and row 526 to 675.
    QTest::newRow("step in the crop")
        << step(800) << centre << stepVariance(150, 200, 150) << stepVariance(1200, 1600, 1200);
    QTest::newRow("step beside the crop")
        << step(300) << centre << 0.0 << stepVariance(1200, 1600, 1200);
    QTest::newRow("step in a crop moved to it")
        << step(300) << QPoint(250, 100) << stepVariance(150, 200, 150)
        << stepVariance(1200, 1600, 1200);
    // Of the crop (701, 526)-(900, 675) a picture of 800 x 600 holds
    // (701, 526)-(799, 599): 99 x 74 pixels.
    QTest::newRow("picture holding part of the crop")
        << step(750, QSize(800, 600)) << centre << stepVariance(74, 99, 74)
        << stepVariance(600, 800, 600);
    QTest::newRow("picture holding none of the crop")
        << step(400, QSize(800, 600)) << QPoint(1500, 1100) << None << stepVariance(600, 800, 600);
}

// Exact figures: the variance of the signed Laplacian (the absolute value
// would shift the mean and give less) over the crop's place in the picture.
void TestFocusViews::figures()
{
    QFETCH(QImage, picture);
    QFETCH(QPoint, zoomPoint);
    QFETCH(double, cropFigure);
    QFETCH(double, wholeFigure);

    const cv::Mat laplacian = Laplacian::of(picture);
    const std::optional<double> whole = FocusFigure::of(laplacian);
    QVERIFY(whole);
    QCOMPARE(*whole, wholeFigure);
    const std::optional<double> crop = FocusFigure::within(laplacian, ZoomCrop::around(zoomPoint));
    if (cropFigure == None) {
        QVERIFY(!crop);
    } else {
        QVERIFY(crop);
        QCOMPARE(*crop, cropFigure);
    }
}

void TestFocusViews::figureFallsWithBlur_data()
{
    QTest::addColumn<bool>("whole");
    QTest::newRow("crop at the centre") << false;
    QTest::newRow("whole picture") << true;
}

void TestFocusViews::figureFallsWithBlur()
{
    QFETCH(bool, whole);

    std::vector<double> figures;
    for (const QImage &picture : levels) {
        const cv::Mat laplacian = Laplacian::of(picture);
        const std::optional<double> figure = whole
            ? FocusFigure::of(laplacian)
            : FocusFigure::within(laplacian, ZoomCrop::around(QPoint(800, 600)));
        QVERIFY(figure);
        figures.push_back(*figure);
    }
    const QByteArray fault = notStrictlyFalling(figures);
    QVERIFY2(fault.isEmpty(), fault.constData());
    QVERIFY(figures.back() > 0.0);
}

// Freeing a picture's pixels must not hand them back to the system, or the
// next frame faults every page in again. 24 MB is more than any buffer this
// process freed before, so glibc's own sliding threshold (which rises to the
// largest mapping freed) cannot pass for the tuning.
#if defined(__SANITIZE_ADDRESS__)
#define LENSIVO_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LENSIVO_OWN_ALLOCATOR 1
#endif
#endif

void TestFocusViews::frameBuffersStayInHeap()
{
#ifdef LENSIVO_OWN_ALLOCATOR
    QSKIP("AddressSanitizer replaces glibc's allocator, which the heap tuning is for");
#elif defined(__GLIBC__)
    const struct mallinfo2 before = mallinfo2();
    struct mallinfo2 during;
    {
        QImage picture(4000, 1500, QImage::Format_RGB32);
        QVERIFY(!picture.isNull());
        picture.fill(Qt::gray);
        during = mallinfo2();
    }
    const struct mallinfo2 after = mallinfo2();
    QCOMPARE(during.hblks, before.hblks);
    QVERIFY(during.uordblks >= before.uordblks + 24000000);
    QCOMPARE(after.arena, during.arena);
#else
    QSKIP("the heap tuning is for glibc's allocator");
#endif
}

QTEST_GUILESS_MAIN(TestFocusViews)
#include "tst_focusviews.moc"
