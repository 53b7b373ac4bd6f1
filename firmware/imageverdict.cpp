// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "firmware/imageverdict.h"

#include "firmware/pellumespfirmware.h"
#include "firmware/pellumstmfirmware.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The checks every image file passes before its contents are looked at.
ImageVerdict::Outcome fileProblem(const QString &path, QString *problem)
{
    if (path.isEmpty()) {
        *problem = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "No file chosen."));
        return ImageVerdict::Unreadable;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        *problem = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file does not exist."));
        return ImageVerdict::Unreadable;
    }
    if (info.isDir()) {
        *problem
            = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "This is a folder, not a file."));
        return ImageVerdict::Unreadable;
    }
    if (info.size() == 0) {
        *problem = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file is empty."));
        return ImageVerdict::Unfit;
    }
    if (info.size() > ImageVerdict::MaxImageBytes) {
        *problem = QStringLiteral(
                       QT_TRANSLATE_NOOP(
                           "MachineText",
                           "The file is %1 MiB, too large for a firmware image (at most %2 MiB)."))
                       .arg(info.size() / (1024 * 1024))
                       .arg(ImageVerdict::MaxImageBytes / (1024 * 1024));
        return ImageVerdict::Unfit;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file cannot be read: %1."))
                       .arg(file.errorString());
        return ImageVerdict::Unreadable;
    }
    return ImageVerdict::Fit;
}

// A text from a file, fit to be shown: control characters and the like
// replaced, cut to a line's length.
QString printable(const QString &text)
{
    constexpr int MaxShown = 120;
    QString shown;
    for (const QChar c : text.left(MaxShown))
        shown += c.isPrint() ? c : QChar(0xfffd);
    if (text.size() > MaxShown)
        shown += QStringLiteral("…");
    return shown;
}

} // namespace

ImageVerdict::ImageVerdict(Outcome outcome, const QString &text)
    : result(outcome)
    , words(text)
{
}

ImageVerdict ImageVerdict::ofController(const QString &path, PellumSTMFirmware *image)
{
    QString problem;
    const Outcome file = fileProblem(path, &problem);
    if (file != Fit)
        return ImageVerdict(file, problem);
    PellumSTMFirmware read;
    if (!read.load(path))
        return ImageVerdict(
            Unreadable,
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file cannot be read.")));
    // Reading an image is lenient (bad digits read as zero, checksums are not
    // looked at); what goes into the controller's flash must be exactly what
    // the file says.
    QString badLine;
    if (!read.verify(&badLine))
        return ImageVerdict(
            Unfit,
            QStringLiteral(
                QT_TRANSLATE_NOOP("MachineText",
                                  "Not a valid controller image (Motorola S-records): %1"))
                .arg(printable(badLine)));
    qint64 bytes = 0;
    for (const QByteArray &block : read.data())
        bytes += block.size();
    if (bytes == 0)
        return ImageVerdict(Unfit,
                            QStringLiteral(QT_TRANSLATE_NOOP(
                                "MachineText", "The file holds no data for the controller.")));
    const QString summary
        = QStringLiteral(QT_TRANSLATE_NOOP("MachineText",
                                           "Controller image: %1 bytes in %2 blocks, %3 flash "
                                           "sectors."))
              .arg(bytes)
              .arg(read.data().size())
              .arg(read.sectors().size());
    if (image)
        *image = read;
    return ImageVerdict(Fit, summary);
}

ImageVerdict ImageVerdict::ofModule(const QString &path, PellumESPFirmware *image)
{
    QString problem;
    const Outcome file = fileProblem(path, &problem);
    if (file != Fit)
        return ImageVerdict(file, problem);
    PellumESPFirmware read;
    if (!read.load(path))
        return ImageVerdict(
            Unreadable,
            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file cannot be read.")));
    // The file may have been emptied since its size was looked at.
    const QByteArray bytes = read.data();
    if (bytes.isEmpty())
        return ImageVerdict(Unfit,
                            QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "The file is empty.")));
    // A module image is machine code; a file of nothing but text (an
    // S-record file, a note) was chosen by mistake.
    const bool text = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u < 0x7f) || u == '\n' || u == '\r' || u == '\t';
    });
    if (text)
        return ImageVerdict(Unfit,
                            QStringLiteral(QT_TRANSLATE_NOOP(
                                "MachineText", "This is a text file, not a module image.")));
    if (image)
        *image = read;
    return ImageVerdict(Fit,
                        QStringLiteral(QT_TRANSLATE_NOOP("MachineText", "Module image: %1 bytes."))
                            .arg(bytes.size()));
}
