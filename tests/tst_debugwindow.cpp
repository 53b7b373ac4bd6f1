// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The G-code debug console: its layout and default job, the job buttons with
// and without a facade, progress and elapsed time, dropped G-code files, the
// console views, and the live feed of Qt messages and the streaming engine's
// traffic into them; and how the main window opens it.
#include "app/debugwindow.h"
#include "app/mainwindow.h"
#include "diagnostics/debugfeed.h"
#include "diagnostics/machinedebug.h"
#include "machine/machine.h"
#include "messagelog.h"
#include "simports.h"
#include "simstreaming.h"
#include "ui_debugwindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <thread>

namespace {

// Drives the G-code debug console through clicks, drops and signals, and checks what it shows and
// what reaches the machine. WindowUnderTest opens the window's inner members to the tests, and
// ConnectedMachine supplies a facade over a simulated machine. The debug log and its feed are
// shared by the whole process, so init and cleanup switch both off and empty the log around each
// test. A test that sends a job first waits until the machine is idle, because the buttons follow
// its activity. Prefix is the text that precedes a started job and the origin command in the
// facade's signals.
const QString Prefix = QStringLiteral("~\nM96X400Y800\n");

// The using declarations make protected members public for the tests. With startTime within reach
// a test can move the start of a job into the past instead of waiting, and with dropEvent it can
// call the handler without a drag before it.
class WindowUnderTest : public DebugWindow
{
public:
    using DebugWindow::dragEnterEvent;
    using DebugWindow::dropEvent;
    using DebugWindow::elapsedTimer;
    using DebugWindow::machine;
    using DebugWindow::startTime;

    template<class T = QWidget>
    T *widget(const char *name) const
    {
        // findChild matches both the object name and the class, so asking for a child under the
        // wrong type finds nothing, even if the name exists.
        T *found = findChild<T *>(QLatin1String(name));
        Q_ASSERT(found);
        return found;
    }
    QTextEdit *textBox() const { return widget<QTextEdit>("gcodeTextBox"); }
    QTextEdit *console() const { return widget<QTextEdit>("console"); }
    QPlainTextEdit *plainView(const char *name) const { return widget<QPlainTextEdit>(name); }
    QString label(const char *name) const { return widget<QLabel>(name)->text(); }
    int bar() const { return widget<QProgressBar>("ProcessRateProgressBar")->value(); }
    // click does nothing on a disabled button. Tests that want to see a request refused call the
    // slot onStartButtonPushed instead.
    void click(const char *button) const { widget<QPushButton>(button)->click(); }
    // Goes through the check box and not straight to the log, because the box switches the log,
    // the feed of Qt messages and the periodic refresh together.
    void setLogEnabled(bool on) const
    {
        widget<QCheckBox>("consoleEnableCheckBox")->setChecked(on);
    }
};

class MainWindowUnderTest : public MainWindow
{
public:
    using MainWindow::debugWindow;
    using MainWindow::machine;
};

// A facade connected to a simulated family-A machine at rest: the doors of
// the console are open only for a machine that can take what they send.
struct ConnectedMachine
{
    // Members are built in this order and destroyed in reverse: the simulated ports and their
    // machine exist before the facade is built, and they outlive it.
    SimPorts ports;
    SimMachine *sim = ports.addFamilyA();
    Machine machine;

    // Has to be called, and its result checked, before a test relies on the machine. It is false
    // if no simulated machine could be added, or if the facade is not both connected and idle
    // within 15 seconds. The wait keeps the event loop running meanwhile.
    bool ready()
    {
        return sim
            && QTest::qWaitFor(
                   [this] {
                       return machine.isConnected() && machine.activity() == MachineActivity::Idle;
                   },
                   15000);
    }
    // Needed between a stop and the next start: until the activity is back to idle, another job
    // would be refused.
    bool idle()
    {
        return QTest::qWaitFor([this] { return machine.activity() == MachineActivity::Idle; },
                               15000);
    }
};

MachineDebug *debugLog()
{
    return MachineDebug::sharedInstance();
}

// One line in each of the debug log's three lists (the log must be enabled).
void fillLists(const QString &tag)
{
    debugLog()->addConsole(QStringLiteral("console ") + tag);
    debugLog()->addReadConsole(QStringLiteral("read ") + tag);
    debugLog()->addWriteConsole(QStringLiteral("write ") + tag);
}

bool listsEmpty()
{
    return debugLog()->getConsoleString().isEmpty() && debugLog()->getReadConsoleString().isEmpty()
        && debugLog()->getWriteConsoleString().isEmpty();
}

// Takes the job from the text box of a fresh window, so the tests compare with what a user would
// see there and not with the code that builds it.
QStringList defaultJobLines()
{
    WindowUnderTest window;
    return window.textBox()->toPlainText().split(QLatin1Char('\n'));
}

// X and Y of a "G1X..Y.." line.
QPointF pointOf(const QString &line)
{
    // Both numbers need exactly two decimals, so "G1X5Y5" fails to match just as any other command
    // does. A line that does not match gives NaN for both coordinates, which the caller has to
    // test for.
    static const QRegularExpression pattern(
        QStringLiteral("^G1X(-?\\d+\\.\\d\\d)Y(-?\\d+\\.\\d\\d)$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return QPointF(qQNaN(), qQNaN());
    return QPointF(match.captured(1).toDouble(), match.captured(2).toDouble());
}

// Holds the answer of a drag or drop handler after the event itself is gone. The defaults describe
// an event that nobody took.
struct Drop
{
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Through the application, as the window system delivers it.
Drop sendDragEnter(DebugWindow *window, QMimeData *data)
{
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent runs the handler before it returns, so the event may live on the stack and its
    // answer can be read at once.
    QCoreApplication::sendEvent(window, &event);
    return {event.isAccepted(), event.dropAction()};
}

// The same window must have accepted a drag enter before, or the application does not pass the
// drop on to it.
Drop sendDrop(DebugWindow *window, QMimeData *data)
{
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
    return {event.isAccepted(), event.dropAction()};
}

QUrl urlFor(const QDir &dir, const QString &name)
{
    // A name with a scheme becomes a URL as it stands; any other is placed in the folder, whether
    // or not such a file exists there.
    return name.contains(QLatin1String("://")) ? QUrl(name)
                                               : QUrl::fromLocalFile(dir.filePath(name));
}

// A failed check in here leaves this helper only, not the calling test. The file is closed, and so
// flushed, when it goes out of scope, before the test hands it to the window.
void writeFile(const QDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

using Prepare = std::function<void(const QDir &)>;

const QByteArray DroppedJob("G90\nG1X1.00Y2.00\nG1X3.00Y4.00\n");

} // namespace

// Test tables store their cells through the meta type system, which has to know these three types
// before they can be columns. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(QMargins)
Q_DECLARE_METATYPE(QSizePolicy::Policy)
Q_DECLARE_METATYPE(Prepare)

class TestDebugWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutPlacement_data();
    void layoutPlacement();
    void layoutLayouts_data();
    void layoutLayouts();
    void layoutSizePolicies_data();
    void layoutSizePolicies();
    void layoutSettings();
    void defaultJob();

    void buttonsSendJobCommands();
    void buttonsWithoutFacade();
    void doorsFollowActivity();
    void startRefusesControlBytes();
    void progress_data();
    void progress();
    void progressFromFacade();
    void elapsedTime_data();
    void elapsedTime();
    void timeLeft_data();
    void timeLeft();

    void dragEnter_data();
    void dragEnter();
    void dropFile_data();
    void dropFile();
    void dragAndDrop();
    void editedJobKeptUnlessReplaced_data();
    void editedJobKeptUnlessReplaced();

    void resetKeepsReadAndWriteViews();
    void viewsKeepBoundedLines();
    void enableSwitchesLogFeedAndRefresh();
    void closingWindowStopsFeed();
    void qtMessagesReachConsole();
    void streamingTrafficReachesConsoles();

    void ctrlDOpensOneBoundWindow();
};

// Runs before every test, and before every row of a table. The feed goes off first, so that it
// brings in no new message while the lists are being cleared.
void TestDebugWindow::init()
{
    DebugFeed::setOn(false);
    debugLog()->setEnable(false);
    debugLog()->clearConsoleStringList();
}

// Qt Test calls this after a failed test as well, so a feed left on by an early return does not
// carry messages into the next test.
void TestDebugWindow::cleanup()
{
    init();
}

void TestDebugWindow::layoutPlacement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("layoutName");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");

    // The text stays empty for widgets that show none. For labels and buttons it is compared, so a
    // row without it would demand an empty label.
    auto row = [](const char *name, const char *className, const char *layout, int index,
                  const char *text = "") {
        QTest::newRow(name) << name << className << layout << index << text;
    };
    row("frame_4", "QFrame", "verticalLayout", 0);
    row("frame_2", "QFrame", "verticalLayout", 1);
    row("frame", "QFrame", "verticalLayout", 2);
    row("frame_6", "QFrame", "horizontalLayout_4", 0);
    row("frame_5", "QFrame", "horizontalLayout_4", 1);
    row("statusListView", "QPlainTextEdit", "verticalLayout_3", 0);
    row("frame_7", "QFrame", "verticalLayout_2", 0);
    row("console", "QTextEdit", "verticalLayout_2", 1);
    row("gcodeTextBox", "QTextEdit", "verticalLayout_2", 2);
    row("frame_3", "QFrame", "verticalLayout_2", 3);
    row("writeConsole", "QPlainTextEdit", "horizontalLayout_7", 0);
    row("readConsole", "QPlainTextEdit", "horizontalLayout_7", 1);
    row("updateConsoleButton", "QPushButton", "horizontalLayout_3", 0, "Update Console Log");
    row("resetConsoleButton", "QPushButton", "horizontalLayout_3", 1, "Reset");
    row("consoleEnableCheckBox", "QCheckBox", "horizontalLayout_3", 2, "enable");
    row("timeFrame", "QFrame", "horizontalLayout_2", 0);
    row("progressFrame", "QFrame", "horizontalLayout_2", 1);
    row("label", "QLabel", "horizontalLayout_5", 0, "Time:");
    row("processTimeLabel", "QLabel", "horizontalLayout_5", 1, "00:00");
    row("timeLabel", "QLabel", "horizontalLayout_6", 0, "00:00:00");
    row("ProcessRateProgressBar", "QProgressBar", "horizontalLayout_6", 1);
    row("processRateLabel", "QLabel", "horizontalLayout_6", 2, "0%");
    row("startButton", "QPushButton", "horizontalLayout", 0, "Start");
    row("stopButton", "QPushButton", "horizontalLayout", 1, "Stop");
    row("originButton", "QPushButton", "horizontalLayout", 2, "Origin");
}

void TestDebugWindow::layoutPlacement()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, layoutName);
    QFETCH(int, index);
    QFETCH(QString, text);

    WindowUnderTest window;
    QWidget *widget = window.findChild<QWidget *>(name);
    QVERIFY(widget);
    // The lookup above accepts any widget, so the class is compared by name, and exactly: a
    // subclass with its own meta object would fail here.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QLayout *layout = window.findChild<QLayout *>(layoutName);
    QVERIFY(layout);
    // indexOf gives -1 for a widget that is not an item of this very layout, so one that sits a
    // level deeper fails as well.
    QCOMPARE(layout->indexOf(widget), index);
    // Only labels and buttons have a text to compare. The check box is caught by the button cast
    // below, since it is a QAbstractButton.
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);
}

void TestDebugWindow::layoutLayouts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("spacing");

    const QMargins none(0, 0, 0, 0);
    // Margins run left, top, right, bottom, so the window has 30 pixels on three sides and 20 at
    // the bottom.
    QTest::newRow("verticalLayout") << "verticalLayout"
                                    << "centralWidget" << QMargins(30, 30, 30, 20) << 6;
    QTest::newRow("horizontalLayout_4") << "horizontalLayout_4"
                                        << "frame_4" << none << 6;
    QTest::newRow("verticalLayout_3") << "verticalLayout_3"
                                      << "frame_6" << none << 6;
    QTest::newRow("verticalLayout_2") << "verticalLayout_2"
                                      << "frame_5" << none << 6;
    QTest::newRow("horizontalLayout_7") << "horizontalLayout_7"
                                        << "frame_7" << none << 6;
    QTest::newRow("horizontalLayout_3") << "horizontalLayout_3"
                                        << "frame_3" << QMargins(6, 6, 6, 6) << 6;
    QTest::newRow("horizontalLayout_2") << "horizontalLayout_2"
                                        << "frame_2" << none << 6;
    QTest::newRow("horizontalLayout_5") << "horizontalLayout_5"
                                        << "timeFrame" << QMargins(12, 0, 12, 0) << 6;
    QTest::newRow("horizontalLayout_6") << "horizontalLayout_6"
                                        << "progressFrame" << QMargins(11, 11, 11, 11) << 6;
    QTest::newRow("horizontalLayout") << "horizontalLayout"
                                      << "frame" << QMargins(11, 11, 11, 11) << 6;
}

void TestDebugWindow::layoutLayouts()
{
    QFETCH(QString, name);
    QFETCH(QString, owner);
    QFETCH(QMargins, margins);
    QFETCH(int, spacing);

    WindowUnderTest window;
    QLayout *layout = window.findChild<QLayout *>(name);
    QVERIFY(layout);
    // For a layout nested in another one, parentWidget would climb to the widget of the outermost
    // layout; here each layout is expected on the frame named in its row.
    QCOMPARE(layout->parentWidget()->objectName(), owner);
    QCOMPARE(layout->contentsMargins(), margins);
    QCOMPARE(layout->spacing(), spacing);
}

void TestDebugWindow::layoutSizePolicies_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSizePolicy::Policy>("horizontal");
    QTest::addColumn<QSizePolicy::Policy>("vertical");
    QTest::addColumn<int>("horizontalStretch");
    QTest::addColumn<int>("verticalStretch");

    const auto Preferred = QSizePolicy::Preferred;
    const auto Expanding = QSizePolicy::Expanding;
    const auto Minimum = QSizePolicy::Minimum;
    const auto Fixed = QSizePolicy::Fixed;
    QTest::newRow("frame_4") << "frame_4" << Preferred << Preferred << 0 << 2;
    // Against the 5 of frame_5 this gives the status panel two sevenths of the width, until its
    // maximum of 220 pixels, checked in layoutSettings, stops it.
    QTest::newRow("frame_6") << "frame_6" << Preferred << Preferred << 2 << 0;
    QTest::newRow("frame_5") << "frame_5" << Preferred << Preferred << 5 << 0;
    // In verticalLayout_2 the heights are shared out 7 : 3 : 3 between this frame, the console and
    // the job box, but the job box stops growing at 100 pixels.
    QTest::newRow("frame_7") << "frame_7" << Preferred << Preferred << 0 << 7;
    QTest::newRow("statusListView") << "statusListView" << Expanding << Expanding << 0 << 0;
    QTest::newRow("console") << "console" << Expanding << Expanding << 0 << 3;
    QTest::newRow("gcodeTextBox") << "gcodeTextBox" << Expanding << Expanding << 0 << 3;
    QTest::newRow("updateConsoleButton") << "updateConsoleButton" << Minimum << Fixed << 6 << 0;
    QTest::newRow("resetConsoleButton") << "resetConsoleButton" << Minimum << Fixed << 1 << 0;
    QTest::newRow("startButton") << "startButton" << Minimum << Fixed << 0 << 0;
}

void TestDebugWindow::layoutSizePolicies()
{
    QFETCH(QString, name);
    QFETCH(QSizePolicy::Policy, horizontal);
    QFETCH(QSizePolicy::Policy, vertical);
    QFETCH(int, horizontalStretch);
    QFETCH(int, verticalStretch);

    WindowUnderTest window;
    const QSizePolicy policy = window.findChild<QWidget *>(name)->sizePolicy();
    QCOMPARE(policy.horizontalPolicy(), horizontal);
    QCOMPARE(policy.verticalPolicy(), vertical);
    QCOMPARE(policy.horizontalStretch(), horizontalStretch);
    QCOMPARE(policy.verticalStretch(), verticalStretch);
}

void TestDebugWindow::layoutSettings()
{
    WindowUnderTest window;
    QCOMPARE(window.objectName(), QStringLiteral("DebugWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("MainWindow"));
    QCOMPARE(window.size(), QSize(1200, 800));
    QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("centralWidget"));
    QVERIFY(window.acceptDrops());

    // Frames: no shape and a raised shadow, but for the status panel.
    for (const char *name : {"frame_4", "frame_5", "frame_7", "frame_3", "frame_2", "timeFrame",
                             "progressFrame", "frame"}) {
        QCOMPARE(window.widget<QFrame>(name)->frameShape(), QFrame::NoFrame);
        QCOMPARE(window.widget<QFrame>(name)->frameShadow(), QFrame::Raised);
    }
    QCOMPARE(window.widget<QFrame>("frame_6")->frameShape(), QFrame::StyledPanel);
    QCOMPARE(window.widget("frame_6")->maximumWidth(), 220);
    // The least sizes as laid out, raised only as far as the contents need
    // with the font at hand (their texts are never cut).
    QCOMPARE(window.widget("frame_2")->minimumHeight(),
             qMax(40, window.widget("frame_2")->layout()->minimumSize().height()));
    // With contents that need 52 pixels the minimum is 60; with a larger font and 71 needed it
    // becomes 71.
    QCOMPARE(window.widget("frame")->minimumHeight(),
             qMax(60, window.widget("frame")->layout()->minimumSize().height()));
    QCOMPARE(window.widget("timeFrame")->minimumWidth(), 130);
    QCOMPARE(window.widget("timeFrame")->styleSheet(), QStringLiteral("background-color:#ddd"));

    QPlainTextEdit *status = window.plainView("statusListView");
    QCOMPARE(status->frameShape(), QFrame::NoFrame);
    QVERIFY(!status->acceptDrops());
    // family() returns the family that was asked for and not the one the system picked, so this
    // holds even where the font is not installed.
    for (const char *name : {"statusListView", "writeConsole", "readConsole"})
        QCOMPARE(window.plainView(name)->font().family(), QStringLiteral("Monaco"));

    QTextEdit *console = window.console();
    QVERIFY(console->isReadOnly());
    QVERIFY(!console->acceptRichText());
    QVERIFY(!console->isUndoRedoEnabled());
    QVERIFY(!console->acceptDrops());

    QTextEdit *box = window.textBox();
    QCOMPARE(box->maximumHeight(), 100);
    QVERIFY(!box->acceptRichText());
    // Undo has to work in this box: it is how a user gets a typed job back after a drop has
    // replaced it.
    QVERIFY(box->isUndoRedoEnabled());
    // A text box that took drops itself would insert the file's URL as text. As it refuses them,
    // the drag goes to the window, whose handlers check and read the file.
    QVERIFY(!box->acceptDrops());
    QVERIFY(!box->isReadOnly());

    auto *check = window.widget<QCheckBox>("consoleEnableCheckBox");
    QVERIFY(!check->isChecked());
    QCOMPARE(check->minimumWidth(), qMax(80, check->sizeHint().width()));
    // Equal least and greatest widths fix the size of the box, so the two stretching buttons
    // beside it share the rest of the row.
    QCOMPARE(check->maximumWidth(), check->minimumWidth());

    QCOMPARE(window.widget("timeLabel")->minimumWidth(),
             qMax(65, window.widget("timeLabel")->sizeHint().width()));
    auto *rate = window.widget<QLabel>("processRateLabel");
    QCOMPARE(rate->minimumWidth(), 50);
    QCOMPARE(rate->font().pointSize(), 14);
    QCOMPARE(rate->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    auto *bar = window.widget<QProgressBar>("ProcessRateProgressBar");
    QCOMPARE(bar->value(), 0);
    QVERIFY(!bar->isTextVisible());
    QVERIFY(!bar->invertedAppearance());
    for (const char *name : {"startButton", "stopButton", "originButton"})
        QCOMPARE(window.widget(name)->minimumHeight(), 50);

    // The layout object alone builds the same window, default job included.
    QMainWindow bare;
    Ui_DebugWindow ui;
    ui.setupUi(&bare);
    QCOMPARE(bare.objectName(), QStringLiteral("DebugWindow"));
    QCOMPARE(ui.gcodeTextBox->toPlainText(), box->toPlainText());
}

// A small test program around a circle of radius 5 about (5, 5), set in the
// interface font at 13 points.
void TestDebugWindow::defaultJob()
{
    const QStringList lines = defaultJobLines();
    // Seven opening lines, 128 points and four closing lines make 139, so the closing lines start
    // at index 7 + 128 = 135.
    QCOMPARE(lines.size(), 7 + 128 + 4);
    QCOMPARE(lines.mid(0, 7),
             QStringList({"G30", "G90", "M80", "S0", "G1F6000", "G0F5500", "G0X10.00Y5.00"}));
    QCOMPARE(lines.mid(135), QStringList({"M81", "S0", "G0X0Y0", "F5500"}));

    const QStringList circle = lines.mid(7, 128);
    // The points are not evenly spaced in angle: 128 equal steps would put the first one at Y5.25.
    // The list starts one step after X10.00Y5.00, where the G0 above has already gone, and ends on
    // it.
    QCOMPARE(circle.at(0), QStringLiteral("G1X9.99Y5.26"));
    QCOMPARE(circle.at(1), QStringLiteral("G1X9.97Y5.51"));
    QCOMPARE(circle.at(31), QStringLiteral("G1X5.00Y10.00"));
    QCOMPARE(circle.at(63), QStringLiteral("G1X0.00Y5.00"));
    QCOMPARE(circle.at(95), QStringLiteral("G1X5.00Y0.00"));
    QCOMPARE(circle.at(127), QStringLiteral("G1X10.00Y5.00"));

    // Every point on the circle (within the rounding to two decimals), going
    // round once counter-clockwise.
    double previous = 0;
    // Starting from angle 0 and requiring each angle to be larger than the one before rules out a
    // repeated point, a step backwards and a second round.
    for (int i = 0; i < circle.size(); ++i) {
        const QPointF point = pointOf(circle.at(i));
        QVERIFY2(!qIsNaN(point.x()), qPrintable(circle.at(i)));
        const double dx = point.x() - 5;
        const double dy = point.y() - 5;
        // Rounding shifts each coordinate by up to 0.005, and so the point by up to about 0.0071,
        // which is just inside the tolerance.
        QVERIFY2(std::abs(std::hypot(dx, dy) - 5) < 0.0075, qPrintable(circle.at(i)));
        double angle = std::atan2(dy, dx);
        // atan2 gives negative angles for the lower half of the circle, so -90 degrees becomes
        // 270. The last point is back at angle 0 and has to count as a full turn, or it would seem
        // to lie before its predecessor.
        if (angle < 0 || i == circle.size() - 1)
            angle += 2 * M_PI;
        QVERIFY2(angle > previous, qPrintable(circle.at(i)));
        previous = angle;
    }

    WindowUnderTest window;
    QTextEdit *box = window.textBox();
    // Each line of the job is a block of the document. Looking at its first fragment is enough to
    // notice a line that was inserted without the 13-point format.
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        const QTextCharFormat format = block.begin().fragment().charFormat();
        QCOMPARE(format.font().pointSize(), 13);
        QCOMPARE(format.font().family(), box->font().family());
    }
}

// A typed (or pasted) job with a mode byte is refused on Start: nothing goes
// to the facade, the clock does not start, and the window says where the byte
// stands. A clean job afterwards goes as usual.
void TestDebugWindow::startRefusesControlBytes()
{
    ConnectedMachine connected;
    QVERIFY(connected.ready());
    Machine &machine = connected.machine;
    WindowUnderTest window;
    window.setMachine(&machine);
    // The spy counts what the facade hands on for sending, so a count of 0 means that the job was
    // stopped before that point.
    QSignalSpy jobs(&machine, &Machine::sendGCode);

    window.textBox()->setPlainText(QStringLiteral("G90\n\tG1X1\u0013Y1"));
    window.click("startButton");
    QCOMPARE(jobs.count(), 0);
    QVERIFY(!window.elapsedTimer->isActive());
    QCOMPARE(
        window.statusBar()->currentMessage(),
        QStringLiteral("Job refused: control byte 0x13 at line 2, column 6; nothing was sent."));

    window.textBox()->setPlainText(QStringLiteral("G90\n\tG1X1Y1"));
    window.click("startButton");
    QCOMPARE(jobs.count(), 1);
    QVERIFY(window.elapsedTimer->isActive());
    // The start that went through has also cleared the earlier refusal, which would otherwise seem
    // to be about the new job.
    QVERIFY(window.statusBar()->currentMessage().isEmpty());

    // The facade's own refusal (a job from elsewhere) is shown too.
    MessageLog log;
    log.swallow(QStringLiteral("Job refused"));
    // This call goes past the window, straight to the facade, and the window must still show the
    // refusal. G and 0 take columns 1 and 2, the byte column 3.
    machine.start(QStringLiteral("G0\u0011"));
    QCOMPARE(jobs.count(), 1);
    QCOMPARE(
        window.statusBar()->currentMessage(),
        QStringLiteral("Job refused: control byte 0x11 at line 1, column 3; nothing was sent."));
}

void TestDebugWindow::buttonsSendJobCommands()
{
    ConnectedMachine connected;
    QVERIFY(connected.ready());
    Machine &machine = connected.machine;
    WindowUnderTest window;
    window.setMachine(&machine);
    QCOMPARE(window.machine, &machine);
    QSignalSpy jobs(&machine, &Machine::sendGCode);
    QSignalSpy maintenance(&machine, &Machine::sendMaintenanceGCode);

    // The log takes lines only while it is enabled. They are put in so that the check after the
    // click can show that a start empties all three lists.
    window.setLogEnabled(true);
    fillLists(QStringLiteral("before start"));
    window.textBox()->setPlainText(QStringLiteral("G90\nG1X1Y1"));
    window.click("startButton");
    QCOMPARE(jobs.count(), 1);
    QCOMPARE(jobs.at(0).at(0).toString(), Prefix + QStringLiteral("G90\nG1X1Y1"));
    QVERIFY(window.elapsedTimer->isActive());
    QCOMPARE(window.elapsedTimer->interval(), 1000);
    QVERIFY(window.startTime.isValid());
    QCOMPARE(window.label("timeLabel"), QStringLiteral("00:00:00"));
    QVERIFY(listsEmpty());

    window.click("stopButton");
    QCOMPARE(jobs.count(), 2);
    // Stop leaves through the same signal as a job, but without the prefix.
    QCOMPARE(jobs.at(1).at(0).toString(), QStringLiteral("!\n"));
    QVERIFY(!window.elapsedTimer->isActive());
    // The machine needs time to come to rest after the stop, and the next start button stays shut
    // until it has.
    QVERIFY(connected.idle());
    jobs.clear();

    // The default job goes as shown, line by line.
    WindowUnderTest fresh;
    fresh.setMachine(&machine);
    fresh.click("startButton");
    QCOMPARE(jobs.count(), 1);
    QCOMPARE(jobs.at(0).at(0).toString(), Prefix + defaultJobLines().join(QLatin1Char('\n')));
    fresh.click("stopButton");
    QVERIFY(connected.idle());
    jobs.clear();

    // Origin uses the maintenance signal, so the job spy, cleared just before, has to stay empty.
    window.click("originButton");
    QCOMPARE(maintenance.count(), 1);
    QCOMPARE(maintenance.at(0).at(0).toString(), Prefix + QStringLiteral("~\nG30\n"));
    QCOMPARE(jobs.count(), 0);
}

// Start, Stop and Origin open as far as the machine's activity allows; a shut
// one says why, and a refused request is told in the status bar without a
// clock that starts.
void TestDebugWindow::doorsFollowActivity()
{
    WindowUnderTest window;
    {
        // No simulated machine is added to these ports, so the facade built next has nothing to
        // connect to and the buttons must stay shut.
        SimPorts noPorts;
        Machine machine;
        window.setMachine(&machine);
        for (const char *name : {"startButton", "stopButton", "originButton"}) {
            QVERIFY2(!window.widget<QPushButton>(name)->isEnabled(), name);
            QCOMPARE(window.widget<QPushButton>(name)->toolTip(),
                     QStringLiteral("no machine is connected"));
        }
        QSignalSpy jobs(&machine, &Machine::sendGCode);
        // Called as a slot, because a click on the disabled button would not get this far. The
        // refusal then has to come from the handler itself.
        window.onStartButtonPushed();
        QCOMPARE(jobs.count(), 0);
        QVERIFY(!window.elapsedTimer->isActive());
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Job not started: no machine is connected."));
        // The window lives longer than this machine, so it lets go of it before the block ends.
        window.setMachine(nullptr);
    }

    ConnectedMachine connected;
    QVERIFY(connected.ready());
    window.setMachine(&connected.machine);
    for (const char *name : {"startButton", "stopButton", "originButton"})
        QVERIFY2(window.widget<QPushButton>(name)->isEnabled(), name);

    // A job running: Start and Origin shut with the reason, Stop open.
    window.textBox()->setPlainText(QStringLiteral("G1X5F100\nG1X0"));
    window.click("startButton");
    // Checked without a wait: the activity changes within the click itself, so the buttons are
    // already shut when it returns and a second click cannot slip in between.
    QCOMPARE(connected.machine.activity(), MachineActivity::Job);
    QVERIFY(!window.widget<QPushButton>("startButton")->isEnabled());
    QCOMPARE(window.widget<QPushButton>("startButton")->toolTip(),
             QStringLiteral("a job is running"));
    QVERIFY(!window.widget<QPushButton>("originButton")->isEnabled());
    QVERIFY(window.widget<QPushButton>("stopButton")->isEnabled());
    // Asked anyway (a shortcut, a script): refused, said, nothing sent.
    QSignalSpy jobs(&connected.machine, &Machine::sendGCode);
    // The first start left the clock running. It is reset by hand, so that an inactive timer
    // afterwards proves that the refused request did not start it.
    window.startTime = QTime();
    window.elapsedTimer->stop();
    window.onStartButtonPushed();
    QCOMPARE(jobs.count(), 0);
    QVERIFY(!window.elapsedTimer->isActive());
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Job not started: a job is running."));

    // Once the machine is at rest again the start button opens, and the reason in its tool tip is
    // gone.
    window.click("stopButton");
    QVERIFY(connected.idle());
    QVERIFY(window.widget<QPushButton>("startButton")->isEnabled());
    QVERIFY(window.widget<QPushButton>("startButton")->toolTip().isEmpty());
    // connected was declared after window and is destroyed before it, so the window must drop its
    // pointer to the machine first.
    window.setMachine(nullptr);
}

void TestDebugWindow::buttonsWithoutFacade()
{
    WindowUnderTest window;
    QVERIFY(!window.machine);
    window.setLogEnabled(true);
    fillLists(QStringLiteral("kept"));
    // Setting no machine on a window that has none must leave the window and the log as they are.
    window.setMachine(nullptr);

    // Without a facade none of the buttons may have an effect: no clock, no start time, and the
    // log keeps its lines, which a real start would have cleared.
    for (const char *button : {"startButton", "stopButton", "originButton"}) {
        window.click(button);
        QVERIFY2(!window.elapsedTimer->isActive(), button);
        QVERIFY2(!window.startTime.isValid(), button);
        QCOMPARE(window.label("timeLabel"), QStringLiteral("00:00:00"));
        QCOMPARE(debugLog()->getConsoleString(), QStringList {"console kept"});
        QCOMPARE(debugLog()->getReadConsoleString(), QStringList {"read kept"});
        QCOMPARE(debugLog()->getWriteConsoleString(), QStringList {"write kept"});
    }
}

void TestDebugWindow::progress_data()
{
    QTest::addColumn<qreal>("rate");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("half") << 0.5 << "50%" << 50;
    // The label shows up to six significant digits and the bar the whole part only: 0.123456 gives
    // 12.3456% and 12.
    QTest::newRow("six digits") << 0.123456 << "12.3456%" << 12;
    // Cutting off the fraction keeps the bar from reading 100 before the job has ended.
    QTest::newRow("truncated, not rounded") << 0.999 << "99.9%" << 99;
    QTest::newRow("more digits than shown") << 0.12345678 << "12.3457%" << 12;
    QTest::newRow("done") << 1.0 << "100%" << 100;
    QTest::newRow("zero") << 0.0 << "0%" << 0;
    // 1e-7 times 100 is 0.00001, which the general number format writes with an exponent.
    QTest::newRow("tiny") << 1e-7 << "1e-05%" << 0;
    // No job: nothing changes.
    QTest::newRow("no job") << -1.0 << "25%" << 25;
    // NaN compares false with everything, so a plain test for a rate below zero would let it
    // through to the label.
    QTest::newRow("not a number") << qQNaN() << "25%" << 25;
}

void TestDebugWindow::progress()
{
    QFETCH(qreal, rate);
    QFETCH(QString, text);
    QFETCH(int, value);

    WindowUnderTest window;
    // Sets a known state of 25% first, so that the rows without a job can show that the second
    // report changed nothing. The second argument has no influence on either display.
    window.onProcessRateUpdated(0.25, 0.9);
    window.onProcessRateUpdated(rate, 0.9);
    QCOMPARE(window.label("processRateLabel"), text);
    QCOMPARE(window.bar(), value);
}

void TestDebugWindow::progressFromFacade()
{
    ConnectedMachine connected;
    QVERIFY(connected.ready());
    Machine &machine = connected.machine;
    WindowUnderTest window;
    // The window has not been given this machine yet, so the report must pass it by.
    emit machine.processRateUpdated(0.5, 0.0);
    QCOMPARE(window.label("processRateLabel"), QStringLiteral("0%"));

    window.setMachine(&machine);
    emit machine.processRateUpdated(0.5, 0.0);
    QCOMPARE(window.label("processRateLabel"), QStringLiteral("50%"));
    QCOMPARE(window.bar(), 50);
    // A new job starts the display from zero.
    window.click("startButton");
    // The reset happens within the click, before any new report arrives; otherwise the 50% of the
    // earlier report would still be showing.
    QCOMPARE(window.label("processRateLabel"), QStringLiteral("0%"));
    QCOMPARE(window.bar(), 0);
    window.click("stopButton");
}

void TestDebugWindow::timeLeft_data()
{
    QTest::addColumn<int>("secondsAgo");
    QTest::addColumn<qreal>("rate");
    QTest::addColumn<QString>("shown");

    // A quarter took 100 s, so the remaining three quarters need 100 * 0.75 / 0.25 = 300 s, which
    // is five minutes.
    QTest::newRow("a quarter in 100 s") << 100 << 0.25 << "00:05:00 left";
    QTest::newRow("half in an hour") << 3600 << 0.5 << "01:00:00 left";
    QTest::newRow("done") << 600 << 1.0 << "00:00:00 left";
    // With a rate of 0 the estimate would divide by zero, so none is shown.
    QTest::newRow("nothing done yet") << 600 << 0.0 << "";
    // A negative number of seconds tells the test to leave the start time unset; progress alone
    // gives no estimate.
    QTest::newRow("no start") << -1 << 0.5 << "";
}

// The time left follows from the time taken so far and the progress made in
// it.
void TestDebugWindow::timeLeft()
{
    QFETCH(int, secondsAgo);
    QFETCH(qreal, rate);
    QFETCH(QString, shown);

    WindowUnderTest window;
    window.onProcessRateUpdated(0.1, 0.0);
    // The report before this line came without a start time, so the label is still empty and
    // whatever it shows later comes from the second report.
    if (secondsAgo >= 0)
        window.startTime = QTime::currentTime().addSecs(-secondsAgo);
    window.onProcessRateUpdated(rate, 0.0);
    QCOMPARE(window.label("timeLeftLabel"), shown);
    // A report without a rate leaves the estimate as it was.
    window.onProcessRateUpdated(-1, 0.0);
    QCOMPARE(window.label("timeLeftLabel"), shown);
}

void TestDebugWindow::elapsedTime_data()
{
    QTest::addColumn<int>("secondsAgo");
    QTest::addColumn<QString>("shown");

    QTest::newRow("just started") << 0 << "00:00:00";
    // 3725 = 1 * 3600 + 2 * 60 + 5.
    QTest::newRow("one hour, two minutes, five seconds") << 3725 << "01:02:05";
    QTest::newRow("ten hours") << 36000 << "10:00:00";
    // Started 10 s before midnight a day ago as seen from now: still counting.
    QTest::newRow("past midnight") << -10 << "23:59:50";
}

void TestDebugWindow::elapsedTime()
{
    QFETCH(int, secondsAgo);
    QFETCH(QString, shown);

    WindowUnderTest window;
    // The clock may pass a whole second between setting the start and reading
    // it back; such a round is repeated.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QTime now = QTime::currentTime();
        // QTime has no date and wraps at midnight. For the row with -10 the start lies 10 s ahead
        // of the clock, so the plain difference is -10 s; a day of 86400 s added to it gives 86390
        // s, or 23:59:50.
        window.startTime = now.addSecs(-secondsAgo);
        window.onUpdateTimerLabel();
        // The same second before and after means that the slot saw the clock at exactly secondsAgo
        // after the start, so the label can be compared to the second.
        if (QTime::currentTime().second() == now.second())
            break;
    }
    QCOMPARE(window.label("timeLabel"), shown);
}

void TestDebugWindow::dragEnter_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("accepted");

    auto file = [](const char *path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    // The files in this table need not exist: on entering, a drag is judged by name alone, and the
    // file is opened only at the drop.
    QTest::newRow("job.gcode") << QList<QUrl> {file("/tmp/job.gcode")} << true;
    // The suffix is compared with its case, so capitals are refused.
    QTest::newRow("job.GCODE") << QList<QUrl> {file("/tmp/job.GCODE")} << false;
    QTest::newRow("job.nc") << QList<QUrl> {file("/tmp/job.nc")} << false;
    // All that follows the first dot of the file name counts as the suffix, here "test.gcode".
    // Dots in the folder part do not count, as the v1.2 row shows.
    QTest::newRow("job.test.gcode") << QList<QUrl> {file("/tmp/job.test.gcode")} << false;
    QTest::newRow("no suffix") << QList<QUrl> {file("/tmp/gcode")} << false;
    QTest::newRow("dot in the folder") << QList<QUrl> {file("/tmp/v1.2/job.gcode")} << true;
    QTest::newRow("space in the name") << QList<QUrl> {file("/tmp/my job.gcode")} << true;
    // Only the first URL decides, in both directions: a wrong file behind it does no harm, and a
    // right one behind it does not help.
    QTest::newRow("first decides: accepted")
        << QList<QUrl> {file("/tmp/a.gcode"), file("/tmp/b.nc")} << true;
    QTest::newRow("first decides: refused")
        << QList<QUrl> {file("/tmp/a.nc"), file("/tmp/b.gcode")} << false;
    QTest::newRow("no urls") << QList<QUrl>() << false;
}

void TestDebugWindow::dragEnter()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, accepted);

    WindowUnderTest window;
    QMimeData data;
    // A path offered as plain text is not a list of URLs and must be refused, although the name in
    // it would pass.
    if (urls.isEmpty())
        data.setText(QStringLiteral("/tmp/job.gcode"));
    else
        data.setUrls(urls);
    const Drop result = sendDragEnter(&window, &data);
    QCOMPARE(result.accepted, accepted);
    if (accepted)
        QCOMPARE(result.action, Qt::CopyAction);
}

void TestDebugWindow::dropFile_data()
{
    QTest::addColumn<Prepare>("prepare");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    const QString untouched = QStringLiteral("(untouched)");
    const QString openError = QStringLiteral("@drop event: file open error.");
    const QString suffixError = QStringLiteral("@drop event: file is not 'gcode' suffix.");
    // The table is filled before the folder for a row exists, so each row stores a function that
    // writes its files later. It captures by value because the arguments are gone by then.
    auto file = [](const char *name, const QByteArray &content) {
        return Prepare([=](const QDir &dir) { writeFile(dir, QString::fromUtf8(name), content); });
    };
    const Prepare nothing = [](const QDir &) {};

    QTest::newRow("job.gcode") << file("job.gcode", DroppedJob) << QStringList {"job.gcode"}
                               << QString::fromLatin1(DroppedJob) << QString();
    // The carriage returns disappear on reading, so the job box holds plain line feeds.
    QTest::newRow("Windows line ends")
        << file("job.gcode", "G90\r\nG1X1\r\n") << QStringList {"job.gcode"} << "G90\nG1X1\n"
        << QString();
    QTest::newRow("UTF-8 comment")
        << file("job.gcode", "; Größe\nG0X0\n") << QStringList {"job.gcode"}
        << QStringLiteral("; Größe\nG0X0\n") << QString();
    // An empty file is a valid job: it is accepted and empties the text box, which held
    // "(untouched)" before.
    QTest::newRow("empty") << file("empty.gcode", QByteArray()) << QStringList {"empty.gcode"}
                           << QString() << QString();
    QTest::newRow("first of several") << Prepare([](const QDir &dir) {
        writeFile(dir, "a.gcode", "G0X1\n");
        writeFile(dir, "b.gcode", "G0X2\n");
    }) << QStringList {"a.gcode", "b.gcode"}
                                      << "G0X1\n"
                                      << QString();
    // The second file would be fine on its own, but it is not used as a fallback when the first
    // one is refused.
    QTest::newRow("first refused, second not tried") << Prepare([](const QDir &dir) {
        writeFile(dir, "a.nc", "G0X1\n");
        writeFile(dir, "b.gcode", "G0X2\n");
    }) << QStringList {"a.nc", "b.gcode"} << untouched
                                                     << suffixError;

    QTest::newRow("job.nc") << file("job.nc", DroppedJob) << QStringList {"job.nc"} << untouched
                            << suffixError;
    QTest::newRow("job.GCODE") << file("job.GCODE", DroppedJob) << QStringList {"job.GCODE"}
                               << untouched << suffixError;
    QTest::newRow("job.test.gcode") << file("job.test.gcode", DroppedJob)
                                    << QStringList {"job.test.gcode"} << untouched << suffixError;
    QTest::newRow("missing") << nothing << QStringList {"missing.gcode"} << untouched << openError;
    // Both things are wrong here, and the open error is the one reported: the file is looked for
    // before its suffix is judged.
    QTest::newRow("missing, wrong suffix")
        << nothing << QStringList {"missing.nc"} << untouched << openError;
    QTest::newRow("folder") << Prepare([](const QDir &dir) { dir.mkdir("folder.gcode"); })
                            << QStringList {"folder.gcode"} << untouched << openError;
    // Opening a pipe would wait for a writer that never comes.
    QTest::newRow("pipe") << Prepare([](const QDir &dir) {
        QCOMPARE(mkfifo(QFile::encodeName(dir.filePath("pipe.gcode")).constData(), 0600), 0);
    }) << QStringList {"pipe.gcode"}
                          << untouched << openError;
    // urlFor passes this name on unchanged, and since it has no local path it counts as a file
    // that cannot be opened.
    QTest::newRow("not a local file")
        << nothing << QStringList {"https://example.com/job.gcode"} << untouched << openError;

    // The length is given because the data contains a zero byte, at which a plain C string would
    // end: 5 bytes of text and 4 others make 9.
    QTest::newRow("binary") << file("binary.gcode", QByteArray("G0X1\n\0\x01\x02\xff", 9))
                            << QStringList {"binary.gcode"} << untouched
                            << "@drop event: file is not text.";
    // A control byte that would act on the controller mid-job.
    QTest::newRow("mode byte") << file("mode.gcode", "G90\nG1X1\x13Y2\n")
                               << QStringList {"mode.gcode"} << untouched
                               << "@drop event: file holds control byte 0x13 at line 2, column 5.";
    QTest::newRow("request-ready byte after CRLF")
        << file("ready.gcode", "G90\r\nG1X1\r\n\t\x14\r\n") << QStringList {"ready.gcode"}
        << untouched << "@drop event: file holds control byte 0x14 at line 3, column 2.";
    // These three are the control characters a job may hold. The tab survives in the text box, the
    // CR does not.
    QTest::newRow("tab, CR and LF are fine")
        << file("spaced.gcode", "G90\t; absolute\r\nG1X1\n") << QStringList {"spaced.gcode"}
        << "G90\t; absolute\nG1X1\n"
        << QString();
    // One byte more than the 4096 allowed, and no line end at all, so the reader has to give up on
    // length and not wait for a line feed.
    QTest::newRow("endless line") << file("line.gcode",
                                          QByteArray(DebugWindow::MaxDropLineLength + 1, 'G'))
                                  << QStringList {"line.gcode"} << untouched
                                  << "@drop event: file has a line longer than 4096 bytes.";
    QByteArray longest;
    // Adds two characters at a time until the line holds exactly the permitted 4096. The CR and LF
    // that follow do not count towards the length.
    while (longest.size() < DebugWindow::MaxDropLineLength)
        longest += "X1";
    longest += "\r\n";
    // Two such lines in a row show that the length is counted anew for each line; a running total
    // would refuse the second.
    QTest::newRow("longest line") << file("line.gcode", longest + longest)
                                  << QStringList {"line.gcode"}
                                  << QString::fromLatin1(longest + longest).remove('\r')
                                  << QString();
    // Size is checked before anything is read; these files are sparse.
    QTest::newRow("too large") << Prepare([](const QDir &dir) {
        QFile file(dir.filePath("big.gcode"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over the limit of 16777216. Resizing extends the file without writing its
        // content.
        QVERIFY(file.resize(DebugWindow::MaxDropFileSize + 1));
    }) << QStringList {"big.gcode"}
                               << untouched << "@drop event: file is larger than 16777216 bytes.";
    // Exactly at the limit the size check passes. The file then consists of zero bytes, so the
    // "not text" message proves that the content was read.
    QTest::newRow("largest, read and checked") << Prepare([](const QDir &dir) {
        QFile file(dir.filePath("big.gcode"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(DebugWindow::MaxDropFileSize));
    }) << QStringList {"big.gcode"} << untouched
                                               << "@drop event: file is not text.";
}

void TestDebugWindow::dropFile()
{
    QFETCH(Prepare, prepare);
    QFETCH(QStringList, names);
    QFETCH(QString, text);
    QFETCH(QString, message);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QDir dir(directory.path());
    prepare(dir);
    // A check that fails inside prepare leaves that function only, so the test has to stop here
    // itself when its files could not be made.
    if (QTest::currentTestFailed())
        return;

    MessageLog log;
    log.swallow(QStringLiteral("@drop event"));
    WindowUnderTest window;
    // A marker that shows whether a refused drop left the job alone. It is set by code and not
    // typed, so the window does not ask before replacing it.
    window.textBox()->setPlainText(QStringLiteral("(untouched)"));
    QList<QUrl> urls;
    for (const QString &name : names)
        urls << urlFor(dir, name);
    QMimeData data;
    data.setUrls(urls);

    // The handler itself: the application hands a drop only to a window
    // that accepted its drag enter, which a wrong suffix never gets.
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts from a refused event, so that an accepted one afterwards can only be the work of the
    // handler.
    event.ignore();
    window.dropEvent(&event);
    QCOMPARE(window.textBox()->toPlainText(), text);
    // An empty message in the table stands for success, so the event must be accepted in exactly
    // those rows.
    QCOMPARE(event.isAccepted(), message.isEmpty());
    const QStringList drops = log.messages().filter(QStringLiteral("@drop event"));
    // A refusal is reported once and not repeated, and a successful drop reports nothing.
    QCOMPARE(drops, message.isEmpty() ? QStringList() : QStringList {message});
}

// A G-code file dragged onto the window and dropped fills the text box.
void TestDebugWindow::dragAndDrop()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QDir dir(directory.path());
    writeFile(dir, QStringLiteral("job.gcode"), DroppedJob);
    writeFile(dir, QStringLiteral("job.nc"), "G0X9\n");

    WindowUnderTest window;
    QMimeData refused;
    refused.setUrls({urlFor(dir, QStringLiteral("job.nc"))});
    QVERIFY(!sendDragEnter(&window, &refused).accepted);

    QMimeData data;
    data.setUrls({urlFor(dir, QStringLiteral("job.gcode"))});
    // Has to come before the drop, because the application hands a drop only to a window that
    // accepted the drag.
    QVERIFY(sendDragEnter(&window, &data).accepted);
    const Drop dropped = sendDrop(&window, &data);
    QVERIFY(dropped.accepted);
    QCOMPARE(dropped.action, Qt::CopyAction);
    QCOMPARE(window.textBox()->toPlainText(), QString::fromLatin1(DroppedJob));
}

void TestDebugWindow::editedJobKeptUnlessReplaced_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("kept") << false;
    QTest::newRow("replaced, then undone") << true;
}

// A job typed into the text box is not lost to a drop: the window asks, and
// a replacement can be undone.
void TestDebugWindow::editedJobKeptUnlessReplaced()
{
    QFETCH(bool, replace);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QDir dir(directory.path());
    writeFile(dir, QStringLiteral("job.gcode"), DroppedJob);
    WindowUnderTest window;
    window.textBox()->clear();
    // Typed key by key, since that is what marks the text as edited; setPlainText would not, and
    // then no question would be asked.
    QTest::keyClicks(window.textBox(), QStringLiteral("G0X5"));
    QCOMPARE(window.textBox()->toPlainText(), QStringLiteral("G0X5"));

    // The question is modal: it is answered from a timer while it runs.
    QString question;
    QTimer answer;
    // dropEvent does not return until the question is answered, so the answer has to come from the
    // event loop that the message box runs.
    connect(&answer, &QTimer::timeout, [&] {
        auto *box = window.findChild<QMessageBox *>(QStringLiteral("confirmReplace"));
        // The box may not be there yet at the first tick; the timer then simply tries again 20 ms
        // later.
        if (!box || !box->isVisible())
            return;
        question = box->text();
        // Stopped before the click, so that no further tick can find the box while it is closing.
        answer.stop();
        box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    answer.start(20);
    QMimeData data;
    data.setUrls({urlFor(dir, QStringLiteral("job.gcode"))});
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    window.dropEvent(&event);
    // If no question had been asked, the timer would have had no box to read and this text would
    // still be empty.
    QVERIFY(question.contains(QStringLiteral("job.gcode")));
    QCOMPARE(event.isAccepted(), replace);
    if (!replace) {
        QCOMPARE(window.textBox()->toPlainText(), QStringLiteral("G0X5"));
        return;
    }
    QCOMPARE(window.textBox()->toPlainText(), QString::fromLatin1(DroppedJob));
    // A single undo brings the typed job back, so the replacement has to be one step in the box's
    // history. Setting the text with setPlainText would have wiped that history.
    QTest::keyClick(window.textBox(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window.textBox()->toPlainText(), QStringLiteral("G0X5"));

    // The dropped job is what the box holds now: the next drop replaces it
    // without asking.
    window.textBox()->setPlainText(QString::fromLatin1(DroppedJob));
    question.clear();
    QDropEvent again(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window.dropEvent(&again);
    QVERIFY(question.isEmpty());
    QVERIFY(again.isAccepted());
}

void TestDebugWindow::resetKeepsReadAndWriteViews()
{
    WindowUnderTest window;
    window.setLogEnabled(true);
    fillLists(QStringLiteral("1"));
    fillLists(QStringLiteral("2"));
    // Two separate slots: this one redraws the general console, the next one the read and write
    // views. Up to here no event loop has run, so the periodic refresh cannot have drawn anything
    // by itself.
    window.onUpdateConsoleButtonPushed();
    window.onUpdateReadWriteConsole();
    // The newest entry stands on top, so the second round comes before the first.
    QCOMPARE(window.console()->toPlainText(), QStringLiteral("console 2\nconsole 1"));
    QCOMPARE(window.plainView("readConsole")->toPlainText(), QStringLiteral("read 2\nread 1"));
    QCOMPARE(window.plainView("writeConsole")->toPlainText(), QStringLiteral("write 2\nwrite 1"));

    window.click("resetConsoleButton");
    // Reset empties all three lists, but of the views it clears the general console only.
    QVERIFY(listsEmpty());
    QCOMPARE(window.console()->toPlainText(), QString());
    QCOMPARE(window.plainView("readConsole")->toPlainText(), QStringLiteral("read 2\nread 1"));
    QCOMPARE(window.plainView("writeConsole")->toPlainText(), QStringLiteral("write 2\nwrite 1"));

    // Until their next redraw.
    window.onUpdateReadWriteConsole();
    QCOMPARE(window.plainView("readConsole")->toPlainText(), QString());
    QCOMPARE(window.plainView("writeConsole")->toPlainText(), QString());

    // The update button redraws the general console only.
    fillLists(QStringLiteral("3"));
    // The list of read lines has a new entry too, yet its view stays empty until its own redraw.
    window.click("updateConsoleButton");
    QCOMPARE(window.console()->toPlainText(), QStringLiteral("console 3"));
    QCOMPARE(window.plainView("readConsole")->toPlainText(), QString());
}

// Each log entry may hold many lines (a chunk of noise read from the
// machine); the views show the newest lines only, up to their bound.
void TestDebugWindow::viewsKeepBoundedLines()
{
    WindowUnderTest window;
    // Enabled on the log itself and not through the check box, so neither the feed nor the
    // periodic refresh adds anything to the counts.
    debugLog()->setEnable(true);
    // Fills each list up to its limit. The last entry is number 31, so each view is offered 32 *
    // 100 = 3200 lines.
    for (int entry = 0; entry < MachineDebug::ConsoleMaxSize; ++entry) {
        QStringList lines;
        for (int line = 0; line < 100; ++line)
            lines << QStringLiteral("entry %1 line %2").arg(entry).arg(line);
        const QString text = lines.join(QLatin1Char('\n'));
        debugLog()->addReadConsole(text);
        debugLog()->addWriteConsole(text);
        debugLog()->addConsole(text);
    }
    window.onUpdateReadWriteConsole();
    window.onUpdateConsoleButtonPushed();
    for (const char *name : {"readConsole", "writeConsole"}) {
        const QPlainTextEdit *view = window.plainView(name);
        // In a plain text document each line is one block, so the block count is the number of
        // lines shown. With the newest entry on top, the cut falls on the oldest lines at the
        // bottom.
        QCOMPARE(view->blockCount(), DebugWindow::MaxPaneLines);
        QCOMPARE(view->document()->firstBlock().text(), QStringLiteral("entry 31 line 0"));
    }
    QCOMPARE(window.console()->document()->blockCount(), DebugWindow::MaxPaneLines);
    QCOMPARE(window.console()->document()->firstBlock().text(), QStringLiteral("entry 31 line 0"));

    // Short texts are shown whole.
    debugLog()->clearConsoleStringList();
    debugLog()->addReadConsole(QStringLiteral("a\nb"));
    window.onUpdateReadWriteConsole();
    QCOMPARE(window.plainView("readConsole")->toPlainText(), QStringLiteral("a\nb"));
}

void TestDebugWindow::enableSwitchesLogFeedAndRefresh()
{
    WindowUnderTest window;
    // Counts the refresh signals of the shared log, which should come by themselves only while the
    // box is ticked.
    QSignalSpy refreshes(debugLog(), &MachineDebug::updateStatus);
    QVERIFY(!debugLog()->isEnabled());
    QVERIFY(!DebugFeed::isOn());

    window.setLogEnabled(true);
    QVERIFY(debugLog()->isEnabled());
    QVERIFY(DebugFeed::isOn());
    // Published a few times a second: the views follow the buffers by themselves.
    debugLog()->addWriteConsole(QStringLiteral("written"));
    debugLog()->setStatus(QStringLiteral("key"), QStringLiteral("value"));
    // No slot is called here: the macro runs the event loop and looks again until the refresh has
    // brought the line into the view.
    QTRY_COMPARE(window.plainView("writeConsole")->toPlainText(), QStringLiteral("written"));
    QTRY_VERIFY(window.plainView("statusListView")->toPlainText().contains("key \t value"));
    QVERIFY(window.plainView("statusListView")->toPlainText().startsWith("[update :"));
    // Several refreshes show that the signal repeats and was not just sent once on switching on.
    QTRY_VERIFY(refreshes.count() >= 3);

    window.setLogEnabled(false);
    QVERIFY(!debugLog()->isEnabled());
    QVERIFY(!DebugFeed::isOn());
    refreshes.clear();
    // wait gives false when nothing arrives in time. Three intervals are long enough for a refresh
    // that was still running to show itself.
    QVERIFY(!refreshes.wait(3 * DebugWindow::RefreshIntervalMs));
}

void TestDebugWindow::closingWindowStopsFeed()
{
    {
        // The window is destroyed at the end of this block with its box still ticked. It has to
        // switch off the feed on its way out, because the feed belongs to the process and would
        // stay on.
        WindowUnderTest window;
        window.setLogEnabled(true);
        QVERIFY(DebugFeed::isOn());
    }
    QVERIFY(!DebugFeed::isOn());
}

void TestDebugWindow::qtMessagesReachConsole()
{
    MessageLog log;
    log.swallow(QStringLiteral("engraver"));
    WindowUnderTest window;

    qWarning("engraver: ignored while the log is off");
    // A message passed on by the feed may arrive through the event loop, so the queue is emptied
    // before the list is checked; otherwise it might be empty just because it is too early.
    QCoreApplication::processEvents();
    QVERIFY(debugLog()->getConsoleString().isEmpty());

    window.setLogEnabled(true);
    qWarning("engraver: warning");
    qDebug("engraver: debug");
    qCritical("engraver: critical");
    // Messages can come from any thread, but widgets may be touched in the main thread only.
    // Joining straight away makes this message the last of the four, so it is expected on top.
    std::thread other([] { qWarning("engraver: from another thread"); });
    other.join();
    QTRY_COMPARE(window.console()->toPlainText(),
                 QStringLiteral("engraver: from another thread\nengraver: critical\n"
                                "engraver: debug\nengraver: warning"));
    // They still reach the handler that was there before.
    QCOMPARE(log.count(QStringLiteral("engraver")), 5);

    window.setLogEnabled(false);
    qWarning("engraver: after switching off");
    QCoreApplication::processEvents();
    // The four messages sent while the log was on; neither the one before nor the one after is
    // among them.
    QCOMPARE(debugLog()->getConsoleString().size(), 4);
    // The handler underneath sees every message whatever the state of the log: the five from
    // before and this one.
    QCOMPARE(log.count(QStringLiteral("engraver")), 6);
}

// The streaming engine on the observer thread reports what it writes and
// receives, and its live status, while the log is on; nothing while it is off.
void TestDebugWindow::streamingTrafficReachesConsoles()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyA();
    QVERIFY(sim);
    Machine machine;
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 15000);

    WindowUnderTest window;
    window.setMachine(&machine);
    window.setLogEnabled(true);
    window.textBox()->setPlainText(QStringLiteral("G90\nG1X1.00Y2.00\nG1X3.00Y4.00"));
    window.click("startButton");

    // The engine reports from another thread and the view is redrawn at intervals, so the text has
    // to be waited for.
    QTRY_VERIFY_WITH_TIMEOUT(
        window.plainView("writeConsole")->toPlainText().contains("G1X1.00Y2.00\nG1X3.00Y4.00"),
        10000);
    QTRY_VERIFY(window.plainView("readConsole")->toPlainText().contains("^\n"));
    // The status keys are compared letter for letter, spelling included, so renaming one in the
    // engine means changing it here as well.
    for (const char *key : {"*tx_buffer_size* \t ", "*nRequested_size* \t ", "1send_new_line \t ",
                            "2recieve_new_line \t ", "3total_new_line \t "})
        QTRY_VERIFY2(window.plainView("statusListView")->toPlainText().contains(key), key);
    // What the log claims to have written has really arrived at the simulated machine, in the same
    // order.
    QVERIFY(sim->received().contains("G1X1.00Y2.00\nG1X3.00Y4.00\n"));

    // The log is switched off first, then the job runs out, then the lists are cleared: in this
    // order no late line of the first job can be left over.
    window.setLogEnabled(false);
    // One job at a time: the next starts once the first has ended.
    QTRY_COMPARE_WITH_TIMEOUT(machine.activity(), MachineActivity::Idle, 15000);
    debugLog()->clearConsoleStringList();
    // The view keeps its old text when the log goes off, so it is compared with this copy and not
    // with an empty string.
    const QString before = window.plainView("writeConsole")->toPlainText();
    window.textBox()->setPlainText(QStringLiteral("G1X7.00Y8.00"));
    // Set up before the click, so that no state reported during a very short job is missed.
    QSignalSpy states(&machine, &Machine::machineStateDidUpdated);
    window.click("startButton");
    // A grant used up in the middle of the line has the request-ready byte
    // (no text) written between its pieces.
    QTRY_VERIFY_WITH_TIMEOUT(sim->received()
                                 .replace(char(SimStreaming::RequestReadyChar), "")
                                 .contains("G1X7.00Y8.00\n"),
                             10000);
    // The job's end is published after its last write; once it has arrived,
    // anything the write could have posted has arrived too.
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && machine.getState().response().ready, 5000);
    QVERIFY(listsEmpty());
    QCOMPARE(window.plainView("writeConsole")->toPlainText(), before);
}

void TestDebugWindow::ctrlDOpensOneBoundWindow()
{
    SimPorts ports;
    // Added before the main window is built, so that the facade inside it finds a machine to
    // connect to.
    QVERIFY(ports.addFamilyA());
    MainWindowUnderTest main;
    main.show();
    main.activateWindow();
    // Keyboard shortcuts work only in the active window, so the keys have to wait for the window
    // system to activate it.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QVERIFY(main.findChildren<DebugWindow *>().isEmpty());

    QTest::keyClick(&main, Qt::Key_D, Qt::ControlModifier);
    // The debug window is created at the first request; until then the main window had none among
    // its children.
    QCOMPARE(main.findChildren<DebugWindow *>().size(), 1);
    DebugWindow *debug = main.findChild<DebugWindow *>();
    QCOMPARE(main.debugWindow, debug);
    QVERIFY(debug->isVisible());
    // It is a child of the main window, which ties their lifetimes together, but it opens as a
    // window of its own.
    QVERIFY(debug->isWindow());
    auto *rateLabel = debug->findChild<QLabel *>(QStringLiteral("processRateLabel"));
    auto *textBox = debug->findChild<QTextEdit *>(QStringLiteral("gcodeTextBox"));
    auto *startButton = debug->findChild<QPushButton *>(QStringLiteral("startButton"));
    QVERIFY(rateLabel && textBox && startButton);

    // Bound to the main window's facade: progress comes in.
    emit main.machine->processRateUpdated(0.5, 0.0);
    QCOMPARE(rateLabel->text(), QStringLiteral("50%"));
    textBox->setPlainText(QStringLiteral("G0X1"));

    // Closed and asked for again: the same window, with what it held.
    debug->close();
    // Closing only hides the window. It is not deleted, so the pointers taken above remain valid
    // for the rest of the test.
    QVERIFY(!debug->isVisible());
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(main.findChildren<DebugWindow *>().size(), 1);
    QCOMPARE(main.findChild<DebugWindow *>(), debug);
    QVERIFY(debug->isVisible());
    QCOMPARE(textBox->toPlainText(), QStringLiteral("G0X1"));
    // The window system activates windows in its own time, so this is repeated until it holds.
    QTRY_VERIFY(debug->isActiveWindow());

    // A plain D does nothing.
    debug->close();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_D);
    QVERIFY(!debug->isVisible());

    // And jobs go out through it.
    debug->show();
    QSignalSpy jobs(main.machine, &Machine::sendGCode);
    // The main window's machine may still be connecting, and the button opens only once it can
    // take a job. Clicking earlier would do nothing.
    QTRY_VERIFY_WITH_TIMEOUT(startButton->isEnabled(), 15000);
    startButton->click();
    QCOMPARE(jobs.count(), 1);
    // The job is the text set before the window was closed for the first time, now sent with the
    // usual prefix.
    QCOMPARE(jobs.at(0).at(0).toString(), Prefix + QStringLiteral("G0X1"));
}

// Widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestDebugWindow)
#include "tst_debugwindow.moc"
