// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// One thing at a time: what the connected machine is doing decides which
// request may go, the facade says why one may not, the behaviour refuses what
// arrives too late, and nothing refused reaches the line. Run against the real
// facade on a simulated family-B machine, each state brought about for real.
#include "machine/machine.h"
#include "messagelog.h"
#include "simcamera.h"
#include "simfamilyb.h"
#include "simports.h"
#include "srecordwriter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>

namespace {

using Settings = std::function<void(SimFamilyB &)>;

const QList<MachineRequest> AllRequests {
    MachineRequest::StartJob,    MachineRequest::Stop,          MachineRequest::Pause,
    MachineRequest::Maintenance, MachineRequest::Capture,       MachineRequest::ReadOffset,
    MachineRequest::WriteOffset, MachineRequest::UpdateFirmware};

// Bytes of each request as the simulated machine would receive them.
QByteArray wireMark(MachineRequest request)
{
    switch (request) {
    case MachineRequest::StartJob:
        return "G0X9Y9";
    case MachineRequest::Maintenance:
        return "G0X8Y8";
    case MachineRequest::Capture:
        return "C01";
    case MachineRequest::ReadOffset:
        return "G14";
    case MachineRequest::WriteOffset:
        return "P06";
    case MachineRequest::UpdateFirmware:
        return "U01";
    case MachineRequest::Stop:
    case MachineRequest::Pause:
        break;
    }
    return QByteArray();
}

// A family-B machine on a simulated port, the facade connected to it, and
// firmware images to update it with.
struct Rig
{
    explicit Rig(const Settings &settings = Settings())
    {
        auto personality = std::make_unique<SimFamilyB>();
        if (settings)
            settings(*personality);
        sim = ports.add(std::move(personality), SimPorts::FamilyBDescription);
        const SRecordWriter::Regions image {{0x08004000, SRecordWriter::randomBytes(2048, 1)}};
        controller = images.filePath(QStringLiteral("controller.mot"));
        module = images.filePath(QStringLiteral("module.bin"));
        write(controller, SRecordWriter::sRecordImage(image));
        write(module, SRecordWriter::randomBytes(3000, 2));
        machine = std::make_unique<Machine>();
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Connected, switched to G-code mode, at rest.
    bool ready()
    {
        return sim
            && QTest::qWaitFor(
                   [this] {
                       return machine->activity() == MachineActivity::Idle
                           && sim->received().contains(char(0x11));
                   },
                   15000);
    }
    template<typename Fn>
    auto with(Fn fn)
    {
        return sim->with<SimFamilyB>(fn);
    }
    // What the machine received after the setup, without the flow-control
    // bytes the engine sends on its own.
    QByteArray receivedSince() const { return sim->received().mid(mark); }
    void markReceived() { mark = sim->received().size(); }

    // Sends the request the way a client that skipped the check would.
    void sendRaw(MachineRequest request)
    {
        switch (request) {
        case MachineRequest::StartJob:
            machine->start(QStringLiteral("G0X9Y9"));
            break;
        case MachineRequest::Stop:
            machine->stop();
            break;
        case MachineRequest::Pause:
            machine->pause(true);
            break;
        case MachineRequest::Maintenance:
            machine->maintenance(QStringLiteral("G0X8Y8"));
            break;
        case MachineRequest::Capture:
            emit machine->capture();
            break;
        case MachineRequest::ReadOffset:
            emit machine->loadMachineConfig();
            break;
        case MachineRequest::WriteOffset: {
            MachineConfig config(Pellum);
            config.setOffset(QPointF(1, 2));
            emit machine->setMachineConfig(config);
            break;
        }
        case MachineRequest::UpdateFirmware:
            emit machine->firmwareUpdateFrom(controller, module);
            break;
        }
    }

    SimPorts ports;
    SimMachine *sim = nullptr;
    QTemporaryDir images;
    QString controller;
    QString module;
    std::unique_ptr<Machine> machine;
    int mark = 0;
};

// How each state is brought about, and how long it lasts: long enough for
// every request to be tried while it does.
struct State
{
    Settings settings;
    std::function<void(Rig &)> enter;
    // What shows on the line once the behaviour has taken it.
    QByteArray onTheLine;
};

State stateOf(MachineActivity activity)
{
    switch (activity) {
    case MachineActivity::Job:
        // Grants come only from the test: the job waits behind its resume
        // character for good.
        return {[](SimFamilyB &b) { b.streaming.autoGrant = false; },
                [](Rig &rig) { rig.machine->start(QStringLiteral("G0X1Y1")); }, "~"};
    case MachineActivity::Maintenance:
        return {[](SimFamilyB &b) { b.streaming.autoGrant = false; },
                [](Rig &rig) { rig.machine->maintenance(QStringLiteral("G0X2Y2")); }, "~"};
    case MachineActivity::Capture:
        // The picture trickles in for about ten seconds.
        return {[](SimFamilyB &b) {
                    b.camera.periodMs = 0;
                    b.camera.pieces = 50;
                    b.camera.pieceGapMs = 200;
                },
                [](Rig &rig) {
                    rig.machine->setCameraOn(true);
                    emit rig.machine->capture();
                },
                "C01"};
    case MachineActivity::OffsetExchange:
        // Every reply byte a third of a second after the one before.
        return {[](SimFamilyB &b) { b.offsets.replyByteGapMs = 350; },
                [](Rig &rig) { emit rig.machine->loadMachineConfig(); }, "G14"};
    case MachineActivity::FirmwareUpdate:
        return {[](SimFamilyB &b) { b.flash.replyDelayMs = 1500; },
                [](Rig &rig) { QVERIFY(rig.machine->updateFirmware(rig.controller, rig.module)); },
                "U01"};
    case MachineActivity::CameraRun:
        // The run's own move waits behind its resume character for good.
        return {[](SimFamilyB &b) { b.streaming.autoGrant = false; },
                [](Rig &rig) {
                    QVERIFY(rig.machine->beginCameraRun(QStringLiteral("a test")));
                    rig.machine->runMaintenance(QStringLiteral("G0X2Y2"));
                },
                "~"};
    case MachineActivity::Idle:
    case MachineActivity::Disconnected:
        break;
    }
    return {};
}

} // namespace

class TestActivity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rules_data();
    void rules();
    void cameraOffDuringJob();
    void cameraLoopKeptByTheMachine();
    void unplugInEveryState_data();
    void unplugInEveryState();
    void oldBehaviourLetsGoOfThePort();
    void cameraRunThroughTheFacade();
};

void TestActivity::initTestCase()
{
    qRegisterMetaType<MachineActivity>("MachineActivity");
    qRegisterMetaType<MachineRequest>("MachineRequest");
}

void TestActivity::rules_data()
{
    QTest::addColumn<MachineActivity>("activity");
    // The reason each request is refused for, in the order of AllRequests;
    // empty where it may go.
    QTest::addColumn<QStringList>("refusals");

    const QString none;
    const QString noJob = QStringLiteral("no job is running");
    const QString job = QStringLiteral("a job is running");
    const QString moving
        = QStringLiteral("the head is still moving (a maintenance move is running)");
    const QString camera = QStringLiteral("the camera is capturing");
    const QString offset = QStringLiteral("the origin offset is being read or written");
    const QString update = QStringLiteral("firmware update in progress");
    const QString updateStop = QStringLiteral(
        "firmware update in progress; stopping it half way could leave the controller unusable");
    const QString gone = QStringLiteral("no machine is connected");

    QTest::newRow("Disconnected") << MachineActivity::Disconnected
                                  << QStringList {gone, gone, gone, gone, gone, gone, gone, gone};
    QTest::newRow("Idle") << MachineActivity::Idle
                          << QStringList {none, none, noJob, none, none, none, none, none};
    QTest::newRow("Job") << MachineActivity::Job
                         << QStringList {job, none, none, job, job, job, job, job};
    QTest::newRow("Maintenance") << MachineActivity::Maintenance
                                 << QStringList {moving, none,   none,   none,
                                                 moving, moving, moving, moving};
    QTest::newRow("Capture") << MachineActivity::Capture
                             << QStringList {none, none, noJob, none, none, camera, camera, camera};
    QTest::newRow("Offset exchange")
        << MachineActivity::OffsetExchange
        << QStringList {offset, none, noJob, offset, offset, none, none, offset};
    QTest::newRow("Firmware update")
        << MachineActivity::FirmwareUpdate
        << QStringList {update, updateStop, update, update, update, update, update, update};
    // Only Stop of the windows' requests goes during a camera run.
    const QString run = QStringLiteral("the camera is measuring (a test)");
    QTest::newRow("Camera run") << MachineActivity::CameraRun
                                << QStringList {run, none, run, run, run, run, run, run};
}

// The facade's answer for every request in every state, and for every request
// it refuses: sent anyway (as a client that skipped the check would), it is
// refused again where it arrives, with the same reason, and nothing of it
// reaches the line.
void TestActivity::rules()
{
    QFETCH(MachineActivity, activity);
    QFETCH(QStringList, refusals);

    MessageLog log;
    log.swallow(QStringLiteral("Refused to"));
    if (activity == MachineActivity::Disconnected) {
        SimPorts noPorts;
        Machine machine;
        QCOMPARE(machine.activity(), MachineActivity::Disconnected);
        for (int i = 0; i < AllRequests.size(); ++i)
            QCOMPARE(machine.refusal(AllRequests.at(i)), refusals.at(i));
        return;
    }

    const State state = stateOf(activity);
    Rig rig(state.settings);
    QVERIFY(rig.ready());
    QSignalSpy changes(rig.machine.get(), &Machine::activityChanged);
    if (state.enter) {
        rig.markReceived();
        state.enter(rig);
        QTRY_VERIFY_WITH_TIMEOUT(rig.receivedSince().contains(state.onTheLine), 10000);
    }
    QCOMPARE(rig.machine->activity(), activity);
    if (activity != MachineActivity::Idle) {
        QVERIFY(!changes.isEmpty());
        QCOMPARE(changes.last().at(0).value<MachineActivity>(), activity);
    }

    for (int i = 0; i < AllRequests.size(); ++i)
        QCOMPARE(rig.machine->refusal(AllRequests.at(i)), refusals.at(i));

    QSignalSpy refused(rig.machine.get(), &Machine::requestRefused);
    QSignalSpy jobTexts(rig.machine.get(), &Machine::sendGCode);
    rig.markReceived();
    QList<MachineRequest> sent;
    for (int i = 0; i < AllRequests.size(); ++i) {
        const MachineRequest request = AllRequests.at(i);
        // Pausing is not refused on the way: the facade resumes the engine
        // ahead of every text it sends, whatever is going on.
        if (refusals.at(i).isEmpty() || request == MachineRequest::Pause)
            continue;
        rig.sendRaw(request);
        sent << request;
    }
    // During the update the requests wait behind it and are refused at its
    // end.
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), sent.size(), 30000);
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(refused.at(i).at(0).value<MachineRequest>(), sent.at(i));
        QCOMPARE(refused.at(i).at(1).toString(), refusals.at(AllRequests.indexOf(sent.at(i))));
    }
    const QByteArray line = rig.receivedSince();
    for (const MachineRequest request : sent)
        if (!wireMark(request).isEmpty())
            QVERIFY2(!line.contains(wireMark(request)), wireMark(request).constData());
    // Not even a stop goes towards a machine whose flash is being written.
    if (activity == MachineActivity::FirmwareUpdate)
        QCOMPARE(jobTexts.count(), 0);
}

// The camera stays off while a job runs: the capture button is no way round
// that, a request sent anyway puts no command-mode byte on the line, and a
// job started while the camera runs switches it off.
void TestActivity::cameraOffDuringJob()
{
    MessageLog log;
    log.swallow(QStringLiteral("Refused to"));
    Rig rig([](SimFamilyB &b) {
        b.streaming.autoGrant = false;
        b.camera.periodMs = 0;
        b.camera.pieces = 20;
        b.camera.pieceGapMs = 100;
    });
    QVERIFY(rig.ready());

    // The camera on, a picture under way: a job starts and the camera goes
    // off; the picture under way ends first, then the job follows.
    rig.machine->setCameraOn(true);
    emit rig.machine->capture();
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim->received().contains("C01"), 10000);
    QCOMPARE(rig.machine->activity(), MachineActivity::Capture);
    QSignalSpy captured(rig.machine.get(), &Machine::captured);
    rig.markReceived();
    rig.machine->start(QStringLiteral("G0X1Y1"));
    QVERIFY(!rig.machine->isCameraOn());
    QCOMPARE(rig.machine->activity(), MachineActivity::Job);
    QTRY_COMPARE_WITH_TIMEOUT(captured.count(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.receivedSince().contains('~'), 5000);
    // The job's resume went out in G-code mode, after the switch back.
    const QByteArray afterStart = rig.receivedSince();
    QVERIFY(afterStart.indexOf(char(0x11)) < afterStart.indexOf('~'));

    // While it runs, a capture asked for anyway is refused and the line
    // stays in G-code mode.
    QSignalSpy refused(rig.machine.get(), &Machine::requestRefused);
    rig.markReceived();
    QCOMPARE(rig.machine->refusal(MachineRequest::Capture), QStringLiteral("a job is running"));
    emit rig.machine->capture();
    QTRY_COMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(1).toString(), QStringLiteral("a job is running"));
    QVERIFY(!rig.receivedSince().contains(char(0x13)));
    QVERIFY(!rig.receivedSince().contains("C01"));
}

// The camera loop is kept on the machine's thread: the window sees it at
// once, the machine refuses what the loop forbids, and a maintenance move
// ends it there too, so it stays off once the move is over.
void TestActivity::cameraLoopKeptByTheMachine()
{
    MessageLog log;
    log.swallow(QStringLiteral("Refused to"));
    Rig rig;
    QVERIFY(rig.ready());
    QSignalSpy refused(rig.machine.get(), &Machine::requestRefused);

    rig.machine->setCameraOn(true);
    QVERIFY(rig.machine->isCameraOn());
    QCOMPARE(rig.machine->activity(), MachineActivity::Capture);
    rig.markReceived();
    rig.sendRaw(MachineRequest::ReadOffset);
    QTRY_COMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(1).toString(), QStringLiteral("the camera is capturing"));
    QVERIFY(!rig.receivedSince().contains(wireMark(MachineRequest::ReadOffset)));
    QVERIFY(rig.machine->isCameraOn());
    QCOMPARE(rig.machine->activity(), MachineActivity::Capture);

    rig.machine->setCameraOn(false);
    QVERIFY(!rig.machine->isCameraOn());
    QCOMPARE(rig.machine->activity(), MachineActivity::Idle);
    rig.machine->setCameraOn(true);
    QCOMPARE(rig.machine->activity(), MachineActivity::Capture);

    QSignalSpy changes(rig.machine.get(), &Machine::activityChanged);
    rig.machine->maintenance(QStringLiteral("G0X8Y8"));
    QVERIFY(!rig.machine->isCameraOn());
    QCOMPARE(rig.machine->activity(), MachineActivity::Maintenance);
    QTRY_VERIFY_WITH_TIMEOUT(rig.receivedSince().contains(wireMark(MachineRequest::Maintenance)),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Idle, 10000);
    QVERIFY(!rig.machine->isCameraOn());
    for (const QList<QVariant> &change : qAsConst(changes))
        QVERIFY(change.at(0).value<MachineActivity>() != MachineActivity::Capture);
}

void TestActivity::unplugInEveryState_data()
{
    QTest::addColumn<MachineActivity>("activity");
    QTest::newRow("Idle") << MachineActivity::Idle;
    QTest::newRow("Job") << MachineActivity::Job;
    QTest::newRow("Maintenance") << MachineActivity::Maintenance;
    QTest::newRow("Capture") << MachineActivity::Capture;
    QTest::newRow("Offset exchange") << MachineActivity::OffsetExchange;
    QTest::newRow("Firmware update") << MachineActivity::FirmwareUpdate;
    QTest::newRow("Camera run") << MachineActivity::CameraRun;
}

// Unplugged in any state the machine ends Disconnected, and plugged in again
// it starts clean: at rest, and a camera exchange runs to its end.
void TestActivity::unplugInEveryState()
{
    QFETCH(MachineActivity, activity);

    MessageLog log;
    log.swallow(QStringLiteral("Device Error Occurred"));
    log.swallow(QStringLiteral("Firmware Write Error"));
    log.swallow(QStringLiteral("offset"));
    const State state = stateOf(activity);
    Rig rig(state.settings);
    QVERIFY(rig.ready());
    if (state.enter) {
        rig.markReceived();
        state.enter(rig);
        QTRY_VERIFY_WITH_TIMEOUT(rig.receivedSince().contains(state.onTheLine), 10000);
        QCOMPARE(rig.machine->activity(), activity);
    }

    QSignalSpy runEnds(rig.machine.get(), &Machine::cameraRunEnded);
    rig.sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.machine->activity(), MachineActivity::Disconnected, 10000);
    QVERIFY(!rig.machine->isConnected());
    QVERIFY(!rig.machine->isCameraOn());
    // A camera run's owner hears of the loss, once.
    QVERIFY(!rig.machine->isCameraRunOn());
    QCOMPARE(runEnds.count(), activity == MachineActivity::CameraRun ? 1 : 0);
    if (!runEnds.isEmpty())
        QCOMPARE(runEnds.at(0).at(0).toString(), Machine::RunLostReason);
    for (const MachineRequest request : AllRequests)
        QCOMPARE(rig.machine->refusal(request), QStringLiteral("no machine is connected"));

    // Back, with a camera that answers at once: a small picture of its own
    // rather than the chart, whose encoding on first use can outlast the
    // program's wait for the size field in a sanitizer build.
    rig.with([](SimFamilyB &b) {
        b.camera.fixedPicture = SimCamera::lyingJpeg(16, 16);
        b.streaming.autoGrant = true;
        b.camera.pieces = 1;
        b.offsets.replyByteGapMs = 0;
        b.flash.replyDelayMs = 0;
    });
    QVERIFY(rig.sim->plugIn());
    QVERIFY(rig.ready());
    QSignalSpy captured(rig.machine.get(), &Machine::captured);
    emit rig.machine->capture();
    QTRY_COMPARE_WITH_TIMEOUT(captured.count(), 1, 10000);
    QCOMPARE(captured.at(0).at(1).value<CaptureError>(), NoCaptureError);
    QTRY_COMPARE(rig.machine->activity(), MachineActivity::Idle);
}

// Once its port has closed, a behaviour never touches it again, even before
// the GUI thread has let it go: with the GUI thread busy from the unplug
// until well after the machine is back, nothing but the observer's probe and
// then the new behaviour's switch to G-code mode goes to the line.
void TestActivity::oldBehaviourLetsGoOfThePort()
{
    MessageLog log;
    log.swallow(QStringLiteral("Device Error Occurred"));
    Rig rig;
    QVERIFY(rig.ready());
    // A status query or two has gone out: the engine holds a grant.
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim->received().contains("?\n"), 5000);
    const int opens = rig.sim->openCount();

    rig.sim->unplug();
    QDeadlineTimer deadline(10000);
    while (rig.sim->isPeerOpen() && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY(rig.sim->plugIn());
    rig.sim->clearReceived();
    deadline.setRemainingTime(10000);
    while (!rig.sim->received().contains("@\n") && !deadline.hasExpired())
        QThread::msleep(5);
    // An old behaviour still ticking would query the status within a second.
    QThread::msleep(1500);

    QTRY_VERIFY_WITH_TIMEOUT(rig.machine->isConnected(), 10000);
    const QByteArray request("~\n@\n");
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.sim->received().indexOf(char(0x11), rig.sim->received().indexOf(request)) > 0, 10000);
    const QByteArray received = rig.sim->received();
    const int after = received.indexOf(request) + request.size();
    QCOMPARE(received.mid(after, received.indexOf(char(0x11), after) - after), QByteArray());
    QCOMPARE(rig.sim->openCount(), opens + 1);
}

QTEST_MAIN(TestActivity)
#include "tst_activity.moc"

// A camera run through the facade against the simulated machine: it ends
// the camera loop, its own moves and pictures go, the windows' are refused
// with its name and never reach the line (until hand moves are allowed),
// and Stop ends it for good.
void TestActivity::cameraRunThroughTheFacade()
{
    MessageLog log;
    log.swallow(QStringLiteral("Refused to"));
    Rig rig([](SimFamilyB &b) {
        b.camera.fixedPicture = SimCamera::lyingJpeg(16, 16);
        b.camera.pieces = 1;
    });
    QVERIFY(rig.ready());
    Machine &machine = *rig.machine;
    QSignalSpy refused(&machine, &Machine::requestRefused);
    QSignalSpy ends(&machine, &Machine::cameraRunEnded);
    QSignalSpy captured(&machine, &Machine::captured);

    machine.setCameraOn(true);
    QVERIFY(machine.beginCameraRun(QStringLiteral("a bed scan")));
    QVERIFY(machine.isCameraRunOn());
    QVERIFY(!machine.isCameraOn());
    QCOMPARE(machine.activity(), MachineActivity::CameraRun);
    // Not two at once.
    QVERIFY(!machine.beginCameraRun(QStringLiteral("another")));
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(1).toString(),
             QStringLiteral("the camera is measuring (a bed scan)"));

    rig.markReceived();
    machine.runMaintenance(QStringLiteral("G0X3Y3"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.receivedSince().contains("G0X3Y3"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(machine.runActivity(), MachineActivity::Idle, 10000);
    machine.runCapture();
    QTRY_COMPARE_WITH_TIMEOUT(captured.count(), 1, 10000);
    QCOMPARE(captured.at(0).at(1).value<CaptureError>(), NoCaptureError);
    QTRY_COMPARE_WITH_TIMEOUT(machine.runActivity(), MachineActivity::Idle, 10000);
    QCOMPARE(machine.activity(), MachineActivity::CameraRun);

    // Another window's requests, whether it asked first or not.
    const QString measuring = QStringLiteral("the camera is measuring (a bed scan)");
    QCOMPARE(machine.refusal(MachineRequest::Maintenance), measuring);
    QCOMPARE(machine.refusal(MachineRequest::StartJob), measuring);
    QCOMPARE(machine.refusal(MachineRequest::Capture), measuring);
    QVERIFY(machine.allows(MachineRequest::Stop));
    refused.clear();
    rig.markReceived();
    machine.maintenance(QStringLiteral("G0X8Y8"));
    machine.start(QStringLiteral("G0X9Y9"));
    emit machine.capture();
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 3, 10000);
    for (const QList<QVariant> &r : qAsConst(refused))
        QCOMPARE(r.at(1).toString(), measuring);
    QVERIFY(machine.isCameraRunOn());

    // Hand moves: the windows' moves go, nothing else does.
    QSignalSpy hands(&machine, &Machine::handMovesChanged);
    machine.allowHandMoves(true);
    QCOMPARE(hands.count(), 1);
    QVERIFY(machine.allows(MachineRequest::Maintenance));
    QCOMPARE(machine.refusal(MachineRequest::StartJob), measuring);
    machine.maintenance(QStringLiteral("G0X7Y7"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.receivedSince().contains("G0X7Y7"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(machine.runActivity(), MachineActivity::Idle, 10000);
    const QByteArray line = rig.receivedSince();
    QVERIFY(!line.contains("G0X8Y8"));
    QVERIFY(!line.contains("G0X9Y9"));
    QVERIFY(!line.contains("C01"));
    machine.allowHandMoves(false);
    QCOMPARE(machine.refusal(MachineRequest::Maintenance), measuring);

    // Stop from any window ends it; its later requests are refused.
    machine.stop();
    QCOMPARE(ends.count(), 1);
    QCOMPARE(ends.at(0).at(0).toString(), Machine::RunStoppedReason);
    QVERIFY(!machine.isCameraRunOn());
    refused.clear();
    rig.markReceived();
    machine.runMaintenance(QStringLiteral("G0X6Y6"));
    QCOMPARE(refused.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(machine.activity(), MachineActivity::Idle, 10000);
    QVERIFY(!rig.receivedSince().contains("G0X6Y6"));
    // Begun again at once after a stop the machine has not yet taken: the
    // old run's end, told late, leaves the new one on; its move goes.
    QVERIFY(machine.beginCameraRun(QStringLiteral("a bed scan")));
    machine.stop();
    QCOMPARE(ends.count(), 2);
    QVERIFY(machine.beginCameraRun(QStringLiteral("a bed scan")));
    machine.runMaintenance(QStringLiteral("G0X5Y5"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.receivedSince().contains("G0X5Y5"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(machine.runActivity(), MachineActivity::Idle, 10000);
    QVERIFY(machine.isCameraRunOn());
    QCOMPARE(ends.count(), 2);
    // Ended by its owner: an empty reason, the machine free.
    machine.endCameraRun();
    QCOMPARE(ends.count(), 3);
    QCOMPARE(ends.at(2).at(0).toString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(machine.activity(), MachineActivity::Idle, 10000);
    QVERIFY(machine.allows(MachineRequest::StartJob));
    // A text of its own that breaks the job text rules ends it, saying why.
    QVERIFY(machine.beginCameraRun(QStringLiteral("a bed scan")));
    QSignalSpy badText(&machine, &Machine::jobRefused);
    rig.markReceived();
    machine.runStart(QStringLiteral("G0X4Y4\n!"));
    QCOMPARE(badText.count(), 1);
    QCOMPARE(ends.count(), 4);
    QCOMPARE(ends.at(3).at(0).toString(), badText.at(0).at(0).toString());
    QVERIFY(!machine.isCameraRunOn());
    QTRY_COMPARE_WITH_TIMEOUT(machine.activity(), MachineActivity::Idle, 10000);
    QVERIFY(!rig.receivedSince().contains("G0X4Y4"));
}
