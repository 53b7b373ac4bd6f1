// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/jobsummary.h"

#include "job/jobfile.h"
#include "job/toolpath.h"

#include <QFileInfo>
#include <QRectF>
#include <QRegularExpression>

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
// reason names; the place is taken out of the reason, and so is the
// window's "Job refused: ...; nothing was sent." around it.
QString refusalLine(QString reason)
{
    static const QString Refused = QStringLiteral("Job refused: ");
    static const QString NothingSent = QStringLiteral("; nothing was sent.");
    if (reason.startsWith(Refused))
        reason.remove(0, Refused.size());
    if (reason.endsWith(NothingSent))
        reason.chop(NothingSent.size());
    static const QRegularExpression place(
        QStringLiteral("(^| at )line (\\d+)(?:, column (\\d+))?(: )?"));
    const QRegularExpressionMatch found = place.match(reason);
    if (!found.hasMatch())
        return QStringLiteral("refused: ") + reason;
    QString where = QStringLiteral("line %1").arg(found.captured(2));
    if (!found.captured(3).isEmpty())
        where += QStringLiteral(", column %1").arg(found.captured(3));
    // "at line 2, column 6" inside the sentence, or "line 1: " in front.
    reason.remove(found.capturedStart(), found.capturedLength());
    if (found.captured(1).isEmpty() && found.captured(4).isEmpty())
        reason.insert(found.capturedStart(), QStringLiteral("line ") + found.captured(2));
    return QStringLiteral("refused: %1: %2").arg(where, reason.trimmed());
}

} // namespace

JobSummary::JobSummary(const QString &path)
{
    QString error;
    const QSharedPointer<const JobFile> file = JobFile::open(path, &error);
    if (!file) {
        refused = true;
        text << refusalLine(error);
        return;
    }
    // The check draws the path in the same pass.
    const QSharedPointer<const ToolPath> drawn = file->toolPath();
    if (!drawn) {
        refused = true;
        text << refusalLine(file->toolPathError());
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
