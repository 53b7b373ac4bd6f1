// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// What the machine reports while a job runs, and what a request does in each
// state of the controller, run as a user runs them: the real facade,
// behaviour and engine against a simulated machine whose firmware answers
// job lines with "^" (so that status lines come only as answers to status
// queries). A chiller or limit report during a file job stops it; a pause is
// held whatever it came behind; a refused firmware update is followed by a
// switch back to G-code mode before the next job; the head must have stopped
// before the machine is at rest; a firmware that leaves its status queries
// unanswered is said to do so.
#include "job/jobfile.h"
#include "machine/machine.h"
#include "messagelog.h"
#include "simcamera.h"
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simports.h"
#include "srecordwriter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

constexpr char GCodeModeByte = 0x11;

QByteArray rasterJob(int lines)
{
    QByteArray job;
    for (int i = 0; i < lines; ++i)
        job += "G1X" + QByteArray::number((i % 400) * 0.1, 'f', 2) + 'Y'
            + QByteArray::number((i / 400) * 0.1, 'f', 2) + 'S' + QByteArray::number(i % 1000)
            + '\n';
    return job;
}

SimStreaming &streamingOf(SimPersonality &p)
{
    return *p.streamingDialogue();
}

// A small controller image and module image for an update the machine
// refuses.
bool writeImages(const QString &controller, const QString &module)
{
    QFile c(controller);
    QFile m(module);
    if (!c.open(QIODevice::WriteOnly) || !m.open(QIODevice::WriteOnly))
        return false;
    c.write(SRecordWriter::sRecordImage({{0x08004000, SRecordWriter::randomBytes(512, 1)}}));
    m.write(SRecordWriter::randomBytes(300, 2));
    return c.flush() && m.flush();
}

// A machine of either family on a simulated port, paced at its line's speed,
// with the facade connected to it.
struct Rig
{
    explicit Rig(char family, bool paced = true)
        : family(family)
    {
        sim = family == 'A' ? ports.addFamilyA() : ports.addFamilyB();
        if (sim && paced)
            sim->setBaudRate(family == 'A' ? 115200 : 921600);
        machine = std::make_unique<Machine>();
    }
    bool ready()
    {
        return sim
            && QTest::qWaitFor(
                   [this] {
                       return machine->activity() == MachineActivity::Idle
                           && machine->getState().isConnect() && sim->received().contains("?\n")
                           && (family == 'A' || sim->received().contains(GCodeModeByte));
                   },
                   20000);
    }
    void streaming(const std::function<void(SimStreaming &)> &fn)
    {
        sim->with<SimPersonality>([&fn](SimPersonality &p) { fn(streamingOf(p)); });
    }
    template<typename Fn>
    auto withB(Fn fn)
    {
        return sim->with<SimFamilyB>(fn);
    }
    void mark() { from = sim->received().size(); }
    QByteArray since() const { return sim->received().mid(from); }
    bool moving()
    {
        return sim->with<SimPersonality>(
            [](SimPersonality &p) { return streamingOf(p).isMoving(); });
    }

    const char family;
    SimPorts ports;
    SimMachine *sim = nullptr;
    std::unique_ptr<Machine> machine;
    int from = 0;
};

// The controller's sub-states a request can meet a job in.
enum class SubState {
    WaitingForGrant, // family A: the machine hands out no room for the job
    BehindExchange, // family B: a camera picture is being fetched
    SwitchingBack, // family B: a refused firmware update left the line in command mode
};

} // namespace

Q_DECLARE_METATYPE(SubState)

class TestJobSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void safetyStopDuringFileJob_data();
    void safetyStopDuringFileJob();
    void statusQueriesOnlyAtLineEnds();
    void requestInSubState_data();
    void requestInSubState();
    void refusedUpdateThenJob();
    void eventInPhase_data();
    void eventInPhase();
    void frameThenStart();
    void safetyReportAfterLastByte();
    void unansweredStatusQueriesAreSaid();
};

void TestJobSafety::initTestCase()
{
    qRegisterMetaType<MachineActivity>("MachineActivity");
    qRegisterMetaType<MachineRequest>("MachineRequest");
}

void TestJobSafety::safetyStopDuringFileJob_data()
{
    QTest::addColumn<char>("family");
    QTest::addColumn<char>("flag");
    QTest::addColumn<int>("lines");

    QTest::newRow("A, chiller") << 'A' << 'C' << 20000;
    QTest::newRow("A, limit") << 'A' << 'L' << 20000;
    QTest::newRow("B, chiller") << 'B' << 'C' << 80000;
    QTest::newRow("B, limit") << 'B' << 'L' << 80000;
}

// The flag is raised by the machine and reported only in answers to status
// queries: the engine must ask for them while the job streams, not only once
// its queue is empty at the end of the job.
void TestJobSafety::safetyStopDuringFileJob()
{
    QFETCH(char, family);
    QFETCH(char, flag);
    QFETCH(int, lines);

    Rig rig(family);
    QVERIFY(rig.ready());
    QString error;
    const QByteArray job = rasterJob(lines);
    const QSharedPointer<const JobFile> file = JobFile::fromText(job, &error);
    QVERIFY2(file, qPrintable(error));
    QSignalSpy stopped(rig.machine.get(), &Machine::jobStoppedForSafety);

    rig.mark();
    rig.machine->startFile(file);
    QTRY_VERIFY_WITH_TIMEOUT(rig.since().size() > 4000, 10000);
    QCOMPARE(rig.machine->activity(), MachineActivity::Job);
    rig.sim->watchFor('!');
    rig.streaming([flag](SimStreaming &s) { s.statusFlags = QByteArray(1, flag); });

    QTRY_VERIFY_WITH_TIMEOUT(rig.sim->receivedAtUs() >= 0, 5000);
    // Stopped while most of the job was still to go.
    QVERIFY(rig.since().size() < job.size() / 2);
    QTRY_COMPARE(stopped.count(), 1);
    QTRY_COMPARE(rig.machine->activity(), MachineActivity::Idle);
    QCOMPARE(rig.since().count('!'), 1);
}

// The added queries stand alone on their lines, between two job lines: the
// job's bytes are exactly those it would be without them.
void TestJobSafety::statusQueriesOnlyAtLineEnds()
{
    Rig rig('A');
    QVERIFY(rig.ready());
    const QByteArray job = rasterJob(3000);
    QString error;
    const QSharedPointer<const JobFile> file = JobFile::fromText(job, &error);
    QVERIFY(file);
    QSignalSpy progress(rig.machine.get(), &Machine::fileJobProgressed);
    rig.mark();
    rig.machine->startFile(file);
    QCOMPARE(rig.machine->activity(), MachineActivity::Job);
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Idle, 30000);

    QByteArray log = rig.since();
    log.replace(QByteArray(1, char(0x14)), QByteArray());
    // From the job's first line on: its lines, the queries amid them, and
    // the queries after it while the machine finished.
    const QByteArray during = log.mid(log.indexOf("G1X"));
    QByteArray without;
    int queries = 0;
    for (const QByteArray &line : during.split('\n')) {
        if (line == "?")
            ++queries;
        else
            without += line + '\n';
    }
    without.chop(1); // the split's empty piece after the last line end
    // Several queries went amid the job (its lines take about 4 s), each a
    // line of its own; taken out, the job's bytes are left exactly.
    QVERIFY2(queries >= 5, qPrintable(QString::number(queries)));
    QCOMPARE(during.count('?'), queries);
    QCOMPARE(without, job);
    // The file's line numbers count the job's lines only.
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(3000));
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(3000));
}

void TestJobSafety::requestInSubState_data()
{
    QTest::addColumn<SubState>("subState");
    QTest::addColumn<QString>("event");

    const QList<QPair<SubState, QString>> states {
        {SubState::WaitingForGrant, QStringLiteral("waiting for a grant")},
        {SubState::BehindExchange, QStringLiteral("behind a camera exchange")},
        {SubState::SwitchingBack, QStringLiteral("switching back after an update")}};
    for (const auto &state : states)
        for (const QString &event :
             {QStringLiteral("pause, resume"), QStringLiteral("stop"), QStringLiteral("unplug")})
            QTest::newRow(qPrintable(state.second + QStringLiteral(": ") + event))
                << state.first << event;
}

// A job is started while the controller cannot send it yet, and the event
// follows at once: a pause holds the job from its first byte (it never goes
// before the resume), a stop keeps all of it off the line, an unplug ends
// everything cleanly.
void TestJobSafety::requestInSubState()
{
    QFETCH(SubState, subState);
    QFETCH(QString, event);

    MessageLog log;
    log.swallow(QStringLiteral("Firmware Write Error"));
    log.swallow(QStringLiteral("Device Error Occurred"));
    QTemporaryDir images;
    Rig rig(subState == SubState::WaitingForGrant ? 'A' : 'B');
    QVERIFY(rig.ready());
    const QByteArray jobMark = "G0X9Y9";

    switch (subState) {
    case SubState::WaitingForGrant:
        rig.streaming([](SimStreaming &s) { s.autoGrant = false; });
        break;
    case SubState::BehindExchange:
        rig.withB([](SimFamilyB &b) {
            b.camera.periodMs = 0;
            b.camera.fixedPicture = SimCamera::lyingJpeg(64, 64);
            b.camera.pieces = 20;
            b.camera.pieceGapMs = 100;
        });
        rig.machine->setCameraOn(true);
        emit rig.machine->capture();
        QTRY_VERIFY(rig.sim->received().contains("C01"));
        rig.machine->setCameraOn(false);
        break;
    case SubState::SwitchingBack: {
        const QString controller = images.filePath(QStringLiteral("c.mot"));
        const QString module = images.filePath(QStringLiteral("m.bin"));
        QVERIFY(writeImages(controller, module));
        rig.withB([](SimFamilyB &b) {
            b.flash.faultStage = SimFlash::Announce;
            b.flash.fault = SimFlash::Refuse;
            // The switch back waits its whole time for an acknowledgement.
            b.ackModeSwitch = false;
        });
        QSignalSpy finished(rig.machine.get(), &Machine::firmwareUpdateFinished);
        QVERIFY(rig.machine->updateFirmware(controller, module));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QTRY_COMPARE(rig.machine->activity(), MachineActivity::Idle);
        break;
    }
    }

    rig.mark();
    rig.machine->start(QString::fromLatin1(jobMark));
    QCOMPARE(rig.machine->activity(), MachineActivity::Job);

    if (event == QLatin1String("unplug")) {
        rig.machine->pause(true);
        rig.sim->unplug();
        QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Disconnected, 10000);
        QVERIFY(!rig.machine->isPaused());
        QVERIFY(!rig.machine->isStatusSilent());
        QVERIFY(rig.sim->plugIn());
        rig.streaming([](SimStreaming &s) { s.autoGrant = true; });
        if (rig.family == 'B')
            rig.withB([](SimFamilyB &b) { b.ackModeSwitch = true; });
        QVERIFY(rig.ready());
        return;
    }

    if (event == QLatin1String("stop")) {
        rig.machine->stop();
        QTRY_VERIFY_WITH_TIMEOUT(rig.since().contains('!'), 10000);
        if (subState == SubState::WaitingForGrant)
            rig.streaming([](SimStreaming &s) { s.autoGrant = true; });
        QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Idle, 10000);
        QVERIFY(!rig.since().contains(jobMark));
        return;
    }

    // Pause at once, before anything of the job could go.
    rig.machine->pause(true);
    QVERIFY(rig.machine->isPaused());
    // The sub-state ends: room is granted, the picture is in, the line is back
    // in G-code mode.
    if (subState == SubState::WaitingForGrant) {
        rig.streaming([](SimStreaming &s) { s.autoGrant = true; });
        rig.sim->send(QByteArray(1, char(0x12)));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(rig.since().contains(GCodeModeByte), 10000);
    }
    // Held: nothing of the job goes while the window shows Resume.
    QTest::qWait(600);
    QVERIFY2(!rig.since().contains(jobMark), rig.since().toPercentEncoding().constData());
    QVERIFY(rig.machine->isPaused());
    QCOMPARE(rig.machine->activity(), MachineActivity::Job);

    rig.machine->pause(false);
    QTRY_VERIFY_WITH_TIMEOUT(rig.since().contains(jobMark), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Idle, 10000);
    QVERIFY(!rig.machine->isPaused());
}

void TestJobSafety::eventInPhase_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("event");

    for (const char *event : {"grant", "stop", "unplug"})
        QTest::newRow(qPrintable(QStringLiteral("waiting for a grant: %1").arg(event)))
            << "waiting for a grant" << event;
    for (const char *event : {"grant", "unplug"})
        QTest::newRow(qPrintable(QStringLiteral("stopping: %1").arg(event))) << "stopping" << event;
    for (const char *event : {"resume", "stop", "unplug", "safety report"})
        QTest::newRow(qPrintable(QStringLiteral("paused: %1").arg(event))) << "paused" << event;
    QTest::newRow("streaming: job done") << "streaming"
                                         << "job done";
}

// The controller's phase as the facade mirrors it, met by an event, against
// the real behaviour and a family-A machine answering its job lines with
// "^": the phase the machine is in, and where the event takes it.
void TestJobSafety::eventInPhase()
{
    QFETCH(QString, phase);
    QFETCH(QString, event);

    Rig rig('A');
    QVERIFY(rig.ready());
    QCOMPARE(rig.machine->controllerPhase(), ControllerPhase::AtRest);
    QSignalSpy stopped(rig.machine.get(), &Machine::jobStoppedForSafety);
    const auto phaseIs = [&rig](ControllerPhase expected) {
        return QTest::qWaitFor([&] { return rig.machine->controllerPhase() == expected; }, 10000);
    };
    const auto grant = [&rig] {
        rig.streaming([](SimStreaming &s) { s.autoGrant = true; });
        rig.sim->send(QByteArray(1, char(0x12)));
    };
    QString error;
    const QByteArray job = rasterJob(phase == QLatin1String("streaming") ? 200 : 20000);
    const QSharedPointer<const JobFile> file = JobFile::fromText(job, &error);
    QVERIFY(file);

    rig.mark();
    if (phase == QLatin1String("waiting for a grant") || phase == QLatin1String("stopping")) {
        rig.streaming([](SimStreaming &s) { s.autoGrant = false; });
        rig.machine->startFile(file);
        QVERIFY(phaseIs(ControllerPhase::WaitingForGrant));
        QCOMPARE(rig.machine->activity(), MachineActivity::Job);
        // What the grant the engine held took out; nothing more goes now.
        rig.mark();
        if (phase == QLatin1String("stopping")) {
            // The stop's "!" goes at once; its line end waits for room.
            rig.machine->stop();
            QVERIFY(phaseIs(ControllerPhase::Stopping));
            QCOMPARE(rig.machine->activity(), MachineActivity::Idle);
            QTRY_VERIFY(rig.since().contains('!'));
        }
    } else {
        rig.machine->startFile(file);
        QCOMPARE(rig.machine->activity(), MachineActivity::Job);
        if (phase == QLatin1String("paused")) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.since().size() > 4000, 10000);
            rig.machine->pause(true);
            QVERIFY(rig.machine->isPaused());
            // The phase stays: the text is held, not ended.
            QTRY_VERIFY(rig.machine->controllerPhase() == ControllerPhase::Streaming
                        || rig.machine->controllerPhase() == ControllerPhase::WaitingForGrant);
            QCOMPARE(rig.machine->activity(), MachineActivity::Job);
        }
    }

    if (event == QLatin1String("unplug")) {
        rig.sim->unplug();
        QVERIFY(phaseIs(ControllerPhase::Detached));
        QCOMPARE(rig.machine->activity(), MachineActivity::Disconnected);
        QVERIFY(!rig.machine->isPaused());
        QVERIFY(rig.sim->plugIn());
        rig.streaming([](SimStreaming &s) { s.autoGrant = true; });
        QVERIFY(rig.ready());
        QCOMPARE(rig.machine->controllerPhase(), ControllerPhase::AtRest);
        return;
    }
    if (event == QLatin1String("grant")) {
        grant();
        if (phase == QLatin1String("stopping")) {
            QVERIFY(phaseIs(ControllerPhase::AtRest));
            QVERIFY(!rig.since().contains("G1X"));
        } else {
            QTRY_VERIFY(rig.since().contains("G1X"));
            QCOMPARE(rig.machine->activity(), MachineActivity::Job);
            rig.machine->stop();
            QVERIFY(phaseIs(ControllerPhase::AtRest));
        }
        QCOMPARE(rig.machine->activity(), MachineActivity::Idle);
        return;
    }
    if (event == QLatin1String("stop")) {
        rig.machine->stop();
        QVERIFY(!rig.machine->isPaused());
        if (phase == QLatin1String("waiting for a grant")) {
            QVERIFY(phaseIs(ControllerPhase::Stopping));
            QVERIFY(!rig.since().contains("G1X"));
            grant();
        }
        QVERIFY(phaseIs(ControllerPhase::AtRest));
        QCOMPARE(rig.machine->activity(), MachineActivity::Idle);
        QCOMPARE(rig.since().count('!'), 1);
        return;
    }
    if (event == QLatin1String("resume")) {
        const int held = rig.since().size();
        rig.machine->pause(false);
        QVERIFY(!rig.machine->isPaused());
        QTRY_VERIFY(rig.since().size() > held + 4000);
        rig.machine->stop();
        QVERIFY(phaseIs(ControllerPhase::AtRest));
        return;
    }
    if (event == QLatin1String("safety report")) {
        // Paused, the engine writes nothing, status queries included: the
        // report is seen with the first query after the resume, which stops
        // the job.
        rig.streaming([](SimStreaming &s) { s.statusFlags = "C"; });
        rig.machine->pause(false);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 5000);
        QTRY_COMPARE(rig.since().count('!'), 1);
        QVERIFY(phaseIs(ControllerPhase::AtRest));
        QVERIFY(!rig.machine->isPaused());
        return;
    }
    // The job's end: every line answered, the head still.
    QVERIFY(event == QLatin1String("job done"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine->activity() == MachineActivity::Idle, 20000);
    QCOMPARE(rig.machine->controllerPhase(), ControllerPhase::AtRest);
    // The request-ready bytes go between any two bytes.
    QByteArray sent = rig.since();
    sent.replace(QByteArray(1, char(0x14)), QByteArray());
    QVERIFY(sent.endsWith(job.mid(job.lastIndexOf('\n', job.size() - 2) + 1))
            || sent.contains(job.mid(job.lastIndexOf('\n', job.size() - 2) + 1) + "?\n"));
    QCOMPARE(rig.since().count('!'), 0);
}

// A refused update leaves the line in command mode; the next job switches it
// back first and is then sent (before, it was shown as running for ever).
void TestJobSafety::refusedUpdateThenJob()
{
    MessageLog log;
    log.swallow(QStringLiteral("Firmware Write Error"));
    QTemporaryDir images;
    Rig rig('B');
    QVERIFY(rig.ready());
    const QString controller = images.filePath(QStringLiteral("c.mot"));
    const QString module = images.filePath(QStringLiteral("m.bin"));
    QVERIFY(writeImages(controller, module));
    rig.withB([](SimFamilyB &b) {
        b.flash.faultStage = SimFlash::Write;
        b.flash.fault = SimFlash::Refuse;
    });
    QSignalSpy finished(rig.machine.get(), &Machine::firmwareUpdateFinished);
    QVERIFY(rig.machine->updateFirmware(controller, module));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // The bytes of the update stay as they are: no switch back after it.
    const QByteArray afterUpdate = rig.sim->received().mid(rig.sim->received().lastIndexOf("U02"));
    QVERIFY(!afterUpdate.contains(GCodeModeByte));
    QCOMPARE(rig.withB([](SimFamilyB &b) { return b.mode(); }), SimFamilyB::CommandMode);

    rig.mark();
    rig.machine->start(QStringLiteral("G0X9Y9"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.since().contains("G0X9Y9"), 10000);
    const QByteArray sent = rig.since();
    QVERIFY(sent.indexOf(GCodeModeByte) >= 0);
    QVERIFY(sent.indexOf(GCodeModeByte) < sent.indexOf("G0X9Y9"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Idle, 10000);
}

// Framing is a maintenance move; the machine answers its lines as they enter
// its planner, long before the head has gone round. Start is refused until
// the head has stopped.
void TestJobSafety::frameThenStart()
{
    Rig rig('A');
    rig.streaming([](SimStreaming &s) {
        s.motion = true;
        s.rapidFeed = 3000;
        s.acceleration = 500;
    });
    QVERIFY(rig.ready());
    QSignalSpy refused(rig.machine.get(), &Machine::requestRefused);
    rig.mark();
    rig.machine->maintenance(QStringLiteral("G0X60Y0\nG0X60Y40\nG0X0Y40\nG0X0Y0"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.since().contains("G0X0Y0"), 5000);
    // All four lines in the planner: each takes over a second.
    QTRY_VERIFY(rig.moving());
    rig.machine->start(QStringLiteral("G1X5Y5S100"));
    QTRY_COMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).value<MachineRequest>(), MachineRequest::StartJob);
    QVERIFY(!rig.since().contains("G1X5Y5"));

    // While the head still frames, the machine is not at rest.
    while (rig.moving()) {
        QVERIFY(!rig.machine->allows(MachineRequest::StartJob));
        QTest::qWait(20);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Idle, 5000);
    rig.machine->start(QStringLiteral("G1X5Y5S100"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.since().contains("G1X5Y5"), 5000);
}

// The last byte has gone and been answered, but the head still works
// through what the machine holds: a chiller report then still stops the job.
void TestJobSafety::safetyReportAfterLastByte()
{
    Rig rig('B');
    rig.streaming([](SimStreaming &s) {
        s.motion = true;
        s.acceleration = 500;
    });
    QVERIFY(rig.ready());
    QSignalSpy stopped(rig.machine.get(), &Machine::jobStoppedForSafety);
    rig.mark();
    rig.machine->start(QStringLiteral("G1X80Y0S500F3000\nG1X80Y60\nG1X0Y0"));
    // The closing line of the camera machine's jobs is in: all is sent.
    QTRY_VERIFY_WITH_TIMEOUT(rig.since().contains("G30"), 5000);
    QTRY_VERIFY(rig.moving());
    rig.streaming([](SimStreaming &s) { s.statusFlags = "C"; });
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 5000);
    QTRY_VERIFY(rig.since().contains('!'));
    QVERIFY(rig.moving() || rig.since().contains('!'));
    QTRY_COMPARE(rig.machine->activity(), MachineActivity::Idle);
}

// A firmware that answers no status query while it works: the job goes on,
// and after 10 s the window hears that the machine's reports are not seen;
// Stop still works.
void TestJobSafety::unansweredStatusQueriesAreSaid()
{
    Rig rig('A');
    QVERIFY(rig.ready());
    rig.streaming([](SimStreaming &s) { s.ignoreStatusQueries = true; });
    QSignalSpy silence(rig.machine.get(), &Machine::statusSilenceChanged);
    QString error;
    const QSharedPointer<const JobFile> file = JobFile::fromText(rasterJob(20000), &error);
    QVERIFY(file);
    rig.machine->startFile(file);
    QTRY_COMPARE_WITH_TIMEOUT(silence.count(), 1, 20000);
    QCOMPARE(silence.at(0).at(0).toBool(), true);
    QVERIFY(rig.machine->isStatusSilent());
    QCOMPARE(rig.machine->activity(), MachineActivity::Job);
    QVERIFY(rig.machine->allows(MachineRequest::Stop));
    rig.mark();
    rig.machine->stop();
    QTRY_VERIFY(rig.since().contains('!'));
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Idle, 5000);
    QTRY_VERIFY(!rig.machine->isStatusSilent());
}

QTEST_MAIN(TestJobSafety)
#include "tst_jobsafety.moc"
