// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "simstreaming.h"

#include "simmachine.h"

#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// Keeps consumed text at the front of the buffer until this much has
// gathered, so carrying out a line does not move the rest every time.
constexpr int CompactAfter = 4096;
// The most work the firmware banks while idle, in milliseconds of line time.
constexpr double MaxBankedMs = 5.0;

// The words of a line as firmware reads them: a letter, then a number
// ("G1X12.5S300"); spaces between words are allowed. Anything else ends the
// reading.
struct Word
{
    char letter;
    double value;
};

QList<Word> wordsOf(const QByteArray &line)
{
    QList<Word> words;
    int at = 0;
    const int size = line.size();
    while (at < size) {
        const char c = char(std::toupper(uchar(line.at(at))));
        if (c == ' ' || c == '\t') {
            ++at;
            continue;
        }
        if (c < 'A' || c > 'Z')
            break;
        int end = at + 1;
        while (end < size
               && (std::isdigit(uchar(line.at(end))) || line.at(end) == '.' || line.at(end) == '-'
                   || line.at(end) == '+'))
            ++end;
        bool ok = false;
        const double number = line.mid(at + 1, end - at - 1).toDouble(&ok);
        if (!ok)
            break;
        words.append(Word {c, number});
        at = end;
    }
    return words;
}

} // namespace

SimStreaming::SimStreaming(int grantSize, const QByteArray &version)
    : grantSize(grantSize)
    , bufferSize(4 * grantSize)
    , version(version)
{
}

void SimStreaming::reset()
{
    pending.clear();
    pendingPos = 0;
    sinceGrant = 0;
    requestPending = false;
    stopped = false;
    overflowToReport = false;
    consumeCredit = 0;
    lastTickMs = -1;
    planner.clear();
}

void SimStreaming::resetStats()
{
    burnSeen = false;
    overflow = 0;
    textCount = 0;
    textSum = ChecksumSeed;
    statsAtLineStart = true;
    statsQuestion = false;
}

quint64 SimStreaming::checksum(const char *data, qint64 size, quint64 sum)
{
    for (qint64 i = 0; i < size; ++i) {
        sum ^= uchar(data[i]);
        sum *= 1099511628211ull;
    }
    return sum;
}

QByteArray SimStreaming::jobText(QByteArray received)
{
    received.replace(QByteArray(1, RequestReadyChar), QByteArray());
    if (received.startsWith('\n'))
        received.remove(0, 1);
    // A job text holds no "?" (the program refuses one), so every query line
    // is the engine's own: before the job, amid it at a line end, or after it.
    QByteArray text;
    text.reserve(received.size());
    int at = 0;
    while (at < received.size()) {
        const int end = received.indexOf('\n', at);
        const int next = end < 0 ? received.size() : end + 1;
        if (!(next - at == 2 && received.at(at) == '?'))
            text.append(received.constData() + at, next - at);
        at = next;
    }
    return text;
}

void SimStreaming::received(SimMachine &machine, const char *data, int size)
{
    int run = 0;
    for (int i = 0; i < size; ++i) {
        const char byte = data[i];
        if (byte == RequestReadyChar) {
            takeText(data + run, i - run);
            run = i + 1;
            requestPending = true;
        } else if (byte == '!') {
            takeText(data + run, i - run);
            run = i;
            dropWaitingLines();
            stopped = true;
            // The head stops where it is; the planned moves are dropped.
            if (motion) {
                headAt(double(machine.elapsedMs()), &posX, &posY);
                planner.clear();
            }
        } else if (byte == '~') {
            stopped = false;
        }
    }
    takeText(data + run, size - run);
    consume(machine);
    grant(machine);
}

void SimStreaming::tick(SimMachine &machine)
{
    if (injectNoise > 0) {
        if (!silent)
            machine.send(QByteArray(injectNoise, '.'));
        injectNoise = 0;
    }
    if (injectNoiseBurst > 0) {
        if (!silent)
            machine.send(noiseBurst(injectNoiseBurst, noiseSeed++));
        injectNoiseBurst = 0;
    }
    if (injectStop) {
        injectStop = false;
        dropWaitingLines();
        if (!silent)
            machine.send(statusLine(QByteArrayLiteral("!")));
    }

    consume(machine);
    grant(machine);
}

void SimStreaming::answer(SimMachine &machine, const QByteArray &line)
{
    const QByteArray text = line.trimmed();
    if (text.contains('~'))
        return;
    if (text == "?") {
        if (!ignoreStatusQueries)
            machine.send(statusLine());
        return;
    }
    if (!stopped) {
        if (motion)
            planMove(text);
        else
            trackLine(text);
    }
    machine.send(statusAnswers ? statusLine() : ackLine + '\n');
}

QByteArray SimStreaming::statusLine(const QByteArray &extraFlags)
{
    QByteArray line = statusFlags + extraFlags;
    if (stopped)
        line += "!R";
    if (overflowToReport) {
        line += 'B';
        overflowToReport = false;
    }
    double x = posX;
    double y = posY;
    if (motion)
        headAt(nowMs, &x, &y);
    line += 'X' + QByteArray::number(x, 'f', 2) + 'Y' + QByteArray::number(y, 'f', 2) + 'V'
        + version + '\n';
    return line;
}

// Counts text as a job's: a status query line ("?" alone) is the engine's
// own, before, amid or after a job, and is left out.
void SimStreaming::countText(const char *data, int size)
{
    for (int i = 0; i < size; ++i) {
        const char byte = data[i];
        if (statsQuestion) {
            statsQuestion = false;
            if (byte == '\n') {
                statsAtLineStart = true;
                continue;
            }
            textSum = checksum("?", 1, textSum);
            ++textCount;
        } else if (byte == '?' && statsAtLineStart) {
            statsQuestion = true;
            statsAtLineStart = false;
            continue;
        }
        textSum = checksum(&byte, 1, textSum);
        ++textCount;
        statsAtLineStart = byte == '\n';
    }
}

void SimStreaming::takeText(const char *data, int size)
{
    if (size <= 0)
        return;
    countText(data, size);
    sinceGrant += size;
    const int before = buffered();
    const int after = before + size;
    if (after > bufferSize) {
        overflow += after - std::max(before, bufferSize);
        overflowToReport = true;
    }
    pending.append(data, size);
}

// A stop drops the complete lines not yet carried out; the line being
// received stays, so the stop line itself is still answered.
void SimStreaming::dropWaitingLines()
{
    const int lastNewline = pending.lastIndexOf('\n');
    if (lastNewline >= pendingPos)
        pendingPos = lastNewline + 1;
}

// Carries out the complete lines waiting, at the line's byte rate when the
// machine is paced. Like the simulator's line pacing, the firmware banks at
// most a few milliseconds of work while it waits, so a burst that arrives at
// once is taken at once; a line longer than that runs on credit.
void SimStreaming::consume(SimMachine &machine)
{
    const qint64 now = machine.elapsedMs();
    const qint64 elapsed = lastTickMs < 0 ? 0 : now - lastTickMs;
    lastTickMs = now;
    const double rate = machine.baudRate() / 10.0;
    const double bank = rate * MaxBankedMs / 1000.0;
    if (rate > 0)
        consumeCredit = std::min(bank, consumeCredit + rate * double(elapsed) / 1000.0);
    nowMs = double(now);
    if (motion)
        advanceMotion(nowMs);

    for (;;) {
        const int end = pending.indexOf('\n', pendingPos);
        if (end < 0)
            break;
        // A full planner takes no more lines until a move is done.
        if (motion && int(planner.size()) >= plannerSize)
            break;
        const int length = end + 1 - pendingPos;
        if (rate > 0) {
            if (consumeCredit < length && consumeCredit < bank)
                break;
            consumeCredit -= length;
        }
        const QByteArray line = pending.mid(pendingPos, end - pendingPos);
        pendingPos = end + 1;
        if (silent)
            continue;
        if (lineHandler)
            lineHandler(machine, line);
        else
            answer(machine, line);
    }
    if (pendingPos == pending.size()) {
        pending.clear();
        pendingPos = 0;
    } else if (pendingPos > CompactAfter) {
        pending.remove(0, pendingPos);
        pendingPos = 0;
    }
}

void SimStreaming::grant(SimMachine &machine)
{
    if (silent || !autoGrant)
        return;
    if (!requestPending && sinceGrant < grantSize)
        return;
    if (buffered() + 2 * grantSize > bufferSize)
        return;
    machine.send(QByteArray(1, ReadyChar));
    requestPending = false;
    sinceGrant = 0;
}

// The firmware's own reading of a line, as far as where the head goes and
// whether the laser burns on the way: the motion and distance modes, M3/M4
// (laser on) and M5 (off), the power S; X and Y words move the head unless
// they belong to a code that takes them as parameters (G10, G28, G30, G92,
// or an M code alone on its line, such as the driver-power line). Firmware
// settings lines ("$...") move nothing.
void SimStreaming::trackLine(const QByteArray &line)
{
    if (line.startsWith('$'))
        return;
    const QList<Word> words = wordsOf(line);
    bool parameters = false;
    bool gCode = false;
    bool mCode = false;
    bool hasX = false;
    bool hasY = false;
    double x = 0;
    double y = 0;
    for (const Word &word : words) {
        switch (word.letter) {
        case 'G':
            gCode = true;
            if (word.value == 0 || word.value == 1 || word.value == 2 || word.value == 3)
                motionMode = int(word.value);
            else if (word.value == 90)
                relative = false;
            else if (word.value == 91)
                relative = true;
            else if (word.value == 10 || word.value == 28 || word.value == 30 || word.value == 92)
                parameters = true;
            break;
        case 'M':
            mCode = true;
            if (word.value == 3 || word.value == 4)
                laser = true;
            else if (word.value == 5)
                laser = false;
            break;
        case 'S':
            laserPower = word.value;
            break;
        case 'X':
            hasX = true;
            x = word.value;
            break;
        case 'Y':
            hasY = true;
            y = word.value;
            break;
        default:
            break;
        }
    }
    if (parameters || (mCode && !gCode) || !(hasX || hasY))
        return;
    const double toX = hasX ? (relative ? posX + x : x) : posX;
    const double toY = hasY ? (relative ? posY + y : y) : posY;
    if (motionMode >= 1 && laser && laserPower > 0 && !burnSeen) {
        burnSeen = true;
        burnFromX = posX;
        burnFromY = posY;
    }
    if (stuckHead)
        return;
    posX = toX;
    posY = toY;
}

void SimStreaming::planMove(const QByteArray &line)
{
    for (const Word &word : wordsOf(line)) {
        if (word.letter == 'F' && word.value > 0)
            feed = word.value;
    }
    const double fromX = posX;
    const double fromY = posY;
    trackLine(line);
    const bool rapid = motionMode == 0;
    const double length = std::hypot(posX - fromX, posY - fromY);
    if (length <= 0)
        return;
    const double speed = (rapid ? rapidFeed : feed) / 60.0;
    const double a = std::max(acceleration, 1e-3);
    // From rest to rest: a triangle when the move is too short to reach
    // its speed, a trapezoid otherwise.
    double seconds;
    if (length >= speed * speed / a)
        seconds = length / speed + speed / a;
    else
        seconds = 2.0 * std::sqrt(length / a);
    if (planner.empty())
        moveStartMs = nowMs;
    planner.push_back(Move {fromX, fromY, posX, posY, length, speed, seconds * 1000.0});
}

void SimStreaming::advanceMotion(double now)
{
    while (!planner.empty() && now - moveStartMs >= planner.front().durationMs) {
        moveStartMs += planner.front().durationMs;
        planner.pop_front();
    }
    if (planner.empty())
        moveStartMs = now;
}

void SimStreaming::headAt(double now, double *x, double *y) const
{
    if (planner.empty()) {
        *x = posX;
        *y = posY;
        return;
    }
    // Only the first move can be under way; the ones behind it wait.
    const Move &m = planner.front();
    const double t = std::clamp((now - moveStartMs) / 1000.0, 0.0, m.durationMs / 1000.0);
    const double a = std::max(acceleration, 1e-3);
    const double total = m.durationMs / 1000.0;
    const double top = std::min(m.speed, std::sqrt(m.length * a));
    const double ramp = top / a;
    double done;
    if (t < ramp)
        done = 0.5 * a * t * t;
    else if (t > total - ramp)
        done = m.length - 0.5 * a * (total - t) * (total - t);
    else
        done = 0.5 * a * ramp * ramp + top * (t - ramp);
    const double share = std::clamp(done / m.length, 0.0, 1.0);
    *x = m.fromX + (m.toX - m.fromX) * share;
    *y = m.fromY + (m.toY - m.fromY) * share;
}

QByteArray SimStreaming::noiseBurst(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray noise;
    noise.reserve(size + 2);
    while (noise.size() < size) {
        const int length = int(random.bounded(1, 80));
        for (int i = 0; i < length; ++i) {
            // One byte in twelve is a control byte other than a line feed.
            if (random.bounded(12) == 0) {
                const char control = char(random.bounded(0x20));
                noise.append(control == '\n' ? char(0x13) : control);
            } else {
                noise.append(char(random.bounded(0x20, 0x7F)));
            }
        }
        noise.append(random.bounded(2) ? "\n" : "\r\n");
    }
    noise.truncate(size);
    return noise;
}
