// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The controller's state machine on its own: every phase met by every event
// the behaviour feeds it, with the phase, the activity the windows see and
// the held pause that follow. (tst_jobsafety runs the same sub-states against
// the real behaviour and the simulator.)
#include "behavior/controllerstate.h"

#include <QtTest>

using Phase = ControllerState::Phase;

namespace {

// The phases a machine can be found in, each reached by the events that lead
// there; "paused" rows hold a pause besides.
ControllerState reached(const QString &name)
{
    ControllerState s;
    const bool paused = name.endsWith(QLatin1String(", paused"));
    const QString phase = paused ? name.left(name.size() - 8) : name;
    if (phase == QLatin1String("at rest")) {
    } else if (phase == QLatin1String("streaming")) {
        s.textQueued(MachineActivity::Job);
    } else if (phase == QLatin1String("waiting for a grant")) {
        s.textQueued(MachineActivity::Job);
        s.grantAwaited(true);
    } else if (phase == QLatin1String("sent")) {
        s.textQueued(MachineActivity::Job);
        s.textWritten();
    } else if (phase == QLatin1String("stopping")) {
        s.textQueued(MachineActivity::Job);
        s.textQueued(MachineActivity::Idle);
    } else if (phase == QLatin1String("behind an exchange")) {
        s.exchangeBegun(MachineActivity::Capture);
        s.waitingRequests() << ControllerState::Waiting(MachineRequest::StartJob, "G0X1");
    } else if (phase == QLatin1String("switching back")) {
        s.modeSwitched(true);
        s.switchBackBegun();
        s.waitingRequests() << ControllerState::Waiting(MachineRequest::StartJob, "G0X1");
    } else if (phase == QLatin1String("updating")) {
        s.updateBegun();
    } else {
        qFatal("no such phase");
    }
    if (paused)
        s.pauseRequested(true);
    return s;
}

void apply(ControllerState &s, const QString &event)
{
    if (event == QLatin1String("pause"))
        s.pauseRequested(true);
    else if (event == QLatin1String("resume"))
        s.pauseRequested(false);
    else if (event == QLatin1String("stop"))
        s.textQueued(MachineActivity::Idle);
    else if (event == QLatin1String("unplug"))
        s.detach();
    else if (event == QLatin1String("job done")) {
        s.textWritten();
        s.workDone();
    } else if (event == QLatin1String("grant"))
        s.grantAwaited(false);
    else if (event == QLatin1String("exchange done"))
        s.exchangeDone();
    else if (event == QLatin1String("update refused")) {
        // The update left the line in command mode.
        s.modeSwitched(true);
        s.updateDone();
    } else
        qFatal("no such event");
}

} // namespace

class TestControllerState : public QObject
{
    Q_OBJECT

private slots:
    void phaseMeetsEvent_data();
    void phaseMeetsEvent();
    void waitingRequestsLeadTheActivity();
    void maintenanceWaitsForTheLine();
    void fileJobOnlyWhileItWorks();
    void continuousCaptureMeetsEvent_data();
    void continuousCaptureMeetsEvent();
    void cameraRunMeetsEvent_data();
    void cameraRunMeetsEvent();
    void cameraRunEndsTheCameraLoop();
};

void TestControllerState::phaseMeetsEvent_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("event");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<MachineActivity>("activity");
    QTest::addColumn<bool>("paused");

    const auto row = [](const char *from, const char *event, Phase phase, MachineActivity activity,
                        bool paused) {
        QTest::newRow(qPrintable(QStringLiteral("%1 × %2").arg(from, event)))
            << QString::fromLatin1(from) << QString::fromLatin1(event) << phase << activity
            << paused;
    };
    const auto J = MachineActivity::Job;
    const auto I = MachineActivity::Idle;
    const auto D = MachineActivity::Disconnected;

    row("at rest", "pause", Phase::AtRest, I, true);
    row("at rest", "stop", Phase::Stopping, I, false);
    row("at rest", "unplug", Phase::Detached, D, false);
    row("at rest", "job done", Phase::AtRest, I, false);
    row("at rest", "grant", Phase::AtRest, I, false);

    row("streaming", "pause", Phase::Streaming, J, true);
    row("streaming", "stop", Phase::Stopping, I, false);
    row("streaming", "unplug", Phase::Detached, D, false);
    row("streaming", "job done", Phase::AtRest, I, false);
    row("streaming", "grant", Phase::Streaming, J, false);
    row("streaming", "exchange done", Phase::Streaming, J, false);

    row("streaming, paused", "resume", Phase::Streaming, J, false);
    row("streaming, paused", "stop", Phase::Stopping, I, false);
    row("streaming, paused", "unplug", Phase::Detached, D, false);
    row("streaming, paused", "grant", Phase::Streaming, J, true);

    row("waiting for a grant", "grant", Phase::Streaming, J, false);
    row("waiting for a grant", "pause", Phase::WaitingForGrant, J, true);
    row("waiting for a grant", "stop", Phase::Stopping, I, false);
    row("waiting for a grant", "unplug", Phase::Detached, D, false);
    row("waiting for a grant, paused", "grant", Phase::Streaming, J, true);
    row("waiting for a grant, paused", "resume", Phase::WaitingForGrant, J, false);

    // Every byte out: the job runs until every line is answered and the head stands.
    row("sent", "grant", Phase::Sent, J, false);
    row("sent", "pause", Phase::Sent, J, true);
    row("sent", "stop", Phase::Stopping, I, false);
    row("sent", "job done", Phase::AtRest, I, false);
    row("sent", "unplug", Phase::Detached, D, false);
    // The work's end ends the pause: nothing is left to hold.
    row("sent, paused", "job done", Phase::AtRest, I, false);

    row("stopping", "job done", Phase::AtRest, I, false);
    row("stopping", "pause", Phase::Stopping, I, true);
    row("stopping", "grant", Phase::Stopping, I, false);
    row("stopping", "unplug", Phase::Detached, D, false);
    row("stopping", "stop", Phase::Stopping, I, false);

    // The job waits behind the exchange: the windows see it as running.
    row("behind an exchange", "pause", Phase::Exchange, J, true);
    row("behind an exchange", "exchange done", Phase::AtRest, J, false);
    row("behind an exchange", "unplug", Phase::Detached, D, false);
    row("behind an exchange", "job done", Phase::Exchange, J, false);
    row("behind an exchange, paused", "exchange done", Phase::AtRest, J, true);

    row("switching back", "pause", Phase::SwitchingBack, J, true);
    row("switching back", "exchange done", Phase::AtRest, J, false);
    row("switching back", "unplug", Phase::Detached, D, false);
    row("switching back, paused", "exchange done", Phase::AtRest, J, true);

    row("updating", "update refused", Phase::AtRest, I, false);
    row("updating", "pause", Phase::Updating, MachineActivity::FirmwareUpdate, true);
    row("updating", "job done", Phase::Updating, MachineActivity::FirmwareUpdate, false);
    row("updating", "unplug", Phase::Detached, D, false);
}

void TestControllerState::phaseMeetsEvent()
{
    QFETCH(QString, from);
    QFETCH(QString, event);
    QFETCH(Phase, phase);
    QFETCH(MachineActivity, activity);
    QFETCH(bool, paused);

    ControllerState s = reached(from);
    apply(s, event);
    QCOMPARE(ControllerState::phaseName(s.phase()), ControllerState::phaseName(phase));
    QCOMPARE(int(s.activity()), int(activity));
    QCOMPARE(s.isPaused(), paused);
    if (event == QLatin1String("unplug")) {
        QVERIFY(s.waitingRequests().isEmpty());
        // Nothing brings a detached controller back.
        apply(s, QStringLiteral("pause"));
        s.textQueued(MachineActivity::Job);
        QCOMPARE(s.phase(), Phase::Detached);
        QVERIFY(!s.isPaused());
    }
    if (event == QLatin1String("update refused")) {
        // The next text has to switch the line back first.
        QVERIFY(s.inCommandMode());
        QVERIFY(!s.lineTaken());
    }
}

// What waits for the line is what the machine does next, until a stop
// behind it.
void TestControllerState::waitingRequestsLeadTheActivity()
{
    ControllerState s;
    s.exchangeBegun(MachineActivity::Capture);
    QCOMPARE(s.activity(), MachineActivity::Capture);
    s.waitingRequests() << ControllerState::Waiting(MachineRequest::ReadOffset);
    QCOMPARE(s.activity(), MachineActivity::OffsetExchange);
    s.waitingRequests() << ControllerState::Waiting(MachineRequest::Maintenance, "G0X1");
    QCOMPARE(s.activity(), MachineActivity::Maintenance);
    s.waitingRequests() << ControllerState::Waiting(MachineRequest::Stop, "!");
    QCOMPARE(s.activity(), MachineActivity::Capture);
    s.waitingRequests() << ControllerState::Waiting(MachineRequest::StartJob, "G0X1");
    QCOMPARE(s.activity(), MachineActivity::Job);
}

// A maintenance text waits while another text (or the stop) is going out,
// not while the head finishes one that is all out; a job or a stop takes
// the place of the texts that waited.
void TestControllerState::maintenanceWaitsForTheLine()
{
    ControllerState s;
    QVERIFY(!s.lineBusy());
    s.textQueued(MachineActivity::Maintenance);
    QVERIFY(s.lineBusy());
    s.waitingTexts() << QStringLiteral("G0X1");
    QCOMPARE(s.activity(), MachineActivity::Maintenance);
    s.textWritten();
    QVERIFY(!s.lineBusy());
    QCOMPARE(s.activity(), MachineActivity::Maintenance);
    s.workDone();
    // Still waiting: the behaviour hands it on at its next tick.
    QCOMPARE(s.activity(), MachineActivity::Maintenance);
    s.textQueued(MachineActivity::Idle);
    QVERIFY(s.waitingTexts().isEmpty());
    QVERIFY(s.lineBusy());
    s.textWritten();
    QCOMPARE(s.phase(), Phase::AtRest);
    QCOMPARE(s.activity(), MachineActivity::Idle);
}

void TestControllerState::fileJobOnlyWhileItWorks()
{
    ControllerState s;
    s.textQueued(MachineActivity::Job, true);
    QVERIFY(s.isFileJob());
    QCOMPARE(s.workingActivity(), MachineActivity::Job);
    s.textWritten();
    QVERIFY(s.isFileJob());
    s.workDone();
    QVERIFY(!s.isFileJob());
    QCOMPARE(s.workingActivity(), MachineActivity::Idle);
    s.textQueued(MachineActivity::Job, true);
    s.textQueued(MachineActivity::Idle);
    QVERIFY(!s.isFileJob());
}

void TestControllerState::continuousCaptureMeetsEvent_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<MachineActivity>("before");
    QTest::addColumn<QString>("event");
    QTest::addColumn<MachineActivity>("activity");
    QTest::addColumn<bool>("continuous");

    const auto row = [](const char *from, MachineActivity before, const char *event,
                        MachineActivity activity, bool continuous) {
        QTest::newRow(qPrintable(QStringLiteral("%1 × %2").arg(from, event)))
            << QString::fromLatin1(from) << before << QString::fromLatin1(event) << activity
            << continuous;
    };
    const auto C = MachineActivity::Capture;
    const auto J = MachineActivity::Job;
    const auto M = MachineActivity::Maintenance;
    const auto I = MachineActivity::Idle;
    const auto D = MachineActivity::Disconnected;

    // A text asked for ends the loop, whether it goes out, waits or is
    // refused; so does an unplug.
    row("at rest", C, "job", J, false);
    row("at rest", C, "job refused", I, false);
    row("at rest", C, "maintenance", M, false);
    row("at rest", C, "stop", I, false);
    row("at rest", C, "unplug", D, false);
    // Its own pictures and a pause (refused by the windows) leave it on.
    row("at rest", C, "picture", C, true);
    row("at rest", C, "pause", C, true);
    // Switched on while a job runs, the loop takes over once it is done.
    row("streaming", J, "job done", C, true);
    row("streaming", J, "stop", I, false);
    row("streaming", J, "unplug", D, false);
    // A maintenance text that waits for the stop going out ends it too.
    row("stopping", C, "maintenance", M, false);
    row("stopping", C, "job done", C, true);
    row("updating", MachineActivity::FirmwareUpdate, "unplug", D, false);
}

void TestControllerState::continuousCaptureMeetsEvent()
{
    QFETCH(QString, from);
    QFETCH(MachineActivity, before);
    QFETCH(QString, event);
    QFETCH(MachineActivity, activity);
    QFETCH(bool, continuous);

    ControllerState s = reached(from);
    s.continuousCaptureRequested(true);
    QVERIFY(s.isContinuousCapture());
    QCOMPARE(int(s.activity()), int(before));
    const auto requested = [&s](MachineActivity kind) {
        s.textRequested();
        if (kind == MachineActivity::Maintenance && s.lineBusy())
            s.waitingTexts() << QStringLiteral("G0X1");
        else
            s.textQueued(kind);
    };
    if (event == QLatin1String("job"))
        requested(MachineActivity::Job);
    else if (event == QLatin1String("maintenance"))
        requested(MachineActivity::Maintenance);
    else if (event == QLatin1String("stop"))
        requested(MachineActivity::Idle);
    else if (event == QLatin1String("job refused"))
        s.textRequested();
    else if (event == QLatin1String("picture")) {
        s.exchangeBegun(MachineActivity::Capture);
        s.exchangeDone();
    } else
        apply(s, event);
    QCOMPARE(int(s.activity()), int(activity));
    QCOMPARE(s.isContinuousCapture(), continuous);
    if (event == QLatin1String("unplug")) {
        // Nothing switches the camera of a detached controller on again.
        s.continuousCaptureRequested(true);
        QVERIFY(!s.isContinuousCapture());
        QCOMPARE(s.activity(), MachineActivity::Disconnected);
    }
}

QTEST_MAIN(TestControllerState)
#include "tst_controllerstate.moc"

void TestControllerState::cameraRunMeetsEvent_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("event");
    QTest::addColumn<MachineActivity>("activity");
    QTest::addColumn<bool>("on");
    // Why the run ended, as told to its owner; empty when it did not end
    // or its owner ended it.
    QTest::addColumn<QString>("ended");
    // A request judged afterwards, and why it is refused (empty: it goes).
    QTest::addColumn<QString>("ask");
    QTest::addColumn<QString>("refusal");

    const auto row = [](const char *from, const char *event, MachineActivity activity, bool on,
                        const QString &ended, const char *ask, const QString &refusal) {
        QTest::newRow(qPrintable(QStringLiteral("%1 × %2, then %3").arg(from, event, ask)))
            << QString::fromLatin1(from) << QString::fromLatin1(event) << activity << on << ended
            << QString::fromLatin1(ask) << refusal;
    };
    const auto R = MachineActivity::CameraRun;
    const auto I = MachineActivity::Idle;
    const auto D = MachineActivity::Disconnected;
    const QString goes;
    const QString measuring = QStringLiteral("the camera is measuring (a test)");
    const QString moving
        = QStringLiteral("the head is still moving (a maintenance move is running)");
    const QString ended = QStringLiteral("the camera run has ended");
    const QString stopped = QStringLiteral("Stop was pressed");
    const QString lost = QStringLiteral("the machine was disconnected");

    // The windows' requests are refused with the run's clause, but Stop.
    row("run", "nothing", R, true, goes, "window maintenance", measuring);
    row("run", "nothing", R, true, goes, "window job", measuring);
    row("run", "nothing", R, true, goes, "window picture", measuring);
    row("run", "nothing", R, true, goes, "window pause", measuring);
    row("run", "nothing", R, true, goes, "window offset read", measuring);
    row("run", "nothing", R, true, goes, "window firmware", measuring);
    row("run", "nothing", R, true, goes, "window stop", goes);
    // The run's own go by what it does beneath.
    row("run", "nothing", R, true, goes, "own maintenance", goes);
    row("run", "nothing", R, true, goes, "own job", goes);
    row("run", "nothing", R, true, goes, "own picture", goes);
    row("run moving", "nothing", R, true, goes, "own maintenance", goes);
    row("run moving", "nothing", R, true, goes, "own job", moving);
    row("run moving", "nothing", R, true, goes, "own picture", moving);
    row("run moving", "move done", R, true, goes, "own job", goes);
    // Stop and unplug end it; its later requests are refused.
    row("run", "stop", I, false, stopped, "own maintenance", ended);
    row("run", "stop", I, false, stopped, "window maintenance", goes);
    row("run moving", "stop", I, false, stopped, "own picture", ended);
    row("run", "unplug", D, false, lost, "own picture", QStringLiteral("no machine is connected"));
    row("run moving", "unplug", D, false, lost, "window stop",
        QStringLiteral("no machine is connected"));
    // A refusal of its own request ends it with the reason.
    row("run", "own request refused", I, false, QStringLiteral("the chiller is off"), "own job",
        ended);
    // Its owner ends it without a word.
    row("run", "owner ends", I, false, goes, "window job", goes);
    row("run moving", "owner ends", MachineActivity::Maintenance, false, goes, "window maintenance",
        goes);
    // Hand moves: the windows' maintenance goes meanwhile, nothing else.
    row("run", "hand moves on", R, true, goes, "window maintenance", goes);
    row("run", "hand moves on", R, true, goes, "window job", measuring);
    row("run", "hand moves on", R, true, goes, "window picture", measuring);
    row("run moving", "hand moves on", R, true, goes, "window maintenance", goes);
    row("run, hand moves", "hand moves off", R, true, goes, "window maintenance", measuring);
    row("run, hand moves", "stop", I, false, stopped, "window maintenance", goes);
    // Ended and begun again, the new run allows no hand moves.
    row("run, hand moves", "owner ends, begun again", R, true, goes, "window maintenance",
        measuring);
    // Hand moves asked for with no run on change nothing.
    row("no run", "hand moves on", I, false, goes, "window maintenance", goes);
    row("no run", "owner ends", I, false, goes, "window job", goes);
    row("no run", "nothing", I, false, goes, "own maintenance", ended);
}

void TestControllerState::cameraRunMeetsEvent()
{
    QFETCH(QString, from);
    QFETCH(QString, event);
    QFETCH(MachineActivity, activity);
    QFETCH(bool, on);
    QFETCH(QString, ended);
    QFETCH(QString, ask);
    QFETCH(QString, refusal);

    ControllerState s;
    if (from != QLatin1String("no run"))
        s.cameraRunBegun(QStringLiteral("a test"));
    if (from == QLatin1String("run moving"))
        s.textQueued(MachineActivity::Maintenance);
    if (from == QLatin1String("run, hand moves"))
        s.handMovesRequested(true);

    if (event == QLatin1String("move done")) {
        s.textWritten();
        s.workDone();
    } else if (event == QLatin1String("stop")) {
        s.stopRequested();
        s.textQueued(MachineActivity::Idle);
    } else if (event == QLatin1String("unplug")) {
        s.detach();
    } else if (event == QLatin1String("own request refused")) {
        s.cameraRunEnded(QStringLiteral("the chiller is off"));
    } else if (event == QLatin1String("owner ends")) {
        s.cameraRunEnded();
    } else if (event == QLatin1String("owner ends, begun again")) {
        s.cameraRunEnded();
        s.cameraRunBegun(QStringLiteral("a test"));
    } else if (event == QLatin1String("hand moves on")) {
        s.handMovesRequested(true);
    } else if (event == QLatin1String("hand moves off")) {
        s.handMovesRequested(false);
    } else if (event != QLatin1String("nothing")) {
        qFatal("no such event");
    }

    QCOMPARE(int(s.activity()), int(activity));
    QCOMPARE(s.isCameraRunOn(), on);
    QString told;
    QCOMPARE(s.takeRunEnd(&told), !ended.isEmpty());
    QCOMPARE(told, ended);
    // An end is told once.
    QVERIFY(!s.takeRunEnd(&told));

    const bool own = ask.startsWith(QLatin1String("own "));
    const QString what = ask.mid(ask.indexOf(QLatin1Char(' ')) + 1);
    const QHash<QString, MachineRequest> requests {
        {QStringLiteral("maintenance"), MachineRequest::Maintenance},
        {QStringLiteral("job"), MachineRequest::StartJob},
        {QStringLiteral("picture"), MachineRequest::Capture},
        {QStringLiteral("pause"), MachineRequest::Pause},
        {QStringLiteral("offset read"), MachineRequest::ReadOffset},
        {QStringLiteral("firmware"), MachineRequest::UpdateFirmware},
        {QStringLiteral("stop"), MachineRequest::Stop}};
    QVERIFY(requests.contains(what));
    QCOMPARE(s.refusal(requests.value(what), own), refusal);
}

// A run switches the main window's camera loop off, as a job does, and the
// loop cannot come back while it is on.
void TestControllerState::cameraRunEndsTheCameraLoop()
{
    ControllerState s;
    s.continuousCaptureRequested(true);
    QCOMPARE(s.activity(), MachineActivity::Capture);
    s.cameraRunBegun(QStringLiteral("a test"));
    QVERIFY(!s.isContinuousCapture());
    s.continuousCaptureRequested(true);
    QVERIFY(!s.isContinuousCapture());
    QCOMPARE(s.activity(), MachineActivity::CameraRun);
    s.cameraRunEnded();
    QCOMPARE(s.activity(), MachineActivity::Idle);
    s.continuousCaptureRequested(true);
    QCOMPARE(s.activity(), MachineActivity::Capture);
}
