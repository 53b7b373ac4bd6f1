// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "job/jobplacer.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Rewrites a job's G-code so that its moves end where the placement puts them, leaving the rest of
// the text as it was. Two interpreters walk the lines in step: one reads the source, the other
// reads what is written out, so each knows its own head position and modes. A line that moves is
// edited word by word, read back and compared with the placed end before it is accepted. The first
// refusal is kept and stops the walk. The bounds in the result are gathered from the second
// interpreter's moves.
constexpr double InchMm = 25.4;

using Interpreter = GcodeInterpreter;

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The last move or arc the interpreter reported for a line.
class Capture : public Interpreter::Handler
{
public:
    bool moved = false;
    bool arced = false;
    Interpreter::Move lastMove {};
    Interpreter::Arc lastArc {};

    // Only the flags are cleared. The stored move and arc stay, so target() means something for a
    // line only once moved or arced is set again.
    void reset()
    {
        moved = false;
        arced = false;
    }
    void move(const Interpreter::Move &m) override
    {
        moved = true;
        lastMove = m;
    }
    void arc(const Interpreter::Arc &a) override
    {
        arced = true;
        lastArc = a;
    }
    QPointF target() const
    {
        return arced ? QPointF(lastArc.toX, lastArc.toY) : QPointF(lastMove.toX, lastMove.toY);
    }
};

// Whether two readings of a line did the same.
bool sameOutcome(const Capture &a, const Capture &b)
{
    if (a.moved != b.moved || a.arced != b.arced)
        return false;
    if (distance(a.target(), b.target()) > 1e-9)
        return false;
    if (a.arced)
        return std::fabs(a.lastArc.centreX - b.lastArc.centreX) < 1e-9
            && std::fabs(a.lastArc.centreY - b.lastArc.centreY) < 1e-9
            && std::fabs(a.lastArc.sweep - b.lastArc.sweep) < 1e-9;
    return true;
}

bool isCode(const GcodeLexer::Word &word, double code)
{
    return word.letter == 'G' && std::fabs(word.value - code) < 1e-6;
}

// A line of motion and mode words only, whose axis words all belong to its
// move (no G10, G28, G30, G53, G92, M code or parameter word on it).
bool plainMove(const GcodeLexer::Line &line)
{
    // False does not refuse the line. It only sends placeMove() to the slower way of finding the
    // move's words, by trying each of them.
    for (const GcodeLexer::Word &word : line.words) {
        switch (word.letter) {
        case 'X':
        case 'Y':
        case 'Z':
        case 'I':
        case 'J':
        case 'R':
        case 'F':
        case 'S':
        case 'N':
            break;
        case 'G': {
            const double tenfold = word.value * 10.0;
            // Codes are compared in tenths so that those with a decimal fit in a whole number:
            // G91.1 becomes 911 and is accepted, G53 becomes 530 and is not. The limit keeps the
            // rounding within range of a long; a larger code gets -1 and fails the next test.
            const long code = std::fabs(tenfold) < 1e4 ? std::lround(tenfold) : -1;
            if (std::fabs(tenfold - double(code)) > 1e-6)
                return false;
            const bool mode = code == 0 || code == 10 || code == 20 || code == 30
                || (code >= 170 && code <= 210 && code % 10 == 0)
                || (code >= 540 && code <= 590 && code % 10 == 0) || code == 900 || code == 910
                || code == 901 || code == 911 || code == 930 || code == 940;
            if (!mode)
                return false;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// A reading's last move and the bounds of all its moves.
class JobPlacer::Watch : public Capture
{
public:
    // Starts inside out, with left above right, so the first point added sets all four sides. A
    // box of a single point has left equal to right and is not empty.
    struct Box
    {
        double left = std::numeric_limits<double>::infinity();
        double bottom = std::numeric_limits<double>::infinity();
        double right = -std::numeric_limits<double>::infinity();
        double top = -std::numeric_limits<double>::infinity();
        bool empty() const { return left > right; }
        void add(double x, double y)
        {
            left = std::min(left, x);
            right = std::max(right, x);
            bottom = std::min(bottom, y);
            top = std::max(top, y);
        }
        void add(const Box &b)
        {
            // The infinities of an empty box would stretch this one without end, so it is skipped.
            if (!b.empty()) {
                add(b.left, b.bottom);
                add(b.right, b.top);
            }
        }
        QRectF rect() const
        {
            return empty() ? QRectF() : QRectF(QPointF(left, bottom), QPointF(right, top));
        }
    };
    Box all;
    Box work;
    // Moves that burn only if the text never switches the laser on itself.
    Box tentative;

    void move(const Interpreter::Move &m) override
    {
        Capture::move(m);
        Box box;
        if (m.joined)
            box.add(m.fromX, m.fromY);
        box.add(m.toX, m.toY);
        count(box, m.burns, m.tentative);
    }
    void arc(const Interpreter::Arc &a) override
    {
        Capture::arc(a);
        Box box;
        // The extremes of the arc are used and not just its ends, since an arc can bulge past both
        // of them.
        box.add(a.minX, a.minY);
        box.add(a.maxX, a.maxY);
        count(box, a.burns, a.tentative);
    }

private:
    void count(const Box &box, bool burns, bool isTentative)
    {
        all.add(box);
        if (burns)
            (isTentative ? tentative : work).add(box);
    }
};

// Replaces the bytes from "from" up to, but not including, "to" with text; when the two are equal
// it only inserts. Positions are those of the line as written, so one edit does not shift another.
struct JobPlacer::Edit
{
    qint64 from;
    qint64 to;
    QByteArray text;
};

JobPlacer::JobPlacer(const JobPlacement &placement)
    : placement(placement)
    , originalWatch(new Watch)
    , placedWatch(new Watch)
    , original(originalWatch)
    , placed(placedWatch)
{
    // The head starts at the origin, placed or not.
    placedWatch->all.add(0, 0);
}

JobPlacer::~JobPlacer()
{
    delete originalWatch;
    delete placedWatch;
}

QByteArray JobPlacer::number(double value, int decimals)
{
    QByteArray text = QByteArray::number(value, 'f', decimals);
    if (text.contains('.')) {
        int end = text.size();
        while (text.at(end - 1) == '0')
            --end;
        if (text.at(end - 1) == '.')
            --end;
        text.truncate(end);
    }
    if (text == "-0")
        text = "0";
    return text;
}

// Returns false so that a caller can refuse and return in one statement. The message must not be
// empty: an empty one is how placeLine() and finish() recognise that nothing was refused.
bool JobPlacer::refuse(const QString &message)
{
    why = message;
    whyLine = lineNumber;
    return false;
}

// Handles the one line at data and returns how many bytes it took, its line ending included, so
// that the caller can step to the next. Returns -1 once anything has been refused, and goes on
// doing so for later calls.
qint64 JobPlacer::placeLine(const char *data, qint64 size, QByteArray *out)
{
    if (!why.isEmpty())
        return -1;
    ++lineNumber;
    kept.clear();
    GcodeLexer::readLine(data, size, &line, &kept);
    if (line.problem != GcodeLexer::NoProblem) {
        refuse(GcodeLexer::where(line.problem, lineNumber, line.column, line.value));
        return -1;
    }
    const qint64 length = line.length + line.endLength;
    for (const GcodeLexer::Word &word : line.words) {
        if (isCode(word, 28) || isCode(word, 30)) {
            refuse(QStringLiteral(
                       QT_TRANSLATE_NOOP("MachineText",
                                         "line %1 holds G%2, a return to a position stored in the "
                                         "machine, which does not move with the job: a job with it "
                                         "cannot be placed"))
                       .arg(lineNumber)
                       .arg(int(std::lround(word.value))));
            return -1;
        }
        if (isCode(word, 53)) {
            refuse(QStringLiteral(QT_TRANSLATE_NOOP(
                                      "MachineText",
                                      "line %1 holds G53, a move in the machine's own "
                                      "coordinates, which do not move with the job: a job with it "
                                      "cannot be placed"))
                       .arg(lineNumber));
            return -1;
        }
    }

    // A copy taken before the line runs: placeMove() replays altered versions of the line from
    // this state, and reads a jog's units and coordinate system from it.
    const Interpreter::State before = original.state();
    originalWatch->reset();
    if (!original.execute(line, lineNumber)) {
        refuse(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "line %1 cannot be placed: %2"))
                   .arg(lineNumber)
                   .arg(original.error()));
        return -1;
    }

    // A line placed anew was read back by placeMove (placedLine); any other
    // goes as it is.
    QByteArray lineOut;
    const bool moves = (originalWatch->moved || originalWatch->arced) && !placement.isIdentity();
    if (moves && !placeMove(data, before, &lineOut))
        return -1;
    // A line that is not rewritten is copied byte for byte, comments and spacing included.
    const bool same = !moves || lineOut.isNull();
    // The second interpreter runs lines without a move as well, so that its modes and offsets
    // follow the text. Otherwise later words would be worked out from the wrong units or origin.
    if (!placed.execute(same ? line : placedLine, lineNumber)) {
        refuse(QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "line %1 cannot be placed: %2"))
                   .arg(lineNumber)
                   .arg(placed.error()));
        return -1;
    }
    if (same)
        out->append(data, int(line.length));
    else
        out->append(lineOut);
    out->append(data + line.length, line.endLength);
    return length;
}

// Works out where the line must end, finds the words that say so, edits only those bytes, and
// reads the result back. On success placedLine holds the accepted text already parsed, which
// placeLine() then executes; on failure the refusal has been recorded.
bool JobPlacer::placeMove(const char *data, const GcodeInterpreter::State &before,
                          QByteArray *lineOut)
{
    // What the line does as written.
    const Capture &base = *originalWatch;
    const bool arc = base.arced;
    // Taken from the source's own end and not from the placed head, so rounding does not add up: a
    // relative move is later measured from where the head really is, which takes up the error of
    // the line before.
    const QPointF target = placement.map(base.target());
    const QPointF centre
        = arc ? placement.map(QPointF(base.lastArc.centreX, base.lastArc.centreY)) : QPointF();

    // The modes the line's numbers are read in.
    const Interpreter::State &after = original.state();
    const Interpreter::State &head = placed.state();
    bool relative = after.relative;
    bool inches = after.inches;
    int system = after.system;
    // A jog's G90 or G91 and G20 or G21 are read from its own words. Without them it is taken as
    // absolute, in the units that held before the line.
    if (line.kind == GcodeLexer::Line::Jog) {
        relative = false;
        inches = before.inches;
        system = before.system;
        for (const GcodeLexer::Word &word : line.words) {
            if (isCode(word, 90) || isCode(word, 91))
                relative = isCode(word, 91);
            else if (isCode(word, 20) || isCode(word, 21))
                inches = isCode(word, 20);
        }
    }
    const double unit = inches ? InchMm : 1.0;
    const int decimals = inches ? InchDecimals : Decimals;
    const double halfStep = 0.5 * std::pow(10.0, -decimals);
    // The point, in the interpreter's coordinates, that X0 Y0 stands for on the placed side. An
    // absolute word of value v lands at this origin plus v times unit.
    const QPointF origin(head.systemX[system] + head.shiftX, head.systemY[system] + head.shiftY);
    const QPointF here(head.x, head.y);

    // Which words the reader takes for the move: changing one changes what
    // the line does (words after G10, G92 or a machine's own M code do not,
    // nor a word given twice but for its last).
    int used[4] = {-1, -1, -1, -1}; // X, Y, I, J
    int usedR = -1;
    const auto slot = [](char letter) {
        return letter == 'X' ? 0 : letter == 'Y' ? 1 : letter == 'I' ? 2 : letter == 'J' ? 3 : -1;
    };
    const bool plain = plainMove(line);
    if (plain) {
        // Every axis word is the motion's; of a word given twice the last
        // counts, and an arc goes by R only without I and J.
        for (int k = 0; k < int(line.words.size()); ++k) {
            const char letter = line.words[size_t(k)].letter;
            if (slot(letter) >= 0)
                used[slot(letter)] = k;
            else if (letter == 'R')
                usedR = k;
        }
        if (!arc) {
            // A straight move does not depend on I, J or R, so these words are left as they are.
            used[2] = used[3] = usedR = -1;
        } else if (used[2] >= 0 || used[3] >= 0) {
            usedR = -1;
        }
    }
    for (int k = 0; k < int(line.words.size()) && !plain; ++k) {
        const char letter = line.words[size_t(k)].letter;
        if (slot(letter) < 0 && letter != 'R')
            continue;
        probe = line;
        double &value = probe.words[size_t(k)].value;
        // Each candidate word is shifted by one unit and the whole line replayed from the state
        // before it. If the end, centre or sweep changes, or the line can no longer be read, the
        // word belongs to the move.
        value += value > 0 ? -1.0 : 1.0;
        Capture changed;
        Interpreter trial(&changed, before);
        const bool read = trial.execute(probe, lineNumber);
        if (read && sameOutcome(base, changed))
            continue;
        if (letter == 'R')
            usedR = k;
        else
            used[slot(letter)] = k;
    }

    // Where each run of the line's kept bytes starts in the line.
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    // Columns count from 1 in UTF-16 units while edits need UTF-8 bytes, so the line is walked
    // once to match them. After "(é)" the next character is column 4 but byte offset 4, not 3, as
    // the é takes two bytes. A four-byte sequence counts as two columns.
    std::vector<qint64> runByte(line.runs.size());
    {
        qint64 b = 0;
        int units = 0;
        for (size_t r = 0; r < line.runs.size(); ++r) {
            while (units + 1 < line.runs[r].column && b < line.length) {
                if (bytes[b] < 0x80) {
                    ++b;
                    ++units;
                } else {
                    const int n = GcodeLexer::utf8SequenceLength(bytes + b, line.length - b);
                    units += n == 4 ? 2 : 1;
                    b += std::max(n, 1);
                }
            }
            runByte[r] = b;
        }
    }
    const auto runOfColumn = [this](int column) {
        size_t r = 0;
        while (r + 1 < line.runs.size() && line.runs[r + 1].column <= column)
            ++r;
        return r;
    };
    const auto keptOf = [&](int column) {
        const GcodeLexer::Line::Run &run = line.runs[runOfColumn(column)];
        return run.kept + (column - run.column);
    };
    const auto byteOfKept = [&](int at) {
        size_t r = 0;
        while (r + 1 < line.runs.size() && line.runs[r + 1].kept <= at)
            ++r;
        return runByte[r] + (at - line.runs[r].kept);
    };
    // A word's bytes in the line, one piece per run (a comment inside a word
    // splits it).
    const auto pieces = [&](int k) {
        // A word runs from its letter to the next word's letter, or to the end of the kept text,
        // less the blanks behind it.
        const int start = keptOf(line.words[size_t(k)].column);
        int end = k + 1 < int(line.words.size()) ? keptOf(line.words[size_t(k) + 1].column)
                                                 : kept.size();
        while (end > start && isBlank(kept.at(end - 1)))
            --end;
        std::vector<std::pair<qint64, qint64>> result;
        for (int at = start; at < end;) {
            size_t r = 0;
            while (r + 1 < line.runs.size() && line.runs[r + 1].kept <= at)
                ++r;
            const int runEnd = r + 1 < line.runs.size() ? line.runs[r + 1].kept : kept.size();
            const int stop = std::min(end, runEnd);
            // The end is found from the piece's last byte plus one. In "X1(a)2" the pieces are
            // bytes 0 to 2 and 5 to 6; asking for the byte of the next kept character would give 5
            // and take the comment into the first piece.
            result.push_back({byteOfKept(at), byteOfKept(stop - 1) + 1});
            at = stop;
        }
        return result;
    };
    const auto spaced = [&](int k) {
        const int at = keptOf(line.words[size_t(k)].column);
        return at > 0 && isBlank(kept.at(at - 1));
    };
    // Added letters follow the case of the word they stand beside; setting bit 0x20 turns an ASCII
    // capital into its small letter.
    const auto letterAs = [&](int k, char letter) {
        const char written = data[pieces(k).front().first];
        return written >= 'a' && written <= 'z' ? char(letter | 0x20) : letter;
    };

    const auto build = [&](bool centreForm) {
        std::vector<Edit> edits;
        const auto replaceWord = [&](int k, const QByteArray &word) {
            const auto parts = pieces(k);
            // The new word goes into the first piece and the others are emptied, so a comment
            // inside the word survives: "X1(a)2" with the value 7 becomes "X7(a)".
            edits.push_back({parts[0].first, parts[0].second, word});
            for (size_t p = 1; p < parts.size(); ++p)
                edits.push_back({parts[p].first, parts[p].second, QByteArray()});
        };
        const auto replace = [&](int k, const QByteArray &value) {
            replaceWord(k, data[pieces(k).front().first] + value);
        };
        // Adds a word beside the anchor, set apart by a blank only if the anchor itself has one
        // before it: "G1 X5" grows to "G1 X5 Y3", "G1X5" to "G1X5Y3".
        const auto insert = [&](int anchor, bool after, char letter, const QByteArray &value) {
            const auto parts = pieces(anchor);
            const QByteArray word = letterAs(anchor, letter) + value;
            const QByteArray blank = spaced(anchor) ? QByteArray(" ") : QByteArray();
            if (after)
                edits.push_back({parts.back().second, parts.back().second, blank + word});
            else
                edits.push_back({parts.front().first, parts.front().first, word + blank});
        };
        // One pair of words (X and Y, or I and J).
        const auto pair = [&](int a, int b, char letterA, char letterB, const QPointF &needed,
                              const QPointF &implied) {
            const char letters[2] = {letterA, letterB};
            const int words[2] = {a, b};
            const double want[2] = {needed.x(), needed.y()};
            const double none[2] = {implied.x(), implied.y()};
            // A word already within half a step keeps its written form, and a missing one is added
            // only where leaving it out would miss. With the head and origin at (0, 0), "G1 X20"
            // turned by 90 degrees about the origin must end at (0, 20): X20 becomes X0, and Y,
            // which would stay at 0, is added as Y20.
            for (int i = 0; i < 2; ++i) {
                const QByteArray text = number(want[i], decimals);
                if (words[i] >= 0) {
                    if (std::fabs(line.words[size_t(words[i])].value - want[i]) > halfStep)
                        replace(words[i], text);
                } else if (std::fabs(none[i] - want[i]) > halfStep) {
                    const int other = words[1 - i];
                    if (other >= 0) {
                        insert(other, i == 1, letters[i], text);
                    } else {
                        // Neither named: after the line's last word.
                        const int last = int(line.words.size()) - 1;
                        // X and Y may both be added at this one position; the stable sort below
                        // leaves them in the order they were asked for.
                        insert(last, true, letters[i], text);
                    }
                }
            }
        };
        // The needed values are what the words must say, the implied ones what the reader assumes
        // for a word left out: no movement when relative, the head's present coordinate when
        // absolute.
        const QPointF neededXY = relative ? (target - here) / unit : (target - origin) / unit;
        const QPointF impliedXY = relative ? QPointF() : (here - origin) / unit;
        pair(used[0], used[1], 'X', 'Y', neededXY, impliedXY);
        // An arc given by R keeps its radius word at first, since a placement neither scales nor
        // mirrors and the radius stays the same.
        if (arc && (usedR < 0 || centreForm)) {
            const bool absolute = after.arcCentreAbsolute;
            const QPointF neededIJ = absolute ? (centre - origin) / unit : (centre - here) / unit;
            const QPointF impliedIJ = absolute ? (here - origin) / unit : QPointF();
            if (usedR >= 0) {
                // The arc by its centre in place of its radius.
                replaceWord(usedR,
                            letterAs(usedR, 'I') + number(neededIJ.x(), decimals)
                                + (spaced(usedR) ? " " : "") + letterAs(usedR, 'J')
                                + number(neededIJ.y(), decimals));
            } else {
                pair(used[2], used[3], 'I', 'J', neededIJ, impliedIJ);
            }
        }
        std::stable_sort(edits.begin(), edits.end(),
                         [](const Edit &x, const Edit &y) { return x.from < y.from; });
        QByteArray text;
        text.reserve(int(line.length) + 32);
        qint64 copied = 0;
        for (const Edit &e : edits) {
            text.append(data + copied, int(e.from - copied));
            text.append(e.text);
            copied = std::max(copied, e.to);
        }
        text.append(data + copied, int(line.length - copied));
        return text;
    };
    // Whether the placed line lands where the placement says.
    QString trialError;
    // Parses into the placedLine member, so the last text tried must be the one handed back. The
    // trial starts from the placed head's state and leaves the placed interpreter itself where it
    // was.
    const auto lands = [&](const QByteArray &text) {
        placedKept.clear();
        GcodeLexer::readLine(text.constData(), text.size(), &placedLine, &placedKept);
        if (placedLine.problem != GcodeLexer::NoProblem)
            return false;
        Capture result;
        Interpreter trial(&result, head);
        if (!trial.execute(placedLine, lineNumber)) {
            trialError = trial.error();
            return false;
        }
        trialError.clear();
        // An arc must be read back as an arc with no move, and a straight line as a move with no
        // arc.
        if (result.arced != arc || result.moved == arc)
            return false;
        // Each number is off by at most half its last place.
        const double near = 2.0 * halfStep * unit;
        if (distance(result.target(), target) > near)
            return false;
        // An arc keeps its centre (within what the reader allows its end to
        // miss the circle) and its sweep (no half circle turned into a
        // whole one by rounding).
        return !arc
            || (distance(QPointF(result.lastArc.centreX, result.lastArc.centreY), centre)
                    <= std::max(1.5 * near, 0.005)
                && std::fabs(result.lastArc.sweep - base.lastArc.sweep) < 0.5);
    };

    QByteArray text = build(false);
    bool landed = lands(text);
    if (!landed && arc && usedR >= 0) {
        text = build(true);
        landed = lands(text);
    }
    if (!landed && !trialError.isEmpty())
        return refuse(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "line %1 cannot be placed: %2"))
                .arg(lineNumber)
                .arg(trialError));
    if (!landed)
        return refuse(
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                             "line %1 cannot be placed: written anew it does not "
                                             "reach its placed end"))
                .arg(lineNumber));
    *lineOut = text;
    return true;
}

void JobPlacer::finish(Result *result) const
{
    result->line = whyLine;
    result->error = why;
    result->ok = why.isEmpty();
    Watch::Box work = placedWatch->work;
    // This can be settled only at the end, since a later line may still switch the laser on. If
    // none did, the tentative moves count as work.
    if (!placed.wroteLaserOn())
        work.add(placedWatch->tentative);
    result->hasWork = !work.empty();
    result->workBounds = work.rect();
    result->bounds = placedWatch->all.rect();
}

JobPlacer::Result JobPlacer::place(const QByteArray &text, const JobPlacement &placement)
{
    Result result;
    if (!placement.isValid()) {
        result.error = QStringLiteral(
            QT_TRANSLATE_NOOP("MachineText", "the placement's figures are not numbers"));
        return result;
    }
    JobPlacer placer(placement);
    QByteArray out;
    // Room for a quarter more than the source, as added words make lines longer.
    out.reserve(text.size() + text.size() / 4);
    const char *data = text.constData();
    qint64 at = 0;
    const qint64 size = text.size();
    while (at < size) {
        const qint64 used = placer.placeLine(data + at, size - at, &out);
        if (used < 0)
            break;
        at += used;
        // A line that takes no bytes would repeat for ever, so it ends the walk.
        if (used == 0)
            break;
    }
    placer.finish(&result);
    // An identity placement gives back the text it was given, yet the walk above still runs, for
    // the bounds and for the refusals. After a refusal the text is not set.
    if (result.ok)
        result.text = placement.isIdentity() ? text : out;
    return result;
}
