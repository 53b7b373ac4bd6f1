// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef BANNERPARSER_H
#define BANNERPARSER_H

#include <QByteArray>
#include <QString>

// Recognises a machine from the banner its firmware sends: the bytes read
// from the port are cut at the first NUL byte, decoded as UTF-8 and searched
// for the family's banner pattern; the name in it is looked up in the
// catalogue. Pure functions of the bytes, so that they can be tested and
// fuzzed without a port.
class BannerParser
{
public:
    enum Outcome {
        // A catalogue model with a version of the family's shape.
        Recognised,
        // Nothing that starts a banner: no "#" followed by white space.
        NoBanner,
        // A banner of the family's shape whose name holds no catalogue text.
        UnknownModel,
        // A banner start, but not followed by a name and a version of the
        // family's shape (a two-part version for family B, for instance).
        MalformedVersion
    };

    struct Result
    {
        Outcome outcome = NoBanner;
        // The catalogue text of the model (not the name as written); empty
        // unless recognised.
        QString grblName;
        // The version text of the banner; empty unless recognised.
        QString versionString;
        // The name as the banner writes it, when the banner had the family's
        // shape (recognised or unknown model).
        QString bannerName;

        bool isRecognised() const { return outcome == Recognised; }
    };

    // Family A: "#\s+(.+)\s(\d+\.\d+)", the eight family-A names tested in
    // catalogue order (a name matches when it contains the text).
    static Result parseTarvikBanner(const QByteArray &bytes);
    // Family B: "#\s(.+)\s(\d+\.\d+\.\d+)", the family-B name.
    static Result parsePellumBanner(const QByteArray &bytes);

    // The bytes up to the first NUL byte, as UTF-8 text.
    static QString bannerText(const QByteArray &bytes);

    static const char *outcomeName(Outcome outcome);
};

#endif // BANNERPARSER_H
