// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef PORTPROBE_H
#define PORTPROBE_H

#include "connection/bannerparser.h"
#include "connection/serialportentry.h"
#include "model/connectiondiagnosis.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>

class Device;
class QTimer;

// The identification dialogue with one port, as a small state machine driven
// by the port's input and a single-shot timer: nothing waits in a loop, so
// the observer thread probes any number of ports at once and a port that
// never answers holds up none of the others.
//
// Family A: open at 115200 baud, send nothing, wait up to 30 s for input and
// read the first 32 bytes that arrived. Family B: open at 921600 baud, write
// the switch to G-code mode (0x11), wait up to 200 ms for it to be written and
// 2 s for an answer, which should hold the acknowledgement (0x06); write the
// banner request "~\n@\n", wait up to 100 ms and 2 s, read the first 32 bytes.
// Each wait for input ends at the first bytes that arrive, and every wait
// ends at once when the port is lost; what has arrived is then read as it
// stands. The device is given; it is left open when a machine was
// identified, and closed otherwise.
class PortProbe : public QObject
{
    Q_OBJECT

public:
    enum Family { Tarvik, Pellum };
    enum Outcome { Identified, OpenFailed, Refused };

    static constexpr qint32 TarvikBaudRate = 115200;
    static constexpr qint32 PellumBaudRate = 921600;
    static constexpr int BannerReadSize = 32;
    static constexpr int TarvikBannerWaitMs = 30000;
    static constexpr int PellumSwitchWriteWaitMs = 200;
    static constexpr int PellumRequestWriteWaitMs = 100;
    static constexpr int PellumAnswerWaitMs = 2000;

    PortProbe(Device *device, const SerialPortEntry &port, Family family,
              QObject *parent = nullptr);

    // Sets the family's line up, opens the port and starts the dialogue.
    // False when the port cannot be opened: the probe is then over (outcome
    // OpenFailed, openFailure() says why) and finished() does not follow.
    bool start();
    // Ends the dialogue at once and closes the port; finished() does not
    // follow.
    void abort();

    Device *device() const { return serialDevice; }
    const SerialPortEntry &port() const { return portEntry; }
    Family family() const { return probedFamily; }

    bool isFinished() const { return state == Done; }
    Outcome outcome() const { return ending; }
    // The banner as recognised (model and version), or why it was refused.
    const BannerParser::Result &banner() const { return recognised; }
    // What the device sent, the acknowledgement left out: for the words
    // that tell the user what answered instead of a machine.
    const QByteArray &answer() const { return received; }
    ConnectionDiagnosis openFailure() const { return openDiagnosis; }

    // Milliseconds since the port was opened.
    qint64 elapsedMs() const { return clock.elapsed(); }
    // Whether the device has sent anything since it was opened.
    bool heardAnything() const { return heard; }

signals:
    // The dialogue is over; outcome() tells how. Emitted from the event loop,
    // never from inside a call on the probe or its device.
    void finished();

private:
    enum State {
        Idle,
        SwitchWritten, // family B: the switch byte is being written
        SwitchAnswer, // family B: waiting for the acknowledgement
        RequestWritten, // family B: the banner request is being written
        BannerAnswer, // waiting for the banner
        Done
    };

    void setLine();
    // Enters a wait for the port to take what was written, or for input.
    void awaitWritten(State next, int timeoutMs);
    void awaitInput(State next, int timeoutMs);
    // The current wait is over: its condition came, its time ran out or the
    // port was lost.
    void waitOver();
    void takeSwitchAnswer();
    void takeBanner();
    // Ends the dialogue; a port that identified no machine is closed.
    void finish(Outcome outcome);
    // Ends the dialogue without touching the port.
    void end(Outcome outcome);
    void reportFinished();

    void onReadyRead();
    void onBytesWritten();
    void onError(QSerialPort::SerialPortError error);
    void onAboutToClose();

    Device *serialDevice;
    SerialPortEntry portEntry;
    Family probedFamily;
    State state = Idle;
    QTimer *timer;
    QElapsedTimer clock;
    bool heard = false;
    bool aborted = false;
    Outcome ending = Refused;
    BannerParser::Result recognised;
    QByteArray received;
    ConnectionDiagnosis openDiagnosis;
};

#endif // PORTPROBE_H
