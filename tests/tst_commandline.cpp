// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The two programs' command lines, run as the built executables: --help and
// --version (the version the window shows), also without a display, the
// simulator's banner options and its silent device, how the program's
// messages print and are narrowed to one layer, which ports the
// demonstration switches may act on, a job file's summary printed without a
// display, and a job file named on the command line opening in the Job
// window.
#include "app/mainwindow.h"
#include "app/virtualports.h"

#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSerialPort>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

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
        const QMap<QString, QString> &variables = {}, const QString &workingDirectory = QString())
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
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
    void jobSummary_data();
    void jobSummary();
    void openFileNamed();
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

void TestCommandLine::jobSummary_data()
{
    QTest::addColumn<QByteArray>("contents"); // "<missing>": no such file
    QTest::addColumn<int>("exitCode");
    // Lines the output holds (for a refusal: the start of its one line).
    QTest::addColumn<QStringList>("expected");

    // Travel to (10, 10), a burning 40 × 30 mm rectangle, travel out to
    // (100, -5) and back to the origin; 140 mm of work at 1200 mm/min is
    // 7 s, 10 × √2 + √(90² + 15²) + √(100² + 5²) mm of travel at 3000 mm/min.
    const QByteArray rectangle = "G21 G90\nG0 X10 Y10\nG1 X50 S500 F1200\nY40\nX10\nY10\n"
                                 "G0 X100 Y-5\nG0 X0 Y0\n";
    const double travel = 10 * std::sqrt(2.0) + std::hypot(90.0, 15.0) + std::hypot(100.0, 5.0);
    QTest::newRow("rectangle")
        << rectangle << 0
        << QStringList {"lines: 8",
                        "burn-bounds: 10.000 10.000 50.000 40.000",
                        "all-bounds: 0.000 -5.000 100.000 40.000",
                        "work-length: 140.000",
                        QStringLiteral("travel-length: %1").arg(travel, 0, 'f', 3),
                        QStringLiteral("estimate: %1").arg(7 + travel / 50, 0, 'f', 1)};
    // Travel only: nothing burns, and the start at the origin is inside.
    QTest::newRow("travel only") << QByteArray("G0 X5 Y7\n") << 0
                                 << QStringList {"lines: 1", "burn-bounds: none",
                                                 "all-bounds: 0.000 0.000 5.000 7.000",
                                                 "work-length: 0.000", "travel-length: 8.602"};
    QTest::newRow("realtime character")
        << QByteArray("G0 X1\nG1 X5!\n") << 1
        << QStringList {"refused: line 2, column 6: \"!\" (the machine takes it as a stop wherever "
                        "it stands)"};
    QTest::newRow("checksum") << QByteArray("G1X5*57\n") << 1
                              << QStringList {"refused: line 1, column 5: a \"*\" checksum, which "
                                              "the firmware does not take"};
    // The place apart from the reason, as the reader names it: a column, a
    // whole line (whose reason names another line), or no line at all.
    QTest::newRow("byte outside plain text")
        << QByteArray("G0X1\nG1X5\xC3\x84\n") << 1
        << QStringList {"refused: line 2, column 5: byte 0x84 outside a comment, which firmware "
                        "of the GRBL line takes as a safety door wherever it stands"};
    QTest::newRow("text after the end")
        << QByteArray("G0X1\nM30\nG0X2\n") << 1
        << QStringList {"refused: line 3: text after the program's end (M2 or M30 at line 2)"};
    QTest::newRow("no G-code") << QByteArray("(only a comment)\n") << 1
                               << QStringList {"refused: The file holds no G-code"};
    // Read by the check, refused by the drawing.
    QTest::newRow("beyond 100 000 mm")
        << QByteArray("G0X1\nG1X200000S10\n") << 1
        << QStringList {"refused: line 2: the move goes to X 200000 mm, beyond "};
    QTest::newRow("missing") << QByteArray("<missing>") << 1 << QStringList();
}

// --job-summary prints, without a display, what the Job window would show,
// and says where a refused file is refused.
void TestCommandLine::jobSummary()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("job.gcode"));
    if (contents != "<missing>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    const Run result
        = run(QStringLiteral(LENSIVO_PROGRAM), {QStringLiteral("--job-summary"), path}, true);
    QCOMPARE(result.exitCode, exitCode);
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (exitCode != 0) {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QLatin1String("refused: ")), qPrintable(result.out));
        if (!expected.isEmpty())
            QVERIFY2(lines.first().startsWith(expected.first()), qPrintable(lines.first()));
        return;
    }
    for (const QString &line : expected)
        QVERIFY2(lines.contains(line), qPrintable(line + QLatin1String(" not in:\n") + result.out));
    // One "name: value" a line, each name once.
    QSet<QString> names;
    for (const QString &line : lines) {
        const int colon = line.indexOf(QLatin1String(": "));
        QVERIFY2(colon > 0, qPrintable(line));
        QVERIFY(!names.contains(line.left(colon)));
        names.insert(line.left(colon));
    }
    for (const char *name :
         {"lines", "burn-bounds", "all-bounds", "work-length", "travel-length", "estimate"})
        QVERIFY(names.contains(QLatin1String(name)));
}

// "lensivo FILE" opens the Job window with the file (a name relative to
// where the program was started included), and the job joins the recent
// ones kept between runs.
void TestCommandLine::openFileNamed()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("named job.gcode"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("G0 X5 Y5\nG1 X10 S100 F600\n");
    file.close();
    const QString picture = directory.filePath(QStringLiteral("window.png"));
    const Run result
        = run(QStringLiteral(LENSIVO_PROGRAM), {QStringLiteral("named job.gcode")}, false,
              {{"XDG_CONFIG_HOME", directory.filePath(QStringLiteral("config"))},
               {"LENSIVO_SCREENSHOT", picture},
               {"LENSIVO_SCREENSHOT_AFTER_MS", "3000"}},
              directory.path());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.contains(QStringLiteral("Job window: opened ") + path),
             qPrintable(result.err));
    // The picture taken is the Job window's, the window shown last.
    QCOMPARE(QImage(picture).size(), QSize(1100, 760));
    QSettings kept(directory.filePath(QStringLiteral("config/Lensivo/lensivo.conf")),
                   QSettings::IniFormat);
    QCOMPARE(kept.value(QStringLiteral("jobWindow/recentJobs")).toStringList(), QStringList {path});
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
