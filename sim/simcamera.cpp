// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "simcamera.h"

#include "simfamilyb.h"
#include "simmachine.h"
#include "simworld.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

// Answers the picture command with JPEG bytes made in memory. command() picks the picture, by
// default frame() at the blur level that levelAt() derives from the machine's elapsed time, and
// queues a size field and then the bytes through the machine. frame() takes a level through
// chart(), blurred() and addNoise() once and keeps the encoded result, so later requests for that
// level get the same bytes. The fault switches act inside command() and leave the stored frames
// untouched.
constexpr char ReadyChar = 0x12;
// Three box filters in a row come close to the soft blur of a lens out of
// focus. The box radius in pixels is the blur level, so each level is a
// distinct step of blur.
constexpr int BoxPasses = 3;
// Sensor noise on every frame, in grey levels either way. It keeps the JPEG
// close to the size of a real camera frame whatever the focus.
constexpr int NoiseAmplitude = 10;

void checkerboard(QPainter &painter, const QRect &area, int square)
{
    for (int y = 0; y * square < area.height(); ++y)
        for (int x = 0; x * square < area.width(); ++x)
            if ((x + y) % 2 == 0)
                painter.fillRect(area.x() + x * square, area.y() + y * square, square, square,
                                 Qt::black);
}

void rings(QPainter &painter, QPointF centre)
{
    painter.setBrush(Qt::NoBrush);
    for (int r = 10; r <= 110; r += 12) {
        painter.setPen(QPen(Qt::black, 1 + r / 40));
        painter.drawEllipse(centre, r, r);
    }
    painter.setPen(Qt::NoPen);
}

// One box filter of radius r along every row (or every column), the edges
// repeated outwards.
void boxFilter(QImage &image, int r, bool rows)
{
    const int lines = rows ? image.height() : image.width();
    const int length = rows ? image.width() : image.height();
    // Scan lines may be padded, so rows are stepped by the stride in pixels rather than by the
    // width. This counts on 32-bit pixels, which blurred() ensures.
    const int stride = image.bytesPerLine() / int(sizeof(QRgb));
    auto *bits = reinterpret_cast<QRgb *>(image.bits());
    const auto index
        = [&](int line, int i) { return rows ? line * stride + i : i * stride + line; };
    // Holds the unfiltered line, because the results overwrite the image while later windows still
    // need the old values.
    std::vector<QRgb> in(size_t(length), 0);
    const int n = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < length; ++i)
            in[size_t(i)] = bits[index(line, i)];
        const auto at = [&](int i) { return in[size_t(qBound(0, i, length - 1))]; };
        int red = 0;
        int green = 0;
        int blue = 0;
        for (int i = -r; i <= r; ++i) {
            red += qRed(at(i));
            green += qGreen(at(i));
            blue += qBlue(at(i));
        }
        // The sums slide along: at r = 1, going from pixel 4 to 5 adds pixel 6 and drops pixel 3,
        // so the cost per pixel does not grow with the radius.
        for (int i = 0; i < length; ++i) {
            bits[index(line, i)] = qRgb(red / n, green / n, blue / n);
            const QRgb enter = at(i + r + 1);
            const QRgb leave = at(i - r);
            red += qRed(enter) - qRed(leave);
            green += qGreen(enter) - qGreen(leave);
            blue += qBlue(enter) - qBlue(leave);
        }
    }
}

void addNoise(QImage &image, quint32 seed)
{
    // A fixed seed gives the same noise on every run, so a level is encoded from the same pixels
    // each time.
    QRandomGenerator random(seed);
    const auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 r = random.generate();
            // The remainder runs from 0 to 20, giving -10 to 10 on all three channels; c is then
            // -1, 0 or 1 and tints the pixel by moving red and blue in opposite directions.
            const int n = int(r % (2 * NoiseAmplitude + 1)) - NoiseAmplitude;
            const int c = int((r >> 8) % 3) - 1;
            const QRgb p = line[x];
            line[x] = qRgb(clamp(qRed(p) + n + c), clamp(qGreen(p) + n), clamp(qBlue(p) + n - c));
        }
    }
}

} // namespace

qint64 SimCamera::steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QImage SimCamera::chart()
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(QColor(232, 232, 226));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Which way is up: a red corner at the top left, a blue disc at the top right.
    painter.setBrush(QColor(200, 30, 30));
    painter.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(170, 0), QPointF(0, 170)}));
    painter.setBrush(QColor(30, 60, 200));
    painter.drawEllipse(QPointF(Width - 80, 80), 50, 50);

    // Siemens star: 36 black sectors, finer towards the centre.
    const QPointF centre(Width / 2, Height / 2);
    const qreal radius = 290;
    const QRectF starBox(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    painter.setBrush(Qt::black);
    constexpr int Spokes = 36;
    // drawPie() counts in sixteenths of a degree: 5760 / 72 = 80, or 5 degrees, so a black sector
    // starts every 10 degrees and an equal gap follows it.
    constexpr int SectorSpan = 360 * 16 / (2 * Spokes);
    for (int i = 0; i < Spokes; ++i)
        painter.drawPie(starBox, 2 * i * SectorSpan, SectorSpan);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 4));
    painter.drawEllipse(centre, radius + 12, radius + 12);
    painter.setPen(Qt::NoPen);

    // Checkerboards of four square sizes, rings beside the star.
    painter.setRenderHint(QPainter::Antialiasing, false);
    checkerboard(painter, QRect(60, 240, 240, 240), 8);
    checkerboard(painter, QRect(1300, 240, 240, 240), 16);
    checkerboard(painter, QRect(60, 720, 240, 240), 30);
    checkerboard(painter, QRect(1300, 720, 240, 240), 4);
    painter.setRenderHint(QPainter::Antialiasing);
    rings(painter, QPointF(180, 600));
    rings(painter, QPointF(1420, 600));

    // Bar groups of widths from 2 to 12 pixels: upright ones at the top,
    // lying ones at the bottom.
    const int widths[] = {2, 3, 4, 6, 8, 12};
    painter.setRenderHint(QPainter::Antialiasing, false);
    int x = 550;
    for (const int w : widths) {
        for (int bar = 0; bar < 5; ++bar)
            painter.fillRect(x + 2 * bar * w, 50, w, 130, Qt::black);
        x += 10 * w + 30;
    }
    x = 460;
    for (const int w : widths) {
        for (int bar = 0; bar < 5; ++bar)
            painter.fillRect(x, 920 + 2 * bar * w, 80, w, Qt::black);
        x += 120;
    }

    // Colour patches along the bottom edge.
    const QColor patches[] = {Qt::red,     Qt::green,  Qt::blue,  Qt::cyan,
                              Qt::magenta, Qt::yellow, Qt::black, Qt::darkGray};
    x = 360;
    for (const QColor &colour : patches) {
        painter.fillRect(x, 1080, 100, 80, colour);
        x += 110;
    }
    return image;
}

QImage SimCamera::blurred(const QImage &chart, int level)
{
    // The conversion may hand back a shared copy, but bits() in boxFilter() detaches it, so the
    // caller's chart stays sharp.
    QImage image = chart.convertToFormat(QImage::Format_RGB32);
    const int radius = qBound(0, level, Levels - 1);
    for (int pass = 0; radius > 0 && pass < BoxPasses; ++pass) {
        boxFilter(image, radius, true);
        boxFilter(image, radius, false);
    }
    return image;
}

int SimCamera::levelAt(qint64 elapsedMs) const
{
    // Keeps the remainder below from dividing by zero; a period of zero or less holds the picture
    // sharp.
    if (periodMs <= 0)
        return 0;
    const double phase = double(elapsedMs % periodMs) / periodMs;
    // A triangle wave: with a period of 4000, 1000 ms gives phase 0.25 and blur 0.5, and 6.5
    // rounds to level 7; 2000 ms gives level 13, and 3000 ms level 7 again.
    const double blur = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
    return int(std::lround(blur * (Levels - 1)));
}

QByteArray SimCamera::frame(int level)
{
    level = qBound(0, level, Levels - 1);
    if (frames.empty())
        frames.resize(Levels);
    // An empty entry means not yet encoded, so a level whose encoding yields nothing is tried
    // again at the next call.
    if (!frames[size_t(level)].isEmpty())
        return frames[size_t(level)];

    if (sharp.isNull())
        sharp = chart();
    QImage image = blurred(sharp, level);
    // The noise goes in after the blur, which would otherwise smooth it away. Each level has its
    // own seed.
    addNoise(image, quint32(level + 1));
    // The camera hangs upside down.
    image = image.mirrored(true, true);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(Quality);
    writer.write(image);
    frames[size_t(level)] = bytes;
    return bytes;
}

void SimCamera::prepare()
{
    for (int level = 0; level < Levels; ++level)
        frame(level);
}

QByteArray SimCamera::lyingJpeg(int width, int height)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.write(image);
    // Baseline frame header: FF C0, length (2), precision (1), height (2),
    // width (2), all big-endian.
    const int sof = bytes.indexOf("\xff\xc0");
    // Without a complete frame header the JPEG goes back unchanged, which keeps the writes below
    // inside the array.
    if (sof < 0 || sof + 9 > bytes.size())
        return bytes;
    // Each field holds 16 bits: 20000 is 0x4E20, stored as 4E and then 20. Values above 65535 lose
    // their upper bits.
    bytes[sof + 5] = char((height >> 8) & 0xff);
    bytes[sof + 6] = char(height & 0xff);
    bytes[sof + 7] = char((width >> 8) & 0xff);
    bytes[sof + 8] = char(width & 0xff);
    return bytes;
}

bool SimCamera::command(SimFamilyB &firmware, SimMachine &machine, const QByteArray &line)
{
    // False lets the firmware offer the line to its next handler; past this point each path
    // returns true, even when nothing is sent.
    if (line.trimmed() != "C01")
        return false;
    Request request {steadyUs(), 0};
    if (silent) {
        requests.push_back(request);
        return true;
    }
    if (refuse || refuseNext > 0) {
        if (refuseNext > 0)
            --refuseNext;
        requests.push_back(request);
        machine.sendAfter(0, "NG" + terminator);
        return true;
    }

    // The first match wins: lying header, fixed picture, the firmware's world, then the chart.
    QByteArray picture = lyingHeader ? lyingJpeg(LyingWidth, LyingHeight)
        : !fixedPicture.isEmpty()    ? fixedPicture
        : firmware.world             ? firmware.world->frame(double(machine.elapsedMs()))
                                     : frame(levelAt(machine.elapsedMs()));
    // Taken before the picture is cut or extended, so the size field keeps the full count and the
    // transfer disagrees with it.
    QByteArray field = sizeText.isNull() ? QByteArray::number(picture.size()) : sizeText;
    // Writing R for the ready byte, 1234 becomes R1R234.
    if (readyBytesInSize)
        field = ReadyChar + field.left(1) + ReadyChar + field.mid(1);
    if (terminator.isEmpty()) {
        requests.push_back(request);
        machine.sendAfter(0, field);
        return true;
    }

    if (truncateAt >= 0)
        picture.truncate(truncateAt);
    else
        picture += extraBytes;
    // Counts what goes out after cutting or adding, which can differ from the size field.
    request.bytes = picture.size();
    requests.push_back(request);

    const int count = qMax(1, pieces);
    // Rounding down spreads the remainder: 10 bytes in 3 pieces are cut at 3, 6 and 10, giving
    // lengths 3, 3 and 4 with nothing lost. The 64-bit product keeps large pictures from
    // overflowing.
    const auto boundary = [&](int i) { return int(qint64(picture.size()) * i / count); };
    // Queued behind the pieces of an earlier picture still on their way, as
    // on a serial line.
    machine.sendAfter(0, field + terminator + picture.left(boundary(1)));
    for (int i = 1; i < count; ++i)
        machine.sendAfter(i * pieceGapMs, picture.mid(boundary(i), boundary(i + 1) - boundary(i)));
    return true;
}
