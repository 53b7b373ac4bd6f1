// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "diagnostics/messagefilter.h"

#include "diagnostics/debugfeed.h"

#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>

std::atomic<bool> MessageFilter::installed {false};
std::atomic<QtMessageHandler> MessageFilter::previousHandler {nullptr};

namespace {

// A message a thread has printed, and how often it came again since.
struct Tracked
{
    QtMsgType type;
    QString text;
    qint64 printedAt;
    int heldBack;
};

// Set once the thread's record is gone (a message raised by a destructor as
// the thread or the program ends); plain data, so it outlives the record.
thread_local bool recordGone = false;

// One thread's record. Only its own thread touches it.
struct ThreadRecord
{
    ThreadRecord() { clock.start(); }
    ~ThreadRecord() { recordGone = true; }

    QElapsedTimer clock;
    QVector<Tracked> tracked;
    qint64 windowStart = 0;
    int printedInWindow = 0;
    int overCeiling = 0;
    QtMsgType overCeilingType = QtDebugMsg;
    // Set while this thread is inside the handler: a message raised by the
    // printing itself goes straight to the standard error stream.
    bool busy = false;
};

thread_local ThreadRecord record;

void writeToStandardError(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QByteArray bytes = qFormatLogMessage(type, context, text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

// 1079 -> "1,079".
QString groupedDigits(int number)
{
    QString digits = QString::number(number);
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

} // namespace

void MessageFilter::install()
{
    const QtMessageHandler replaced = qInstallMessageHandler(&MessageFilter::handler);
    if (replaced != &MessageFilter::handler)
        previousHandler.store(replaced);
    installed.store(true, std::memory_order_relaxed);
}

void MessageFilter::uninstall()
{
    const QtMessageHandler top = qInstallMessageHandler(previousHandler.load());
    if (top != &MessageFilter::handler) {
        // Someone else is on top; leave the chain as it was.
        qInstallMessageHandler(top);
        return;
    }
    installed.store(false, std::memory_order_relaxed);
}

QString MessageFilter::repeatedLine(const QString &message, int times)
{
    return message + QStringLiteral(" \u2026 repeated %1 times").arg(groupedDigits(times));
}

QString MessageFilter::notShownLine(int count)
{
    return QStringLiteral("\u2026 %1 more messages not shown").arg(groupedDigits(count));
}

namespace {

void print(QtMsgType type, const QMessageLogContext &context, const QString &text,
           QtMessageHandler previous)
{
    if (previous)
        previous(type, context, text);
    else
        writeToStandardError(type, context, text);
    if (type != QtFatalMsg)
        DebugFeed::console(text);
}

// Prints the counts of what was held back. Without `now`, of everything, and
// the messages stay tracked so their repeats are still held back; with it,
// of the messages whose window has passed by then, which are forgotten.
void printHeldBack(ThreadRecord &r, qint64 now, bool all, QtMessageHandler previous)
{
    const QMessageLogContext none;
    for (int i = 0; i < r.tracked.size();) {
        Tracked &t = r.tracked[i];
        const bool expired = now - t.printedAt >= MessageFilter::RepeatWindowMs;
        if (!all && !expired) {
            ++i;
            continue;
        }
        if (t.heldBack > 0)
            print(t.type, none, MessageFilter::repeatedLine(t.text, t.heldBack), previous);
        t.heldBack = 0;
        if (expired)
            r.tracked.removeAt(i);
        else
            ++i;
    }
    if (r.overCeiling > 0 && (all || now - r.windowStart >= MessageFilter::RepeatWindowMs)) {
        print(r.overCeilingType, none, MessageFilter::notShownLine(r.overCeiling), previous);
        r.overCeiling = 0;
    }
    if (now - r.windowStart >= MessageFilter::RepeatWindowMs) {
        r.printedInWindow = 0;
        r.windowStart = now;
    }
}

} // namespace

void MessageFilter::flush()
{
    if (recordGone)
        return;
    ThreadRecord &r = record;
    if (r.busy)
        return;
    r.busy = true;
    const qint64 now = r.clock.elapsed();
    printHeldBack(r, now, true, previousHandler.load());
    r.printedInWindow = 0;
    r.windowStart = now;
    r.busy = false;
}

void MessageFilter::printDue()
{
    if (recordGone)
        return;
    ThreadRecord &r = record;
    if (r.busy || (r.tracked.isEmpty() && r.overCeiling == 0))
        return;
    r.busy = true;
    printHeldBack(r, r.clock.elapsed(), false, previousHandler.load());
    r.busy = false;
}

int MessageFilter::msecsToDue()
{
    if (recordGone)
        return -1;
    const ThreadRecord &r = record;
    const qint64 now = r.clock.elapsed();
    qint64 due = -1;
    const auto consider = [&due, now](qint64 since) {
        const qint64 left = std::max<qint64>(0, since + RepeatWindowMs - now);
        if (due < 0 || left < due)
            due = left;
    };
    for (const Tracked &t : r.tracked)
        if (t.heldBack > 0)
            consider(t.printedAt);
    if (r.overCeiling > 0)
        consider(r.windowStart);
    return int(due);
}

void MessageFilter::handler(QtMsgType type, const QMessageLogContext &context,
                            const QString &message)
{
    const QtMessageHandler previous = previousHandler.load();
    if (recordGone) {
        print(type, context, message, previous);
        return;
    }
    ThreadRecord &r = record;
    if (r.busy) {
        writeToStandardError(type, context, message);
        return;
    }
    if (type == QtFatalMsg) {
        print(type, context, message, previous);
        return;
    }
    r.busy = true;
    const qint64 now = r.clock.elapsed();
    printHeldBack(r, now, false, previous);

    Tracked *seen = nullptr;
    for (Tracked &t : r.tracked) {
        if (t.type == type && t.text == message) {
            seen = &t;
            break;
        }
    }
    if (seen) {
        ++seen->heldBack;
    } else if (r.printedInWindow >= LinesPerWindow) {
        if (r.overCeiling++ == 0)
            r.overCeilingType = type;
    } else {
        if (r.tracked.size() >= TrackedMessages) {
            // Make room: the oldest one's count is printed early.
            const Tracked &oldest = r.tracked.first();
            if (oldest.heldBack > 0)
                print(oldest.type, QMessageLogContext(), repeatedLine(oldest.text, oldest.heldBack),
                      previous);
            r.tracked.removeFirst();
        }
        r.tracked.append({type, message, now, 0});
        ++r.printedInWindow;
        print(type, context, message, previous);
    }
    r.busy = false;
}
