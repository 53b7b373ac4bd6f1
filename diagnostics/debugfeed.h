// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef DEBUGFEED_H
#define DEBUGFEED_H

#include <QString>
#include <QtGlobal>

#include <atomic>

// Carries live diagnostics into the debug log's shared instance while the
// debug window has the log switched on: the program's own Qt messages go to
// the general console, and the streaming engine reports what it wrote, what it
// received and its live status.
//
// The entry points may be called from any thread. Each one first checks a
// single atomic switch, so while the feed is off a call costs one relaxed load
// and builds nothing; callers that have to compose their text check isOn()
// themselves before doing so. While on, the text is posted as a queued call to
// the GUI thread, the only thread that touches the shared instance.
//
// The program's Qt messages reach the feed through the message filter, which
// is installed the first time the feed is switched on (and again if someone
// else replaced it since); the filter passes every message it lets through on
// to the handler it replaced, whether the feed is on or not.
class DebugFeed
{
public:
    static bool isOn() { return on.load(std::memory_order_relaxed); }
    // GUI thread only.
    static void setOn(bool enable);

    static void console(const QString &line);
    static void read(const QString &text);
    static void write(const QString &text);
    static void status(const QString &key, const QString &value);

private:
    static std::atomic<bool> on;
};

#endif // DEBUGFEED_H
