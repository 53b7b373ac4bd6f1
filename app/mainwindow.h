#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "model/machinetypes.h"

#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QVersionNumber>

class DebugWindow;
class Machine;
class QMouseEvent;
class Ui_MainWindow;

// The program's window: the machine's connection state, the capture button,
// and the camera picture shown whole, as a zoomed crop and as its Laplacian.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum State { Connected = 0, Disconnected = 1, Capturing = 2 };

    static const QVersionNumber appVersion;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void changeState(MainWindow::State state);
    void setupSignalSlotConnections();
    void clearPreviewLabels();
    void updatePreviewImages();
    void setZoomImage();
    void setLaplacianImage();
    // Ctrl+D: the G-code debug console, bound to this window's facade.
    void showDebugWindow();

public slots:
    void onCaptureButtonPushed(bool checked);
    void connectionChanged();
    void onCaptureFinished(QImage image, CaptureError error);
    void onPreviewLabelPressed(QMouseEvent *event);

protected:
    Ui_MainWindow *ui = nullptr;
    Machine *machine = nullptr;
    QImage noPictureImage;
    QImage cameraErrorImage;
    QImage dataErrorImage;
    QImage currentImage;
    QPoint zoomCenter {0, 0};
    DebugWindow *debugWindow = nullptr;
};

#endif // MAINWINDOW_H
