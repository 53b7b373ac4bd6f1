#ifndef PELLUMPROTOCOL_H
#define PELLUMPROTOCOL_H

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
};

#endif // PELLUMPROTOCOL_H
