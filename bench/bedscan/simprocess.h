// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMPROCESS_H
#define SIMPROCESS_H

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The built lensivo-sim in a process of its own, playing the camera machine
// with its world on the bed, its port a symlink in a private folder that the
// program is told of (LENSIVO_VIRTUAL_PORTS) as a family-B USB port. Its
// truth (JSON) and, once it has ended, its bed with the burns (PNG) are files
// in the same folder.
class SimProcess
{
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts it with these options beside the world, the link, the truth
    // and the bed picture; false (error()) when it does not come up within
    // 20 s.
    bool start(const QStringList &options);
    // Ends it (SIGTERM) and waits until it has written its bed; false when
    // it did not end cleanly.
    bool stop();

    QString truthFile() const { return folder.filePath(QStringLiteral("truth.json")); }
    QString bedFile() const { return folder.filePath(QStringLiteral("bed.png")); }
    QString error() const { return why; }

private:
    QTemporaryDir folder;
    QProcess process;
    QString why;
};

#endif // SIMPROCESS_H
