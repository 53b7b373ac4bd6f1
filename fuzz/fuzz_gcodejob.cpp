// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// A G-code job file's bytes, as a dropped file becomes a job: decoded,
// checked for control bytes, and turned into the bytes the streaming engine
// queues for the machine; as a job file is sent: the job text rules
// (comments removed, realtime characters refused), its bytes composed from
// the file, and its lines mapped back to the file's; and read as the preview
// reads an opened file into the path it draws.
#include "fuzztarget.h"
#include "job/composedjob.h"
#include "job/composedjobreader.h"
#include "job/jobfile.h"
#include "job/jobtextfilter.h"
#include "job/toolpathparser.h"
#include "job/toolpathreader.h"
#include "model/jobtextcheck.h"
#include "streaming/serialmanager.h"

#include <QByteArray>
#include <QString>

#include <cmath>

namespace {

// QRectF stores a corner and a size, so right() and bottom() are sums. Testing all four edges also
// catches finite parts whose sum overflows to infinity.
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
    // The path is taken even when the parser refused the input, so every check below also holds
    // for the moves read before the refused line.
    const ToolPath path = parser.takePath();
    FuzzTarget::check(finite(path.bounds()) && finite(path.workBounds()), "bounds are finite");
    FuzzTarget::check(std::isfinite(path.workLength()) && std::isfinite(path.travelLength())
                          && std::isfinite(path.estimatedSeconds(ToolPath::DiodeRapidRate)),
                      "lengths and the estimate are finite");
    FuzzTarget::check(path.lineCount() <= qint64(size), "no more lines than bytes");
    // QRectF::contains() is false for a rectangle without width or height, and a path along one
    // axis has such bounds. A cut from X0 to X10 at Y0 has height 0; the margin makes it -0.001 to
    // 0.001, so its end lies inside.
    const QRectF outer = path.bounds().adjusted(-0.001, -0.001, 0.001, 0.001);
    // Lines count from 1. Equal numbers pass below, since one line may give several moves.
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
    // For a 1000-byte file the limit is 2000 bytes plus the two constants, which leave small
    // inputs room for fixed costs.
    FuzzTarget::check(path.heapBytes() <= 2 * qint64(size) + ToolPathParser::PathSlackBytes
                              + ToolPath::LargestBlockBytes,
                      "the path takes at most twice the file");
}

// The "~" here is a character the job text rules refuse in a file. It passes because the head is
// put in front after the filter has run.
const QByteArray Head = "~\nM96X400Y800\n";
// Three lines without a final line end: the text stands in for "G30" inside a line, whose own line
// end follows it. The line count thus grows by two per replacement, which the mapping check below
// relies on.
const QByteArray Replacement = "G55\nG10L2P1X15.00Y25.00\nG0X0Y0";

// The rules over the bytes as a file holds them.
void checkJobTextRules(const QByteArray &bytes)
{
    // The filter and JobFile judge the same bytes separately, and the checks below hold their
    // verdicts and messages together.
    const JobTextFilter filter(bytes);
    QString error;
    const QSharedPointer<const JobFile> file = JobFile::fromText(bytes, &error);
    if (!filter.isClean()) {
        FuzzTarget::check(filter.lineNumber() > 0 && !filter.message().isEmpty(),
                          "a refusal names its line");
        FuzzTarget::check(!file && error == filter.message(), "a refused file says the same");
        return;
    }
    FuzzTarget::check(JobTextCheck(QString::fromUtf8(bytes)).isClean(),
                      "a control byte the old check finds is refused");

    const QByteArray kept = filter.utf8();
    for (const char byte : kept) {
        FuzzTarget::check((uchar(byte) >= 0x20 && uchar(byte) <= 0x7E) || byte == '\t'
                              || byte == '\n',
                          "nothing but printable ASCII, tab and line feed is sent");
        FuzzTarget::check(byte != '!' && byte != '~' && byte != '?',
                          "an accepted job holds no realtime character");
        FuzzTarget::check(byte != '(' && byte != ')' && byte != ';',
                          "an accepted job holds no comment");
        // The line feed is let through whatever isForbidden() says of it, because kept lines are
        // joined by it.
        FuzzTarget::check(!JobTextCheck::isForbidden(uchar(byte)) || byte == '\n',
                          "an accepted job holds no control byte");
        FuzzTarget::check(byte != '\r', "kept lines end with a line feed only");
    }
    FuzzTarget::check(!kept.startsWith('\n') && !kept.endsWith('\n') && !kept.contains("\n\n"),
                      "no empty line is kept");
    FuzzTarget::check(kept.isEmpty() == (filter.keptLineCount() == 0), "kept lines counted");
    // A file of nothing but comments is clean yet keeps no line, so it gives no JobFile. That is
    // why a null file further down is a normal end and not a failure.
    FuzzTarget::check(bool(file) == !kept.isEmpty(), "a file with lines to send is taken");

    // The path drawn from the text is the path drawn from what is sent.
    ToolPathParser whole(bytes.constData(), bytes.size());
    ToolPathParser sent(kept.constData(), kept.size());
    // The drawings are compared only when both texts parse; a refusal of either skips the
    // comparison.
    if (whole.parseAll() && sent.parseAll()) {
        const ToolPath a = whole.takePath();
        const ToolPath b = sent.takePath();
        FuzzTarget::check(a.size() == b.size() && a.hasWork() == b.hasWork()
                              && a.workBounds() == b.workBounds() && a.bounds() == b.bounds(),
                          "what is sent draws as the text draws");
        ToolPathReader ra(a);
        ToolPathReader rb(b);
        while (!ra.atEnd() && !rb.atEnd()) {
            const ToolPath::Move ma = ra.next();
            const ToolPath::Move mb = rb.next();
            // The line numbers of the two moves are left out, because dropped comment and empty
            // lines shift them.
            FuzzTarget::check(ma.end == mb.end && ma.working == mb.working && ma.power == mb.power
                                  && ma.joined == mb.joined,
                              "each move sent is the move drawn");
        }
    }
    if (!file)
        return;

    // Both origin settings run on the same file, so the mapping is tried with and without added
    // lines.
    for (const bool userOrigin : {false, true}) {
        // What the engine queues for the text, as the facade composes it
        // for family B.
        QString text = QString::fromUtf8(Head) + filter.text();
        // This has to come before the closing G30 is appended, or that one would be replaced too,
        // while the composed job gets its closing line unchanged.
        if (userOrigin)
            text.replace(QStringLiteral("G30"), QString::fromUtf8(Replacement));
        // The kept text has no final line feed, so the leading one here separates its last line
        // from the closing G30.
        const QByteArray expected = SerialManager::queueText(text + QStringLiteral("\nG30\n"));

        const ComposedJob job = ComposedJob(file, Head, userOrigin ? Replacement : QByteArray())
                                    .withClosingLines("G30\n");
        ComposedJobReader reader(job);
        QByteArray composed;
        // The pieces gather in one array and are compared only once the reader is at its end, so a
        // seam between head, file, replacement and closing line shows up as a difference.
        while (!reader.atEnd())
            FuzzTarget::check(reader.appendTo(&composed, 7), "an unchanged file reads");
        FuzzTarget::check(composed == expected, "a job file sends what its text sends");
        FuzzTarget::check(job.byteCount() == composed.size()
                              && job.lineCount() == composed.count('\n'),
                          "a job file's counts are its bytes'");

        // One G30 line becomes three. With a lineCount() of 5 and one G30, the loop runs over 5 +
        // 2 * 1 = 7 sent lines, numbered 0 to 6; head and closing lines are not among them.
        const int extra = userOrigin ? 2 : 0;
        qint64 previous = 1;
        for (qint64 sent = 0; sent < file->lineCount() + extra * file->g30Count(); ++sent) {
            const qint64 line = file->fileLineOfSentLine(sent, extra);
            // Equal results are allowed, as the three lines that replace a G30 come from the same
            // file line.
            FuzzTarget::check(line >= previous && line <= file->lastSentFileLine()
                                  && file->lastSentFileLine() <= file->fileLineCount(),
                              "lines sent map to file lines in order");
            previous = line;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzTarget::silenceMessages();
    // An early return inside either helper ends only that helper, so a text refused there still
    // goes through the checks below.
    checkPreview(reinterpret_cast<const char *>(data), size);
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    checkJobTextRules(bytes);

    // Malformed UTF-8 decodes to replacement characters, so from here on the decoded text is
    // judged, not the raw bytes.
    const QString text = QString::fromUtf8(bytes);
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
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
        // valid UTF-8 would fail the check.
        FuzzTarget::check(uchar(byte) >= 0x20 || byte == '\t' || byte == '\r' || byte == '\n',
                          "a job that passed the check sends no control byte");
    }
    FuzzTarget::check(queued.endsWith('\n'), "the queued job ends with a line end");
    FuzzTarget::check(!queued.contains("\n\n"), "no empty lines queued");
    // A UTF-16 unit takes at most 3 bytes in UTF-8, and one more is the final line end: 10 units
    // give at most 31 bytes. For an empty text this and the line end check leave exactly one line
    // feed.
    FuzzTarget::check(queued.size() <= 3 * text.size() + 1, "UTF-8 of the text at most");
    return 0;
}
