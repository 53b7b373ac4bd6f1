// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef CAPTUREEXCHANGE_H
#define CAPTUREEXCHANGE_H

#include "behavior/commandexchange.h"
#include "model/machinetypes.h"

#include <QElapsedTimer>
#include <QImage>

// One camera picture over the command dialogue: "C01", then the size field
// (the byte count ended by "," or "\n", or "NG"), then that many JPEG bytes.
// The picture is decoded, turned by 180 degrees and reported with captured();
// pictureDone() follows every outcome but a lost port, just before the line
// is switched back to G-code mode.
class CaptureExchange : public CommandExchange
{
    Q_OBJECT

public:
    // Silence before the size field is complete ends the reply.
    static constexpr int SizeFieldIdleLimitMs = 2000;
    // A byte count has at most ten digits; the field may carry a few ready
    // bytes and a carriage return besides.
    static constexpr int MaxSizeFieldLength = 16;
    // The picture's bytes: a read is a wait of up to this long, and this
    // many reads in a row that bring nothing end the transfer.
    static constexpr int PictureReadWaitMs = 100;
    static constexpr int PictureEmptyReadLimit = 11;
    // Longest wait for the rest of a picture whose size field was unusable
    // (a 535 KB picture takes about 6 s at 921600 baud).
    static constexpr int PictureDrainLimitMs = 10000;

    CaptureExchange(Device *device, char commandModeChar, char gcodeModeChar,
                    QObject *parent = nullptr);

signals:
    void captured(QImage image, CaptureError error);
    void pictureDone();

protected:
    void commandModeReached() override;
    void fieldRead(const QByteArray &field, bool terminated) override;
    void rawRead(const QByteArray &bytes) override;
    void rawSilence() override;

private:
    void report(const QImage &image, CaptureError error);
    void finishPicture();

    qint64 announced = 0;
    QByteArray picture;
    int emptyReads = 0;
    // After an unusable size field, whatever picture may follow is let pass.
    bool draining = false;
    qint64 discarded = 0;
    QElapsedTimer drainClock;
};

#endif // CAPTUREEXCHANGE_H
