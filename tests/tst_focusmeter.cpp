// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The focus meter in the window: the sharpness figures of every shown frame
// (worked out by the vision layer, tested in tst_focusviews), their history
// and best, and what the meter shows.
#include "app/aspectratiopixmaplabel.h"
#include "app/focusmeter.h"
#include "app/mainwindow.h"
#include "machine/machine.h"
#include "simcamera.h"
#include "simfamilyb.h"
#include "simports.h"
#include "steppicture.h"
#include "vision/heaptuning.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <optional>
#include <vector>

namespace {

class WindowUnderTest : public MainWindow
{
public:
    using MainWindow::focusMeter;
    using MainWindow::zoomCenter;

    QPushButton *button() const { return findChild<QPushButton *>("captureButton"); }
    QString stateText() const { return findChild<QLabel *>("connectionStateLabel")->text(); }
    // A capture result while the button is down, so that it is shown.
    void showFrame(const QImage &picture, CaptureError error = NoCaptureError)
    {
        changeState(Capturing);
        onCaptureFinished(picture, error);
    }
};

using namespace StepPicture;

QLabel *meterLabel(const FocusMeter &meter, const char *name)
{
    auto *label = meter.findChild<QLabel *>(QLatin1String(name));
    Q_ASSERT(label);
    return label;
}

constexpr double None = -1.0;

} // namespace

class TestFocusMeter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void meterGetsFiguresOfShownFrame_data();
    void meterGetsFiguresOfShownFrame();
    void bestOfSweepIsSharpest();
    void errorPicturesGiveNoFigure_data();
    void errorPicturesGiveNoFigure();
    void newZoomPointStartsNewHistory();
    void startBeginsNewHistory();

    void meterShowsFigureAndShare();
    void historyKeepsLastFrames();

private:
    // The simulator's chart at each of its blur levels, sharp first.
    std::vector<QImage> levels;
};

void TestFocusMeter::initTestCase()
{
    HeapTuning::keepFrameBuffersInHeap();
    const QImage chart = SimCamera::chart();
    for (int level = 0; level < SimCamera::Levels; ++level)
        levels.push_back(SimCamera::blurred(chart, level));
}

void TestFocusMeter::meterGetsFiguresOfShownFrame_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QPoint>("zoomPoint");
    QTest::addColumn<double>("cropFigure");
    QTest::addColumn<double>("wholeFigure");

    // The crop at the centre runs from column 701 to 900 and row 526 to 675.
    const QPoint centre(800, 600);
    QTest::newRow("step in the crop")
        << step(800) << centre << stepVariance(150, 200, 150) << stepVariance(1200, 1600, 1200);
    QTest::newRow("step in a crop moved to it")
        << step(300) << QPoint(250, 100) << stepVariance(150, 200, 150)
        << stepVariance(1200, 1600, 1200);
    QTest::newRow("picture holding none of the crop")
        << step(400, QSize(800, 600)) << QPoint(1500, 1100) << None << stepVariance(600, 800, 600);
}

// The window measures the frame it shows where the zoom crop is; a frame
// without a figure for the crop still shows the whole picture's, and adds
// nothing to the history.
void TestFocusMeter::meterGetsFiguresOfShownFrame()
{
    QFETCH(QImage, picture);
    QFETCH(QPoint, zoomPoint);
    QFETCH(double, cropFigure);
    QFETCH(double, wholeFigure);

    WindowUnderTest window;
    QCOMPARE(window.zoomCenter, QPoint(800, 600));
    window.zoomCenter = zoomPoint;
    window.showFrame(picture);

    const FocusMeter *meter = window.focusMeter;
    QVERIFY(meter->wholeFigure());
    QCOMPARE(*meter->wholeFigure(), wholeFigure);
    if (cropFigure == None) {
        QVERIFY(!meter->figure());
        QVERIFY(meter->history().isEmpty());
    } else {
        QVERIFY(meter->figure());
        QCOMPARE(*meter->figure(), cropFigure);
        QCOMPARE(meter->history(), QVector<double> {cropFigure});
    }
}

// Through the camera as it sends its frames (noise, JPEG, upside down):
// turning from the most blurred level through the sharp one and back, the
// best frame is the sharp one.
void TestFocusMeter::bestOfSweepIsSharpest()
{
    SimCamera camera;
    std::vector<int> sweep;
    for (int level = SimCamera::Levels - 1; level > 0; --level)
        sweep.push_back(level);
    for (int level = 0; level < SimCamera::Levels; ++level)
        sweep.push_back(level);

    WindowUnderTest window;
    const FocusMeter *meter = window.focusMeter;
    for (size_t i = 0; i < sweep.size(); ++i) {
        const QImage frame = QImage::fromData(camera.frame(sweep[i]), "JPG")
                                 .transformed(QTransform().rotate(180.0));
        QVERIFY(!frame.isNull());
        window.showFrame(frame);
        // On the way in every frame is the best so far; past the sharp one
        // none comes near it again.
        const bool pastSharp = i >= size_t(SimCamera::Levels);
        QVERIFY2(meter->atPeak() != pastSharp, qPrintable(QString::number(sweep[i])));
    }

    const QVector<double> history = meter->history();
    QCOMPARE(history.size(), int(sweep.size()));
    const int sharp = SimCamera::Levels - 1;
    QCOMPARE(meter->bestIndex(), sharp);
    QVERIFY(meter->best());
    QCOMPARE(*meter->best(), history.at(sharp));
    for (int i = 0; i < history.size(); ++i)
        if (i != sharp)
            QVERIFY2(history.at(i) < history.at(sharp), qPrintable(QString::number(i)));
}

void TestFocusMeter::errorPicturesGiveNoFigure_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<bool>("placeholder");

    QTest::newRow("camera error") << int(CameraError) << QImage() << false;
    QTest::newRow("data error") << int(DataError) << QImage() << false;
    QTest::newRow("picture that did not decode") << int(NoCaptureError) << QImage() << false;
    QTest::newRow("placeholder") << int(NoCaptureError) << QImage() << true;
}

void TestFocusMeter::errorPicturesGiveNoFigure()
{
    QFETCH(int, error);
    QFETCH(QImage, picture);
    QFETCH(bool, placeholder);

    WindowUnderTest window;
    const FocusMeter *meter = window.focusMeter;
    window.showFrame(step(800));
    window.showFrame(levels.at(3));
    const QVector<double> before = meter->history();
    QCOMPARE(before.size(), 2);
    const double best = *meter->best();

    if (placeholder)
        window.clearPreviewLabels();
    else
        window.showFrame(picture, CaptureError(error));

    QVERIFY(!meter->figure());
    QVERIFY(!meter->wholeFigure());
    QVERIFY(!meter->atPeak());
    QCOMPARE(meter->history(), before);
    QCOMPARE(*meter->best(), best);
    QCOMPARE(meterLabel(*meter, "focusFigureLabel")->text(), QStringLiteral("Focus \u2014"));

    // The next frame carries on the same history.
    window.showFrame(levels.at(5));
    QVERIFY(meter->figure());
    QCOMPARE(meter->history().size(), 3);
    QCOMPARE(*meter->best(), best);
}

void TestFocusMeter::newZoomPointStartsNewHistory()
{
    WindowUnderTest window;
    const FocusMeter *meter = window.focusMeter;
    for (int level = 0; level < 3; ++level)
        window.showFrame(levels.at(size_t(level)));
    QCOMPARE(meter->history().size(), 3);

    auto *preview = window.findChild<AspectRatioPixmapLabel *>(QStringLiteral("previewLabel"));
    preview->resize(400, 300);
    QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, QPoint(40, 60));
    QCOMPARE(window.zoomCenter, QPoint(160, 240));

    QVERIFY(meter->history().isEmpty());
    QVERIFY(!meter->best());
    QVERIFY(!meter->figure());
    QCOMPARE(meter->bestIndex(), -1);

    // The new place's figures start the new history; its best is its own.
    window.showFrame(levels.at(4));
    QCOMPARE(meter->history().size(), 1);
    QCOMPARE(meter->bestIndex(), 0);
    QVERIFY(meter->atPeak());
}

// Start on the camera machine: the history of the previous capture stays
// shown after Stop, and goes when capture starts again.
void TestFocusMeter::startBeginsNewHistory()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyB();
    QVERIFY(sim);
    // No frames of its own: the test gives the window its frames.
    sim->with<SimFamilyB>([](SimFamilyB &firmware) { firmware.camera.silent = true; });
    WindowUnderTest window;
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 10000);
    const FocusMeter *meter = window.focusMeter;

    QTest::mouseClick(window.button(), Qt::LeftButton);
    QVERIFY(window.button()->isChecked());
    window.onCaptureFinished(levels.at(0), NoCaptureError);
    window.onCaptureFinished(levels.at(2), NoCaptureError);
    QCOMPARE(meter->history().size(), 2);

    QTest::mouseClick(window.button(), Qt::LeftButton);
    QVERIFY(!window.button()->isChecked());
    QCOMPARE(meter->history().size(), 2);

    QTest::mouseClick(window.button(), Qt::LeftButton);
    QVERIFY(window.button()->isChecked());
    QVERIFY(meter->history().isEmpty());
    QVERIFY(!meter->best());
    window.onCaptureFinished(levels.at(6), NoCaptureError);
    QCOMPARE(meter->history().size(), 1);
    QVERIFY(meter->atPeak());
}

void TestFocusMeter::meterShowsFigureAndShare()
{
    FocusMeter meter;
    meter.show();
    QLabel *figure = meterLabel(meter, "focusFigureLabel");
    QLabel *share = meterLabel(meter, "focusShareLabel");
    QLabel *whole = meterLabel(meter, "focusWholeLabel");
    QCOMPARE(figure->text(), QStringLiteral("Focus \u2014"));

    meter.addFrame(1000.0, 5000.0);
    meter.addFrame(820.0, 4100.4);
    QCOMPARE(figure->text(), QStringLiteral("Focus 820"));
    QCOMPARE(share->text(), QStringLiteral("82 % of best"));
    QCOMPARE(whole->text(), QStringLiteral("whole picture 4100"));
    QCOMPARE(share->property("peak").toBool(), false);

    // Within a few per cent of the best the meter says the peak is reached.
    meter.addFrame(965.0, 4900.0);
    QCOMPARE(share->text(), QStringLiteral("at peak: 97 % of best"));
    QCOMPARE(share->property("peak").toBool(), true);
    meter.addFrame(12.25, 60.0);
    QCOMPARE(figure->text(), QStringLiteral("Focus 12.3"));
    QCOMPARE(share->text(), QStringLiteral("1 % of best"));
    QCOMPARE(share->property("peak").toBool(), false);

    // The plot marks the best frame (the first) in its own colour.
    QCOMPARE(meter.bestIndex(), 0);
    const QImage shot = meter.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb bestColour = qRgb(0x2e, 0x8b, 0x3d);
    int marked = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = shot.width() / 2; x < shot.width(); ++x)
            marked += shot.pixel(x, y) == bestColour ? 1 : 0;
    QVERIFY2(marked > 0, "no best mark in the plot");
}

void TestFocusMeter::historyKeepsLastFrames()
{
    FocusMeter meter;
    meter.addFrame(500.0, 1.0);
    for (int i = 0; i < FocusMeter::HistoryLength + 20; ++i)
        meter.addFrame(100.0 + i, 1.0);
    const QVector<double> history = meter.history();
    QCOMPARE(history.size(), FocusMeter::HistoryLength);
    QCOMPARE(history.first(), 120.0);
    QCOMPARE(history.last(), 219.0);
    // The best has left the plot but is still the one to come back to.
    QCOMPARE(meter.bestIndex(), -1);
    QCOMPARE(*meter.best(), 500.0);

    meter.addFrame(600.0, 1.0);
    QCOMPARE(meter.bestIndex(), FocusMeter::HistoryLength - 1);
    meter.restart();
    QVERIFY(meter.history().isEmpty());
    QVERIFY(!meter.best());
    QVERIFY(!meter.figure());
}

QTEST_MAIN(TestFocusMeter)
#include "tst_focusmeter.moc"
