// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMCAMERA_H
#define SIMCAMERA_H

#include "simcommandhandler.h"

#include <QByteArray>
#include <QImage>

#include <vector>

// The family-B camera. "C01" is answered with the picture's byte count, ended
// by ",", and then the JPEG bytes. The picture is a 1600 x 1200 test chart
// (Siemens star, checkerboards, bar groups, rings, colour patches) whose
// sharpness goes from sharp to blurred and back over periodMs, as if someone
// were turning the lens. The camera is mounted upside down, so the chart goes
// out turned by 180 degrees and the program's turn shows it upright.
//
// When the firmware plays a world on the bed (SimFamilyB::world), the camera
// shows that instead of the chart.
//
// The blur levels are encoded once, at first use or by prepare(). The fault
// switches below imitate a refusing camera, broken transfers and odd size
// fields; settings are changed and records read under SimMachine::with.
class SimCamera : public SimCommandHandler
{
public:
    static constexpr int Width = 1600;
    static constexpr int Height = 1200;
    static constexpr int Levels = 14;
    static constexpr int Quality = 85;

    // One focus cycle: sharp, most blurred, sharp again.
    int periodMs = 4000;
    // Answers nothing to "C01".
    bool silent = false;
    // Refuses with "NG" followed by the terminator.
    bool refuse = false;
    // Refuses the next this many pictures the same way, then answers again.
    int refuseNext = 0;
    // Ends the size field (and "NG"): "," or "\n". Empty: the field never
    // ends, and nothing follows it.
    QByteArray terminator = QByteArrayLiteral(",");
    // Ready bytes (0x12) in front of and among the digits of the size field.
    bool readyBytesInSize = false;
    // Sent as the size field instead of the picture's byte count.
    QByteArray sizeText;
    // Sends only this many bytes of the picture, then nothing (-1: all).
    int truncateAt = -1;
    // The picture goes out in this many pieces, pieceGapMs apart.
    int pieces = 1;
    int pieceGapMs = 50;
    // Bytes that go out with the last piece, beyond the announced size.
    QByteArray extraBytes;
    // These bytes are sent as they are instead of the chart.
    QByteArray fixedPicture;
    // Sends a small valid JPEG whose header claims LyingWidth x LyingHeight
    // pixels instead of the chart: a few hundred bytes that would cost
    // gigabytes to decode.
    bool lyingHeader = false;
    static constexpr int LyingWidth = 20000;
    static constexpr int LyingHeight = 20000;

    // Every "C01" received: when (steadyUs() time base) and how many picture
    // bytes it announced (0 when it announced none).
    struct Request
    {
        qint64 atUs;
        int bytes;
    };
    std::vector<Request> requests;

    // Microseconds on the steady clock, for matching the records with
    // measurements taken elsewhere.
    static qint64 steadyUs();

    // The chart as it stands in front of the camera: upright and sharp.
    static QImage chart();
    // The chart as the lens shows it at a blur level (0 is sharp), upright
    // and before the sensor adds its noise. Every level blurs more than the
    // one before.
    static QImage blurred(const QImage &chart, int level);
    // The blur level shown at a time of the focus cycle (0 is sharp).
    int levelAt(qint64 elapsedMs) const;
    // The JPEG bytes of a blur level as they go on the wire (upside down).
    QByteArray frame(int level);
    // Encodes every level now rather than when first asked for.
    void prepare();
    // A flat 16 x 16 JPEG whose frame header is changed to claim width x
    // height pixels; the rest of it is left as encoded.
    static QByteArray lyingJpeg(int width, int height);

    bool command(SimFamilyB &firmware, SimMachine &machine, const QByteArray &line) override;

private:
    std::vector<QByteArray> frames;
    QImage sharp;
};

#endif // SIMCAMERA_H
