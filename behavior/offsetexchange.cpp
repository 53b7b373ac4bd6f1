// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/offsetexchange.h"

#include "behavior/behaviorlog.h"
#include "behavior/offsetreply.h"
#include "behavior/replyline.h"

namespace {
const QString LoadXFailed
    = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Load offset x failed."));
const QString LoadYFailed
    = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Load offset y failed."));
const QString SetXFailed = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Set offset x failed."));
// The closing "S02" has no warning of its own.
const QString SetYFailed = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Set offset y failed."));
} // namespace

OffsetExchange::OffsetExchange(Device *device, char commandModeChar, char gcodeModeChar,
                               QObject *parent)
    : CommandExchange(device, commandModeChar, gcodeModeChar, parent)
    , commands {QByteArrayLiteral("G14\n"), QByteArrayLiteral("G15\n")}
{
}

OffsetExchange::OffsetExchange(Device *device, char commandModeChar, char gcodeModeChar,
                               QPointF offset, QObject *parent)
    : CommandExchange(device, commandModeChar, gcodeModeChar, parent)
    , writing(true)
    , commands {"P06," + QByteArray::number(offset.x(), 'f', 2) + '\n',
                "P07," + QByteArray::number(offset.y(), 'f', 2) + '\n', QByteArrayLiteral("S02\n")}
{
}

void OffsetExchange::commandModeReached()
{
    next();
}

void OffsetExchange::next()
{
    send(commands.at(answered).constData());
    expectField(QByteArrayLiteral("\n"), MaxReplyLength, ReplyIdleLimitMs);
}

void OffsetExchange::fieldRead(const QByteArray &reply, bool terminated)
{
    const int step = answered++;
    if (writing) {
        // Only a whole reply line accepts: silence until the reply limit, a
        // lost port and an empty line are no acknowledgement.
        const bool accepted = terminated && !reply.isEmpty() && !ReplyLine::isRefusal(reply);
        if (!accepted) {
            fail(step == 0 ? SetXFailed : SetYFailed);
            return;
        }
        if (answered < commands.size())
            next();
        else
            end();
        return;
    }
    // A reply cut short by a silent machine is no reply, even when what
    // arrived of it reads as a number.
    if (!terminated || !OffsetReply::parse(reply, &values[step])) {
        fail(step == 0 ? LoadXFailed : LoadYFailed);
        return;
    }
    if (answered < commands.size()) {
        next();
        return;
    }
    MachineConfig config(Pellum);
    config.setOffset(QPointF(values[0], values[1]));
    // The line is back in G-code mode when the record leaves.
    end([this, config] { emit loaded(config); });
}

void OffsetExchange::fail(const QString &warning)
{
    end([this, warning] {
        qCWarning(behaviorLog).noquote() << warning;
        if (!writing)
            emit loadFailed(warning);
    });
}

// The reply was cut short by the port going: for a read that is a failure,
// and a write is not known to have been taken.
void OffsetExchange::abandoned()
{
    const QString warning = writing ? (answered == 0 ? SetXFailed : SetYFailed)
                                    : (answered == 0 ? LoadXFailed : LoadYFailed);
    qCWarning(behaviorLog).noquote() << warning;
    if (!writing)
        emit loadFailed(warning);
}
