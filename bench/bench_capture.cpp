// One camera result reaching the main window: the whole update of the three
// views for a 1600 x 1200 picture, and each of its steps on its own.
#include "app/aspectratiopixmaplabel.h"
#include "app/focusmeter.h"
#include "app/heaptuning.h"
#include "app/kvx.h"
#include "app/mainwindow.h"
#include "benchtools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QThread>

#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int WarmUp = 10;
constexpr int Iterations = 80;

// A picture with edges at every scale, like a camera frame of a textured
// surface, so that no step meets a uniform picture.
QImage texturedPicture(quint32 seed)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(64));
            const int r = (x * 255 / 1600 + noise) & 0xff;
            const int g = (y * 255 / 1200 + noise) & 0xff;
            const int b = ((x / 40 + y / 40) % 2 ? 200 : 40) + noise / 2;
            line[x] = qRgb(r, g, b);
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 60; ++i) {
        painter.setPen(QPen(QColor::fromRgb(random.generate()), 1 + i % 5));
        painter.drawEllipse(QPointF(random.bounded(1600), random.bounded(1200)), 20 + i * 3,
                            15 + i * 2);
    }
    return image;
}

long minorFaults()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

using BenchTools::median;

// One timed piece of work and its measurements.
struct Measure
{
    Measure(const char *name, std::function<void()> run)
        : name(name)
        , run(std::move(run))
    {
    }

    const char *name;
    std::function<void()> run;
    std::vector<double> ms;
    std::vector<double> faults;

    void once(bool record)
    {
        QElapsedTimer timer;
        const long faultsBefore = minorFaults();
        timer.start();
        run();
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (record) {
            ms.push_back(elapsed);
            faults.push_back(double(minorFaults() - faultsBefore));
        }
    }
};

void printLine(const char *name, double ms)
{
    std::printf("  %-34s %8.3f ms\n", name, ms);
}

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
    const cv::Mat mat = Kvx::QImageToCvMat(picture, true);
    cv::Mat grey;
    cv::cvtColor(mat, grey, cv::COLOR_RGB2GRAY);
    cv::Mat lap;
    cv::Laplacian(grey, lap, CV_16S, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
    cv::Mat abs;
    cv::convertScaleAbs(lap, abs, 1.0, 0.0);
    // The focus figures: the variance of the signed Laplacian over the crop
    // and over the whole picture.
    const auto variance = [](const cv::Mat &m) {
        const double mean = cv::sum(m)[0] / double(m.total());
        return m.dot(m) / double(m.total()) - mean * mean;
    };
    double cropFigure = 0.0;
    double wholeFigure = 0.0;

    Measure whole {"whole update (onCaptureFinished)",
                   [&] { window.onCaptureFinished(frame, NoCaptureError); }};
    std::vector<Measure> steps {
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
        {"preview pixmap + scaling", [&] { previewLabel->setPixmap(QPixmap::fromImage(picture)); }},
        {"crop pixmap + scaling",
         [&] {
             zoomLabel->setPixmap(QPixmap::fromImage(picture.copy(QRect(701, 526, 200, 150))));
         }},
        {"laplacian pixmap + scaling",
         [&] { laplacianLabel->setPixmap(QPixmap::fromImage(Kvx::cvMatToQImage(abs))); }},
        {"focus figures (crop + whole)",
         [&] {
             cropFigure = variance(lap(cv::Rect(701, 526, 200, 150)));
             wholeFigure = variance(lap);
         }},
        {"focus meter texts", [&] { focusMeter->addFrame(cropFigure, wholeFigure); }},
    };
    // Painted later, from the event loop, so not a step of the update.
    Measure meterPaint {"focus meter paint (after the update)", [&] { focusMeter->repaint(); }};

    // Whole update and steps take turns, so that both meet the same load.
    for (int i = 0; i < WarmUp + Iterations; ++i) {
        const bool record = i >= WarmUp;
        nextFrame(i);
        whole.once(record);
        QCoreApplication::processEvents();
        for (Measure &step : steps)
            step.once(record);
        QCoreApplication::processEvents();
        meterPaint.once(record);
    }

    double sum = 0.0;
    std::printf("step medians:\n");
    for (const Measure &step : steps) {
        printLine(step.name, median(step.ms));
        sum += median(step.ms);
    }
    const double wholeMs = median(whole.ms);
    printLine("sum of step medians", sum);
    printLine(whole.name, wholeMs);
    printLine(meterPaint.name, median(meterPaint.ms));
    std::printf("page faults in the whole update: median %.0f per frame\n", median(whole.faults));
    std::printf("ratio whole / sum: %.2f (goal <= 1.5)\n", wholeMs / sum);
    camera.quit();
    camera.wait();
    return 0;
}
