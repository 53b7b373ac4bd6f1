// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef IMAGEVERDICT_H
#define IMAGEVERDICT_H

#include <QString>

class PellumESPFirmware;
class PellumSTMFirmware;

// What an image file is worth before it is offered to the machine: fit to be
// sent (with what it holds), not readable at all, or read but unfit (with
// what is wrong). The firmware dialog shows it as soon as a file is chosen,
// and the update checks the same before it sends anything.
class ImageVerdict
{
public:
    enum Outcome { Fit, Unreadable, Unfit };

    // Image files larger than this are no firmware of these machines.
    static constexpr qint64 MaxImageBytes = 16 * 1024 * 1024;

    // The controller image (Motorola S-records), strictly verified. When
    // image is given it holds what was read from the file, so that the
    // update sends exactly what was checked.
    static ImageVerdict ofController(const QString &path, PellumSTMFirmware *image = nullptr);
    // The module image (raw machine code; a file of nothing but text is
    // taken for a mistake). image as above.
    static ImageVerdict ofModule(const QString &path, PellumESPFirmware *image = nullptr);

    Outcome outcome() const { return result; }
    bool isFit() const { return result == Fit; }
    // A fit image's summary ("Module image: 3000 bytes."), otherwise what is
    // wrong with the file, as a sentence to show.
    QString text() const { return words; }

private:
    ImageVerdict(Outcome outcome, const QString &text);

    Outcome result;
    QString words;
};

#endif // IMAGEVERDICT_H
