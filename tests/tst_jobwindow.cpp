// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The Job window with the whole machine stack behind it and simulated
// machines on pseudo-terminals: job files good and bad opened without a hang,
// cancelled and replaced; the bed and the figures of the connected model;
// framing with the laser off, checked against the bytes the machine
// received; a job started, paused, resumed, stopped and lost with the marker
// following the machine; the doors following the activity; and how the main
// window opens the Job window.
#include "app/bedview.h"
#include "app/jobwindow.h"
#include "app/mainwindow.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"
#include "srecordwriter.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

constexpr int FamilyBBaud = 921600;

template<typename T = QWidget>
T *child(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

QString text(const JobWindow &window, const char *label)
{
    return child<QLabel>(&window, label)->text();
}

QPushButton *door(const JobWindow &window, const char *name)
{
    return child<QPushButton>(&window, name);
}

QString writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Opens the file and waits until the window has an answer for it.
bool openAndWait(JobWindow &window, const QString &path)
{
    window.open(path);
    return QTest::qWaitFor([&] { return !window.isOpening(); }, 60000);
}

// Answers the next message box with objectName by pressing button; the
// answerer is returned for a test that expects no box to end it.
QTimer *answerBox(const QString &objectName, QMessageBox::StandardButton button)
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, objectName, button] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || box->objectName() != objectName || !box->isVisible())
                continue;
            poll->deleteLater();
            box->button(button)->click();
            return;
        }
    });
    poll->start(20);
    return poll;
}

bool near(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) < 0.002 && std::abs(a.y() - b.y()) < 0.002;
}

// Rows of a photo: absolute moves of 0.1 mm with changing power, each row
// starting with a travel move.
QByteArray rasterJob(int rows, int pixels)
{
    QByteArray job = "; raster\nG21\nG90\nF6000\n";
    for (int row = 0; row < rows; ++row) {
        const bool forward = row % 2 == 0;
        job += "G0X" + QByteArray::number(forward ? 10.0 : 10.0 + pixels * 0.1, 'f', 1) + "Y"
            + QByteArray::number(20.0 + row * 0.1, 'f', 1) + "S0\n";
        for (int i = 1; i <= pixels; ++i) {
            const double x = 10.0 + (forward ? i : pixels - i) * 0.1;
            job += "G1X" + QByteArray::number(x, 'f', 1) + "S" + QByteArray::number((i * 7) % 255)
                + "\n";
        }
    }
    return job;
}

// Rows in relative moves, in inches: steps of 0.01 in (0.254 mm), which the
// machine's status lines give exactly.
QByteArray inchRasterJob(int rows, int pixels)
{
    QByteArray job = "G20\nG90\nG0X0.4Y0.8\nG91\nF240\n";
    for (int row = 0; row < rows; ++row) {
        const QByteArray step = row % 2 == 0 ? "0.01" : "-0.01";
        for (int i = 1; i <= pixels; ++i)
            job += "G1X" + step + "S" + QByteArray::number((i * 7) % 255) + "\n";
        job += "G0Y0.01S0\n";
    }
    return job;
}

// A machine on a simulated port and the facade connected to it, at rest.
struct Rig
{
    explicit Rig(const std::function<SimMachine *(SimPorts &)> &add)
        : sim(add(ports))
    {
    }
    bool ready()
    {
        return sim
            && QTest::qWaitFor(
                   [this] {
                       return machine.isConnected() && machine.activity() == MachineActivity::Idle
                           && machine.getState().isConnect();
                   },
                   20000);
    }
    QPointF simPosition() const
    {
        return sim->with<SimPersonality>([](SimPersonality &p) {
            SimStreaming *streaming = p.streamingDialogue();
            return QPointF(streaming->x(), streaming->y());
        });
    }

    SimPorts ports;
    SimMachine *sim = nullptr;
    Machine machine;
};

SimMachine *familyB(SimPorts &ports)
{
    return ports.addFamilyB();
}

} // namespace

class TestJobWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openFiles_data();
    void openFiles();
    void cancelAndReplace();
    void firstLines();
    void workArea_data();
    void workArea();
    void framing();
    void userOriginPlacement();
    void feedWarning();
    void fileChangedOnDisk();
    void followJob();
    void pauseButtonFollowsMachine();
    void resumeJob();
    void doorsFollowActivity_data();
    void doorsFollowActivity();
    void mainWindowOpensOneJobWindow();
    void recentJobs();
    void fileChangedWhileRunning();

private:
    QTemporaryDir dir;
};

void TestJobWindow::initTestCase()
{
    QVERIFY(dir.isValid());
    // The recent jobs the windows remember go to a folder of the test's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
}

void TestJobWindow::openFiles_data()
{
    QTest::addColumn<QByteArray>("contents"); // "<dir>", "<missing>" are special
    // Empty: the job is drawn with these working bounds; otherwise what the
    // window says (in part).
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QRectF>("work");

    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131 + 7) % 256);
    const QRectF none;

    QTest::newRow("empty") << QByteArray() << "The file is empty" << none;
    QTest::newRow("binary") << binary << "at line 1, column" << none;
    QTest::newRow("directory") << QByteArray("<dir>") << "folder" << none;
    QTest::newRow("missing") << QByteArray("<missing>") << "does not exist" << none;
    QTest::newRow("one 10 MB line")
        << QByteArray(10 << 20, 'G') << "line 1 longer than 65536 bytes" << none;
    QTest::newRow("only comments")
        << QByteArray("; one\n(two)\n\n   \n") << "only comments and blank lines" << none;
    QTest::newRow("realtime character")
        << QByteArray("G0X1\nG1X5!\n") << "\"!\" at line 2, column 5" << none;
    // The check and the drawing read the file one way: what neither can read
    // is refused by the check, with its place.
    QTest::newRow("stray character")
        << QByteArray("G0X1\nG1 X5 @\n") << "unexpected character '@' at line 2, column 7" << none;
    QTest::newRow("beyond any bed")
        << QByteArray("G1X99999999S10\n")
        << "the move goes to X 99999999 mm, beyond ±100000 mm at line 1" << none;
    QTest::newRow("NaN") << QByteArray("G0X1\nG1XNaN\n") << "X has no number at line 2, column 3"
                         << none;
    QTest::newRow("CRLF") << QByteArray(
        "G21\r\nG90\r\nG0X10Y10\r\nG1X20Y10S100F600\r\nG1X20Y30\r\n")
                          << QString() << QRectF(QPointF(10, 10), QPointF(20, 30));
    QTest::newRow("mixed line ends") << QByteArray("G0X1Y1\rG1X5Y1S10F100\nG1X5Y4\r\n") << QString()
                                     << QRectF(QPointF(1, 1), QPointF(5, 4));
    // A quarter circle counter-clockwise around the origin, by its true
    // extent.
    QTest::newRow("arc") << QByteArray("G0X10Y0\nG3X0Y10I-10J0S100F500\n") << QString()
                         << QRectF(QPointF(0, 0), QPointF(10, 10));
    QTest::newRow("G91") << QByteArray("G91\nG1X10Y5S100F500\nG1X10Y5\n") << QString()
                         << QRectF(QPointF(0, 0), QPointF(20, 10));
    QTest::newRow("G20") << QByteArray("G20\nG1X1Y2S100F10\n") << QString()
                         << QRectF(QPointF(0, 0), QPointF(25.4, 50.8));
    QTest::newRow("settings and words run together")
        << QByteArray("$32=1\nG00X0.Y0.\nG01X3.Y4.S9F100\n") << QString()
        << QRectF(QPointF(0, 0), QPointF(3, 4));
}

// Every file ends in a drawing or a clear message, and never in a window
// that waits for ever; a refused file leaves nothing to start.
void TestJobWindow::openFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, refusal);
    QFETCH(QRectF, work);

    static int serial = 0;
    QString path = dir.filePath(QStringLiteral("open%1.gcode").arg(++serial));
    if (contents == "<dir>")
        QVERIFY(QDir().mkpath(path));
    else if (contents == "<missing>")
        path += QStringLiteral(".missing.gcode");
    else
        writeFile(path, contents);

    SimPorts none;
    Machine machine;
    JobWindow window(&machine);
    window.show();
    QSignalSpy opened(&window, &JobWindow::jobOpened);
    QSignalSpy failed(&window, &JobWindow::openFailed);
    QVERIFY(openAndWait(window, path));

    if (!refusal.isEmpty()) {
        QCOMPARE(failed.count(), 1);
        QCOMPARE(opened.count(), 0);
        const QString said = text(window, "problemLabel");
        QVERIFY2(said.contains(refusal), qPrintable(said));
        QVERIFY(said.startsWith(QStringLiteral("Cannot open ")));
        QVERIFY(child<QLabel>(&window, "problemLabel")->isVisible());
        QVERIFY(!window.jobFile() && !window.toolPath());
        QVERIFY(!window.bedView()->path());
        QCOMPARE(door(window, "startButton")->toolTip(), QStringLiteral("no job is open"));
        QCOMPARE(door(window, "frameButton")->toolTip(), QStringLiteral("no job is open"));
        return;
    }
    QCOMPARE(opened.count(), 1);
    QCOMPARE(failed.count(), 0);
    QVERIFY(window.toolPath() && window.jobFile());
    QCOMPARE(window.bedView()->path(), window.toolPath());
    const QRectF drawn = window.toolPath()->workBounds();
    QVERIFY2(near(drawn.topLeft(), work.topLeft()) && near(drawn.bottomRight(), work.bottomRight()),
             qPrintable(QStringLiteral("%1 %2 %3 %4")
                            .arg(drawn.left())
                            .arg(drawn.top())
                            .arg(drawn.right())
                            .arg(drawn.bottom())));
    const QString bounds = text(window, "boundsLabel");
    const QString size
        = QStringLiteral("%1 × %2 mm").arg(work.width(), 0, 'f', 1).arg(work.height(), 0, 'f', 1);
    QVERIFY2(bounds.contains(size), qPrintable(bounds));
    QVERIFY(text(window, "fileLabel").contains(QFileInfo(path).fileName()));
    QVERIFY(text(window, "estimateLabel").startsWith(QStringLiteral("Estimated duration: about")));
    QVERIFY(!child<QLabel>(&window, "problemLabel")->isVisible());
    // Nothing connected: Start is shut for that reason only.
    QCOMPARE(door(window, "startButton")->toolTip(), QStringLiteral("no machine is connected"));
}

// Cancel ends an opening at once; a second file opened while the first is
// being read replaces it, and nothing of the first is ever shown.
void TestJobWindow::cancelAndReplace()
{
    const QString large
        = writeFile(dir.filePath(QStringLiteral("large.gcode")), rasterJob(400, 2800));
    const QString small
        = writeFile(dir.filePath(QStringLiteral("small.nc")), "G0X1Y1\nG1X2Y2S5F100\n");
    SimPorts none;
    Machine machine;
    JobWindow window(&machine);
    window.show();
    QSignalSpy opened(&window, &JobWindow::jobOpened);

    window.open(large);
    QVERIFY(window.isOpening());
    QVERIFY(child<QWidget>(&window, "openingPane")->isVisible());
    door(window, "cancelButton")->click();
    QVERIFY(!window.isOpening());
    QVERIFY(!child<QWidget>(&window, "openingPane")->isVisible());
    QVERIFY(text(window, "problemLabel").contains(QStringLiteral("cancelled")));
    QVERIFY(!window.jobFile());

    window.open(large);
    QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>(&window, "openingBar")->value() > 0, 30000);
    QVERIFY(openAndWait(window, small));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(window.jobFile()->path(), small);
    // Anything the first opening still had under way is dropped.
    QTest::qWait(300);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(window.jobFile()->path(), small);
}

// The first lines of the file, each cut short, and never the whole file.
void TestJobWindow::firstLines()
{
    QByteArray job;
    for (int i = 1; i <= 500; ++i)
        job += i == 3 ? "; " + QByteArray(5000, 'x') + "\n" : "G1X" + QByteArray::number(i) + "\n";
    const QString path = writeFile(dir.filePath(QStringLiteral("lines.gcode")), job);
    SimPorts none;
    Machine machine;
    JobWindow window(&machine);
    QVERIFY(!door(window, "firstLinesButton")->isEnabled());
    QVERIFY(openAndWait(window, path));
    QVERIFY(door(window, "firstLinesButton")->isEnabled());
    door(window, "firstLinesButton")->click();

    auto *shown = child<QPlainTextEdit>(&window, "firstLinesText");
    const QStringList lines = shown->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), JobWindow::FirstLinesShown);
    QCOMPARE(lines.first(), QStringLiteral("  1  G1X1"));
    QCOMPARE(lines.last(), QStringLiteral("200  G1X200"));
    QVERIFY(lines.at(2).endsWith(QStringLiteral("…")));
    QVERIFY(lines.at(2).size() < JobWindow::ShownLineLength + 10);
    // Asked again: one window of lines, not two.
    door(window, "firstLinesButton")->click();
    QCOMPARE(window.findChildren<QDialog *>(QStringLiteral("firstLinesDialog")).size(), 1);
}

void TestJobWindow::workArea_data()
{
    QTest::addColumn<QString>("machine"); // empty: none connected
    QTest::addColumn<QSizeF>("bed");
    QTest::addColumn<bool>("assumed");
    QTest::addColumn<QString>("bedText");
    QTest::addColumn<int>("rapidRate");
    // Frame's tooltip for a job within 1000 × 600 mm and for one beyond
    // the largest bed.
    QTest::addColumn<QString>("frameRefusal");
    QTest::addColumn<QString>("wideFrameRefusal");
    QTest::addColumn<bool>("endsWithG30");

    QTest::newRow("none") << QString() << QSizeF(1050, 630) << true
                          << "No machine is connected. The machine's work area is not known" << 3000
                          << "no machine is connected"
                          << "no machine is connected" << false;
    // On a known bed, a rectangle off it is asked about (below).
    QTest::newRow("camera machine")
        << "VovereZarid" << QSizeF(300, 198) << false << "Bed: Pellum Laser, 300 × 198 mm." << 3000
        << QString() << QString() << true;
    QTest::newRow("CO2") << "TarvikLaserCo2" << QSizeF(600, 440) << false
                         << "Bed: TARVIK Laser CO2, 600 × 440 mm." << 6000 << QString() << QString()
                         << false;
    QTest::newRow("not in the catalogue")
        << "LasaurGrbl" << QSizeF(1050, 630) << true
        << "LasaurGrbl is not in Lensivo's catalogue. The machine's work area is not known" << 3000
        << QString()
        << "the job's bounds leave the largest bed Lensivo knows, and this machine's work area "
           "is not known (LasaurGrbl is not in Lensivo's catalogue)"
        << false;
}

// The bed of the connected model, or the largest with a note saying why;
// the estimate's rapid rate stated; family B's closing return noted; and
// framing refused where the bed is not known.
void TestJobWindow::workArea()
{
    QFETCH(QString, machine);
    QFETCH(QSizeF, bed);
    QFETCH(bool, assumed);
    QFETCH(QString, bedText);
    QFETCH(int, rapidRate);
    QFETCH(QString, frameRefusal);
    QFETCH(QString, wideFrameRefusal);
    QFETCH(bool, endsWithG30);

    Rig rig([&](SimPorts &ports) -> SimMachine * {
        if (machine.isEmpty())
            return nullptr;
        return machine == QLatin1String("VovereZarid") ? ports.addFamilyB()
                                                       : ports.addFamilyA(machine);
    });
    if (!machine.isEmpty())
        QVERIFY(rig.ready());
    JobWindow window(&rig.machine);
    window.show();
    QVERIFY(openAndWait(window,
                        writeFile(dir.filePath(QStringLiteral("area.gcode")),
                                  "G0X10Y10\nG1X60Y10S500F1200\nG0X0Y0\n")));

    QCOMPARE(window.bedView()->workArea(), bed);
    QCOMPARE(window.bedView()->workAreaAssumed(), assumed);
    QCOMPARE(window.knownModel().has_value(), !assumed);
    QVERIFY2(text(window, "bedLabel").startsWith(bedText), qPrintable(text(window, "bedLabel")));
    // 50 mm at 1200 mm/min and 70.7 mm of travel at the rapid rate.
    const QString estimate = text(window, "estimateLabel");
    QVERIFY2(estimate.contains(QStringLiteral("travel at %1 mm/min").arg(rapidRate)),
             qPrintable(estimate));
    QVERIFY(estimate.contains(QStringLiteral("estimate")));
    QCOMPARE(estimate.contains(QStringLiteral("(assumed")), assumed);
    QCOMPARE(text(window, "endNoteLabel").contains(QStringLiteral("ends with G30")), endsWithG30);
    QCOMPARE(door(window, "frameButton")->isEnabled(), frameRefusal.isEmpty());
    QCOMPARE(door(window, "frameButton")->toolTip(), frameRefusal);

    // Asked anyway: refused with the reason, nothing sent.
    QSignalSpy maintenance(&rig.machine, &Machine::sendMaintenanceGCode);
    if (!frameRefusal.isEmpty()) {
        window.frame();
        QCOMPARE(maintenance.count(), 0);
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Not framed: %1.").arg(frameRefusal));
    }

    // Beyond every bed: asked about on a known bed, refused on an assumed
    // one, whatever the question would have been answered.
    QVERIFY(openAndWait(window,
                        writeFile(dir.filePath(QStringLiteral("beyond.gcode")),
                                  "G0X10Y10\nG1X1100Y10S500F1200\n")));
    QCOMPARE(door(window, "frameButton")->toolTip(), wideFrameRefusal);
    if (!wideFrameRefusal.isEmpty()) {
        const QPointer<QTimer> answerer
            = answerBox(QStringLiteral("confirmFrameLeavesBed"), QMessageBox::Yes);
        window.frame();
        delete answerer;
        QCOMPARE(maintenance.count(), 0);
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Not framed: %1.").arg(wideFrameRefusal));
    }
}

// Frame traces the job's working bounds once at the feed set, with every
// power word the machine receives at zero; bounds off the bed are asked
// about first.
void TestJobWindow::framing()
{
    Rig rig(familyB);
    QVERIFY(rig.ready());
    JobWindow window(&rig.machine);
    window.show();
    // Burns within (10, 10) to (50, 40); travel goes further, still on the bed.
    QVERIFY(openAndWait(window,
                        writeFile(dir.filePath(QStringLiteral("frame.gcode")),
                                  "M4\nG0X10Y10\nG1X50Y10S800F1200\nG1X50Y40S300\n"
                                  "G1X10Y40S1000\nG0X100Y100\n")));
    QCOMPARE(child<QSpinBox>(&window, "frameFeedBox")->value(), JobWindow::DefaultFrameFeed);
    child<QSpinBox>(&window, "frameFeedBox")->setValue(1500);
    QVERIFY(door(window, "frameButton")->isEnabled());

    rig.sim->clearReceived();
    door(window, "frameButton")->click();
    QCOMPARE(rig.machine.activity(), MachineActivity::Maintenance);
    const QByteArray rectangle = "G21\nG90\nG0X10.000Y10.000\nG1X50.000Y10.000F1500S0\n"
                                 "G1X50.000Y40.000\nG1X10.000Y40.000\nG1X10.000Y10.000\n";
    QTRY_VERIFY_WITH_TIMEOUT(SimStreaming::jobText(rig.sim->received()).contains(rectangle), 10000);
    const QByteArray received = SimStreaming::jobText(rig.sim->received());
    // Whatever else went with it, every power word is zero.
    const QRegularExpression power(QStringLiteral("[Ss]\\s*[-+]?[0-9.]+"));
    int powerWords = 0;
    for (auto it = power.globalMatch(QString::fromLatin1(received)); it.hasNext(); ++powerWords)
        QCOMPARE(it.next().captured(0), QStringLiteral("S0"));
    QVERIFY(powerWords >= 2);
    QVERIFY(window.statusBar()->currentMessage().startsWith(QStringLiteral("Framing X 10.0")));
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine.activity(), MachineActivity::Idle, 10000);

    // Bounds beyond the 300 mm bed: asked first; No sends nothing, Yes frames.
    QVERIFY(openAndWait(
        window,
        writeFile(dir.filePath(QStringLiteral("wide.gcode")), "G0X250Y10\nG1X350Y10S100F600\n")));
    QSignalSpy maintenance(&rig.machine, &Machine::sendMaintenanceGCode);
    answerBox(QStringLiteral("confirmFrameLeavesBed"), QMessageBox::No);
    door(window, "frameButton")->click();
    QCOMPARE(maintenance.count(), 0);
    answerBox(QStringLiteral("confirmFrameLeavesBed"), QMessageBox::Yes);
    door(window, "frameButton")->click();
    QCOMPARE(maintenance.count(), 1);
    QVERIFY(maintenance.at(0).at(0).toString().contains(QStringLiteral("G1X350.000Y10.000")));
}

// In user-origin mode the job lies where the machine puts it: its origin at
// the user's origin plus the configured offset, drawn, bounded, checked
// against the bed and framed there (the rectangle goes out in the job's own
// coordinates: the machine moves it as it moves the job). The origin offset
// stored in the controller moves nothing.
void TestJobWindow::userOriginPlacement()
{
    Rig rig(familyB);
    QVERIFY(rig.ready());
    rig.sim->with<SimFamilyB>([](SimFamilyB &b) {
        b.offsets.x = 7.5;
        b.offsets.y = -3.0;
    });
    JobWindow window(&rig.machine);
    window.show();
    BedView *bed = window.bedView();
    QVERIFY(openAndWait(window,
                        writeFile(dir.filePath(QStringLiteral("placed.gcode")),
                                  "G0X10Y10\nG1X50Y10S500F1200\nG1Y40\n")));
    QCOMPARE(bed->jobPlacement(), QPointF(0, 0));
    QVERIFY(text(window, "boundsLabel")
                .contains(QStringLiteral("X 10.0 to 50.0 mm, Y 10.0 to 40.0 mm")));

    rig.machine.setUserOriginMode(true, 20, 30);
    QCOMPARE(rig.machine.jobPlacement(), QPointF(25, 35));
    QCOMPARE(bed->jobPlacement(), QPointF(25, 35));
    QVERIFY2(text(window, "boundsLabel")
                 .contains(QStringLiteral("X 35.0 to 75.0 mm, Y 45.0 to 75.0 mm")),
             qPrintable(text(window, "boundsLabel")));
    QVERIFY(text(window, "endNoteLabel").contains(QStringLiteral("X 25.0 mm, Y 35.0 mm")));
    // The stored offset read from the controller changes nothing.
    QSignalSpy loaded(&rig.machine, &Machine::machineConfigDidUpdated);
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine.activity(), MachineActivity::Idle, 10000);
    emit rig.machine.loadMachineConfig();
    QVERIFY(loaded.wait(10000));
    QCOMPARE(rig.machine.machineConfig().offset(), QPointF(7.5, -3.0));
    QCOMPARE(rig.machine.jobPlacement(), QPointF(25, 35));
    QVERIFY(!bed->jobLeavesBed());

    // Framed where it lies; the text is in the job's coordinates.
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine.activity(), MachineActivity::Idle, 10000);
    QSignalSpy maintenance(&rig.machine, &Machine::sendMaintenanceGCode);
    window.frame();
    QCOMPARE(maintenance.count(), 1);
    QVERIFY(maintenance.at(0).at(0).toString().contains(QStringLiteral("G0X10.000Y10.000\n")));
    QVERIFY2(window.statusBar()->currentMessage().startsWith(
                 QStringLiteral("Framing X 35.0 to 75.0 mm")),
             qPrintable(window.statusBar()->currentMessage()));
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine.activity(), MachineActivity::Idle, 10000);

    // Moved off the 300 × 198 mm bed by the user's origin: said, and asked
    // about before framing.
    rig.machine.setUserOriginMode(true, 280, 0);
    QVERIFY(bed->jobLeavesBed());
    QVERIFY(text(window, "fitLabel").startsWith(QStringLiteral("Leaves the bed")));

    rig.machine.setUserOriginMode(false, 0, 0);
    QCOMPARE(bed->jobPlacement(), QPointF(0, 0));
    QVERIFY(!bed->jobLeavesBed());
    QVERIFY(!text(window, "endNoteLabel").contains(QStringLiteral("User-origin")));
}

// A job that works before it sets a feed works at the feed the machine was
// left with (framing's, say): the window warns; one that sets it first is
// not warned about.
void TestJobWindow::feedWarning()
{
    SimPorts none;
    Machine machine;
    JobWindow window(&machine);
    QVERIFY(openAndWait(window,
                        writeFile(dir.filePath(QStringLiteral("nofeed.gcode")),
                                  "G0X1Y1\nM3S100\nG1X5\nG1X9F600\n")));
    QVERIFY2(text(window, "feedWarningLabel")
                 .startsWith(QStringLiteral("Line 3 works before the job sets a feed (F)")),
             qPrintable(text(window, "feedWarningLabel")));
    QVERIFY(openAndWait(
        window,
        writeFile(dir.filePath(QStringLiteral("feed.gcode")), "G0X1Y1\nM3S100F600\nG1X5\n")));
    QCOMPARE(text(window, "feedWarningLabel"), QString());
}

// A file changed or removed on disk after it was opened is noticed; the
// window keeps the job it checked and offers to read the file again.
void TestJobWindow::fileChangedOnDisk()
{
    const QString path
        = writeFile(dir.filePath(QStringLiteral("changing.gcode")), "G0X1Y1\nG1X5Y1S10F100\n");
    SimPorts none;
    Machine machine;
    JobWindow window(&machine);
    window.show();
    QVERIFY(openAndWait(window, path));
    auto *pane = child<QWidget>(&window, "changedPane");
    QVERIFY(!pane->isVisible());
    const QSharedPointer<const ToolPath> before = window.toolPath();

    // Rewritten in place, as a CAM program re-exports.
    writeFile(path, "G0X2Y2\nG1X20Y2S10F100\n");
    QTRY_VERIFY_WITH_TIMEOUT(pane->isVisible(), 10000);
    QVERIFY(
        text(window, "changedLabel").startsWith(QStringLiteral("changing.gcode changed on disk")));
    QCOMPARE(window.toolPath(), before);
    QVERIFY(door(window, "reloadButton")->isEnabled());
    QSignalSpy opened(&window, &JobWindow::jobOpened);
    door(window, "reloadButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 10000);
    QVERIFY(!pane->isVisible());
    QCOMPARE(window.toolPath()->workBounds().right(), 20.0);

    // Saved by replacing the file: still watched. Then removed.
    const QString other = writeFile(dir.filePath(QStringLiteral("changing.new")), "G0X3Y3\n");
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(other, path));
    QTRY_VERIFY_WITH_TIMEOUT(pane->isVisible(), 10000);
    door(window, "reloadButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 2, 10000);
    QVERIFY(QFile::remove(path));
    QTRY_VERIFY_WITH_TIMEOUT(pane->isVisible(), 10000);
    QVERIFY(text(window, "changedLabel").contains(QStringLiteral("deleted or moved")));
    QVERIFY(!door(window, "reloadButton")->isEnabled());
    QVERIFY(window.toolPath());
}

// A job started here, followed as it burns: the part sent is done, the
// marker is where the machine says its head is (the end of the last line it
// answered, or the position it reports), pause and resume hold and release
// it, and after a stop, a safety stop or a lost machine the window says how
// far the job got.
// The stop went out and a status query after it: the machine's answer to that
// one says where the head stopped. (What goes between them — a request for a
// grant — depends on how the engine's ticks fell.)
static bool statusAskedAfterStop(const QByteArray &sent)
{
    const int stop = sent.indexOf('!');
    return stop >= 0 && sent.indexOf('?', stop) > stop;
}

// The Pause button says what the machine does whoever paused or resumed it:
// a pause from elsewhere (the debug console, another window) turns it into
// Resume while the job runs on as the activity, and the machine's resume or
// a stop from elsewhere turns it back.
void TestJobWindow::pauseButtonFollowsMachine()
{
    Rig rig(familyB);
    QVERIFY(rig.sim);
    rig.sim->setBaudRate(FamilyBBaud);
    QVERIFY(rig.ready());
    JobWindow window(&rig.machine);
    window.show();
    QVERIFY(openAndWait(
        window, writeFile(dir.filePath(QStringLiteral("paused.gcode")), rasterJob(60, 500))));
    door(window, "startButton")->click();
    QCOMPARE(rig.machine.activity(), MachineActivity::Job);
    QPushButton *pause = door(window, "pauseButton");
    QCOMPARE(pause->text(), QStringLiteral("&Pause"));

    for (int round = 0; round < 2; ++round) {
        rig.machine.pause(true);
        QTRY_COMPARE(pause->text(), QStringLiteral("Res&ume"));
        QVERIFY(pause->isChecked());
        QCOMPARE(rig.machine.activity(), MachineActivity::Job);
        rig.machine.pause(false);
        QTRY_COMPARE(pause->text(), QStringLiteral("&Pause"));
        QVERIFY(!pause->isChecked());
    }
    rig.machine.pause(true);
    QTRY_COMPARE(pause->text(), QStringLiteral("Res&ume"));
    // The stop ends the pause the machine held.
    rig.machine.stop();
    QTRY_COMPARE(pause->text(), QStringLiteral("&Pause"));
    QVERIFY(!pause->isChecked());
    QVERIFY(!rig.machine.isPaused());
}

void TestJobWindow::followJob()
{
    Rig rig(familyB);
    QVERIFY(rig.sim);
    rig.sim->setBaudRate(FamilyBBaud);
    QVERIFY(rig.ready());
    JobWindow window(&rig.machine);
    window.show();
    BedView *bed = window.bedView();
    // About 550 KB: six seconds at the line rate.
    QVERIFY(openAndWait(
        window, writeFile(dir.filePath(QStringLiteral("follow.gcode")), rasterJob(60, 500))));
    const QSharedPointer<const ToolPath> path = window.toolPath();
    QVERIFY(door(window, "startButton")->isEnabled());
    QVERIFY(!door(window, "pauseButton")->isEnabled());

    door(window, "startButton")->click();
    QVERIFY(window.isFollowing());
    QCOMPARE(rig.machine.activity(), MachineActivity::Job);
    QCOMPARE(door(window, "startButton")->toolTip(), QStringLiteral("a job is running"));
    QCOMPARE(door(window, "openButton")->toolTip(), QStringLiteral("a job is running"));
    QVERIFY(door(window, "pauseButton")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(bed->doneMoves() > 2000, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(text(window, "progressLabel").contains(QStringLiteral(" left")),
                             10000);

    // Paused: what the machine holds is burnt and answered, and the marker
    // stands where the machine's head stands.
    door(window, "pauseButton")->click();
    QCOMPARE(door(window, "pauseButton")->text(), QStringLiteral("Res&ume"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine.fileJobAnsweredLine() > 0
                                 && rig.machine.fileJobAnsweredLine()
                                     == rig.machine.fileJobWrittenLine(),
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(bed->headPosition() && near(*bed->headPosition(), rig.simPosition()),
                             10000);
    QCOMPARE(bed->doneMoves(), path->movesThroughLine(rig.machine.fileJobWrittenLine()));
    const qint64 pausedDone = bed->doneMoves();

    door(window, "pauseButton")->click();
    QCOMPARE(door(window, "pauseButton")->text(), QStringLiteral("&Pause"));
    QTRY_VERIFY_WITH_TIMEOUT(bed->doneMoves() > pausedDone + 1000, 20000);

    // Stopped: the machine reports where its head stopped, and the window
    // says so with the line the job got to.
    int stopMark = rig.sim->received().size();
    door(window, "stopButton")->click();
    QVERIFY(!window.isFollowing());
    QTRY_VERIFY_WITH_TIMEOUT(statusAskedAfterStop(rig.sim->received().mid(stopMark)), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(near(*bed->headPosition(), rig.simPosition()), 10000);
    const qint64 answered = rig.machine.fileJobAnsweredLine();
    QVERIFY(answered > 0 && answered < window.jobFile()->lastSentFileLine());
    QTRY_VERIFY_WITH_TIMEOUT(text(window, "outcomeLabel")
                                 .startsWith(QStringLiteral("Job stopped. It got to line %1 of")
                                                 .arg(QLocale().toString(answered))),
                             10000);
    QVERIFY(text(window, "outcomeLabel")
                .contains(QStringLiteral("X %1 mm").arg(rig.simPosition().x(), 0, 'f', 1)));
    QVERIFY(door(window, "startButton")->isEnabled());
    QVERIFY(door(window, "openButton")->isEnabled());

    // In inches, which the simulator does not convert, the position it
    // reports is not the path's: the marker takes what the machine says.
    QVERIFY(openAndWait(
        window, writeFile(dir.filePath(QStringLiteral("inches.gcode")), inchRasterJob(60, 500))));
    door(window, "startButton")->click();
    QCOMPARE(bed->doneMoves(), qint64(0));
    QTRY_VERIFY_WITH_TIMEOUT(bed->doneMoves() > 2000, 20000);
    // A safety stop, as the facade's monitor makes it: said, then stopped.
    stopMark = rig.sim->received().size();
    emit rig.machine.jobStoppedForSafety(QStringLiteral("the chiller went off"));
    rig.machine.stop();
    QTRY_VERIFY_WITH_TIMEOUT(statusAskedAfterStop(rig.sim->received().mid(stopMark)), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(near(*bed->headPosition(), rig.simPosition()), 10000);
    QVERIFY(!near(rig.simPosition(),
                  window.toolPath()->positionAfter(
                      window.toolPath()->movesThroughLine(rig.machine.fileJobAnsweredLine()))));
    QTRY_VERIFY_WITH_TIMEOUT(text(window, "outcomeLabel")
                                 .startsWith(QStringLiteral("Job stopped: the chiller went off. "
                                                            "It got to line")),
                             10000);

    // Lost half way: how far it got stays said.
    door(window, "startButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine.fileJobAnsweredLine() > 1000, 20000);
    rig.sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.machine.isConnected(), 10000);
    QVERIFY(!window.isFollowing());
    const QString lost = text(window, "outcomeLabel");
    QVERIFY2(lost.startsWith(QStringLiteral("The machine was disconnected during the job. It got "
                                            "to line %1 of")
                                 .arg(QLocale().toString(rig.machine.fileJobAnsweredLine()))),
             qPrintable(lost));
    QVERIFY(lost.contains(QStringLiteral("The head was last known at X ")));
    QCOMPARE(door(window, "startButton")->toolTip(), QStringLiteral("no machine is connected"));
}

namespace {

// How an activity is brought about on a family-B machine, and kept long
// enough to look at the doors.
struct Activity
{
    std::function<void(SimFamilyB &)> settings;
    std::function<void(Rig &, const QString &controller, const QString &module)> enter;
};

} // namespace

// After a stop the window offers to resume at the last line the machine
// answered (editable) and does; after a lost connection it asks first
// whether the machine was reset or moved. A fresh job can start at a line.
void TestJobWindow::resumeJob()
{
    Rig rig(familyB);
    QVERIFY(rig.sim);
    rig.sim->setBaudRate(FamilyBBaud);
    QVERIFY(rig.ready());
    JobWindow window(&rig.machine);
    window.show();
    QVERIFY(openAndWait(
        window, writeFile(dir.filePath(QStringLiteral("resume.gcode")), rasterJob(40, 500))));
    auto *fromLine = child<QSpinBox>(&window, "fromLineBox");
    QCOMPARE(fromLine->value(), 1);
    QCOMPARE(fromLine->maximum(), int(window.jobFile()->fileLineCount()));
    QCOMPARE(door(window, "fromLineButton")->text(), QStringLiteral("Start from li&ne 1"));
    QVERIFY(door(window, "fromLineButton")->isEnabled());
    QSignalSpy jobs(&rig.machine, &Machine::sendGCodeFile);

    // The file is read up to the line on a worker: the button says so, and
    // Stop or another file cancels it before anything is sent.
    const QString resumePath = window.jobFile()->path();
    for (const bool byStop : {true, false}) {
        fromLine->setValue(300);
        door(window, "fromLineButton")->click();
        QCOMPARE(door(window, "fromLineButton")->text(), QStringLiteral("Preparing line 300…"));
        QVERIFY(!door(window, "fromLineButton")->isEnabled());
        QVERIFY(!door(window, "startButton")->isEnabled());
        QVERIFY(!fromLine->isEnabled());
        if (byStop) {
            QVERIFY(door(window, "stopButton")->isEnabled());
            door(window, "stopButton")->click();
        } else {
            QVERIFY(openAndWait(window, resumePath));
        }
        // Once its worker is gone, whatever it reported has been handled.
        QTRY_VERIFY(window.findChildren<QThread *>(QStringLiteral("job resume")).isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(jobs.count(), 0);
        QVERIFY(!window.isFollowing());
    }
    fromLine->setValue(1);
    QCOMPARE(door(window, "fromLineButton")->text(), QStringLiteral("Start from li&ne 1"));
    QVERIFY(door(window, "fromLineButton")->isEnabled());

    // Stopped part way: offered at the last line answered.
    door(window, "startButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine.fileJobAnsweredLine() > 200, 20000);
    QVERIFY(!door(window, "fromLineButton")->isEnabled());
    door(window, "stopButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isFollowing(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine.activity(), MachineActivity::Idle, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(qint64(fromLine->value()), rig.machine.fileJobAnsweredLine(), 5000);
    const qint64 stoppedAt = rig.machine.fileJobAnsweredLine();
    QCOMPARE(door(window, "fromLineButton")->text(),
             QStringLiteral("Resume from li&ne %1").arg(QLocale().toString(stoppedAt)));
    door(window, "fromLineButton")->click();
    QTRY_COMPARE(jobs.count(), 2);
    QVERIFY(window.isFollowing());
    QCOMPARE(jobs.last().at(0).value<ComposedJob>().firstFileLine(), stoppedAt);
    // The moves before the line count as done from the start.
    QVERIFY(window.bedView()->doneMoves() >= window.toolPath()->movesThroughLine(stoppedAt - 1));
    QTRY_VERIFY_WITH_TIMEOUT(!window.isFollowing(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(text(window, "outcomeLabel").startsWith(QStringLiteral("Job done")),
                             10000);
    QCOMPARE(door(window, "fromLineButton")->text(),
             QStringLiteral("Start from li&ne %1").arg(QLocale().toString(stoppedAt)));

    // Lost: asked first; No sends nothing, Yes resumes.
    fromLine->setValue(1);
    door(window, "startButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine.fileJobAnsweredLine() > 200, 20000);
    rig.sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isFollowing(), 10000);
    QVERIFY(rig.sim->plugIn());
    QVERIFY(rig.ready());
    const qint64 lostAt = rig.machine.fileJobAnsweredLine();
    QTRY_COMPARE_WITH_TIMEOUT(qint64(fromLine->value()), lostAt, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(door(window, "fromLineButton")->isEnabled(), 10000);
    const int sentBefore = jobs.count();
    answerBox(QStringLiteral("confirmResumeAfterLoss"), QMessageBox::No);
    door(window, "fromLineButton")->click();
    QCOMPARE(jobs.count(), sentBefore);
    QVERIFY(!window.isFollowing());
    // Another line chosen by hand is the one taken.
    fromLine->setValue(int(lostAt - 10));
    answerBox(QStringLiteral("confirmResumeAfterLoss"), QMessageBox::Yes);
    door(window, "fromLineButton")->click();
    QTRY_COMPARE(jobs.count(), sentBefore + 1);
    QCOMPARE(jobs.last().at(0).value<ComposedJob>().firstFileLine(), lostAt - 10);
    QVERIFY(window.isFollowing());
    rig.machine.stop();
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine.activity(), MachineActivity::Idle, 10000);
}

void TestJobWindow::doorsFollowActivity_data()
{
    QTest::addColumn<int>("activity");
    // The tooltips of Start, Frame, Pause and Stop (empty: open).
    QTest::addColumn<QStringList>("reasons");

    const QString none = QStringLiteral("no machine is connected");
    const QString firmware = QStringLiteral("firmware update in progress");
    QTest::newRow("disconnected") << int(MachineActivity::Disconnected)
                                  << QStringList {none, none, none, none};
    QTest::newRow("idle") << int(MachineActivity::Idle)
                          << QStringList {QString(), QString(), "no job is running", QString()};
    QTest::newRow("a job from elsewhere")
        << int(MachineActivity::Job)
        << QStringList {"a job is running", "a job is running", QString(), QString()};
    // The camera gives way to a job or a move.
    QTest::newRow("capture") << int(MachineActivity::Capture)
                             << QStringList {QString(), QString(), "no job is running", QString()};
    QTest::newRow("firmware update")
        << int(MachineActivity::FirmwareUpdate)
        << QStringList {firmware, firmware, firmware,
                        firmware + "; stopping it half way could leave the controller unusable"};
    // A camera run of another window: only Stop, which ends it.
    const QString run = QStringLiteral("the camera is measuring (a bed scan)");
    QTest::newRow("camera run") << int(MachineActivity::CameraRun)
                                << QStringList {run, run, run, QString()};
}

// Start, Frame, Pause and Stop open as far as what the machine does allows,
// each shut one saying why; asked anyway, the window says the refusal and
// sends nothing.
void TestJobWindow::doorsFollowActivity()
{
    QFETCH(int, activity);
    QFETCH(QStringList, reasons);
    const auto wanted = MachineActivity(activity);

    QTemporaryDir images;
    const QString controller = writeFile(
        images.filePath("controller.mot"),
        SRecordWriter::sRecordImage({{0x08004000, SRecordWriter::randomBytes(2048, 1)}}));
    const QString module
        = writeFile(images.filePath("module.bin"), SRecordWriter::randomBytes(3000, 2));

    Rig rig([&](SimPorts &ports) -> SimMachine * {
        if (wanted == MachineActivity::Disconnected)
            return nullptr;
        auto personality = std::make_unique<SimFamilyB>();
        // Each state lasts: grants only from the test, a picture that
        // trickles in, a flash that takes its time.
        personality->streaming.autoGrant = wanted != MachineActivity::Job;
        personality->camera.periodMs = 0;
        personality->camera.pieces = 50;
        personality->camera.pieceGapMs = 200;
        personality->flash.replyDelayMs = 1500;
        return ports.add(std::move(personality), SimPorts::FamilyBDescription);
    });
    if (wanted != MachineActivity::Disconnected)
        QVERIFY(rig.ready());
    JobWindow window(&rig.machine);
    QVERIFY(openAndWait(
        window,
        writeFile(dir.filePath(QStringLiteral("doors.gcode")), "G0X10Y10\nG1X20Y20S100F500\n")));
    switch (wanted) {
    case MachineActivity::Job:
        rig.machine.start(QStringLiteral("G0X1Y1"));
        break;
    case MachineActivity::Capture:
        rig.machine.setCameraOn(true);
        emit rig.machine.capture();
        break;
    case MachineActivity::FirmwareUpdate:
        QVERIFY(rig.machine.updateFirmware(controller, module));
        break;
    case MachineActivity::CameraRun:
        QVERIFY(rig.machine.beginCameraRun(QStringLiteral("a bed scan")));
        break;
    default:
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine.activity(), wanted, 10000);

    const char *names[] = {"startButton", "frameButton", "pauseButton", "stopButton"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(door(window, names[i])->toolTip(), reasons.at(i));
        QCOMPARE(door(window, names[i])->isEnabled(), reasons.at(i).isEmpty());
    }
    // Asked anyway (a script, a shortcut): refused, said, nothing sent.
    QSignalSpy jobs(&rig.machine, &Machine::sendGCodeFile);
    QSignalSpy moves(&rig.machine, &Machine::sendMaintenanceGCode);
    if (!reasons.at(0).isEmpty()) {
        window.startJob();
        QCOMPARE(jobs.count(), 0);
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Job not started: %1.").arg(reasons.at(0)));
        QVERIFY(!window.isFollowing());
    }
    if (!reasons.at(1).isEmpty()) {
        window.frame();
        QCOMPARE(moves.count(), 0);
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Not framed: %1.").arg(reasons.at(1)));
    }
    if (wanted == MachineActivity::Job || wanted == MachineActivity::Capture
        || wanted == MachineActivity::CameraRun) {
        rig.machine.stop();
        QTRY_COMPARE_WITH_TIMEOUT(rig.machine.activity(), MachineActivity::Idle, 10000);
    }
}

// Machine ▸ Job… (Ctrl+J) and File ▸ Open Job… (Ctrl+O) lead to one Job
// window bound to the main window's facade, and a job file dropped on the
// main window or the Job window opens in it.
void TestJobWindow::mainWindowOpensOneJobWindow()
{
    const QString job
        = writeFile(dir.filePath(QStringLiteral("DROPPED.NC")), "G0X5Y5\nG1X9Y5S9F60\n");
    const QString other
        = writeFile(dir.filePath(QStringLiteral("other.gc")), "G0X1Y1\nG1X2Y2S9F60\n");
    const QString notes = writeFile(dir.filePath(QStringLiteral("notes.txt")), "G0X1\n");
    SimPorts none;
    MainWindow main;
    main.show();
    QCOMPARE(child<QAction>(&main, "jobWindowAction")->shortcut(), QKeySequence("Ctrl+J"));
    QCOMPARE(child<QAction>(&main, "openJobAction")->shortcut(), QKeySequence("Ctrl+O"));
    for (const char *keys : {"Ctrl+O Open Job…", "Ctrl+J Job"})
        QVERIFY(MainWindow::aboutText().contains(QString::fromUtf8(keys)));
    QVERIFY(main.findChildren<JobWindow *>().isEmpty());

    child<QAction>(&main, "jobWindowAction")->trigger();
    QCOMPARE(main.findChildren<JobWindow *>().size(), 1);
    JobWindow *window = main.findChild<JobWindow *>();
    QVERIFY(window->isVisible() && window->isWindow());
    window->close();
    child<QAction>(&main, "jobWindowAction")->trigger();
    QCOMPARE(main.findChildren<JobWindow *>().size(), 1);
    QVERIFY(window->isVisible());
    window->close();

    const auto drag = [](QWidget *target, const QString &path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    };
    QVERIFY(!drag(&main, notes));
    QVERIFY(!window->isVisible());
    QVERIFY(drag(&main, job));
    QVERIFY(window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(window->jobFile() && window->jobFile()->path() == job, 10000);

    QVERIFY(!drag(window, notes));
    QVERIFY(drag(window, other));
    QTRY_VERIFY_WITH_TIMEOUT(window->jobFile() && window->jobFile()->path() == other, 10000);
}

// File ▸ Recent Jobs: the job files opened last, newest first, each once,
// at most eight, files since gone left out; an entry opens its file in the
// Job window.
void TestJobWindow::recentJobs()
{
    QSettings().remove(QStringLiteral("jobWindow/recentJobs"));
    SimPorts none;
    MainWindow main;
    main.show();
    auto *menu = child<QMenu>(&main, "recentJobsMenu");
    const auto entries = [menu] {
        emit menu->aboutToShow();
        QStringList texts;
        for (QAction *entry : menu->actions())
            texts << entry->text() + (entry->isEnabled() ? QString() : QStringLiteral(" (off)"));
        return texts;
    };
    QCOMPARE(entries(), QStringList {"No jobs opened yet (off)"});

    QStringList paths;
    for (int i = 1; i <= 10; ++i)
        paths << writeFile(dir.filePath(QStringLiteral("recent%1 & co.gcode").arg(i)),
                           "G0X1Y1\nG1X2S5F100\n");
    JobWindow *window = main.showJobWindow();
    for (const QString &path : {paths.at(0), paths.at(1), paths.at(0)})
        QVERIFY(openAndWait(*window, path));
    QCOMPARE(JobWindow::recentJobs(), (QStringList {paths.at(0), paths.at(1)}));
    QCOMPARE(entries(), (QStringList {"&1 recent1 && co.gcode", "&2 recent2 && co.gcode"}));

    // The second entry opens its file.
    emit menu->aboutToShow();
    menu->actions().at(1)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window->jobFile() && window->jobFile()->path() == paths.at(1), 10000);

    for (int i = 2; i < 10; ++i)
        QVERIFY(openAndWait(*window, paths.at(i)));
    QCOMPARE(JobWindow::recentJobs().size(), JobWindow::RecentJobsKept);
    QCOMPARE(JobWindow::recentJobs().first(), paths.at(9));
    QVERIFY(QFile::remove(paths.at(9)));
    QCOMPARE(JobWindow::recentJobs().first(), paths.at(8));
}

// A job started from the window goes on with the bytes that were checked
// when its file is cut short on disk while it runs: the window says the
// file changed, Reload stays shut until the job ends, and the machine
// receives the whole job.
void TestJobWindow::fileChangedWhileRunning()
{
    Rig rig(familyB);
    QVERIFY(rig.sim);
    rig.sim->setBaudRate(FamilyBBaud);
    QVERIFY(rig.ready());
    JobWindow window(&rig.machine);
    window.show();
    const QByteArray job = rasterJob(20, 500);
    const QString path = writeFile(dir.filePath(QStringLiteral("cut.gcode")), job);
    QVERIFY(openAndWait(window, path));
    rig.sim->clearReceived();
    door(window, "startButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine.fileJobAnsweredLine() > 100, 20000);

    QFile cut(path);
    QVERIFY(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cut.close();
    QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(&window, "changedPane")->isVisible(), 10000);
    QVERIFY(window.isFollowing());
    QVERIFY(!door(window, "reloadButton")->isEnabled());
    QCOMPARE(door(window, "reloadButton")->toolTip(),
             QStringLiteral("a job is running; it goes on with the file as it was checked"));

    QTRY_VERIFY_WITH_TIMEOUT(!window.isFollowing(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(text(window, "outcomeLabel").startsWith(QStringLiteral("Job done")),
                             10000);
    const QByteArray received = SimStreaming::jobText(rig.sim->received());
    QVERIFY(received.contains(job.mid(job.indexOf("G21"))));
    QVERIFY(door(window, "reloadButton")->isEnabled());
}

QTEST_MAIN(TestJobWindow)
#include "tst_jobwindow.moc"
