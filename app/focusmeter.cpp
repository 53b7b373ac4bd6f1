// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/focusmeter.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// The text column's least width.
constexpr int TextWidth = 140;
constexpr int PlotWidth = 110;
constexpr int PlotHeight = 44;
constexpr int LeftGap = 10;
constexpr int MiddleGap = 8;
// Keeps the plot off the capture button.
constexpr int RightGap = 12;
constexpr int MeterHeight = 56;

const QColor BestColour(0x2e, 0x8b, 0x3d);
const QColor LineColour(0x55, 0x55, 0x55);
const QColor PlotBackground(0xf8, 0xf8, 0xf8);
const QColor PlotBorder(0xb0, 0xb0, 0xb0);

// Whole numbers once the figure is large enough that decimals are noise.
QString figureText(double figure)
{
    return figure >= 100.0 ? QString::number(qRound64(figure)) : QString::number(figure, 'f', 1);
}

QLabel *newLabel(QWidget *parent, const char *name, const char *sheet)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QLatin1String(sheet));
    return label;
}

} // namespace

FocusMeter::FocusMeter(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("focusMeter"));
    setAccessibleName(tr("Focus meter"));
    setToolTip(tr("Sharpness of the zoom crop: the variance of its Laplacian. Turn the focus "
                  "slowly through the peak, then come back to the best the plot marks."));

    figureLabel = newLabel(this, "focusFigureLabel",
                           "font-size: 15px; font-weight: bold; color: #444; padding-left: 3px;");
    // The share turns into a green badge at the peak; the dynamic property
    // switches the rule, so the style is worked out again only on a change.
    shareLabel = newLabel(this, "focusShareLabel",
                          "QLabel { font-size: 12px; color: #666; padding: 0px 3px; "
                          "border-radius: 3px; }\n"
                          "QLabel[peak=\"true\"] { background-color: #2e8b3d; color: white; "
                          "font-weight: bold; }");
    shareLabel->setProperty("peak", false);
    wholeLabel
        = newLabel(this, "focusWholeLabel", "font-size: 11px; color: #777; padding-left: 3px;");

    // The text column is as wide as the longest text each line can show (a
    // figure of the Laplacian's variance has at most seven digits), in the
    // language at hand.
    const QString widest = QStringLiteral("8888888");
    const QString share = tr("%1 % of best").arg(100);
    const std::pair<QLabel *, QString> longest[] = {
        {figureLabel, tr("Focus %1").arg(widest)},
        {shareLabel,
         std::max(share, tr("at peak: %1").arg(share),
                  [](const QString &a, const QString &b) { return a.size() < b.size(); })},
        {wholeLabel, tr("whole picture %1").arg(widest)},
    };
    int textWidth = TextWidth;
    for (const auto &[label, text] : longest) {
        label->ensurePolished();
        // Bold at the peak, and the padding the style sheet gives.
        QFont font = label->font();
        font.setBold(true);
        const int padding = label->width() - label->contentsRect().width();
        textWidth = qMax(textWidth, QFontMetrics(font).horizontalAdvance(text) + padding);
    }
    setFixedSize(LeftGap + textWidth + MiddleGap + PlotWidth + RightGap, MeterHeight);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(1);
    column->setContentsMargins(LeftGap, 2, MiddleGap + PlotWidth + RightGap, 2);
    for (QLabel *label : {figureLabel, shareLabel, wholeLabel}) {
        label->setFixedWidth(textWidth);
        column->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    }
    showFigures();
}

void FocusMeter::addFrame(std::optional<double> figure, std::optional<double> wholeFigure)
{
    current = figure;
    currentWhole = wholeFigure;
    if (figure) {
        if (bestFrame < 0 || *figure > bestFigure) {
            bestFigure = *figure;
            bestFrame = frames;
        }
        ++frames;
        recent.push_back(*figure);
        if (recent.size() > size_t(HistoryLength))
            recent.pop_front();
    }
    showFigures();
}

void FocusMeter::restart()
{
    recent.clear();
    current.reset();
    currentWhole.reset();
    bestFigure = 0.0;
    frames = 0;
    bestFrame = -1;
    showFigures();
}

std::optional<double> FocusMeter::best() const
{
    if (bestFrame < 0)
        return std::nullopt;
    return bestFigure;
}

QVector<double> FocusMeter::history() const
{
    return QVector<double>(recent.begin(), recent.end());
}

int FocusMeter::bestIndex() const
{
    if (bestFrame < 0)
        return -1;
    const qint64 index = bestFrame - (frames - qint64(recent.size()));
    return index >= 0 ? int(index) : -1;
}

bool FocusMeter::atPeak() const
{
    return current && bestFigure > 0.0 && *current >= PeakShare * bestFigure;
}

void FocusMeter::showFigures()
{
    const QString none = QStringLiteral("\u2014");
    figureLabel->setText(tr("Focus %1").arg(current ? figureText(*current) : none));
    wholeLabel->setText(
        tr("whole picture %1").arg(currentWhole ? figureText(*currentWhole) : none));

    const bool peak = atPeak();
    const QString share = current && bestFigure > 0.0
        ? tr("%1 % of best").arg(qRound(100.0 * *current / bestFigure))
        : tr("%1 % of best").arg(none);
    shareLabel->setText(peak ? tr("at peak: %1").arg(share) : share);
    if (peak != peakShown) {
        peakShown = peak;
        shareLabel->setProperty("peak", peak);
        shareLabel->style()->unpolish(shareLabel);
        shareLabel->style()->polish(shareLabel);
    }
    // The plot is a picture; a screen reader gets the figures in words.
    setAccessibleDescription(
        tr("%1, %2, %3").arg(figureLabel->text(), shareLabel->text(), wholeLabel->text()));
    update(plotArea());
}

QRect FocusMeter::plotArea() const
{
    return QRect(width() - RightGap - PlotWidth, (height() - PlotHeight) / 2, PlotWidth,
                 PlotHeight);
}

void FocusMeter::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = plotArea();
    painter.fillRect(area, PlotBackground);
    painter.setPen(QPen(peakShown ? BestColour : PlotBorder, peakShown ? 2 : 1));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    if (recent.empty())
        return;

    // The newest frame at the right edge. Heights are logarithmic, from the
    // lowest figure in the plot to the best at the top: the figure spans
    // orders of magnitude between a blurred and a sharp frame, and the way up
    // to the peak would otherwise lie flat along the bottom.
    const QRectF inner = QRectF(area).adjusted(3, 4, -4, -3);
    const double step = inner.width() / (HistoryLength - 1);
    const double first = HistoryLength - double(recent.size());
    const double bottom = std::log1p(*std::min_element(recent.begin(), recent.end()));
    const double range = std::log1p(bestFigure) - bottom;
    const auto point = [&](int i) {
        const double height = range > 0.0 ? (std::log1p(recent[size_t(i)]) - bottom) / range : 1.0;
        return QPointF(inner.left() + (first + i) * step, inner.bottom() - height * inner.height());
    };

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(BestColour, 1, Qt::DashLine));
    painter.drawLine(QPointF(inner.left(), inner.top()), QPointF(inner.right(), inner.top()));

    QPainterPath line(point(0));
    for (int i = 1; i < int(recent.size()); ++i)
        line.lineTo(point(i));
    painter.setPen(QPen(LineColour, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);

    painter.setPen(Qt::NoPen);
    if (current) {
        painter.setBrush(LineColour);
        painter.drawEllipse(point(int(recent.size()) - 1), 2.0, 2.0);
    }
    const int bestAt = bestIndex();
    if (bestAt >= 0) {
        painter.setBrush(BestColour);
        painter.drawEllipse(point(bestAt), 3.5, 3.5);
    }
}
