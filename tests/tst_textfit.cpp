// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Every label and button of the windows shows its text whole, in English and
// in German, in one of three settings that LENSIVO_TEXTFIT picks (CTest runs
// each in a process of its own, tests textfit, textfit_minimum and
// textfit_large):
//   default  each window at the size it opens with;
//   minimum  each window shrunk to its minimum size, which must itself fit
//            on a small screen;
//   large    the application font 1.5 times larger, each window at the size
//            it opens with.
//
// The rule, for every visible label and button:
// - a one-line plain text is no wider than the widget's contents
//   (fontMetrics().horizontalAdvance(text) <= contentsRect().width()) and its
//   line no higher; a button's text (without its mnemonic's "&") within the
//   part of the button its style leaves for the text;
// - a text of several lines, line by line, and all of its lines in height;
// - a word-wrapped label: each word within the width (a word is never
//   broken), and the label at least as high as heightForWidth asks for its
//   width, so no wrapped line is cut off at the bottom;
// - rich text as the label's document lays it out.
// A text elided with a tooltip passes, since what is shown is the elided text.
#include "app/calibrationdialog.h"
#include "app/firmwaredialog.h"
#include "app/focusmeter.h"
#include "app/jobwindow.h"
#include "app/mainwindow.h"
#include "app/movepanel.h"
#include "app/offsetdialog.h"
#include "machine/bedscan.h"
#include "machine/cameracalibration.h"
#include "simfamilyb.h"
#include "simports.h"
#include "simworld.h"
#include "vision/bedscanfile.h"
#include "windowlanguage.h"
#include "worldcamera.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

namespace {

enum class Setting { Default, Minimum, Large };

Setting setting()
{
    const QByteArray name = qgetenv("LENSIVO_TEXTFIT");
    if (name == "minimum")
        return Setting::Minimum;
    if (name == "large")
        return Setting::Large;
    return Setting::Default;
}

// The largest minimum window size that still fits a small laptop screen
// with a panel.
const QSize SmallScreen(1024, 700);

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
};

// A "&" marks the next letter as the mnemonic and is not shown; "&&" shows
// one "&".
QString shownText(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QString describe(QWidget *widget, const QString &text, const QString &problem)
{
    return QStringLiteral("%1 \"%2\" (%3): %4")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text,
             problem);
}

QString labelCut(QLabel *label)
{
    if (label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull())
        return QString();
    const QRect area = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                      -label->margin(), -label->margin());
    const QFontMetrics metrics = label->fontMetrics();
    QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        if (!label->wordWrap() && document.idealWidth() > area.width())
            return describe(
                label, text,
                QStringLiteral("needs %1 px, has %2").arg(document.idealWidth()).arg(area.width()));
        text = document.toPlainText();
    } else if (label->buddy()) {
        text = shownText(text);
    }

    if (label->wordWrap()) {
        for (const QString &word :
             text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            const int needed = metrics.horizontalAdvance(word);
            if (needed > area.width())
                return describe(label, text,
                                QStringLiteral("the word \"%1\" needs %2 px, has %3")
                                    .arg(word)
                                    .arg(needed)
                                    .arg(area.width()));
        }
        const int height = label->heightForWidth(label->width());
        if (label->height() < height)
            return describe(label, text,
                            QStringLiteral("wrapped, needs %1 px high, has %2")
                                .arg(height)
                                .arg(label->height()));
        return QString();
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int needed = metrics.horizontalAdvance(line);
        if (needed > area.width())
            return describe(label, text,
                            QStringLiteral("needs %1 px, has %2").arg(needed).arg(area.width()));
    }
    if (!rich && lines.size() * metrics.height() > area.height())
        return describe(label, text,
                        QStringLiteral("needs %1 px high, has %2")
                            .arg(lines.size() * metrics.height())
                            .arg(area.height()));
    return QString();
}

QString buttonCut(QAbstractButton *button)
{
    const QString text = shownText(button->text());
    if (text.isEmpty())
        return QString();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QRect area = button->contentsRect();
    if (qobject_cast<QPushButton *>(button))
        area = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    else if (qobject_cast<QCheckBox *>(button))
        area = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    else if (qobject_cast<QRadioButton *>(button))
        area = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    const QFontMetrics metrics = button->fontMetrics();
    const int needed = metrics.horizontalAdvance(text);
    if (needed > area.width())
        return describe(button, text,
                        QStringLiteral("needs %1 px, has %2").arg(needed).arg(area.width()));
    if (metrics.height() > area.height())
        return describe(
            button, text,
            QStringLiteral("needs %1 px high, has %2").arg(metrics.height()).arg(area.height()));
    return QString();
}

// Every cut text among the visible labels and buttons of the window top.
QStringList cutTexts(QWidget *top)
{
    QStringList cuts;
    for (QWidget *widget : top->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->window() != top)
            continue;
        QString cut;
        if (auto *label = qobject_cast<QLabel *>(widget))
            cut = labelCut(label);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            cut = buttonCut(button);
        if (!cut.isEmpty())
            cuts << cut;
    }
    return cuts;
}

// Shows the window as the setting asks and lets its layouts settle.
bool arrange(QWidget *window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    if (setting() == Setting::Minimum) {
        const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
        if (minimum.width() > SmallScreen.width() || minimum.height() > SmallScreen.height()) {
            qWarning("%s: minimum size %dx%d is larger than %dx%d",
                     window->metaObject()->className(), minimum.width(), minimum.height(),
                     SmallScreen.width(), SmallScreen.height());
            return false;
        }
        window->resize(minimum);
        if (!QTest::qWaitFor([&] { return window->size() == minimum; }))
            return false;
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return true;
}

// A text that has just changed reaches its final size over several passes of
// the event loop (the label, then the status bar, then the window); a cut
// that lasts is a fault.
#define VERIFY_WHOLE(window)                                                                       \
    do {                                                                                           \
        QVERIFY(arrange(window));                                                                  \
        QStringList cuts;                                                                          \
        QTRY_VERIFY2((cuts = cutTexts(window)).isEmpty(),                                          \
                     qPrintable(cuts.join(QLatin1Char('\n'))));                                    \
    } while (false)

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void mainWindow_data();
    void mainWindow();
    void debugWindow_data();
    void debugWindow();
    void offsetDialog_data();
    void offsetDialog();
    void calibrationDialog_data();
    void calibrationDialog();
    void firmwareDialog_data();
    void firmwareDialog();
    void jobWindow_data();
    void jobWindow();
    void jobWindowScan_data();
    void jobWindowScan();
    void movePanel_data();
    void movePanel();

private:
    void languages();

    QTemporaryDir dir;
};

void TestTextFit::initTestCase()
{
    QVERIFY(dir.isValid());
    // No window places of a real user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    QCoreApplication::setOrganizationName(QStringLiteral("LensivoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("textfit"));
    if (setting() == Setting::Large) {
        QFont font = QApplication::font();
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * 1.5);
        else
            font.setPixelSize(font.pixelSize() * 3 / 2);
        QApplication::setFont(font);
    }
}

void TestTextFit::languages()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QStringLiteral("en");
    QTest::newRow("German") << QStringLiteral("de");
}

void TestTextFit::mainWindow_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("firmware"); // empty: no machine
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("de")}) {
        const QByteArray name = language.toLatin1();
        QTest::newRow(name + " no machine") << language << QString();
        QTest::newRow(name + " camera machine") << language << QStringLiteral("1.1.0");
        // The status line then says what to do, at length.
        QTest::newRow(name + " old firmware") << language << QStringLiteral("1.0.0");
    }
}

// Disconnected; connected (the status line naming machine, firmware and
// port, or telling to update the firmware); capturing.
void TestTextFit::mainWindow()
{
    QFETCH(QString, language);
    QFETCH(QString, firmware);
    SimPorts ports;
    if (!firmware.isEmpty())
        QVERIFY2(ports.addFamilyB(QStringLiteral("VovereZarid"), firmware),
                 qPrintable(ports.lastError()));
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    VERIFY_WHOLE(&window);
    if (firmware.isEmpty())
        return;
    const QString connected = QCoreApplication::translate("MainWindow", "Connected");
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(), connected, 15000);
    VERIFY_WHOLE(&window);
    if (!window.button()->isEnabled())
        return;
    window.button()->click();
    QCOMPARE(window.stateText(), QCoreApplication::translate("MainWindow", "Capturing"));
    VERIFY_WHOLE(&window);
    // The meter's longest texts: large figures, at the peak.
    window.focusMeter->addFrame(987654.0, 9876543.0);
    window.focusMeter->addFrame(987000.0, 9870000.0);
    QVERIFY(window.focusMeter->atPeak());
    VERIFY_WHOLE(&window);
}

void TestTextFit::debugWindow_data()
{
    languages();
}

void TestTextFit::debugWindow()
{
    QFETCH(QString, language);
    SimPorts ports;
    QVERIFY2(ports.addFamilyB(), qPrintable(ports.lastError()));
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(),
                              QCoreApplication::translate("MainWindow", "Connected"), 15000);
    window.showDebugWindow();
    auto *debug = window.findChild<QMainWindow *>(QStringLiteral("DebugWindow"));
    QVERIFY(debug);
    VERIFY_WHOLE(debug);
}

void TestTextFit::offsetDialog_data()
{
    languages();
}

// Connected to the camera machine, after the stored offset was read.
void TestTextFit::offsetDialog()
{
    QFETCH(QString, language);
    SimPorts ports;
    QVERIFY2(ports.addFamilyB(), qPrintable(ports.lastError()));
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    QTRY_VERIFY_WITH_TIMEOUT(window.action("originOffsetAction")->isEnabled(), 15000);
    window.action("originOffsetAction")->trigger();
    OffsetDialog *dialog = window.offsetDialog;
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->hasValues(), 15000);
    VERIFY_WHOLE(dialog);
}

void TestTextFit::calibrationDialog_data()
{
    languages();
}

// Connected to the camera machine, with the figures of a calibration shown.
void TestTextFit::calibrationDialog()
{
    QFETCH(QString, language);
    SimPorts ports;
    QVERIFY2(ports.addFamilyB(), qPrintable(ports.lastError()));
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    QTRY_VERIFY_WITH_TIMEOUT(window.action("cameraCalibrationAction")->isEnabled(), 15000);
    window.action("cameraCalibrationAction")->trigger();
    CalibrationDialog *dialog = window.calibrationDialog;
    QVERIFY(dialog);
    VERIFY_WHOLE(dialog);
    // The hand step's texts, as the run gives them: why it waits (the
    // longest reason) with what to do, then what it does on Continue, and
    // the longest of its endings.
    CameraCalibration *run = dialog->calibration();
    emit run->handNeeded(QStringLiteral(
        "The cross was not found: the material is plain, the cross is off the picture, or the "
        "picture is out of focus — focus first."));
    VERIFY_WHOLE(dialog);
    emit run->handNeeded(QString());
    VERIFY_WHOLE(dialog);
    emit run->progressed(QStringLiteral("Looking for the cross where the head stands…"));
    VERIFY_WHOLE(dialog);
    emit run->failed(QStringLiteral("The head does not move: the machine reports it at X %1, Y "
                                    "%2 and not at X %3, Y %4.")
                         .arg(QStringLiteral("1049.99"), QStringLiteral("629.99"),
                              QStringLiteral("1049.99"), QStringLiteral("629.99")));
    VERIFY_WHOLE(dialog);
}

void TestTextFit::firmwareDialog_data()
{
    languages();
}

// Connected to the camera machine, with one file missing and one chosen.
void TestTextFit::firmwareDialog()
{
    QFETCH(QString, language);
    SimPorts ports;
    QVERIFY2(ports.addFamilyB(), qPrintable(ports.lastError()));
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    QTRY_VERIFY_WITH_TIMEOUT(window.action("updateFirmwareAction")->isEnabled(), 15000);
    window.action("updateFirmwareAction")->trigger();
    FirmwareDialog *dialog = window.firmwareDialog;
    QVERIFY(dialog);
    dialog->setControllerPath(dir.filePath("no-such-controller-image.mot"));
    dialog->setModulePath(QString());
    VERIFY_WHOLE(dialog);
}

void TestTextFit::jobWindow_data()
{
    languages();
}

// Connected to the camera machine, with a job open that leaves the bed (the
// longest texts: bounds, the warning, the estimate and the G30 note).
void TestTextFit::jobWindow()
{
    QFETCH(QString, language);
    SimPorts ports;
    QVERIFY2(ports.addFamilyB(), qPrintable(ports.lastError()));
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(),
                              QCoreApplication::translate("MainWindow", "Connected"), 15000);
    const QString path = dir.filePath(QStringLiteral("wide.gcode"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("G90 G21\nG0 X10 Y10\nG1 X900 Y10 S800 F1200\nG1 X900 Y120\nG0 X0 Y0\n");
    file.close();
    JobWindow *jobs = window.showJobWindow();
    QSignalSpy opened(jobs, &JobWindow::jobOpened);
    jobs->open(path);
    QVERIFY(opened.count() > 0 || opened.wait(15000));
    // The path is read after the file is checked; its figures come last.
    auto *estimate = jobs->findChild<QLabel *>(QStringLiteral("estimateLabel"));
    QVERIFY(estimate);
    QTRY_VERIFY_WITH_TIMEOUT(!estimate->text().isEmpty(), 15000);
    // Placed, and over a saved scan: the placement's and the scan's notes.
    QSignalSpy placed(jobs, &JobWindow::placementApplied);
    jobs->setPlacement(-1234.5, 2345.25, -123.75);
    QVERIFY(placed.wait(15000));
    BedScanFile scan;
    scan.image = QImage(20, 10, QImage::Format_ARGB32);
    scan.image.fill(Qt::gray);
    scan.lowerLeft = QPointF(-1000.25, 2000.75);
    scan.calibration = QStringLiteral("head camera fit of 18 December");
    scan.made = QDateTime::currentDateTimeUtc();
    const QString scanPath = dir.filePath(QStringLiteral("scan.png"));
    QVERIFY(scan.save(scanPath, nullptr));
    QVERIFY(jobs->openScan(scanPath));
    // The side panel scrolls: its new height reaches the scroll area a few
    // layout passes after the texts change.
    QVERIFY(arrange(jobs));
    QTRY_VERIFY2(cutTexts(jobs).isEmpty(), qPrintable(cutTexts(jobs).join(QLatin1Char('\n'))));
}

void TestTextFit::jobWindowScan_data()
{
    languages();
}

// A scan of the job's area on the camera machine with its world on the bed:
// the scan label while it counts the pictures, ended early by Cancel Scan,
// and ended early by a lost machine, after which it is not live.
void TestTextFit::jobWindowScan()
{
    QFETCH(QString, language);
    SimWorld world;
    world.prepare();
    SimPorts ports;
    auto personality = std::make_unique<SimFamilyB>();
    personality->world = &world;
    SimMachine *sim = ports.add(std::move(personality), SimPorts::FamilyBDescription);
    QVERIFY(sim);
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(),
                              QCoreApplication::translate("MainWindow", "Connected"), 15000);
    const QString path = dir.filePath(QStringLiteral("label.gcode"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("G90 G21\nG0 X140 Y90\nG1 X160 Y90 S100 F1000\nG1 X160 Y100\nG1 X140 Y100\n");
    file.close();
    JobWindow *jobs = window.showJobWindow();
    QSignalSpy opened(jobs, &JobWindow::jobOpened);
    jobs->open(path);
    QVERIFY(opened.count() > 0 || opened.wait(15000));
    QTRY_VERIFY_WITH_TIMEOUT(!jobs->isOpening() && jobs->jobFile(), 15000);
    jobs->bedScan()->setCalibration(WorldCamera::modelOf(world.lens),
                                    QStringLiteral("head camera fit of 18 December"));
    auto *label = jobs->findChild<QLabel *>(QStringLiteral("scanLabel"));
    QVERIFY(label);
    const QString endedEarly
        = QCoreApplication::translate("JobWindow", "Ended early: %1").arg(QString()).trimmed();
    for (const bool unplug : {false, true}) {
        // The whole bed: many pictures, so that the scan is still under way
        // when it is ended.
        QSignalSpy progressed(jobs->bedScan(), &BedScan::progressed);
        QTRY_VERIFY_WITH_TIMEOUT(jobs->bedScan()->refusal().isEmpty(), 15000);
        jobs->scanBed();
        QVERIFY(jobs->isScanning());
        QTRY_VERIFY_WITH_TIMEOUT(progressed.size() >= 2, 60000);
        QVERIFY(arrange(jobs));
        QTRY_VERIFY2(cutTexts(jobs).isEmpty(), qPrintable(cutTexts(jobs).join(QLatin1Char('\n'))));
        if (unplug)
            sim->unplug();
        else
            jobs->cancelScan();
        QTRY_VERIFY_WITH_TIMEOUT(!jobs->isScanning() && jobs->hasScan(), 20000);
        QVERIFY2(label->text().contains(endedEarly), qPrintable(label->text()));
        if (unplug)
            QTRY_VERIFY_WITH_TIMEOUT(jobs->isScanStale(), 20000);
        QVERIFY(arrange(jobs));
        QTRY_VERIFY2(cutTexts(jobs).isEmpty(), qPrintable(cutTexts(jobs).join(QLatin1Char('\n'))));
    }
}

void TestTextFit::movePanel_data()
{
    languages();
}

// Connected to the camera machine: the head's position, and the longest
// message, a picture's point off the bed.
void TestTextFit::movePanel()
{
    QFETCH(QString, language);
    SimPorts ports;
    QVERIFY2(ports.addFamilyB(), qPrintable(ports.lastError()));
    const WindowLanguage speaking(language);
    QVERIFY(speaking.isLoaded());
    Window window;
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(),
                              QCoreApplication::translate("MainWindow", "Connected"), 15000);
    window.showMovePanel();
    MovePanel *panel = window.movePanel();
    VERIFY_WHOLE(panel);
    panel->setCameraModel(CameraModel());
    QVERIFY(!panel->moveHere(QPointF(0, 1199), QPointF(0, 0)));
    VERIFY_WHOLE(panel);
}

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
