// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The picture maths of one camera result, without a window: the Laplacian
// view, the zoom crop and the focus figures of a 1600 x 1200 picture, as the
// main window asks for them, and each of their steps on its own. What the
// window adds (pixmaps, scaling, the meter) is bench_captureviews'.
#include "texturedpicture.h"
#include "timedstep.h"
#include "vision/focusfigure.h"
#include "vision/heaptuning.h"
#include "vision/laplacian.h"
#include "vision/matconversion.h"
#include "vision/zoomcrop.h"

#include <QCoreApplication>
#include <QThread>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int WarmUp = 10;
constexpr int Iterations = 80;

} // namespace

int main(int argc, char **argv)
{
    HeapTuning::keepFrameBuffersInHeap();
    QCoreApplication application(argc, argv);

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

    std::printf("picture maths of a capture result, 1600 x 1200 RGB32, %d iterations after %d "
                "warm-up\n",
                Iterations, WarmUp);

    // The steps, each on its own, with the inputs the whole gives them.
    const QImage &picture = pictures[0];
    const QPoint zoomPoint(800, 600);
    const cv::Mat mat = Kvx::QImageToCvMat(picture, true);
    cv::Mat grey;
    cv::cvtColor(mat, grey, cv::COLOR_RGB2GRAY);
    const cv::Mat lap = Laplacian::of(picture);
    cv::Mat abs;
    cv::convertScaleAbs(lap, abs, 1.0, 0.0);
    std::optional<double> cropFigure;
    std::optional<double> wholeFigure;
    QImage view;
    QImage crop;

    // What the window's update asks of the picture maths.
    TimedStep whole {"whole (view, crop and figures)", [&] {
                         const cv::Mat laplacian = Laplacian::of(frame);
                         view = Laplacian::view(laplacian);
                         crop = ZoomCrop::of(frame, zoomPoint);
                         cropFigure = FocusFigure::within(laplacian, ZoomCrop::around(zoomPoint));
                         wholeFigure = FocusFigure::of(laplacian);
                     }};
    std::vector<TimedStep> steps {
        {"QImageToCvMat (BGRA to BGR)", [&] { Kvx::QImageToCvMat(picture, true); }},
        {"grey (cvtColor code 7)",
         [&] {
             cv::Mat out;
             cv::cvtColor(mat, out, cv::COLOR_RGB2GRAY);
         }},
        {"Laplacian (CV_16S, 3x3)",
         [&] {
             cv::Mat out;
             cv::Laplacian(grey, out, CV_16S, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
         }},
        {"absolute (convertScaleAbs)",
         [&] {
             cv::Mat out;
             cv::convertScaleAbs(lap, out, 1.0, 0.0);
         }},
        {"cvMatToQImage (grey)", [&] { view = Kvx::cvMatToQImage(abs); }},
        {"zoom crop (200 x 150 copy)", [&] { crop = ZoomCrop::of(picture, zoomPoint); }},
        {"focus figures (crop + whole)",
         [&] {
             cropFigure = FocusFigure::within(lap, ZoomCrop::around(zoomPoint));
             wholeFigure = FocusFigure::of(lap);
         }},
    };

    // The whole and the steps take turns, so that both meet the same load.
    for (int i = 0; i < WarmUp + Iterations; ++i) {
        const bool record = i >= WarmUp;
        nextFrame(i);
        whole.once(record);
        for (TimedStep &step : steps)
            step.once(record);
    }

    double sum = 0.0;
    std::printf("step medians:\n");
    for (const TimedStep &step : steps) {
        step.print();
        sum += step.medianMs();
    }
    TimedStep::printLine("sum of step medians", sum);
    whole.print();
    std::printf("page faults in the whole: median %.0f per frame\n", whole.medianFaults());
    std::printf("ratio whole / sum: %.2f (goal <= 1.5)\n", whole.medianMs() / sum);
    camera.quit();
    camera.wait();
    return 0;
}
