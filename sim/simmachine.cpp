// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "simmachine.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The most bytes a paced line may bank while idle, so pacing never bursts
// more than a few milliseconds' worth.
constexpr double MaxBankedMs = 5.0;
// Limits one round's input on an unpaced line, so a fast sender cannot keep the lock held without
// end; it also sizes the read buffer.
constexpr qint64 UnpacedChunk = 64 * 1024;
// A paced machine carries out the text it holds at the line's rate whether or
// not more arrives; it looks again well within the work it may bank, so the
// time it sleeps is not lost to the line.
constexpr int PacedIdleWakeMs = 2;

} // namespace

// Opens nothing and starts no thread; it only fixes the origin that elapsedMs() counts from.
SimMachine::SimMachine(std::unique_ptr<SimPersonality> personality)
    : personality(std::move(personality))
{
    startTime = std::chrono::steady_clock::now();
    lastPacing = startTime;
}

// The thread has to be joined before the members it works on are destroyed.
SimMachine::~SimMachine()
{
    stop();
}

bool SimMachine::start(const QString &linkPath)
{
    if (running)
        return true;
    link = linkPath;
    // Non-blocking on both ends: wake() must not stall on a full pipe, and serve() empties it by
    // reading until nothing is left.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (!openPty())
        return false;
    // Set before the thread exists, because serve() would otherwise find it false and return at
    // once.
    running = true;
    thread = std::thread([this] { serve(); });
    return true;
}

// Not to be called from a personality callback that serve() makes, as the thread would then join
// itself. A second call finds nothing left to close.
void SimMachine::stop()
{
    // The join happens without the lock, since serve() takes it in every round and the two would
    // otherwise wait for each other.
    if (running) {
        running = false;
        wake();
        thread.join();
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    closePty();
    if (!link.isEmpty())
        QFile::remove(link);
    for (int &fd : wakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool SimMachine::openPty()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // O_NONBLOCK lets the read and write loops end when the terminal has no more to give or take;
    // O_NOCTTY keeps it from becoming this process's controlling terminal.
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        error = QStringLiteral("pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Raw from the start, so nothing the machine sends before the program has
    // configured its side is echoed or translated by the line discipline.
    termios tio;
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // Stored before the watch is set up, so that closePty() releases it if a later step fails.
    masterFd = fd;
    slave = QString::fromLocal8Bit(::ptsname(fd));
    // The program's opens and closes of the slave side are watched through
    // inotify: its events queue up, so even a close followed at once by a new
    // open is seen as both, however late this thread gets to run.
    watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd < 0 || ::inotify_add_watch(watchFd, ::ptsname(fd), IN_OPEN | IN_CLOSE) < 0) {
        error = QStringLiteral("inotify: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        closePty();
        return false;
    }
    // A new terminal starts with no handles open, so the count kept for the old one must not carry
    // over.
    peerHandles = 0;
    peerOpen = false;
    outbox.clear();
    delayed.clear();
    if (!link.isEmpty()) {
        // Replace the link atomically, so a scan never sees it missing.
        const QByteArray tmp = QFile::encodeName(link) + ".new";
        ::unlink(tmp.constData());
        // symlink() fails on an existing name, hence the unlink of a leftover before it.
        if (::symlink(QFile::encodeName(slave).constData(), tmp.constData()) != 0
            || ::rename(tmp.constData(), QFile::encodeName(link).constData()) != 0) {
            error = QStringLiteral("symlink %1: %2")
                        .arg(link, QString::fromLocal8Bit(strerror(errno)));
            closePty();
            return false;
        }
    }
    return true;
}

// Callers hold the lock. Descriptors are set to -1 as they are closed, so repeated calls do no
// harm.
void SimMachine::closePty()
{
    if (masterFd >= 0)
        ::close(masterFd);
    masterFd = -1;
    if (watchFd >= 0)
        ::close(watchFd);
    watchFd = -1;
    peerHandles = 0;
    outbox.clear();
    delayed.clear();
    // The flag falls before the callback, so a closed() that closes the port again is not notified
    // twice.
    if (peerOpen) {
        peerOpen = false;
        personality->closed(*this);
    }
}

QString SimMachine::portPath() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return link.isEmpty() ? slave : link;
}

QString SimMachine::slavePath() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return slave;
}

QString SimMachine::errorString() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return error;
}

// May be called from within a personality callback, because the lock is recursive; the fault
// HangUp of SimFlash does so while a line is being handled.
void SimMachine::unplug()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    closePty();
    if (!link.isEmpty())
        QFile::remove(link);
    wake();
}

bool SimMachine::plugIn()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (masterFd >= 0)
        return true;
    const bool ok = openPty();
    // The thread may be sleeping in a poll that does not include the new descriptors.
    wake();
    return ok;
}

bool SimMachine::isPluggedIn() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return masterFd >= 0;
}

bool SimMachine::isPeerOpen() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return peerOpen;
}

int SimMachine::openCount() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return opens;
}

QByteArray SimMachine::received() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return receivedLog;
}

void SimMachine::clearReceived()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    receivedLog.clear();
}

void SimMachine::setKeepReceived(bool keep)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    keepReceived = keep;
}

// Only queues: serve() does the writing, and only while the program has the port open.
void SimMachine::send(const QByteArray &bytes)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    outbox.append(bytes);
    wake();
}

void SimMachine::sendAfter(int delayMs, const QByteArray &bytes)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    qint64 due = elapsedMs() + qMax(0, delayMs);
    // Never due before the entry queued last, which keeps the order of sending and the list
    // sorted, so serve() need only look at its head. A 100 ms reply followed at once by a 10 ms
    // one makes both wait 100 ms.
    if (!delayed.isEmpty())
        due = qMax(due, delayed.last().first);
    delayed.append(qMakePair(due, bytes));
    wake();
}

void SimMachine::watchFor(char byte)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Through unsigned char, so bytes from 0x80 up do not turn negative, which readInput() takes
    // as watching for nothing.
    watchedByte = static_cast<unsigned char>(byte);
    watchedAtUs = -1;
}

// Steady-clock time since that clock's own epoch, not since the machine was created; -1 until the
// watched byte has arrived.
qint64 SimMachine::receivedAtUs() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return watchedAtUs;
}

int SimMachine::pendingOutput() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    int pending = outbox.size();
    for (const auto &entry : delayed)
        pending += entry.second.size();
    return pending;
}

void SimMachine::setBaudRate(int rate)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // A rate of 0 means unpaced. The credit and the pacing clock start afresh, so time spent at
    // the old rate is not paid out at the new one.
    baud = std::max(0, rate);
    inputCredit = outputCredit = 0;
    lastPacing = std::chrono::steady_clock::now();
}

int SimMachine::baudRate() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return baud;
}

// Needs no lock, since startTime is not changed after construction.
qint64 SimMachine::elapsedMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                 - startTime)
        .count();
}

void SimMachine::wake()
{
    if (wakePipe[1] >= 0) {
        const char byte = 1;
        // The result can be ignored: if the pipe is full, the poll wakes up anyway.
        [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &byte, 1);
    }
}

void SimMachine::readInput(qint64 budget)
{
    char buffer[UnpacedChunk];
    // masterFd is checked again each time because received() may have unplugged the machine.
    while (budget > 0 && masterFd >= 0) {
        const ssize_t n = ::read(masterFd, buffer, size_t(std::min<qint64>(budget, sizeof buffer)));
        if (n <= 0)
            return;
        const QByteArray bytes(buffer, int(n));
        // Only the first read containing the byte is timed, before the personality gets to work on
        // it.
        if (watchedByte >= 0 && watchedAtUs < 0 && bytes.contains(char(watchedByte)))
            watchedAtUs = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        if (keepReceived)
            receivedLog.append(bytes);
        if (baud > 0)
            inputCredit -= double(n);
        budget -= n;
        personality->received(*this, bytes);
    }
}

void SimMachine::writeOutput(qint64 budget)
{
    while (budget > 0 && !outbox.isEmpty() && masterFd >= 0) {
        const ssize_t n = ::write(masterFd, outbox.constData(),
                                  size_t(std::min<qint64>(budget, outbox.size())));
        if (n <= 0)
            return;
        // A write may take only part of the outbox; the rest stays at its front for the next
        // attempt.
        outbox.remove(0, int(n));
        if (baud > 0)
            outputCredit -= double(n);
        budget -= n;
    }
}

void SimMachine::watchPeer()
{
    if (watchFd < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(watchFd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Events vary in length: the header is followed by len bytes of name.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_OPEN) {
                // Only the first open and the last close are reported. After open, open, close one
                // handle remains, and the personality still sees a single session.
                if (peerHandles++ == 0) {
                    peerOpen = true;
                    masterHungUp = false;
                    ++opens;
                    personality->opened(*this);
                }
            } else if (event->mask & IN_CLOSE) {
                if (peerHandles > 0 && --peerHandles == 0 && peerOpen) {
                    peerOpen = false;
                    // Output the program did not collect is dropped, so the next one to open the
                    // port does not receive it.
                    outbox.clear();
                    delayed.clear();
                    personality->closed(*this);
                }
            }
        }
    }
}

// Each round takes a snapshot under the lock, polls without it so other threads can queue output
// or unplug, then takes it again for input, output and the tick.
void SimMachine::serve()
{
    while (running) {
        bool paced = false;
        bool outputWaiting = false;
        bool canRead = true;
        bool canWrite = true;
        int masterForPoll = -1;
        int watchForPoll = -1;
        qint64 nextDelayedMs = -1;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            watchPeer();
            paced = baud > 0;
            if (paced) {
                const auto now = std::chrono::steady_clock::now();
                const double seconds = std::chrono::duration<double>(now - lastPacing).count();
                lastPacing = now;
                // Ten bits on the line per byte: a start bit, eight data bits and a stop bit. 9600
                // baud gives 960 bytes per second and a cap of 4.8 bytes.
                const double rate = baud / 10.0;
                // The floor of 1 matters at low rates: 1200 baud would cap at 0.6, never reaching
                // the whole byte needed to read or write.
                const double cap = std::max(1.0, rate * MaxBankedMs / 1000.0);
                inputCredit = std::min(cap, inputCredit + rate * seconds);
                outputCredit = std::min(cap, outputCredit + rate * seconds);
                canRead = inputCredit >= 1.0;
                canWrite = outputCredit >= 1.0;
            }
            const qint64 now = elapsedMs();
            while (!delayed.isEmpty() && delayed.first().first <= now)
                outbox.append(delayed.takeFirst().second);
            if (!delayed.isEmpty())
                nextDelayedMs = delayed.first().first - now;
            outputWaiting = !outbox.isEmpty();
            if (peerOpen && !masterHungUp)
                masterForPoll = masterFd;
            watchForPoll = watchFd;
        }

        pollfd fds[3];
        fds[0] = {wakePipe[0], POLLIN, 0};
        nfds_t count = 1;
        if (watchForPoll >= 0)
            fds[count++] = {watchForPoll, POLLIN, 0};
        const nfds_t masterIndex = count;
        if (masterForPoll >= 0) {
            // Without credit, input must not be polled for, as waiting bytes would make poll()
            // return at once over and over.
            short events = canRead ? POLLIN : 0;
            if (outputWaiting && canWrite)
                events |= POLLOUT;
            fds[count++] = {masterForPoll, events, 0};
        }
        // Also the longest pause between ticks when nothing happens, apart from scheduling delays.
        int timeout = 10;
        if (masterHungUp)
            timeout = 2; // the slave hung up without closing; look again soon
        else if (paced && (outputWaiting || !canRead))
            timeout = 1;
        else if (paced)
            timeout = PacedIdleWakeMs;
        if (nextDelayedMs >= 0)
            timeout = int(qMin<qint64>(timeout, qMax<qint64>(1, nextDelayedMs)));
        ::poll(fds, count, timeout);
        // A hang-up shows on the master until the slave is closed; leave it
        // out of the next poll instead of waking for it over and over.
        masterHungUp = masterForPoll >= 0 && (fds[masterIndex].revents & POLLHUP)
            && !(fds[masterIndex].revents & POLLIN);

        char drain[64];
        while (::read(wakePipe[0], drain, sizeof drain) > 0) { }

        std::lock_guard<std::recursive_mutex> guard(lock);
        // Repeated after the sleep, so a program that has just opened the port is announced by
        // opened() before its first bytes reach received().
        watchPeer();
        if (peerOpen && masterFd >= 0) {
            // The fraction is cut off and stays banked: a credit of 4.8 allows 4 bytes and leaves
            // 0.8.
            const qint64 inBudget = paced ? qint64(std::max(0.0, inputCredit)) : UnpacedChunk;
            // Input goes first, so replies it triggers can leave in the same round.
            readInput(inBudget);
            const qint64 outBudget = paced ? qint64(std::max(0.0, outputCredit)) : UnpacedChunk * 4;
            writeOutput(outBudget);
        }
        // Runs every round, even while unplugged or with no program connected.
        personality->tick(*this);
    }
}
