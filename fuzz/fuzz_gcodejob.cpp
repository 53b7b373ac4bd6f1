// A G-code job file's bytes, as a dropped file becomes a job: decoded,
// checked for control bytes, and turned into the bytes the streaming engine
// queues for the machine; and as a job file is sent: the job text rules
// (comments removed, realtime characters refused), its bytes composed from
// the file, and its lines mapped back to the file's.
#include "fuzztarget.h"
#include "job/composedjob.h"
#include "job/composedjobreader.h"
#include "job/jobfile.h"
#include "job/jobtextfilter.h"
#include "model/jobtextcheck.h"
#include "streaming/serialmanager.h"

#include <QByteArray>
#include <QString>

namespace {

const QByteArray Head = "~\nM96X400Y800\n";
const QByteArray Replacement = "G55\nG10L2P1X15.00Y25.00\nG0X0Y0";

// The rules over the bytes as a file holds them.
void checkJobTextRules(const QByteArray &bytes)
{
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
        FuzzTarget::check(byte != '!' && byte != '~' && byte != '?',
                          "an accepted job holds no realtime character");
        FuzzTarget::check(byte != '(' && byte != ')' && byte != ';',
                          "an accepted job holds no comment");
        FuzzTarget::check(!JobTextCheck::isForbidden(uchar(byte)) || byte == '\n',
                          "an accepted job holds no control byte");
        FuzzTarget::check(byte != '\r', "kept lines end with a line feed only");
    }
    FuzzTarget::check(!kept.startsWith('\n') && !kept.endsWith('\n') && !kept.contains("\n\n"),
                      "no empty line is kept");
    FuzzTarget::check(kept.isEmpty() == (filter.keptLineCount() == 0), "kept lines counted");
    FuzzTarget::check(bool(file) == !kept.isEmpty(), "a file with lines to send is taken");
    if (!file)
        return;

    for (const bool userOrigin : {false, true}) {
        // What the engine queues for the text, as the facade composes it
        // for family B.
        QString text = QString::fromUtf8(Head) + filter.text();
        if (userOrigin)
            text.replace(QStringLiteral("G30"), QString::fromUtf8(Replacement));
        const QByteArray expected = SerialManager::queueText(text + QStringLiteral("\nG30\n"));

        const ComposedJob job = ComposedJob(file, Head, userOrigin ? Replacement : QByteArray())
                                    .withClosingLines("G30\n");
        ComposedJobReader reader(job);
        QByteArray composed;
        while (!reader.atEnd())
            FuzzTarget::check(reader.appendTo(&composed, 7), "an unchanged file reads");
        FuzzTarget::check(composed == expected, "a job file sends what its text sends");
        FuzzTarget::check(job.byteCount() == composed.size()
                              && job.lineCount() == composed.count('\n'),
                          "a job file's counts are its bytes'");

        const int extra = userOrigin ? 2 : 0;
        qint64 previous = 1;
        for (qint64 sent = 0; sent < file->lineCount() + extra * file->g30Count(); ++sent) {
            const qint64 line = file->fileLineOfSentLine(sent, extra);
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
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    checkJobTextRules(bytes);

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
        FuzzTarget::check(uchar(byte) >= 0x20 || byte == '\t' || byte == '\r' || byte == '\n',
                          "a job that passed the check sends no control byte");
    }
    FuzzTarget::check(queued.endsWith('\n'), "the queued job ends with a line end");
    FuzzTarget::check(!queued.contains("\n\n"), "no empty lines queued");
    FuzzTarget::check(queued.size() <= 3 * text.size() + 1, "UTF-8 of the text at most");
    return 0;
}
