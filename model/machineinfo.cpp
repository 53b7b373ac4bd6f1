// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "model/machineinfo.h"

// Translates models and laser heads between enum values and texts. Going from value to text
// indexes a table after a range check; going from text to value searches a list that takes the
// firmware's name as well as the displayed one. Except for getLaserTypeList(), which answers an
// unknown model with an empty list, a failed translation yields the first entry instead of an
// error, so callers cannot tell it from a real match.
const QString MachineInfo::GrblFirstString_LasaurGrbl = QStringLiteral("LasaurGrbl");
const QString MachineInfo::GrblFirstString_MolvaneMini = QStringLiteral("MolvaneMini");
const QString MachineInfo::GrblFirstString_MolvaneCo2 = QStringLiteral("MolvaneCo2");
const QString MachineInfo::GrblFirstString_TarvikLaserMini = QStringLiteral("TarvikLaserMini");
const QString MachineInfo::GrblFirstString_TarvikLaserCo2DS = QStringLiteral("TarvikLaserCo2DS");
const QString MachineInfo::GrblFirstString_TarvikLaserCo2 = QStringLiteral("TarvikLaserCo2");
const QString MachineInfo::GrblFirstString_TarvikLaserDS = QStringLiteral("TarvikLaserDS");
const QString MachineInfo::GrblFirstString_TarvikLaserNewCo2 = QStringLiteral("TarvikLaserNewCo2");
const QString MachineInfo::GrblFirstString_VovereZarid = QStringLiteral("VovereZarid");

namespace {

// Out-of-range values fall back to the first entry of each table.
int firmIndex(FirmType type)
{
    // FirmType can hold a number outside its named values after a cast, and this keeps such a
    // number from reading past the table: 3 stays 3, while 7 or -1 becomes 0.
    const int value = static_cast<int>(type);
    return value >= 1 && value <= 3 ? value : 0;
}

int laserIndex(LaserType type)
{
    const int value = static_cast<int>(type);
    return value >= 1 && value <= 5 ? value : 0;
}

// The position is the FirmType value, so a new model needs its entry at the matching place in both
// tables and a higher limit in firmIndex().
const char *const FirmNames[]
    = {"TarvikLaserMini", "TarvikLaserCo2", "TarvikLaserDS", "VovereZarid"};
const char *const FirmDisplayNames[]
    = {"TARVIK Laser Mini", "TARVIK Laser CO2", "TARVIK Laser DS", "Pellum Laser"};
// Ordered by LaserType value, like LaserDisplayNames below; laserIndex() holds the limit for both.
const char *const LaserNames[] = {"TARVIK_DL1_6W",   "TARVIK_DL3_5W", "TARVIK_CO2L_FCO2",
                                  "TARVIK_CO2L_FDS", "PELLUM_DL1_6W", "PELLUM_DL3_5W"};
const char *const LaserDisplayNames[] = {"1.6W", "3.5W", "FCO2", "FDS", "1.6W", "3.5W"};

} // namespace

QString MachineInfo::getFirmName(FirmType type)
{
    return QString::fromLatin1(FirmNames[firmIndex(type)]);
}

FirmType MachineInfo::getFirmType(QString name)
{
    // Built at the first call from copies of the constants above, so that call must come after
    // they are initialised. The comparison is exact, including case and spaces.
    static const QList<QPair<QString, FirmType>> lookup = {
        {GrblFirstString_TarvikLaserMini, FirmType::TarvikLaserMini},
        {GrblFirstString_TarvikLaserCo2, FirmType::TarvikLaserCo2},
        {GrblFirstString_TarvikLaserDS, FirmType::TarvikLaserDS},
        {GrblFirstString_VovereZarid, FirmType::VovereZarid},
        {QStringLiteral("TARVIK Laser Mini"), FirmType::TarvikLaserMini},
        {QStringLiteral("TARVIK Laser CO2"), FirmType::TarvikLaserCo2},
        {QStringLiteral("TARVIK Laser DS"), FirmType::TarvikLaserDS},
        {QStringLiteral("Pellum Laser"), FirmType::VovereZarid},
    };
    for (const auto &entry : lookup) {
        if (name == entry.first)
            return entry.second;
    }
    return FirmType::TarvikLaserMini;
}

QString MachineInfo::getFirmDisplayName(FirmType type)
{
    return QString::fromLatin1(FirmDisplayNames[firmIndex(type)]);
}

QString MachineInfo::getLaserName(LaserType type)
{
    return QString::fromLatin1(LaserNames[laserIndex(type)]);
}

LaserType MachineInfo::getLaserType(QString name)
{
    // "1.6W" and "3.5W" are display texts of two heads each, and here they lead to the TARVIK
    // ones. PELLUM_DL1_6W shown as "1.6W" and read back becomes TARVIK_DL1_6W, so only the full
    // name brings a PELLUM head back.
    static const QList<QPair<QString, LaserType>> lookup = {
        {QStringLiteral("TARVIK_DL1_6W"), LaserType::TARVIK_DL1_6W},
        {QStringLiteral("TARVIK_DL3_5W"), LaserType::TARVIK_DL3_5W},
        {QStringLiteral("TARVIK_CO2L_FCO2"), LaserType::TARVIK_CO2L_FCO2},
        {QStringLiteral("TARVIK_CO2L_FDS"), LaserType::TARVIK_CO2L_FDS},
        {QStringLiteral("PELLUM_DL1_6W"), LaserType::PELLUM_DL1_6W},
        {QStringLiteral("PELLUM_DL3_5W"), LaserType::PELLUM_DL3_5W},
        {QStringLiteral("1.6W"), LaserType::TARVIK_DL1_6W},
        {QStringLiteral("3.5W"), LaserType::TARVIK_DL3_5W},
        {QStringLiteral("FCO2"), LaserType::TARVIK_CO2L_FCO2},
        {QStringLiteral("FDS"), LaserType::TARVIK_CO2L_FDS},
    };
    for (const auto &entry : lookup) {
        if (name == entry.first)
            return entry.second;
    }
    return LaserType::TARVIK_DL1_6W;
}

QString MachineInfo::getLaserDisplayName(LaserType type)
{
    return QString::fromLatin1(LaserDisplayNames[laserIndex(type)]);
}

QList<LaserType> MachineInfo::getLaserTypeList(FirmType type)
{
    switch (static_cast<int>(type)) {
    case static_cast<int>(FirmType::TarvikLaserMini):
        return {LaserType::TARVIK_DL1_6W, LaserType::TARVIK_DL3_5W};
    case static_cast<int>(FirmType::TarvikLaserCo2):
        return {LaserType::TARVIK_CO2L_FCO2};
    case static_cast<int>(FirmType::TarvikLaserDS):
        return {LaserType::TARVIK_CO2L_FDS};
    case static_cast<int>(FirmType::VovereZarid):
        return {LaserType::PELLUM_DL1_6W, LaserType::PELLUM_DL3_5W};
    default:
        return {};
    }
}
