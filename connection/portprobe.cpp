// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "connection/portprobe.h"

#include "connection/connectionlog.h"
#include "connection/device.h"
#include "connection/portdiagnoser.h"
#include "diagnostics/machinedebug.h"
#include "model/pellumprotocol.h"

#include <QTimer>

PortProbe::PortProbe(Device *device, const SerialPortEntry &port, Family family, QObject *parent)
    : QObject(parent)
    , serialDevice(device)
    , portEntry(port)
    , probedFamily(family)
    , timer(new QTimer(this))
{
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &PortProbe::waitOver);
}

bool PortProbe::start()
{
    setLine();
    if (portEntry.isVirtual())
        serialDevice->setPortName(portEntry.portName);
    else
        serialDevice->setPort(portEntry.info);
    if (!serialDevice->open(QIODevice::ReadWrite)) {
        openDiagnosis = PortDiagnoser::openFailure(
            portEntry.isVirtual() ? portEntry.portName : portEntry.info.systemLocation(),
            serialDevice->error(), serialDevice->errorString());
        MachineDebug::failed(QStringLiteral("@Device port open failed ") + portEntry.description);
        state = Done;
        ending = OpenFailed;
        return false;
    }
    clock.start();
    connect(serialDevice, &QIODevice::readyRead, this, &PortProbe::onReadyRead);
    connect(serialDevice, &QIODevice::bytesWritten, this, &PortProbe::onBytesWritten);
    connect(serialDevice, &QSerialPort::errorOccurred, this, &PortProbe::onError);
    connect(serialDevice, &QIODevice::aboutToClose, this, &PortProbe::onAboutToClose);
    if (probedFamily == Tarvik) {
        // The machine greets by itself when its port opens.
        awaitInput(BannerAnswer, TarvikBannerWaitMs);
    } else {
        // Written as it is: the guarded write is for a port already in use.
        serialDevice->write(&PellumProtocol::GCodeModeChar, 1);
        awaitWritten(SwitchWritten, PellumSwitchWriteWaitMs);
    }
    return true;
}

void PortProbe::abort()
{
    if (aborted)
        return;
    aborted = true;
    timer->stop();
    state = Done;
    QObject::disconnect(serialDevice, nullptr, this, nullptr);
    if (serialDevice->isOpen()) {
        serialDevice->flush();
        serialDevice->close();
    }
}

void PortProbe::setLine()
{
    serialDevice->setBaudRate(probedFamily == Tarvik ? TarvikBaudRate : PellumBaudRate,
                              QSerialPort::AllDirections);
    serialDevice->setDataBits(QSerialPort::Data8);
    serialDevice->setParity(QSerialPort::NoParity);
    serialDevice->setStopBits(QSerialPort::OneStop);
    serialDevice->setFlowControl(QSerialPort::NoFlowControl);
}

// A wait whose condition already holds, or whose port is lost, is over at
// once, as the port's blocking waits would return at once.
void PortProbe::awaitWritten(State next, int timeoutMs)
{
    state = next;
    if (serialDevice->bytesToWrite() == 0 || serialDevice->isRemoved())
        waitOver();
    else
        timer->start(timeoutMs);
}

void PortProbe::awaitInput(State next, int timeoutMs)
{
    state = next;
    // Bytes that came while the request was being written are the answer.
    if (serialDevice->bytesAvailable() > 0 || serialDevice->isRemoved())
        waitOver();
    else
        timer->start(timeoutMs);
}

void PortProbe::waitOver()
{
    timer->stop();
    switch (state) {
    case SwitchWritten:
        awaitInput(SwitchAnswer, PellumAnswerWaitMs);
        break;
    case SwitchAnswer:
        takeSwitchAnswer();
        break;
    case RequestWritten:
        awaitInput(BannerAnswer, PellumAnswerWaitMs);
        break;
    case BannerAnswer:
        takeBanner();
        break;
    case Idle:
    case Done:
        break;
    }
}

// Whatever answered the switch; a missing acknowledgement is only noted, and
// the banner is asked for all the same.
void PortProbe::takeSwitchAnswer()
{
    const QByteArray answer = serialDevice->readAll();
    if (!answer.contains(PellumProtocol::AckChar)) {
        qCDebug(connectionLog) << "cannot change to command mode";
        qCDebug(connectionLog).noquote()
            << PellumProtocol::switchFailure(PellumProtocol::CommandModeChar);
    }
    // What a foreign device sent, whichever request it answered.
    received = QByteArray(answer).replace(PellumProtocol::AckChar, QByteArray());
    serialDevice->safeWrite("~\n@\n");
    // The guarded write closes a port it finds lost, which ended the probe.
    if (state == Done)
        return;
    awaitWritten(RequestWritten, PellumRequestWriteWaitMs);
}

void PortProbe::takeBanner()
{
    const QByteArray bytes = serialDevice->read(BannerReadSize);
    received += bytes;
    recognised = probedFamily == Tarvik ? BannerParser::parseTarvikBanner(bytes)
                                        : BannerParser::parsePellumBanner(bytes);
    if (!recognised.isRecognised()) {
        finish(Refused);
        return;
    }
    serialDevice->setGrblName(recognised.grblName);
    serialDevice->setVersionString(recognised.versionString);
    finish(Identified);
}

void PortProbe::finish(Outcome outcome)
{
    end(outcome);
    if (outcome != Identified) {
        serialDevice->flush();
        serialDevice->close();
    }
}

void PortProbe::end(Outcome outcome)
{
    timer->stop();
    state = Done;
    ending = outcome;
    // An identified machine's input is its behaviour's from now on.
    QObject::disconnect(serialDevice, nullptr, this, nullptr);
    QMetaObject::invokeMethod(this, &PortProbe::reportFinished, Qt::QueuedConnection);
}

void PortProbe::reportFinished()
{
    if (!aborted)
        emit finished();
}

void PortProbe::onReadyRead()
{
    heard = true;
    if (state == SwitchAnswer || state == BannerAnswer)
        waitOver();
}

void PortProbe::onBytesWritten()
{
    if ((state == SwitchWritten || state == RequestWritten) && serialDevice->bytesToWrite() == 0)
        waitOver();
}

// A lost port ends the wait under way; the device marked it removed as the
// error came (its own handler runs first).
void PortProbe::onError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::NoError && serialDevice->isRemoved())
        waitOver();
}

// Closed under the probe, by the guarded write finding the port lost: the
// dialogue is over and the port needs no closing.
void PortProbe::onAboutToClose()
{
    if (state != Done)
        end(Refused);
}
