// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/jobresume.h"

#include "job/jobtextfilter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double InchMm = 25.4;

// Fixed-point with up to four decimals, trailing zeros dropped: exact to
// well under a micrometre in mm, and never an exponent, which no firmware
// reads.
QByteArray number(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    if (text == "-0")
        text = "0";
    return text;
}

} // namespace

JobResume JobResume::at(const JobFile &file, qint64 fileLine, const QByteArray &laserOffLine,
                        const GcodeInterpreter::State &start, const std::atomic<bool> *cancelled)
{
    JobResume resume;
    resume.line = fileLine;
    resume.offLine = laserOffLine;
    resume.begin = start;
    if (fileLine < 1 || fileLine > file.fileLineCount()) {
        resume.error
            = QStringLiteral(
                  QT_TRANSLATE_NOOP("MachineText", "line %1 is not a line of the job (1 to %2)"))
                  .arg(fileLine)
                  .arg(file.fileLineCount());
        return resume;
    }
    const QString changed = QStringLiteral(
        QT_TRANSLATE_NOOP("MachineText", "The job file changed on disk; open it again."));
    if (!file.isReadable()) {
        resume.error = changed;
        return resume;
    }

    // The lines before fileLine, read as the check read them.
    GcodeInterpreter interpreter(nullptr, start);
    GcodeLexer::Line read;
    QByteArray sent;
    sent.reserve(1024); // kept across lines: truncating a reserved array keeps its room
    const char *data = file.data();
    const qint64 size = file.fileSize();
    qint64 at = file.textStart();
    for (qint64 number = 1; number < fileLine && at < size; ++number) {
        // A relaxed load a line costs next to nothing beside reading it.
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            resume.error = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Cancelled."));
            return resume;
        }
        sent.truncate(0);
        GcodeLexer::readLine(data + at, size - at, &read, &sent);
        if (read.problem != GcodeLexer::NoProblem || !interpreter.execute(read, number)) {
            resume.error = changed;
            return resume;
        }
        if (!sent.isEmpty()) {
            ++resume.linesBefore;
            resume.bytesBefore += sent.size() + 1;
            resume.g30s += JobTextFilter::countG30(sent.constData(), sent.size());
        }
        at = read.endLength == 0 ? size : at + read.length + read.endLength;
    }
    resume.offset = at;
    const GcodeInterpreter::State &s = interpreter.state();
    resume.modal = s;
    if (!s.positionKnown) {
        resume.error = QStringLiteral(
                           QT_TRANSLATE_NOOP("MachineText",
                                             "where the head stands at line %1 is not known: an "
                                             "earlier line returns it to a position stored in the "
                                             "machine"))
                           .arg(fileLine);
        return resume;
    }

    QByteArray &text = resume.text;
    text += laserOffLine + '\n';
    if (laserOffLine != "S0")
        text += "S0\n";
    text += "G21\nG90\nG" + QByteArray::number(s.plane) + '\n';
    for (int n = 0; n < GcodeInterpreter::SystemCount; ++n) {
        if (s.systemsSet & (1u << n))
            text += "G10L2P" + QByteArray::number(n + 1) + 'X' + number(s.systemX[n]) + 'Y'
                + number(s.systemY[n]) + '\n';
    }
    text += "G92.1\nG" + QByteArray::number(54 + s.system) + '\n';
    text += "G0X" + number(s.x - s.systemX[s.system]) + 'Y' + number(s.y - s.systemY[s.system])
        + '\n';
    if (s.shiftX != 0 || s.shiftY != 0)
        text += "G92X" + number(s.workX(s.x)) + 'Y' + number(s.workY(s.y)) + '\n';
    if (s.inches)
        text += "G20\n";
    if (s.relative)
        text += "G91\n";
    if (s.arcCentreAbsolute)
        text += "G90.1\n";
    text += s.inverseTime ? "G93\n" : "G94\n";
    QByteArray modes;
    // An arc needs its end and centre, which the next line names with its
    // own G2/G3; bare coordinates after one go on as straight feed moves.
    if (s.motion >= 0)
        modes += 'G' + QByteArray::number(std::min(s.motion, 1));
    else if (s.motion < 0)
        modes += "G80";
    if (s.feedSet)
        modes += 'F' + number(s.inches ? s.feed / InchMm : s.feed);
    if (s.powerSet)
        modes += 'S' + number(s.power);
    if (!modes.isEmpty())
        text += modes + '\n';
    if (s.laser == GcodeInterpreter::LaserOn)
        text += 'M' + QByteArray::number(s.laserCode) + '\n';
    return resume;
}
