// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef BEHAVIORWATCH_H
#define BEHAVIORWATCH_H

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// Notices every machine behaviour the facade creates, without reaching into
// the facade: the facade moves each new behaviour onto the observer thread,
// and the thread change is announced to the object while it still lives on
// the GUI thread, where the application's event filters see it. From then on
// the watch records when and on which thread the behaviour is destroyed.
// Create it on the GUI thread before the facade.
class BehaviorWatch : public QObject
{
public:
    struct Behavior
    {
        QString className;
        std::atomic<bool> destroyed {false};
        // Destroyed on the thread it lived on, and that was not the GUI thread.
        std::atomic<bool> destroyedOnItsThread {false};
    };

    BehaviorWatch();
    ~BehaviorWatch() override;

    // Behaviours seen so far, oldest first (GUI thread only).
    int count() const { return int(seen.size()); }
    const Behavior &at(int index) const { return *seen.at(size_t(index)); }
    const Behavior &last() const { return *seen.back(); }

    // Waits until the newest behaviour has handled everything the facade sent
    // it before the call: the facade's signals reach the behaviour's thread
    // queued and in order, so an event posted now is handled after them.
    // False if that takes longer than the ceiling.
    bool catchUp(int timeoutMs = 10000) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<std::shared_ptr<Behavior>> seen;
    // The newest behaviour itself, while it lives.
    QPointer<QObject> newest;
};

#endif // BEHAVIORWATCH_H
