// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behaviorwatch.h"

#include "behavior/machinebehavior.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QtTest>

// Filters the whole application's events and picks machine behaviours out of the thread changes
// that pass. Each one gets a shared record, which its destroyed signal fills in later, so the
// record outlives the behaviour. catchUp posts to the newest one and waits for the post to run.
BehaviorWatch::BehaviorWatch()
{
    QCoreApplication::instance()->installEventFilter(this);
}

BehaviorWatch::~BehaviorWatch()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool BehaviorWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ThreadChange)
        return false;
    auto *behavior = qobject_cast<MachineBehavior *>(watched);
    if (!behavior)
        return false;
    auto record = std::make_shared<Behavior>();
    // Read now, because by the time destroyed is emitted the object is down to its QObject part
    // and no longer knows its class.
    record->className = QString::fromLatin1(behavior->metaObject()->className());
    // Direct: runs on whichever thread destroys the behaviour.
    QObject::connect(behavior, &QObject::destroyed, [record](QObject *object) {
        const QThread *home = object->thread();
        record->destroyedOnItsThread
            = QThread::currentThread() == home && home != QCoreApplication::instance()->thread();
        // Set last, so whoever sees destroyed finds the thread result already stored.
        record->destroyed = true;
    });
    seen.push_back(record);
    newest = behavior;
    return false;
}

bool BehaviorWatch::catchUp(int timeoutMs) const
{
    if (!newest)
        return false;
    // Shared with the posted call, which may still run after a timeout has ended this function.
    auto handled = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        newest.data(), [handled] { *handled = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&handled] { return handled->load(); }, timeoutMs);
}
