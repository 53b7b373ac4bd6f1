// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef GCODEINTERPRETER_H
#define GCODEINTERPRETER_H

#include "job/gcodelexer.h"

#include <QString>

// Reads a job's lines the way firmware of the GRBL line reads them and keeps
// the modal state, calling a handler once per thing the machine does: a
// move, an arc, a dwell, a return to a stored position. Whatever wants to
// know what a job does (the path drawn with its bounds and estimate, the
// check before sending, a resume) is a handler, so the job is read one way
// only.
//
// Words belong to the code they follow on the line: the X and Y of G10,
// G28, G30, G92 and of a machine's own M code such as the driver-power line
// "M96X400Y800" are that code's parameters, never a move. G53 makes its
// line's move one in machine coordinates. "$J=" jog lines are moves whose
// G90/G91, G20/G21 and F last for the jog alone; other "$" lines are the
// firmware's own commands and do nothing to the path. Unknown codes (G300,
// M80, M117) pass.
//
// Positions are in millimetres in the job's frame: the head starts at the
// origin of the coordinate system in force, with that system's offset 0
// unless the caller's start state says otherwise.
//
// Whether a move burns: G0 and jogs never; G1 to G3 while the laser is on
// (M3, M4) with a power S above 0; M5 and S0 leave it off. Before the
// text's first M3, M4 or M5 the laser state is not known: a G1 to G3 with
// S above 0 then burns when the text never writes M3 or M4, which only the
// end of the text tells, so such moves are reported as tentative.
class GcodeInterpreter
{
public:
    // Coordinate systems G54 to G59.
    static constexpr int SystemCount = 6;

    enum Laser : quint8 { LaserUnknown, LaserOn, LaserOff };

    // The modal state, and where the head stands.
    struct State
    {
        // 0 to 3 for G0 to G3, -1 after G80.
        int motion = 0;
        // 17, 18 or 19.
        int plane = 17;
        bool relative = false; // G91
        bool arcCentreAbsolute = false; // G90.1
        bool inches = false; // G20
        bool inverseTime = false; // G93
        // 0 to 5 for G54 to G59.
        int system = 0;
        // Each system's offset from the machine's origin (mm), and the
        // systems whose offset the text set (bit n for system n).
        double systemX[SystemCount] = {};
        double systemY[SystemCount] = {};
        quint8 systemsSet = 0;
        // The G92 offset (mm), added to the system's.
        double shiftX = 0;
        double shiftY = 0;
        // F in mm/min (0 until the text sets one) and S as written.
        double feed = 0;
        bool feedSet = false;
        double power = 0;
        bool powerSet = false;
        Laser laser = LaserUnknown;
        // 3 or 4 while the laser is on.
        int laserCode = 0;
        // Where the head stands, in the machine's frame (mm); unknown after
        // a return to a stored position until a move that names both axes.
        double x = 0;
        double y = 0;
        bool positionKnown = true;

        // The job's coordinates of a machine position in this state.
        double workX(double machineX) const { return machineX - systemX[system] - shiftX; }
        double workY(double machineY) const { return machineY - systemY[system] - shiftY; }
    };

    struct Move
    {
        enum Kind : quint8 { Rapid, Feed, Jog };
        double fromX, fromY, toX, toY;
        Kind kind;
        // Known start: false for the first move after a stored position.
        bool joined;
        bool burns;
        bool tentative;
        double power;
        // The rate the move goes at (mm/min); 0 for rapids and feed moves
        // before any F.
        double feed;
        qint64 line;
    };

    struct Arc
    {
        double fromX, fromY, toX, toY, centreX, centreY, radius;
        // Signed angle swept (radians): negative clockwise.
        double sweep;
        // The arc's true extent.
        double minX, minY, maxX, maxY;
        bool burns;
        bool tentative;
        double power;
        double feed;
        qint64 line;
    };

    class Handler
    {
    public:
        virtual ~Handler();
        virtual void move(const Move &) { }
        virtual void arc(const Arc &) { }
        virtual void dwell(double seconds, qint64 line);
        // G28, G30 or homing: the head goes to a place stored in the machine.
        virtual void positionLost(qint64 line);
        // The text wrote M3 or M4 for the first time (at line).
        virtual void laserWritten(qint64 line);
    };

    // Coordinates and arc centres further out than this are refused.
    static constexpr double MaxCoordinate = 100000.0;
    static constexpr double MaxPower = 65504.0;
    static constexpr double MaxDwell = 1e7;

    explicit GcodeInterpreter(Handler *handler = nullptr);
    GcodeInterpreter(Handler *handler, const State &start);

    // Executes one lexed line, the lineNumber-th of the text. False, with
    // error() saying why, when the line is refused; the state is then as
    // before the line.
    bool execute(const GcodeLexer::Line &line, qint64 lineNumber);

    const State &state() const { return current; }
    QString error() const { return why; }
    int errorColumn() const { return whyColumn; }
    // The line of M2 or M30; 0 before.
    qint64 programEndLine() const { return endLine; }
    // Whether the text so far wrote M3/M4, M5, an S word.
    bool wroteLaserOn() const { return laserOnWritten; }
    bool wroteLaserOff() const { return laserOffWritten; }
    bool wrotePower() const { return powerWritten; }

private:
    bool fail(const QString &message, int column = 0);
    bool executeJog(const GcodeLexer::Line &line, State &next, qint64 lineNumber);
    // Places an arc from the head to (toX, toY) in the state next.
    bool arcTo(bool hasI, double i, bool hasJ, double j, bool hasR, double r, const State &next,
               double toX, double toY, Arc *arc);

    Handler *handler;
    State current;
    QString why;
    int whyColumn = 0;
    qint64 endLine = 0;
    bool laserOnWritten = false;
    bool laserOffWritten = false;
    bool powerWritten = false;
};

#endif // GCODEINTERPRETER_H
