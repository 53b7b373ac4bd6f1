// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/jobsummary.h"

#include "job/jobfile.h"
#include "job/jobrefusal.h"
#include "job/toolpath.h"

#include <QFileInfo>
#include <QRectF>

namespace {

QString millimetres(double value)
{
    // Micrometres, as the path keeps them; no "-0.000".
    const QString text = QString::number(value, 'f', 3);
    return text == QLatin1String("-0.000") ? QStringLiteral("0.000") : text;
}

QString boundsText(const QRectF &r)
{
    return QStringList {millimetres(r.left()), millimetres(r.top()), millimetres(r.right()),
                        millimetres(r.bottom())}
        .join(QLatin1Char(' '));
}

// "refused: line L, column C: reason", with as much of the place as the
// refusal names.
QString refusalLine(const JobRefusal &refusal)
{
    if (refusal.line() <= 0)
        return QStringLiteral("refused: ") + refusal.reason();
    QString where = QStringLiteral("line %1").arg(refusal.line());
    if (refusal.column() > 0)
        where += QStringLiteral(", column %1").arg(refusal.column());
    return QStringLiteral("refused: %1: %2").arg(where, refusal.reason());
}

} // namespace

JobSummary::JobSummary(const QString &path)
{
    QString error;
    JobRefusal refusal;
    const QSharedPointer<const JobFile> file = JobFile::open(path, &error, nullptr, {}, &refusal);
    if (!file) {
        refused = true;
        text << refusalLine(refusal);
        return;
    }
    // The check draws the path in the same pass.
    const QSharedPointer<const ToolPath> drawn = file->toolPath();
    if (!drawn) {
        refused = true;
        text << refusalLine(file->toolPathRefusal());
        return;
    }
    const ToolPath &moves = *drawn;
    // No machine is asked: travel at the rate the window assumes when it
    // does not know the model (the slower one, so the estimate errs long).
    const double rapid = ToolPath::DiodeRapidRate;
    text << QStringLiteral("file: %1").arg(QFileInfo(file->path()).absoluteFilePath())
         << QStringLiteral("bytes: %1").arg(file->fileSize())
         << QStringLiteral("lines: %1").arg(file->fileLineCount())
         << QStringLiteral("lines-sent: %1").arg(file->lineCount())
         << QStringLiteral("moves: %1").arg(moves.size())
         << QStringLiteral("burn-bounds: %1")
                .arg(moves.hasWork() ? boundsText(moves.workBounds()) : QStringLiteral("none"))
         << QStringLiteral("all-bounds: %1").arg(boundsText(moves.bounds()))
         << QStringLiteral("work-length: %1").arg(millimetres(moves.workLength()))
         << QStringLiteral("travel-length: %1").arg(millimetres(moves.travelLength()))
         << QStringLiteral("rapid-rate: %1").arg(rapid)
         << QStringLiteral("estimate: %1").arg(moves.estimatedSeconds(rapid), 0, 'f', 1)
         << QStringLiteral("feed-missing-line: %1").arg(moves.missingFeedLine());
}
