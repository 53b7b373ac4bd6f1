// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBPLACER_H
#define JOBPLACER_H

#include "job/gcodeinterpreter.h"
#include "job/gcodelexer.h"
#include "job/jobplacement.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

// Rewrites a job's text so that it burns where a placement puts it, line by
// line, reading each line with the job's one reader.
//
// Only the numbers of a move change: the X and Y of moves and jogs, and the
// I and J of arcs, for the place each move reaches (the same for absolute and
// relative distances, inches and millimetres, in any coordinate system the
// text selects or sets with G10 or G92). A word is rewritten only where the
// placed move needs another number there; a turn that makes a move need an
// axis it did not name adds that word beside the other. Everything else of
// a line (comments, spacing, other words, its line end) stays byte for byte,
// and a line that moves nothing is copied whole, so line numbers stay.
// Places are those of the job's own frame as the reader keeps it (the head
// starting at the origin, every coordinate system's offset 0 until the text
// sets one): the placement moves what the job draws. G10 and G92 lines stay
// as written; the moves after them are rewritten to reach their placed
// points through the offsets those lines set (a G92 or G10 L20 counts from
// the placed head). The head's start is no part of the job: the first move
// goes from wherever the head stands to its placed end.
// Arcs given by R keep their R (a turn and a move keep a radius and its
// side); only where rounding would leave the chord longer than the diameter
// is the arc written by its centre instead.
//
// Numbers are written in the line's units with Decimals places (millimetres)
// or InchDecimals (inches), trailing zeros and a trailing point dropped, no
// exponent, no "+", and never "-0".
//
// A text holding G28 or G30 (a return to a position stored in the machine)
// or G53 (machine coordinates) is refused: those places do not move with
// the job. So is a text the reader refuses, with its reason.
class JobPlacer
{
public:
    static constexpr int Decimals = 3;
    static constexpr int InchDecimals = 4;

    struct Result
    {
        bool ok = false;
        QByteArray text;
        QString error;
        // The line refused (from 1); 0 when none.
        qint64 line = 0;
        // The placed job's bounds: of the working moves and of every move.
        bool hasWork = false;
        QRectF workBounds;
        QRectF bounds;
    };

    // The whole text placed. An identity placement gives the text as it is,
    // after the same check.
    static Result place(const QByteArray &text, const JobPlacement &placement);

    explicit JobPlacer(const JobPlacement &placement);
    ~JobPlacer();
    JobPlacer(const JobPlacer &) = delete;
    JobPlacer &operator=(const JobPlacer &) = delete;

    // Places the line starting at data (at most size bytes) and appends it
    // with its line end to *out. Returns the bytes of the line and its line
    // end, or -1 when the job is refused (error(), errorLine()).
    qint64 placeLine(const char *data, qint64 size, QByteArray *out);
    // Ends the text: the bounds are final.
    void finish(Result *result) const;

    QString error() const { return why; }
    qint64 errorLine() const { return whyLine; }

    // A number as placed lines write it.
    static QByteArray number(double value, int decimals);

private:
    class Watch;
    struct Edit;

    bool refuse(const QString &message);
    bool placeMove(const char *data, const GcodeInterpreter::State &before, QByteArray *lineOut);

    JobPlacement placement;
    // What each reading did: the text as written and as placed.
    Watch *originalWatch;
    Watch *placedWatch;
    GcodeInterpreter original;
    GcodeInterpreter placed;
    GcodeLexer::Line line;
    QByteArray kept;
    // Buffers kept between lines: a line read with one word changed, and the
    // placed line read back.
    GcodeLexer::Line probe;
    GcodeLexer::Line placedLine;
    QByteArray placedKept;
    qint64 lineNumber = 0;
    QString why;
    qint64 whyLine = 0;
};

#endif // JOBPLACER_H
