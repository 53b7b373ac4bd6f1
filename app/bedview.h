// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef BEDVIEW_H
#define BEDVIEW_H

#include "app/pathraster.h"
#include "job/toolpath.h"
#include "model/machineinfo.h"

#include <QImage>
#include <QPointF>
#include <QSharedPointer>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

// The machine's bed with a job's path on it, in millimetres, Y upwards from
// the origin at the bed's lower left corner as on the machine. Travel moves
// are faint, working moves darker the higher their power; the job's bounds
// are drawn, and what lies off the bed is red. The wheel zooms around the
// pointer and dragging pans; fitBed() and fitJob() frame the one or the
// other. While a job runs, setDoneMoves() colours the part already sent and
// setHeadPosition() moves a marker.
//
// The path is drawn once into a cached picture for the current zoom and pan
// (in slices of a few milliseconds, so that a job of millions of moves keeps
// the window answering; until then the previous picture is shown moved and
// scaled). Following a job only colours the newly done moves into that
// picture and repaints the pixels they and the marker cover, at most
// FrameIntervalMs apart.
class BedView : public QWidget
{
    Q_OBJECT

public:
    // Zoom limits, in pixels per millimetre.
    static constexpr double MinScale = 0.01;
    static constexpr double MaxScale = 400.0;
    // Room left around what fitBed() and fitJob() frame, in pixels.
    static constexpr int FitMargin = 16;
    // How long the view waits after the last zoom, pan or resize before it
    // draws the path again, and the longest slice of that drawing.
    static constexpr int RedrawDelayMs = 40;
    static constexpr int SliceMs = 8;
    // The shortest time between two repaints while following a job.
    static constexpr int FrameIntervalMs = 40;

    explicit BedView(QWidget *parent = nullptr);
    ~BedView() override;

    // The catalogue's work area of a model, and the largest of them all.
    static QSizeF workAreaOf(FirmType model);
    static QSizeF largestWorkArea();

    // The machine's work area in millimetres; an empty size when it is not
    // known, and then the largest one is shown and workAreaAssumed() says
    // so.
    void setWorkArea(const QSizeF &area);
    QSizeF workArea() const { return area; }
    bool workAreaAssumed() const { return areaAssumed; }
    // What the window tells the user when the work area is assumed; empty
    // when it is known.
    QString workAreaNote() const;

    // The job to show (none: an empty pointer). Nothing is done yet, no
    // head is shown, and the view frames the bed.
    void setPath(QSharedPointer<const ToolPath> path);
    QSharedPointer<const ToolPath> path() const { return shownPath; }
    // Where the job's origin lies on the bed (millimetres): the job is drawn
    // moved by it, as a machine in user-origin mode moves it. The origin to
    // begin with.
    void setJobPlacement(const QPointF &mm);
    QPointF jobPlacement() const { return placement; }
    // A rectangle of the job's coordinates where it lies on the bed.
    QRectF placed(const QRectF &jobMm) const { return jobMm.translated(placement); }
    // Whether some move of the job, travel included, leaves the work area.
    bool jobLeavesBed() const { return leavesBed; }

    // A picture of the bed shown under the job: image covers area
    // (millimetres, Y up; its first row at the area's back edge), pixels of
    // alpha 0 were not scanned. A null image shows none.
    void setScan(const QImage &image, const QRectF &area);
    // Paints tile into the scan shown with its top left corner at pixel at:
    // a scan under way grows without the whole picture being handed again.
    void growScan(const QImage &tile, const QPoint &at);
    // Parts of the bed (millimetres) the camera cannot reach, hatched as
    // not scanned; none to begin with.
    void setNotScanned(const std::vector<QRectF> &mm);
    const std::vector<QRectF> &notScanned() const { return unreachable; }
    bool hasScan() const { return !scan.isNull(); }
    const QImage &scanImage() const { return scan; }
    QRectF scanArea() const { return scanMm; }

    // Whether a drag with Shift held moves the job rather than the view.
    void setJobDraggable(bool on) { jobDraggable = on; }
    bool isJobDraggable() const { return jobDraggable; }

    // The moves done so far: the first count moves are drawn in the colour
    // of the part already sent.
    void setDoneMoves(qint64 count);
    qint64 doneMoves() const { return done; }
    // Where the head is, in millimetres; none hides the marker.
    void setHeadPosition(std::optional<QPointF> position);
    std::optional<QPointF> headPosition() const { return head; }

    // Pixels per millimetre, and where the origin lies in the widget.
    double scale() const { return pixelsPerMm; }
    QPointF origin() const { return offset; }
    QPointF toWidget(const QPointF &mm) const;
    QPointF toBed(const QPointF &widgetPoint) const;
    // Zooms by factor keeping the bed point under widgetPoint where it is.
    void zoomAt(const QPointF &widgetPoint, double factor);
    // True from a change of the view until its picture is drawn.
    bool isDrawing() const;

public slots:
    void fitBed();
    void fitJob();

signals:
    // The zoom or pan changed.
    void viewChanged();
    // The picture for the current view is drawn.
    void drawn();
    // The pointer is over this bed point (millimetres).
    void pointerMoved(QPointF mm);
    // The job was dragged by this much (millimetres).
    void jobDragged(QPointF mm);
    // A click (a press and release in one place) on this bed point.
    void pointClicked(QPointF mm);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum class Framing { Bed, Job, Free };

    void findWhetherJobLeavesBed();
    void frame(const QRectF &mm);
    void setView(double scale, const QPointF &origin, Framing framing);
    void redrawLater();
    void startDrawing();
    void drawSlice();
    void finishDrawing();
    void showFollowing();
    void paintBed(QImage &picture, const QSize &pixels, double scale, const QPointF &origin) const;
    QRectF markerRect(const QPointF &mm) const;
    bool cacheMatchesView() const;

    QSizeF area;
    bool areaAssumed = true;
    QSharedPointer<const ToolPath> shownPath;
    QPointF placement;
    bool leavesBed = false;
    qint64 done = 0;
    std::optional<QPointF> head;
    std::optional<QPointF> headShown;

    double pixelsPerMm = 1;
    QPointF offset;
    Framing framing = Framing::Bed;

    // The picture for cacheScale and cacheOrigin: the bed alone, and with
    // the path; the moves before cacheDone are coloured done in it.
    QImage bed;
    QImage cache;
    double cacheScale = 0;
    QPointF cacheOrigin;
    qint64 cacheDone = 0;
    PathRaster raster;

    // The drawing under way: its view and reader, and the done moves it
    // colours.
    bool drawing = false;
    double drawScale = 0;
    QPointF drawOrigin;
    qint64 drawDone = 0;
    std::unique_ptr<ToolPathReader> drawReader;

    QTimer redrawTimer;
    QTimer sliceTimer;
    QTimer frameTimer;
    QImage scan;
    QRectF scanMm;
    std::vector<QRectF> unreachable;
    bool jobDraggable = false;
    bool draggingJob = false;
    // How far the job is dragged so far (millimetres).
    QPointF jobDrag;
    bool dragging = false;
    QPointF dragFrom;
    QPointF dragOrigin;
};

#endif // BEDVIEW_H
