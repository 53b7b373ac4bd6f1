// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SERIALMANAGER_H
#define SERIALMANAGER_H

#include "job/composedjob.h"
#include "model/firmresponse.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTime>

#include <memory>

class ComposedJobReader;
class Device;

// The streaming engine between a machine behaviour and the machine's serial
// device.
//
// It holds one G-code text at a time, writes it as far as the machine has
// granted bytes (a ready byte grants txChunkSize bytes; it replaces what was
// left, it is not added to it), asks for a new grant with the request-ready
// byte, polls the status with "?" when it has nothing else to send, and hands
// every received line to processStatusLine. It has no timer: its owner calls
// sendQueueAsReady over and over, and each call is one tick.
//
// The queue is kept as UTF-8 bytes and every count of written text is a count
// of bytes, so a job with non-ASCII text reaches the machine byte for byte and
// never overruns a grant. Written text is not cut off the queue: a read
// position moves over it, so a tick costs the same for a 1 kB and a 50 MB job.
//
// Besides a text, the queue can hold a job file (queueJob): the same bytes
// as for its text, read from the file's mapping into a small window as they
// go out, so a job of any size costs the same little memory. The counters
// count its lines as they count a text's, and map back to the file's lines.
class SerialManager : public QObject
{
    Q_OBJECT

public:
    static constexpr char ReadyChar = 0x12;
    static constexpr char RequestReadyChar = 0x14;
    // Most received bytes kept while waiting for a line end. A machine that
    // sends text without newlines loses the oldest of it beyond this size.
    static constexpr int LineBufferMaxSize = 64 * 1024;
    // After a text is queued, input that arrives within this long is dropped
    // (the answers to what the previous text sent).
    static constexpr int QueueDiscardWaitMs = 50;
    // The window of a job file kept queued: refilled to QueueWindowBytes
    // whenever less than QueueWindowLowBytes of it is left to write, which
    // is more than any grant, so a piece is never cut short by the window.
    static constexpr int QueueWindowBytes = 64 * 1024;
    static constexpr int QueueWindowLowBytes = 4 * 1024;

    explicit SerialManager(Device *device);
    ~SerialManager() override;

    void setTxChunkSize(int size);
    void setRxChunkSize(int size);
    void setAllowUnrecievedNewLines(int lines);
    void queueGcodeLine(QString gcode);
    // Replaces the queue with a job file, as queueGcodeLine does with a
    // text: the job's bytes go out as they are composed, without the
    // trimming and folding a text gets (a composed job has nothing to trim).
    void queueJob(const ComposedJob &job);
    // Whether the counters count the lines of a job file (from its queueJob
    // until the next text or job is queued).
    bool hasFileJob() const { return !fileJob.isNull(); }
    // The file lines (1-based) of the last line of the job file written and
    // of the last one the machine answered; 0 before its first line, -1
    // when the file can no longer tell.
    qint64 lastWrittenFileLine() const;
    qint64 lastAnsweredFileLine() const;
    // Why the job file stopped going out (its file changed on disk; the
    // queue was dropped); empty when it did not. Taking it clears it.
    QString takeFileJobFailure();
    void setForceReadMode(bool on);
    void cancelQueue();
    bool setPause(bool pause);
    bool isQueueEmpty() const;
    void resetStatus();
    void clearStatus();
    FirmResponse getHardwareStatus();
    void sendQueueAsReady();
    // With on, queueing a stop writes its "!" at once, before the wait for
    // input that follows queueing (off by default: the next tick writes it).
    // The rest of its line follows as usual.
    void setStopWrittenAtOnce(bool on);
    // How long a tick waits for input before it reads (10 ms by default). An
    // owner that ticks as soon as input arrives sets 0; the wait after
    // queueing a text then runs across its ticks instead of in one call.
    void setInputWait(int msecs);
    // Milliseconds until a tick would have something to do if no input
    // arrived: 0 when it can write now, -1 when only input can give it work
    // (an answer awaited, too many lines in flight, paused).
    int msecsToWork() const;

    // While a text or job file streams, a status query goes out at a line
    // end whenever no status line has come for this long, so the machine's
    // safety reports are seen during the job (0, the default: only the
    // polling of an empty queue). It takes its place in the flow control as
    // a line in flight, but the job's line counts never count it.
    void setJobStatusInterval(int msecs);
    // How often the empty queue polls the status (1000 ms by default); its
    // owner shortens it while the machine still carries out what it was sent.
    void setIdleStatusInterval(int msecs);
    // Milliseconds the machine has been asked for its status without a
    // status line coming back; -1 when no query waits or while paused.
    qint64 msecsStatusUnanswered() const;
    // Every line written has been answered and a status line since then
    // has repeated the position of the one before it: the head has stopped.
    bool headSettled() const { return settled; }

    void processStatusLine(QString line);
    FirmResponse getState() const;
    QTime lastProcessStatusUpdateTime() const;
    double getQueuePercentageDone() const;
    double processRate();

    // Hands received bytes to the parser, every completed line to
    // processStatusLine; what follows the last line end waits for the rest.
    // sendQueueAsReady feeds it what the port delivers.
    void takeReceivedText(const QByteArray &text);
    // The bytes queueGcodeLine queues for a text: UTF-8, without white space
    // at either end, every run of line ends folded into one, and ended by a
    // line end.
    static QByteArray queueText(const QString &gcode);

signals:
    // The text queued has left the queue: written to its last byte, or
    // dropped on the machine's own stop report. Also for a text that put
    // nothing on the line.
    void queueEmptied();
    // Every line of the text is answered and a status line after the last
    // answer repeats the position before it: the head has stopped. Once a text.
    void workDone();
    // The queue waits for the machine to grant room (true), or has room again.
    void grantAwaited(bool waiting);

private:
    // Tells whether the queue waits for a grant, when that changed.
    void noteGrantWait();
    // Tells that the text has left the queue, once.
    void noteQueueEmptied();
    void discardWaitingInput();
    void waitUntilWritten();
    qint64 secondsNow() const;
    int msecsUntilSecond(qint64 second) const;
    void writeQueuePiece(bool toLineEnd = false);
    void writeRealtimeChar();
    void requestReady(int afterSeconds, const QString &note);
    void writeStatusQuery();
    // The status query written amid a job's lines, at a line end.
    void writeJobStatusQuery();
    bool jobStatusQueryDue() const;
    qint64 linesInFlight() const;
    // Counts one received line as the answer to a job line or to the status
    // query written amid them.
    void countAnswer(const char *line, int size);
    // Counters of a newly queued text or job, which holds lines line ends,
    // and the input waiting on the line dropped.
    void restartCounts(qint64 lines);
    // Reads more of a job file into the queue once little of it is left.
    void refillQueue();

    Device *device;
    int txChunkSize = 64;
    int rxChunkSize = 256;
    int allowUnrecievedNewLines = 32;
    int inputWaitMs = 10;
    bool stopWrittenAtOnce = false;
    // While not negative, the ticks wait (on clock) for the input to drop
    // after queueing.
    qint64 discardUntil = -1;
    QByteArray lineBuffer;
    // Set while received text overflows lineBuffer, so the loss is reported
    // once per run of text without a line end.
    bool lineBufferOverflowed = false;
    QByteArray tx_buffer;
    // Bytes of tx_buffer already written; the queue is what lies after them.
    int txPos = 0;
    // The job file queued and the reader of what is left of it; the job
    // stays after it was read, for mapping the counters to its lines.
    ComposedJob fileJob;
    std::unique_ptr<ComposedJobReader> fileReader;
    QString fileJobFailure;
    int nRequested = 0;
    qint64 queuedChars = 0;
    bool jobActive = false;
    FirmResponse hardwareStatus;
    // Whole seconds on clock (see secondsNow()) of the last grant request.
    qint64 lastReadyRequest = 0;
    qint64 total_new_line = 0;
    qint64 send_new_line = 0;
    qint64 recieve_new_line = 0;
    // Milliseconds on clock: a monotonic clock is cheap to read for every
    // received line, where the time of day costs a look at the time zone.
    QElapsedTimer clock;
    qint64 processStatusUpdateTime = 0;
    qint64 statusQueryTime = 0;
    // The last thing written was a status query (its answer may be due).
    bool statusQueryUnanswered = false;
    int jobStatusIntervalMs = 0;
    int idleStatusIntervalMs = 1000;
    // When the last status line came (clock ms).
    qint64 statusLineTime = 0;
    // Since when a status query waits for a status line; -1 when none does.
    qint64 statusAskedSince = -1;
    // The status query written amid the job whose answer is due: how many
    // answers come before its own; -1 when none is due. One at a time.
    qint64 jobQueryAnswerAt = -1;
    qint64 jobQueriesSent = 0;
    qint64 jobQueriesAnswered = 0;
    // The job lines are answered with "^" lines, so a status line is never
    // the answer to one of them.
    bool caretAnswers = false;
    // The position of the last status line, and whether the head has stopped.
    double statusX = 0;
    double statusY = 0;
    bool settled = false;
    bool workDoneTold = false;
    bool grantWait = false;
    bool emptiedTold = false;
    QByteArray sentText;
    bool forceReadMode = false;
    int forceReadCount = 0;
    double prevX = 0;
    double prevY = 0;
};

#endif // SERIALMANAGER_H
