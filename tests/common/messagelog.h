// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MESSAGELOG_H
#define MESSAGELOG_H

#include <QString>
#include <QStringList>

#include <mutex>

// Records every message written through Qt's message handler, from any
// thread, while it exists, and passes each on to the handler that was
// installed before (Qt Test's, normally) unless it contains one of the texts
// given to swallow(). One log at a time.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();

    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    // Messages that contain text.
    int count(const QString &text) const;
    QStringList messages() const;
    void clear();

    // Keeps messages containing text out of the test's output (they are still
    // recorded), for lines a test provokes by the hundred.
    void swallow(const QString &text);

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable std::mutex lock;
    QStringList recorded;
    QStringList swallowed;
    QtMessageHandler previous = nullptr;
};

#endif // MESSAGELOG_H
