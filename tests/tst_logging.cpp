// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The program's message categories, one per layer: every level on unless the
// logging rules say otherwise, the rules narrow them to a layer, and a layer's
// message reaches the debug console with its text as it stands.
#include "app/applog.h"
#include "behavior/behaviorlog.h"
#include "connection/connectionlog.h"
#include "connection/portlist.h"
#include "diagnostics/debugfeed.h"
#include "diagnostics/machinedebug.h"
#include "diagnostics/messagefilter.h"
#include "firmware/firmwarelog.h"
#include "machine/machinelog.h"
#include "streaming/streaminglog.h"
#include "vision/matconversion.h"
#include "vision/visionlog.h"

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/core.hpp>

namespace {

struct Layer
{
    const char *name;
    const QLoggingCategory &(*category)();
};

const Layer layers[] = {
    {"lensivo.connection", connectionLog}, {"lensivo.streaming", streamingLog},
    {"lensivo.firmware", firmwareLog},     {"lensivo.behavior", behaviorLog},
    {"lensivo.camera", cameraLog},         {"lensivo.machine", machineLog},
    {"lensivo.vision", visionLog},         {"lensivo.app", appLog},
};

// Rules as QT_LOGGING_RULES takes them, separated by ";".
void setRules(const QString &rules)
{
    QLoggingCategory::setFilterRules(QString(rules).replace(QLatin1Char(';'), QLatin1Char('\n')));
}

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void everyLevelOnByDefault();
    void rulesNarrow_data();
    void rulesNarrow();
    void layerMessagesReachTheConsole_data();
    void layerMessagesReachTheConsole();
};

void TestLogging::cleanup()
{
    setRules(QString());
}

void TestLogging::everyLevelOnByDefault()
{
    for (const Layer &layer : layers) {
        const QLoggingCategory &category = layer.category();
        QCOMPARE(category.categoryName(), layer.name);
        QVERIFY2(category.isDebugEnabled(), layer.name);
        QVERIFY2(category.isInfoEnabled(), layer.name);
        QVERIFY2(category.isWarningEnabled(), layer.name);
        QVERIFY2(category.isCriticalEnabled(), layer.name);
    }
}

void TestLogging::rulesNarrow_data()
{
    QTest::addColumn<QString>("rules");
    // The categories left with debug, warning and critical messages on.
    QTest::addColumn<QStringList>("debug");
    QTest::addColumn<QStringList>("warning");
    QTest::addColumn<QStringList>("critical");

    QStringList all;
    for (const Layer &layer : layers)
        all << QLatin1String(layer.name);
    QStringList allButCamera = all;
    allButCamera.removeAll(QStringLiteral("lensivo.camera"));

    const QStringList streaming {"lensivo.streaming"};
    QTest::newRow("none") << QString() << all << all << all;
    QTest::newRow("the streaming engine's debug messages")
        << "lensivo.*.debug=false;lensivo.streaming.debug=true" << streaming << all << all;
    QTest::newRow("the streaming engine alone")
        << "lensivo.*=false;lensivo.streaming=true" << streaming << streaming << streaming;
    QTest::newRow("no camera warnings")
        << "lensivo.camera.warning=false" << all << allButCamera << all;
    QTest::newRow("Qt's own left alone") << "qt.*=false" << all << all << all;
}

void TestLogging::rulesNarrow()
{
    QFETCH(QString, rules);
    QFETCH(QStringList, debug);
    QFETCH(QStringList, warning);
    QFETCH(QStringList, critical);

    setRules(rules);
    for (const Layer &layer : layers) {
        const QLoggingCategory &category = layer.category();
        const QString name = QLatin1String(layer.name);
        QCOMPARE(category.isDebugEnabled(), debug.contains(name));
        QCOMPARE(category.isWarningEnabled(), warning.contains(name));
        QCOMPARE(category.isCriticalEnabled(), critical.contains(name));
    }
}

void TestLogging::layerMessagesReachTheConsole_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("connectionShown");
    QTest::addColumn<bool>("visionShown");
    // A picture type the conversion refuses, different in each row, so that
    // the message filter holds none back as a repeat.
    QTest::addColumn<int>("matType");

    QTest::newRow("every layer") << QString() << true << true << CV_64FC1;
    QTest::newRow("debug narrowed to the streaming engine")
        << "lensivo.*.debug=false;lensivo.streaming.debug=true" << false << true << CV_32FC1;
    QTest::newRow("narrowed to the connection layer")
        << "lensivo.*=false;lensivo.connection=true" << true << false << CV_16SC1;
}

// What the connection layer (a debug message) and the picture maths (a
// warning) say reaches the console as it stands, unless the rules turned that
// layer off.
void TestLogging::layerMessagesReachTheConsole()
{
    QFETCH(QString, rules);
    QFETCH(bool, connectionShown);
    QFETCH(bool, visionShown);
    QFETCH(int, matType);

    MachineDebug *debug = MachineDebug::sharedInstance();
    debug->setEnable(true);
    debug->clearConsoleStringList();
    DebugFeed::setOn(true);
    QVERIFY(MessageFilter::isInstalled());
    setRules(rules);

    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString entry = QStringLiteral("no-path ") + tag;
    const QString connectionLine = QStringLiteral("Ignoring malformed LENSIVO_VIRTUAL_PORTS entry "
                                                  "\"%1\" (expected /PATH=DESCRIPTION)")
                                       .arg(entry);
    const QString visionLine
        = QStringLiteral("Kvx::cvMatToQImage() - cv::Mat image type not handled in switch: %1")
              .arg(matType);
    // In the default category, which no rule of these rows touches: once it
    // is in the console, whatever came before it from this thread is too.
    const QString endLine = QStringLiteral("end of ") + tag;
    if (connectionShown)
        QTest::ignoreMessage(QtDebugMsg, qPrintable(connectionLine));
    if (visionShown)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(visionLine));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(endLine));

    QTemporaryDir devices;
    QVERIFY(devices.isValid());
    qputenv(PortList::EnvironmentVariable, entry.toLocal8Bit());
    PortList list(devices.path());
    list.ports();
    qunsetenv(PortList::EnvironmentVariable);
    QVERIFY(Kvx::cvMatToQImage(cv::Mat(2, 2, matType, cv::Scalar(0))).isNull());
    qWarning("%s", qPrintable(endLine));

    QStringList expected {endLine};
    if (visionShown)
        expected << visionLine;
    if (connectionShown)
        expected << connectionLine;
    QTRY_VERIFY(debug->getConsoleString().contains(endLine));
    QCOMPARE(debug->getConsoleString(), expected);

    DebugFeed::setOn(false);
    debug->setEnable(false);
    MessageFilter::uninstall();
}

QTEST_MAIN(TestLogging)
#include "tst_logging.moc"
