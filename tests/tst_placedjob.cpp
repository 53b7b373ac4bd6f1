// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// A job placed in the Job window against a simulated camera machine on a
// pseudo-terminal: the bytes the machine receives on Start are the placed
// text (moved, turned), an unplaced job goes byte for byte, and a job that
// cannot be placed stays unplaced with its reason; the figures are typed by
// keyboard; a saved scan is shown under the job, marked as not live, and
// saved again.

#include "app/bedview.h"
#include "app/jobwindow.h"
#include "machine/machine.h"
#include "simfamilyb.h"
#include "simports.h"
#include "vision/bedscanfile.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The line speed given to the simulated machine in startSendsPlacedJob, the one test that streams
// to it.
constexpr int FamilyBBaud = 921600;

// Finds a descendant by its object name. A missing one ends the program through qFatal, so callers
// use the result without a null check; renaming a widget in the window shows up here by name.
template<typename T = QWidget>
T *child(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// Returns the path so that a call can stand inside another. The QFile is closed on leaving, so the
// contents are on disk when the caller opens the path. A short write ends the program.
QString writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Opening finishes later than open() returns. Both conditions are needed: an opening that ended
// without a job leaves jobFile() null, and the wait then runs out and returns false.
bool openAndWait(JobWindow &window, const QString &path)
{
    window.open(path);
    return QTest::qWaitFor([&] { return !window.isOpening() && window.jobFile(); }, 60000);
}

// A simulated machine together with the Machine that connects to it. Call ready() before using the
// connection.
struct Rig
{
    Rig()
        : sim(ports.addFamilyB())
    {
    }
    // False at once when the port could not be made. Otherwise it waits until the machine is
    // connected, idle and has a connected state, since a connection alone does not yet mean that a
    // job can be started.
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

    // The order matters: sim is initialised from ports, so ports must be declared first. Members
    // are destroyed in reverse, so the Machine goes before the simulated port it talks to.
    SimPorts ports;
    SimMachine *sim = nullptr;
    Machine machine;
};

// A square's two sides, from (10, 10) to (20, 10) to (20, 20).
const QByteArray Square = "G21\nG90\nG0X10Y10\nG1X20Y10S100F1000\nG1X20Y20\n";

} // namespace

// Only startSendsPlacedJob needs a simulated machine. The others give the window a bare Machine,
// as placing, aligning and showing a scan are checked there through the window alone.
class TestPlacedJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startSendsPlacedJob_data();
    void startSendsPlacedJob();
    void refusedJobStaysUnplaced();
    void figuresTypedByKeyboard();
    void twoPointAlignment_data();
    void twoPointAlignment();
    void alignmentByClicks();
    void savedScanUnderJob();

private:
    // Shared by all the tests, which is why they use different file names. It is removed with the
    // test object.
    QTemporaryDir dir;
};

void TestPlacedJob::initTestCase()
{
    // Without the directory every later writeFile() would end the program; failing here stops the
    // run with a clear result.
    QVERIFY(dir.isValid());
}

// The sent column spells out the whole placed text, so words that placing must leave alone, such
// as S100 and F1000, are checked along with the coordinates.
void TestPlacedJob::startSendsPlacedJob_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QRectF>("workBounds");

    QTest::newRow("unplaced, byte for byte")
        << 0.0 << 0.0 << 0.0 << Square << QRectF(10, 10, 10, 10);
    // Each X grows by 5 and each Y shrinks by 3: (10, 10) becomes (15, 7).
    QTest::newRow("moved") << 5.0 << -3.0 << 0.0
                           << QByteArray("G21\nG90\nG0X15Y7\nG1X25Y7S100F1000\nG1X25Y17\n")
                           << QRectF(15, 7, 10, 10);
    // About the centre of the bounds, (15, 15): (10, 10) goes to (20, 10),
    // (20, 10) to (20, 20) and (20, 20) to (10, 20).
    QTest::newRow("turned a quarter") << 0.0 << 0.0 << 90.0
                                      << QByteArray("G21\nG90\nG0X20Y10\nG1X20Y20S100F1000\n"
                                                    "G1X10Y20\n")
                                      << QRectF(10, 10, 10, 10);
    // The turn comes first, about (15, 15), then the move: (10, 10) goes to (20, 20) and on to
    // (120, 70.5), while (20, 20) goes to (10, 10) and on to (110, 60.5).
    QTest::newRow("turned half and moved")
        << 100.0 << 50.5 << 180.0
        << QByteArray("G21\nG90\nG0X120Y70.5\nG1X110Y70.5S100F1000\nG1X110Y60.5\n")
        << QRectF(110, 60.5, 10, 10);
}

// Follows one placement through all that depends on it: the window's state, the drawn bounds, the
// Frame rectangle and finally the bytes sent on Start.
void TestPlacedJob::startSendsPlacedJob()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(double, degrees);
    QFETCH(QByteArray, sent);
    QFETCH(QRectF, workBounds);

    Rig rig;
    QVERIFY(rig.sim);
    rig.sim->setBaudRate(FamilyBBaud);
    QVERIFY(rig.ready());
    JobWindow window(&rig.machine);
    window.show();
    QVERIFY(openAndWait(window, writeFile(dir.filePath(QStringLiteral("square.gcode")), Square)));

    // Placed once elsewhere first, so that the placement asked for replaces
    // another rather than starting from none.
    QSignalSpy applied(&window, &JobWindow::placementApplied);
    window.setPlacement(33, 44, 10);
    QTRY_VERIFY_WITH_TIMEOUT(applied.count() == 1, 20000);
    window.setPlacement(dx, dy, degrees);
    QTRY_VERIFY_WITH_TIMEOUT(applied.count() == 2, 20000);
    QVERIFY(!window.isPlacing());
    QCOMPARE(window.placement().isIdentity(), dx == 0 && dy == 0 && degrees == 0);
    // The shared pointers are compared, not the texts: an unplaced job is the opened file itself,
    // and a placed one is another object.
    QCOMPARE(window.sentJob() == window.jobFile(), window.placement().isIdentity());
    const QRectF bounds = window.toolPath()->workBounds();
    // Turning works in floating point, so the bounds are compared with a tolerance and not for
    // equality.
    QVERIFY2(std::abs(bounds.left() - workBounds.left()) < 1e-6
                 && std::abs(bounds.top() - workBounds.top()) < 1e-6
                 && std::abs(bounds.width() - workBounds.width()) < 1e-6
                 && std::abs(bounds.height() - workBounds.height()) < 1e-6,
             qPrintable(QStringLiteral("%1 %2 %3 %4")
                            .arg(bounds.left())
                            .arg(bounds.top())
                            .arg(bounds.width())
                            .arg(bounds.height())));

    // Frame traces the placed job's bounds.
    const auto at = [](double x, double y) {
        return "X" + QByteArray::number(x, 'f', 3) + "Y" + QByteArray::number(y, 'f', 3);
    };
    const QRectF r = workBounds;
    // Once round the bounds and back to the start, with S0 on the first G1. For the "moved" row it
    // begins G0X15.000Y7.000, then G1X25.000Y7.000F3000S0. QRectF's top is the smaller Y here, so
    // the path runs along the lower Y first.
    const QByteArray rectangle = "G0" + at(r.left(), r.top()) + "\nG1" + at(r.right(), r.top())
        + "F3000S0\nG1" + at(r.right(), r.bottom()) + "\nG1" + at(r.left(), r.bottom()) + "\nG1"
        + at(r.left(), r.top()) + "\n";
    rig.sim->clearReceived();
    child<QPushButton>(&window, "frameButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(SimStreaming::jobText(rig.sim->received()).contains(rectangle), 10000);
    // The frame must be over before the log is cleared, or its last bytes could land among those
    // of the job.
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine.activity(), MachineActivity::Idle, 10000);

    rig.sim->clearReceived();
    auto *start = child<QPushButton>(&window, "startButton");
    // click() on a disabled button does nothing, and the wait for the job to start would then fail
    // without showing why.
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 10000);
    start->click();
    // Waits for the start and then for the end. Waiting only for the end could succeed before the
    // job had begun.
    QTRY_VERIFY_WITH_TIMEOUT(window.isFollowing(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isFollowing(), 60000);
    const QByteArray received = SimStreaming::jobText(rig.sim->received());
    // Looked for within the log, not compared with all of it, because Machine::start sends lines
    // of its own around the job text.
    QVERIFY2(received.contains(sent), received.constData());
    // The file's own moves went out only when unplaced.
    QCOMPARE(received.contains("G0X10Y10\n"), dx == 0 && dy == 0 && degrees == 0);
}

void TestPlacedJob::refusedJobStaysUnplaced()
{
    Machine machine;
    JobWindow window(&machine);
    window.show();
    const QByteArray job = Square + "G28\n";
    QVERIFY(openAndWait(window, writeFile(dir.filePath(QStringLiteral("homing.gcode")), job)));
    // Kept from before the attempt, to show afterwards that the job to send is still this same
    // object.
    const QSharedPointer<const JobFile> file = window.jobFile();

    QSignalSpy refused(&window, &JobWindow::placementRefused);
    window.setPlacement(5, 5, 0);
    QTRY_VERIFY_WITH_TIMEOUT(refused.count() == 1, 20000);
    const QString reason = refused.at(0).at(0).toString();
    QVERIFY2(reason.contains(QStringLiteral("line 6 holds G28")), qPrintable(reason));
    QVERIFY(child<QLabel>(&window, "placementLabel")->text().contains(reason));
    QVERIFY(window.placement().isIdentity());
    QCOMPARE(window.sentJob(), file);
    QCOMPARE(child<QDoubleSpinBox>(&window, "placeDxBox")->value(), 0.0);
    QCOMPARE(window.toolPath()->workBounds(), QRectF(10, 10, 10, 10));
    QVERIFY(!window.isPlacing());
}

// The figures are reached by their mnemonics and typed; Reset puts the job
// back where its file has it.
void TestPlacedJob::figuresTypedByKeyboard()
{
    Machine machine;
    JobWindow window(&machine);
    window.show();
    // Shortcuts and focus need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openAndWait(window, writeFile(dir.filePath(QStringLiteral("typed.gcode")), Square)));
    auto *dxBox = child<QDoubleSpinBox>(&window, "placeDxBox");
    QVERIFY(dxBox->isEnabled());

    QSignalSpy applied(&window, &JobWindow::placementApplied);
    QTest::keyClick(&window, Qt::Key_X, Qt::AltModifier);
    QTRY_VERIFY(dxBox->hasFocus());
    // The typed 7 has to replace the text in the box, not be inserted into it.
    dxBox->selectAll();
    QTest::keyClicks(dxBox, QStringLiteral("7"));
    QTest::keyClick(dxBox, Qt::Key_Return);
    // Typing and Return may apply the figure more than once, so this asks for at least one signal
    // and for the placing to be over.
    QTRY_VERIFY_WITH_TIMEOUT(applied.count() >= 1 && !window.isPlacing(), 20000);
    QCOMPARE(window.placement().dx, 7.0);
    QCOMPARE(window.toolPath()->workBounds(), QRectF(17, 10, 10, 10));

    // A shortcut reaches only the active window, so the window is activated again before Alt+E,
    // the mnemonic of Reset.
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(window.placement().isIdentity() && !window.isPlacing(), 20000);
    QCOMPARE(dxBox->value(), 0.0);
    QCOMPARE(window.sentJob(), window.jobFile());
    QCOMPARE(window.toolPath()->workBounds(), QRectF(10, 10, 10, 10));
}

// The first row turns the side's direction from +X to +Y. The corner (20, 20) lies (10, 10) from
// the first point, which turns into (-10, 10) and puts it at (40, 60); together with the marks
// this gives the bounds (40, 50) to (50, 60).
void TestPlacedJob::twoPointAlignment_data()
{
    QTest::addColumn<QPointF>("bedA");
    QTest::addColumn<QPointF>("bedB");
    QTest::addColumn<double>("mismatch");
    QTest::addColumn<QRectF>("workBounds");

    // The job's points are its first side's ends, (10, 10) and (20, 10).
    QTest::newRow("turned a quarter onto the marks")
        << QPointF(50, 50) << QPointF(50, 60) << 0.0 << QRectF(40, 50, 10, 10);
    // Both marks lie (100, 20) from their points, so there is no turn and the bounds move by the
    // same amount.
    QTest::newRow("moved only") << QPointF(110, 30) << QPointF(120, 30) << 0.0
                                << QRectF(110, 30, 10, 10);
    // Marks 12 mm apart for points 10 mm apart: each misses by 1 mm, the
    // middles meet.
    QTest::newRow("marks further apart")
        << QPointF(100, 100) << QPointF(112, 100) << 1.0 << QRectF(101, 100, 10, 10);
}

// Picks two points on the job and then their two marks on the bed. The job is moved and turned but
// never scaled: with marks 12 mm apart its 10 mm side lies from 101 to 111, centred between 100
// and 112.
void TestPlacedJob::twoPointAlignment()
{
    QFETCH(QPointF, bedA);
    QFETCH(QPointF, bedB);
    QFETCH(double, mismatch);
    QFETCH(QRectF, workBounds);

    Machine machine;
    JobWindow window(&machine);
    window.show();
    QVERIFY(openAndWait(window, writeFile(dir.filePath(QStringLiteral("align.gcode")), Square)));
    // Placed before: the alignment starts from the job as its file has it.
    QSignalSpy applied(&window, &JobWindow::placementApplied);
    window.setPlacement(7, 8, 9);
    QTRY_VERIFY_WITH_TIMEOUT(applied.count() == 1, 20000);

    auto *alignButton = child<QPushButton>(&window, "alignButton");
    auto *steps = child<QLabel>(&window, "alignLabel");
    alignButton->click();
    // Starting the alignment takes the earlier placement away. The wait matters because the points
    // picked next are coordinates of the unplaced job.
    QTRY_VERIFY_WITH_TIMEOUT(window.placement().isIdentity() && !window.isPlacing(), 20000);
    QVERIFY(window.isAligning());
    QCOMPARE(steps->text(), QStringLiteral("Click the first point on the job."));
    window.pickPoint(QPointF(10, 10));
    QCOMPARE(steps->text(), QStringLiteral("Click the second point on the job."));
    window.pickPoint(QPointF(20, 10));
    window.pickPoint(bedA);
    QVERIFY(window.isAligning());
    // Taken just before the last pick, as the earlier placement has already raised the count.
    const int before = applied.count();
    window.pickPoint(bedB);
    QVERIFY(!window.isAligning());
    QVERIFY(!alignButton->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(applied.count() > before && !window.isPlacing(), 20000);
    QVERIFY(std::abs(window.alignMismatch() - mismatch) < 1e-9);
    // The label gives the miss with two decimals, so 1.0 is looked for as "1.00 mm".
    QVERIFY2(steps->text().contains(QString::number(mismatch, 'f', 2) + QStringLiteral(" mm")),
             qPrintable(steps->text()));
    const QRectF bounds = window.toolPath()->workBounds();
    QVERIFY2(std::abs(bounds.left() - workBounds.left()) < 0.002
                 && std::abs(bounds.top() - workBounds.top()) < 0.002
                 && std::abs(bounds.right() - workBounds.right()) < 0.002
                 && std::abs(bounds.bottom() - workBounds.bottom()) < 0.002,
             qPrintable(QStringLiteral("%1 %2 %3 %4")
                            .arg(bounds.left())
                            .arg(bounds.top())
                            .arg(bounds.right())
                            .arg(bounds.bottom())));
}

// A click on the bed is the alignment's next point; a drag pans.
void TestPlacedJob::alignmentByClicks()
{
    Machine machine;
    JobWindow window(&machine);
    window.resize(1100, 760);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openAndWait(window, writeFile(dir.filePath(QStringLiteral("click.gcode")), Square)));
    child<QPushButton>(&window, "alignButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.isAligning() && !window.isPlacing(), 20000);
    BedView *bed = window.bedView();
    // Bed coordinates turned into a position in the widget; (15, 15) is the middle of the job.
    const QPoint at = bed->toWidget(QPointF(15, 15)).toPoint();
    // Press, move by 40 pixels and release: this must pan and leave the alignment at its first
    // step.
    QTest::mousePress(bed, Qt::LeftButton, {}, at);
    QTest::mouseMove(bed, at + QPoint(40, 0));
    QTest::mouseRelease(bed, Qt::LeftButton, {}, at + QPoint(40, 0));
    QCOMPARE(child<QLabel>(&window, "alignLabel")->text(),
             QStringLiteral("Click the first point on the job."));
    // The position is worked out afresh because the drag has moved the bed under the widget.
    QTest::mouseClick(bed, Qt::LeftButton, {}, bed->toWidget(QPointF(15, 15)).toPoint());
    QCOMPARE(child<QLabel>(&window, "alignLabel")->text(),
             QStringLiteral("Click the second point on the job."));
}

// Takes one scan through opening, saving, a failed opening and closing. Its area follows from the
// image: 300 by 200 pixels at 0.5 mm each are 150 by 100 mm, laid from (10, 20).
void TestPlacedJob::savedScanUnderJob()
{
    BedScanFile saved;
    saved.image = QImage(300, 200, QImage::Format_ARGB32);
    saved.image.fill(qRgba(200, 180, 150, 255));
    saved.mmPerPixel = 0.5;
    saved.lowerLeft = QPointF(10, 20);
    saved.calibration = QStringLiteral("fit 7");
    // Given in UTC, so the comparison after reading back does not depend on the time zone of the
    // computer.
    saved.made = QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);
    const QString path = dir.filePath(QStringLiteral("bed.png"));
    QVERIFY(saved.save(path, nullptr));

    Machine machine;
    JobWindow window(&machine);
    window.show();
    auto *saveAction = child<QAction>(&window, "saveScanAction");
    // There is nothing to save until a scan is shown; the action becomes enabled once one has been
    // opened.
    QVERIFY(!saveAction->isEnabled());
    QVERIFY(window.openScan(path));
    QVERIFY(window.bedView()->hasScan());
    QCOMPARE(window.bedView()->scanArea(), QRectF(10, 20, 150, 100));
    auto *note = child<QLabel>(&window, "scanLabel");
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().contains(QStringLiteral("not live")), qPrintable(note->text()));
    QVERIFY(note->text().contains(QStringLiteral("“fit 7”")));
    QVERIFY(saveAction->isEnabled());

    // Saved again, the pair reads back as it was.
    const QString again = dir.filePath(QStringLiteral("again.png"));
    QVERIFY(window.saveScan(again));
    BedScanFile read;
    QVERIFY(read.load(again, nullptr));
    QCOMPARE(read.area(), saved.area());
    QCOMPARE(read.calibration, saved.calibration);
    QCOMPARE(read.made, saved.made);
    QCOMPARE(read.image.pixel(150, 100), saved.image.pixel(150, 100));

    // A bad pair leaves the scan shown as it was, with the reason told.
    writeFile(BedScanFile::placementPathOf(again), "not a placement\n");
    // Only the placement beside the image was overwritten. The image itself still reads, so the
    // refusal comes from the placement.
    QVERIFY(!window.openScan(again));
    QVERIFY(window.statusBar()->currentMessage().contains(QStringLiteral("Scan not opened")));
    QCOMPARE(window.bedView()->scanArea(), QRectF(10, 20, 150, 100));

    // Closing takes the note away together with the scan, so no "not live" label stays behind over
    // an empty bed.
    child<QAction>(&window, "closeScanAction")->trigger();
    QVERIFY(!window.bedView()->hasScan());
    QVERIFY(!note->isVisible());
}

// The window and its widgets need a QApplication, which this macro creates when the widgets module
// is in use.
QTEST_MAIN(TestPlacedJob)
#include "tst_placedjob.moc"
