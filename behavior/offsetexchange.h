// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef OFFSETEXCHANGE_H
#define OFFSETEXCHANGE_H

#include "behavior/commandexchange.h"
#include "model/machineconfig.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Reading or writing the controller's stored origin offset over the command
// dialogue. A read sends "G14" and "G15", each answered by a line with a
// number; a write sends "P06,x", "P07,y" and "S02", each answered by a line
// that is "NG" for a refusal. Every reply is waited for before the next
// command goes out, and every outcome ends with the line back in G-code mode
// before it is reported.
class OffsetExchange : public CommandExchange
{
    Q_OBJECT

public:
    // Silence before a reply line is complete ends the reply (it is then no
    // reply: a read fails, a write is not acknowledged).
    static constexpr int ReplyIdleLimitMs = 2000;
    // No reply line of the command dialogue comes near this length.
    static constexpr int MaxReplyLength = 4096;

    // A read of the stored offset.
    OffsetExchange(Device *device, char commandModeChar, char gcodeModeChar,
                   QObject *parent = nullptr);
    // A write of the given offset (both values finite: the caller checks).
    OffsetExchange(Device *device, char commandModeChar, char gcodeModeChar, QPointF offset,
                   QObject *parent = nullptr);

signals:
    void loaded(MachineConfig config);
    // A read that failed, with its warning.
    void loadFailed(QString reason);

protected:
    void commandModeReached() override;
    void fieldRead(const QByteArray &field, bool terminated) override;
    void abandoned() override;

private:
    void next();
    void fail(const QString &warning);

    bool writing = false;
    // The commands still to send, the first one being answered.
    QList<QByteArray> commands;
    double values[2] = {0.0, 0.0};
    int answered = 0;
};

#endif // OFFSETEXCHANGE_H
