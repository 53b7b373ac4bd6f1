// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef FIRMRESPONSE_H
#define FIRMRESPONSE_H

#include <QMetaType>
#include <QString>

// The machine's status as the streaming engine last parsed it from a status line.
class FirmResponse
{
public:
    bool ready = true;
    bool paused = false;
    bool bufferOverFlow = false;
    bool transmissionError = false;
    bool badNumberError = false;
    bool commandLetterError = false;
    bool unsupportedError = false;
    bool powerOff = false;
    bool limitHit = false;
    bool stopRequest = false;
    bool doorOpen = false;
    bool chillerOff = false;
    double x = 0.0;
    double y = 0.0;
    QString version;
    QString machineName;
    // The last status line's text before its version field ("V"): where its
    // flag letters stand. The flags above take a letter anywhere in the line,
    // the version's too (a version 1.0C reads as chiller off); what the
    // program decides on (stopping a job, refusing one) reads only these.
    QString flags;

    bool operator==(const FirmResponse &other) const;
    bool operator!=(const FirmResponse &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(FirmResponse)

#endif // FIRMRESPONSE_H
