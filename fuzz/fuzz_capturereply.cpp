// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The camera's reply to a capture request, as the family-B behaviour reads
// it: a size field ended by "," or a line end, then the announced number of
// picture bytes, which must hold one JPEG no larger than the camera's frame.
// The fuzzer's input is the reply as it arrives on the line.
#include "behavior/capturereply.h"
#include "fuzztarget.h"
#include "model/pellumprotocol.h"
#include "streaming/serialmanager.h"

#include <QByteArray>
#include <QImage>

namespace {

// Longest size field the behaviour reads before it gives up on one.
constexpr int MaxSizeFieldLength = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzTarget::silenceMessages();
    const QByteArray reply(reinterpret_cast<const char *>(data), int(size));

    int end = 0;
    while (end < reply.size() && end < MaxSizeFieldLength && reply.at(end) != ','
           && reply.at(end) != '\n')
        ++end;
    if (end >= reply.size() || end >= MaxSizeFieldLength)
        return 0;
    // Ready bytes and a late acknowledgement of the mode switch are taken
    // out of the field before it is read.
    QByteArray field = reply.left(end);
    field.replace(SerialManager::ReadyChar, QByteArray());
    field.replace(PellumProtocol::AckChar, QByteArray());
    qint64 announced = -1;
    if (!CaptureReply::parseSize(field, &announced)) {
        FuzzTarget::check(announced == -1, "a refused size field leaves the size alone");
        return 0;
    }
    FuzzTarget::check(announced > 0 && announced <= CaptureReply::MaxPictureBytes,
                      "an accepted size is within the bound");

    QImage image;
    const CaptureError error = CaptureReply::decode(reply.mid(end + 1, int(announced)), &image);
    if (error == NoCaptureError) {
        FuzzTarget::check(!image.isNull(), "a picture comes with no error");
        FuzzTarget::check(image.width() <= CaptureReply::MaxWidth
                              && image.height() <= CaptureReply::MaxHeight,
                          "no picture beyond the camera's frame");
    } else {
        FuzzTarget::check(error == DataError && image.isNull(), "a data error has no picture");
    }
    return 0;
}
