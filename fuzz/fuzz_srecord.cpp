// A controller firmware image as read from its S-record file: loaded,
// merged into transfer blocks, its flash sectors listed, and verified. What
// the loader hands on must fit the transfer and the controller's flash.
#include "firmware/pellumstmfirmware.h"
#include "fuzztarget.h"

#include <QByteArray>
#include <QList>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzTarget::silenceMessages();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    PellumSTMFirmware firmware;
    firmware.analyzeMotFile(bytes);
    firmware.reconstructRecords();
    firmware.makeErasePageList();
    QString fault;
    const bool sound = firmware.verify(&fault);

    FuzzTarget::check(sound == fault.isEmpty(), "a fault named exactly when verification fails");
    const QList<int> addresses = firmware.address();
    const QList<QByteArray> blocks = firmware.data();
    FuzzTarget::check(addresses.size() == blocks.size(), "one address per block");
    for (const QByteArray &block : blocks)
        FuzzTarget::check(block.size() <= PellumSTMFirmware::TransferBytesMax,
                          "blocks within the transfer size");
    for (const int sector : firmware.sectors())
        FuzzTarget::check(sector >= 0 && sector < PellumSTMFirmware::sector.size(),
                          "sectors of the controller's flash");
    if (sound) {
        for (const int address : addresses)
            FuzzTarget::check(address >= 0, "verified data addresses are not negative");
    }
    return 0;
}
