// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/tarvikmachinebehavior.h"

#include "behavior/behaviorlog.h"
#include "connection/device.h"
#include "diagnostics/debugfeed.h"
#include "diagnostics/machinedebug.h"
#include "streaming/serialmanager.h"

namespace {
// Prepares the streaming buffers for the machine and checks, before streaming, that a controller
// answers. The check first takes what already waits on the port and gives its complete lines to
// the serial manager, then writes a status query to the device itself and waits for a reply. The
// waiting text also decides how many replies are awaited, so it has to be read before the query
// goes out.
constexpr int PendingInputWaitMs = 500;
constexpr int ReplyWaitMs = 3000;
constexpr int WriteWaitMs = 100;
constexpr int MaxReadSize = 256;
// A failed device accepts no byte; give up writing the query after this many
// tries instead of looping forever.
constexpr int MaxQueryWrites = 10;
const QString SeparatorLine(42, QLatin1Char('-'));

// Cuts at the first NUL byte, so the logs and the line handler get only the text before it;
// without a NUL the whole array is converted.
QString textOf(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}
} // namespace

TarvikMachineBehavior::TarvikMachineBehavior(Device *device)
    : MachineBehavior(device)
{
}

void TarvikMachineBehavior::setBufferConfig()
{
    serialManager->setTxChunkSize(TxChunkSize);
    serialManager->setRxChunkSize(RxChunkSize);
    serialManager->setAllowUnrecievedNewLines(AllowUnrecievedNewLines);
}

ConnectionError TarvikMachineBehavior::connectionCheck()
{
    qCDebug(behaviorLog) << "TarvikMachineBehavior commuinication check!!";

    device->waitForInput(PendingInputWaitMs);
    QByteArray pending = device->safeRead(MaxReadSize);
    const QString pendingNote = QStringLiteral("[%1]").arg(pending.size()) + textOf(pending);
    MachineDebug::read(pendingNote);
    DebugFeed::read(pendingNote);

    // The banners of the larger models announce a slower controller that may
    // take a second status reply to come round.
    const QString pendingText = textOf(pending);
    // With two attempts, a silent machine holds the caller for up to 2 x 3000 ms before the check
    // fails.
    const int attempts
        = pendingText.contains(QLatin1String("DS")) || pendingText.contains(QLatin1String("Co2"))
        ? 2
        : 1;

    // Only complete lines are handed on: of "a\nb", "a" goes to the serial manager and "b" is
    // dropped with the array.
    for (int newline = pending.indexOf('\n'); newline >= 0; newline = pending.indexOf('\n')) {
        serialManager->processStatusLine(textOf(pending.left(newline)));
        pending.remove(0, newline + 1);
    }

    static const char Query[] = "?\n";
    for (int tries = 0; tries < MaxQueryWrites && device->isOpen(); ++tries) {
        const qint64 written = device->safeWrite(Query);
        device->waitForBytesWritten(WriteWaitMs);
        // Only a write that took no byte is repeated.
        if (written != 0)
            break;
    }
    MachineDebug::write(QStringLiteral("[2]?"));
    DebugFeed::write(QStringLiteral("[2]?"));

    bool answered = false;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        device->waitForInput(ReplyWaitMs);
        const QByteArray reply = device->safeRead(MaxReadSize);
        const QString replyNote = QStringLiteral("[%1]").arg(reply.size()) + textOf(reply);
        MachineDebug::read(replyNote);
        DebugFeed::read(replyNote);
        // An X anywhere in the bytes read counts as a status reply. One such read is enough: a
        // later attempt without it does not take the answer back.
        if (!reply.isEmpty() && reply.contains('X')) {
            answered = true;
            continue;
        }
        qCDebug(behaviorLog).noquote() << SeparatorLine;
        qCDebug(behaviorLog).noquote()
            << QStringLiteral("[Connection Check Error] No status reply.") + textOf(reply);
        qCDebug(behaviorLog).noquote() << SeparatorLine;
    }
    return answered ? NoConnectionError : NoResponse;
}
