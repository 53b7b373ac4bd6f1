// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The two programs' command lines, run as the built executables: --help and
// --version (the version the window shows), also without a display, the
// simulator's banner options and its silent device, how the program's
// messages print and are narrowed to one layer, and which ports the
// demonstration switches may act on.
#include "app/mainwindow.h"
#include "app/virtualports.h"

#include <QMap>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end; withoutDisplay takes every way to a screen
// away, as over ssh. Variables in `variables` are set (an empty value
// removes one).
Run run(const QString &program, const QStringList &arguments, bool withoutDisplay,
        const QMap<QString, QString> &variables = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    if (withoutDisplay) {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QLatin1String(name));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void version_data();
    void version();
    void help_data();
    void help();
    void unknownOption_data();
    void unknownOption();
    void simulatorBanner();
    void simulatorSilent_data();
    void simulatorSilent();
    void demoSwitchOnlyOnVirtualPorts_data();
    void demoSwitchOnlyOnVirtualPorts();
    void messageRules_data();
    void messageRules();
};

void TestCommandLine::version_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("withoutDisplay");

    for (const bool withoutDisplay : {false, true}) {
        const char *where = withoutDisplay ? "no display" : "display";
        for (const char *option : {"--version", "-v"}) {
            QTest::addRow("lensivo %s, %s", option, where)
                << QStringLiteral(LENSIVO_PROGRAM) << QStringLiteral("lensivo")
                << QString::fromLatin1(option) << withoutDisplay;
            QTest::addRow("lensivo-sim %s, %s", option, where)
                << QStringLiteral(LENSIVO_SIM_PROGRAM) << QStringLiteral("lensivo-sim")
                << QString::fromLatin1(option) << withoutDisplay;
        }
    }
}

// Both programs print the version the window shows, which the build sets
// once for the window, the simulator and the package.
void TestCommandLine::version()
{
    QFETCH(QString, program);
    QFETCH(QString, name);
    QFETCH(QString, option);
    QFETCH(bool, withoutDisplay);

    const Run result = run(program, {option}, withoutDisplay);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, name + QLatin1Char(' ') + MainWindow::appVersion.toString() + '\n');
}

void TestCommandLine::help_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("lensivo") << QStringLiteral(LENSIVO_PROGRAM)
                             << QStringList {"--help", "--version"};
    QTest::newRow("lensivo-sim") << QStringLiteral(LENSIVO_SIM_PROGRAM)
                                 << QStringList {"--help", "--version", "--family",
                                                 "--firmware-version", "--link"};
}

void TestCommandLine::help()
{
    QFETCH(QString, program);
    QFETCH(QStringList, options);

    for (const bool withoutDisplay : {false, true}) {
        const Run result = run(program, {QStringLiteral("--help")}, withoutDisplay);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.startsWith(QLatin1String("Usage: ")), qPrintable(result.out));
        for (const QString &option : options)
            QVERIFY2(result.out.contains(option), qPrintable(option));
    }
}

void TestCommandLine::unknownOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("lensivo") << QStringLiteral(LENSIVO_PROGRAM) << QStringList {"--frobnicate"};
    // Asking for the version does not hide a wrong option beside it.
    QTest::newRow("lensivo with --version")
        << QStringLiteral(LENSIVO_PROGRAM) << QStringList {"--version", "--frobnicate"};
    QTest::newRow("lensivo-sim") << QStringLiteral(LENSIVO_SIM_PROGRAM)
                                 << QStringList {"--family", "a", "--frobnicate"};
}

// A wrong option is named and ends the program before it starts its work.
void TestCommandLine::unknownOption()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    const Run result = run(program, arguments, false);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(QLatin1String("Unknown option 'frobnicate'")),
             qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
}

// The firmware's version in the simulator's banner has its own option, now
// that --version is the program's.
void TestCommandLine::simulatorBanner()
{
    QProcess simulator;
    simulator.start(QStringLiteral(LENSIVO_SIM_PROGRAM),
                    {"--family", "a", "--name", "TestLaser", "--firmware-version", "9.8"});
    QVERIFY(simulator.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(simulator.canReadLine(), 30000);
    const QString path = QString::fromLocal8Bit(simulator.readLine()).trimmed();

    QSerialPort port;
    port.setPortName(path);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(path));
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += port.readAll()).contains("\r\n"), 30000);
    QCOMPARE(received, QByteArray("# TestLaser 9.8\r\n"));

    port.close();
    simulator.terminate();
    QVERIFY(simulator.waitForFinished(30000));
    QCOMPARE(simulator.exitCode(), 0);
}

// --silent plays a device that opens like the machine and answers nothing,
// whatever it is sent.
void TestCommandLine::simulatorSilent_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("a") << "a" << QByteArray("?\n");
    QTest::newRow("b") << "b" << QByteArray("\x11~\n@\n");
}

void TestCommandLine::simulatorSilent()
{
    QFETCH(QString, family);
    QFETCH(QByteArray, request);
    QProcess simulator;
    simulator.start(QStringLiteral(LENSIVO_SIM_PROGRAM), {"--family", family, "--silent"});
    QVERIFY(simulator.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(simulator.canReadLine(), 30000);
    const QString path = QString::fromLocal8Bit(simulator.readLine()).trimmed();

    QSerialPort port;
    port.setPortName(path);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(path));
    port.write(request);
    QVERIFY(port.waitForBytesWritten(5000));
    // Well past the simulated machine's 20 ms greeting and its answers.
    QTest::qWait(500);
    QCOMPARE(port.readAll(), QByteArray());

    port.close();
    simulator.terminate();
    QVERIFY(simulator.waitForFinished(30000));
    QCOMPARE(simulator.exitCode(), 0);
}

void TestCommandLine::demoSwitchOnlyOnVirtualPorts_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("virtualPort");

    const QString two = QStringLiteral("/tmp/sim/ttyA=STM32 Virtual ComPort;/tmp/sim/ttyB=VZ");
    QTest::newRow("listed path") << two << "/tmp/sim/ttyB" << true;
    QTest::newRow("first of two") << two << "/tmp/sim/ttyA" << true;
    QTest::newRow("a real port") << two << "ttyUSB0" << false;
    QTest::newRow("a real port's path") << two << "/dev/ttyACM0" << false;
    QTest::newRow("a description is no port") << two << "VZ" << false;
    QTest::newRow("a name without /dev/") << "/dev/ttyV0=VZ"
                                          << "ttyV0" << true;
    QTest::newRow("nothing listed") << QString() << "ttyUSB0" << false;
    QTest::newRow("no port connected") << two << QString() << false;
    QTest::newRow("an empty entry") << "=VZ;;"
                                    << "" << false;
    QTest::newRow("a longer path is another port") << two << "/tmp/sim/ttyB2" << false;
}

// A switch that flashes firmware without asking acts only on a simulated
// port, whatever else is plugged in.
void TestCommandLine::demoSwitchOnlyOnVirtualPorts()
{
    QFETCH(QString, list);
    QFETCH(QString, port);
    QFETCH(bool, virtualPort);

    const QByteArray old = qgetenv("LENSIVO_VIRTUAL_PORTS");
    qputenv("LENSIVO_VIRTUAL_PORTS", list.toUtf8());
    const bool listed = VirtualPorts::contains(port);
    qputenv("LENSIVO_VIRTUAL_PORTS", old);
    QCOMPARE(listed, virtualPort);
}

void TestCommandLine::messageRules_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");

    // The connection layer's note about a malformed port entry.
    const QString line = QStringLiteral(
        "Ignoring malformed LENSIVO_VIRTUAL_PORTS entry \"no-path\" (expected /PATH=DESCRIPTION)");
    QTest::newRow("every layer on, printed as it always was") << QString() << QString() << line;
    QTest::newRow("narrowed to the streaming engine")
        << "lensivo.*.debug=false;lensivo.streaming.debug=true" << QString() << QString();
    QTest::newRow("narrowed to the connection layer")
        << "lensivo.*.debug=false;lensivo.connection.debug=true" << QString() << line;
    QTest::newRow("connection layer off") << "lensivo.connection=false" << QString() << QString();
    QTest::newRow("category asked for by the pattern") << QString() << "%{category}: %{message}"
                                                       << "lensivo.connection: " + line;
}

// The program's messages print as they always did, whatever category they
// belong to, and QT_LOGGING_RULES narrows them to the layers it names.
void TestCommandLine::messageRules()
{
    QFETCH(QString, rules);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // The screenshot ends the program once its observer has looked at the
    // ports, and with them at the variable, at least once.
    const Run result = run(QStringLiteral(LENSIVO_PROGRAM), {}, false,
                           {{"LENSIVO_VIRTUAL_PORTS", "no-path"},
                            {"LENSIVO_SCREENSHOT", directory.filePath("window.png")},
                            {"LENSIVO_SCREENSHOT_AFTER_MS", "1500"},
                            {"QT_LOGGING_RULES", rules},
                            {"QT_MESSAGE_PATTERN", pattern}});
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = result.err.split(QLatin1Char('\n'));
    if (expected.isEmpty()) {
        QVERIFY2(!result.err.contains(QLatin1String("Ignoring malformed")), qPrintable(result.err));
    } else {
        QVERIFY2(lines.contains(expected), qPrintable(result.err));
    }
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
