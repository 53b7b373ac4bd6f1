// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MESSAGEFILTER_H
#define MESSAGEFILTER_H

#include <QString>
#include <QtGlobal>

#include <atomic>

// Keeps floods out of the program's message output.
//
// Installed as Qt's message handler, on top of the one it finds, it passes
// messages on to that handler and to the debug feed, except that:
// - a message that was already printed within the last RepeatWindowMs is
//   held back and counted; the count is printed once the window has passed,
//   as the message followed by "… repeated N times";
// - one thread prints at most LinesPerWindow messages per window; beyond
//   that, messages are counted and their number printed after the window.
// Fatal messages always pass at once.
//
// Messages come from the GUI thread and the observer thread; each thread
// keeps its own record, so no lock is taken. What a thread holds back is
// printed by its next message after the window, by printDue() once the window
// has passed, or by flush() on that thread (a device that closes flushes the
// thread it runs on).
class MessageFilter
{
public:
    static constexpr int RepeatWindowMs = 2000;
    static constexpr int LinesPerWindow = 20;
    // Distinct messages one thread keeps track of at a time.
    static constexpr int TrackedMessages = 16;

    // Puts the filter on top of the current handler, or back on top if
    // another handler replaced it since.
    static void install();
    // Puts back the handler the filter replaced, if the filter is on top.
    static void uninstall();
    static bool isInstalled() { return installed.load(std::memory_order_relaxed); }

    // Prints now the counts the calling thread holds back, and starts a new
    // window for its ceiling; repeats that follow within their own window
    // are still held back.
    static void flush();
    // Prints the counts the calling thread holds back whose window has
    // passed, as its next message would; for a thread that sleeps between
    // messages.
    static void printDue();
    // Milliseconds until the calling thread holds back a count that is due
    // to be printed; -1 when it holds nothing back.
    static int msecsToDue();

    // The summary printed for a message held back `times` times.
    static QString repeatedLine(const QString &message, int times);
    // The summary printed for messages beyond the ceiling.
    static QString notShownLine(int count);

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    static std::atomic<bool> installed;
    static std::atomic<QtMessageHandler> previousHandler;
};

#endif // MESSAGEFILTER_H
