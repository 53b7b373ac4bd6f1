// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The head camera's picture maths: the camera model's conventions, its fit
// against sightings of a burnt mark with known truth, and the cross detector
// on drawn pictures.
#include "vision/camerafit.h"
#include "vision/cameramodel.h"
#include "vision/crossdetector.h"
#include "vision/scalecheck.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

Q_DECLARE_METATYPE(CrossDetector::Outcome)
Q_DECLARE_METATYPE(CameraFit::Outcome)

namespace {

CameraModel makeModel(double mmPerPixel, double rotation, double k1, double k2, QPointF offset)
{
    CameraModel model;
    model.mmPerPixel = mmPerPixel;
    model.rotationDegrees = rotation;
    model.k1 = k1;
    model.k2 = k2;
    model.offset = offset;
    return model;
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The largest difference, in pixels, between where two models put the
// picture's pixels relative to the picture's centre on the bed (the offset
// left out): how far apart their undistorted pictures lie.
double largestPixelDifference(const CameraModel &a, const CameraModel &b)
{
    double largest = 0;
    for (int y = 0; y <= 10; ++y) {
        for (int x = 0; x <= 10; ++x) {
            const QPointF pixel(x * (a.width - 1) / 10.0, y * (a.height - 1) / 10.0);
            const QPointF onA = a.bedAt(pixel, QPointF()) - a.offset;
            const QPointF onB = b.bedAt(pixel, QPointF()) - b.offset;
            largest = std::max(largest, distance(onA, onB) / a.mmPerPixel);
        }
    }
    return largest;
}

// The largest difference, in pixels, between the two models' undistortion
// of the picture's pixels.
double largestUndistortionDifference(const CameraModel &a, const CameraModel &b)
{
    double largest = 0;
    for (int y = 0; y <= 10; ++y) {
        for (int x = 0; x <= 10; ++x) {
            const QPointF pixel(x * (a.width - 1) / 10.0, y * (a.height - 1) / 10.0);
            largest = std::max(largest, distance(a.undistort(pixel), b.undistort(pixel)));
        }
    }
    return largest;
}

// A dark cross on light material, drawn with soft edges: stroke width w and
// arm length arm in pixels, centred at centre, the first stroke at angle
// degrees. The material is a smooth random texture, the sensor adds noise.
cv::Mat drawnCross(cv::Size size, QPointF centre, double angle, double w, double arm,
                   double blurSigma, double noise, bool cross = true, int brightness = 190)
{
    cv::RNG random(1234);
    cv::Mat texture(size.height / 16 + 2, size.width / 16 + 2, CV_32F);
    random.fill(texture, cv::RNG::NORMAL, 0, 12);
    cv::Mat material;
    cv::resize(texture, material, size, 0, 0, cv::INTER_CUBIC);
    material += brightness;
    const double c = std::cos(angle * M_PI / 180);
    const double s = std::sin(angle * M_PI / 180);
    const auto segment = [arm](double x, double y, double dx, double dy) {
        const double along = std::clamp(x * dx + y * dy, -arm, arm);
        return std::hypot(x - along * dx, y - along * dy);
    };
    if (cross) {
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const double px = x - centre.x();
                const double py = y - centre.y();
                if (std::abs(px) > arm + w && std::abs(py) > arm + w)
                    continue;
                const double d = std::min(segment(px, py, c, s), segment(px, py, -s, c));
                const double ink = std::clamp(w / 2 + 0.5 - d, 0.0, 1.0);
                float &p = material.at<float>(y, x);
                p = float(p * (1 - 0.7 * ink));
            }
        }
    }
    if (blurSigma > 0)
        cv::GaussianBlur(material, material, cv::Size(), blurSigma);
    cv::Mat sensor(size, CV_32F);
    random.fill(sensor, cv::RNG::NORMAL, 0, noise);
    material += sensor;
    cv::Mat grey;
    material.convertTo(grey, CV_8U);
    return grey;
}

// Smooth random material, 20 pixels a millimetre, 120 x 100 mm with the bed
// origin at its centre.
cv::Mat material()
{
    cv::RNG random(99);
    cv::Mat coarse(100 * 20 / 6, 120 * 20 / 6, CV_32F);
    random.fill(coarse, cv::RNG::NORMAL, 128, 40);
    cv::Mat fine;
    cv::resize(coarse, fine, cv::Size(120 * 20, 100 * 20), 0, 0, cv::INTER_CUBIC);
    return fine;
}

// What a camera of model truth shows of the material with the head at head.
cv::Mat seen(const cv::Mat &material, const CameraModel &truth, const QPointF &head)
{
    cv::Mat mapX(truth.height, truth.width, CV_32F);
    cv::Mat mapY(truth.height, truth.width, CV_32F);
    for (int y = 0; y < truth.height; ++y) {
        for (int x = 0; x < truth.width; ++x) {
            const QPointF bed = truth.bedAt(QPointF(x, y), head);
            mapX.at<float>(y, x) = float(material.cols / 2.0 + bed.x() * 20);
            mapY.at<float>(y, x) = float(material.rows / 2.0 - bed.y() * 20);
        }
    }
    cv::Mat picture;
    cv::remap(material, picture, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    cv::Mat grey;
    picture.convertTo(grey, CV_8U);
    return grey;
}

} // namespace

class TestCamCal : public QObject
{
    Q_OBJECT

private slots:
    void modelConventions();
    void distortionRoundTrip_data();
    void distortionRoundTrip();

    void fit_data();
    void fit();
    void fitLeavesOutMistakes();
    void fitRefuses_data();
    void fitRefuses();

    void scaleCheck_data();
    void scaleCheck();
    void detector_data();
    void detector();
    void detectorThroughQImage();
};

// Without rotation bed +X is picture +x and bed +Y picture -y; the
// picture's centre shows the head's position plus the offset.
void TestCamCal::modelConventions()
{
    const CameraModel model = makeModel(0.025, 0, 0, 0, QPointF(20, -3));
    const QPointF head(100, 50);
    QCOMPARE(model.bedAt(model.centre(), head), QPointF(120, 47));
    const QPointF right = model.pixelOf(QPointF(121, 47), head);
    QCOMPARE(right, model.centre() + QPointF(40, 0));
    const QPointF back = model.pixelOf(QPointF(120, 48), head);
    QCOMPARE(back, model.centre() + QPointF(0, -40));

    // Turned by 90 degrees anticlockwise on the bed: picture +x shows bed +Y.
    const CameraModel turned = makeModel(0.025, 90, 0, 0, QPointF());
    const QPointF onBed = turned.bedAt(turned.centre() + QPointF(40, 0), QPointF());
    QVERIFY(distance(onBed, QPointF(0, 1)) < 1e-9);

    // Barrel distortion (k1 < 0) pulls the corners in.
    const CameraModel barrel = makeModel(0.025, 0, -0.05, 0, QPointF());
    const QPointF corner(0, 0);
    QVERIFY(distance(barrel.distort(corner), barrel.centre()) < distance(corner, barrel.centre()));
}

void TestCamCal::distortionRoundTrip_data()
{
    QTest::addColumn<double>("k1");
    QTest::addColumn<double>("k2");
    QTest::newRow("none") << 0.0 << 0.0;
    QTest::newRow("barrel") << -0.06 << 0.0;
    QTest::newRow("pincushion") << 0.05 << 0.0;
    QTest::newRow("moustache") << -0.08 << 0.04;
}

// Undistorting what distort gave returns the ideal pixel all over the
// picture and beyond its corners.
void TestCamCal::distortionRoundTrip()
{
    QFETCH(double, k1);
    QFETCH(double, k2);
    const CameraModel model = makeModel(0.025, 1.5, k1, k2, QPointF(20, 0));
    double worst = 0;
    for (int y = -100; y <= 1300; y += 50) {
        for (int x = -100; x <= 1700; x += 50) {
            const QPointF ideal(x, y);
            worst = std::max(worst, distance(model.undistort(model.distort(ideal)), ideal));
            const QPointF bed = model.bedAt(ideal, QPointF(7, 9));
            worst = std::max(worst, distance(model.pixelOf(bed, QPointF(7, 9)), ideal));
        }
    }
    QVERIFY2(worst < 1e-6, qPrintable(QString::number(worst)));
}

void TestCamCal::fit_data()
{
    QTest::addColumn<double>("mmPerPixel");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("k1");
    QTest::addColumn<double>("k2");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<int>("grid");
    QTest::addColumn<double>("pixelNoise");
    QTest::addColumn<double>("headSigma");
    QTest::addColumn<int>("seed");
    // What noise leaves: scale (relative) and picture (pixels) errors.
    QTest::addColumn<double>("scaleBound");
    QTest::addColumn<double>("pictureBound");

    // Without noise the truth comes back exactly.
    QTest::newRow("plain") << 0.025 << 0.0 << 0.0 << 0.0 << QPointF(20, 0) << 5 << 0.0 << 0.0 << 1
                           << 0.0 << 0.0;
    QTest::newRow("turned, barrel")
        << 0.025 << 1.2 << -0.04 << 0.0 << QPointF(20, 3) << 5 << 0.0 << 0.0 << 1 << 0.0 << 0.0;
    QTest::newRow("moustache") << 0.02 << -2.5 << -0.06 << 0.03 << QPointF(-15, 18) << 7 << 0.0
                               << 0.0 << 1 << 0.0 << 0.0;
    QTest::newRow("upside down") << 0.03 << 179.0 << 0.03 << 0.0 << QPointF(0, -22) << 5 << 0.0
                                 << 0.0 << 1 << 0.0 << 0.0;
    // With noise in the detections and in the head's positions.
    QTest::newRow("pixel noise") << 0.025 << 0.7 << -0.04 << 0.0 << QPointF(20, 0) << 5 << 0.3
                                 << 0.0 << 2 << 0.001 << 0.5;
    QTest::newRow("repeatability 1")
        << 0.025 << 0.7 << -0.04 << 0.0 << QPointF(20, 0) << 7 << 0.1 << 0.05 << 3 << 0.002 << 5.0;
    QTest::newRow("repeatability 2") << 0.025 << -1.0 << -0.05 << 0.01 << QPointF(21, -1) << 7
                                     << 0.1 << 0.05 << 4 << 0.01 << 15.0;
    QTest::newRow("repeatability 3")
        << 0.025 << 0.3 << 0.02 << 0.0 << QPointF(19, 2) << 9 << 0.1 << 0.05 << 5 << 0.002 << 1.0;
}

// Sightings of one mark from a grid of head positions that walks it over the
// picture (10 % to 90 % of each side), made with a known camera. The fit
// knows only the commanded positions: every true position (the burn's among
// them) is off by the head's repeatability. What a fit cannot see is the
// burn's own error, which moves the mark and thus the offset: the offset is
// checked against the truth less that error, and the figures the report
// gives against the truth itself.
void TestCamCal::fit()
{
    QFETCH(double, mmPerPixel);
    QFETCH(double, rotation);
    QFETCH(double, k1);
    QFETCH(double, k2);
    QFETCH(QPointF, offset);
    QFETCH(int, grid);
    QFETCH(double, pixelNoise);
    QFETCH(double, headSigma);
    QFETCH(int, seed);
    QFETCH(double, scaleBound);
    QFETCH(double, pictureBound);
    const CameraModel truth = makeModel(mmPerPixel, rotation, k1, k2, offset);
    std::mt19937 random {quint32(seed)};
    std::normal_distribution<double> head(0, headSigma > 0 ? headSigma : 1e-300);
    std::normal_distribution<double> pixel(0, pixelNoise > 0 ? pixelNoise : 1e-300);

    const QPointF burnt(150, 100);
    const QPointF burnError(head(random), head(random));
    const QPointF mark = burnt + burnError;
    std::vector<CameraFit::Sighting> sightings;
    for (int j = 0; j < grid; ++j) {
        for (int i = 0; i < grid; ++i) {
            const QPointF target(truth.width * (0.1 + 0.8 * i / (grid - 1)),
                                 truth.height * (0.1 + 0.8 * j / (grid - 1)));
            // The head position that shows the mark at target (with k = 0
            // near enough), rounded as a position is commanded.
            CameraModel ideal = truth;
            ideal.k1 = ideal.k2 = 0;
            const QPointF shift = ideal.bedAt(target, QPointF()) - burnt;
            const QPointF commanded(std::round(-shift.x() * 100) / 100,
                                    std::round(-shift.y() * 100) / 100);
            const QPointF actual = commanded + QPointF(head(random), head(random));
            const QPointF seen
                = truth.pixelOf(mark, actual) + QPointF(pixel(random), pixel(random));
            sightings.push_back({commanded, seen});
        }
    }

    const CameraFit::Result result
        = CameraFit::fit(sightings, burnt, truth.width, truth.height, k2 != 0);
    QCOMPARE(result.outcome, CameraFit::Fitted);
    QCOMPARE(int(result.residualsMm.size()), grid * grid);
    const CameraModel &fitted = result.model;

    const double offsetError = distance(fitted.offset, truth.offset);
    const double offsetSeenError = distance(fitted.offset, truth.offset - burnError);
    const double rotationError = std::abs(std::remainder(fitted.rotationDegrees - rotation, 360));
    const double scaleError = std::abs(fitted.mmPerPixel / mmPerPixel - 1);
    const double pictureError = largestPixelDifference(fitted, truth);
    const double lensError = largestUndistortionDifference(fitted, truth);
    qInfo("offset %.4f mm (%.4f mm less the burn's error), rotation %.4f deg, scale %.4f %%, "
          "picture %.3f px, undistortion %.3f px, rms residual %.4f mm, %d iterations",
          offsetError, offsetSeenError, rotationError, 100 * scaleError, pictureError, lensError,
          result.rmsMm, result.iterations);

    if (pixelNoise == 0 && headSigma == 0) {
        QVERIFY(offsetError < 1e-4);
        QVERIFY(rotationError < 1e-4);
        QVERIFY(scaleError < 1e-6);
        QVERIFY(std::abs(fitted.k1 - k1) < 1e-5);
        QVERIFY(std::abs(fitted.k2 - k2) < 1e-5);
        QVERIFY(result.maxMm < 1e-4);
        return;
    }
    // Bounds a few times what the noise explains: the offset and rotation
    // are held by all sightings; scale and the picture's corners depend on
    // the lens terms, which a small grid fixes less well (k2 least).
    QVERIFY2(offsetSeenError < 0.05, qPrintable(QString::number(offsetSeenError)));
    QVERIFY(rotationError < 0.1);
    QVERIFY(scaleError < scaleBound);
    QVERIFY(pictureError < pictureBound);
    // The residuals show the noise: about headSigma (and pixel noise in mm).
    const double expected = std::hypot(headSigma, pixelNoise * mmPerPixel) * std::sqrt(2.0);
    QVERIFY(result.rmsMm > 0.3 * expected);
    QVERIFY(result.rmsMm < 2.0 * expected);
}

// Two sightings of something else than the mark (print, a scratch) are
// left out, and the fit is as good as without them.
void TestCamCal::fitLeavesOutMistakes()
{
    const CameraModel truth = makeModel(0.025, 0.8, -0.03, 0, QPointF(20, 1));
    const QPointF mark(150, 100);
    std::vector<CameraFit::Sighting> sightings;
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) {
            const QPointF target(1600 * (0.1 + 0.2 * i), 1200 * (0.1 + 0.2 * j));
            const QPointF head = mark - truth.bedAt(target, QPointF());
            sightings.push_back({head, truth.pixelOf(mark, head)});
        }
    }
    sightings[7].pixel += QPointF(120, -40);
    sightings[18].pixel += QPointF(-30, 90);
    const CameraFit::Result result = CameraFit::fit(sightings, mark, 1600, 1200);
    QCOMPARE(result.outcome, CameraFit::Fitted);
    QCOMPARE(result.outliers, std::vector<int>({7, 18}));
    QVERIFY(distance(result.model.offset, truth.offset) < 1e-4);
    QVERIFY(result.maxMm < 1e-4);
    QVERIFY(result.residualsMm[7] > 1.0);
}

void TestCamCal::fitRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<CameraFit::Outcome>("outcome");
    QTest::newRow("too few") << "few" << CameraFit::TooFewSightings;
    QTest::newRow("head stood still") << "still" << CameraFit::HeadsTooClose;
    QTest::newRow("mark stays put in the picture") << "stuck" << CameraFit::NoSolution;
    QTest::newRow("random sightings") << "random" << CameraFit::NoSolution;
}

void TestCamCal::fitRefuses()
{
    QFETCH(QString, kind);
    QFETCH(CameraFit::Outcome, outcome);
    const CameraModel truth = makeModel(0.025, 0.5, -0.03, 0, QPointF(20, 0));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(0, 1);
    std::vector<CameraFit::Sighting> sightings;
    const QPointF mark(150, 100);
    const int count = kind == "few" ? CameraFit::MinSightings - 1 : 25;
    for (int i = 0; i < count; ++i) {
        QPointF head(130 + 10 * (i % 5) * 0.3, 100 + 10 * (i / 5) * 0.3);
        if (kind == "still")
            head = QPointF(130, 100);
        QPointF pixel = truth.pixelOf(mark, head);
        if (kind == "stuck")
            pixel = QPointF(800, 600);
        if (kind == "random")
            pixel = QPointF(1600 * anywhere(random), 1200 * anywhere(random));
        sightings.push_back({head, pixel});
    }
    const CameraFit::Result result = CameraFit::fit(sightings, mark, truth.width, truth.height);
    QCOMPARE(result.outcome, outcome);
}

void TestCamCal::scaleCheck_data()
{
    QTest::addColumn<double>("k1");
    QTest::addColumn<double>("heightChange");
    QTest::addColumn<QPointF>("step");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QPointF>("headError");
    QTest::newRow("no distortion") << 0.0 << 0.0 << QPointF(6, 0) << 1 << QPointF();
    // A barrel lens shrinks the shift away from the centre: measured on the
    // raw pictures the scale reads about 1 % off.
    QTest::newRow("barrel") << -0.035 << 0.0 << QPointF(6, 0) << 1 << QPointF();
    QTest::newRow("pincushion, diagonal") << 0.03 << 0.0 << QPointF(-4, 3) << 1 << QPointF();
    QTest::newRow("camera 2 % further away") << -0.035 << 0.02 << QPointF(0, 5) << 1 << QPointF();
    // The pictures between the ends stand 0.1 mm off (twice the head's
    // repeatability), each step's scale by over 1.5 %: added up along
    // the path the errors cancel.
    QTest::newRow("path, head off between its ends")
        << -0.035 << 0.0 << QPointF(6, 0) << 4 << QPointF(0.1, -0.1);
    QTest::newRow("path along Y, head off")
        << -0.035 << 0.0 << QPointF(0, -5) << 4 << QPointF(-0.1, 0.1);
}

// Pictures of textured material through a known lens, a known move apart:
// the re-measure gives the camera's scale and rotation back.
void TestCamCal::scaleCheck()
{
    QFETCH(double, k1);
    QFETCH(double, heightChange);
    QFETCH(QPointF, step);
    QFETCH(int, steps);
    QFETCH(QPointF, headError);
    const CameraModel calibrated = makeModel(0.025, 0.6, k1, 0, QPointF(20, 0));
    CameraModel truth = calibrated;
    truth.mmPerPixel *= 1 + heightChange;
    const cv::Mat bed = material();
    const QPointF origin = -step * steps / 2.0;
    // Every other picture between the ends is off one way, the rest the other.
    const auto trueHead = [&](int i) {
        const QPointF error = i == 0 || i == steps ? QPointF() : headError * (i % 2 ? 1 : -1);
        return origin + step * i + error - calibrated.offset;
    };
    std::vector<ScaleCheck::Result> measured;
    double worstStep = 0;
    cv::Mat before = seen(bed, truth, trueHead(0));
    for (int i = 1; i <= steps; ++i) {
        const cv::Mat after = seen(bed, truth, trueHead(i));
        measured.push_back(ScaleCheck::measure(before, after, step, calibrated));
        QVERIFY(measured.back().measured);
        worstStep
            = std::max(worstStep, std::abs(measured.back().mmPerPixel / truth.mmPerPixel - 1));
        before = after;
    }
    if (!headError.isNull())
        QVERIFY2(worstStep > 0.015, qPrintable(QString::number(worstStep)));
    const ScaleCheck::Result result
        = ScaleCheck::combine(measured, std::vector<QPointF>(measured.size(), step), calibrated);
    QVERIFY(result.measured);
    QVERIFY2(std::abs(result.mmPerPixel / truth.mmPerPixel - 1) < 0.002,
             qPrintable(QString::number(result.mmPerPixel / truth.mmPerPixel - 1)));
    QVERIFY2(std::abs(result.rotationDegrees - truth.rotationDegrees) < 0.1,
             qPrintable(QString::number(result.rotationDegrees)));
    QVERIFY(std::abs(result.scaleChange - heightChange) < 0.002);
    QCOMPARE(result.focusMoved, heightChange > ScaleCheck::FocusLimit);
    // A path with a step that found nothing to measure on measures nothing.
    measured.back().measured = false;
    QVERIFY(!ScaleCheck::combine(measured, std::vector<QPointF>(measured.size(), step), calibrated)
                 .measured);
}

void TestCamCal::detector_data()
{
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("blur");
    QTest::addColumn<bool>("cross");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<CrossDetector::Outcome>("outcome");
    QTest::addColumn<double>("tolerance");

    const QPointF middle(800.3, 600.7);
    QTest::newRow("sharp") << middle << 0.0 << 0.0 << true << 190 << CrossDetector::Found << 0.1;
    QTest::newRow("sharp, off the pixel grid")
        << QPointF(612.61, 407.27) << 0.0 << 0.0 << true << 190 << CrossDetector::Found << 0.1;
    QTest::newRow("blurred") << middle << 0.0 << 3.0 << true << 190 << CrossDetector::Found << 0.25;
    QTest::newRow("rotated 2 degrees")
        << middle << 2.0 << 0.0 << true << 190 << CrossDetector::Found << 0.1;
    QTest::newRow("rotated 33 degrees")
        << middle << 33.0 << 1.0 << true << 190 << CrossDetector::Found << 0.1;
    QTest::newRow("at the left edge")
        << QPointF(30.4, 500.2) << 1.0 << 0.0 << true << 190 << CrossDetector::Found << 0.2;
    QTest::newRow("in the bottom right corner")
        << QPointF(1570.8, 1172.1) << 0.5 << 0.0 << true << 190 << CrossDetector::Found << 0.2;
    QTest::newRow("half beyond the top")
        << QPointF(900.5, -2.0) << 0.0 << 0.0 << true << 190 << CrossDetector::NotFound << 0.0;
    QTest::newRow("beyond the picture")
        << QPointF(-200, 600) << 0.0 << 0.0 << true << 190 << CrossDetector::NotFound << 0.0;
    QTest::newRow("out of focus") << middle << 0.0 << 25.0 << true << 190 << CrossDetector::NotFound
                                  << 0.0;
    QTest::newRow("plain material")
        << middle << 0.0 << 0.0 << false << 190 << CrossDetector::NotFound << 0.0;
    QTest::newRow("too dark") << middle << 0.0 << 0.0 << true << 12 << CrossDetector::TooDark
                              << 0.0;
    QTest::newRow("too bright") << middle << 0.0 << 0.0 << true << 300 << CrossDetector::TooBright
                                << 0.0;
}

// A cross of 0.15 mm strokes with 2 mm arms as the camera shows it at 0.025
// mm per pixel: 6 pixels wide, arms of 80 pixels.
void TestCamCal::detector()
{
    QFETCH(QPointF, centre);
    QFETCH(double, angle);
    QFETCH(double, blur);
    QFETCH(bool, cross);
    QFETCH(int, brightness);
    QFETCH(CrossDetector::Outcome, outcome);
    QFETCH(double, tolerance);
    const cv::Mat picture
        = drawnCross(cv::Size(1600, 1200), centre, angle, 6, 80, blur, 4, cross, brightness);
    const CrossDetector detector;
    const CrossDetector::Result result = detector.find(picture);
    qInfo("outcome %d at (%.3f, %.3f), angle %.2f, score %.2f, contrast %.1f", result.outcome,
          result.centre.x(), result.centre.y(), result.angleDegrees, result.score, result.contrast);
    QCOMPARE(result.outcome, outcome);
    if (outcome != CrossDetector::Found)
        return;
    QVERIFY2(distance(result.centre, centre) < tolerance,
             qPrintable(QString::number(distance(result.centre, centre))));
    const double expectedAngle = std::fmod(angle + 90, 90);
    QVERIFY(std::abs(std::remainder(result.angleDegrees - expectedAngle, 90)) < 1.0);
}

// A colour picture as the capture path delivers it goes through the same
// search.
void TestCamCal::detectorThroughQImage()
{
    const cv::Mat grey = drawnCross(cv::Size(1600, 1200), QPointF(400.5, 300.25), 0, 6, 80, 0, 4);
    QImage picture(grey.cols, grey.rows, QImage::Format_RGB32);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            const int v = grey.at<uchar>(y, x);
            picture.setPixel(x, y, qRgb(v, v, v));
        }
    const CrossDetector::Result result = CrossDetector().find(picture);
    QCOMPARE(result.outcome, CrossDetector::Found);
    QVERIFY(distance(result.centre, QPointF(400.5, 300.25)) < 0.1);
    QCOMPARE(CrossDetector().find(QImage()).outcome, CrossDetector::NotFound);
}

QTEST_GUILESS_MAIN(TestCamCal)
#include "tst_camcal.moc"
