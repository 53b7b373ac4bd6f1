#include "app/mainwindow.h"

#include "app/debugwindow.h"
#include "app/kvx.h"
#include "app/version.h"
#include "machine/machine.h"
#include "ui_mainwindow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QTimer>

#include <opencv2/imgproc.hpp>

const QVersionNumber MainWindow::appVersion(LensivoVersion::major, LensivoVersion::minor,
                                            LensivoVersion::patch);

namespace {
// The zoom point and the crop are worked out in this frame, whatever the size
// of the captured picture.
constexpr int FrameWidth = 1600;
constexpr int FrameHeight = 1200;
constexpr int ZoomWidth = 200;
constexpr int ZoomHeight = 150;
// Delay between a shown result and the next request of continuous capture.
constexpr int CaptureIntervalMs = 100;
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
{
    ui->setupUi(this);

    noPictureImage = QImage(FrameWidth, FrameHeight, QImage::Format_Indexed8);
    noPictureImage.setColor(0, 0xff202020);
    noPictureImage.fill(0);

    cameraErrorImage = QImage(FrameWidth, FrameHeight, QImage::Format_RGB32);
    {
        QPainter painter(&cameraErrorImage);
        painter.fillRect(QRect(0, 0, FrameWidth, FrameHeight), QColor::fromRgba(0xffa02828));
    }
    dataErrorImage = QImage(FrameWidth, FrameHeight, QImage::Format_RGB32);
    {
        QPainter painter(&dataErrorImage);
        painter.fillRect(QRect(0, 0, FrameWidth, FrameHeight), QColor::fromRgba(0xff2828a0));
    }
    zoomCenter = QPoint(FrameWidth / 2, FrameHeight / 2);

    ui->versionLabel->setText(QStringLiteral("Version ") + appVersion.toString());

    clearPreviewLabels();
    changeState(Disconnected);

    machine = new Machine;
    setupSignalSlotConnections();

    auto *debugShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    connect(debugShortcut, &QShortcut::activated, this, &MainWindow::showDebugWindow);
}

MainWindow::~MainWindow()
{
    // The debug window refers to the facade, so it goes before it; the facade
    // goes next: it stops the machine's thread before the widgets go.
    delete debugWindow;
    delete machine;
    delete ui;
}

// One debug window, made on first use and kept (hidden when closed) with
// what it holds; asking again brings it to the front.
void MainWindow::showDebugWindow()
{
    if (!debugWindow) {
        debugWindow = new DebugWindow(this);
        debugWindow->setMachine(machine);
    }
    debugWindow->show();
    debugWindow->raise();
    debugWindow->activateWindow();
}

void MainWindow::changeState(MainWindow::State state)
{
    switch (state) {
    case Connected:
        ui->connectionStateLabel->setText(tr("Connected"));
        ui->connectionColorLabel->setStyleSheet(QStringLiteral("background-color:green"));
        ui->captureButton->setText(tr("Start"));
        ui->captureButton->setChecked(false);
        ui->captureButton->setEnabled(true);
        break;
    case Disconnected:
        ui->connectionStateLabel->setText(tr("Disconnected"));
        ui->connectionColorLabel->setStyleSheet(QStringLiteral("background-color:red"));
        ui->captureButton->setText(tr("Start"));
        ui->captureButton->setChecked(false);
        ui->captureButton->setEnabled(false);
        break;
    case Capturing:
        ui->connectionStateLabel->setText(tr("Capturing"));
        ui->connectionColorLabel->setStyleSheet(QStringLiteral("background-color:yellow"));
        ui->captureButton->setText(tr("Stop"));
        ui->captureButton->setChecked(true);
        break;
    }
}

void MainWindow::setupSignalSlotConnections()
{
    connect(ui->captureButton, &QPushButton::clicked, this, &MainWindow::onCaptureButtonPushed);
    connect(ui->previewLabel, &AspectRatioPixmapLabel::mousePressed, this,
            &MainWindow::onPreviewLabelPressed);
    connect(machine, &Machine::connected, this, &MainWindow::connectionChanged);
    connect(machine, &Machine::disconnected, this, &MainWindow::connectionChanged);
    connect(machine, &Machine::captured, this, &MainWindow::onCaptureFinished);
}

void MainWindow::onCaptureButtonPushed(bool checked)
{
    Q_UNUSED(checked)
    if (!machine->isConnected()) {
        changeState(Disconnected);
    } else if (machine->machineType() == Pellum && ui->captureButton->isChecked()) {
        changeState(Capturing);
        emit machine->capture();
    } else {
        // Family-A machines have no camera; on the camera machine this ends capturing.
        changeState(Connected);
    }
}

void MainWindow::connectionChanged()
{
    if (machine->isConnected()) {
        changeState(Connected);
    } else {
        ui->captureButton->setChecked(false);
        changeState(Disconnected);
    }
}

void MainWindow::onCaptureFinished(QImage image, CaptureError error)
{
    if (error == DataError) {
        qWarning("Data Error Occurred.");
        image = dataErrorImage;
    } else if (error == CameraError) {
        qWarning("Camera Error Occurred.");
        image = cameraErrorImage;
    }

    // A result that arrives after the button was released is not shown.
    if (ui->captureButton->isChecked()) {
        currentImage = image;
        updatePreviewImages();
    }

    // The facade is the timer's context, so a pending request dies with it.
    QTimer::singleShot(CaptureIntervalMs, machine, [this] {
        if (ui->captureButton->isChecked())
            emit machine->capture();
    });
}

void MainWindow::clearPreviewLabels()
{
    const QPixmap placeholder = QPixmap::fromImage(noPictureImage);
    ui->previewLabel->setPixmap(placeholder);
    ui->zoomImageLabel->setPixmap(placeholder);
    ui->laplacianLabel->setPixmap(placeholder);
    currentImage = noPictureImage;
}

void MainWindow::updatePreviewImages()
{
    ui->previewLabel->setPixmap(QPixmap::fromImage(currentImage));
    setZoomImage();
    setLaplacianImage();
}

void MainWindow::onPreviewLabelPressed(QMouseEvent *event)
{
    const QPoint position = event->pos();
    const int w = ui->previewLabel->width();
    const int h = ui->previewLabel->height();
    // Relative to the whole label, not to the scaled picture inside it.
    const double x = static_cast<double>(FrameWidth) / w * position.x();
    const double y = static_cast<double>(FrameHeight) / h * position.y();
    zoomCenter = QPoint(static_cast<int>(x), static_cast<int>(y));
    setZoomImage();
}

void MainWindow::setZoomImage()
{
    int left = qMax(zoomCenter.x() - (ZoomWidth / 2 - 1), 0);
    int right = left + ZoomWidth - 1;
    if (right >= FrameWidth) {
        right = FrameWidth - 1;
        left = FrameWidth - ZoomWidth;
    }
    int top = qMax(zoomCenter.y() - (ZoomHeight / 2 - 1), 0);
    int bottom = top + ZoomHeight - 1;
    if (bottom >= FrameHeight) {
        bottom = FrameHeight - 1;
        top = FrameHeight - ZoomHeight;
    }
    const QRect crop(QPoint(left, top), QPoint(right, bottom));
    ui->zoomImageLabel->setPixmap(QPixmap::fromImage(currentImage.copy(crop)));
}

void MainWindow::setLaplacianImage()
{
    // An indexed picture's pixels are colour-table indices, not colours: take
    // the colours they stand for, so its Laplacian is that of what the preview shows.
    QImage source = currentImage;
    if (source.format() == QImage::Format_Indexed8)
        source = source.convertToFormat(QImage::Format_RGB32);

    const cv::Mat mat = Kvx::QImageToCvMat(source, true);
    // A picture that did not decode has no pixels; like the other two views,
    // the Laplacian view then shows nothing.
    if (mat.empty() || (mat.channels() != 3 && mat.channels() != 4)) {
        ui->laplacianLabel->setPixmap(QPixmap());
        return;
    }

    // Code 7 (RGB to grey) on the blue-green-red matrix weights the blue
    // channel as red; the view has always been computed this way.
    cv::Mat grey;
    cv::cvtColor(mat, grey, cv::COLOR_RGB2GRAY);
    cv::Mat lap;
    cv::Laplacian(grey, lap, CV_16S, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
    cv::Mat abs;
    cv::convertScaleAbs(lap, abs, 1.0, 0.0);
    ui->laplacianLabel->setPixmap(QPixmap::fromImage(Kvx::cvMatToQImage(abs)));
}
