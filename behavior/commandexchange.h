// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef COMMANDEXCHANGE_H
#define COMMANDEXCHANGE_H

#include <QByteArray>
#include <QObject>

#include <functional>

class Device;
class QTimer;

// One exchange of the family-B command dialogue, driven by the port's input
// and a timer instead of waiting in a loop: switch the line to command mode
// (the switch byte, then up to 100 ms for the firmware's acknowledgement),
// send commands and read their replies, and switch back to G-code mode at the
// end. Between any two pieces of input the thread is free, so a stop, an
// unplug or a quit is handled at once.
//
// On its own it only switches modes; a subclass says what to send and how to
// read in between: it answers
// commandModeReached() with its first command and expectField() (or
// expectRaw()), takes the reply in fieldRead() (or rawRead() and
// rawSilence()), and ends with end(). finished() follows the switch back.
class CommandExchange : public QObject
{
    Q_OBJECT

public:
    // The acknowledgement is waited for this long after a switch byte.
    static constexpr int SwitchAckWaitMs = 100;

    CommandExchange(Device *device, char commandModeChar, char gcodeModeChar,
                    QObject *parent = nullptr);
    ~CommandExchange() override;

    // Switches the line to command mode; the exchange runs from there.
    void begin();
    // Only the switch to G-code mode (as a connection starts): finished()
    // follows its acknowledgement, or the end of the wait for it.
    void switchToGCodeMode();
    // The port is going away: the exchange ends here without another byte
    // read or written, and finished() follows at once.
    void abandon();

signals:
    void finished();

protected:
    // The line is in command mode (or the switch went unacknowledged, which
    // is logged and otherwise ignored). Ends the exchange unless a subclass
    // sends something.
    virtual void commandModeReached();
    // A reply field without its terminator, as ReplyLine reads it. terminated is false when the
    // line fell silent for the idle limit or the field reached its greatest length.
    virtual void fieldRead(const QByteArray &field, bool terminated);
    // Bytes read raw, as they come; the subclass decides when it has enough.
    virtual void rawRead(const QByteArray &bytes);
    // No byte came for the raw read's silence time; the timer runs again
    // until the subclass ends the read.
    virtual void rawSilence();
    // The port went away while the exchange ran.
    virtual void abandoned();

    // Writes a command with the device's guarded write.
    void send(const char *command);
    // Reads one reply field up to one of the terminators.
    void expectField(const QByteArray &terminators, int maxLength, int idleLimitMs);
    // Hands every piece of input to rawRead() until the subclass ends.
    void expectRaw(int silenceMs);
    // Ends the exchange: back to G-code mode (whatever the port still holds
    // is discarded by the switch), then then() runs, then finished().
    void end(std::function<void()> then = nullptr);

    Device *device;

private:
    enum Stage { NotStarted, SwitchingIn, Between, Field, Raw, SwitchingOut, Done };

    void onInput();
    void onTimeout();
    // Works through the input read so far, as far as the stage allows.
    void process();
    void switchMode(char modeChar, Stage switching);
    void switchDone(bool acknowledged);
    void finishField(bool terminated);
    void complete();

    char commandModeChar;
    char gcodeModeChar;
    Stage stage = NotStarted;
    QTimer *timer;
    // Read from the port and not yet taken by the stage.
    QByteArray input;
    bool processing = false;
    // The field being read.
    QByteArray field;
    QByteArray terminators;
    int fieldMaxLength = 0;
    int idleLimitMs = 0;
    std::function<void()> afterEnd;
};

#endif // COMMANDEXCHANGE_H
