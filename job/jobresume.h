// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBRESUME_H
#define JOBRESUME_H

#include "job/gcodeinterpreter.h"
#include "job/jobfile.h"

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <atomic>

// Where a checked job is taken up again at one of its file's lines: the
// modal state in force before that line, and a preamble that puts the
// machine into that state and the head at the line's start with the laser
// off, so that the file's lines from there on do what they would have done
// in the whole job.
//
// The preamble, one command a line, each ended by a line feed:
//  1. the laser off (laserOffLine: "M5" on firmware of the GRBL line) and S0;
//  2. G21, G90 and the plane, so that the positioning below is in mm;
//  3. each coordinate system offset the file set before the line (G10 L2),
//     since a fresh start never ran those lines;
//  4. G92.1, the coordinate system (G54 to G59), and a rapid G0 to the
//     line's start in that system;
//  5. when the file had shifted its coordinates with G92, a G92 naming the
//     head's position in the shifted coordinates: the head is known to
//     stand there, so the offset comes out as the file had it, whatever
//     offset the controller held before;
//  6. units, distance mode, arc-centre mode (only G90.1: G91.1 is the
//     firmware's own), feed mode, then the motion mode (G0, G1, or G80; G1
//     after G2/G3, whose next arc names itself) with F and S as in force,
//     and M3/M4 when the laser was on.
// Numbers are written in the units in force, fixed-point with up to four
// decimals, trailing zeros dropped.
class JobResume
{
public:
    // The state before fileLine (1-based) of the file's lines, read from the
    // file's start: its cost is that of reading the file up to that line
    // (about a second near the end of a 100 MB job), so a window calls it on
    // a worker (JobResumeLoader). It gives up, invalid, once *cancelled is
    // set.
    static JobResume at(const JobFile &file, qint64 fileLine,
                        const QByteArray &laserOffLine = QByteArrayLiteral("M5"),
                        const GcodeInterpreter::State &start = GcodeInterpreter::State(),
                        const std::atomic<bool> *cancelled = nullptr);

    bool isValid() const { return error.isEmpty(); }
    // Why there is no resume point (the line is past the file's end, the
    // head's position there is not known, the file changed); empty when
    // there is one.
    QString errorMessage() const { return error; }
    qint64 fileLine() const { return line; }
    const GcodeInterpreter::State &state() const { return modal; }
    // Whole lines, each ended by a line feed.
    QByteArray preamble() const { return text; }
    // The head's position at the line's start, in millimetres in the job's
    // frame (the path's).
    QPointF startPoint() const { return QPointF(modal.x, modal.y); }
    // What it was made for: the laser-off line and the state at the file's
    // start.
    const QByteArray &laserOffLine() const { return offLine; }
    const GcodeInterpreter::State &startState() const { return begin; }

    // What the file sends before the line, counted in the same reading, and
    // where the line starts in the file's bytes: a job taken up there leaves
    // these out (ComposedJob::resumedAt()).
    qint64 sentLinesBefore() const { return linesBefore; }
    qint64 sentBytesBefore() const { return bytesBefore; }
    qint64 g30sBefore() const { return g30s; }
    qint64 lineOffset() const { return offset; }

private:
    QString error;
    qint64 line = 0;
    GcodeInterpreter::State modal;
    QByteArray text;
    QByteArray offLine;
    GcodeInterpreter::State begin;
    qint64 linesBefore = 0;
    qint64 bytesBefore = 0;
    qint64 g30s = 0;
    qint64 offset = 0;
};

#endif // JOBRESUME_H
