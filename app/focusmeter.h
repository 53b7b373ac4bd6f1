// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef FOCUSMETER_H
#define FOCUSMETER_H

#include <QFrame>
#include <QVector>

#include <deque>
#include <optional>

class QLabel;
class QPaintEvent;

// The focus meter beside the capture button. Every shown frame brings a
// sharpness figure (the variance of its Laplacian over the zoom crop); the
// meter shows it, the best figure since the history began, the one as a share
// of the other, and a plot of the last frames with the best one marked. Near
// the best it says the peak is reached. Focusing is a search for a maximum:
// turn through it, then come back to where the plot marks it.
class FocusMeter : public QFrame
{
    Q_OBJECT

public:
    // Frames in the plot.
    static constexpr int HistoryLength = 100;
    // From this share of the best on, the frame counts as at the peak: a
    // still head gives figures this close to each other.
    static constexpr double PeakShare = 0.95;

    explicit FocusMeter(QWidget *parent = nullptr);

    // A shown frame: its figure over the zoom crop, which the history
    // follows, and its figure over the whole picture. A frame without a
    // figure (an error picture, the placeholder) shows none and is left out
    // of the history.
    void addFrame(std::optional<double> figure, std::optional<double> wholeFigure);
    // Forgets the history and its best: capture starts again, or the figure
    // now measures another place.
    void restart();

    std::optional<double> figure() const { return current; }
    std::optional<double> wholeFigure() const { return currentWhole; }
    // The best figure since the history began; none before its first frame.
    std::optional<double> best() const;
    // The last frames' figures, oldest first.
    QVector<double> history() const;
    // Where the best frame is in history(); -1 once it has left the plot.
    int bestIndex() const;
    bool atPeak() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showFigures();
    QRect plotArea() const;

    QLabel *figureLabel = nullptr;
    QLabel *shareLabel = nullptr;
    QLabel *wholeLabel = nullptr;
    std::deque<double> recent;
    std::optional<double> current;
    std::optional<double> currentWhole;
    double bestFigure = 0.0;
    // Frames counted since the history began, and the best one's number.
    qint64 frames = 0;
    qint64 bestFrame = -1;
    bool peakShown = false;
};

#endif // FOCUSMETER_H
