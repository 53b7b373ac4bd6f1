// A G-code job file's bytes, as a dropped file becomes a job: decoded,
// checked for control bytes, and turned into the bytes the streaming engine
// queues for the machine; and read as the preview reads an opened file into
// the path it draws.
#include "fuzztarget.h"
#include "job/toolpathparser.h"
#include "job/toolpathreader.h"
#include "model/jobtextcheck.h"
#include "streaming/serialmanager.h"

#include <QByteArray>
#include <QString>

#include <cmath>

namespace {

bool finite(const QRectF &r)
{
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right())
        && std::isfinite(r.bottom());
}

// The preview's promises: it ends (with a path or a message naming a line),
// its figures are finite, every move comes from a line of the file, and the
// path stays within twice the file's size.
void checkPreview(const char *data, size_t size)
{
    ToolPathParser parser(data, qint64(size));
    parser.parseAll();
    FuzzTarget::check(parser.atEnd(), "the preview parses to the end or stops with a message");
    FuzzTarget::check(parser.failed() == (parser.errorLine() > 0)
                          && parser.failed() == !parser.errorMessage().isEmpty(),
                      "a refusal names its line");
    const ToolPath path = parser.takePath();
    FuzzTarget::check(finite(path.bounds()) && finite(path.workBounds()), "bounds are finite");
    FuzzTarget::check(std::isfinite(path.workLength()) && std::isfinite(path.travelLength())
                          && std::isfinite(path.estimatedSeconds(ToolPath::DiodeRapidRate)),
                      "lengths and the estimate are finite");
    FuzzTarget::check(path.lineCount() <= qint64(size), "no more lines than bytes");
    const QRectF outer = path.bounds().adjusted(-0.001, -0.001, 0.001, 0.001);
    qint64 previousLine = 1;
    for (ToolPathReader reader(path); !reader.atEnd();) {
        const ToolPath::Move move = reader.next();
        FuzzTarget::check(move.line >= previousLine && move.line <= path.lineCount(),
                          "every move comes from a line of the file, in order");
        FuzzTarget::check(outer.contains(move.end), "every move lies within the bounds");
        previousLine = move.line;
    }
    FuzzTarget::check(path.movesThroughLine(path.lineCount()) == path.size(),
                      "the file's last line takes every move");
    FuzzTarget::check(path.heapBytes() <= 2 * qint64(size) + ToolPathParser::PathSlackBytes
                              + ToolPath::LargestBlockBytes,
                      "the path takes at most twice the file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzTarget::silenceMessages();
    checkPreview(reinterpret_cast<const char *>(data), size);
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
