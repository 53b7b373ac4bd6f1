// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/bedview.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Also fills the exposed parts of the widget while there is no picture yet or the previous one no
// longer covers them.
const QColor Background(0xe2, 0xe2, 0xe2);
const QColor BedColour(0xfb, 0xfb, 0xfb);
const QColor MinorGrid(0xee, 0xee, 0xee);
const QColor MajorGrid(0xd6, 0xd6, 0xd6);
const QColor BedOutline(0x9a, 0x9a, 0x9a);
// Hatching over what the camera cannot reach.
const QColor NotScannedColour(0x80, 0x80, 0x80);
const QColor BoundsColour(0x30, 0x50, 0x90);
const QColor OffBedBoundsColour(0xd0, 0x00, 0x00);
const QColor HeadColour(0xe0, 0x20, 0x20);

// Moves drawn between two looks at the clock: about a millisecond's work.
constexpr qint64 MovesPerStep = 4096;
// A wheel notch zooms by this factor.
constexpr double NotchZoom = 1.2;
// Grid lines closer than this (pixels) are left out.
constexpr double MinGridSpacing = 8.0;
// In pixels at any zoom: the marker's ring has this radius, and its four lines run from 6 to 12
// pixels from the centre.
constexpr int MarkerRadius = 6;
constexpr double BoundsGap = 2.5;
// A press and release this few pixels apart are a click, not a drag.
constexpr double ClickSlop = 3;
// A bounds rectangle this far (mm) past the work area still lies on it:
// rounding in the file.
constexpr double OnBedTolerance = 1e-6;

QSizeF toSize(const QPair<int, int> &pair)
{
    return QSizeF(pair.first, pair.second);
}

} // namespace

// Three single-shot timers carry the drawing: redrawTimer waits until the view has settled and
// starts it, sliceTimer runs it piece by piece, and frameTimer gathers done moves and head
// positions into one repaint.
BedView::BedView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("bedView"));
    // Without tracking, moves arrive only while a button is held, and pointerMoved() would not
    // follow a hovering pointer.
    setMouseTracking(true);
    setMinimumSize(200, 150);
    // Every pixel is painted from the cached picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(tr("Wheel: zoom around the pointer. Drag: move the view."));

    redrawTimer.setSingleShot(true);
    redrawTimer.setInterval(RedrawDelayMs);
    connect(&redrawTimer, &QTimer::timeout, this, &BedView::startDrawing);
    sliceTimer.setSingleShot(true);
    // A timer of 0 ms fires once the waiting events are handled, so input is answered between two
    // slices.
    sliceTimer.setInterval(0);
    connect(&sliceTimer, &QTimer::timeout, this, &BedView::drawSlice);
    frameTimer.setSingleShot(true);
    frameTimer.setInterval(FrameIntervalMs);
    connect(&frameTimer, &QTimer::timeout, this, &BedView::showFollowing);

    // The empty size selects the largest known bed and, as the framing starts as Bed, also sets
    // off the first drawing.
    setWorkArea(QSizeF());
}

BedView::~BedView() = default;

QSizeF BedView::workAreaOf(FirmType model)
{
    switch (model) {
    case FirmType::TarvikLaserCo2:
        return toSize(TarvikLaserCO2::DefaultWorkArea);
    case FirmType::TarvikLaserDS:
        return toSize(TarvikLaserDS::DefaultWorkArea);
    case FirmType::VovereZarid:
        return toSize(VovereZarid::DefaultWorkArea);
    case FirmType::TarvikLaserMini:
        break;
    }
    return toSize(TarvikLaserMini::DefaultWorkArea);
}

QSizeF BedView::largestWorkArea()
{
    // A default QSizeF is -1 by -1, so the product to beat starts at 1; of two equal beds the
    // first in the list stays.
    QSizeF largest;
    for (FirmType model : {FirmType::TarvikLaserMini, FirmType::TarvikLaserCo2,
                           FirmType::TarvikLaserDS, FirmType::VovereZarid}) {
        const QSizeF size = workAreaOf(model);
        if (size.width() * size.height() > largest.width() * largest.height())
            largest = size;
    }
    return largest;
}

void BedView::setWorkArea(const QSizeF &size)
{
    // Zero, negative, infinite and NaN sizes all count as unknown; NaN fails the comparisons with
    // 0.
    const bool known = size.width() > 0 && size.height() > 0 && std::isfinite(size.width())
        && std::isfinite(size.height());
    area = known ? size : largestWorkArea();
    areaAssumed = !known;
    findWhetherJobLeavesBed();
    if (framing == Framing::Bed)
        fitBed();
    else
        redrawLater();
}

void BedView::setScan(const QImage &image, const QRectF &mm)
{
    scan = image;
    // Emptied together with the picture, so that scanArea() does not outlive the scan it belongs
    // to.
    scanMm = image.isNull() ? QRectF() : mm;
    redrawLater();
}

void BedView::growScan(const QImage &tile, const QPoint &at)
{
    if (scan.isNull() || tile.isNull())
        return;
    QPainter painter(&scan);
    // Source mode copies alpha too: transparent pixels of the tile replace what was there instead
    // of letting it show through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, tile);
    painter.end();
    redrawLater();
}

void BedView::setNotScanned(const std::vector<QRectF> &mm)
{
    unreachable = mm;
    redrawLater();
}

// Must run after every change of path, placement or work area, as paintEvent() only reads the
// result. With Y upwards, top() is the edge nearest the origin. On a bed 300 mm wide a right edge
// at 300.0000005 still lies on it, one at 300.00001 does not.
void BedView::findWhetherJobLeavesBed()
{
    leavesBed = false;
    if (shownPath && !shownPath->isEmpty()) {
        const QRectF b = placed(shownPath->bounds());
        leavesBed = b.left() < -OnBedTolerance || b.top() < -OnBedTolerance
            || b.right() > area.width() + OnBedTolerance
            || b.bottom() > area.height() + OnBedTolerance;
    }
}

QString BedView::workAreaNote() const
{
    if (!areaAssumed)
        return QString();
    return tr("The machine's work area is not known: the bed shown is the largest one a known "
              "machine has, %1 × %2 mm.")
        .arg(area.width())
        .arg(area.height());
}

void BedView::setPath(QSharedPointer<const ToolPath> path)
{
    // The reader of a drawing under way reads the old path.
    drawReader.reset();
    drawing = false;
    sliceTimer.stop();
    shownPath = std::move(path);
    // Counts and marker belong to the old job. cacheDone goes back with done, because it is the
    // index in the path from which showFollowing() reads on.
    done = 0;
    cacheDone = 0;
    head.reset();
    headShown.reset();
    findWhetherJobLeavesBed();
    // Until the new picture is drawn, the bed alone.
    if (!bed.isNull())
        cache = bed.copy();
    // Apart from framing the bed this restarts redrawTimer, which is what gets the new path drawn.
    fitBed();
}

void BedView::setJobPlacement(const QPointF &mm)
{
    if (mm == placement)
        return;
    placement = mm;
    findWhetherJobLeavesBed();
    if (framing == Framing::Job)
        fitJob();
    else
        redrawLater();
}

// The count is held to the path: 120 on a path of 100 moves becomes 100, and without a path it is
// 0.
void BedView::setDoneMoves(qint64 count)
{
    count = std::clamp<qint64>(count, 0, shownPath ? shownPath->size() : 0);
    if (count == done)
        return;
    done = count;
    // Pixels once coloured done are not taken back one by one: the job
    // started again, so the picture is drawn again, once. A drawing still
    // to start takes the done moves as they are by then.
    if (redrawTimer.isActive())
        return;
    // A drawing under way colours up to drawDone, a finished picture up to cacheDone. With
    // cacheDone at 500, a count of 200 needs a new picture, while 700 is only coloured in.
    if (drawing ? done < drawDone : done < cacheDone) {
        redrawLater();
        return;
    }
    // A running timer is left alone: restarting it at each call would put the repaint off for as
    // long as calls come faster than the interval.
    if (!frameTimer.isActive())
        frameTimer.start();
}

// The marker is not part of the cached picture. paintEvent() lays it on top, so moving it costs no
// drawing of the path.
void BedView::setHeadPosition(std::optional<QPointF> position)
{
    head = position;
    if (!frameTimer.isActive())
        frameTimer.start();
}

// Y is flipped, as the widget's runs downwards. At 4 pixels per mm with the origin at (10, 210),
// bed point (5, 20) is shown at (30, 130), and toBed() leads back.
QPointF BedView::toWidget(const QPointF &mm) const
{
    return QPointF(mm.x() * pixelsPerMm + offset.x(), offset.y() - mm.y() * pixelsPerMm);
}

QPointF BedView::toBed(const QPointF &widgetPoint) const
{
    return QPointF((widgetPoint.x() - offset.x()) / pixelsPerMm,
                   (offset.y() - widgetPoint.y()) / pixelsPerMm);
}

void BedView::zoomAt(const QPointF &widgetPoint, double factor)
{
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    const QPointF mm = toBed(widgetPoint);
    // Clamped before the origin is worked out, or the point would slide away at the zoom limits.
    // Doubling 4 pixels per mm at widget point (30, 130), bed point (5, 20), gives scale 8 and
    // origin (-10, 290), which shows that bed point at (30, 130) again.
    const double scale = std::clamp(pixelsPerMm * factor, MinScale, MaxScale);
    setView(scale, QPointF(widgetPoint.x() - mm.x() * scale, widgetPoint.y() + mm.y() * scale),
            Framing::Free);
}

bool BedView::isDrawing() const
{
    return drawing || redrawTimer.isActive();
}

void BedView::fitBed()
{
    frame(QRectF(QPointF(0, 0), area));
    // Set after frame(), which passes the framing of before on to setView().
    framing = Framing::Bed;
}

void BedView::fitJob()
{
    if (!shownPath || shownPath->isEmpty()) {
        fitBed();
    } else {
        frame(placed(shownPath->hasWork() ? shownPath->workBounds() : shownPath->bounds()));
    }
    // Comes last because fitBed() leaves Framing::Bed; with Job kept, the next resize calls
    // fitJob() again.
    framing = Framing::Job;
}

// The tighter direction sets the scale, and the middle of the rectangle goes to the middle of the
// widget. A 200 × 150 mm bed in 632 × 332 pixels has room for 600 × 300: the scale is min(3, 2) =
// 2 and the origin (116, 316), which leaves 16 pixels above and below.
void BedView::frame(const QRectF &mm)
{
    const QRectF r = mm.normalized();
    // A job along one line, or a single point, is framed as a millimetre.
    const double w = std::max(r.width(), 1.0);
    const double h = std::max(r.height(), 1.0);
    // At least 1, so that the scale stays positive in a widget narrower than its margins.
    const double roomX = std::max(1, width() - 2 * FitMargin);
    const double roomY = std::max(1, height() - 2 * FitMargin);
    const double scale = std::clamp(std::min(roomX / w, roomY / h), MinScale, MaxScale);
    const QPointF centre = r.center();
    setView(scale, QPointF(width() / 2.0 - centre.x() * scale, height() / 2.0 + centre.y() * scale),
            framing);
}

// All three values are set before viewChanged() goes out, so that a slot calling scale() or
// toWidget() gets the new view.
void BedView::setView(double scale, const QPointF &origin, Framing newFraming)
{
    pixelsPerMm = scale;
    offset = origin;
    framing = newFraming;
    emit viewChanged();
    redrawLater();
}

void BedView::redrawLater()
{
    // start() begins the wait anew, so a burst of wheel notches ends in one drawing after the last
    // of them. The update() meanwhile shows the old picture moved to the new view.
    redrawTimer.start();
    update();
}

void BedView::startDrawing()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
    // Nothing to draw in an empty widget; the next resize starts the timer again.
    if (pixels.isEmpty())
        return;
    // The view and the done count are copied because they can change between slices, while one
    // picture must be drawn with one set of them.
    drawScale = pixelsPerMm;
    drawOrigin = offset;
    drawDone = done;
    // The raster draws the job's own coordinates: its origin goes where the
    // job's origin lies, and the bed is seen from the job.
    const QPointF jobOrigin
        = drawOrigin + QPointF(placement.x() * drawScale, -placement.y() * drawScale);
    // The raster works in device pixels, hence the ratio. The bed moves against the placement:
    // with the job placed at (50, 20), a 300 × 200 bed spans -50 to 250 and -20 to 180 in the
    // job's coordinates.
    raster.reset(pixels, drawScale * ratio, jobOrigin * ratio,
                 QRectF(QPointF(0, 0), area).translated(-placement),
                 shownPath ? shownPath->maxPower() : 0.0f);
    // Without a path there is no reader, and drawSlice() goes straight on to finishDrawing().
    drawReader.reset(shownPath ? new ToolPathReader(*shownPath) : nullptr);
    drawing = true;
    drawSlice();
}

void BedView::drawSlice()
{
    if (!drawing)
        return;
    if (drawReader && !drawReader->atEnd()) {
        QElapsedTimer clock;
        clock.start();
        // The clock is read only between steps, so a slice can pass SliceMs by the length of one
        // step.
        while (!drawReader->atEnd() && clock.elapsed() < SliceMs)
            raster.draw(*drawReader, drawReader->index() + MovesPerStep, drawDone);
        // The rest, and then the picture, after the events that waited.
        sliceTimer.start();
        return;
    }
    finishDrawing();
}

void BedView::finishDrawing()
{
    const qreal ratio = devicePixelRatioF();
    // Into the buffers of the previous picture when they fit: fresh ones
    // of this size cost milliseconds of page faults.
    paintBed(bed, raster.size(), drawScale * ratio, drawOrigin * ratio);
    // paintBed() leaves the ratio at 1 for its own painting, so it is set again here.
    bed.setDevicePixelRatio(ratio);
    if (cache.size() != raster.size())
        cache = QImage(raster.size(), QImage::Format_RGB32);
    cache.setDevicePixelRatio(ratio);
    // The result is dropped, as the whole picture is composed next whatever has changed.
    raster.takeDirty();
    raster.compose(bed, cache, QRect(QPoint(0, 0), raster.size()));
    // The picture stands for the view its drawing began with. The user may have moved on since,
    // which cacheMatchesView() detects.
    cacheScale = drawScale;
    cacheOrigin = drawOrigin;
    cacheDone = drawDone;
    drawing = false;
    drawReader.reset();
    update();
    // Moves done during the drawing were passed over by showFollowing(). Without this frame they
    // would stay uncoloured until the next call of setDoneMoves() or setHeadPosition().
    if (done != cacheDone || head != headShown)
        frameTimer.start();
    emit drawn();
}

void BedView::showFollowing()
{
    // While a picture is to be drawn, the raster may still hold another
    // view or another path; the drawing colours what is done by then.
    if (!isDrawing() && !cache.isNull() && shownPath && done > cacheDone) {
        // Reading starts where the picture's colouring ends: with cacheDone at 1000 and done at
        // 1250, only 250 moves are handled.
        ToolPathReader reader(*shownPath, cacheDone);
        raster.markDone(reader, done);
        cacheDone = done;
        const QRect dirty = raster.takeDirty();
        raster.compose(bed, cache, dirty);
        if (!dirty.isEmpty()) {
            if (cacheMatchesView()) {
                // The raster's rectangle is in device pixels, update() takes the widget's: at a
                // ratio of 2, x 100 and width 40 become 50 and 20.
                const qreal ratio = cache.devicePixelRatio();
                const QRectF shown(dirty.x() / ratio, dirty.y() / ratio, dirty.width() / ratio,
                                   dirty.height() / ratio);
                update(shown.toAlignedRect().adjusted(-1, -1, 1, 1));
            } else {
                // The picture is being shown moved or scaled, so the rectangle does not tell where
                // in the widget the change lies.
                update();
            }
        }
    }
    // Both the place the marker leaves and the one it comes to need repainting; headShown
    // remembers the former.
    if (head != headShown) {
        if (headShown)
            update(markerRect(*headShown).toAlignedRect());
        if (head)
            update(markerRect(*head).toAlignedRect());
        headShown = head;
    }
}

void BedView::paintBed(QImage &picture, const QSize &pixels, double scale,
                       const QPointF &origin) const
{
    if (picture.size() != pixels)
        picture = QImage(pixels, QImage::Format_RGB32);
    // Painted in pixels: the painter must not scale by the ratio.
    picture.setDevicePixelRatio(1);
    // The buffer may still hold the previous picture, so all of it is painted over.
    picture.fill(Background);
    QPainter painter(&picture);
    // The same mapping as toWidget(), but with the drawing's own view in device pixels instead of
    // the widget's current one.
    const auto at = [&](double x, double y) {
        return QPointF(x * scale + origin.x(), origin.y() - y * scale);
    };
    const QRectF onPicture = QRectF(at(0, area.height()), at(area.width(), 0));
    painter.fillRect(onPicture, BedColour);

    // The finest grid of 1, 2 or 5 times a power of ten whose lines stay
    // apart; every line of the next power of ten is darker.
    const double factors[] = {2.0, 2.5, 2.0};
    // The factors lead through 0.1, 0.2, 0.5, 1, 2, 5, 10 and so on. At 3 pixels per mm a step of
    // 2 gives 6 pixels, too close, so 5 is taken with 15. The limit of 1e6 ends the loop at any
    // scale.
    double step = 0.1;
    for (int i = 0; step * scale < MinGridSpacing && step < 1e6; ++i)
        step *= factors[i % 3];
    // The doubling gives step 1 a major of 10 instead of 1. Step 5 gives log10(10) = 1, and taking
    // off 1e-9 keeps a rounding error there from raising the result to 100.
    const double major = std::pow(10.0, std::ceil(std::log10(step * 2) - 1e-9));
    // Only the lines on the picture.
    const QRectF visible
        = QRectF(QPointF((0 - origin.x()) / scale, (origin.y() - pixels.height()) / scale),
                 QPointF((pixels.width() - origin.x()) / scale, origin.y() / scale))
              .intersected(QRectF(QPointF(0, 0), area));
    if (!visible.isEmpty()) {
        const auto lines = [&](bool vertical) {
            const double from = vertical ? visible.left() : visible.top();
            const double to = vertical ? visible.right() : visible.bottom();
            // Lines start at a multiple of the step, not at the picture's edge, so they stay fixed
            // on the bed while it is panned: from 12.3 with step 5 the first is 15.
            for (double mm = std::ceil(from / step) * step; mm <= to; mm += step) {
                // Repeated adding leaves mm slightly off, so a major line is recognised within a
                // millionth of a whole multiple.
                const double ratio = mm / major;
                painter.setPen(std::fabs(ratio - std::round(ratio)) < 1e-6 ? MajorGrid : MinorGrid);
                if (vertical)
                    painter.drawLine(at(mm, visible.top()), at(mm, visible.bottom()));
                else
                    painter.drawLine(at(visible.left(), mm), at(visible.right(), mm));
            }
        };
        lines(true);
        lines(false);
    }
    // The scan hides the grid where it was scanned and shows it where not.
    if (!scan.isNull())
        painter.drawImage(
            QRectF(at(scanMm.left(), scanMm.bottom()), at(scanMm.right(), scanMm.top())), scan);
    for (const QRectF &r : unreachable)
        painter.fillRect(QRectF(at(r.left(), r.bottom()), at(r.right(), r.top())),
                         QBrush(NotScannedColour, Qt::BDiagPattern));
    // The outline is drawn last, so that neither scan nor hatching covers the bed's edge.
    painter.setPen(BedOutline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(onPicture);
}

QRectF BedView::markerRect(const QPointF &mm) const
{
    // The lines end 12 pixels from the centre and the widest pen, 4 pixels, reaches 2 beyond: 14
    // in all. With less, a moving marker would leave traces behind.
    const double reach = MarkerRadius * 2 + 2;
    const QPointF centre = toWidget(mm);
    return QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach);
}

bool BedView::cacheMatchesView() const
{
    return cacheScale == pixelsPerMm && cacheOrigin == offset;
}

void BedView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    if (cache.isNull()) {
        painter.fillRect(exposed, Background);
    } else if (cacheMatchesView()) {
        // The picture is in device pixels, the exposed part in the widget's, so the source
        // rectangle is multiplied by the ratio.
        const qreal ratio = cache.devicePixelRatio();
        painter.drawImage(exposed, cache,
                          QRectF(exposed.x() * ratio, exposed.y() * ratio, exposed.width() * ratio,
                                 exposed.height() * ratio));
    } else {
        // The previous picture, moved and scaled to the view, until the new
        // one is drawn.
        painter.fillRect(exposed, Background);
        // Old widget point p goes to p * k + offset - cacheOrigin * k. From scale 2 and origin
        // (100, 300) to scale 4 and origin (50, 500), k is 2 and the shift (-150, -100): bed point
        // (10, 50) moves from (120, 200) to (90, 300), just where toWidget() puts it.
        const double k = pixelsPerMm / cacheScale;
        painter.save();
        painter.setTransform(QTransform(k, 0, 0, k, offset.x() - cacheOrigin.x() * k,
                                        offset.y() - cacheOrigin.y() * k));
        painter.drawImage(QPointF(0, 0), cache);
        painter.restore();
    }

    if (shownPath && !shownPath->isEmpty()) {
        // The rectangle frames the working moves if there are any, but its colour also heeds
        // travel: it turns red when only a travel move leaves the bed.
        const QRectF b
            = placed(shownPath->hasWork() ? shownPath->workBounds() : shownPath->bounds());
        QPen pen(leavesBed ? OffBedBoundsColour : BoundsColour, 1, Qt::DashLine);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Just outside the job, so that it does not hide the moves along
        // its edges.
        const QRectF around = QRectF(toWidget(b.topLeft()), toWidget(b.bottomRight()))
                                  .normalized()
                                  .adjusted(-BoundsGap, -BoundsGap, BoundsGap, BoundsGap);
        painter.drawRect(around);
        // During a drag with Shift the path stays where it is, and only this second rectangle
        // follows the pointer.
        if (draggingJob) {
            const QRectF moved = b.translated(jobDrag);
            painter.drawRect(
                QRectF(toWidget(moved.topLeft()), toWidget(moved.bottomRight())).normalized());
        }
    }

    if (head) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = toWidget(*head);
        painter.setBrush(Qt::NoBrush);
        // The wider white pass comes first and leaves a light rim, which sets the red marker off
        // from dark moves beneath it.
        for (const auto &[colour, penWidth] : {std::pair<QColor, double>(Qt::white, 4.0),
                                               std::pair<QColor, double>(HeadColour, 1.5)}) {
            painter.setPen(QPen(colour, penWidth));
            painter.drawEllipse(centre, MarkerRadius, MarkerRadius);
            painter.drawLine(centre - QPointF(2 * MarkerRadius, 0),
                             centre - QPointF(MarkerRadius, 0));
            painter.drawLine(centre + QPointF(MarkerRadius, 0),
                             centre + QPointF(2 * MarkerRadius, 0));
            painter.drawLine(centre - QPointF(0, 2 * MarkerRadius),
                             centre - QPointF(0, MarkerRadius));
            painter.drawLine(centre + QPointF(0, MarkerRadius),
                             centre + QPointF(0, 2 * MarkerRadius));
        }
    }
}

// A framed bed or job is framed anew for the new size, while a view chosen by zooming or panning
// keeps its scale and origin.
void BedView::resizeEvent(QResizeEvent *)
{
    if (framing == Framing::Bed)
        fitBed();
    else if (framing == Framing::Job)
        fitJob();
    else
        redrawLater();
}

void BedView::wheelEvent(QWheelEvent *event)
{
    // A usual notch is 120 units: 120 zooms by 1.2, 240 by 1.44, and -120 undoes one notch. Finer
    // wheels give fractions of a notch.
    const int delta = event->angleDelta().y();
    if (delta != 0)
        zoomAt(event->position(), std::pow(NotchZoom, delta / 120.0));
    event->accept();
}

void BedView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging = true;
    // Decided once at the press: letting go of Shift halfway does not turn a job drag into a pan.
    draggingJob = jobDraggable && (event->modifiers() & Qt::ShiftModifier) && shownPath
        && !shownPath->isEmpty();
    jobDrag = QPointF();
    // Each move is measured from this point and origin, not from the move before, so rounding does
    // not add up.
    dragFrom = event->localPos();
    dragOrigin = offset;
    setCursor(Qt::ClosedHandCursor);
}

void BedView::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging && draggingJob) {
        const QPointF by = event->localPos() - dragFrom;
        // Pixels to millimetres with Y turned upwards: 40 pixels right and 20 up at 4 pixels per
        // mm give (10, 5).
        jobDrag = QPointF(by.x() / pixelsPerMm, -by.y() / pixelsPerMm);
        update();
    } else if (dragging) {
        // The picture moves along at once; it is drawn again once the drag
        // ends.
        offset = dragOrigin + (event->localPos() - dragFrom);
        framing = Framing::Free;
        emit viewChanged();
        update();
    }
    // Sent after the offset has changed, so that the point is worked out in the view now shown.
    emit pointerMoved(toBed(event->localPos()));
}

void BedView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragging = false;
    unsetCursor();
    if (draggingJob) {
        // The drag's state is cleared before the signal goes out, so a slot may call
        // setJobPlacement() at once. The view itself does not move the job; whoever receives
        // jobDragged() has to.
        draggingJob = false;
        const QPointF by = jobDrag;
        jobDrag = QPointF();
        update();
        if (!by.isNull())
            emit jobDragged(by);
        return;
    }
    // The distance is the sum of both directions: 2 and 1 pixels make a click, 2 and 2 do not.
    const QPointF moved = event->localPos() - dragFrom;
    if (std::abs(moved.x()) + std::abs(moved.y()) <= ClickSlop)
        emit pointClicked(toBed(event->localPos()));
    // While panning only the old picture was moved; this draws the path for the place where the
    // drag ended.
    redrawLater();
}
