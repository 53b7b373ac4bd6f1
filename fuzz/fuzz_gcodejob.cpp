// A G-code job file's bytes, as a dropped file becomes a job: decoded,
// checked for control bytes, and turned into the bytes the streaming engine
// queues for the machine.
#include "fuzztarget.h"
#include "model/jobtextcheck.h"
#include "streaming/serialmanager.h"

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzTarget::silenceMessages();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    const JobTextCheck check(text);
    if (!check.isClean()) {
        FuzzTarget::check(check.lineNumber() > 0 && check.columnNumber() > 0
                              && JobTextCheck::isForbidden(ushort(check.byteValue()))
                              && !check.message().isEmpty(),
                          "a refusal names a forbidden byte and its place");
        return 0;
    }

    const QByteArray queued = SerialManager::queueText(text);
    for (const char byte : queued) {
        FuzzTarget::check(uchar(byte) >= 0x20 || byte == '\t' || byte == '\r' || byte == '\n',
                          "a job that passed the check sends no control byte");
    }
    FuzzTarget::check(queued.endsWith('\n'), "the queued job ends with a line end");
    FuzzTarget::check(!queued.contains("\n\n"), "no empty lines queued");
    FuzzTarget::check(queued.size() <= 3 * text.size() + 1, "UTF-8 of the text at most");
    return 0;
}
