// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// One camera result reaching the main window: the whole update of the three
// views for a 1600 x 1200 picture, and each of its steps on its own: the
// picture maths (measured step by step in bench_capture) and what the window
// adds to it.
#include "app/aspectratiopixmaplabel.h"
#include "app/focusmeter.h"
#include "app/mainwindow.h"
#include "texturedpicture.h"
#include "timedstep.h"
#include "vision/focusfigure.h"
#include "vision/heaptuning.h"
#include "vision/laplacian.h"
#include "vision/zoomcrop.h"

#include <QApplication>
#include <QPixmap>
#include <QThread>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int WarmUp = 10;
constexpr int Iterations = 80;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    HeapTuning::keepFrameBuffersInHeap();
    QApplication application(argc, argv);

    MainWindow window;
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    window.changeState(MainWindow::Capturing);

    auto *previewLabel = window.findChild<AspectRatioPixmapLabel *>(QStringLiteral("previewLabel"));
    auto *zoomLabel = window.findChild<AspectRatioPixmapLabel *>(QStringLiteral("zoomImageLabel"));
    auto *laplacianLabel
        = window.findChild<AspectRatioPixmapLabel *>(QStringLiteral("laplacianLabel"));
    auto *focusMeter = window.findChild<FocusMeter *>(QStringLiteral("focusMeter"));

    // Every frame arrives as a picture of its own, as from the camera.
    const QImage pictures[] = {texturedPicture(1), texturedPicture(2), texturedPicture(3)};
    // The camera's pictures are decoded on the machine's thread.
    QThread camera;
    camera.start();
    QObject cameraContext;
    cameraContext.moveToThread(&camera);
    QImage frame;
    auto nextFrame = [&](int i) {
        QImage made;
        QMetaObject::invokeMethod(
            &cameraContext, [&] { made = pictures[i % 3].copy(); }, Qt::BlockingQueuedConnection);
        frame = made;
    };

    std::printf("capture result, 1600 x 1200 RGB32, %d iterations after %d warm-up\n", Iterations,
                WarmUp);
    std::printf("label sizes: preview %dx%d, zoom %dx%d, laplacian %dx%d\n", previewLabel->width(),
                previewLabel->height(), zoomLabel->width(), zoomLabel->height(),
                laplacianLabel->width(), laplacianLabel->height());

    // The steps, each on its own, with the inputs the update gives them.
    const QImage &picture = pictures[0];
    const QPoint zoomPoint(800, 600);
    const QImage crop = ZoomCrop::of(picture, zoomPoint);
    const QImage view = Laplacian::view(Laplacian::of(picture));
    std::optional<double> cropFigure;
    std::optional<double> wholeFigure;

    TimedStep whole {"whole update (onCaptureFinished)",
                     [&] { window.onCaptureFinished(frame, NoCaptureError); }};
    std::vector<TimedStep> steps {
        {"picture maths (view, crop, figures)",
         [&] {
             const cv::Mat laplacian = Laplacian::of(picture);
             Laplacian::view(laplacian);
             ZoomCrop::of(picture, zoomPoint);
             cropFigure = FocusFigure::within(laplacian, ZoomCrop::around(zoomPoint));
             wholeFigure = FocusFigure::of(laplacian);
         }},
        {"preview pixmap + scaling", [&] { previewLabel->setPixmap(QPixmap::fromImage(picture)); }},
        {"crop pixmap + scaling", [&] { zoomLabel->setPixmap(QPixmap::fromImage(crop)); }},
        {"laplacian pixmap + scaling",
         [&] { laplacianLabel->setPixmap(QPixmap::fromImage(view)); }},
        {"focus meter texts", [&] { focusMeter->addFrame(cropFigure, wholeFigure); }},
    };
    // Painted later, from the event loop, so not a step of the update.
    TimedStep meterPaint {"focus meter paint (after the update)", [&] { focusMeter->repaint(); }};

    // Whole update and steps take turns, so that both meet the same load.
    for (int i = 0; i < WarmUp + Iterations; ++i) {
        const bool record = i >= WarmUp;
        nextFrame(i);
        whole.once(record);
        QCoreApplication::processEvents();
        for (TimedStep &step : steps)
            step.once(record);
        QCoreApplication::processEvents();
        meterPaint.once(record);
    }

    double sum = 0.0;
    std::printf("step medians:\n");
    for (const TimedStep &step : steps) {
        step.print();
        sum += step.medianMs();
    }
    TimedStep::printLine("sum of step medians", sum);
    whole.print();
    meterPaint.print();
    std::printf("page faults in the whole update: median %.0f per frame\n", whole.medianFaults());
    std::printf("ratio whole / sum: %.2f (goal <= 1.5)\n", whole.medianMs() / sum);
    camera.quit();
    camera.wait();
    return 0;
}
