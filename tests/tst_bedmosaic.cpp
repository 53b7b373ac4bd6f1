// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The bed in millimetres from the head camera's pictures: the mosaic put
// together from pictures drawn with known positions, the scan's grid of
// stops, and the check of overlapping neighbours on the simulator's world.
#include "simworld.h"
#include "vision/bedgrid.h"
#include "vision/bedmosaic.h"
#include "vision/bedscanplan.h"
#include "vision/cameramodel.h"
#include "vision/neighbourcheck.h"
#include "worldcamera.h"

#include <QPainter>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>

Q_DECLARE_METATYPE(QRectF)

namespace {

using BedShade = std::function<double(const QPointF &)>;

// A small camera: 40 x 30 mm in 400 x 300 pixels, slightly turned, with
// barrel distortion, 20 mm beside the laser.
CameraModel smallCamera()
{
    CameraModel model;
    model.width = 400;
    model.height = 300;
    model.mmPerPixel = 0.1;
    model.rotationDegrees = 1.5;
    model.k1 = -0.04;
    model.offset = QPointF(20, 0);
    return model;
}

// The picture the camera takes with the laser spot at head of a bed whose
// grey at each point shade gives: drawn pixel by pixel through the model
// (pixel to bed), the opposite way from the mosaic's (bed to pixel).
cv::Mat draw(const CameraModel &model, const QPointF &head, const BedShade &shade)
{
    cv::Mat picture(model.height, model.width, CV_8UC1);
    for (int y = 0; y < model.height; ++y)
        for (int x = 0; x < model.width; ++x)
            picture.at<uchar>(y, x)
                = cv::saturate_cast<uchar>(std::lround(shade(model.bedAt(QPointF(x, y), head))));
    return picture;
}

// Dark round dots 0.35 mm (sigma) across on a light ground, every 5 mm.
constexpr double DotPitch = 5.0;
double dots(const QPointF &p)
{
    const double dx = p.x() - DotPitch * std::round(p.x() / DotPitch);
    const double dy = p.y() - DotPitch * std::round(p.y() / DotPitch);
    return 230.0 - 200.0 * std::exp(-(dx * dx + dy * dy) / (2 * 0.35 * 0.35));
}

double grey(const QImage &image, int x, int y)
{
    return qGreen(image.pixel(x, y));
}

// Where the mosaic shows the dot near bed point at: the centroid of its
// darkness within 1.5 mm.
QPointF dotFound(const BedMosaic &mosaic, const QPointF &at)
{
    const BedGrid &grid = mosaic.grid();
    const QPointF centre = grid.pixelOf(at);
    const int reach = int(std::lround(1.5 * grid.pixelsPerMm()));
    double sum = 0, sx = 0, sy = 0;
    for (int y = int(centre.y()) - reach; y <= int(centre.y()) + reach; ++y)
        for (int x = int(centre.x()) - reach; x <= int(centre.x()) + reach; ++x) {
            const double w = std::max(0.0, 200.0 - grey(mosaic.image(), x, y));
            sum += w;
            sx += w * x;
            sy += w * y;
        }
    return grid.bedAt(QPointF(sx / sum, sy / sum));
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

const QRectF Travel(0, 0, 300, 198);

cv::Mat matOf(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC4, const_cast<uchar *>(rgb.constBits()),
                   size_t(rgb.bytesPerLine()))
        .clone();
}

// The simulated world's camera picture with the laser spot truly at head.
cv::Mat worldPicture(SimWorld &world, const QPointF &head)
{
    world.carryOut(
        QStringLiteral("G0X%1Y%2").arg(head.x(), 0, 'f', 4).arg(head.y(), 0, 'f', 4).toLatin1());
    return matOf(world.view());
}

} // namespace

class TestBedMosaic : public QObject
{
    Q_OBJECT

private slots:
    void featuresLandWhereTheyAre();
    void seamsAreFeathered();
    void missingPicturesLeaveHoles();
    void addingTellsWhatChanged();
    void memoryIsBounded_data();
    void memoryIsBounded();
    void figuresThatAreNoNumbers();
    void scanPlan_data();
    void scanPlan();
    void neighbourCheck_data();
    void neighbourCheck();
};

// Pictures of dots taken from a scan's stops: every dot of the mosaic lies
// where it is on the bed, seams included.
void TestBedMosaic::featuresLandWhereTheyAre()
{
    const CameraModel model = smallCamera();
    const QRectF region(100, 60, 60, 40);
    const BedScanPlan plan = BedScanPlan::make(region, Travel, model);
    QVERIFY(plan.stops.size() >= 4);
    QVERIFY(plan.unreachable.empty());
    BedMosaic mosaic(QRectF(0, 0, 300, 198));
    // The same pictures at half their size: fewer pixels, the same places.
    BedMosaic halved(QRectF(0, 0, 300, 198));
    for (const BedScanPlan::Stop &stop : plan.stops) {
        const cv::Mat picture = draw(model, stop.head, dots);
        QVERIFY(!mosaic.add(picture, model, stop.head).isEmpty());
        cv::Mat half;
        cv::resize(picture, half, cv::Size(picture.cols / 2, picture.rows / 2), 0, 0,
                   cv::INTER_AREA);
        QVERIFY(!halved.add(half, model, stop.head).isEmpty());
    }
    QCOMPARE(mosaic.pictureCount(), int(plan.stops.size()));

    int checked = 0;
    double worst = 0;
    double worstHalved = 0;
    for (double x = region.left() + DotPitch; x < region.right() - 1; x += DotPitch)
        for (double y = region.top() + DotPitch; y < region.bottom() - 1; y += DotPitch) {
            const QPointF truth(x, y);
            const QPointF found = dotFound(mosaic, truth);
            worst = std::max(worst, distance(found, truth));
            worstHalved = std::max(worstHalved, distance(dotFound(halved, truth), truth));
            ++checked;
        }
    QVERIFY(checked >= 70);
    QVERIFY2(worst < 0.03, qPrintable(QString::number(worst)));
    QVERIFY2(worstHalved < 0.03, qPrintable(QString::number(worstHalved)));

    // Outside what the pictures showed: not scanned.
    QVERIFY(!mosaic.scanned(mosaic.grid().pixelOf(QPointF(20, 20)).toPoint()));
    QVERIFY(mosaic.scanned(mosaic.grid().pixelOf(region.center()).toPoint()));
}

// Two plain pictures, dark and light, overlapping: each pixel shows the one
// whose centre is nearer, blended only within FeatherPx of the line halfway
// between the centres, and the order they came in does not matter.
void TestBedMosaic::seamsAreFeathered()
{
    const CameraModel model = smallCamera();
    const QPointF headA(100, 100);
    const QPointF headB(130, 100);
    const cv::Mat dark = draw(model, headA, [](const QPointF &) { return 60.0; });
    const cv::Mat light = draw(model, headB, [](const QPointF &) { return 200.0; });
    const QRectF area(0, 0, 300, 198);
    BedMosaic ab(area);
    ab.add(dark, model, headA);
    ab.add(light, model, headB);
    BedMosaic ba(area);
    ba.add(light, model, headB);
    ba.add(dark, model, headA);

    const BedGrid &grid = ab.grid();
    // The seam: halfway between the camera centres (x = 135 mm).
    const double seam = grid.pixelOf(QPointF((headA.x() + headB.x()) / 2 + 20, 0)).x();
    const int row = int(std::lround(grid.pixelOf(QPointF(0, 100)).y()));
    double before = 0;
    for (int x = int(seam) - 40; x <= int(seam) + 40; ++x) {
        const double v = grey(ab.image(), x, row);
        QVERIFY(std::fabs(v - grey(ba.image(), x, row)) <= 1);
        if (x < seam - BedMosaic::FeatherPx)
            QCOMPARE(v, 60.0);
        else if (x > seam + BedMosaic::FeatherPx)
            QCOMPARE(v, 200.0);
        else
            QVERIFY(v > 60 && v < 200);
        QVERIFY(v >= before);
        before = v;
        if (std::fabs(x - seam) < 0.51)
            QVERIFY2(std::fabs(v - 130) < 25, qPrintable(QString::number(v)));
    }
}

// A scan with its middle picture missing leaves a hole there; with all of
// them, what the plan covers is scanned throughout.
void TestBedMosaic::missingPicturesLeaveHoles()
{
    const CameraModel model = smallCamera();
    const QRectF region(60, 60, 90, 70);
    const BedScanPlan plan = BedScanPlan::make(region, Travel, model);
    QCOMPARE(plan.rows, 3);
    QCOMPARE(plan.columns, 3);
    BedMosaic whole(QRectF(0, 0, 300, 198));
    BedMosaic holed(QRectF(0, 0, 300, 198));
    const auto shade
        = [](const QPointF &p) { return 100 + 50 * std::sin(p.x()) * std::cos(p.y()); };
    for (const BedScanPlan::Stop &stop : plan.stops) {
        const cv::Mat picture = draw(model, stop.head, shade);
        whole.add(picture, model, stop.head);
        if (!(stop.row == 1 && stop.column == 1))
            holed.add(picture, model, stop.head);
    }
    const BedGrid &grid = whole.grid();
    const QRect inside = grid.pixelsOf(plan.covered.adjusted(0.2, 0.2, -0.2, -0.2));
    int holes = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            QVERIFY(whole.scanned(QPoint(x, y)));
            holes += holed.scanned(QPoint(x, y)) ? 0 : 1;
        }
    for (const BedScanPlan::Stop &stop : plan.stops) {
        const QPoint centre = grid.pixelOf(stop.camera).toPoint();
        QCOMPARE(holed.scanned(centre), !(stop.row == 1 && stop.column == 1));
    }
    // The hole lies within the middle view, and is most of what its
    // neighbours do not overlap.
    const QRectF view = BedScanPlan::viewOf(model);
    const QRect middle = grid.pixelsOf(view.translated(plan.stops[4].camera));
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            QVERIFY(holed.scanned(QPoint(x, y)) || middle.contains(x, y));
    const double least = (view.width() * (1 - 2 * plan.overlapX))
        * (view.height() * (1 - 2 * plan.overlapY)) * 100;
    QVERIFY2(holes >= least / 2, qPrintable(QStringLiteral("%1 %2").arg(holes).arg(least)));
    QCOMPARE(qAlpha(holed.image().pixel(grid.pixelOf(plan.stops[4].camera).toPoint())), 0);
}

void TestBedMosaic::addingTellsWhatChanged()
{
    const CameraModel model = smallCamera();
    BedMosaic mosaic(QRectF(0, 0, 300, 198));
    const auto shade
        = [](const QPointF &p) { return 120 + 60 * std::sin(p.x() * 2) * std::sin(p.y()); };
    mosaic.add(draw(model, QPointF(100, 100), shade), model, QPointF(100, 100));
    const QImage before = mosaic.image().copy();
    const QPointF head(125, 110);
    const QRect changed
        = mosaic.add(draw(model, head, [](const QPointF &) { return 10.0; }), model, head);
    QVERIFY(!changed.isEmpty());
    QVERIFY(mosaic.grid().pixelsOf(BedGrid::footprint(model, head)).contains(changed));
    // Every pixel of the dark picture differs from what was there: the
    // rectangle is exactly theirs.
    QRect differing;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != mosaic.image().pixel(x, y))
                differing |= QRect(x, y, 1, 1);
    QCOMPARE(changed, differing);
    QVERIFY(changed.width() > 380 && changed.height() > 280);

    // A picture of nothing on the bed changes nothing.
    const QImage now = mosaic.image().copy();
    QVERIFY(mosaic.add(draw(model, QPointF(600, 600), shade), model, QPointF(600, 600)).isEmpty());
    QVERIFY(mosaic.add(cv::Mat(), model, head).isEmpty());
    QCOMPARE(mosaic.image(), now);
}

void TestBedMosaic::memoryIsBounded_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("given");
    QTest::newRow("the camera machine's bed") << QRectF(0, 0, 300, 198) << 10.0 << 10.0;
    QTest::newRow("a job area, finer") << QRectF(100, 50, 60, 40) << 40.0 << 40.0;
    QTest::newRow("the largest bed: coarser") << QRectF(0, 0, 1050, 630) << 10.0 << 4.07;
}

void TestBedMosaic::memoryIsBounded()
{
    QFETCH(QRectF, area);
    QFETCH(double, asked);
    QFETCH(double, given);
    BedMosaic mosaic(area, asked);
    QVERIFY2(std::fabs(mosaic.pixelsPerMm() - given) < 0.01,
             qPrintable(QString::number(mosaic.pixelsPerMm())));
    QVERIFY(mosaic.bytes() <= BedMosaic::MaxBytes);
    QCOMPARE(mosaic.image().width(), int(std::ceil(area.width() * mosaic.pixelsPerMm() - 1e-9)));
    const CameraModel model = smallCamera();
    const QPointF head = area.center() - model.offset;
    QVERIFY(!mosaic.add(draw(model, head, dots), model, head).isEmpty());
    QVERIFY(mosaic.bytes() <= BedMosaic::MaxBytes);
}

// Areas and positions that are no numbers, or absurdly large, give a mosaic
// that takes nothing and a plan without stops: no crash, no unbounded work.
void TestBedMosaic::figuresThatAreNoNumbers()
{
    const CameraModel model = smallCamera();
    const cv::Mat picture = draw(model, QPointF(100, 100), dots);
    for (const QRectF &area :
         {QRectF(0, 0, qInf(), 100), QRectF(qQNaN(), 0, 100, 100), QRectF(0, 0, 1e30, 1e30)}) {
        BedMosaic mosaic(area);
        QVERIFY(mosaic.bytes() <= BedMosaic::MaxBytes);
        QVERIFY(mosaic.add(picture, model, QPointF(100, 100)).isEmpty());
        const BedScanPlan plan = BedScanPlan::make(area, Travel, model);
        QVERIFY(plan.stops.size() < 200);
        // A travel of no numbers takes nothing; a huge one reaches all.
        const BedScanPlan wide = BedScanPlan::make(Travel, area, model);
        const bool numbers = std::isfinite(area.left()) && std::isfinite(area.width());
        QCOMPARE(wide.stops.size(), numbers ? size_t(90) : size_t(0));
    }
    BedMosaic mosaic(Travel);
    QVERIFY(mosaic.add(picture, model, QPointF(qQNaN(), 0)).isEmpty());
    CameraModel broken = model;
    broken.mmPerPixel = qQNaN();
    QVERIFY(mosaic.add(picture, broken, QPointF(100, 100)).isEmpty());
    QVERIFY(BedScanPlan::make(Travel, Travel, broken).stops.empty());
    QCOMPARE(mosaic.pictureCount(), 0);
}

void TestBedMosaic::scanPlan_data()
{
    QTest::addColumn<QRectF>("region");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<int>("stops");
    QTest::addColumn<bool>("allReachable");

    // The simulated camera, 20 mm beside the laser, sees 19 mm to either
    // side: the bed's first millimetre is beyond it.
    QTest::newRow("whole bed") << Travel << QPointF(20, 0) << 90 << false;
    QTest::newRow("whole bed, camera nearer the laser") << Travel << QPointF(10, 5) << 90 << true;
    QTest::newRow("whole bed, camera far beside the laser")
        << Travel << QPointF(35, -12) << 81 << false;
    QTest::newRow("a job area") << QRectF(120, 80, 60, 40) << QPointF(20, 0) << 4 << true;
    QTest::newRow("beyond the camera's reach")
        << QRectF(400, 10, 30, 30) << QPointF(20, 0) << 0 << false;
}

void TestBedMosaic::scanPlan()
{
    QFETCH(QRectF, region);
    QFETCH(QPointF, offset);
    QFETCH(int, stops);
    QFETCH(bool, allReachable);
    CameraModel model;
    model.rotationDegrees = 0.6;
    model.k1 = -0.035;
    model.offset = offset;
    const BedScanPlan plan = BedScanPlan::make(region, Travel, model);
    QVERIFY2(int(plan.stops.size()) == stops, qPrintable(QString::number(plan.stops.size())));
    QCOMPARE(plan.unreachable.empty(), allReachable);
    const QRectF view = BedScanPlan::viewOf(model);
    QVERIFY(view.width() > 35 && view.width() < 40 && view.height() > 26 && view.height() < 30);

    for (size_t i = 0; i < plan.stops.size(); ++i) {
        const BedScanPlan::Stop &stop = plan.stops[i];
        // Within the travel, approached from the same side.
        QVERIFY(Travel.contains(stop.head) && Travel.contains(stop.approach));
        QCOMPARE(stop.head - stop.approach,
                 QPointF(BedScanPlan::ApproachMm, BedScanPlan::ApproachMm));
        QCOMPARE(stop.camera, stop.head + offset);
        // Row by row, each the other way.
        if (i > 0) {
            const BedScanPlan::Stop &last = plan.stops[i - 1];
            if (stop.row == last.row)
                QVERIFY(stop.row % 2 == 0 ? stop.camera.x() > last.camera.x()
                                          : stop.camera.x() < last.camera.x());
            else
                QCOMPARE(stop.row, last.row + 1);
        }
    }
    // At least the overlap asked for, and no stop more than it needs.
    if (plan.columns > 1) {
        QVERIFY(plan.overlapX >= 0.2);
        QVERIFY(plan.columns == 2
                || (plan.covered.width() - view.width()) / (plan.columns - 2) > 0.8 * view.width());
    }
    if (plan.rows > 1) {
        QVERIFY(plan.overlapY >= 0.2);
        QVERIFY(plan.rows == 2
                || (plan.covered.height() - view.height()) / (plan.rows - 2) > 0.8 * view.height());
    }

    // Every point of the region is seen by a stop or said to be out of
    // reach, and what is said to be out of reach no head position sees
    // (that can be approached from the low side).
    const auto seen = [&](const QPointF &p) {
        for (const BedScanPlan::Stop &stop : plan.stops)
            if (view.translated(stop.camera).contains(p))
                return true;
        return false;
    };
    const auto unreachable = [&](const QPointF &p) {
        for (const QRectF &r : plan.unreachable)
            if (r.contains(p))
                return true;
        return false;
    };
    for (double x = region.left() + 0.25; x < region.right(); x += 1.0)
        for (double y = region.top() + 0.25; y < region.bottom(); y += 1.0) {
            const QPointF p(x, y);
            QVERIFY2(seen(p) != unreachable(p), qPrintable(QStringLiteral("%1 %2").arg(x).arg(y)));
        }
    for (const QRectF &r : plan.unreachable) {
        const QPointF p = r.center();
        for (double hx = BedScanPlan::ApproachMm; hx <= Travel.width(); hx += 0.5)
            for (double hy = BedScanPlan::ApproachMm; hy <= Travel.height(); hy += 0.5)
                if (view.translated(QPointF(hx, hy) + offset).contains(p))
                    QFAIL(
                        qPrintable(QStringLiteral("%1 %2 is within reach").arg(p.x()).arg(p.y())));
    }
}

void TestBedMosaic::neighbourCheck_data()
{
    QTest::addColumn<QString>("material");
    QTest::addColumn<QPointF>("missed");
    QTest::addColumn<int>("verdict");

    const QPointF none(0, 0);
    QTest::newRow("wood, in place") << "wood" << none << int(NeighbourCheck::Agrees);
    QTest::newRow("wood, 0.5 mm missed in X")
        << "wood" << QPointF(0.5, 0) << int(NeighbourCheck::Shifted);
    QTest::newRow("wood, 0.4 mm missed in Y")
        << "wood" << QPointF(0, -0.4) << int(NeighbourCheck::Shifted);
    QTest::newRow("wood, 0.15 mm: within")
        << "wood" << QPointF(0.1, 0.1) << int(NeighbourCheck::Agrees);
    QTest::newRow("plain, in place") << "plain" << none << int(NeighbourCheck::CannotTell);
    QTest::newRow("plain, missed")
        << "plain" << QPointF(0.6, 0.3) << int(NeighbourCheck::CannotTell);
    QTest::newRow("mesh, in place") << "mesh" << none << int(NeighbourCheck::CannotTell);
    QTest::newRow("mesh, missed") << "mesh" << QPointF(0.7, 0) << int(NeighbourCheck::CannotTell);
}

// Two neighbours of a scan on the simulator's material, the second taken
// with the head off its reported place by missed: the check finds that
// shift on textured material, and says it cannot tell on plain or
// repeating material rather than naming a wrong one.
void TestBedMosaic::neighbourCheck()
{
    QFETCH(QString, material);
    QFETCH(QPointF, missed);
    QFETCH(int, verdict);

    SimWorld world;
    world.repeatability = 0;
    if (material == QLatin1String("plain")) {
        QImage plain(300, 198, QImage::Format_RGB32);
        plain.fill(qRgb(205, 170, 125));
        world.setBed(plain);
    } else if (material == QLatin1String("mesh")) {
        QImage mesh(3000, 1980, QImage::Format_RGB32);
        mesh.fill(qRgb(200, 200, 200));
        QPainter painter(&mesh);
        painter.setPen(QPen(QColor(60, 60, 60), 4));
        for (int x = 0; x < 3000; x += 20)
            painter.drawLine(x, 0, x, 1980);
        for (int y = 0; y < 1980; y += 20)
            painter.drawLine(0, y, 3000, y);
        painter.end();
        world.setBed(mesh);
    }
    const CameraModel model = WorldCamera::modelOf(world.lens);
    const QPointF headA(40, 60);
    const QPointF headB(70, 62);
    const cv::Mat a = worldPicture(world, headA);
    const cv::Mat b = worldPicture(world, headB + missed);
    const NeighbourCheck::Result result = NeighbourCheck::compare(a, headA, b, headB, model);
    const QString figures = QStringLiteral("verdict %1 shift %2 %3 response %4 ratio %5")
                                .arg(result.verdict)
                                .arg(result.shift.x())
                                .arg(result.shift.y())
                                .arg(result.response)
                                .arg(result.peakRatio);
    QVERIFY2(result.verdict == verdict, qPrintable(figures));
    if (verdict != NeighbourCheck::CannotTell) {
        // The material shows up against the head's miss.
        QVERIFY2(distance(result.shift, -missed) < 0.05, qPrintable(figures));
    }
}

QTEST_MAIN(TestBedMosaic)
#include "tst_bedmosaic.moc"
