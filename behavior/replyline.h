// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef REPLYLINE_H
#define REPLYLINE_H

#include <QByteArray>

// A reply of the family-B command dialogue as every exchange reads it. The
// firmware's flow-control bytes and a late acknowledgement of a mode switch
// are no part of it, and neither is the white space around it: a reply ended
// by CR LF (or followed by a CR) reads as the same reply ended by LF, so
// "NG\r\n" is a refusal wherever "NG\n" is.
class ReplyLine
{
public:
    static QByteArray normalized(QByteArray field);
    // The reply is a refusal.
    static bool isRefusal(const QByteArray &normalizedReply) { return normalizedReply == "NG"; }
};

#endif // REPLYLINE_H
