// A G-code job file's bytes, as a dropped file becomes a job: decoded, and
// turned into the bytes the streaming engine queues for the machine.
#include "fuzztarget.h"
#include "streaming/serialmanager.h"

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzTarget::silenceMessages();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    const QByteArray queued = SerialManager::queueText(text);
    FuzzTarget::check(queued.endsWith('\n'), "the queued job ends with a line end");
    FuzzTarget::check(!queued.contains("\n\n"), "no empty lines queued");
    FuzzTarget::check(queued.size() <= 3 * text.size() + 1, "UTF-8 of the text at most");
    return 0;
}
