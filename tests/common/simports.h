// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMPORTS_H
#define SIMPORTS_H

#include "simmachine.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// Simulated machines on pseudo-terminals, shown to the program as USB serial
// ports through LENSIVO_VIRTUAL_PORTS. Each machine gets a symlink in a
// private temporary directory; entries are listed in the order they were
// added, and the variable is rewritten on every change. The destructor stops
// the machines and unsets the variable, so create this before the objects
// under test and let it outlive them.
class SimPorts
{
public:
    static const QString FamilyADescription;
    static const QString FamilyBDescription;

    SimPorts();
    ~SimPorts();

    SimPorts(const SimPorts &) = delete;
    SimPorts &operator=(const SimPorts &) = delete;

    // Starts a machine and lists its port under description. Returns null if
    // the pseudo-terminal could not be created (see lastError()).
    SimMachine *add(std::unique_ptr<SimPersonality> personality, const QString &description);
    SimMachine *addFamilyA(const QString &name = QStringLiteral("TarvikLaserMini"),
                           const QString &version = QStringLiteral("1.2"));
    SimMachine *addFamilyB(const QString &name = QStringLiteral("VovereZarid"),
                           const QString &version = QStringLiteral("1.1.0"));
    // Starts a machine at path without listing it.
    SimMachine *startAt(std::unique_ptr<SimPersonality> personality, const QString &path);

    // Lists any path under description, existing or not.
    void addEntry(const QString &path, const QString &description);
    // A fresh path inside the temporary directory (nothing is created).
    QString newPath();

    QByteArray variable() const;
    QString lastError() const { return error; }

private:
    void publish();

    QTemporaryDir directory;
    std::vector<std::unique_ptr<SimMachine>> machines;
    QStringList entries;
    int paths = 0;
    QString error;
};

#endif // SIMPORTS_H
