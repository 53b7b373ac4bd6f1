// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/commandexchange.h"

#include "behavior/behaviorlog.h"
#include "behavior/replyline.h"

#include "connection/device.h"
#include "model/pellumprotocol.h"

#include <QTimer>

CommandExchange::CommandExchange(Device *device, char commandModeChar, char gcodeModeChar,
                                 QObject *parent)
    : QObject(parent)
    , device(device)
    , commandModeChar(commandModeChar)
    , gcodeModeChar(gcodeModeChar)
    , timer(new QTimer(this))
{
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &CommandExchange::onTimeout);
}

CommandExchange::~CommandExchange()
{
    if (stage != NotStarted && stage != Done)
        QObject::disconnect(device, nullptr, this, nullptr);
}

void CommandExchange::begin()
{
    if (stage != NotStarted)
        return;
    connect(device, &QIODevice::readyRead, this, &CommandExchange::onInput);
    switchMode(commandModeChar, SwitchingIn);
}

void CommandExchange::abandon()
{
    if (stage == Done)
        return;
    // The outcome was settled before the port went; only the switch back is
    // left out.
    if (stage == SwitchingOut) {
        complete();
        return;
    }
    stage = Done;
    timer->stop();
    QObject::disconnect(device, nullptr, this, nullptr);
    abandoned();
    emit finished();
}

void CommandExchange::switchToGCodeMode()
{
    if (stage != NotStarted)
        return;
    connect(device, &QIODevice::readyRead, this, &CommandExchange::onInput);
    switchMode(gcodeModeChar, SwitchingOut);
}

void CommandExchange::commandModeReached()
{
    end();
}

void CommandExchange::fieldRead(const QByteArray &, bool)
{
    end();
}

void CommandExchange::rawRead(const QByteArray &) { }

void CommandExchange::rawSilence() { }

void CommandExchange::abandoned() { }

void CommandExchange::send(const char *command)
{
    if (stage != Done)
        device->safeWrite(command);
}

void CommandExchange::expectField(const QByteArray &fieldTerminators, int maxLength, int idleLimit)
{
    if (stage == Done)
        return;
    stage = Field;
    field.clear();
    terminators = fieldTerminators;
    fieldMaxLength = maxLength;
    idleLimitMs = idleLimit;
    timer->start(idleLimitMs);
    process();
}

void CommandExchange::expectRaw(int silenceMs)
{
    if (stage == Done)
        return;
    stage = Raw;
    idleLimitMs = silenceMs;
    timer->start(idleLimitMs);
    process();
}

void CommandExchange::end(std::function<void()> then)
{
    if (stage == Done)
        return;
    afterEnd = std::move(then);
    // A port lost meanwhile takes no switch byte.
    if (!device->isOpen()) {
        complete();
        return;
    }
    switchMode(gcodeModeChar, SwitchingOut);
}

void CommandExchange::switchMode(char modeChar, Stage switching)
{
    stage = switching;
    input.clear();
    // The event loop writes the byte out at once; waiting for that here
    // would read the line behind the port's back.
    device->write(&modeChar, 1);
    timer->start(SwitchAckWaitMs);
    // What the port already holds raises no new readyRead.
    if (device->bytesAvailable() > 0)
        onInput();
}

void CommandExchange::onInput()
{
    if (stage == NotStarted || stage == Done)
        return;
    const QByteArray bytes = device->safeReadAll();
    // The guarded read closes a lost port, which abandons the exchange.
    if (stage == Done || bytes.isEmpty())
        return;
    input += bytes;
    // Idle and silence limits count from the last byte.
    if (stage == Field || stage == Raw)
        timer->start(idleLimitMs);
    process();
}

void CommandExchange::onTimeout()
{
    switch (stage) {
    case SwitchingIn:
    case SwitchingOut:
        switchDone(false);
        break;
    case Field:
        // The machine cannot answer before our own bytes have gone out.
        if (device->bytesToWrite() > 0)
            timer->start(idleLimitMs);
        else
            finishField(false);
        break;
    case Raw:
        timer->start(idleLimitMs);
        rawSilence();
        break;
    case NotStarted:
    case Between:
    case Done:
        break;
    }
}

void CommandExchange::process()
{
    // A subclass's answer to a field may ask for the next one; the loop
    // below then goes on with the input that is left.
    if (processing)
        return;
    processing = true;
    while (!input.isEmpty()) {
        if (stage == SwitchingIn || stage == SwitchingOut) {
            // Whatever came with the acknowledgement, or before it (the end
            // of a status line, a ready byte), is discarded with it.
            const bool acknowledged = input.contains(PellumProtocol::AckChar);
            input.clear();
            if (acknowledged)
                switchDone(true);
        } else if (stage == Field) {
            int used = 0;
            bool ended = false;
            bool full = false;
            while (used < input.size() && !ended && !full) {
                const char byte = input.at(used++);
                if (terminators.contains(byte))
                    ended = true;
                else
                    full = (field += byte).size() >= fieldMaxLength;
            }
            input.remove(0, used);
            if (ended || full)
                finishField(ended);
        } else if (stage == Raw) {
            QByteArray bytes;
            bytes.swap(input);
            rawRead(bytes);
        } else {
            // Between two steps the input waits for the next one; after the
            // end there is nobody to take it.
            if (stage == Done)
                input.clear();
            break;
        }
    }
    processing = false;
}

void CommandExchange::switchDone(bool acknowledged)
{
    timer->stop();
    if (!acknowledged) {
        qCDebug(behaviorLog) << "cannot change to command mode";
        qCDebug(behaviorLog).noquote() << PellumProtocol::switchFailure(
            stage == SwitchingIn ? PellumProtocol::CommandModeChar : PellumProtocol::GCodeModeChar);
    }
    if (stage == SwitchingIn) {
        stage = Between;
        commandModeReached();
    } else {
        complete();
    }
}

void CommandExchange::finishField(bool terminated)
{
    timer->stop();
    QByteArray reply;
    reply.swap(field);
    stage = Between;
    fieldRead(ReplyLine::normalized(reply), terminated);
}

void CommandExchange::complete()
{
    stage = Done;
    timer->stop();
    input.clear();
    QObject::disconnect(device, nullptr, this, nullptr);
    if (afterEnd)
        afterEnd();
    emit finished();
}
