// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MACHINEINFO_H
#define MACHINEINFO_H

#include <QList>
#include <QPair>
#include <QString>

// Machine models. 0 to 2 are family-A models, 3 is the family-B model.
enum class FirmType { TarvikLaserMini = 0, TarvikLaserCo2 = 1, TarvikLaserDS = 2, VovereZarid = 3 };

// Laser heads.
enum class LaserType {
    TARVIK_DL1_6W = 0,
    TARVIK_DL3_5W = 1,
    TARVIK_CO2L_FCO2 = 2,
    TARVIK_CO2L_FDS = 3,
    PELLUM_DL1_6W = 4,
    PELLUM_DL3_5W = 5
};

// The catalogue: models and laser heads with their texts, and the
// identification texts firmware puts in its start-up banner.
class MachineInfo
{
public:
    static const QString GrblFirstString_LasaurGrbl;
    static const QString GrblFirstString_MolvaneMini;
    static const QString GrblFirstString_MolvaneCo2;
    static const QString GrblFirstString_TarvikLaserMini;
    static const QString GrblFirstString_TarvikLaserCo2DS;
    static const QString GrblFirstString_TarvikLaserCo2;
    static const QString GrblFirstString_TarvikLaserDS;
    static const QString GrblFirstString_TarvikLaserNewCo2;
    static const QString GrblFirstString_VovereZarid;

    static constexpr int MinDriverPower = 200;
    static constexpr int MaxDriverPower = 1200;

    static QString getFirmName(FirmType type);
    static FirmType getFirmType(QString name);
    static QString getFirmDisplayName(FirmType type);
    static QString getLaserName(LaserType type);
    static LaserType getLaserType(QString name);
    static QString getLaserDisplayName(LaserType type);
    static QList<LaserType> getLaserTypeList(FirmType type);
};

// Per-model defaults: work area (width, height) and the driver-power pair
// (X value, Y value) of the "M96X%1Y%2" line.
class TarvikLaserMini
{
public:
    static constexpr QPair<int, int> DefaultWorkArea {300, 230};
    static constexpr QPair<int, int> DefaultDriverPower {400, 800};
};

class TarvikLaserCO2
{
public:
    static constexpr QPair<int, int> DefaultWorkArea {600, 440};
    static constexpr QPair<int, int> DefaultDriverPower {400, 980};
};

class TarvikLaserDS
{
public:
    static constexpr QPair<int, int> DefaultWorkArea {1050, 630};
    static constexpr QPair<int, int> DefaultDriverPower {400, 980};
};

class VovereZarid
{
public:
    static constexpr QPair<int, int> DefaultWorkArea {300, 198};
    static constexpr QPair<int, int> DefaultDriverPower {400, 800};
};

#endif // MACHINEINFO_H
