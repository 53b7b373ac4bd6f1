// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef PELLUMPROTOCOL_H
#define PELLUMPROTOCOL_H

#include <QByteArray>
#include <QString>
#include <QVersionNumber>

// The control bytes of the family-B firmware's mode switch, shared by the
// observer (which switches the line to G-code mode before it asks for the
// banner) and the family-B behaviour (which switches back and forth for its
// command exchanges). The flow-control bytes belong to the streaming engine
// (SerialManager::ReadyChar, SerialManager::RequestReadyChar).
class PellumProtocol
{
public:
    // Switches the firmware to G-code streaming.
    static constexpr char GCodeModeChar = 0x11;
    // Switches the firmware to its command mode.
    static constexpr char CommandModeChar = 0x13;
    // The firmware's acknowledgement of either switch.
    static constexpr char AckChar = 0x06;

    // The family-B firmware this program is made for, written only here: its
    // version is checked on connection (major and minor), named in the
    // update's announcement ("V110") and in the bundled images' file names,
    // which the build reads from these three lines too.
    static constexpr int FirmwareMajor = 1;
    static constexpr int FirmwareMinor = 1;
    static constexpr int FirmwarePatch = 0;

    static QVersionNumber supportedFirmware()
    {
        return QVersionNumber(FirmwareMajor, FirmwareMinor, FirmwarePatch);
    }
    // "V110".
    static QByteArray firmwareMark()
    {
        return "V" + QByteArray::number(FirmwareMajor) + QByteArray::number(FirmwareMinor)
            + QByteArray::number(FirmwarePatch);
    }
    // Where the program's resources carry the maker's images, and their names.
    static QString bundledFirmwareDirectory()
    {
        return QStringLiteral(":/firmware/resource/firmware/voverezarid/");
    }
    static QString controllerImageName()
    {
        return QStringLiteral("PellumSTM_v") + supportedFirmware().toString()
            + QStringLiteral(".mot");
    }
    static QString moduleImageName()
    {
        return QStringLiteral("PellumESP_v") + supportedFirmware().toString()
            + QStringLiteral(".bin");
    }
    // Logged beside the long-standing "cannot change to command mode", which
    // is said whichever way the switch went: the mode it failed to reach.
    static QString switchFailure(char modeChar)
    {
        return modeChar == GCodeModeChar
            ? QStringLiteral("No acknowledgement of the switch to G-code mode (0x11).")
            : QStringLiteral("No acknowledgement of the switch to command mode (0x13).");
    }
};

#endif // PELLUMPROTOCOL_H
