// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMSTREAMING_H
#define SIMSTREAMING_H

#include <QByteArray>

#include <deque>
#include <functional>

class SimMachine;

// The streaming side of a simulated machine's firmware, shared by both
// families (family B speaks it in G-code mode).
//
// Receiving. G-code text goes into a receive buffer of bufferSize bytes and is
// carried out line by line: at once on an unpaced line, at the line's byte
// rate (baud / 10 bytes per second) when the machine is paced. Three bytes act
// the moment they arrive: the request-ready byte 0x14 (asks for a grant; it is
// not text), "!" (stop: the lines waiting in the buffer are dropped and status
// lines report "!R" until a resume) and "~" (resume). "!" and "~" also stay in
// the text of their line.
//
// Flow control. The firmware grants room with the ready byte 0x12, in answer
// to a request and by itself each time it has taken in a grant's worth of
// text (grantSize). The program sets its credit to a full grant on every
// ready byte instead of adding to it, so after any ready byte up to two grants
// can still arrive: what was left of the old grant plus the new one. A ready
// byte therefore goes out only while the buffer has room for two grants. Text
// beyond the buffer's capacity is counted in overflowBytes() and reported by a
// "B" in the next status line; it is still carried out, so the dialogue goes
// on and a test sees the overrun instead of a hang.
//
// Answers. Every line gets exactly one answer line, except a line holding "~"
// (a resume), which gets none:
// - "?" is answered with a status line: the flag letters of statusFlags, "!R"
//   while stopped, "B" after an overflow, then "X<x>Y<y>V<version>", the
//   position being where the lines carried out moved the head (absolute or
//   relative, G90/G91);
// - any other line is acknowledged with ackLine, "^" by default. The program
//   parses every line it receives as a status line unless the line starts
//   with a banner "#" or holds a "^", and a status line rewrites the machine's
//   flags: an acknowledgement such as "ok" would clear door, chiller and
//   limit reports between two status queries. A line holding "^" is ignored
//   entirely, so "^" acknowledges a line and says nothing else.
class SimStreaming
{
public:
    static constexpr char ReadyChar = 0x12;
    static constexpr char RequestReadyChar = 0x14;

    SimStreaming(int grantSize, const QByteArray &version);

    // Bytes of text one ready byte grants.
    int grantSize;
    // Capacity of the firmware's receive buffer; four grants by default.
    int bufferSize;
    // Sends ready bytes by itself. Off: only a test hands out grants (by
    // sending 0x12 through SimMachine::send); requests are remembered.
    bool autoGrant = true;
    // The acknowledgement of a G-code line (without its "\n").
    QByteArray ackLine = QByteArrayLiteral("^");
    // Acknowledges each G-code line with a status line instead of ackLine,
    // as firmwares do that report their state with every answer.
    bool statusAnswers = false;
    // Flag letters every status line carries, e.g. "DC" (door open, chiller
    // off); "N", "E", "U", "B", "T", "P", "L", "R", "D", "C" or "!".
    QByteArray statusFlags;
    // The "V" field of status lines.
    QByteArray version;
    // Answers nothing and grants nothing; text is still taken in.
    bool silent = false;
    // One-shot: at the next tick the firmware stops by itself, drops the lines
    // it holds and sends a status line with "!" and no "R".
    bool injectStop = false;
    // One-shot: at the next tick the firmware sends this many bytes of noise
    // (no line end, no flag letter).
    int injectNoise = 0;
    // One-shot: at the next tick the firmware sends this many bytes of line
    // noise (noiseBurst), as a machine with a bad cable or a babbling board.
    int injectNoiseBurst = 0;
    // Seed of the next noise burst; each burst takes the next seed.
    quint32 noiseSeed = 1;
    // Leaves every status query unanswered (a firmware that does not answer
    // "?" while it works); the other lines are answered as usual.
    bool ignoreStatusQueries = false;
    // The head never leaves where it stands (a motor without its drive):
    // every line is answered, the position reported stays put.
    bool stuckHead = false;

    // The head moves in time: each G0/G1/G2/G3 line with X or Y words is a
    // straight move at its feed (F, mm/min, modal; G0 at rapidFeed) that
    // speeds up and slows down at acceleration (mm/s²), from rest to rest.
    // A line is answered when it enters the planner of plannerSize moves;
    // while the planner is full the lines after it wait in the receive
    // buffer (and with them the answers, status queries included). Status
    // lines report where the head is along the way. Off: a line moves the
    // head at once.
    bool motion = false;
    double rapidFeed = 3000;
    double acceleration = 1000;
    int plannerSize = 16;
    // The head is still moving through planned moves.
    bool isMoving() const { return !planner.empty(); }

    // size bytes of random lines of printable characters with control bytes
    // mixed in (zero, the ready byte and the mode bytes among them), ended by
    // "\n" or "\r\n"; the same seed gives the same bytes.
    static QByteArray noiseBurst(int size, quint32 seed);

    // Carries out one received line (without its "\n"); answer() unless a
    // family sets its own (family B answers the banner request "@").
    std::function<void(SimMachine &, const QByteArray &)> lineHandler;

    // The port opened or closed: empty buffer, no grant, not stopped.
    void reset();
    void received(SimMachine &machine, const char *data, int size);
    void tick(SimMachine &machine);
    // The standard answer to a line.
    void answer(SimMachine &machine, const QByteArray &line);
    QByteArray statusLine(const QByteArray &extraFlags = QByteArray());

    bool isStopped() const { return stopped; }
    double x() const { return posX; }
    double y() const { return posY; }
    // The modal state the lines carried out left: relative distances (G91),
    // the laser switched on (M3, M4; M5 off) and the power S.
    bool isRelative() const { return relative; }
    bool isLaserOn() const { return laser; }
    double power() const { return laserPower; }
    // Where the head stood when the first move that burns (G1 to G3 with the
    // laser on and a power above 0) since resetStats() began.
    bool hasBurnt() const { return burnSeen; }
    double firstBurnX() const { return burnFromX; }
    double firstBurnY() const { return burnFromY; }
    // Text waiting in the receive buffer.
    int buffered() const { return pending.size() - pendingPos; }
    // Bytes that arrived while the receive buffer was full.
    qint64 overflowBytes() const { return overflow; }
    // Count and running FNV-1a checksum of the text taken in (every byte but
    // the request-ready byte and the status query lines, which a job never
    // holds), for comparing long jobs without a log; the first burning move
    // is forgotten with them.
    qint64 textBytes() const { return textCount; }
    quint64 textChecksum() const { return textSum; }
    void resetStats();

    // The text of a job in a log of received bytes: the request-ready bytes
    // (asking for a grant, not text) taken out, and the status queries the
    // engine sent before, amid (at line ends) and after the job dropped, as
    // is the tail of a query cut in half where the log was cleared.
    static QByteArray jobText(QByteArray received);

    static constexpr quint64 ChecksumSeed = 14695981039346656037ull;
    static quint64 checksum(const char *data, qint64 size, quint64 sum = ChecksumSeed);

private:
    void takeText(const char *data, int size);
    void countText(const char *data, int size);
    void dropWaitingLines();
    void consume(SimMachine &machine);
    void grant(SimMachine &machine);
    void trackLine(const QByteArray &line);
    // Plans the move of a G line (motion on).
    void planMove(const QByteArray &line);
    // Drops the moves done by nowMs.
    void advanceMotion(double nowMs);
    // Where the head is at nowMs (motion on).
    void headAt(double nowMs, double *x, double *y) const;

    struct Move
    {
        double fromX, fromY, toX, toY;
        double length; // mm
        double speed; // top speed, mm/s
        double durationMs;
    };
    std::deque<Move> planner;
    // When the planner's first move began (ms on the machine's clock).
    double moveStartMs = 0;
    double feed = 1000;
    double nowMs = 0;

    QByteArray pending;
    int pendingPos = 0;
    int sinceGrant = 0;
    bool requestPending = false;
    bool stopped = false;
    bool overflowToReport = false;
    double posX = 0;
    double posY = 0;
    int motionMode = 0;
    bool relative = false;
    bool laser = false;
    double laserPower = 0;
    bool burnSeen = false;
    double burnFromX = 0;
    double burnFromY = 0;
    double consumeCredit = 0;
    qint64 lastTickMs = -1;
    qint64 overflow = 0;
    qint64 textCount = 0;
    quint64 textSum = ChecksumSeed;
    bool statsAtLineStart = true;
    bool statsQuestion = false;
};

#endif // SIMSTREAMING_H
