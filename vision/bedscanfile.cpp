// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/bedscanfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <cmath>
#include <map>

namespace {

// Keeps a bed scan as two files, a PNG and a short text of keys and values, and reads the pair
// back. Both directions find the text through placementPathOf, and both use the key constants
// here, so changing one makes files already written unreadable. load goes from cheap to costly:
// the text and its ranges, then the PNG's header, then its pixels. The object's fields are
// assigned only after the last check that can fail.
const QByteArray Magic = "lensivo-bed-scan 1";
const QByteArray MmPerPixelKey = "mm-per-pixel";
const QByteArray LeftKey = "lower-left-x-mm";
const QByteArray BottomKey = "lower-left-y-mm";
const QByteArray CalibrationKey = "calibration";
const QByteArray MadeKey = "made";

QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 12);
}

// Returns false in every case so that callers can report and leave in one statement; error may be
// null.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

QRectF BedScanFile::area() const
{
    // A picture of 3000 by 2000 pixels at 0.1 mm covers 300 by 200 mm. QRectF's top() is then the
    // lowest Y.
    const double width = image.width() * mmPerPixel;
    const double height = image.height() * mmPerPixel;
    return QRectF(lowerLeft.x(), lowerLeft.y(), width, height);
}

QString BedScanFile::placementPathOf(const QString &picturePath)
{
    // Only the last suffix is dropped: bed.old.png gives bed.old.scan.txt.
    const QFileInfo info(picturePath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".scan.txt"));
}

bool BedScanFile::save(const QString &picturePath, QString *error) const
{
    if (image.isNull())
        return fail(error,
                    QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "there is no scan to save")));
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed write
    // leaves an earlier picture as it was.
    QSaveFile picture(picturePath);
    QImageWriter writer(&picture, "png");
    // The order matters: commit is reached only after a complete write. If opening fails, the
    // writer has not run and still reports UnknownError, so the message comes from the file
    // instead.
    if (!picture.open(QIODevice::WriteOnly) || !writer.write(image) || !picture.commit())
        return fail(error,
                    QStringLiteral(
                        QT_TRANSLATE_NOOP("MachineText", "the scan picture cannot be written: %1"))
                        .arg(writer.error() != QImageWriter::UnknownError ? writer.errorString()
                                                                          : picture.errorString()));
    // load splits the text at line feeds, so a break inside the calibration would start a line
    // with an unknown key.
    QString calibrationLine = calibration;
    calibrationLine.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The cut counts UTF-16 units, as load's check does. At three bytes a unit at most, 200 units
    // take 600 bytes and stay well within MaxPlacementBytes. The time is written in UTC to the
    // whole second.
    const QByteArray text = Magic + '\n' + MmPerPixelKey + ' ' + number(mmPerPixel) + '\n' + LeftKey
        + ' ' + number(lowerLeft.x()) + '\n' + BottomKey + ' ' + number(lowerLeft.y()) + '\n'
        + CalibrationKey + ' ' + calibrationLine.left(MaxCalibrationLength).toUtf8() + '\n'
        + MadeKey + ' ' + made.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
    QSaveFile placement(placementPathOf(picturePath));
    if (!placement.open(QIODevice::WriteOnly) || placement.write(text) != text.size()
        || !placement.commit())
        return fail(
            error,
            QStringLiteral(
                QT_TRANSLATE_NOOP("MachineText", "the scan's placement file cannot be written: %1"))
                .arg(placement.errorString()));
    return true;
}

bool BedScanFile::load(const QString &picturePath, QString *error)
{
    const QString placementPath = placementPathOf(picturePath);
    QFile placement(placementPath);
    if (!placement.open(QIODevice::ReadOnly))
        return fail(error,
                    QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                                     "the scan's placement file %1 cannot be "
                                                     "read: %2"))
                        .arg(QFileInfo(placementPath).fileName(), placement.errorString()));
    // One byte beyond the limit is asked for, so that a file of exactly 4096 bytes passes and a
    // longer one shows itself without being read whole.
    const QByteArray text = placement.read(MaxPlacementBytes + 1);
    if (text.size() > MaxPlacementBytes)
        return fail(
            error,
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                             "the scan's placement file is larger than %1 bytes"))
                .arg(MaxPlacementBytes));
    const auto malformed = [error](int line) {
        return fail(error,
                    QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                                     "the scan's placement file is not one "
                                                     "Lensivo writes (line %1)"))
                        .arg(line));
    };
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != Magic)
        return malformed(1);
    std::map<QByteArray, QByteArray> values;
    for (int i = 1; i < lines.size(); ++i) {
        // Trimming also removes the carriage return of files saved with Windows line ends.
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const int space = line.indexOf(' ');
        // An empty calibration leaves only its key after trimming, so a line without a space is a
        // key with an empty value.
        const QByteArray key = space < 0 ? line : line.left(space);
        if (key != MmPerPixelKey && key != LeftKey && key != BottomKey && key != CalibrationKey
            && key != MadeKey)
            return malformed(i + 1);
        // emplace does not overwrite, so a key given twice is refused rather than one of the
        // values winning. Lines are counted from 1 in messages, hence i + 1.
        if (!values.emplace(key, space < 0 ? QByteArray() : line.mid(space + 1).trimmed()).second)
            return malformed(i + 1);
    }
    const auto lacks = [error](const QByteArray &key) {
        return fail(error,
                    QStringLiteral(
                        QT_TRANSLATE_NOOP("MachineText", "the scan's placement file gives no %1"))
                        .arg(QString::fromLatin1(key)));
    };
    const auto outOfRange = [error](const QByteArray &key) {
        return fail(error,
                    QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                                     "the scan's placement file gives %1 out of "
                                                     "range"))
                        .arg(QString::fromLatin1(key)));
    };
    double figures[3] = {0, 0, 0};
    // The order fixes the meaning of figures: 0 is the scale, 1 the left edge, 2 the lower edge.
    const QByteArray keys[3] = {MmPerPixelKey, LeftKey, BottomKey};
    for (int i = 0; i < 3; ++i) {
        const auto found = values.find(keys[i]);
        if (found == values.end())
            return lacks(keys[i]);
        bool ok = false;
        figures[i] = found->second.toDouble(&ok);
        if (!ok || !std::isfinite(figures[i]))
            return outOfRange(keys[i]);
    }
    if (figures[0] < MinMmPerPixel || figures[0] > MaxMmPerPixel)
        return outOfRange(MmPerPixelKey);
    if (std::abs(figures[1]) > MaxExtentMm)
        return outOfRange(LeftKey);
    if (std::abs(figures[2]) > MaxExtentMm)
        return outOfRange(BottomKey);
    const auto madeAt = values.find(MadeKey);
    if (madeAt == values.end())
        return lacks(MadeKey);
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(madeAt->second), Qt::ISODate);
    if (!when.isValid())
        return outOfRange(MadeKey);
    // The key has to be there even when its text is empty.
    const auto calibrated = values.find(CalibrationKey);
    if (calibrated == values.end())
        return lacks(CalibrationKey);
    const QString calibrationText = QString::fromUtf8(calibrated->second);
    if (calibrationText.size() > MaxCalibrationLength)
        return outOfRange(CalibrationKey);

    // The picture's size is read from its header: one that would not fit in
    // memory is never decoded.
    QImageReader reader(picturePath, "png");
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        return fail(
            error,
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the scan picture cannot be read: %1"))
                .arg(reader.errorString()));
    // Widened to 64 bits before multiplying, so large sizes cannot overflow. At 4 bytes a pixel,
    // 4096 by 4096 is exactly the limit and passes; one more column is refused.
    if (qint64(size.width()) * size.height() * 4 > MaxImageBytes)
        return fail(error,
                    QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                                     "the scan picture is %1 × %2 pixels: "
                                                     "larger than %3 MB decoded"))
                        .arg(size.width())
                        .arg(size.height())
                        .arg(MaxImageBytes / (1024 * 1024)));
    // Can be checked only now that the picture's size is known. Using the corner's magnitude is
    // the stricter test for negative corners: -300 with a side of 200 counts as 500.
    if (std::abs(figures[1]) + size.width() * figures[0] > MaxExtentMm
        || std::abs(figures[2]) + size.height() * figures[0] > MaxExtentMm)
        return outOfRange(MmPerPixelKey);
    QImage picture;
    // A readable header does not promise readable pixels, so decoding can still fail here.
    if (!reader.read(&picture))
        return fail(
            error,
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "the scan picture cannot be read: %1"))
                .arg(reader.errorString()));

    // Whatever the PNG's own format, callers get 4 bytes a pixel with unmultiplied alpha, the
    // layout the size limit assumed.
    image = picture.convertToFormat(QImage::Format_ARGB32);
    mmPerPixel = figures[0];
    lowerLeft = QPointF(figures[1], figures[2]);
    calibration = calibrationText;
    made = when;
    return true;
}
