// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "model/machinetypes.h"
#include "vision/cameramodel.h"

#include <QImage>
#include <QKeySequence>
#include <QLineF>
#include <QMainWindow>
#include <QPoint>
#include <QSharedPointer>
#include <QVersionNumber>

#include <vector>

class DebugWindow;
class FirmwareDialog;
class FocusMeter;
class JobWindow;
class MovePanel;
class Machine;
class OffsetDialog;
class CalibrationDialog;
class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMouseEvent;
class QTimer;
class ToolPath;
class Ui_MainWindow;
namespace cv {
class Mat;
}

// The program's window: the machine's connection state, the focus meter, the
// capture button, and the camera picture shown whole, as a zoomed crop and as
// its Laplacian.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum State { Connected = 0, Disconnected = 1, Capturing = 2 };

    static const QVersionNumber appVersion;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void changeState(MainWindow::State state);
    // Starts and stops capturing, like a click on the capture button.
    static QKeySequence captureShortcut();
    void setupSignalSlotConnections();
    void clearPreviewLabels();
    void updatePreviewImages();
    void setZoomImage();
    void setLaplacianImage();
    // Ctrl+D: the G-code debug console, bound to this window's facade.
    void showDebugWindow();
    // Ctrl+J: the Job window, bound to this window's facade; made once and
    // kept with the job it holds.
    JobWindow *showJobWindow();
    // Ctrl+M: the Move Head panel, bound to this window's facade; made on
    // first use (movePanel() makes it without showing it) and kept.
    MovePanel *movePanel();
    void showMovePanel();
    void showFirmwareDialog();
    void showOffsetDialog();
    void showCalibrationDialog();
    void showAbout();
    // Help > About: program, Qt and OpenCV versions and the shortcuts.
    static QString aboutText();
    // The last camera picture with its zoom crop and Laplacian beside it,
    // on one sheet; null while no picture has been shown.
    QImage pictureSheet() const;
    // Writes pictureSheet() to path as PNG; false if there is none or the
    // file cannot be written.
    bool savePicture(const QString &path);
    // The status line's text (also the connection dot's tooltip).
    QString statusText() const;
    // The port of the connected machine as the observer named it; empty
    // while none is connected.
    QString connectedPortName() const;

    // Check a point: the burning moves of path (moved by placement on the
    // bed) within OverlayReachMm of point are drawn over every live picture
    // from now on, where the camera model puts them; at most
    // MaxOverlayLines of them. A null path draws none.
    static constexpr double OverlayReachMm = 40.0;
    static constexpr int MaxOverlayLines = 20000;
    void showPathOver(QSharedPointer<const ToolPath> path, const QPointF &placement,
                      const CameraModel &model, const QPointF &point);
    int overlayLineCount() const { return int(overlayLines.size()); }
    // picture with the bed lines drawn on it as the camera at head sees them.
    static QImage withPath(const QImage &picture, const std::vector<QLineF> &bedLines,
                           const CameraModel &model, const QPointF &head);

public slots:
    void onCaptureButtonPushed(bool checked);
    void connectionChanged();
    void onCaptureFinished(QImage image, CaptureError error);
    void onPreviewLabelPressed(QMouseEvent *event);
    // A double-click on the picture brings the point under the laser.
    void onPreviewLabelDoubleClicked(QMouseEvent *event);

protected:
    void closeEvent(QCloseEvent *event) override;
    // A job file dropped here opens in the Job window.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Enables the menu items that can work now and refreshes the status line.
    void updateActions();
    void createMenus();

    Ui_MainWindow *ui = nullptr;
    Machine *machine = nullptr;
    QImage noPictureImage;
    QImage cameraErrorImage;
    QImage dataErrorImage;
    QImage currentImage;
    QPoint zoomCenter {0, 0};
    // Where the head was reported when the shown picture was taken.
    QPointF pictureHead;
    DebugWindow *debugWindow = nullptr;
    JobWindow *jobWindow = nullptr;
    FirmwareDialog *firmwareDialog = nullptr;
    OffsetDialog *offsetDialog = nullptr;
    MovePanel *movePanelWindow = nullptr;
    CalibrationDialog *calibrationDialog = nullptr;
    QAction *cameraCalibrationAction = nullptr;
    QAction *savePictureAction = nullptr;
    QAction *quitAction = nullptr;
    QAction *updateFirmwareAction = nullptr;
    QAction *originOffsetAction = nullptr;
    QAction *debugConsoleAction = nullptr;
    QAction *openJobAction = nullptr;
    QAction *jobWindowAction = nullptr;
    QAction *movePanelAction = nullptr;
    QAction *aboutAction = nullptr;
    QLabel *statusLine = nullptr;
    bool pictureShown = false;
    // Between the connection labels and the capture button.
    FocusMeter *focusMeter = nullptr;
    // Continuous capture: the pause between a result and the next request,
    // and whether a request is out (at most one is, whatever the button did
    // meanwhile).
    QTimer *captureTimer = nullptr;
    bool captureRequested = false;
    // The path drawn over the live picture (bed millimetres), and the
    // camera that puts it there.
    std::vector<QLineF> overlayLines;
    CameraModel overlayCamera;

private:
    // Names and describes the dot and the pictures for screen readers.
    void describeForScreenReaders();
    void keepStateWordWhole();
    // Gives the meter the shown frame's sharpness figures, measured on its
    // signed Laplacian (empty for a picture without one).
    void showFocusFigures(const cv::Mat &laplacian);
    void requestCapture();
    // A picture of the camera is shown (no placeholder, no error picture).
    bool showsCameraPicture() const;
    // Ends continuous capture (the button released, the camera off), saying
    // why when there is a reason.
    void endCapture(const QString &reason);
};

#endif // MAINWINDOW_H
