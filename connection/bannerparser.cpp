// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "connection/bannerparser.h"

#include "model/machineinfo.h"

#include <QRegExp>
#include <QVersionNumber>

namespace {

// Family-A names in the order they are tested: a name matches when it
// contains the text, so "TarvikLaserCo2DS" must come before "TarvikLaserCo2".
const QString *const TarvikNames[] = {
    &MachineInfo::GrblFirstString_LasaurGrbl,      &MachineInfo::GrblFirstString_MolvaneMini,
    &MachineInfo::GrblFirstString_TarvikLaserMini, &MachineInfo::GrblFirstString_TarvikLaserCo2DS,
    &MachineInfo::GrblFirstString_TarvikLaserCo2,  &MachineInfo::GrblFirstString_MolvaneCo2,
    &MachineInfo::GrblFirstString_TarvikLaserDS,   &MachineInfo::GrblFirstString_TarvikLaserNewCo2,
};

const QString *const PellumNames[] = {&MachineInfo::GrblFirstString_VovereZarid};

// QRegExp keeps the captures of its last search, so every call has its own
// (Qt caches the compiled pattern).
template<size_t N>
BannerParser::Result parse(const QByteArray &bytes, const QString &pattern,
                           const QString *const (&names)[N])
{
    BannerParser::Result result;
    const QString text = BannerParser::bannerText(bytes);
    QRegExp banner(pattern);
    if (banner.indexIn(text) < 0) {
        const QRegExp start(QStringLiteral(R"(#\s)"));
        result.outcome
            = start.indexIn(text) < 0 ? BannerParser::NoBanner : BannerParser::MalformedVersion;
        return result;
    }
    // A number too large for a version reads as nothing, and the version as a
    // shorter one ("1.17777770888" as "1"): no version of the family's shape.
    const QString version = banner.cap(2);
    if (QVersionNumber::fromString(version).segmentCount() != version.count(QLatin1Char('.')) + 1) {
        result.outcome = BannerParser::MalformedVersion;
        return result;
    }
    result.bannerName = banner.cap(1);
    for (const QString *candidate : names) {
        if (result.bannerName.contains(*candidate)) {
            result.outcome = BannerParser::Recognised;
            result.grblName = *candidate;
            result.versionString = version;
            return result;
        }
    }
    result.outcome = BannerParser::UnknownModel;
    return result;
}

} // namespace

BannerParser::Result BannerParser::parseTarvikBanner(const QByteArray &bytes)
{
    return parse(bytes, QStringLiteral(R"(#\s+(.+)\s(\d+\.\d+))"), TarvikNames);
}

BannerParser::Result BannerParser::parsePellumBanner(const QByteArray &bytes)
{
    return parse(bytes, QStringLiteral(R"(#\s(.+)\s(\d+\.\d+\.\d+))"), PellumNames);
}

QString BannerParser::bannerText(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

const char *BannerParser::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Recognised:
        return "recognised";
    case NoBanner:
        return "no banner";
    case UnknownModel:
        return "unknown model";
    case MalformedVersion:
        return "malformed version";
    }
    return "?";
}
