// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "messagelog.h"

#include <atomic>

namespace {
// Routes Qt's messages into the one live log. Qt calls a plain function, so this pointer leads the
// handler to the object, whose mutex guards the lists against messages from other threads.
// Construction and destruction swap the handlers in and out, so logs must not overlap.
std::atomic<MessageLog *> current {nullptr};
} // namespace

MessageLog::MessageLog()
{
    Q_ASSERT(!current);
    // Set before the handler is installed, so the first message to arrive finds its log.
    current = this;
    previous = qInstallMessageHandler(&MessageLog::handler);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(previous);
    current = nullptr;
}

int MessageLog::count(const QString &text) const
{
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (const QString &message : recorded) {
        if (message.contains(text))
            ++n;
    }
    return n;
}

QStringList MessageLog::messages() const
{
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

void MessageLog::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.clear();
}

void MessageLog::swallow(const QString &text)
{
    std::lock_guard<std::mutex> guard(lock);
    swallowed << text;
}

void MessageLog::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    MessageLog *log = current;
    if (!log)
        return;
    bool passOn = true;
    {
        // The lock covers the lists only and ends with this block, so the previous handler is
        // never called with the mutex held.
        std::lock_guard<std::mutex> guard(log->lock);
        log->recorded << message;
        for (const QString &text : qAsConst(log->swallowed)) {
            if (message.contains(text))
                passOn = false;
        }
    }
    if (passOn && log->previous)
        log->previous(type, context, message);
}
