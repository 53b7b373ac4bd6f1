// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBSUMMARY_H
#define JOBSUMMARY_H

#include <QString>
#include <QStringList>

// What the Job window would show of a job file, as text for a script or a
// terminal without a display: one "name: value" a line (lines, bounds of the
// burning moves and of every move with the start at the origin, working and
// travel lengths in millimetres, the estimated duration in seconds), or one
// "refused: ..." line saying where and why the file is refused.
class JobSummary
{
public:
    // Checks the file and reads it into its path, as opening it in the Job
    // window does (on the caller's thread).
    explicit JobSummary(const QString &path);

    bool isRefused() const { return refused; }
    QStringList lines() const { return text; }

private:
    QStringList text;
    bool refused = false;
};

#endif // JOBSUMMARY_H
