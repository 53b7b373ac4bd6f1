// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMFAMILYA_H
#define SIMFAMILYA_H

#include "simpersonality.h"
#include "simstreaming.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A family-A machine (the Tarvik line, GRBL-derived firmware): announces
// itself with a banner as soon as the port is opened and then speaks only the
// streaming protocol (grants of 64 bytes).
class SimFamilyA : public SimPersonality
{
public:
    explicit SimFamilyA(const QString &name = QStringLiteral("TarvikLaserMini"),
                        const QString &version = QStringLiteral("1.2"));

    // The banner sent on every open, in one write unless bannerPieces says
    // otherwise. Defaults to "# NAME VERSION\r\n".
    QByteArray banner;
    // Delay between the port being opened and the banner, as a machine that
    // resets when the port opens.
    int bannerDelayMs = 20;
    // Sends the banner in this many pieces, bannerGapMs apart.
    int bannerPieces = 1;
    int bannerGapMs = 30;
    // Answers nothing at all (a machine that hangs): no banner, and what the
    // program writes is ignored.
    bool silent = false;
    // The streaming dialogue: its settings and fault switches.
    SimStreaming streaming;

    void opened(SimMachine &machine) override;
    void closed(SimMachine &machine) override;
    void received(SimMachine &machine, const QByteArray &bytes) override;
    void tick(SimMachine &machine) override;
    SimStreaming *streamingDialogue() override { return &streaming; }

private:
    QList<QByteArray> bannerQueue;
    qint64 nextBannerAt = -1;
};

#endif // SIMFAMILYA_H
