// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/replyline.h"

#include "model/pellumprotocol.h"
#include "streaming/serialmanager.h"

QByteArray ReplyLine::normalized(QByteArray field)
{
    field.replace(SerialManager::ReadyChar, QByteArray());
    // An acknowledgement of the mode switch that came after the switch
    // stopped waiting for it is still ahead of the reply.
    field.replace(PellumProtocol::AckChar, QByteArray());
    return field.trimmed();
}
