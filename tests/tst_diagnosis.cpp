// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Why no machine connects, from real causes on pseudo-terminals: the facade
// relays the observer's diagnosis, and its text names the port, the cause
// and the remedy.
#include "app/mainwindow.h"
#include "connection/connectionobserverbehavior.h"
#include "connection/portprobe.h"
#include "machine/machine.h"
#include "model/connectiondiagnosis.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simports.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// The first diagnosis the facade relays that is not that no port is there
// (a port may be listed a moment after the first scan).
ConnectionDiagnosis awaitDiagnosis(QSignalSpy &spy, int timeoutMs = 30000)
{
    for (int seen = 0;; ++seen) {
        if (spy.count() <= seen && !spy.wait(timeoutMs))
            return ConnectionDiagnosis();
        const auto diagnosis = spy.at(seen).at(0).value<ConnectionDiagnosis>();
        if (diagnosis.kind() != ConnectionDiagnosis::NoPort)
            return diagnosis;
    }
}

// A machine of the family on a port listed with the family's description,
// greeting with banner (or, silent, answering nothing at all).
template<typename Personality>
SimMachine *addDevice(SimPorts &ports, const QString &description, const QByteArray &banner,
                      bool silent)
{
    auto personality = std::make_unique<Personality>();
    personality->banner = banner;
    personality->silent = silent;
    return ports.add(std::move(personality), description);
}

SimMachine *addDevice(SimPorts &ports, bool familyB, const QByteArray &banner, bool silent = false)
{
    return familyB ? addDevice<SimFamilyB>(ports, SimPorts::FamilyBDescription, banner, silent)
                   : addDevice<SimFamilyA>(ports, SimPorts::FamilyADescription, banner, silent);
}

} // namespace

class TestDiagnosis : public QObject
{
    Q_OBJECT

private slots:
    void noPort();
    void foreignBanner_data();
    void foreignBanner();
    void busyPort();
    void openFailed_data();
    void openFailed();
    void noBanner_data();
    void noBanner();
    void shownInWindow();
    void permission();
    void firstLine_data();
    void firstLine();
};

void TestDiagnosis::noPort()
{
    SimPorts ports;
    Machine machine;
    QSignalSpy spy(&machine, &Machine::diagnosisChanged);
    QVERIFY(spy.wait(30000));
    const auto diagnosis = spy.at(0).at(0).value<ConnectionDiagnosis>();
    QCOMPARE(diagnosis.kind(), ConnectionDiagnosis::NoPort);
    QCOMPARE(diagnosis.text(),
             QStringLiteral("No machine found — plug in the laser's USB cable and switch it on"));
    QCOMPARE(machine.connectionDiagnosis(), diagnosis);
    // Reported once, not at every scan.
    QVERIFY(!spy.wait(3 * ConnectionObserverBehavior::WatchedPollIntervalMs));
}

void TestDiagnosis::foreignBanner_data()
{
    QTest::addColumn<bool>("familyB");
    QTest::addColumn<QByteArray>("banner");
    QTest::addColumn<QString>("line");
    QTest::newRow("not a banner") << false << QByteArray("Marlin 2.1 ready\x01\x02\r\nok\r\n")
                                  << QStringLiteral("Marlin 2.1 ready");
    QTest::newRow("unknown model")
        << false << QByteArray("# FooCutter 1.2\r\n") << QStringLiteral("# FooCutter 1.2");
    QTest::newRow("malformed version")
        << true << QByteArray("# VovereZarid 1.1\r\n") << QStringLiteral("# VovereZarid 1.1");
    QTest::newRow("known model, version without minor")
        << false << QByteArray("# TarvikLaserMini 1\r\n") << QStringLiteral("# TarvikLaserMini 1");
    // A version number too large for any counter is no version, not a
    // shorter one.
    QTest::newRow("known model, version number too large")
        << false << QByteArray("# TarvikLaserCo2DS 1.17777770888\r\n")
        << QStringLiteral("# TarvikLaserCo2DS 1.17777770888");
}

void TestDiagnosis::foreignBanner()
{
    QFETCH(bool, familyB);
    QFETCH(QByteArray, banner);
    QFETCH(QString, line);
    SimPorts ports;
    SimMachine *sim = addDevice(ports, familyB, banner);
    QVERIFY2(sim, qPrintable(ports.lastError()));
    Machine machine;
    QSignalSpy spy(&machine, &Machine::diagnosisChanged);
    const ConnectionDiagnosis diagnosis = awaitDiagnosis(spy);
    QCOMPARE(diagnosis.kind(), ConnectionDiagnosis::ForeignBanner);
    QCOMPARE(diagnosis.portName(), sim->portPath());
    QCOMPARE(diagnosis.detail(), line);
    QVERIFY(diagnosis.text().contains(sim->portPath()));
    QVERIFY(diagnosis.text().contains(line));
    QVERIFY(!machine.isConnected());
}

void TestDiagnosis::busyPort()
{
    SimPorts ports;
    SimMachine *sim = ports.addFamilyA();
    QVERIFY2(sim, qPrintable(ports.lastError()));
    // Another program's hold on the port: the serial port's lock.
    QSerialPort holder;
    holder.setPortName(sim->portPath());
    QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));

    Machine machine;
    QSignalSpy spy(&machine, &Machine::diagnosisChanged);
    const ConnectionDiagnosis diagnosis = awaitDiagnosis(spy);
    QCOMPARE(diagnosis.kind(), ConnectionDiagnosis::Busy);
    QCOMPARE(diagnosis.portName(), sim->portPath());
    const QString pid = QStringLiteral("(PID %1)").arg(QCoreApplication::applicationPid());
    QVERIFY2(diagnosis.holder().endsWith(pid), qPrintable(diagnosis.holder()));
    QVERIFY(diagnosis.text().contains(sim->portPath()));
    QVERIFY(diagnosis.text().contains(pid));

    // Released, the machine connects.
    holder.close();
    QTRY_VERIFY_WITH_TIMEOUT(machine.isConnected(), 30000);
}

// A known port that cannot be opened for another reason than permission or
// another program's hold: the system's reason is shown.
void TestDiagnosis::openFailed_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<int>("error");
    // Opens, but is no terminal: setting the line up fails.
    QTest::newRow("not a terminal") << false << ENOTTY;
    // A pseudo-terminal whose other end was never unlocked refuses every
    // open, as a serial adapter in a bad state does.
    QTest::newRow("locked pseudo-terminal") << true << EIO;
}

void TestDiagnosis::openFailed()
{
    QFETCH(bool, terminal);
    QFETCH(int, error);
    SimPorts ports;
    QString path;
    int master = -1;
    if (terminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY2(master >= 0 && ::grantpt(master) == 0, ::strerror(errno));
        path = QString::fromLocal8Bit(::ptsname(master));
    } else {
        path = ports.newPath();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# TarvikLaserMini 1.2\r\n");
    }
    const auto closeMaster = qScopeGuard([master] {
        if (master >= 0)
            ::close(master);
    });
    ports.addEntry(path, SimPorts::FamilyADescription);

    Machine machine;
    QSignalSpy spy(&machine, &Machine::diagnosisChanged);
    const ConnectionDiagnosis diagnosis = awaitDiagnosis(spy);
    QCOMPARE(diagnosis.kind(), ConnectionDiagnosis::OpenFailed);
    QCOMPARE(diagnosis.portName(), path);
    const QString reason = QString::fromLocal8Bit(::strerror(error));
    QCOMPARE(diagnosis.detail(), reason);
    QVERIFY2(diagnosis.text().startsWith(path), qPrintable(diagnosis.text()));
    QVERIFY2(diagnosis.text().contains(reason), qPrintable(diagnosis.text()));
    QVERIFY2(diagnosis.text().contains(QStringLiteral("plug it in again")),
             qPrintable(diagnosis.text()));
    QVERIFY(!machine.isConnected());
}

// A port that opens but brings no banner: silence, or only bytes that are no
// text, is no foreign line to quote.
void TestDiagnosis::noBanner_data()
{
    QTest::addColumn<bool>("familyB");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("banner");
    // Family A waits for the banner the machine sends when the port opens.
    QTest::newRow("A silent") << false << true << QByteArray();
    // Family B asks for it and waits for the answer.
    QTest::newRow("B silent") << true << true << QByteArray();
    QTest::newRow("A bytes that are no text")
        << false << false << QByteArray("\x01\x02\xfe\xff\x80\x13\x00\xc3", 8);
}

void TestDiagnosis::noBanner()
{
    QFETCH(bool, familyB);
    QFETCH(bool, silent);
    QFETCH(QByteArray, banner);
    SimPorts ports;
    SimMachine *sim = addDevice(ports, familyB, banner, silent);
    QVERIFY2(sim, qPrintable(ports.lastError()));
    Machine machine;
    QSignalSpy spy(&machine, &Machine::diagnosisChanged);
    // A silent device is shown as such while its banner wait (30 s for
    // family A) goes on, not only once it is over.
    const ConnectionDiagnosis diagnosis = awaitDiagnosis(spy, PortProbe::TarvikBannerWaitMs / 2);
    QCOMPARE(diagnosis.kind(), ConnectionDiagnosis::NoBanner);
    // Nor was the port being probed said to be no machine at all.
    QCOMPARE(spy.first().at(0).value<ConnectionDiagnosis>(), diagnosis);
    QCOMPARE(diagnosis.portName(), sim->portPath());
    QCOMPARE(diagnosis.detail(), QString());
    QVERIFY2(diagnosis.text().startsWith(sim->portPath()), qPrintable(diagnosis.text()));
    QVERIFY2(diagnosis.text().contains(QStringLiteral("switch the machine off and on again")),
             qPrintable(diagnosis.text()));
    QVERIFY(!machine.isConnected());
}

// The window's status line and the connection dot's tooltip carry the
// diagnosis while nothing is connected.
void TestDiagnosis::shownInWindow()
{
    SimPorts ports;
    SimMachine *sim = addDevice(ports, false, "Welcome to the plotter\r\n");
    QVERIFY2(sim, qPrintable(ports.lastError()));
    MainWindow window;
    window.show();
    auto *line = window.findChild<QLabel *>(QStringLiteral("statusLine"));
    auto *dot = window.findChild<QLabel *>(QStringLiteral("connectionColorLabel"));
    QVERIFY(line && dot);
    QTRY_VERIFY_WITH_TIMEOUT(line->text().contains(QStringLiteral("Welcome to the plotter")),
                             30000);
    QVERIFY(line->text().startsWith(sim->portPath()));
    QCOMPARE(dot->toolTip(), line->text());
}

void TestDiagnosis::permission()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run the scan as another user");
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        QSKIP("no user nobody");
    // A group nobody is not in, read back by name as the program must.
    const struct group *dialout = ::getgrnam("dialout");
    const gid_t gid = dialout ? dialout->gr_gid : 0;
    QVERIFY(gid != nobody->pw_gid);
    const QString groupName = QString::fromLocal8Bit(::getgrgid(gid)->gr_name);

    SimPorts ports;
    SimMachine *sim = ports.addFamilyA();
    QVERIFY2(sim, qPrintable(ports.lastError()));
    const QByteArray node = QFile::encodeName(sim->slavePath());
    QCOMPARE(::chown(node.constData(), 0, gid), 0);
    QCOMPARE(::chmod(node.constData(), 0660), 0);

    // The build folder may lie where nobody cannot reach it (a checkout in a
    // private temporary folder): the probe runs from a folder open to all.
    QTemporaryDir open;
    QVERIFY(open.isValid());
    QCOMPARE(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
    const QString program = open.filePath(QStringLiteral("diagnosisprobe"));
    QVERIFY(QFile::copy(QStringLiteral(DIAGNOSIS_PROBE), program));
    QVERIFY(QFile::setPermissions(program,
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));

    QProcess probe;
    probe.start(QStringLiteral("runuser"),
                {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                 QStringLiteral("env"),
                 QStringLiteral("LENSIVO_VIRTUAL_PORTS=%1=%2")
                     .arg(sim->slavePath(), SimPorts::FamilyADescription),
                 program});
    QVERIFY(probe.waitForFinished(60000));
    const QString text = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
    QVERIFY2(probe.exitCode() == 0,
             qPrintable(text + QString::fromLocal8Bit(probe.readAllStandardError())));
    QVERIFY2(text.contains(sim->slavePath()), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("group %1 ").arg(groupName)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("log in again")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("udev rule")), qPrintable(text));
}

void TestDiagnosis::firstLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");
    QTest::newRow("control characters dropped") << QByteArray("a\x1b[0mb\tc\r\nnext") << "a[0mbc";
    QTest::newRow("leading blank lines") << QByteArray("\r\n\r\n  hello\r\n") << "hello";
    QTest::newRow("nothing") << QByteArray() << QString();
    // A line cut inside a character, or bytes of another encoding.
    QTest::newRow("no replacement characters")
        << QByteArray("caf\xc3\xa9 \xff\xfe ok \xc3") << QStringLiteral("café  ok");
    QTest::newRow("long line cut") << QByteArray(200, 'x') + "\r\n"
                                   << QString(ConnectionDiagnosis::MaxLineLength, 'x');
}

void TestDiagnosis::firstLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    QCOMPARE(ConnectionDiagnosis::firstLine(bytes), line);
}

QTEST_MAIN(TestDiagnosis)
#include "tst_diagnosis.moc"
