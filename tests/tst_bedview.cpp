// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The bed view: how it maps millimetres to the widget (fitting the bed or
// the job, zooming around the pointer, dragging), what its picture shows
// (travel faint, work dark, the done part in its own colour, what leaves the
// bed in red, the head marker), and that colouring done moves one frame at a
// time gives the same picture as drawing them done at once.
#include "app/bedview.h"
#include "job/toolpathparser.h"

#include <QtTest>

#include <cmath>
#include <functional>

namespace {

const QSize ViewSize(400, 300);

QSharedPointer<const ToolPath> pathOf(const QByteArray &text)
{
    ToolPathParser parser(text.constData(), text.size());
    if (!parser.parseAll())
        qFatal("%s", qPrintable(parser.errorMessage()));
    return QSharedPointer<const ToolPath>(new ToolPath(parser.takePath()));
}

// Two burning lines across a 100 x 75 mm bed, joined by travel moves.
const QByteArray TwoLines = "G0 X10 Y10\nG1 X90 Y10 S1000 F600\nG0 X10 Y60\nG1 X90 Y60\n";

// 40 scan lines of 150 short moves with changing power, on a 70 x 30 mm bed.
QByteArray rasterJob()
{
    QByteArray job = "G0 X5 Y5\nF3000\n";
    for (int row = 0; row < 40; ++row) {
        job += "G0 X5 Y" + QByteArray::number(5 + row * 0.5) + "\n";
        for (int i = 1; i <= 150; ++i)
            job += "G1 X" + QByteArray::number(5 + i * 0.4) + " S"
                + QByteArray::number((i * 7 + row) % 256) + "\n";
    }
    return job;
}

void showView(BedView &view)
{
    view.resize(ViewSize);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!view.isDrawing());
}

bool anyPixelNear(const QImage &picture, const QPointF &at, const std::function<bool(QRgb)> &is)
{
    const int x = int(std::floor(at.x()));
    const int y = int(std::floor(at.y()));
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (picture.valid(x + dx, y + dy) && is(picture.pixel(x + dx, y + dy)))
                return true;
        }
    }
    return false;
}

bool isWork(QRgb c)
{
    return qBlue(c) > qRed(c) + 20 && qGray(c) < 110;
}

// Burnt orange, light or dark.
bool isDone(QRgb c)
{
    return qRed(c) > qBlue(c) + 60 && qGreen(c) > qBlue(c) + 20;
}

bool isOffBed(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80;
}

bool isTravel(QRgb c)
{
    return qBlue(c) > qRed(c) + 10 && qGray(c) > 180;
}

bool isHead(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 120 && qBlue(c) < 120;
}

bool near(const QPointF &a, const QPointF &b)
{
    return std::fabs(a.x() - b.x()) < 1e-9 && std::fabs(a.y() - b.y()) < 1e-9;
}

} // namespace

class TestBedView : public QObject
{
    Q_OBJECT

private slots:
    void workAreas();
    void fitBed_data();
    void fitBed();
    void fitJob_data();
    void fitJob();
    void zoomKeepsThePointUnderThePointer_data();
    void zoomKeepsThePointUnderThePointer();
    void wheelAndDrag();
    void framingFollowsResize();
    void jobLeavesBed_data();
    void jobLeavesBed();
    void pictureShowsTravelWorkAndOffBed();
    void placedJobDrawnWhereItLies();
    void followingColoursTheDonePartAndMovesTheMarker();
    void doneFrameByFrameEqualsDoneAtOnce();
    void goingBackDrawsAgain();
};

void TestBedView::workAreas()
{
    QCOMPARE(BedView::workAreaOf(FirmType::TarvikLaserMini), QSizeF(300, 230));
    QCOMPARE(BedView::workAreaOf(FirmType::TarvikLaserCo2), QSizeF(600, 440));
    QCOMPARE(BedView::workAreaOf(FirmType::TarvikLaserDS), QSizeF(1050, 630));
    QCOMPARE(BedView::workAreaOf(FirmType::VovereZarid), QSizeF(300, 198));
    QCOMPARE(BedView::largestWorkArea(), QSizeF(1050, 630));

    BedView view;
    QVERIFY(view.workAreaAssumed());
    QCOMPARE(view.workArea(), QSizeF(1050, 630));
    QVERIFY(view.workAreaNote().contains("1050 × 630 mm"));
    view.setWorkArea(BedView::workAreaOf(FirmType::VovereZarid));
    QVERIFY(!view.workAreaAssumed());
    QCOMPARE(view.workArea(), QSizeF(300, 198));
    QCOMPARE(view.workAreaNote(), QString());
    view.setWorkArea(QSizeF(-1, 5));
    QVERIFY(view.workAreaAssumed());
    QCOMPARE(view.workArea(), QSizeF(1050, 630));
}

// The bed fills the room left by the margins along one side, centred, with
// its origin at the lower left.
void TestBedView::fitBed_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<double>("scale");

    QTest::newRow("width bound") << QSize(400, 300) << QSizeF(300, 198) << 368.0 / 300;
    QTest::newRow("height bound") << QSize(600, 300) << QSizeF(300, 198) << 268.0 / 198;
    QTest::newRow("tall widget") << QSize(250, 600) << QSizeF(1050, 630) << 218.0 / 1050;
}

void TestBedView::fitBed()
{
    QFETCH(QSize, widget);
    QFETCH(QSizeF, area);
    QFETCH(double, scale);

    BedView view;
    view.setWorkArea(area);
    view.resize(widget);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.fitBed();
    QVERIFY(std::fabs(view.scale() - scale) < 1e-12);
    const QPointF lowerLeft = view.toWidget(QPointF(0, 0));
    const QPointF upperRight = view.toWidget(QPointF(area.width(), area.height()));
    QVERIFY(near((lowerLeft + upperRight) / 2, QPointF(widget.width(), widget.height()) / 2));
    QVERIFY(lowerLeft.x() >= BedView::FitMargin - 1e-9);
    QVERIFY(lowerLeft.y() <= widget.height() - BedView::FitMargin + 1e-9);
    QVERIFY(upperRight.y() < lowerLeft.y());
    QVERIFY(near(view.toBed(lowerLeft), QPointF(0, 0)));
    QVERIFY(near(view.toBed(upperRight), QPointF(area.width(), area.height())));
}

void TestBedView::fitJob_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QRectF>("framed");

    QTest::newRow("burning part, not the travel from the origin")
        << QByteArray("G0 X50 Y20\nG1 X150 Y70 S10 F100\n") << QRectF(50, 20, 100, 50);
    QTest::newRow("one line: a millimetre high")
        << QByteArray("G0 X50 Y20\nG1 X150 S10\n") << QRectF(50, 19.5, 100, 1);
    QTest::newRow("travel only: all moves")
        << QByteArray("G0 X-40 Y30\n") << QRectF(-40, 0, 40, 30);
}

void TestBedView::fitJob()
{
    QFETCH(QByteArray, job);
    QFETCH(QRectF, framed);

    BedView view;
    view.setWorkArea(QSizeF(300, 198));
    view.resize(ViewSize);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setPath(pathOf(job));
    view.fitJob();
    const double scale = std::min((ViewSize.width() - 2.0 * BedView::FitMargin) / framed.width(),
                                  (ViewSize.height() - 2.0 * BedView::FitMargin) / framed.height());
    QVERIFY(std::fabs(view.scale() - scale) < 1e-9);
    QVERIFY(near(view.toWidget(framed.center()), QPointF(200, 150)));
}

void TestBedView::zoomKeepsThePointUnderThePointer_data()
{
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("scale");

    const double fitted = 368.0 / 300;
    QTest::newRow("in, at a corner") << QPointF(17.5, 280) << 2.0 << 2 * fitted;
    QTest::newRow("out, at the centre") << QPointF(200, 150) << 0.25 << fitted / 4;
    QTest::newRow("off the bed") << QPointF(395, 3) << 1.2 << 1.2 * fitted;
    QTest::newRow("far in: held at the largest scale")
        << QPointF(100, 100) << 1e9 << BedView::MaxScale;
    QTest::newRow("far out: held at the smallest") << QPointF(300, 10) << 1e-9 << BedView::MinScale;
}

void TestBedView::zoomKeepsThePointUnderThePointer()
{
    QFETCH(QPointF, pointer);
    QFETCH(double, factor);
    QFETCH(double, scale);

    BedView view;
    view.setWorkArea(QSizeF(300, 198));
    view.resize(ViewSize);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QPointF underPointer = view.toBed(pointer);
    QSignalSpy changed(&view, &BedView::viewChanged);
    view.zoomAt(pointer, factor);
    QCOMPARE(changed.count(), 1);
    QVERIFY(std::fabs(view.scale() / scale - 1) < 1e-12);
    QVERIFY2(std::hypot(view.toWidget(underPointer).x() - pointer.x(),
                        view.toWidget(underPointer).y() - pointer.y())
                 < 1e-6,
             "the point stays under the pointer");
    QVERIFY(view.isDrawing());
    QTRY_VERIFY(!view.isDrawing());
}

// The real events: a wheel notch zooms around the pointer, a drag moves the
// view by the pointer's way, and the pointer's place is reported in mm.
void TestBedView::wheelAndDrag()
{
    BedView view;
    view.setWorkArea(QSizeF(300, 198));
    showView(view);
    const double fitted = view.scale();

    const QPointF pointer(120, 90);
    const QPointF underPointer = view.toBed(pointer);
    QWheelEvent notch(pointer, view.mapToGlobal(pointer.toPoint()), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &notch);
    QVERIFY(std::fabs(view.scale() / fitted - 1.2) < 1e-12);
    QVERIFY(std::hypot(view.toWidget(underPointer).x() - pointer.x(),
                       view.toWidget(underPointer).y() - pointer.y())
            < 1e-6);

    QSignalSpy pointed(&view, &BedView::pointerMoved);
    const QPointF before = view.origin();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 80), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QVERIFY(near(view.origin(), before + QPointF(30, -20)));
    QCOMPARE(pointed.count(), 1);
    QVERIFY(near(pointed.at(0).at(0).toPointF(), view.toBed(QPointF(130, 80))));
    // Nothing is drawn again while the drag goes on.
    QTRY_VERIFY(!view.isDrawing());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(130, 80));
    QVERIFY(view.isDrawing());
    QVERIFY(near(view.origin(), before + QPointF(30, -20)));
}

// Fitted views keep their framing when the widget changes size; a view the
// user zoomed keeps its scale.
void TestBedView::framingFollowsResize()
{
    BedView view;
    view.setWorkArea(QSizeF(300, 198));
    showView(view);
    view.resize(600, 300);
    QTRY_VERIFY(std::fabs(view.scale() - 268.0 / 198) < 1e-12);
    QVERIFY(near(view.toWidget(QPointF(150, 99)), QPointF(300, 150)));

    view.zoomAt(QPointF(10, 10), 3);
    const double zoomed = view.scale();
    view.resize(500, 500);
    QTRY_COMPARE(view.size(), QSize(500, 500));
    QCOMPARE(view.scale(), zoomed);
}

void TestBedView::jobLeavesBed_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<bool>("leavesLargerBed");

    QTest::newRow("inside") << QByteArray("G0 X10 Y10\nG1 X290 Y188 S5\n") << false << false;
    QTest::newRow("to the edge") << QByteArray("G1 X300 Y198 S5\n") << false << false;
    QTest::newRow("past the right edge") << QByteArray("G1 X300.01 S5\n") << true << false;
    QTest::newRow("below the origin") << QByteArray("G1 X5 Y-0.5 S5\n") << true << true;
    QTest::newRow("travel off the bed") << QByteArray("G0 Y250\nG1 X5 Y5 S1\n") << true << false;
    QTest::newRow("arc bulging out")
        << QByteArray("G0 X295\nG3 X295 Y20 I0 J10 S1\n") << true << false;
    QTest::newRow("no moves") << QByteArray("; nothing\n") << false << false;
}

void TestBedView::jobLeavesBed()
{
    QFETCH(QByteArray, job);
    QFETCH(bool, leaves);
    QFETCH(bool, leavesLargerBed);
    BedView view;
    view.setWorkArea(QSizeF(300, 198));
    view.setPath(pathOf(job));
    QCOMPARE(view.jobLeavesBed(), leaves);
    view.setWorkArea(QSizeF(1000, 1000));
    QCOMPARE(view.jobLeavesBed(), leavesLargerBed);
}

void TestBedView::pictureShowsTravelWorkAndOffBed()
{
    BedView view;
    view.setWorkArea(QSizeF(100, 75));
    view.setPath(pathOf(TwoLines + "G0 X90 Y70\nG1 X120 Y70 S1000\n"));
    QSignalSpy drawn(&view, &BedView::drawn);
    showView(view);
    QVERIFY(drawn.count() >= 1);
    QVERIFY(view.jobLeavesBed());
    const QImage picture = view.grab().toImage();

    QVERIFY(anyPixelNear(picture, view.toWidget(QPointF(50, 10)), isWork));
    QVERIFY(anyPixelNear(picture, view.toWidget(QPointF(50, 60)), isWork));
    // The travel from (90, 10) to (10, 60), halfway.
    QVERIFY(anyPixelNear(picture, view.toWidget(QPointF(50, 35)), isTravel));
    QVERIFY(!anyPixelNear(picture, view.toWidget(QPointF(50, 35)), isWork));
    // The part of the last line beyond the bed's right edge is red, the
    // part on it is not.
    QVERIFY(anyPixelNear(picture, view.toWidget(QPointF(103, 70)), isOffBed));
    QVERIFY(anyPixelNear(picture, view.toWidget(QPointF(95, 70)), isWork));
    QVERIFY(!anyPixelNear(picture, view.toWidget(QPointF(95, 70)), isOffBed));
    // Away from the path: the bed.
    const QRgb empty = picture.pixel(view.toWidget(QPointF(50, 45)).toPoint());
    QVERIFY(qRed(empty) == qBlue(empty) && qGray(empty) > 200);
}

// A job placed away from the origin (user-origin mode) is drawn, checked
// against the bed and framed where it lies.
void TestBedView::placedJobDrawnWhereItLies()
{
    BedView view;
    view.setWorkArea(QSizeF(100, 75));
    view.setPath(pathOf(TwoLines));
    showView(view);
    QVERIFY(!view.jobLeavesBed());
    QCOMPARE(view.jobPlacement(), QPointF(0, 0));

    view.setJobPlacement(QPointF(15, 5));
    QCOMPARE(view.placed(QRectF(10, 10, 80, 50)), QRectF(25, 15, 80, 50));
    QVERIFY(view.jobLeavesBed());
    QTRY_VERIFY(!view.isDrawing());
    const QImage picture = view.grab().toImage();
    // The first line, from (10, 10) to (90, 10) in the job, lies from
    // (25, 15) to (105, 15) on the bed: its end off the bed, in red.
    QVERIFY(anyPixelNear(picture, view.toWidget(QPointF(65, 15)), isWork));
    QVERIFY(!anyPixelNear(picture, view.toWidget(QPointF(50, 10)), isWork));
    QVERIFY(anyPixelNear(picture, view.toWidget(QPointF(103, 15)), isOffBed));
    QVERIFY(!anyPixelNear(picture, view.toWidget(QPointF(95, 15)), isOffBed));

    // Fit Job frames it where it lies.
    view.fitJob();
    const QPointF centre = view.toWidget(QPointF(65, 40));
    QVERIFY(std::fabs(centre.x() - ViewSize.width() / 2.0) < 1e-6);
    QVERIFY(std::fabs(centre.y() - ViewSize.height() / 2.0) < 1e-6);

    view.setJobPlacement(QPointF(0, 0));
    QVERIFY(!view.jobLeavesBed());
}

void TestBedView::followingColoursTheDonePartAndMovesTheMarker()
{
    BedView view;
    view.setWorkArea(QSizeF(100, 75));
    view.setPath(pathOf(TwoLines));
    showView(view);

    // The first line is burnt: its moves are done, the second's are not.
    view.setDoneMoves(2);
    view.setHeadPosition(QPointF(90, 10));
    QCOMPARE(view.doneMoves(), qint64(2));
    QTRY_VERIFY(anyPixelNear(view.grab().toImage(), view.toWidget(QPointF(50, 10)), isDone));
    QImage picture = view.grab().toImage();
    QVERIFY(!anyPixelNear(picture, view.toWidget(QPointF(50, 10)), isWork));
    QVERIFY(anyPixelNear(picture, view.toWidget(QPointF(50, 60)), isWork));
    QVERIFY(!anyPixelNear(picture, view.toWidget(QPointF(50, 60)), isDone));
    // The marker's ring, MarkerRadius pixels left of the head.
    QVERIFY(anyPixelNear(picture, view.toWidget(QPointF(90, 10)) - QPointF(6, 0), isHead));

    view.setHeadPosition(QPointF(30, 60));
    QTRY_VERIFY(anyPixelNear(view.grab().toImage(), view.toWidget(QPointF(30, 60)) - QPointF(6, 0),
                             isHead));
    picture = view.grab().toImage();
    QVERIFY(!anyPixelNear(picture, view.toWidget(QPointF(90, 10)) - QPointF(6, 0), isHead));
    view.setHeadPosition(std::nullopt);
    QTRY_VERIFY(!anyPixelNear(view.grab().toImage(), view.toWidget(QPointF(30, 60)) - QPointF(6, 0),
                              isHead));

    // More than the moves there are: all done.
    view.setDoneMoves(1000);
    QCOMPARE(view.doneMoves(), qint64(4));
    QTRY_VERIFY(anyPixelNear(view.grab().toImage(), view.toWidget(QPointF(50, 60)), isDone));
}

// A raster of short moves with changing power, coloured done in many small
// steps as a running job does, against the same job drawn with those moves
// done from the start: the same picture, pixel for pixel.
void TestBedView::doneFrameByFrameEqualsDoneAtOnce()
{
    const QSharedPointer<const ToolPath> path = pathOf(rasterJob());
    const qint64 doneAt = path->size() * 2 / 3 + 17;

    BedView stepwise;
    stepwise.setWorkArea(QSizeF(70, 30));
    stepwise.setPath(path);
    showView(stepwise);
    for (qint64 count = 0; count <= doneAt; count += 37) {
        stepwise.setDoneMoves(count);
        if (count % 370 == 0)
            QTest::qWait(BedView::FrameIntervalMs + 10);
    }
    stepwise.setDoneMoves(doneAt);
    QTRY_VERIFY(!anyPixelNear(stepwise.grab().toImage(),
                              stepwise.toWidget(path->positionAfter(doneAt - 1)), isWork));
    QTest::qWait(BedView::FrameIntervalMs * 2);

    BedView atOnce;
    atOnce.setWorkArea(QSizeF(70, 30));
    atOnce.setPath(path);
    atOnce.setDoneMoves(doneAt);
    showView(atOnce);

    const QImage a = stepwise.grab().toImage();
    const QImage b = atOnce.grab().toImage();
    QCOMPARE(a.size(), b.size());
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    }
    QCOMPARE(differing, 0);
    // And both show done and not-done moves.
    QVERIFY(anyPixelNear(b, atOnce.toWidget(QPointF(30, 5)), isDone));
    QVERIFY(anyPixelNear(b, atOnce.toWidget(QPointF(30, 24)), isWork));
}

// A job started again: the done part shrinks, so the picture is drawn again,
// once, even while the new run's moves keep coming in.
void TestBedView::goingBackDrawsAgain()
{
    const QSharedPointer<const ToolPath> path = pathOf(rasterJob());
    BedView view;
    view.setWorkArea(QSizeF(70, 30));
    view.setPath(path);
    showView(view);
    view.setDoneMoves(path->size());
    QTRY_VERIFY(anyPixelNear(view.grab().toImage(), view.toWidget(QPointF(30, 24)), isDone));

    QSignalSpy drawn(&view, &BedView::drawn);
    qint64 done = 0;
    QTimer acknowledged;
    connect(&acknowledged, &QTimer::timeout, [&] { view.setDoneMoves(++done); });
    acknowledged.start(2);
    QVERIFY(drawn.wait());
    QTest::qWait(BedView::RedrawDelayMs * 3);
    acknowledged.stop();
    QCOMPARE(drawn.count(), 1);
    QTRY_VERIFY(!view.isDrawing());
    const QImage picture = view.grab().toImage();
    QVERIFY(anyPixelNear(picture, view.toWidget(QPointF(5.8, 5)), isDone));
    QVERIFY(anyPixelNear(picture, view.toWidget(QPointF(30, 24)), isWork));
    QVERIFY(!anyPixelNear(picture, view.toWidget(QPointF(30, 24)), isDone));
}

QTEST_MAIN(TestBedView)
#include "tst_bedview.moc"
