// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The windows by keyboard and for screen readers, in English and German:
// every button and menu entry has a mnemonic or a shortcut, none twice in one
// window or menu; Tab goes through a window in the order it is laid out; the
// pictures, the focus meter and the connection dot have names and
// descriptions, the dot's saying the state in words; and the capture
// button's shortcut works after its text changed.
#include "app/calibrationdialog.h"
#include "app/firmwaredialog.h"
#include "app/focusmeter.h"
#include "app/jobwindow.h"
#include "app/mainwindow.h"
#include "app/movepanel.h"
#include "app/offsetdialog.h"
#include "simports.h"
#include "windowlanguage.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// Opens the program's windows and checks what a keyboard or a screen reader would find there. The
// subclass lets the tests reach members of MainWindow and finds widgets by object name. keyFaults
// and tabFaults walk a window that is already shown and return what is wrong as text, so a test
// can gather the faults of several windows and fail once with the whole list. A test makes its
// simulated port and its language before its window, and they are destroyed after it.
class Window : public MainWindow
{
public:
    using MainWindow::calibrationDialog;
    using MainWindow::firmwareDialog;
    using MainWindow::focusMeter;
    using MainWindow::offsetDialog;
    using MainWindow::showDebugWindow;

    QString stateText() const { return findChild<QLabel *>("connectionStateLabel")->text(); }
    QPushButton *button() const { return findChild<QPushButton *>("captureButton"); }
    QAction *action(const char *name) const { return findChild<QAction *>(name); }
    QLabel *label(const char *name) const { return findChild<QLabel *>(name); }
};

// Looks a text up through the installed translators, as the windows do. Without a translation the
// source text comes back, so in English this returns text itself.
QString translated(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

// The keys that reach the doors of one window: each visible button's
// mnemonic or shortcut, each label's mnemonic for its buddy and, in a main
// window, the menu titles' mnemonics and the entries' shortcuts. A door
// without a key, and a key used twice, are named.
QStringList keyFaults(QWidget *top)
{
    QStringList faults;
    QHash<QKeySequence, QString> used;
    // Enters a door under its key and reports a key already taken. An empty key passes silently
    // here, because it is a fault for a button or an entry but not for a label; the callers report
    // it where it counts.
    const auto use = [&](const QKeySequence &keys, const QString &door) {
        if (keys.isEmpty())
            return;
        if (used.contains(keys))
            faults << QStringLiteral("%1 and %2 both on %3")
                          .arg(used.value(keys), door, keys.toString());
        // The later door replaces the earlier one: with three doors on one key, the first fault
        // names doors one and two, the second doors two and three.
        used.insert(keys, door);
    };
    for (QWidget *widget : top->findChildren<QWidget *>()) {
        // Child dialogs are found too, but they are windows of their own with their own keys.
        // Since hidden widgets are skipped, a window not yet shown would give no faults for its
        // buttons and labels.
        if (!widget->isVisible() || widget->window() != top)
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            if (button->text().isEmpty())
                continue; // a menu bar's overflow arrow
            const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
            const QString door = QStringLiteral("button \"%1\"").arg(button->text());
            if (mnemonic.isEmpty() && button->shortcut().isEmpty())
                faults << door + QStringLiteral(" has no key");
            use(mnemonic, door);
            // Setting a button's text makes the text's mnemonic its shortcut, so the two are often
            // equal. Entering the same key twice would report the button as clashing with itself.
            if (button->shortcut() != mnemonic)
                use(button->shortcut(), door);
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            // A label's mnemonic moves the focus to its buddy; without one it does nothing and
            // takes no key.
            if (label->buddy())
                use(QKeySequence::mnemonic(label->text()),
                    QStringLiteral("label \"%1\"").arg(label->text()));
        }
    }
    // Dialogs without a menu bar end here. In a window that has one, each title must open a menu,
    // as its menu is used without a check.
    if (auto *menuBar = top->findChild<QMenuBar *>()) {
        for (QAction *title : menuBar->actions()) {
            use(QKeySequence::mnemonic(title->text()),
                QStringLiteral("menu \"%1\"").arg(title->text()));
            // An entry's mnemonic works only while its menu is open, so it has to be unique within
            // that menu alone: the same letter in two menus is fine. An entry's shortcut works in
            // the whole window and is therefore entered in used, together with the buttons and the
            // titles.
            QHash<QKeySequence, QString> inMenu;
            for (QAction *entry : title->menu()->actions()) {
                if (entry->isSeparator() || !entry->isVisible())
                    continue;
                const QString door = QStringLiteral("entry \"%1\"").arg(entry->text());
                const QKeySequence mnemonic = QKeySequence::mnemonic(entry->text());
                if (mnemonic.isEmpty() && entry->shortcut().isEmpty())
                    faults << door + QStringLiteral(" has no key");
                if (!mnemonic.isEmpty() && inMenu.contains(mnemonic))
                    faults << QStringLiteral("%1 and %2 both on %3")
                                  .arg(inMenu.value(mnemonic), door, mnemonic.toString());
                inMenu.insert(mnemonic, door);
                use(entry->shortcut(), door);
            }
        }
    }
    return faults;
}

// Reading order: above comes first; side by side (their heights overlap),
// left comes first.
bool readsBefore(const QRect &a, const QRect &b)
{
    // bottom() is the last row inside: a box at 0 of height 20 ends at 19, so one that starts at
    // 20 is below it, while one that starts at 19 overlaps and is judged by its left edge.
    if (a.bottom() < b.top())
        return true;
    if (b.bottom() < a.top())
        return false;
    // Equal left edges give false both ways, so such a pair is no fault. Overlap does not carry
    // over from pair to pair: three stairs going down to the left can each read before the next in
    // a circle. The function suits comparing two neighbours, not sorting.
    return a.left() < b.left();
}

// Where Tab goes against the layout: each step from one visible, enabled
// widget that takes Tab to the next must not go back in reading order.
QStringList tabFaults(QWidget *top)
{
    QList<QWidget *> chain;
    // The focus chain is a ring of all the window's widgets, including those that do not take Tab,
    // and the walk ends when it is back at top.
    for (QWidget *w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain()) {
        if (w->window() == top && w->isVisible() && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus) && !chain.contains(w))
            chain << w;
    }
    // Positions are relative to the parent, so they are brought into the window's coordinates
    // before widgets in different groups are compared.
    const auto place = [top](QWidget *w) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); };
    QStringList faults;
    // Only steps within the chain count. The step from the last widget round to the first has to
    // go back and is not compared.
    for (int i = 1; i < chain.size(); ++i) {
        if (readsBefore(place(chain.at(i)), place(chain.at(i - 1))))
            faults << QStringLiteral("Tab goes from %1 back to %2")
                          .arg(chain.at(i - 1)->objectName(), chain.at(i)->objectName());
    }
    // With no pair to compare the loop above finds nothing, and a window whose widgets had all
    // lost their Tab focus would pass.
    if (chain.size() < 2)
        faults << QStringLiteral("fewer than two widgets take Tab");
    return faults;
}

// Waits until the window is on the screen, because the fault finders depend on visible widgets and
// a finished layout. False if it does not appear in time.
bool shown(QWidget *window)
{
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

void languages()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QStringLiteral("en");
    QTest::newRow("German") << QStringLiteral("de");
}

} // namespace

// Qt Test runs initTestCase first. A slot ending in _data fills the table for the slot of the same
// name, which then runs once for each row.
class TestAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void screenReaderNames_data();
    void screenReaderNames();
    void dotSaysTheState_data();
    void dotSaysTheState();
    void meterSaysItsFigures();
    void everyDoorHasAKey_data();
    void everyDoorHasAKey();
    void tabFollowsTheLayout_data();
    void tabFollowsTheLayout();
    void captureByKeyboard();

private:
    QTemporaryDir dir;
};

void TestAccess::initTestCase()
{
    QVERIFY(dir.isValid());
    // Keeps the tests away from the user's own settings. The path applies only to settings objects
    // made afterwards, so it is set before any window exists.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    QCoreApplication::setOrganizationName(QStringLiteral("LensivoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("access"));
}

void TestAccess::screenReaderNames_data()
{
    languages();
}

void TestAccess::screenReaderNames()
{
    QFETCH(QString, language);
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    const struct
    {
        QWidget *widget;
        const char *name;
    } named[] = {
        {window.label("connectionColorLabel"), "Connection state"},
        {window.label("previewLabel"), "Camera picture"},
        {window.label("zoomImageLabel"), "Zoom crop"},
        {window.label("laplacianLabel"), "Laplacian"},
    };
    for (const auto &n : named) {
        // A widget whose object name has changed is found as null and fails here, before it is
        // used.
        QVERIFY(n.widget);
        QCOMPARE(n.widget->accessibleName(), translated("MainWindow", n.name));
        QVERIFY2(!n.widget->accessibleDescription().isEmpty(), n.name);
    }
    QCOMPARE(window.focusMeter->accessibleName(), translated("FocusMeter", "Focus meter"));
    QVERIFY(!window.focusMeter->accessibleDescription().isEmpty());
    // The pictures' descriptions differ: each says what it shows.
    QSet<QString> descriptions;
    for (const auto &n : named)
        descriptions.insert(n.widget->accessibleDescription());
    // The set drops duplicates, so two widgets that share a description would leave 3.
    QCOMPARE(descriptions.size(), 4);
    // A missing translation falls back to English on both sides of the comparisons above and would
    // pass them. This shows that a name has really changed.
    if (language != QLatin1String("en"))
        QVERIFY(window.label("previewLabel")->accessibleName() != QStringLiteral("Camera picture"));
}

void TestAccess::dotSaysTheState_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("state");
    // Kept in English and translated in the test itself, since the table is filled before the
    // row's language is installed.
    QTest::addColumn<QString>("word");
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("de")}) {
        const QByteArray name = language.toLatin1();
        QTest::newRow(name + " connected") << language << int(MainWindow::Connected) << "Connected";
        QTest::newRow(name + " disconnected")
            << language << int(MainWindow::Disconnected) << "Disconnected";
        QTest::newRow(name + " capturing") << language << int(MainWindow::Capturing) << "Capturing";
    }
}

// The dot is a colour; a screen reader gets the word beside it.
void TestAccess::dotSaysTheState()
{
    QFETCH(QString, language);
    QFETCH(int, state);
    QFETCH(QString, word);
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    // A new window must describe its state from the start, not only after the first change.
    QCOMPARE(window.label("connectionColorLabel")->accessibleDescription(),
             translated("MainWindow", "Disconnected"));
    // Set directly, so that every state can be shown without a machine.
    window.changeState(MainWindow::State(state));
    const QString said = translated("MainWindow", word.toLatin1().constData());
    QCOMPARE(window.label("connectionColorLabel")->accessibleDescription(), said);
    QCOMPARE(window.stateText(), said);
}

void TestAccess::meterSaysItsFigures()
{
    FocusMeter meter;
    meter.addFrame(1000.0, 5000.0);
    meter.addFrame(820.0, 4100.0);
    // The best focus is the first frame's 1000, so 820 is 82 % of it; 4100 is the second frame's
    // other figure.
    QCOMPARE(meter.accessibleDescription(),
             QStringLiteral("Focus 820, 82 % of best, whole picture 4100"));
}

void TestAccess::everyDoorHasAKey_data()
{
    languages();
}

// The main window with its menus, the debug window, the two dialogs of the
// camera machine, connected to a simulated one, and the Job window.
void TestAccess::everyDoorHasAKey()
{
    QFETCH(QString, language);
    SimPorts ports;
    QVERIFY2(ports.addFamilyB(), qPrintable(ports.lastError()));
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    QVERIFY(shown(&window));
    // The window finds the machine some time after it opens, and triggering an entry that is still
    // disabled would open nothing.
    QTRY_VERIFY_WITH_TIMEOUT(window.action("originOffsetAction")->isEnabled(), 15000);
    QStringList faults = keyFaults(&window);

    window.showDebugWindow();
    // Found by object name, and checked for null before the wait uses it.
    auto *debug = window.findChild<QMainWindow *>(QStringLiteral("DebugWindow"));
    QVERIFY(debug && QTest::qWaitForWindowExposed(debug));
    faults << keyFaults(debug);
    debug->close();

    window.action("originOffsetAction")->trigger();
    QVERIFY(window.offsetDialog && QTest::qWaitForWindowExposed(window.offsetDialog));
    QTRY_VERIFY_WITH_TIMEOUT(window.offsetDialog->hasValues(), 15000);
    faults << keyFaults(window.offsetDialog);
    window.offsetDialog->close();

    // Waits instead of checking once, in case the entry is not enabled straight after the dialog
    // before it has closed.
    QTRY_VERIFY(window.action("cameraCalibrationAction")->isEnabled());
    window.action("cameraCalibrationAction")->trigger();
    QVERIFY(window.calibrationDialog && QTest::qWaitForWindowExposed(window.calibrationDialog));
    faults << keyFaults(window.calibrationDialog);
    window.calibrationDialog->close();

    QTRY_VERIFY(window.action("updateFirmwareAction")->isEnabled());
    window.action("updateFirmwareAction")->trigger();
    QVERIFY(window.firmwareDialog && QTest::qWaitForWindowExposed(window.firmwareDialog));
    faults << keyFaults(window.firmwareDialog);
    window.firmwareDialog->close();

    JobWindow *jobs = window.showJobWindow();
    QVERIFY(QTest::qWaitForWindowExposed(jobs));
    faults << keyFaults(jobs);

    window.showMovePanel();
    QVERIFY(QTest::qWaitForWindowExposed(window.movePanel()));
    faults << keyFaults(window.movePanel());
    // Checked only at the end, so that one run lists the faults of all the windows, one to a line.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestAccess::tabFollowsTheLayout_data()
{
    languages();
}

void TestAccess::tabFollowsTheLayout()
{
    QFETCH(QString, language);
    SimPorts ports;
    QVERIFY2(ports.addFamilyB(), qPrintable(ports.lastError()));
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    QVERIFY(shown(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.action("originOffsetAction")->isEnabled(), 15000);

    window.showDebugWindow();
    auto *debug = window.findChild<QMainWindow *>(QStringLiteral("DebugWindow"));
    QVERIFY(debug && QTest::qWaitForWindowExposed(debug));
    // The faults come from the debug window, the three dialogs and the move panel; the main window
    // only serves to open them.
    QStringList faults = tabFaults(debug);
    debug->close();

    window.action("originOffsetAction")->trigger();
    QVERIFY(window.offsetDialog && QTest::qWaitForWindowExposed(window.offsetDialog));
    // tabFaults leaves out disabled widgets, so any control that is off until the values have
    // arrived would go unchecked before this.
    QTRY_VERIFY_WITH_TIMEOUT(window.offsetDialog->hasValues(), 15000);
    faults << tabFaults(window.offsetDialog);
    window.offsetDialog->close();

    QTRY_VERIFY(window.action("cameraCalibrationAction")->isEnabled());
    window.action("cameraCalibrationAction")->trigger();
    QVERIFY(window.calibrationDialog && QTest::qWaitForWindowExposed(window.calibrationDialog));
    faults << tabFaults(window.calibrationDialog);
    window.calibrationDialog->close();

    QTRY_VERIFY(window.action("updateFirmwareAction")->isEnabled());
    window.action("updateFirmwareAction")->trigger();
    QVERIFY(window.firmwareDialog && QTest::qWaitForWindowExposed(window.firmwareDialog));
    faults << tabFaults(window.firmwareDialog);
    window.firmwareDialog->close();

    window.showMovePanel();
    QVERIFY(QTest::qWaitForWindowExposed(window.movePanel()));
    faults << tabFaults(window.movePanel());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Setting the button's text ("Start", "Stop") would drop a shortcut set
// once; the keys start and stop capturing all the same.
void TestAccess::captureByKeyboard()
{
    SimPorts ports;
    QVERIFY2(ports.addFamilyB(), qPrintable(ports.lastError()));
    Window window;
    QVERIFY(shown(&window));
    // A window's shortcuts answer only while it is active, so the keys below would do nothing in a
    // window that is merely shown.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // No language is installed in this test, so the states and button texts are compared with the
    // English words directly.
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), QStringLiteral("Connected"), 15000);
    QCOMPARE(window.button()->shortcut(), MainWindow::captureShortcut());
    // A shortcut clicks its button with the click's animation, a moment later.
    QTest::keySequence(&window, MainWindow::captureShortcut());
    QTRY_COMPARE(window.stateText(), QStringLiteral("Capturing"));
    QCOMPARE(window.button()->text(), QStringLiteral("Stop"));
    // The text is "Stop" by now, so this press works only if the shortcut outlived the first
    // change.
    QTest::keySequence(&window, MainWindow::captureShortcut());
    QTRY_COMPARE(window.stateText(), QStringLiteral("Connected"));
    QCOMPARE(window.button()->text(), QStringLiteral("Start"));
    // After the second change, back to "Start", the shortcut must still be there for the next
    // capture.
    QCOMPARE(window.button()->shortcut(), MainWindow::captureShortcut());
}

// Supplies main() with the application object that widgets need. The class is declared in a source
// file, so its generated meta-object code is included below.
QTEST_MAIN(TestAccess)
#include "tst_access.moc"
