// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "simports.h"

#include "connection/portlist.h"
#include "simfamilya.h"
#include "simfamilyb.h"

#include <QFile>

// Runs simulated machines and lists them in the environment variable that PortList names. Adding
// one makes a path, starts the machine there and only then publishes its entry, so a machine that
// fails to start leaves an error text and no entry. The variable is rewritten from the full list
// each time.
const QString SimPorts::FamilyADescription = QStringLiteral("STM32 Virtual ComPort");
const QString SimPorts::FamilyBDescription = QStringLiteral("VovereZarid");

SimPorts::SimPorts()
{
    qunsetenv(PortList::EnvironmentVariable);
}

SimPorts::~SimPorts()
{
    // Cleared before the machines stop, so the list does not go on naming ports that are gone.
    qunsetenv(PortList::EnvironmentVariable);
    for (auto &machine : machines)
        machine->stop();
}

SimMachine *SimPorts::add(std::unique_ptr<SimPersonality> personality, const QString &description)
{
    const QString path = newPath();
    SimMachine *machine = startAt(std::move(personality), path);
    if (machine)
        addEntry(path, description);
    return machine;
}

SimMachine *SimPorts::addFamilyA(const QString &name, const QString &version)
{
    return add(std::make_unique<SimFamilyA>(name, version), FamilyADescription);
}

SimMachine *SimPorts::addFamilyB(const QString &name, const QString &version)
{
    return add(std::make_unique<SimFamilyB>(name, version), FamilyBDescription);
}

SimMachine *SimPorts::startAt(std::unique_ptr<SimPersonality> personality, const QString &path)
{
    auto machine = std::make_unique<SimMachine>(std::move(personality));
    if (!machine->start(path)) {
        // Copied out because the machine is destroyed on return.
        error = machine->errorString();
        return nullptr;
    }
    machines.push_back(std::move(machine));
    // The vector holds owning pointers, so this address stays good when later machines make it
    // grow.
    return machines.back().get();
}

void SimPorts::addEntry(const QString &path, const QString &description)
{
    // An entry reads path=description, and variable() joins the entries with semicolons.
    entries << path + QLatin1Char('=') + description;
    publish();
}

QString SimPorts::newPath()
{
    // The number moves on even if the start then fails, so no path is handed out twice.
    return directory.filePath(QStringLiteral("tty%1").arg(paths++));
}

QByteArray SimPorts::variable() const
{
    return QFile::encodeName(entries.join(QLatin1Char(';')));
}

void SimPorts::publish()
{
    qputenv(PortList::EnvironmentVariable, variable());
}
