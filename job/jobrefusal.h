// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBREFUSAL_H
#define JOBREFUSAL_H

#include <QString>

// Why a job file is refused, and where: the line and column it names, and
// the reason without them, for a caller that lays the place out itself (the
// job summary's "refused: line L, column C: reason").
class JobRefusal
{
public:
    JobRefusal() = default;
    JobRefusal(qint64 line, int column, const QString &reason);

    bool isNull() const { return why.isEmpty(); }
    // The file line (1-based); 0 when the refusal is of the file as a whole
    // (it cannot be read, it holds no G-code).
    qint64 line() const { return at; }
    // The column in that line (1-based); 0 when it is of the whole line.
    int column() const { return col; }
    // In English, as the program's messages are kept (MachineText).
    QString reason() const { return why; }

private:
    qint64 at = 0;
    int col = 0;
    QString why;
};

#endif // JOBREFUSAL_H
