#include "diagnostics/debugfeed.h"

#include "diagnostics/machinedebug.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <utility>

std::atomic<bool> DebugFeed::on {false};
std::atomic<QtMessageHandler> DebugFeed::previousHandler {nullptr};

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
    if (enable) {
        const QtMessageHandler replaced = qInstallMessageHandler(&DebugFeed::forwardMessage);
        if (replaced != &DebugFeed::forwardMessage)
            previousHandler.store(replaced);
    }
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

void DebugFeed::forwardMessage(QtMsgType type, const QMessageLogContext &context,
                               const QString &message)
{
    // A message raised while a message is being forwarded goes only to the
    // replaced handler, so forwarding can never feed itself.
    thread_local bool forwarding = false;
    if (type != QtFatalMsg && !forwarding && isOn()) {
        forwarding = true;
        console(message);
        forwarding = false;
    }

    if (const QtMessageHandler previous = previousHandler.load()) {
        previous(type, context, message);
    } else {
        // Only in the instant between taking over the handler and storing the
        // one it replaced.
        const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
        std::fprintf(stderr, "%s\n", text.constData());
    }
}
