// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MACHINETYPES_H
#define MACHINETYPES_H

#include <QMetaType>

// Family of the connected machine.
enum MachineType { Tarvik = 0, Pellum = 1, NoMachine = 2 };

// Outcome of the behaviour's connection check; stored in the state snapshot.
enum ConnectionError {
    NoConnectionError = 0,
    NoResponse = 1,
    FirmwareTooOld = 2,
    FirmwareTooNew = 3
};

// Result code sent with every captured picture.
enum CaptureError { NoCaptureError = 0, CameraError = 1, DataError = 2 };

Q_DECLARE_METATYPE(MachineType)
Q_DECLARE_METATYPE(ConnectionError)
Q_DECLARE_METATYPE(CaptureError)

#endif // MACHINETYPES_H
