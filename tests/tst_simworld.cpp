// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The simulator's world on the bed: what burns, where the camera shows a bed
// point, and a calibration against its pictures with the truth known.
#include "simworld.h"
#include "vision/camerafit.h"
#include "vision/cameramodel.h"
#include "vision/crossdetector.h"
#include "vision/lensflow.h"
#include "vision/scalecheck.h"
#include "worldcamera.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

namespace {

using WorldCamera::modelOf;

// A clean part of the default bed: wood grain, no print.
const QPointF Mark(200, 40);

void run(SimWorld &world, const QString &text)
{
    for (const QString &line : text.split('\n'))
        world.carryOut(line.toLatin1());
}

// A cross of 4 mm strokes burnt at the mark, and the head sent away.
void burnCross(SimWorld &world)
{
    run(world,
        QStringLiteral("G90\nG0X198Y40\nM3S800\nG1X202Y40F1000\nG0X200Y38\n"
                       "G1X200Y42\nM5\nG0X0Y0"));
}

// The camera's picture as the program receives it: decoded and turned.
QImage picture(SimWorld &world)
{
    return QImage::fromData(world.frame(), "JPG").mirrored(true, true);
}

cv::Mat grey(const QImage &shown)
{
    const QImage g = shown.convertToFormat(QImage::Format_Grayscale8);
    return cv::Mat(g.height(), g.width(), CV_8UC1, const_cast<uchar *>(g.constBits()),
                   size_t(g.bytesPerLine()))
        .clone();
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

class TestSimWorld : public QObject
{
    Q_OBJECT

private slots:
    void burnRule_data();
    void burnRule();
    void headErrors();
    void crossSeenWherePredicted();
    void calibration_data();
    void calibration();
    void truthFile();
    void bedPicture();
    void lensFromTexture();
    void remeasure_data();
    void remeasure();
    void timedHead();
    void timedStop();
};

void TestSimWorld::burnRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("burns");
    // Each text ends its move through (10, 10) to (20, 10).
    QTest::newRow("M3 and S") << "M3S500\nG0X10Y10\nG1X20Y10" << true;
    QTest::newRow("M4 and S") << "M4S500\nG0X10Y10\nG1X20" << true;
    QTest::newRow("S alone in a text without M3") << "G0X10Y10\nG1X20S300" << true;
    QTest::newRow("S 0") << "M3S0\nG0X10Y10\nG1X20Y10" << false;
    QTest::newRow("after M5") << "M3S500\nM5\nG0X10Y10\nG1X20Y10" << false;
    QTest::newRow("G0 never") << "M3S500\nG0X10Y10\nG0X20Y10" << false;
    QTest::newRow("relative") << "G91\nM3S500\nG0X10Y10\nG1X10" << true;
    QTest::newRow("arc") << "M3S500\nG0X10Y10\nG2X20Y10I5J0" << true;
    QTest::newRow("M code parameters move nothing")
        << "M96X400Y800\nM3S500\nG0X10Y10\nG1X20Y10" << true;
    QTest::newRow("work offset") << "G10L2P2X5Y5\nG55\nM3S500\nG0X5Y5\nG1X15Y5" << true;
}

void TestSimWorld::burnRule()
{
    QFETCH(QString, text);
    QFETCH(bool, burns);
    SimWorld world;
    world.repeatability = 0;
    run(world, text);
    QCOMPARE(world.commandedPosition(), QPointF(20, 10));
    // The clockwise arc from the left goes over the top: its middle lies at
    // (15, 15).
    const QPointF middle = text.contains("G2") ? QPointF(15, 15) : QPointF(15, 10);
    QCOMPARE(world.burnAt(middle) > 100, burns);
    QCOMPARE(world.burnAt(QPointF(15, 11)), 0.0);
}

// Repeatability scatters where the head stops around where it was sent;
// backlash keeps it short by half the backlash in the direction it moved.
void TestSimWorld::headErrors()
{
    SimWorld world;
    world.repeatability = 0;
    world.backlash = 0.2;
    run(world, QStringLiteral("G0X50Y50"));
    QCOMPARE(world.truePosition(), QPointF(49.9, 49.9));
    run(world, QStringLiteral("G0X40"));
    QCOMPARE(world.truePosition(), QPointF(40.1, 49.9));

    world.backlash = 0;
    world.repeatability = 0.05;
    double sum = 0;
    const int moves = 400;
    for (int i = 0; i < moves; ++i) {
        run(world, QStringLiteral("G0X%1Y30").arg(i % 2 ? 60 : 70));
        const QPointF miss = world.truePosition() - world.commandedPosition();
        sum += miss.x() * miss.x() + miss.y() * miss.y();
    }
    const double sigma = std::sqrt(sum / (2 * moves));
    QVERIFY2(sigma > 0.04 && sigma < 0.06, qPrintable(QString::number(sigma)));
}

// A burnt cross is found in the camera's picture where the world's lens
// puts the mark, all over the picture.
void TestSimWorld::crossSeenWherePredicted()
{
    SimWorld world;
    world.repeatability = 0;
    burnCross(world);
    const CameraModel model = modelOf(world.lens);
    const CrossDetector detector;
    double worst = 0;
    for (const QPointF &target : {QPointF(800, 600), QPointF(200, 150), QPointF(1400, 1050),
                                  QPointF(1450, 200), QPointF(333.3, 777.7)}) {
        const QPointF head = Mark - model.bedAt(target, QPointF());
        run(world, QStringLiteral("G0X%1Y%2").arg(head.x(), 0, 'f', 3).arg(head.y(), 0, 'f', 3));
        const QPointF predicted = world.lens.pixelOf(Mark, world.truePosition());
        QVERIFY(distance(predicted, target) < 1.0);
        const CrossDetector::Result found = detector.find(picture(world));
        QCOMPARE(found.outcome, CrossDetector::Found);
        worst = std::max(worst, distance(found.centre, predicted));
    }
    qInfo("largest miss %.3f px", worst);
    QVERIFY(worst < 0.3);

    // Away from the cross the material shows none.
    run(world, QStringLiteral("G0X230Y40"));
    QCOMPARE(detector.find(picture(world)).outcome, CrossDetector::NotFound);
}

void TestSimWorld::calibration_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addColumn<int>("grid");
    QTest::newRow("exact head") << 0.0 << 5;
    QTest::newRow("repeatability 0.05") << 0.05 << 7;
}

// The calibration's measuring part against the world: a cross burnt, seen
// from a grid of head positions, found, and the camera fitted. The pictures
// are taken as rendered (the JPEG path is checked above).
void TestSimWorld::calibration()
{
    QFETCH(double, sigma);
    QFETCH(int, grid);
    SimWorld world;
    world.repeatability = sigma;
    world.seed(11);
    burnCross(world);
    const QPointF burnt = Mark;
    CameraModel guess = modelOf(world.lens);
    guess.k1 = 0;
    guess.rotationDegrees = 0;
    const CrossDetector detector;
    std::vector<CameraFit::Sighting> sightings;
    // The first two pictures on the grid's diagonal, for the lens's flow.
    cv::Mat diagonal[2];
    QPointF diagonalHeads[2];
    for (int j = 0; j < grid; ++j) {
        for (int i = 0; i < grid; ++i) {
            const QPointF target(1600 * (0.08 + 0.84 * i / (grid - 1)),
                                 1200 * (0.08 + 0.84 * j / (grid - 1)));
            const QPointF head = burnt - guess.bedAt(target, QPointF());
            const QPointF commanded(std::round(head.x() * 100) / 100,
                                    std::round(head.y() * 100) / 100);
            run(world, QStringLiteral("G0X%1Y%2").arg(commanded.x()).arg(commanded.y()));
            const QImage shown = world.view();
            if (i == j && i < 2) {
                diagonal[i] = grey(shown);
                diagonalHeads[i] = commanded;
            }
            const CrossDetector::Result found = detector.find(shown);
            if (found.outcome == CrossDetector::Found)
                sightings.push_back({commanded, found.centre});
        }
    }
    QVERIFY(int(sightings.size()) >= grid * grid - 2);
    const CameraFit::Result fit = CameraFit::fit(sightings, burnt, 1600, 1200);
    QCOMPARE(fit.outcome, CameraFit::Fitted);
    const SimLens &truth = world.lens;
    const double offsetError = distance(fit.model.offset, truth.offset);
    const double rotationError = std::abs(fit.model.rotationDegrees - truth.rotationDegrees);
    const double scaleError = std::abs(fit.model.mmPerPixel / truth.mmPerPixel - 1);
    qInfo("%d sightings: offset %.4f mm, rotation %.4f deg, scale %.4f %%, k1 %.4f (truth %.4f), "
          "rms residual %.4f mm",
          int(sightings.size()), offsetError, rotationError, 100 * scaleError, fit.model.k1,
          truth.k1, fit.rmsMm);
    if (sigma == 0) {
        QVERIFY(offsetError < 0.02);
        QVERIFY(rotationError < 0.02);
        QVERIFY(scaleError < 0.001);
    } else {
        // The burn's own error (sigma per axis) moves the offset.
        QVERIFY(offsetError < 5 * sigma);
        QVERIFY(rotationError < 0.1);
        QVERIFY(scaleError < 0.002);
    }

    // The lens measured from the material's flow instead: the head's
    // repeatability does not reach k1, and the picture's corners come out
    // where the truth has them.
    const QPointF move = diagonalHeads[1] - diagonalHeads[0];
    const QPointF expected = guess.pixelOf(QPointF(), move) - guess.pixelOf(QPointF(), QPointF());
    const LensFlow::Result flow = LensFlow::measure(diagonal[0], diagonal[1], expected, guess);
    QVERIFY(flow.measured);
    const CameraFit::Result withFlow = CameraFit::fit(sightings, burnt, 1600, 1200, false, flow.k1);
    QCOMPARE(withFlow.outcome, CameraFit::Fitted);
    const CameraModel exact = modelOf(truth);
    double corners = 0;
    for (const QPointF &corner :
         {QPointF(0, 0), QPointF(1599, 0), QPointF(0, 1199), QPointF(1599, 1199)}) {
        const QPointF fitted = withFlow.model.bedAt(corner, QPointF()) - withFlow.model.offset;
        const QPointF real = exact.bedAt(corner, QPointF()) - exact.offset;
        corners = std::max(corners, distance(fitted, real) / truth.mmPerPixel);
    }
    qInfo("k1 from the flow %.5f; corners within %.2f px of the truth", flow.k1, corners);
    QVERIFY(std::abs(flow.k1 - truth.k1) < 0.002);
    QVERIFY(corners < (sigma == 0 ? 0.5 : 1.0));
}

// The truth file holds the camera and, per picture, where the head was sent
// and where it stood.
void TestSimWorld::truthFile()
{
    QTemporaryDir folder;
    SimWorld world;
    world.truthFile = folder.filePath(QStringLiteral("truth.json"));
    run(world, QStringLiteral("G0X30Y40"));
    world.frame();
    QFile file(world.truthFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(root["camera"].toObject()["mmPerPixel"].toDouble(), world.lens.mmPerPixel);
    const QJsonArray pictures = root["pictures"].toArray();
    QCOMPARE(pictures.size(), 1);
    const QJsonArray actual = pictures[0].toObject()["true"].toArray();
    QCOMPARE(QPointF(actual[0].toDouble(), actual[1].toDouble()), world.truePosition());
    const QJsonArray commanded = pictures[0].toObject()["commanded"].toArray();
    QCOMPARE(QPointF(commanded[0].toDouble(), commanded[1].toDouble()), QPointF(30, 40));
    // The default bed's printed targets, each a cross of ink at its centre.
    const QJsonArray targets = root["targets"].toArray();
    QCOMPARE(targets.size(), int(SimWorld::printedTargets().size()));
    const QImage bed = SimWorld::defaultBed();
    for (const QJsonValue &t : targets) {
        const QPointF at(t.toArray()[0].toDouble(), t.toArray()[1].toDouble());
        const QPoint pixel(int(at.x() * SimWorld::MaterialPerMm),
                           int((SimWorld::BedHeight - at.y()) * SimWorld::MaterialPerMm));
        QVERIFY2(qGray(bed.pixel(pixel)) < 80,
                 qPrintable(QStringLiteral("%1, %2").arg(at.x()).arg(at.y())));
    }
}

// The bed as it lies after a burn: the material darkened along the burnt
// strokes at their bed places (the picture's rows running from the back
// edge), untouched elsewhere.
void TestSimWorld::bedPicture()
{
    SimWorld world;
    world.repeatability = 0;
    QCOMPARE(world.bedPicture(), SimWorld::defaultBed());
    burnCross(world);
    const QImage before = SimWorld::defaultBed();
    const QImage after = world.bedPicture();
    QCOMPARE(after.size(), before.size());
    const auto pixel = [](const QPointF &bed) {
        return QPoint(int(bed.x() * SimWorld::MaterialPerMm),
                      int((SimWorld::BedHeight - bed.y()) * SimWorld::MaterialPerMm));
    };
    // Along both strokes of the cross at Mark, and 1.5 mm beside them.
    for (const QPointF &on : {Mark + QPointF(1.5, 0), Mark + QPointF(0, -1.5)})
        QVERIFY(qGray(after.pixel(pixel(on))) < qGray(before.pixel(pixel(on))) - 40);
    for (const QPointF &off : {Mark + QPointF(1.5, 1.5), Mark + QPointF(-1.5, -1.5)})
        QCOMPARE(after.pixel(pixel(off)), before.pixel(pixel(off)));
}

// The lens's distortion measured from the material's flow between two
// pictures, whatever the head's repeatability did to the move, starting from
// a lens thought free of distortion.
void TestSimWorld::lensFromTexture()
{
    SimWorld world;
    world.repeatability = 0.05;
    world.seed(3);
    CameraModel guess = modelOf(world.lens);
    guess.k1 = 0;
    run(world, QStringLiteral("G0X150Y150"));
    const cv::Mat before = grey(picture(world));
    const QPointF move(6, 4);
    run(world, QStringLiteral("G0X156Y154"));
    const cv::Mat after = grey(picture(world));
    // The material moves against the head: in ideal pixels, x as X, y against Y.
    const QPointF expected = guess.pixelOf(QPointF(), move) - guess.pixelOf(QPointF(), QPointF());
    const LensFlow::Result result = LensFlow::measure(before, after, expected, guess);
    qInfo("k1 %.5f (truth %.5f), %d windows, rms %.3f px", result.k1, world.lens.k1, result.windows,
          result.rmsPx);
    QVERIFY(result.measured);
    QVERIFY(std::abs(result.k1 - world.lens.k1) < 0.002);
    QVERIFY(result.rmsPx < 0.6);
}

void TestSimWorld::remeasure_data()
{
    QTest::addColumn<QPointF>("move");
    QTest::addColumn<double>("heightChange");
    QTest::newRow("along X") << QPointF(4, 0) << 0.0;
    QTest::newRow("diagonal") << QPointF(-3, 2.5) << 0.0;
    QTest::newRow("camera 2 % further away") << QPointF(4, 1) << 0.02;
}

// A move of a few millimetres over plain wood, no mark: the picture's shift
// gives back the camera's scale and rotation, and a scale 2 % off the
// calibrated one says the focus height moved.
void TestSimWorld::remeasure()
{
    QFETCH(QPointF, move);
    QFETCH(double, heightChange);
    SimWorld world;
    world.repeatability = 0;
    const CameraModel calibrated = modelOf(world.lens);
    world.lens.mmPerPixel *= 1 + heightChange;
    run(world, QStringLiteral("G0X150Y150"));
    const cv::Mat before = grey(picture(world));
    run(world, QStringLiteral("G0X%1Y%2").arg(150 + move.x()).arg(150 + move.y()));
    const cv::Mat after = grey(picture(world));
    const ScaleCheck::Result result = ScaleCheck::measure(before, after, move, calibrated);
    qInfo("scale %.5f mm/px (truth %.5f), rotation %.3f deg (truth %.3f), response %.2f",
          result.mmPerPixel, world.lens.mmPerPixel, result.rotationDegrees,
          world.lens.rotationDegrees, result.response);
    QVERIFY(result.measured);
    QVERIFY(std::abs(result.mmPerPixel / world.lens.mmPerPixel - 1) < 0.003);
    QVERIFY(std::abs(result.rotationDegrees - world.lens.rotationDegrees) < 0.15);
    QCOMPARE(result.focusMoved, heightChange > ScaleCheck::FocusLimit);
}

// With the motion in time, a picture shows the head where it is at its
// moment and the burn reaches as far as the head has gone; the moves run one
// after the other.
void TestSimWorld::timedHead()
{
    // 100 mm at 6000 mm/min (100 mm/s) with 1000 mm/s²: 0.1 s up to speed
    // and 0.1 s down, 1.1 s in all; half way at 0.55 s.
    SimWorld world;
    world.repeatability = 0;
    for (const char *line : {"G90", "G0X50Y60", "M3S500"})
        world.carryOut(line, 0);
    world.advance(5000);
    QCOMPARE(world.headAt(5000), QPointF(50, 60));
    world.carryOut("G1X150Y60F6000", 5000);
    world.carryOut("S0", 5000);
    world.carryOut("G1X50Y60", 5000);
    // Where the head was sent, at once; where it is, in time.
    QCOMPARE(world.commandedPosition(), QPointF(50, 60));
    QVERIFY(distance(world.headAt(5000 + 550), QPointF(100, 60)) < 1e-6);
    // A quarter way back: 0.1 s up to speed (5 mm), then 0.175 s at it.
    QVERIFY(distance(world.headAt(5000 + 1100 + 275), QPointF(127.5, 60)) < 1e-6);
    QVERIFY(distance(world.headAt(5000 + 1100 + 550), QPointF(100, 60)) < 1e-6);

    // The same head standing at (100, 60) and a burn as far, untimed.
    SimWorld still;
    still.repeatability = 0;
    for (const char *line : {"G90", "G0X50Y60", "M3S500", "G1X100Y60F6000"})
        still.carryOut(line);
    const QImage halfWay = world.view(5000 + 550);
    QVERIFY(world.burnAt(QPointF(75, 60)) > 100);
    QCOMPARE(world.burnAt(QPointF(125, 60)), 0.0);
    const cv::Mat a = grey(halfWay);
    const cv::Mat b = grey(still.view());
    const double same = cv::norm(a, b, cv::NORM_L1) / double(a.total());
    QVERIFY2(same < 0.5, qPrintable(QString::number(same)));
    // The untimed world's picture of the end is another one.
    still.carryOut("S0");
    still.carryOut("G1X150Y60");
    const cv::Mat c = grey(still.view());
    const double other = cv::norm(a, c, cv::NORM_L1) / double(a.total());
    QVERIFY2(other > 5, qPrintable(QString::number(other)));

    // Once both moves have run: the whole burn, the head back.
    QVERIFY(world.isMoving());
    world.advance(5000 + 2200);
    QVERIFY(!world.isMoving());
    QVERIFY(world.burnAt(QPointF(140, 60)) > 100);
    QCOMPARE(world.headAt(8000), QPointF(50, 60));
    QCOMPARE(world.truePosition(), QPointF(50, 60));
}

// A stop leaves the head where it is and the burn where it got; the moves
// queued after it never run.
void TestSimWorld::timedStop()
{
    SimWorld world;
    world.repeatability = 0;
    world.carryOut("G0X0Y20");
    for (const char *line : {"G90", "M3S500", "G1X100Y20F6000", "G1X100Y80"})
        world.carryOut(line, 0);
    world.halt(550);
    QVERIFY(!world.isMoving());
    QVERIFY(distance(world.truePosition(), QPointF(50, 20)) < 1e-6);
    QVERIFY(distance(world.commandedPosition(), QPointF(50, 20)) < 1e-6);
    world.advance(10000);
    QVERIFY(world.burnAt(QPointF(40, 20)) > 100);
    QCOMPARE(world.burnAt(QPointF(60, 20)), 0.0);
    QCOMPARE(world.burnAt(QPointF(100, 50)), 0.0);
    // The next move starts from there.
    world.carryOut("G1X50Y30", 10000);
    world.advance(20000);
    QVERIFY(world.burnAt(QPointF(50, 25)) > 100);
}

QTEST_GUILESS_MAIN(TestSimWorld)
#include "tst_simworld.moc"
