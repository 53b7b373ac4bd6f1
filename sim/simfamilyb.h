// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMFAMILYB_H
#define SIMFAMILYB_H

#include "simcamera.h"
#include "simcommandhandler.h"
#include "simflash.h"
#include "simoffsets.h"
#include "simpersonality.h"
#include "simstreaming.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class SimWorld;

// The camera-equipped family-B machine: a switch byte puts its firmware in
// G-code mode (0x11) or command mode (0x13), each acknowledged with 0x06. In
// G-code mode it speaks the streaming protocol (grants of 256 bytes), and the
// line "@" asks for the banner; in command mode it takes command lines.
class SimFamilyB : public SimPersonality
{
public:
    enum Mode { GCodeMode, CommandMode };

    static constexpr char GCodeModeChar = 0x11;
    static constexpr char CommandModeChar = 0x13;
    static constexpr char Ack = 0x06;

    explicit SimFamilyB(const QString &name = QStringLiteral("VovereZarid"),
                        const QString &version = QStringLiteral("1.1.0"));
    // The streaming dialogue calls back into this object.
    SimFamilyB(const SimFamilyB &) = delete;
    SimFamilyB &operator=(const SimFamilyB &) = delete;

    // The answer to the banner request, in one write. Defaults to
    // "# NAME VERSION\r\n".
    QByteArray banner;
    // Acknowledges mode switches with 0x06.
    bool ackModeSwitch = true;
    // Answers nothing at all.
    bool silent = false;
    // The streaming dialogue of G-code mode: its settings and fault switches.
    SimStreaming streaming;
    // The firmware update of command mode: what it was sent, its fault switches.
    SimFlash flash;
    // The camera: its test chart, focus cycle and fault switches.
    SimCamera camera;
    // The stored origin offset.
    SimOffsets offsets;
    // The world on the bed (not owned): when set, it follows the G-code
    // carried out and the camera shows it instead of the test chart.
    SimWorld *world = nullptr;

    Mode mode() const { return currentMode; }

    // Offers command lines to handler (not owned) after those added before.
    void addCommandHandler(SimCommandHandler *handler);
    // The next count bytes of command mode are raw data, not commands or
    // switch bytes; done gets them once all have arrived.
    using RawHandler = std::function<void(SimMachine &, const QByteArray &)>;
    void expectRaw(int count, RawHandler done);

    void opened(SimMachine &machine) override;
    void closed(SimMachine &machine) override;
    void received(SimMachine &machine, const QByteArray &bytes) override;
    void tick(SimMachine &machine) override;
    SimStreaming *streamingDialogue() override { return &streaming; }

protected:
    // A line (without its "\n") carried out in G-code mode: the banner
    // request, or else the streaming dialogue's answer.
    virtual void gcodeLine(SimMachine &machine, const QByteArray &line);
    // A complete line (without its "\n") received in command mode.
    virtual void commandLine(SimMachine &machine, const QByteArray &line);

private:
    Mode currentMode = GCodeMode;
    QByteArray lineBuffer;
    std::vector<SimCommandHandler *> handlers;
    int rawRemaining = 0;
    QByteArray rawData;
    RawHandler rawDone;
};

#endif // SIMFAMILYB_H
