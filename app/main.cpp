// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/applog.h"
#include "app/calibrationdialog.h"
#include "app/firmwaredialog.h"
#include "app/jobsummary.h"
#include "app/jobwindow.h"
#include "app/mainwindow.h"
#include "app/movepanel.h"
#include "app/translations.h"
#include "app/virtualports.h"
#include "diagnostics/messagefilter.h"
#include "machine/bedscan.h"
#include "vision/heaptuning.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineF>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Unattended demonstration, off unless its environment variables are set
// (make demo uses them to show and photograph the live focus views):
//   LENSIVO_DEMO_CAPTURE=1        press the capture button once a machine is
//                                 connected;
//   LENSIVO_SCREENSHOT=PATH       save a picture of the window to PATH and
//                                 quit, LENSIVO_SCREENSHOT_AFTER_MS (default
//                                 3000) after that press, or after the start
//                                 when nothing is pressed; the picture is
//                                 of the firmware dialog or the Job window
//                                 while it is open;
//   LENSIVO_DEMO_FIRMWARE=C,M     once Update Firmware is possible, open its
//                                 dialog with the controller image C and the
//                                 module image M and start (no question) —
//                                 only on a simulated machine, one on a port
//                                 named in LENSIVO_VIRTUAL_PORTS: a switch
//                                 left set must never flash a real machine;
//   LENSIVO_DEMO_JOB=PATH         open the Job window with the job file PATH
//                                 and start it once the machine takes it —
//                                 again only on a simulated machine: a job
//                                 burns. With LENSIVO_DEMO_SCAN=PICTURE the
//                                 saved scan PICTURE is shown under it, and
//                                 with LENSIVO_DEMO_PLACE=DX,DY,DEGREES the
//                                 job is placed so before it starts.
//   LENSIVO_DEMO_SCAN_AREA=1      with LENSIVO_DEMO_JOB: instead of starting
//                                 the job, scan its area (Scan Job Area) once
//                                 the machine takes it — only on a simulated
//                                 machine with a calibration kept for it;
//                                 "lensivo: scanned" on the standard output
//                                 when the mosaic is complete, and the
//                                 picture, of the Job window framed on the
//                                 job (Fit Job), is taken then;
//                                 a scan that fails or cannot start is told
//                                 on the standard error and ends the program
//                                 with status 1.
//   LENSIVO_DEMO_MOVE=X,Y         once a machine is connected, open the Move
//                                 Head panel and send the head to the bed
//                                 position X, Y (mm) — only on a simulated
//                                 machine; the picture is then of the panel.
//   LENSIVO_DEMO_CALIBRATE=X,Y    once a machine is connected, send the head
//                                 to the bed position X, Y (mm), open Camera
//                                 Calibration and calibrate with the dialog's
//                                 power and feed, answering its question
//                                 about the laser — only on a simulated
//                                 machine: the laser fires. "lensivo:
//                                 calibrated" on the standard output when
//                                 the result shows, and the picture, of the
//                                 dialog, is taken then; a failed run is
//                                 told on the standard error and ends the
//                                 program with status 1.

// The demonstrations drive a machine by themselves (jobs, moves, the laser
// firing), so they act only on a simulated one: false, said on the standard
// error, when the connected port is not one of LENSIVO_VIRTUAL_PORTS.
bool onSimulatedPort(const MainWindow &window, const char *variable)
{
    if (VirtualPorts::contains(window.connectedPortName()))
        return true;
    std::fprintf(stderr, "lensivo: %s ignored: %s is not a port named in LENSIVO_VIRTUAL_PORTS\n",
                 variable, qPrintable(window.connectedPortName()));
    return false;
}

// Scans the job's area once the Job window can (the job read, and placed
// when placing, the machine connected and idle), then has the picture taken.
// Scan Job Area opens only with a calibration: a machine that takes the job
// but stays uncalibrated a few seconds later ends the demonstration with the
// reason rather than leaving it waiting.
void scanJobAreaForDemonstration(MainWindow &window, JobWindow *jobWindow, bool placing,
                                 const std::function<void()> &screenshotLater)
{
    auto *start = jobWindow->findChild<QPushButton *>(QStringLiteral("startButton"));
    auto *scanArea = jobWindow->findChild<QAction *>(QStringLiteral("scanJobAreaAction"));
    auto *poll = new QTimer(&window);
    auto ready = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, &window, [=, &window] {
        if (!start->isEnabled() || (placing && jobWindow->placement().isIdentity()))
            return;
        if (!scanArea->isEnabled() && ++*ready < 50)
            return;
        poll->stop();
        if (!onSimulatedPort(window, "LENSIVO_DEMO_SCAN_AREA"))
            return;
        if (!scanArea->isEnabled()) {
            std::fprintf(stderr, "lensivo: LENSIVO_DEMO_SCAN_AREA: cannot scan: %s\n",
                         qPrintable(scanArea->statusTip()));
            QCoreApplication::exit(1);
            return;
        }
        BedScan *scan = jobWindow->bedScan();
        auto *fitJob = jobWindow->findChild<QPushButton *>(QStringLiteral("fitJobButton"));
        QObject::connect(scan, &BedScan::finished, jobWindow, [fitJob, screenshotLater] {
            fitJob->click();
            std::fprintf(stdout, "lensivo: scanned\n");
            std::fflush(stdout);
            screenshotLater();
        });
        QObject::connect(scan, &BedScan::failed, jobWindow, [](const QString &message) {
            std::fprintf(stderr, "lensivo: scan failed: %s\n", qPrintable(message));
            QCoreApplication::exit(1);
        });
        scanArea->trigger();
    });
    poll->start(100);
}

void setUpDemonstration(MainWindow &window)
{
    const bool press = qEnvironmentVariableIntValue("LENSIVO_DEMO_CAPTURE") == 1;
    const QString path = qEnvironmentVariable("LENSIVO_SCREENSHOT");
    bool ok = false;
    int afterMs = qEnvironmentVariableIntValue("LENSIVO_SCREENSHOT_AFTER_MS", &ok);
    if (!ok || afterMs < 0)
        afterMs = 3000;

    const auto screenshotLater = [&window, path, afterMs] {
        if (path.isEmpty())
            return;
        QTimer::singleShot(afterMs, &window, [&window, path] {
            QWidget *shown = &window;
            for (QWidget *open : {static_cast<QWidget *>(window.findChild<FirmwareDialog *>()),
                                  static_cast<QWidget *>(window.findChild<JobWindow *>()),
                                  static_cast<QWidget *>(window.findChild<MovePanel *>()),
                                  static_cast<QWidget *>(window.findChild<CalibrationDialog *>())})
                if (open && open->isVisible())
                    shown = open;
            const bool saved = shown->grab().save(path);
            if (!saved)
                qCWarning(appLog, "lensivo: cannot write %s", qPrintable(path));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    };
    const QStringList firmware
        = qEnvironmentVariable("LENSIVO_DEMO_FIRMWARE").split(QLatin1Char(','));
    if (firmware.size() == 2) {
        auto *update = window.findChild<QAction *>(QStringLiteral("updateFirmwareAction"));
        auto *poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window,
                         [&window, update, poll, firmware, screenshotLater] {
                             if (!update->isEnabled())
                                 return;
                             if (!onSimulatedPort(window, "LENSIVO_DEMO_FIRMWARE")) {
                                 poll->stop();
                                 return;
                             }
                             poll->stop();
                             update->trigger();
                             auto *dialog = window.findChild<FirmwareDialog *>();
                             dialog->setControllerPath(firmware.at(0));
                             dialog->setModulePath(firmware.at(1));
                             dialog->beginUpdate();
                             screenshotLater();
                         });
        poll->start(100);
        return;
    }
    const QString job = qEnvironmentVariable("LENSIVO_DEMO_JOB");
    if (!job.isEmpty()) {
        JobWindow *jobWindow = window.showJobWindow();
        const QString scan = qEnvironmentVariable("LENSIVO_DEMO_SCAN");
        if (!scan.isEmpty())
            jobWindow->openScan(scan);
        const QStringList place
            = qEnvironmentVariable("LENSIVO_DEMO_PLACE").split(QLatin1Char(','));
        const bool placing = place.size() == 3;
        if (placing)
            QObject::connect(jobWindow, &JobWindow::jobOpened, jobWindow, [jobWindow, place] {
                jobWindow->setPlacement(place.at(0).toDouble(), place.at(1).toDouble(),
                                        place.at(2).toDouble());
            });
        jobWindow->open(job);
        if (qEnvironmentVariableIntValue("LENSIVO_DEMO_SCAN_AREA") == 1) {
            scanJobAreaForDemonstration(window, jobWindow, placing, screenshotLater);
            return;
        }
        auto *start = jobWindow->findChild<QPushButton *>(QStringLiteral("startButton"));
        auto *poll = new QTimer(&window);
        // Start opens once the job is read (and placed) and the machine is
        // connected.
        QObject::connect(poll, &QTimer::timeout, &window,
                         [&window, jobWindow, start, poll, placing, screenshotLater] {
                             if (!start->isEnabled()
                                 || (placing && jobWindow->placement().isIdentity()))
                                 return;
                             poll->stop();
                             if (!onSimulatedPort(window, "LENSIVO_DEMO_JOB")) {
                                 return;
                             }
                             jobWindow->startJob();
                             screenshotLater();
                         });
        poll->start(100);
        return;
    }
    const QStringList move = qEnvironmentVariable("LENSIVO_DEMO_MOVE").split(QLatin1Char(','));
    if (move.size() == 2) {
        const QPointF to(move.at(0).toDouble(), move.at(1).toDouble());
        auto *poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, to, screenshotLater] {
            MovePanel *panel = window.movePanel();
            if (window.connectedPortName().isEmpty() || !panel->shutReason().isEmpty())
                return;
            poll->stop();
            if (!onSimulatedPort(window, "LENSIVO_DEMO_MOVE")) {
                return;
            }
            window.showMovePanel();
            // Typed and sent as the user would.
            panel->findChild<QDoubleSpinBox *>(QStringLiteral("xBox"))->setValue(to.x());
            panel->findChild<QDoubleSpinBox *>(QStringLiteral("yBox"))->setValue(to.y());
            panel->findChild<QPushButton *>(QStringLiteral("goToButton"))->click();
            screenshotLater();
        });
        poll->start(100);
        return;
    }
    const QStringList calibrateAt
        = qEnvironmentVariable("LENSIVO_DEMO_CALIBRATE").split(QLatin1Char(','));
    if (calibrateAt.size() == 2) {
        const QPointF at(calibrateAt.at(0).toDouble(), calibrateAt.at(1).toDouble());
        auto *calibrate = window.findChild<QAction *>(QStringLiteral("cameraCalibrationAction"));
        auto *poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, calibrate, poll, at] {
            MovePanel *panel = window.movePanel();
            if (window.connectedPortName().isEmpty() || !panel->shutReason().isEmpty())
                return;
            poll->stop();
            if (!onSimulatedPort(window, "LENSIVO_DEMO_CALIBRATE")) {
                return;
            }
            // The cross is burnt where the head stands.
            if (!panel->goTo(at)) {
                std::fprintf(stderr, "lensivo: LENSIVO_DEMO_CALIBRATE: cannot move to %g, %g\n",
                             at.x(), at.y());
                QCoreApplication::exit(1);
            }
        });
        poll->start(100);
        // Calibrate pressed as the user would once the head is there and the
        // machine idle again; the question about the laser is answered Yes
        // as soon as it shows (inside the button's click).
        auto *press = new QTimer(&window);
        QObject::connect(
            press, &QTimer::timeout, &window, [&window, calibrate, press, at, screenshotLater] {
                const std::optional<QPointF> head = window.movePanel()->headOnBed();
                if (!head || QLineF(*head, at).length() > 0.01 || !calibrate->isEnabled()
                    || !VirtualPorts::contains(window.connectedPortName()))
                    return;
                calibrate->trigger();
                auto *dialog = window.findChild<CalibrationDialog *>();
                auto *button = dialog->findChild<QPushButton *>(QStringLiteral("calibrateButton"));
                if (!button->isEnabled())
                    return;
                press->stop();
                QObject::connect(dialog->calibration(), &CameraCalibration::calibrated, dialog,
                                 [screenshotLater] {
                                     std::fprintf(stdout, "lensivo: calibrated\n");
                                     std::fflush(stdout);
                                     screenshotLater();
                                 });
                QObject::connect(dialog->calibration(), &CameraCalibration::failed, dialog,
                                 [](const QString &message) {
                                     std::fprintf(stderr, "lensivo: calibration failed: %s\n",
                                                  qPrintable(message));
                                     QCoreApplication::exit(1);
                                 });
                // No hand is there to bring a cross the search missed into
                // view: the demo ends with the run's reason instead of
                // waiting for ever.
                QObject::connect(
                    dialog->calibration(), &CameraCalibration::handNeeded, dialog,
                    [](const QString &why) {
                        std::fprintf(
                            stderr,
                            "lensivo: calibration failed: %s (the run waits for the "
                            "cross to be brought into view by hand)\n",
                            qPrintable(why.isEmpty() ? QStringLiteral("the search missed") : why));
                        QCoreApplication::exit(1);
                    });
                auto *answer = new QTimer(dialog);
                QObject::connect(answer, &QTimer::timeout, dialog, [dialog, answer] {
                    for (QMessageBox *question : dialog->findChildren<QMessageBox *>())
                        if (question->isVisible()) {
                            answer->stop();
                            question->button(QMessageBox::Yes)->click();
                        }
                });
                answer->start(100);
                button->click();
            });
        press->start(100);
        return;
    }
    if (!press) {
        screenshotLater();
        return;
    }

    auto *button = window.findChild<QPushButton *>(QStringLiteral("captureButton"));
    auto *poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [button, poll, screenshotLater] {
        // The button is enabled once a machine is connected.
        if (!button->isEnabled() || button->isChecked())
            return;
        poll->stop();
        button->click();
        screenshotLater();
    });
    poll->start(100);
}

const QString JobSummaryOption = QStringLiteral("job-summary");

// Whether the command line asks only for text (help, version or a job's
// summary), which is answered without a display, e.g. over ssh. --help-all
// is left to the graphical application, which alone knows Qt's options for
// it.
bool asksForTextOnly(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--") // no options after it
            return false;
        for (const char *option : {"-h", "-?", "--help", "-v", "--version", "--job-summary"})
            if (argument == option || argument.startsWith(QByteArray(option) + '='))
                return true;
    }
    return false;
}

void describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Watches the USB serial ports for a laser engraver of either firmware family, keeps its "
        "status current and, on the camera machine, shows the camera picture three ways for "
        "setting the laser head's focus."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        JobSummaryOption,
        QStringLiteral("Print what the Job window would show of the G-code file, one \"name: "
                       "value\" a line, without opening a window; exit status 1 when the file "
                       "is refused."),
        QStringLiteral("file")));
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A G-code job file to open in the Job window."),
                                 QStringLiteral("[file]"));
}

// The job file's summary on the standard output.
int printJobSummary(const QString &path)
{
    const JobSummary summary(path);
    for (const QString &line : summary.lines())
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    return summary.isRefused() ? 1 : 0;
}

QtMessageHandler qtHandler = nullptr;

// Qt prints a message's category before its text ("lensivo.connection: ..."),
// which would change every line the program has always printed; the
// program's own categories are there to turn layers on and off, so their
// lines print as plain text. Qt's own categories keep their names, and
// QT_MESSAGE_PATTERN, when set, decides alone.
void printOwnCategoriesPlain(QtMsgType type, const QMessageLogContext &context,
                             const QString &message)
{
    if (context.category && qstrncmp(context.category, "lensivo.", 8) == 0) {
        const QMessageLogContext plain(context.file, context.line, context.function, "default");
        qtHandler(type, plain, message);
        return;
    }
    qtHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    HeapTuning::keepFrameBuffersInHeap();
    if (!qEnvironmentVariableIsSet("QT_MESSAGE_PATTERN"))
        qtHandler = qInstallMessageHandler(&printOwnCategoriesPlain);
    // Floods of the same warning from a noisy line are counted, not printed.
    MessageFilter::install();
    QCoreApplication::setApplicationName(QStringLiteral("lensivo"));
    QCoreApplication::setApplicationVersion(MainWindow::appVersion.toString());
    QCommandLineParser parser;
    describeOptions(parser);
    if (asksForTextOnly(argc, argv)) {
        QCoreApplication textOnly(argc, argv);
        parser.process(textOnly); // prints help or version and exits
        return printJobSummary(parser.value(JobSummaryOption));
    }
    QApplication application(argc, argv);
    // The windows speak the system's language where Lensivo has it (LANGUAGE
    // counts, so LANGUAGE=de works without a German locale installed).
    Translations::install(QLocale::system());
    // Lets the desktop match the window with the installed menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.lensivo.Lensivo"));
    parser.process(application);
    // Where the window places and the firmware folder are remembered.
    QCoreApplication::setOrganizationName(QStringLiteral("Lensivo"));
    MainWindow window;
    window.show();
    // A file named on the command line (a file manager's Open With) opens
    // in the Job window.
    if (!parser.positionalArguments().isEmpty())
        window.showJobWindow()->open(
            QFileInfo(parser.positionalArguments().first()).absoluteFilePath());
    setUpDemonstration(window);
    return application.exec();
}
