// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The main window: its layout, its states, continuous capture and the three views.
#include "app/aspectratiopixmaplabel.h"
#include "app/mainwindow.h"
#include "machine/machine.h"
#include "ui_mainwindow.h"
#include "vision/heaptuning.h"
#include "vision/laplacian.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QtTest>

namespace {

// The window with its facade and pictures in reach of the test.
class WindowUnderTest : public MainWindow
{
public:
    using MainWindow::currentImage;
    using MainWindow::machine;
    using MainWindow::zoomCenter;

    // Looks a child up by the object name given in the layout, at any depth. A misspelt name or a
    // wrong type T stops a debug build at the assertion.
    template<class T = QWidget>
    T *widget(const char *name) const
    {
        T *found = findChild<T *>(QLatin1String(name));
        Q_ASSERT(found);
        return found;
    }
    QPushButton *button() const { return widget<QPushButton>("captureButton"); }
    AspectRatioPixmapLabel *label(const char *name) const
    {
        return widget<AspectRatioPixmapLabel>(name);
    }
    QString stateText() const { return widget<QLabel>("connectionStateLabel")->text(); }
    QString dotSheet() const { return widget<QLabel>("connectionColorLabel")->styleSheet(); }
};

// Returns what the label really holds, after any scaling. A label without a pixmap gives a null
// image.
QImage shown(const QLabel *label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

// Every pixel of the frame has a colour of its own, so any two crops differ.
QImage positionPicture(int width = 1600, int height = 1200)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // RGB32 stores one QRgb per pixel, so the row can be written directly. Red and green take
        // the low 8 bits of x and y, blue takes their high bits as two nibbles: (1000, 600)
        // becomes qRgb(232, 88, 0x32). This stays unique up to 4096 pixels a side.
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8));
    }
    return picture;
}

QImage uniform(QRgb colour, QSize size = QSize(1600, 1200))
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// Converts to RGB32 first so that indexed and other formats compare alike; pixel() then reports
// alpha 0xff, and "colour" has to carry it too. A null image has no pixels and yields true, so a
// caller that might get one checks isNull() beforehand.
bool allPixels(const QImage &image, QRgb colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (rgb.pixel(x, y) != colour)
                return false;
    return true;
}

// A press at exactly this point (QTest takes the point (0, 0) for the centre).
void press(QWidget *widget, QPoint point)
{
    // sendEvent() delivers the press before it returns, so the tests can check its effect on the
    // next line without running the event loop.
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// layoutWidgets() compares this sheet character by character, so tabs, line breaks and the
// unindented last rule all count. layoutSettings() checks the length of the same sheet, so a
// change to it has to be made in both places.
const QString StatusFrameSheet = QStringLiteral(
    "\nQPushButton\n{\n\tbackground-color:green;\n\tborder-width:1px;\n\tborder-radius:3px;\n"
    "\tcolor:white;\n\tfont-size: 24px;\n}\nQPushButton:hover\n{\n\tbackground-color:#5cbf5d;\n"
    "\tborder-width:1px;\n\tborder-radius:3px;\n\tcolor:white;\n}\nQPushButton:pressed\n{\n"
    "\tbackground-color:#7dd17e;\n\tborder-width:1px;\n\tborder-radius:3px;\n\tcolor:white;\n}\n"
    "QPushButton::checked\n{\n\tbackground-color:#bd4040;\n\tborder-width:1px;\n"
    "\tborder-radius:3px;\n\tcolor:white;\n}\nQPushButton:disabled\n{\n"
    "background-color:silver;\n}");

} // namespace

// Lets QMargins travel through QVariant, which addColumn() and QFETCH use for test data. The macro
// has to stand outside any namespace and before the first use of the type there.
Q_DECLARE_METATYPE(QMargins)

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layoutWidgets_data();
    void layoutWidgets();
    void layoutLayouts_data();
    void layoutLayouts();
    void layoutSettings();

    void startsDisconnected();
    void changeState_data();
    void changeState();
    void facadeSignals_data();
    void facadeSignals();
    void buttonWithoutMachine();

    void continuousCapture();
    void releaseBeforeContinuation();
    void lateResultIsDropped_data();
    void lateResultIsDropped();
    void errorPictures_data();
    void errorPictures();
    void undecodablePicture();
    void destructionDropsContinuation();

    void zoomMapping_data();
    void zoomMapping();
    void zoomBeyondSmallPicture();
    void clickBeforeCapture();
    void laplacianShown();
};

// One row for each named widget, in the order name, class, parent, minimum, maximum and style
// sheet; the values must be streamed in the order of the columns. The sheet is the one set on the
// widget itself, so what a child inherits from statusFrame does not show up in the child's row.
void TestMainWindow::layoutWidgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<QString>("styleSheet");

    const QSize noMin(0, 0);
    // QWIDGETSIZE_MAX is Qt's default for an unlimited side. In the statusFrame row only the
    // height is limited: minimum and maximum are both 60, which fixes it, while the width stays
    // free.
    const QSize noMax(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QTest::newRow("centralWidget") << "centralWidget"
                                   << "QWidget"
                                   << "MainWindow" << noMin << noMax << "";
    QTest::newRow("statusFrame") << "statusFrame"
                                 << "QFrame"
                                 << "centralWidget" << QSize(0, 60) << QSize(QWIDGETSIZE_MAX, 60)
                                 << StatusFrameSheet;
    QTest::newRow("stateLabelsFrame")
        << "stateLabelsFrame"
        << "QFrame"
        << "statusFrame" << noMin << noMax
        << "QLabel {\n\tborder-radius: 10px;\n\tmin-height: 20px;\n\tmin-width: 20px;\n}";
    QTest::newRow("connectionColorLabel")
        << "connectionColorLabel"
        << "QLabel"
        << "stateLabelsFrame" << QSize(20, 20) << QSize(20, 20) << "background-color:red;";
    QTest::newRow("connectionStateLabel")
        << "connectionStateLabel"
        << "QLabel"
        << "stateLabelsFrame" << noMin << noMax << "font-size: 16px; color: #666;";
    QTest::newRow("captureButton") << "captureButton"
                                   << "QPushButton"
                                   << "statusFrame" << QSize(120, 40) << QSize(120, 40) << "";
    QTest::newRow("widget") << "widget"
                            << "QWidget"
                            << "centralWidget" << noMin << noMax << "";
    QTest::newRow("splitter") << "splitter"
                              << "QSplitter"
                              << "widget" << noMin << noMax << "";
    // Widgets put into a splitter become its children, so both frames name "splitter" as their
    // parent and not "widget".
    QTest::newRow("frame_5") << "frame_5"
                             << "QFrame"
                             << "splitter" << noMin << noMax << "background: #efefef;";
    QTest::newRow("previewLabel") << "previewLabel"
                                  << "AspectRatioPixmapLabel"
                                  << "frame_5" << QSize(200, 150) << noMax << "";
    QTest::newRow("frame_4") << "frame_4"
                             << "QFrame"
                             << "splitter" << noMin << noMax << "background-color: #efefef;";
    QTest::newRow("zoomImageLabel") << "zoomImageLabel"
                                    << "AspectRatioPixmapLabel"
                                    << "frame_4" << QSize(90, 120) << noMax << "";
    QTest::newRow("laplacianLabel") << "laplacianLabel"
                                    << "AspectRatioPixmapLabel"
                                    << "frame_4" << QSize(90, 120) << noMax << "";
    QTest::newRow("versionLabel") << "versionLabel"
                                  << "QLabel"
                                  << "centralWidget" << noMin << noMax << "color: #666;";
    QTest::newRow("menuBar") << "menuBar"
                             << "QMenuBar"
                             << "MainWindow" << noMin << noMax << "";
}

void TestMainWindow::layoutWidgets()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    QFETCH(QString, styleSheet);

    // A plain QMainWindow carries the layout here, so the values are those of setupUi() alone,
    // before the MainWindow constructor puts in its own texts, colours and pictures.
    QMainWindow host;
    Ui_MainWindow ui;
    ui.setupUi(&host);
    auto *widget = host.findChild<QWidget *>(name);
    QVERIFY(widget);
    // The meta-object names the most derived class that has Q_OBJECT, so this tells an
    // AspectRatioPixmapLabel from a plain QLabel, which findChild<QWidget *>() would accept just
    // as well.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->minimumSize(), minimum);
    QCOMPARE(widget->maximumSize(), maximum);
    QCOMPARE(widget->styleSheet(), styleSheet);
}

void TestMainWindow::layoutLayouts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QMargins>("margins");
    // The expected items in layout order. A widget stands under its object name, a spacer as
    // "spacer WxH" with its size hint, followed by V or H for the direction in which it expands.
    QTest::addColumn<QStringList>("items");

    const QMargins standard(11, 11, 11, 11);
    QTest::newRow("verticalLayout")
        << "verticalLayout"
        << "centralWidget" << 6 << standard
        << QStringList {"statusFrame", "widget", "spacer 20x40 V", "versionLabel"};
    QTest::newRow("horizontalLayout_3")
        << "horizontalLayout_3"
        << "statusFrame" << 0 << QMargins(0, 0, 0, 0)
        << QStringList {"stateLabelsFrame", "spacer 40x20 H", "captureButton"};
    QTest::newRow("horizontalLayout_2")
        << "horizontalLayout_2"
        << "stateLabelsFrame" << 6 << QMargins(12, 0, 0, 0)
        << QStringList {"connectionColorLabel", "connectionStateLabel"};
    QTest::newRow("horizontalLayout_4")
        << "horizontalLayout_4"
        << "widget" << 6 << QMargins(0, 0, 0, 0) << QStringList {"splitter"};
    QTest::newRow("verticalLayout_2")
        << "verticalLayout_2"
        << "frame_5" << 6 << standard
        << QStringList {"spacer 20x40 V", "previewLabel", "spacer 20x40 V"};
    QTest::newRow("verticalLayout_3")
        << "verticalLayout_3"
        << "frame_4" << 6 << standard
        << QStringList {"spacer 20x40 V", "zoomImageLabel", "laplacianLabel", "spacer 20x40 V"};
}

void TestMainWindow::layoutLayouts()
{
    QFETCH(QString, name);
    QFETCH(QString, owner);
    QFETCH(int, spacing);
    QFETCH(QMargins, margins);
    QFETCH(QStringList, items);

    QMainWindow host;
    Ui_MainWindow ui;
    ui.setupUi(&host);
    auto *layout = host.findChild<QLayout *>(name);
    QVERIFY(layout);
    QCOMPARE(layout->parentWidget()->objectName(), owner);
    // Shows that this is the layout installed on its owner, and not one nested inside another
    // layout of the same widget.
    QCOMPARE(layout->parentWidget()->layout(), layout);
    QCOMPARE(layout->spacing(), spacing);
    QCOMPARE(layout->contentsMargins(), margins);

    QStringList actual;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // spacerItem() returns null for an item that is no spacer, which sends widgets to the else
        // branch.
        if (QSpacerItem *spacer = item->spacerItem()) {
            const QSizePolicy policy = spacer->sizePolicy();
            // A spacer counts as vertical or horizontal only if it expands one way and is Minimum
            // the other way. Another combination turns into "?", so the list comparison fails with
            // a readable difference.
            const bool vertical = policy.verticalPolicy() == QSizePolicy::Expanding
                && policy.horizontalPolicy() == QSizePolicy::Minimum;
            const bool horizontal = policy.horizontalPolicy() == QSizePolicy::Expanding
                && policy.verticalPolicy() == QSizePolicy::Minimum;
            actual << QStringLiteral("spacer %1x%2 %3")
                          .arg(spacer->sizeHint().width())
                          .arg(spacer->sizeHint().height())
                          .arg(vertical         ? "V"
                                   : horizontal ? "H"
                                                : "?");
        } else {
            actual << item->widget()->objectName();
        }
    }
    QCOMPARE(actual, items);
}

void TestMainWindow::layoutSettings()
{
    QMainWindow host;
    Ui_MainWindow ui;
    ui.setupUi(&host);

    QCOMPARE(host.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(host.size(), QSize(600, 480));
    QCOMPARE(host.styleSheet(), QStringLiteral("background-color: #e2e2e2;"));
    QCOMPARE(host.centralWidget(), ui.centralWidget);
    QCOMPARE(host.menuBar(), ui.menuBar);
    QCOMPARE(ui.menuBar->geometry(), QRect(0, 0, 600, 22));
    QVERIFY(ui.menuBar->actions().isEmpty());

    QCOMPARE(ui.statusFrame->styleSheet().size(), 473);
    QCOMPARE(ui.statusFrame->frameShape(), QFrame::NoFrame);
    QCOMPARE(ui.statusFrame->frameShadow(), QFrame::Raised);
    QCOMPARE(ui.stateLabelsFrame->frameShape(), QFrame::NoFrame);
    QCOMPARE(ui.stateLabelsFrame->frameShadow(), QFrame::Raised);
    QCOMPARE(ui.frame_5->frameShape(), QFrame::Box);
    QCOMPARE(ui.frame_5->frameShadow(), QFrame::Raised);
    QCOMPARE(ui.frame_4->frameShape(), QFrame::Box);
    QCOMPARE(ui.frame_4->frameShadow(), QFrame::Raised);
    QCOMPARE(ui.splitter->orientation(), Qt::Horizontal);
    // The index in the splitter is the position from left to right: the preview comes first, the
    // zoom and Laplacian views second.
    QCOMPARE(ui.splitter->widget(0), ui.frame_5);
    QCOMPARE(ui.splitter->widget(1), ui.frame_4);

    QVERIFY(ui.captureButton->isCheckable());
    QVERIFY(ui.captureButton->isFlat());
    for (QLabel *label :
         {static_cast<QLabel *>(ui.previewLabel), static_cast<QLabel *>(ui.zoomImageLabel),
          static_cast<QLabel *>(ui.laplacianLabel)})
        QCOMPARE(label->alignment(), Qt::AlignCenter);
    QCOMPARE(ui.versionLabel->alignment(), Qt::AlignRight | Qt::AlignVCenter);

    // The texts of the layout itself, before the window puts its own in.
    QCOMPARE(host.windowTitle(), QStringLiteral("Lensivo"));
    // The label has no text because it only serves as a coloured dot, drawn by its style sheet.
    QCOMPARE(ui.connectionColorLabel->text(), QString());
    QCOMPARE(ui.connectionStateLabel->text(), QStringLiteral("Disconnected"));
    QCOMPARE(ui.captureButton->text(), QStringLiteral("Start"));
    QCOMPARE(ui.previewLabel->text(), QStringLiteral("Preview"));
    QCOMPARE(ui.zoomImageLabel->text(), QStringLiteral("ZoomImage"));
    QCOMPARE(ui.laplacianLabel->text(), QStringLiteral("Laplacian"));
    QCOMPARE(ui.versionLabel->text(), QStringLiteral("Version 0.0.0"));
}

// As main() does for the program.
void TestMainWindow::initTestCase()
{
    // QtTest calls initTestCase() once before the first test function, so this takes effect before
    // a window or picture is made.
    HeapTuning::keepFrameBuffersInHeap();
}

void TestMainWindow::startsDisconnected()
{
    WindowUnderTest window;
    QCOMPARE(window.stateText(), QStringLiteral("Disconnected"));
    // The layout's own sheet ends in a semicolon and this one does not, so an exact match proves
    // that the window has set the state itself and not just kept the layout's default.
    QCOMPARE(window.dotSheet(), QStringLiteral("background-color:red"));
    QCOMPARE(window.button()->text(), QStringLiteral("Start"));
    QVERIFY(!window.button()->isChecked());
    QVERIFY(!window.button()->isEnabled());
    // The layout says 0.0.0, so this text must come from the window. A new version number has to
    // be entered here and in the check of appVersion below.
    QCOMPARE(window.widget<QLabel>("versionLabel")->text(), QStringLiteral("Version 0.0.4"));
    QCOMPARE(MainWindow::appVersion, QVersionNumber(0, 0, 4));
    QVERIFY(!window.machine->isConnected());

    // All three views show the dark placeholder.
    QCOMPARE(window.currentImage.format(), QImage::Format_Indexed8);
    QCOMPARE(window.currentImage.size(), QSize(1600, 1200));
    QCOMPARE(window.zoomCenter, QPoint(800, 600));
    for (const char *name : {"previewLabel", "zoomImageLabel", "laplacianLabel"}) {
        AspectRatioPixmapLabel *label = window.label(name);
        // A QLabel drops its text when it gets a pixmap, so an empty text means that "Preview" and
        // the other layout texts are gone.
        QVERIFY2(label->text().isEmpty(), name);
        const QImage image = shown(label);
        // Has to come before allPixels(), which returns true for a null image.
        QVERIFY2(!image.isNull(), name);
        QVERIFY2(allPixels(image, 0xff202020), name);
    }
}

// Connected enables the button and Disconnected disables it, so their rows start from the
// opposite. Capturing leaves the enabled flag as it was, which takes two rows, one from each side.
void TestMainWindow::changeState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("connected") << int(MainWindow::Connected) << false << "Connected"
                               << "background-color:green"
                               << "Start" << false << true;
    QTest::newRow("disconnected") << int(MainWindow::Disconnected) << true << "Disconnected"
                                  << "background-color:red"
                                  << "Start" << false << false;
    QTest::newRow("capturing, enabled") << int(MainWindow::Capturing) << true << "Capturing"
                                        << "background-color:yellow"
                                        << "Stop" << true << true;
    QTest::newRow("capturing leaves disabled") << int(MainWindow::Capturing) << false << "Capturing"
                                               << "background-color:yellow"
                                               << "Stop" << true << false;
}

void TestMainWindow::changeState()
{
    QFETCH(int, state);
    QFETCH(bool, enabledBefore);
    QFETCH(QString, text);
    QFETCH(QString, sheet);
    QFETCH(QString, buttonText);
    QFETCH(bool, checked);
    QFETCH(bool, enabled);

    WindowUnderTest window;
    window.button()->setEnabled(enabledBefore);
    // Starts from the opposite of the expected value, so the check below passes only if
    // changeState() really sets the button.
    window.button()->setChecked(!checked);
    window.changeState(MainWindow::State(state));
    QCOMPARE(window.stateText(), text);
    QCOMPARE(window.dotSheet(), sheet);
    QCOMPARE(window.button()->text(), buttonText);
    QCOMPARE(window.button()->isChecked(), checked);
    QCOMPARE(window.button()->isEnabled(), enabled);

    // A value outside the enumeration changes nothing.
    window.changeState(MainWindow::State(7));
    // The results of the valid state above must still hold after the value 7.
    QCOMPARE(window.stateText(), text);
    QCOMPARE(window.dotSheet(), sheet);
    QCOMPARE(window.button()->isChecked(), checked);
}

void TestMainWindow::facadeSignals_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("connectedSignal");

    QTest::newRow("disconnected while capturing") << int(MainWindow::Capturing) << false;
    QTest::newRow("disconnected while connected") << int(MainWindow::Connected) << false;
    // The window asks the facade, which has no machine behind the signal.
    QTest::newRow("connected without a machine") << int(MainWindow::Capturing) << true;
}

void TestMainWindow::facadeSignals()
{
    QFETCH(int, before);
    QFETCH(bool, connectedSignal);

    WindowUnderTest window;
    // Entering Capturing does not touch the enabled flag, so it is set here. Otherwise the button
    // could be disabled from the start and the check for a disabled button would prove nothing.
    window.button()->setEnabled(true);
    window.changeState(MainWindow::State(before));
    QSignalSpy captureSpy(window.machine, &Machine::capture);
    // Qt signals are public member functions, so the test can emit them in the facade's name
    // without a machine.
    if (connectedSignal)
        emit window.machine->connected();
    else
        emit window.machine->disconnected();

    QCOMPARE(window.stateText(), QStringLiteral("Disconnected"));
    QCOMPARE(window.dotSheet(), QStringLiteral("background-color:red"));
    QVERIFY(!window.button()->isChecked());
    QVERIFY(!window.button()->isEnabled());

    // A result still under way no longer leads to a request.
    window.onCaptureFinished(uniform(qRgb(1, 2, 3)), NoCaptureError);
    // wait() returns false when no request comes in time. The 300 ms are well above the pause
    // before a regular request, which continuousCapture() finds to be at least 95 ms.
    QVERIFY(!captureSpy.wait(300));
}

void TestMainWindow::buttonWithoutMachine()
{
    WindowUnderTest window;
    // Needed to enable the button, because a disabled one would ignore the click. No machine
    // stands behind this state, so the click must lead back to Disconnected instead of starting a
    // capture.
    window.changeState(MainWindow::Connected);
    QSignalSpy captureSpy(window.machine, &Machine::capture);
    QTest::mouseClick(window.button(), Qt::LeftButton);
    QCOMPARE(window.stateText(), QStringLiteral("Disconnected"));
    QVERIFY(!window.button()->isChecked());
    QVERIFY(!window.button()->isEnabled());
    QCOMPARE(captureSpy.count(), 0);
}

// Plays the machine's part: each finished result must lead to exactly one new capture request, and
// only after a pause. Two rounds show that the cycle keeps running and does not stop after the
// first continuation.
void TestMainWindow::continuousCapture()
{
    WindowUnderTest window;
    window.changeState(MainWindow::Capturing);
    // Made after the change of state, so that only requests caused by the results below are
    // counted.
    QSignalSpy captureSpy(window.machine, &Machine::capture);
    const QImage picture = positionPicture();

    for (int round = 1; round <= 2; ++round) {
        QElapsedTimer elapsed;
        elapsed.start();
        window.onCaptureFinished(picture, NoCaptureError);
        // Delivers what is already queued. A request sent directly, or queued without a delay,
        // would show up in the count on the next line.
        QCoreApplication::processEvents();
        QCOMPARE(captureSpy.count(), round - 1);
        QVERIFY(captureSpy.wait(2000));
        QCOMPARE(captureSpy.count(), round);
        // The pause has a lower limit only, measured from just before the result is handed over. A
        // loaded computer may deliver the request late, which the 2000 ms of wait() allow for.
        QVERIFY2(elapsed.elapsed() >= 95, qPrintable(QString::number(elapsed.elapsed())));
    }

    QCOMPARE(window.currentImage, picture);
    QCOMPARE(window.stateText(), QStringLiteral("Capturing"));
    const QImage preview = shown(window.label("previewLabel"));
    // QImage's comparison also looks at the format, and a picture that went through a pixmap may
    // come back in another one, so the expected picture is converted to the format of the preview.
    QCOMPARE(preview,
             picture
                 .scaled(window.label("previewLabel")->size(), Qt::KeepAspectRatio,
                         Qt::SmoothTransformation)
                 .convertToFormat(preview.format()));
}

void TestMainWindow::releaseBeforeContinuation()
{
    WindowUnderTest window;
    window.changeState(MainWindow::Capturing);
    QSignalSpy captureSpy(window.machine, &Machine::capture);
    window.onCaptureFinished(positionPicture(), NoCaptureError);
    // The result has been accepted and the next request is pending when the state changes. Leaving
    // Capturing during the pause must be enough to keep that request from going out.
    window.changeState(MainWindow::Connected);
    QVERIFY(!captureSpy.wait(300));
}

void TestMainWindow::lateResultIsDropped_data()
{
    // The enumeration is passed as an int, which QtTest can store without registering a type. An
    // empty warning marks the row in which no message is expected.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("warning");
    QTest::newRow("picture") << int(NoCaptureError) << QString();
    QTest::newRow("camera error") << int(CameraError) << "Camera Error Occurred.";
    QTest::newRow("data error") << int(DataError) << "Data Error Occurred.";
}

void TestMainWindow::lateResultIsDropped()
{
    QFETCH(int, error);
    QFETCH(QString, warning);

    WindowUnderTest window;
    // Entering and leaving Capturing before the result arrives gives the situation after a stop
    // while a capture was still under way.
    window.changeState(MainWindow::Capturing);
    window.changeState(MainWindow::Connected);
    QSignalSpy captureSpy(window.machine, &Machine::capture);
    // The cache key identifies the contents of a pixmap object. Equal keys before and after prove
    // that no view was given a new picture, which comparing pixels could not tell if the new one
    // looked the same.
    QList<qint64> before;
    for (const char *name : {"previewLabel", "zoomImageLabel", "laplacianLabel"})
        before << window.label(name)->pixmap(Qt::ReturnByValue).cacheKey();

    // Must be announced before the call. QtTest fails the test if the message does not appear, so
    // this also demands that an error is reported even when its result is dropped.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    window.onCaptureFinished(positionPicture(), CaptureError(error));

    QList<qint64> after;
    for (const char *name : {"previewLabel", "zoomImageLabel", "laplacianLabel"})
        after << window.label(name)->pixmap(Qt::ReturnByValue).cacheKey();
    QCOMPARE(after, before);
    QCOMPARE(window.currentImage.format(), QImage::Format_Indexed8);
    QVERIFY(!captureSpy.wait(300));
}

// The colours are opaque ARGB values: 0xffa02828 is red 160 with green and blue 40, a dark red for
// the camera; 0xff2828a0 is the matching blue for the data error.
void TestMainWindow::errorPictures_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<uint>("colour");
    QTest::newRow("camera error") << int(CameraError) << "Camera Error Occurred."
                                  << uint(0xffa02828);
    QTest::newRow("data error") << int(DataError) << "Data Error Occurred." << uint(0xff2828a0);
}

void TestMainWindow::errorPictures()
{
    QFETCH(int, error);
    QFETCH(QString, warning);
    QFETCH(uint, colour);

    WindowUnderTest window;
    window.changeState(MainWindow::Capturing);
    QSignalSpy captureSpy(window.machine, &Machine::capture);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // A good picture is handed over along with the error, to show that the error decides and the
    // picture is not displayed.
    window.onCaptureFinished(positionPicture(), CaptureError(error));

    QCOMPARE(window.currentImage.size(), QSize(1600, 1200));
    QVERIFY(allPixels(window.currentImage, colour));
    // Smooth scaling mixes neighbouring pixels, but in a uniform picture they are all equal, so
    // the views must show the exact colour.
    QVERIFY(allPixels(shown(window.label("previewLabel")), colour));
    QVERIFY(allPixels(shown(window.label("zoomImageLabel")), colour));
    // A uniform picture has no edges.
    const QImage laplacian = shown(window.label("laplacianLabel"));
    QVERIFY(!laplacian.isNull());
    QVERIFY(allPixels(laplacian, 0xff000000));
    // The cycle goes on.
    QVERIFY(captureSpy.wait(2000));
}

// A null image without an error code stands for data that gave no picture. The views are emptied,
// the state stays Capturing, and the next result is shown as usual.
void TestMainWindow::undecodablePicture()
{
    WindowUnderTest window;
    window.changeState(MainWindow::Capturing);
    QSignalSpy captureSpy(window.machine, &Machine::capture);
    window.onCaptureFinished(QImage(), NoCaptureError);

    // All three views show nothing, and the cycle goes on.
    for (const char *name : {"previewLabel", "zoomImageLabel", "laplacianLabel"})
        QVERIFY2(window.label(name)->pixmap(Qt::ReturnByValue).isNull(), name);
    QVERIFY(captureSpy.wait(2000));

    // A picture arriving afterwards is shown again.
    window.onCaptureFinished(uniform(qRgb(9, 9, 9)), NoCaptureError);
    for (const char *name : {"previewLabel", "zoomImageLabel", "laplacianLabel"})
        QVERIFY2(!window.label(name)->pixmap(Qt::ReturnByValue).isNull(), name);
}

void TestMainWindow::destructionDropsContinuation()
{
    // Allocated on the heap so that the window can be deleted in the middle of the test, while the
    // continuation is still pending.
    auto *window = new WindowUnderTest;
    window->changeState(MainWindow::Capturing);
    window->onCaptureFinished(uniform(qRgb(9, 9, 9), QSize(16, 12)), NoCaptureError);
    // QPointer turns null when its object is destroyed, so it can show after the delete that the
    // facade went with the window.
    const QPointer<Machine> facade = window->machine;
    delete window;
    QVERIFY(facade.isNull());
    // The pending continuation went with the facade; nothing runs when it would have fired.
    QTest::qWait(200);
}

// The click is scaled from the label to the 1600 x 1200 frame, here by 4. The crop around it is
// 200 x 150 pixels and reaches from 99 left to 100 right of the centre, and from 74 above to 75
// below. At an edge it is shifted inwards and keeps its size.
void TestMainWindow::zoomMapping_data()
{
    QTest::addColumn<QSize>("labelSize");
    QTest::addColumn<QPoint>("click");
    QTest::addColumn<QPoint>("center");
    QTest::addColumn<QRect>("crop");

    const QSize size(400, 300);
    // (200, 150) times 4 is (800, 600); 800 - 99 = 701 and 800 + 100 = 900. QRect built from two
    // points includes both corners, so that is 200 columns.
    QTest::newRow("centre") << size << QPoint(200, 150) << QPoint(800, 600)
                            << QRect(QPoint(701, 526), QPoint(900, 675));
    QTest::newRow("top-left") << size << QPoint(0, 0) << QPoint(0, 0)
                              << QRect(QPoint(0, 0), QPoint(199, 149));
    // The last label pixel maps to 1596, not 1599. Unshifted, the crop would span columns 1497 to
    // 1696; it is moved back to 1400 to 1599, while zoomCenter keeps the unshifted point.
    QTest::newRow("bottom-right") << size << QPoint(399, 299) << QPoint(1596, 1196)
                                  << QRect(QPoint(1400, 1050), QPoint(1599, 1199));
    QTest::newRow("left edge") << size << QPoint(10, 150) << QPoint(40, 600)
                               << QRect(QPoint(0, 526), QPoint(199, 675));
    // Only the rows are moved: 1160 would give 1086 to 1235 and becomes 1050 to 1199. The columns
    // stay centred on 800.
    QTest::newRow("bottom edge") << size << QPoint(200, 290) << QPoint(800, 1160)
                                 << QRect(QPoint(701, 1050), QPoint(900, 1199));
    // 1600 / 333 * 166 = 797.6: truncated toward zero.
    QTest::newRow("truncated") << QSize(333, 250) << QPoint(166, 125) << QPoint(797, 600)
                               << QRect(QPoint(698, 526), QPoint(897, 675));
}

void TestMainWindow::zoomMapping()
{
    QFETCH(QSize, labelSize);
    QFETCH(QPoint, click);
    QFETCH(QPoint, center);
    QFETCH(QRect, crop);

    WindowUnderTest window;
    AspectRatioPixmapLabel *preview = window.label("previewLabel");
    AspectRatioPixmapLabel *zoom = window.label("zoomImageLabel");
    // The label's size sets the scale of the mapping, so it has to be fixed before the click. The
    // window is never shown.
    preview->resize(labelSize);
    // Needed for the picture to be accepted, since a result outside Capturing is dropped.
    window.changeState(MainWindow::Capturing);
    const QImage picture = positionPicture();
    window.onCaptureFinished(picture, NoCaptureError);
    // Taken after the result, which renews the Laplacian view itself, so that a change of the key
    // can only come from the click.
    const qint64 laplacianBefore
        = window.label("laplacianLabel")->pixmap(Qt::ReturnByValue).cacheKey();

    press(preview, click);

    QCOMPARE(window.zoomCenter, center);
    // Takes the route of crop, pixmap and smooth scaling so that the result can be compared
    // exactly. As each pixel of the picture has its own colour, a crop that is off by one pixel
    // gives a different image.
    const QImage expected = QPixmap::fromImage(picture.copy(crop))
                                .scaled(zoom->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                .toImage();
    QCOMPARE(shown(zoom), expected);
    // A click recomputes the zoom view only.
    QCOMPARE(window.label("laplacianLabel")->pixmap(Qt::ReturnByValue).cacheKey(), laplacianBefore);
}

void TestMainWindow::zoomBeyondSmallPicture()
{
    // The crop stays in the 1600 x 1200 frame; past a smaller picture it is zero bits.
    WindowUnderTest window;
    window.label("previewLabel")->resize(400, 300);
    window.changeState(MainWindow::Capturing);
    window.onCaptureFinished(uniform(qRgb(200, 200, 200), QSize(800, 600)), NoCaptureError);
    press(window.label("previewLabel"), QPoint(399, 299));
    // 399 times 4 is 1596: the click is mapped to the frame size even though the picture is only
    // 800 x 600.
    QCOMPARE(window.zoomCenter, QPoint(1596, 1196));
    // The crop runs from (1400, 1050) to (1599, 1199), wholly outside the picture. QImage::copy()
    // fills such areas with zero bits, which appear as black.
    QVERIFY(allPixels(shown(window.label("zoomImageLabel")), 0xff000000));

    // Here the crop is (0, 0) to (199, 149) and lies inside the picture, so its grey shows again.
    press(window.label("previewLabel"), QPoint(0, 0));
    QVERIFY(allPixels(shown(window.label("zoomImageLabel")), qRgb(200, 200, 200)));
}

// A click works in the Disconnected state too and zooms into the placeholder. The zoom view looks
// the same afterwards, so only its new cache key shows that it was recomputed.
void TestMainWindow::clickBeforeCapture()
{
    WindowUnderTest window;
    AspectRatioPixmapLabel *zoom = window.label("zoomImageLabel");
    const qint64 zoomBefore = zoom->pixmap(Qt::ReturnByValue).cacheKey();
    const qint64 laplacianBefore
        = window.label("laplacianLabel")->pixmap(Qt::ReturnByValue).cacheKey();
    press(window.label("previewLabel"), QPoint(5, 5));
    QVERIFY(zoom->pixmap(Qt::ReturnByValue).cacheKey() != zoomBefore);
    QVERIFY(allPixels(shown(zoom), 0xff202020));
    QCOMPARE(window.label("laplacianLabel")->pixmap(Qt::ReturnByValue).cacheKey(), laplacianBefore);
}

// The third view shows the Laplacian view of the whole picture (its values
// are tested in tst_focusviews), unscaled at the picture's own size.
void TestMainWindow::laplacianShown()
{
    // Black on the left, grey 40 from column 80 on, and one pixel at (20, 30) that is bright in
    // the blue channel alone. This gives a vertical edge, an isolated dot and flat areas to probe.
    QImage picture = uniform(qRgb(0, 0, 0), QSize(160, 120));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 80; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(40, 40, 40));
    picture.setPixel(20, 30, qRgb(0, 0, 200));

    WindowUnderTest window;
    AspectRatioPixmapLabel *label = window.label("laplacianLabel");
    // With the label as large as the picture no scaling takes place, so single pixels can be
    // compared.
    label->resize(picture.size());
    window.changeState(MainWindow::Capturing);
    window.onCaptureFinished(picture, NoCaptureError);

    const QImage image = shown(label).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), picture.size());
    QCOMPARE(image, Laplacian::view(Laplacian::of(picture)).convertToFormat(QImage::Format_RGB32));
    // The step of 40 appears as 160, four times its height, in both columns next to it. The dark
    // and the bright side look alike, so the direction of the step is not visible.
    QCOMPARE(image.pixel(79, 60), qRgb(160, 160, 160));
    QCOMPARE(image.pixel(80, 60), qRgb(160, 160, 160));
    // The dot exists only in blue, yet it comes out white: a strong edge in one channel is enough
    // to reach the top of the range in the grey view.
    QCOMPARE(image.pixel(20, 30), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(50, 60), qRgb(0, 0, 0));
}

// Creates a QApplication, which widgets and pixmaps need; the guiless variant would not do here.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
