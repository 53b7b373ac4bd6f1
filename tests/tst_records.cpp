// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The value records, enumerations and the catalogue.
#include "model/firmresponse.h"
#include "model/machineconfig.h"
#include "model/machineinfo.h"
#include "model/machinestate.h"

#include <QMetaType>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

// Pins down the small records that pass between the threads of the program, and the tables that
// turn firmware and laser types into texts and back. The state tests fill a MachineState from a
// FirmResponse and check what setMachineState() and reset() change and what they leave. The thread
// test emits the records from a worker thread through connections made by name and waits on the
// test's event loop for them to arrive. The catalogue tests feed numbers and texts, valid and not,
// to MachineInfo and fix its fallbacks. The two declarations here let the enumerations serve as
// columns in the test tables.
Q_DECLARE_METATYPE(FirmType)
Q_DECLARE_METATYPE(LaserType)

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void freshStateIsDisconnectedAndSafe();
    void resetKeepsProcessStateAndResponse();
    void setMachineStateCopiesFlagsOnly();
    void machineConfigDefaults();
    void recordsCrossThreadsByName();

    void firmTexts_data();
    void firmTexts();
    void firmTypeLookup_data();
    void firmTypeLookup();
    void firmDisplayNameRoundTrip();
    void laserTexts_data();
    void laserTexts();
    void laserTypeLookup_data();
    void laserTypeLookup();
    void laserTypeList_data();
    void laserTypeList();
    void modelDefaults();
};

void TestRecords::freshStateIsDisconnectedAndSafe()
{
    const MachineState state;
    // Open has the value 0, so a state that was merely filled with zeros would pass for connected.
    // The port state needs a start value of its own.
    QVERIFY(!state.isConnect());
    QVERIFY(state.isSafety());
    QCOMPARE(state.getProcessState(), MachineState::Idle);
    QCOMPARE(state.connectionError(), NoConnectionError);
    QVERIFY(!state.isDoorOpen() && !state.isChillerOff() && !state.isLimitHit());
    QVERIFY(!state.isBufferOverFlow() && !state.isTransmissionError() && !state.isPowerOff());
    QVERIFY(!state.isCapturing());
    QVERIFY(state.machineName().isEmpty());
    // ready starts as true, unlike the fault and pause flags checked below, which start as false.
    QVERIFY(state.response().ready);
    QCOMPARE(state.response(), FirmResponse());

    const FirmResponse response;
    QVERIFY(response.ready);
    QVERIFY(!response.paused && !response.bufferOverFlow && !response.transmissionError);
    QVERIFY(!response.badNumberError && !response.commandLetterError && !response.unsupportedError);
    QVERIFY(!response.powerOff && !response.limitHit && !response.stopRequest);
    QVERIFY(!response.doorOpen && !response.chillerOff);
    QCOMPARE(response.x, 0.0);
    QCOMPARE(response.y, 0.0);
    QVERIFY(response.version.isEmpty() && response.machineName.isEmpty());
}

// Puts a value other than the default into the flags, port state, capturing, error and process
// state, then checks what reset() clears and what outlives it.
void TestRecords::resetKeepsProcessStateAndResponse()
{
    FirmResponse response;
    response.doorOpen = true;
    response.chillerOff = true;
    response.limitHit = true;
    response.bufferOverFlow = true;
    response.transmissionError = true;
    response.powerOff = true;
    response.x = 12.5;
    response.machineName = QStringLiteral("name");

    MachineState state;
    state.setMachineState(response);
    state.setProcessState(MachineState::Processing);
    state.setPortState(MachineState::Open);
    state.setCapturing(true);
    state.setConnectionError(FirmwareTooOld);

    // Clears what belongs to the connection: the flags, capturing, the port state and the error.
    // The process state and the last response stay.
    state.reset();

    QVERIFY(!state.isDoorOpen() && !state.isChillerOff() && !state.isLimitHit());
    QVERIFY(!state.isBufferOverFlow() && !state.isTransmissionError() && !state.isPowerOff());
    QVERIFY(!state.isCapturing());
    QVERIFY(!state.isConnect());
    QCOMPARE(state.connectionError(), NoConnectionError);
    QCOMPARE(state.getProcessState(), MachineState::Processing);
    // The state holds its flags apart from the stored response. After the reset
    // response().doorOpen is still true while isDoorOpen() says false, so the two must not be used
    // in place of each other.
    QCOMPARE(state.response(), response);
    // The machine's name comes from the response, which is why it outlives the reset as well.
    QCOMPARE(state.machineName(), QStringLiteral("name"));
}

void TestRecords::setMachineStateCopiesFlagsOnly()
{
    MachineState state;
    // The four values set here differ from those of a fresh state, so a response that wrongly
    // overwrote one of them would show below.
    state.setCapturing(true);
    state.setPortState(MachineState::Open);
    state.setProcessState(MachineState::Maintenance);
    state.setConnectionError(NoResponse);

    FirmResponse response;
    response.chillerOff = true;
    response.x = 3;
    state.setMachineState(response);

    QVERIFY(state.isChillerOff());
    // One raised flag, here the chiller's, is enough to make the state unsafe.
    QVERIFY(!state.isSafety());
    QVERIFY(state.isCapturing());
    QVERIFY(state.isConnect());
    QCOMPARE(state.getProcessState(), MachineState::Maintenance);
    QCOMPARE(state.connectionError(), NoResponse);
    // The response is stored along with the flags, so its position can be read back through
    // response().
    QCOMPARE(state.response().x, 3.0);

    // The streaming engine never fills the name, so a copy empties it.
    response.machineName = QStringLiteral("before");
    state.setMachineState(response);
    QCOMPARE(state.machineName(), QStringLiteral("before"));
    state.setMachineState(FirmResponse());
    QVERIFY(state.machineName().isEmpty());
}

// Also pins the numbers behind several enumerators. A new enumerator put in the middle of one of
// these lists would shift the later ones and fail here.
void TestRecords::machineConfigDefaults()
{
    const MachineConfig none;
    QCOMPARE(none.machineType, NoMachine);
    QCOMPARE(none.offset(), QPointF(0.0, 0.0));
    const MachineConfig pellum(Pellum);
    QCOMPARE(pellum.machineType, Pellum);
    QCOMPARE(pellum.offset(), QPointF(0.0, 0.0));

    QCOMPARE(int(Tarvik), 0);
    QCOMPARE(int(Pellum), 1);
    // The value for no machine comes after the real machines and is not 0, so a zeroed field would
    // read as Tarvik.
    QCOMPARE(int(NoMachine), 2);
    QCOMPARE(int(MachineState::Open), 0);
    QCOMPARE(int(MachineState::Closed), 1);
    QCOMPARE(int(MachineState::Maintenance), 3);
    QCOMPARE(int(FirmwareTooNew), 3);
    QCOMPARE(int(DataError), 2);
}

// A receiver on the test's thread for records emitted from another thread.
class RecordSink : public QObject
{
    Q_OBJECT
public:
    MachineState state;
    // Starts as NoMachine, so the comparison with the Pellum config at the end holds only if the
    // signal really arrived.
    MachineConfig config {NoMachine};
    CaptureError error = NoCaptureError;
    // Records which thread ran the slot, to prove that the call was queued over to the receiver's
    // thread and not made directly on the emitter's.
    QThread *stateThread = nullptr;
public slots:
    // The connection is made from the text of the signature, so the parameter's type must be
    // written as it is in SLOT() and in the signal.
    void onState(MachineState s)
    {
        state = s;
        stateThread = QThread::currentThread();
    }
    void onConfig(MachineConfig c) { config = c; }
    void onError(CaptureError e) { error = e; }
};

// Lives on the worker thread during the test. It has no parent, because Qt does not move an object
// with a parent to another thread.
class RecordSource : public QObject
{
    Q_OBJECT
signals:
    void stateOut(MachineState);
    void configOut(MachineConfig);
    void errorOut(CaptureError);
};

void TestRecords::recordsCrossThreadsByName()
{
    // A queued connection copies its arguments through the meta-type system and finds the types by
    // these names. Without the registration Qt prints a warning and the queued call is not
    // delivered.
    qRegisterMetaType<MachineState>("MachineState");
    qRegisterMetaType<MachineConfig>("MachineConfig");
    qRegisterMetaType<CaptureError>("CaptureError");
    QVERIFY(QMetaType::type("MachineState") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("MachineConfig") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("CaptureError") != QMetaType::UnknownType);

    // A default-constructed config in the meta-type system is MachineConfig(NoMachine).
    const QVariant defaultConfig(QMetaType::type("MachineConfig"), nullptr);
    QCOMPARE(defaultConfig.value<MachineConfig>(), MachineConfig(NoMachine));

    RecordSink sink;
    RecordSource source;
    QThread thread;
    // Connections left at their default type choose between a direct and a queued call at each
    // emit. Living on another thread is what makes these queued.
    source.moveToThread(&thread);
    // String-based connections are matched while the program runs, so a misspelt type compiles and
    // shows up only as a warning and a missing call.
    connect(&source, SIGNAL(stateOut(MachineState)), &sink, SLOT(onState(MachineState)));
    connect(&source, SIGNAL(configOut(MachineConfig)), &sink, SLOT(onConfig(MachineConfig)));
    connect(&source, SIGNAL(errorOut(CaptureError)), &sink, SLOT(onError(CaptureError)));
    thread.start();

    FirmResponse response;
    response.doorOpen = true;
    response.version = QStringLiteral("1.2");
    MachineState state;
    state.setMachineState(response);
    state.setPortState(MachineState::Open);
    state.setProcessState(MachineState::Processing);
    MachineConfig config(Pellum);
    config.setOffset(QPointF(5.0, -3.25));

    // Runs the lambda on the thread the source lives on, once its event loop takes it up. It
    // refers to the local records directly, so they must stay unchanged until the signals have
    // arrived.
    QMetaObject::invokeMethod(&source, [&] {
        emit source.stateOut(state);
        emit source.configOut(config);
        emit source.errorOut(DataError);
    });
    // Turns the event loop while it waits, which the queued calls need to be delivered. The error
    // is emitted last and calls queued for one receiver keep their order, so once it is here the
    // state and the config are too.
    QTRY_COMPARE(sink.error, DataError);
    QCOMPARE(sink.stateThread, QThread::currentThread());
    QVERIFY(sink.state.isDoorOpen());
    QVERIFY(sink.state.isConnect());
    QCOMPARE(sink.state.getProcessState(), MachineState::Processing);
    QCOMPARE(sink.state.response().version, QStringLiteral("1.2"));
    QCOMPARE(sink.config, config);

    // The thread has to have ended before its QThread object goes out of scope, since Qt aborts
    // the program when a running one is destroyed. quit() only asks the event loop to stop; wait()
    // blocks until it has.
    thread.quit();
    thread.wait();
}

void TestRecords::firmTexts_data()
{
    // The type is kept as a plain number so that rows can also hold values outside the
    // enumeration, such as 4 and -1.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("display");
    QTest::newRow("0") << 0 << "TarvikLaserMini"
                       << "TARVIK Laser Mini";
    QTest::newRow("1") << 1 << "TarvikLaserCo2"
                       << "TARVIK Laser CO2";
    QTest::newRow("2") << 2 << "TarvikLaserDS"
                       << "TARVIK Laser DS";
    // The name and the display text of this type have nothing in common, so one cannot be derived
    // from the other.
    QTest::newRow("3") << 3 << "VovereZarid"
                       << "Pellum Laser";
    // Values outside the range, above or below, get the texts of type 0 and not an empty string.
    QTest::newRow("out of range 4") << 4 << "TarvikLaserMini"
                                    << "TARVIK Laser Mini";
    QTest::newRow("out of range -1") << -1 << "TarvikLaserMini"
                                     << "TARVIK Laser Mini";
}

void TestRecords::firmTexts()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QFETCH(QString, display);
    QCOMPARE(MachineInfo::getFirmName(static_cast<FirmType>(value)), name);
    QCOMPARE(MachineInfo::getFirmDisplayName(static_cast<FirmType>(value)), display);
}

// Both the internal names and the display texts lead back to the type. Whatever matches neither
// falls back to TarvikLaserMini, so that answer alone does not tell a known name from an unknown
// one.
void TestRecords::firmTypeLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<FirmType>("type");
    QTest::newRow("TarvikLaserMini") << "TarvikLaserMini" << FirmType::TarvikLaserMini;
    QTest::newRow("TarvikLaserCo2") << "TarvikLaserCo2" << FirmType::TarvikLaserCo2;
    QTest::newRow("TarvikLaserDS") << "TarvikLaserDS" << FirmType::TarvikLaserDS;
    QTest::newRow("VovereZarid") << "VovereZarid" << FirmType::VovereZarid;
    QTest::newRow("display Mini") << "TARVIK Laser Mini" << FirmType::TarvikLaserMini;
    QTest::newRow("display CO2") << "TARVIK Laser CO2" << FirmType::TarvikLaserCo2;
    QTest::newRow("display DS") << "TARVIK Laser DS" << FirmType::TarvikLaserDS;
    QTest::newRow("display Pellum") << "Pellum Laser" << FirmType::VovereZarid;
    QTest::newRow("LasaurGrbl") << "LasaurGrbl" << FirmType::TarvikLaserMini;
    QTest::newRow("MolvaneMini") << "MolvaneMini" << FirmType::TarvikLaserMini;
    QTest::newRow("MolvaneCo2") << "MolvaneCo2" << FirmType::TarvikLaserMini;
    // This is also the text of the constant GrblFirstString_TarvikLaserCo2DS, yet as a name it is
    // not known here and takes the fallback, not the CO2 or the DS type.
    QTest::newRow("TarvikLaserCo2DS") << "TarvikLaserCo2DS" << FirmType::TarvikLaserMini;
    QTest::newRow("TarvikLaserNewCo2") << "TarvikLaserNewCo2" << FirmType::TarvikLaserMini;
    // Letter case counts, as this row and the next show. Neither spelling is taken for the type it
    // resembles.
    QTest::newRow("family B in capitals") << "VOVEREZARID" << FirmType::TarvikLaserMini;
    QTest::newRow("other case") << "tarviklaserco2" << FirmType::TarvikLaserMini;
    QTest::newRow("empty") << "" << FirmType::TarvikLaserMini;
    // The whole text has to match; a known name with something after it does not count.
    QTest::newRow("longer word") << "VovereZarid2" << FirmType::TarvikLaserMini;
}

void TestRecords::firmTypeLookup()
{
    QFETCH(QString, name);
    QFETCH(FirmType, type);
    QCOMPARE(MachineInfo::getFirmType(name), type);
}

// Going from type to display text to type has to end where it began. That works because the four
// display texts differ from one another, which is not so for the laser heads.
void TestRecords::firmDisplayNameRoundTrip()
{
    for (int value = 0; value <= 3; ++value) {
        const QString display = MachineInfo::getFirmDisplayName(static_cast<FirmType>(value));
        QCOMPARE(MachineInfo::getFirmDisplayName(MachineInfo::getFirmType(display)), display);
        QCOMPARE(int(MachineInfo::getFirmType(display)), value);
    }
}

void TestRecords::laserTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("display");
    QTest::newRow("0") << 0 << "TARVIK_DL1_6W"
                       << "1.6W";
    QTest::newRow("1") << 1 << "TARVIK_DL3_5W"
                       << "3.5W";
    QTest::newRow("2") << 2 << "TARVIK_CO2L_FCO2"
                       << "FCO2";
    QTest::newRow("3") << 3 << "TARVIK_CO2L_FDS"
                       << "FDS";
    // Types 4 and 5 show the same display texts as 0 and 1. Only the internal name tells them
    // apart.
    QTest::newRow("4") << 4 << "PELLUM_DL1_6W"
                       << "1.6W";
    QTest::newRow("5") << 5 << "PELLUM_DL3_5W"
                       << "3.5W";
    // Out of range falls back to the texts of head 0, in the same way as for the firmware types.
    QTest::newRow("out of range 7") << 7 << "TARVIK_DL1_6W"
                                    << "1.6W";
    QTest::newRow("out of range -2") << -2 << "TARVIK_DL1_6W"
                                     << "1.6W";
}

void TestRecords::laserTexts()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QFETCH(QString, display);
    QCOMPARE(MachineInfo::getLaserName(static_cast<LaserType>(value)), name);
    QCOMPARE(MachineInfo::getLaserDisplayName(static_cast<LaserType>(value)), display);
}

void TestRecords::laserTypeLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<LaserType>("type");
    QTest::newRow("TARVIK_DL1_6W") << "TARVIK_DL1_6W" << LaserType::TARVIK_DL1_6W;
    QTest::newRow("TARVIK_DL3_5W") << "TARVIK_DL3_5W" << LaserType::TARVIK_DL3_5W;
    QTest::newRow("TARVIK_CO2L_FCO2") << "TARVIK_CO2L_FCO2" << LaserType::TARVIK_CO2L_FCO2;
    QTest::newRow("TARVIK_CO2L_FDS") << "TARVIK_CO2L_FDS" << LaserType::TARVIK_CO2L_FDS;
    QTest::newRow("PELLUM_DL1_6W") << "PELLUM_DL1_6W" << LaserType::PELLUM_DL1_6W;
    QTest::newRow("PELLUM_DL3_5W") << "PELLUM_DL3_5W" << LaserType::PELLUM_DL3_5W;
    // Two heads share this display text and the lookup returns the TARVIK one. To get a PELLUM
    // head back, look it up by its internal name.
    QTest::newRow("1.6W") << "1.6W" << LaserType::TARVIK_DL1_6W;
    QTest::newRow("3.5W") << "3.5W" << LaserType::TARVIK_DL3_5W;
    QTest::newRow("FCO2") << "FCO2" << LaserType::TARVIK_CO2L_FCO2;
    QTest::newRow("FDS") << "FDS" << LaserType::TARVIK_CO2L_FDS;
    // The display text is FDS; in lower case it is unknown and gives the fallback head.
    QTest::newRow("lower case") << "fds" << LaserType::TARVIK_DL1_6W;
    QTest::newRow("unknown") << "10W" << LaserType::TARVIK_DL1_6W;
}

void TestRecords::laserTypeLookup()
{
    QFETCH(QString, name);
    QFETCH(LaserType, type);
    QCOMPARE(MachineInfo::getLaserType(name), type);
}

void TestRecords::laserTypeList_data()
{
    QTest::addColumn<int>("firm");
    QTest::addColumn<QList<int>>("lasers");
    // The numbers are those of LaserType, so 0 and 1 here are the 1.6W and 3.5W heads of the
    // TARVIK family. The order within a list counts as well.
    QTest::newRow("Mini") << 0 << QList<int> {0, 1};
    QTest::newRow("CO2") << 1 << QList<int> {2};
    QTest::newRow("DS") << 2 << QList<int> {3};
    QTest::newRow("Pellum") << 3 << QList<int> {4, 5};
    // Unlike the text functions, the list has no fallback: an unknown firmware type gets no heads
    // at all, so callers must cope with an empty list.
    QTest::newRow("out of range 4") << 4 << QList<int>();
    QTest::newRow("out of range -1") << -1 << QList<int>();
}

void TestRecords::laserTypeList()
{
    QFETCH(int, firm);
    QFETCH(QList<int>, lasers);
    QList<int> got;
    // Turned into plain numbers so that the result can be compared with the column and a mismatch
    // can be traced to the numbers in the table.
    for (LaserType type : MachineInfo::getLaserTypeList(static_cast<FirmType>(firm)))
        got << int(type);
    QCOMPARE(got, lasers);
    // The family-B heads' display texts map back to the family-A heads.
    QCOMPARE(MachineInfo::getLaserType(MachineInfo::getLaserDisplayName(LaserType::PELLUM_DL1_6W)),
             LaserType::TARVIK_DL1_6W);
}

// Fixes the start values of each model as pairs, where the order of the two numbers matters: (300,
// 230) is not (230, 300).
void TestRecords::modelDefaults()
{
    QCOMPARE(TarvikLaserMini::DefaultWorkArea, qMakePair(300, 230));
    QCOMPARE(TarvikLaserMini::DefaultDriverPower, qMakePair(400, 800));
    QCOMPARE(TarvikLaserCO2::DefaultWorkArea, qMakePair(600, 440));
    QCOMPARE(TarvikLaserCO2::DefaultDriverPower, qMakePair(400, 980));
    QCOMPARE(TarvikLaserDS::DefaultWorkArea, qMakePair(1050, 630));
    QCOMPARE(TarvikLaserDS::DefaultDriverPower, qMakePair(400, 980));
    QCOMPARE(VovereZarid::DefaultWorkArea, qMakePair(300, 198));
    QCOMPARE(VovereZarid::DefaultDriverPower, qMakePair(400, 800));
    // The default driver powers above run from 400 to 980 and so lie within these two limits. A
    // change to either side has to keep it that way.
    QCOMPARE(MachineInfo::MinDriverPower, 200);
    QCOMPARE(MachineInfo::MaxDriverPower, 1200);
    // Compared letter by letter, because getFirmType() tells texts apart by case too. The second
    // constant equals a name it knows, the first does not.
    QCOMPARE(MachineInfo::GrblFirstString_TarvikLaserCo2DS, QStringLiteral("TarvikLaserCo2DS"));
    QCOMPARE(MachineInfo::GrblFirstString_VovereZarid, QStringLiteral("VovereZarid"));
}

// Creates a QCoreApplication, which is enough for the queued signals and needs no display. The moc
// include after it is required because classes with Q_OBJECT are declared in this source file.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
