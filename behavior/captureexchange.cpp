// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "behavior/captureexchange.h"

#include "behavior/behaviorlog.h"
#include "behavior/capturereply.h"
#include "behavior/replyline.h"

#include <QTransform>

CaptureExchange::CaptureExchange(Device *device, char commandModeChar, char gcodeModeChar,
                                 QObject *parent)
    : CommandExchange(device, commandModeChar, gcodeModeChar, parent)
{
}

void CaptureExchange::commandModeReached()
{
    send("C01\n");
    expectField(QByteArrayLiteral(",\n"), MaxSizeFieldLength, SizeFieldIdleLimitMs);
}

void CaptureExchange::fieldRead(const QByteArray &field, bool terminated)
{
    if (ReplyLine::isRefusal(field)) {
        qCWarning(cameraLog) << "Capture request denied.";
        report(QImage(), CameraError);
        return;
    }
    if (!terminated || !CaptureReply::parseSize(field, &announced)) {
        // A size field that never ends, is no count, or announces a picture
        // no camera takes.
        qCWarning(cameraLog) << "Camera image size field invalid:"
                             << field.left(MaxSizeFieldLength);
        emit captured(QImage(), DataError);
        // A picture that may follow can no longer be framed. Let it pass
        // here: in G-code mode it would be taken for status lines, and the
        // next request would read it as its size field.
        draining = true;
        drainClock.start();
        expectRaw(PictureReadWaitMs);
        return;
    }
    picture.reserve(int(announced));
    expectRaw(PictureReadWaitMs);
}

void CaptureExchange::rawRead(const QByteArray &bytes)
{
    if (draining) {
        discarded += bytes.size();
        if (discarded > CaptureReply::MaxPictureBytes
            || drainClock.elapsed() >= PictureDrainLimitMs)
            finishPicture();
        return;
    }
    // Empty reads in a row: a transfer that keeps delivering, however
    // slowly, is never cut off; one that falls silent ends after this many.
    emptyReads = 0;
    picture += bytes;
    if (picture.size() < announced)
        return;
    // Bytes past the announced count belong to no picture; the switch back
    // to G-code mode drops them with the rest of the line's input.
    picture.truncate(int(announced));
    QImage image;
    if (CaptureReply::decode(picture, &image) != NoCaptureError) {
        qCWarning(cameraLog) << "Camera image invalid.";
        report(QImage(), DataError);
        return;
    }
    picture = QByteArray();
    report(image.transformed(QTransform().rotate(180.0), Qt::FastTransformation), NoCaptureError);
}

void CaptureExchange::rawSilence()
{
    if (draining) {
        finishPicture();
        return;
    }
    if (++emptyReads < PictureEmptyReadLimit)
        return;
    qCWarning(cameraLog) << "Camera image read timeout.";
    report(QImage(), DataError);
}

void CaptureExchange::report(const QImage &image, CaptureError error)
{
    emit captured(image, error);
    finishPicture();
}

void CaptureExchange::finishPicture()
{
    draining = false;
    picture = QByteArray();
    emit pictureDone();
    end();
}
