// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "diagnostics/machinedebug.h"

#include <QTime>

namespace {
// Created on the first request and kept from then on; nothing here deletes it.
MachineDebug *sharedMachineDebug = nullptr;
}

MachineDebug *MachineDebug::sharedInstance()
{
    // Only the GUI thread asks for the instance, so a plain test suffices.
    if (!sharedMachineDebug)
        sharedMachineDebug = new MachineDebug;
    return sharedMachineDebug;
}

void MachineDebug::log(QString) { }
void MachineDebug::failed(QString) { }
void MachineDebug::error(QString) { }
void MachineDebug::strong(QString) { }
void MachineDebug::read(QString) { }
void MachineDebug::write(QString) { }
void MachineDebug::console(QString) { }
void MachineDebug::plain(QString) { }
void MachineDebug::status(QString, QString) { }
void MachineDebug::update() { }

// Lines are kept only while this object's own switch is on. DebugFeed's switch is separate, so a
// line posted by the feed is dropped here when enable is false.
void MachineDebug::intake(QStringList &list, const QString &line)
{
    if (!enable)
        return;
    // Newest line first, so the oldest sits at the end. Each call adds one line, so one removal
    // keeps the bound: the 33rd line pushes out the first.
    list.prepend(line);
    if (list.size() > ConsoleMaxSize)
        list.removeLast();
}

void MachineDebug::addConsole(QString line)
{
    intake(consoleList, line);
}

void MachineDebug::addWriteConsole(QString line)
{
    intake(writeConsoleList, line);
}

void MachineDebug::addReadConsole(QString line)
{
    intake(readConsoleList, line);
}

QStringList MachineDebug::getConsoleString() const
{
    return consoleList;
}

QStringList MachineDebug::getWriteConsoleString() const
{
    return writeConsoleList;
}

QStringList MachineDebug::getReadConsoleString() const
{
    return readConsoleList;
}

// Empties the three consoles only; the status map keeps its entries, and no signal is sent.
void MachineDebug::clearConsoleStringList()
{
    consoleList.clear();
    writeConsoleList.clear();
    readConsoleList.clear();
}

void MachineDebug::setEnable(bool enabled)
{
    // Switching off discards nothing: the getters still return what was collected before.
    enable = enabled;
}

bool MachineDebug::isEnabled() const
{
    return enable;
}

void MachineDebug::setStatus(QString key, QString value)
{
    if (!enable)
        return;
    // A repeated key replaces its value, so the map holds one entry per key.
    statusMap.insert(key, value);
}

void MachineDebug::updateUIs()
{
    if (!enable)
        return;
    // These two signals carry no text; a receiver fetches the lines through the getters.
    emit updateConsole();
    emit updateReadWriteConsole();

    QStringList list;
    list.reserve(statusMap.size() + 1);
    list << QStringLiteral("[update :")
            + QTime::currentTime().toString(QStringLiteral("HH:mm:ss:zzz")) + QStringLiteral("]");
    // QMap iterates in key order, so rows keep their relative order between updates.
    for (auto it = statusMap.constBegin(); it != statusMap.constEnd(); ++it)
        list << it.key() + QStringLiteral(" \t ") + it.value();
    emit updateStatus(list);
}
