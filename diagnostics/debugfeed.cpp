// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "diagnostics/debugfeed.h"

#include "diagnostics/machinedebug.h"
#include "diagnostics/messagefilter.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

std::atomic<bool> DebugFeed::on {false};

namespace {

// Runs fn on the GUI thread, after whatever is already queued there, so lines
// from one thread keep their order.
template<typename Fn>
void post(Fn fn)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(application, std::move(fn), Qt::QueuedConnection);
}

} // namespace

void DebugFeed::setOn(bool enable)
{
    if (enable)
        MessageFilter::install();
    on.store(enable, std::memory_order_relaxed);
}

void DebugFeed::console(const QString &line)
{
    if (!isOn())
        return;
    post([line] { MachineDebug::sharedInstance()->addConsole(line); });
}

void DebugFeed::read(const QString &text)
{
    if (!isOn())
        return;
    post([text] { MachineDebug::sharedInstance()->addReadConsole(text); });
}

void DebugFeed::write(const QString &text)
{
    if (!isOn())
        return;
    post([text] { MachineDebug::sharedInstance()->addWriteConsole(text); });
}

void DebugFeed::status(const QString &key, const QString &value)
{
    if (!isOn())
        return;
    post([key, value] { MachineDebug::sharedInstance()->setStatus(key, value); });
}
