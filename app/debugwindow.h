// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef DEBUGWINDOW_H
#define DEBUGWINDOW_H

#include "model/activityrules.h"

#include <QMainWindow>
#include <QStringList>
#include <QTime>

class Machine;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QTimer;
class Ui_DebugWindow;

// A G-code console for developers: shows the debug log's consoles and live
// status, switches the log on and off, holds a G-code text (typed or dropped
// as a ".gcode" file) and runs it on the machine facade, with the elapsed
// time and progress of the job.
class DebugWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Dropped files larger than this are refused: a text box takes about
    // three seconds to take in 16 MB of G-code lines.
    static constexpr qint64 MaxDropFileSize = 16 * 1024 * 1024;
    // Dropped files with a longer line are refused: a text box lays a line
    // out in time that grows with the square of its length (seconds for a
    // hundred kilobytes), and no machine takes a G-code line of this size.
    static constexpr int MaxDropLineLength = 4096;
    // How often the consoles and the status view are redrawn while the log
    // is switched on.
    static constexpr int RefreshIntervalMs = 250;
    // Most lines a console view shows, newest first.
    static constexpr int MaxPaneLines = 500;

    explicit DebugWindow(QWidget *parent = nullptr);
    ~DebugWindow() override;

    void setMachine(Machine *machine);

public slots:
    void onStartButtonPushed();
    void onStopButtonPushed();
    void onOriginButtonPushed();
    void onProcessRateUpdated(qreal processRate, qreal sendingRate);
    void onUpdateConsoleButtonPushed();
    void onUpdateReadWriteConsole();
    void onResetConsoleButtonPushed();
    void onConsoleEnableCheckBoxChanged(bool enable);
    void onUpdateTimerLabel();
    void onUpdateStatusView(QStringList stringList);

protected:
    // Shows why a job or a dropped file was refused.
    void showRefusal(const QString &message);
    // Enables Start, Stop and Origin from what the machine is doing.
    void updateDoors();
    void showSafety();
    void keepTextsWhole();
    bool mayRequest(MachineRequest request);
    static QString refusalText(MachineRequest request, const QString &reason);

    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    Ui_DebugWindow *ui = nullptr;
    Machine *machine = nullptr;
    QTimer *elapsedTimer = nullptr;
    QTime startTime;
    QTimer *refreshTimer = nullptr;
    QLabel *safetyLabel = nullptr;
};

#endif // DEBUGWINDOW_H
