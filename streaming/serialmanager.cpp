// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "streaming/serialmanager.h"

#include "connection/device.h"
#include "diagnostics/debugfeed.h"
#include "diagnostics/machinedebug.h"
#include "job/composedjobreader.h"
#include "model/stoptext.h"
#include "streaming/streaminglog.h"

#include <QStringView>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Grant requests are timed in whole seconds on the engine's monotonic clock,
// which a change of the time of day cannot step back (a step back would hold
// every request, and with it the job, until the clock caught up). The clock
// counts from this many seconds, so that 0 ("no request since the last
// grant") lies far enough in the past for the first request to go at once.
constexpr qint64 ClockStartSeconds = 1000000;

// The engine's status, received and written text: marked in the debug log,
// and shown live by the debug window while its log is switched on.
void debugStatus(const QString &key, const QString &value)
{
    MachineDebug::status(key, value);
    DebugFeed::status(key, value);
}

void debugRead(const QString &text)
{
    MachineDebug::read(text);
    DebugFeed::read(text);
}

void debugWrite(const QString &text)
{
    MachineDebug::write(text);
    DebugFeed::write(text);
}

qint64 countOf(const char *data, int size, char byte)
{
    return std::count(data, data + size, byte);
}

// The number in a status field: the text from just after its letter up to
// the next field's letter, or to the end when that letter does not follow.
double fieldValue(const QString &line, int letterAt, int nextLetterAt)
{
    const int end = nextLetterAt > letterAt ? nextLetterAt : line.size();
    return QStringView(line).mid(letterAt + 1, end - letterAt - 1).toString().toDouble();
}

} // namespace

SerialManager::SerialManager(Device *device)
    : QObject(nullptr)
    , device(device)
{
    clock.start();
    clearStatus();
}

SerialManager::~SerialManager() = default;

void SerialManager::setTxChunkSize(int size)
{
    txChunkSize = size;
}

void SerialManager::setRxChunkSize(int size)
{
    rxChunkSize = size;
}

void SerialManager::setAllowUnrecievedNewLines(int lines)
{
    allowUnrecievedNewLines = lines;
}

// The folding runs in place over the converted bytes, so a large job is
// copied only once.
QByteArray SerialManager::queueText(const QString &gcode)
{
    const QChar *chars = gcode.constData();
    int begin = 0;
    int end = gcode.size();
    while (begin < end && chars[begin].isSpace())
        ++begin;
    while (end > begin && chars[end - 1].isSpace())
        --end;
    QByteArray bytes = QStringView(chars + begin, end - begin).toUtf8();
    char *data = bytes.data();
    const int size = bytes.size();
    int kept = 0;
    for (int i = 0; i < size; ++i) {
        if (data[i] == '\n' && kept > 0 && data[kept - 1] == '\n')
            continue;
        data[kept++] = data[i];
    }
    bytes.resize(kept);
    bytes.append('\n');
    bytes.squeeze();
    return bytes;
}

void SerialManager::queueGcodeLine(QString gcode)
{
    MachineDebug::log(QStringLiteral("@SerialManager::queue_gcode_line()"));
    setForceReadMode(false);
    // The queue is replaced, never appended to.
    tx_buffer = QByteArray();
    txPos = 0;
    fileReader.reset();
    fileJob = ComposedJob();

    // Whatever the text, its end is told: one that puts nothing on the line
    // is over at the next tick.
    if (device && device->isOpen()) {
        jobActive = true;
        emptiedTold = false;
    }
    if (!gcode.isEmpty() && device && device->isOpen()) {
        const QByteArray text = queueText(gcode);
        gcode = QString(); // a large job need not be held twice from here on
        const char first = text.size() > 1 ? text.at(0) : '\0';
        if (first == '%')
            return;
        if (StopText::is(text)) {
            // The stop goes out ahead of anything that was queued, alone.
            cancelQueue();
            resetStatus();
            tx_buffer = QByteArrayLiteral("!\n");
            queuedChars = tx_buffer.size();
            jobActive = true;
            // Nothing may hold back a stop: not a missing grant, not the
            // wait below.
            if (stopWrittenAtOnce)
                writeRealtimeChar();
        } else {
            if (text != "?\n")
                hardwareStatus.ready = false;
            tx_buffer = text;
            queuedChars = tx_buffer.size();
            jobActive = true;
        }
    }

    restartCounts(countOf(tx_buffer.constData(), tx_buffer.size(), '\n'));
}

void SerialManager::queueJob(const ComposedJob &job)
{
    MachineDebug::log(QStringLiteral("@SerialManager::queue_job_file()"));
    setForceReadMode(false);
    cancelQueue();
    fileJob = ComposedJob();
    if (!job.isNull() && device && device->isOpen()) {
        fileJob = job;
        fileReader = std::make_unique<ComposedJobReader>(job);
        hardwareStatus.ready = false;
        queuedChars = job.byteCount();
        jobActive = true;
        refillQueue();
    }
    if (device && device->isOpen()) {
        jobActive = true;
        emptiedTold = false;
    }
    restartCounts(fileJob.lineCount());
}

void SerialManager::restartCounts(qint64 lines)
{
    total_new_line = lines;
    send_new_line = 0;
    recieve_new_line = 0;
    statusQueryUnanswered = false;
    jobQueryAnswerAt = -1;
    jobQueriesSent = 0;
    jobQueriesAnswered = 0;
    caretAnswers = false;
    settled = false;
    workDoneTold = false;
    grantWait = false;
    discardUntil = -1;
    if (device && device->isOpen()) {
        // An owner that ticks on input has the wait run across its ticks
        // instead, so that its thread stays free for the next request (a
        // stop) meanwhile; nothing is written before it is over either way.
        if (inputWaitMs == 0 && device->bytesAvailable() == 0) {
            discardUntil = clock.elapsed() + QueueDiscardWaitMs;
            return;
        }
        device->waitForInput(QueueDiscardWaitMs);
        discardWaitingInput();
    }
}

// What was waiting is dropped, except a grant: the machine sends no second
// ready byte for room it has already offered.
void SerialManager::discardWaitingInput()
{
    if (device->safeReadAll().contains(ReadyChar))
        nRequested = txChunkSize;
}

void SerialManager::refillQueue()
{
    if (!fileReader)
        return;
    const int left = tx_buffer.size() - txPos;
    if (left >= QueueWindowLowBytes)
        return;
    tx_buffer.remove(0, txPos);
    txPos = 0;
    if (!fileReader->appendTo(&tx_buffer, QueueWindowBytes - left)) {
        // The rest may not be the job that was checked; the counters stay,
        // so how far it got can still be told.
        fileJobFailure = QStringLiteral(
            "The job file changed on disk while it was being sent; the job was stopped.");
        cancelQueue();
        return;
    }
    if (fileReader->atEnd())
        fileReader.reset();
}

qint64 SerialManager::lastWrittenFileLine() const
{
    return fileJob.fileLineReached(send_new_line);
}

qint64 SerialManager::lastAnsweredFileLine() const
{
    return fileJob.fileLineReached(recieve_new_line);
}

QString SerialManager::takeFileJobFailure()
{
    QString failure;
    failure.swap(fileJobFailure);
    return failure;
}

void SerialManager::setForceReadMode(bool on)
{
    forceReadMode = on;
    debugStatus(QStringLiteral("*force read mode*"),
                on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    if (on) {
        debugStatus(QStringLiteral("*force read count*"), QString::number(forceReadCount));
        ++forceReadCount;
    }
}

void SerialManager::cancelQueue()
{
    tx_buffer = QByteArray();
    txPos = 0;
    fileReader.reset();
    queuedChars = 0;
    jobActive = false;
}

bool SerialManager::setPause(bool pause)
{
    if (isQueueEmpty())
        return false;
    if (pause) {
        hardwareStatus.paused = true;
        return true;
    }
    forceReadMode = false;
    hardwareStatus.paused = false;
    // The time paused does not count as the machine's silence.
    if (statusAskedSince >= 0)
        statusAskedSince = clock.elapsed();
    return false;
}

bool SerialManager::isQueueEmpty() const
{
    return txPos >= tx_buffer.size();
}

void SerialManager::resetStatus()
{
    const QString version = hardwareStatus.version;
    const QString machineName = hardwareStatus.machineName;
    // The safety reports stand until the machine says otherwise: a stop does
    // not make a chiller run again, and a job started before the next
    // status line must still be refused.
    const QString flags = hardwareStatus.flags;
    hardwareStatus = FirmResponse();
    hardwareStatus.version = version;
    hardwareStatus.machineName = machineName;
    hardwareStatus.flags = flags;
}

void SerialManager::clearStatus()
{
    hardwareStatus = FirmResponse();
}

FirmResponse SerialManager::getHardwareStatus()
{
    if (isQueueEmpty())
        queueGcodeLine(QStringLiteral("?"));
    return getState();
}

void SerialManager::sendQueueAsReady()
{
    if (!device) {
        hardwareStatus.ready = false;
        return;
    }

    MachineDebug::update();
    // Composed only for a listener: at line rate a tick runs thousands of
    // times a second.
    if (DebugFeed::isOn()) {
        debugStatus(QStringLiteral("*tx_buffer_size*"), QString::number(tx_buffer.size() - txPos));
        debugStatus(QStringLiteral("*nRequested_size*"), QString::number(nRequested));
        debugStatus(QStringLiteral("1send_new_line"), QString::number(send_new_line));
        debugStatus(QStringLiteral("2recieve_new_line"), QString::number(recieve_new_line));
        debugStatus(QStringLiteral("3total_new_line"), QString::number(total_new_line));
    }

    // The wait that follows queueing a text, run across ticks.
    if (discardUntil >= 0) {
        if (device->bytesAvailable() == 0 && clock.elapsed() < discardUntil)
            return;
        discardUntil = -1;
        discardWaitingInput();
    }

    // An owner that ticks on input has nothing to wait for: what has arrived
    // is in the port's buffer. (Reading the line from inside a tick besides
    // would race the port's own read notification, which then finds nothing
    // and reports the port broken.)
    if (inputWaitMs > 0)
        device->waitForInput(inputWaitMs);
    QByteArray chunk = device->safeRead(rxChunkSize);

    if (chunk.contains(ReadyChar)) {
        nRequested = txChunkSize;
        chunk.replace(QByteArray(1, ReadyChar), QByteArray());
        debugRead(QStringLiteral("\\x12(1)"));
        noteGrantWait();
    }

    if (forceReadMode && chunk.isEmpty())
        return;

    // Received bytes count as text up to the first zero byte.
    const int zero = chunk.indexOf('\0');
    if (zero >= 0)
        chunk.truncate(zero);

    setForceReadMode(false);

    // Received text is parsed even when too many lines are in flight: a
    // dropped piece would lose a stop report and garble the line it belongs to.
    // Every line end counts as an answer as it is parsed.
    if (!chunk.isEmpty())
        takeReceivedText(chunk);

    if (allowUnrecievedNewLines > 0 && linesInFlight() >= allowUnrecievedNewLines)
        return;

    if (hardwareStatus.paused)
        return;

    if (!isQueueEmpty()) {
        const char first = tx_buffer.at(txPos);
        const bool queryDue = jobStatusQueryDue();
        if (queryDue && sentText.isEmpty() && nRequested >= 2)
            writeJobStatusQuery();
        else if (nRequested > 0)
            writeQueuePiece(queryDue);
        else if (first == '!' || first == '~')
            writeRealtimeChar();
        else
            requestReady(2, QStringLiteral("2.0sec... [1]\\x14(1)"));
        noteGrantWait();
        return;
    }

    if (nRequested > 0) {
        if (clock.elapsed() - statusQueryTime > idleStatusIntervalMs)
            writeStatusQuery();
    } else {
        requestReady(3, QStringLiteral("Send ready char for ?... [1]\\x14(2)"));
    }
    if (jobActive) {
        MachineDebug::log(QStringLiteral("tx_buffer is empty, job done..."));
        queuedChars = 0;
        noteQueueEmptied();
        jobActive = false;
        hardwareStatus.ready = true;
    }
}

// Told the moment the last byte is written (a line end written may keep
// the ticks reading until an answer comes, which for a stop's may never).
void SerialManager::noteQueueEmptied()
{
    if (!jobActive || emptiedTold || !isQueueEmpty())
        return;
    emptiedTold = true;
    emit queueEmptied();
}

void SerialManager::noteGrantWait()
{
    const bool waiting = !isQueueEmpty() && nRequested <= 0;
    if (waiting == grantWait)
        return;
    grantWait = waiting;
    emit grantAwaited(waiting);
}

// The bytes just written go out within 100 ms; an owner that ticks on input
// lets the event loop write them instead of waiting here.
void SerialManager::waitUntilWritten()
{
    if (inputWaitMs > 0)
        device->waitForBytesWritten(100);
}

qint64 SerialManager::secondsNow() const
{
    return ClockStartSeconds + clock.elapsed() / 1000;
}

// Milliseconds until the clock reaches the given whole second; 0 when it has.
int SerialManager::msecsUntilSecond(qint64 second) const
{
    const qint64 left = (second - ClockStartSeconds) * 1000 - clock.elapsed();
    return int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max()));
}

void SerialManager::setStopWrittenAtOnce(bool on)
{
    stopWrittenAtOnce = on;
}

void SerialManager::setInputWait(int msecs)
{
    inputWaitMs = msecs;
}

// Follows the tick's steps for a tick that receives nothing.
int SerialManager::msecsToWork() const
{
    if (!device)
        return 0;
    if (discardUntil >= 0)
        return int(std::max<qint64>(0, discardUntil - clock.elapsed()));
    if (forceReadMode)
        return -1;
    if (allowUnrecievedNewLines > 0 && linesInFlight() >= allowUnrecievedNewLines)
        return -1;
    if (hardwareStatus.paused)
        return -1;
    if (!isQueueEmpty()) {
        const char first = tx_buffer.at(txPos);
        if (nRequested > 0 || first == '!' || first == '~')
            return 0;
        return msecsUntilSecond(lastReadyRequest + 2);
    }
    if (jobActive)
        return 0;
    if (nRequested > 0)
        return int(
            std::max<qint64>(0, idleStatusIntervalMs + 1 - (clock.elapsed() - statusQueryTime)));
    return msecsUntilSecond(lastReadyRequest + 3);
}

// Appends received text to what is left of the last line and hands every
// completed line to the parser. Lines are decoded only once complete, so a
// character split between two reads arrives whole.
void SerialManager::takeReceivedText(const QByteArray &text)
{
    if (DebugFeed::isOn())
        debugRead(QStringLiteral("[%1]").arg(text.size()) + QString::fromUtf8(text));
    int start = 0;
    for (int end; (end = text.indexOf('\n', start)) >= 0; start = end + 1) {
        lineBuffer.append(text.constData() + start, end - start);
        countAnswer(lineBuffer.constData(), lineBuffer.size());
        const QString line = QString::fromUtf8(lineBuffer);
        lineBuffer.clear();
        lineBufferOverflowed = false;
        processStatusLine(line);
    }
    lineBuffer.append(text.constData() + start, text.size() - start);
    if (lineBuffer.size() > LineBufferMaxSize) {
        if (!lineBufferOverflowed)
            qCDebug(streamingLog,
                    "Received more than %d bytes without a line end; dropping the oldest",
                    LineBufferMaxSize);
        lineBufferOverflowed = true;
        lineBuffer.remove(0, lineBuffer.size() - LineBufferMaxSize);
    }
}

// Writes as much of the queue as the grant allows.
void SerialManager::writeQueuePiece(bool toLineEnd)
{
    const char *piece = tx_buffer.constData() + txPos;
    int size = std::min(nRequested, tx_buffer.size() - txPos);
    // A status query is due: the piece ends where a line does, so the query
    // can follow it.
    if (toLineEnd) {
        const char *end = static_cast<const char *>(std::memchr(piece, '\n', size_t(size)));
        if (end)
            size = int(end - piece) + 1;
    }
    const qint64 result = device->safeWrite(piece, size);
    waitUntilWritten();
    if (result == -1)
        return;
    const int written = int(result);
    if (DebugFeed::isOn())
        debugWrite(QStringLiteral("[%1]").arg(written) + QString::fromUtf8(piece, written));

    int head = written - 1;
    while (head >= 0 && piece[head] != '\n')
        --head;
    if (head >= 0) {
        // A resume line is not a line that awaits an answer.
        const qint64 resumes
            = countOf(sentText.constData(), sentText.size(), '~') + countOf(piece, head, '~');
        if (resumes > 0) {
            setForceReadMode(false);
            send_new_line -= resumes;
            total_new_line -= resumes;
        } else {
            setForceReadMode(true);
        }
        sentText = QByteArray(piece + head + 1, written - head - 1);
    } else {
        sentText.append(piece, written);
    }
    send_new_line += countOf(piece, written, '\n');

    statusQueryUnanswered = false;
    txPos += written;
    if (isQueueEmpty()) {
        tx_buffer = QByteArray();
        txPos = 0;
    }
    nRequested -= written;
    if (nRequested <= 0)
        lastReadyRequest = 0;
    refillQueue();
    noteQueueEmptied();
}

// A stop or resume character at the head of the queue goes out without a
// grant, one character per tick.
void SerialManager::writeRealtimeChar()
{
    const qint64 written = device->safeWrite(tx_buffer.constData() + txPos, 1);
    waitUntilWritten();
    if (written > 0) {
        const QString text = QString::fromUtf8(tx_buffer.constData() + txPos, int(written));
        debugWrite(QStringLiteral("[%1]").arg(written)
                   + QString(text).replace(QLatin1Char('\n'), QLatin1Char('n')));
        txPos += int(written);
    }
    // A resume written ahead of its line still belongs to that line, and the
    // machine answers no line holding one: it stays in the written text, so
    // that the line is not counted as awaiting an answer once its end goes out.
    sentText = written > 0 ? QByteArray(tx_buffer.constData() + txPos - written, int(written))
                           : QByteArray();
    statusQueryUnanswered = false;
    forceReadCount = 0;
    refillQueue();
    noteQueueEmptied();
}

void SerialManager::requestReady(int afterSeconds, const QString &note)
{
    if (secondsNow() - lastReadyRequest < afterSeconds)
        return;
    const char request[] = {RequestReadyChar, '\0'};
    const qint64 written = device->safeWrite(request);
    waitUntilWritten();
    if (written == 1) {
        debugWrite(note);
        lastReadyRequest = secondsNow();
    }
}

void SerialManager::writeStatusQuery()
{
    const qint64 written = device->safeWrite("?\n");
    waitUntilWritten();
    if (written == -1)
        return;
    debugWrite(QStringLiteral("[2]?"));
    statusQueryTime = clock.elapsed();
    nRequested -= int(written);
    setForceReadMode(true);
    total_new_line += 1;
    send_new_line += 1;
    statusQueryUnanswered = true;
    if (statusAskedSince < 0)
        statusAskedSince = statusQueryTime;
}

void SerialManager::setJobStatusInterval(int msecs)
{
    jobStatusIntervalMs = msecs;
}

void SerialManager::setIdleStatusInterval(int msecs)
{
    idleStatusIntervalMs = msecs;
}

qint64 SerialManager::msecsStatusUnanswered() const
{
    if (statusAskedSince < 0 || hardwareStatus.paused)
        return -1;
    return clock.elapsed() - statusAskedSince;
}

qint64 SerialManager::linesInFlight() const
{
    return send_new_line + jobQueriesSent - recieve_new_line - jobQueriesAnswered;
}

// Only one query at a time: one the machine leaves unanswered is not
// followed by more of them piling up in its buffer.
bool SerialManager::jobStatusQueryDue() const
{
    if (jobStatusIntervalMs <= 0 || jobQueryAnswerAt >= 0)
        return false;
    const qint64 now = clock.elapsed();
    return now - statusLineTime >= jobStatusIntervalMs
        && now - statusQueryTime >= jobStatusIntervalMs;
}

void SerialManager::writeJobStatusQuery()
{
    const qint64 written = device->safeWrite("?\n", 2);
    waitUntilWritten();
    if (written != 2)
        return;
    if (DebugFeed::isOn())
        debugWrite(QStringLiteral("[2]?"));
    statusQueryTime = clock.elapsed();
    if (statusAskedSince < 0)
        statusAskedSince = statusQueryTime;
    nRequested -= 2;
    if (nRequested <= 0)
        lastReadyRequest = 0;
    // Answers come in the order of the lines: this many come before its own.
    jobQueryAnswerAt = send_new_line + jobQueriesSent;
    ++jobQueriesSent;
}

// Answers come in the order of their lines, so the answer in the query's
// place is the query's. A machine that answers its job lines with "^" lines
// shows which are which: a "^" line in the query's place answers a job line
// (the query's answer is still to come), and a status line amid them answers
// the query wherever it comes.
void SerialManager::countAnswer(const char *line, int size)
{
    const QByteArray text = QByteArray::fromRawData(line, size);
    const bool caret = text.contains('^');
    const bool banner = text.left(3).contains('#');
    if (caret)
        caretAnswers = true;
    if (jobQueryAnswerAt >= 0 && !caret && !banner
        && (recieve_new_line + jobQueriesAnswered >= jobQueryAnswerAt || caretAnswers)) {
        jobQueryAnswerAt = -1;
        ++jobQueriesAnswered;
        return;
    }
    ++recieve_new_line;
    settled = false;
}

void SerialManager::processStatusLine(QString line)
{
    processStatusUpdateTime = clock.elapsed();

    if (QStringView(line).left(3).contains(QLatin1Char('#'))) {
        MachineDebug::log(line);
        return;
    }
    if (line.contains(QLatin1Char('^')))
        return;

    const auto has = [&line](char letter) { return line.contains(QLatin1Char(letter)); };

    if (has('!') && !has('R')) {
        tx_buffer = QByteArray();
        txPos = 0;
        fileReader.reset();
        noteQueueEmptied();
        cancelQueue();
        hardwareStatus.ready = false;
        qCCritical(streamingLog, "Chatch Exception");
    }

    if (has('N')) {
        hardwareStatus.badNumberError = true;
        qCCritical(streamingLog, "Bad Number Error");
    }
    if (has('E')) {
        hardwareStatus.commandLetterError = true;
        qCCritical(streamingLog, "Command Letter Error");
    }
    if (has('U')) {
        hardwareStatus.unsupportedError = true;
        qCCritical(streamingLog, "Unsupported Error");
    }

    const auto state = [&has](char letter, bool &field, const char *key, const char *present,
                              const char *absent) {
        field = has(letter);
        debugStatus(QLatin1String(key), QLatin1String(field ? present : absent));
        return field;
    };
    if (state('B', hardwareStatus.bufferOverFlow, "buffer_overflow", "error", "safe"))
        qCCritical(streamingLog, "Buffer Over Flow");
    if (state('T', hardwareStatus.transmissionError, "transmission", "error", "safe"))
        qCCritical(streamingLog, "Transmission Error");
    state('P', hardwareStatus.powerOff, "power_check", "off", "on");
    state('L', hardwareStatus.limitHit, "limit_hit_check", "hit", "-");
    state('R', hardwareStatus.stopRequest, "stop_request", "stop", "-");
    state('D', hardwareStatus.doorOpen, "door_state_check", "open", "close");
    state('C', hardwareStatus.chillerOff, "chiller_state_check", "off", "on");

    const int xAt = line.indexOf(QLatin1Char('X'));
    const int yAt = line.indexOf(QLatin1Char('Y'));
    const int vAt = line.indexOf(QLatin1Char('V'));
    if (xAt >= 0)
        hardwareStatus.x = fieldValue(line, xAt, yAt);
    if (yAt >= 0)
        hardwareStatus.y = fieldValue(line, yAt, vAt);
    if (vAt >= 0)
        hardwareStatus.version = line.mid(vAt + 1);
    hardwareStatus.flags = vAt >= 0 ? line.left(vAt) : line;

    statusLineTime = processStatusUpdateTime;
    statusAskedSince = -1;
    // The head has stopped once a status line after the last answer repeats
    // the position of the one before it.
    const bool still = hardwareStatus.x == statusX && hardwareStatus.y == statusY;
    statusX = hardwareStatus.x;
    statusY = hardwareStatus.y;
    settled = still && isQueueEmpty() && recieve_new_line >= send_new_line;
    if (settled && !workDoneTold) {
        workDoneTold = true;
        emit workDone();
    }
}

FirmResponse SerialManager::getState() const
{
    return hardwareStatus;
}

QTime SerialManager::lastProcessStatusUpdateTime() const
{
    return QTime::currentTime().addMSecs(-int(clock.elapsed() - processStatusUpdateTime));
}

double SerialManager::getQueuePercentageDone() const
{
    if (queuedChars == 0)
        return -1.0;
    if (total_new_line == 0)
        return send_new_line > 0 ? 1.0 : 0.0;
    return std::clamp(double(send_new_line) / double(total_new_line), 0.0, 1.0);
}

double SerialManager::processRate()
{
    if (total_new_line == 0)
        return 0.0;
    // Answers come in order, so while the last thing written is a status
    // query and an answer is still due, that answer is the query's: the job's
    // own lines are all answered. Counting the query would keep a finished
    // job below 1 whenever the progress check falls between a query and its
    // answer, which the once-a-second rhythm of both can make happen every time.
    int due = total_new_line;
    if (statusQueryUnanswered && send_new_line > recieve_new_line)
        --due;
    if (due <= 0)
        return 0.0;
    double rate = double(recieve_new_line) / double(due);
    const FirmResponse &status = hardwareStatus;
    if (rate >= 0.99 && std::abs(status.x - prevX) + std::abs(status.y - prevY) > 0)
        rate = 0.99;
    prevX = status.x;
    prevY = status.y;
    return std::clamp(rate, 0.0, 1.0);
}
