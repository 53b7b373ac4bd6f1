// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef SIMMACHINE_H
#define SIMMACHINE_H

#include "simpersonality.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// One simulated machine on a pseudo-terminal.
//
// Owns the pseudo-terminal's master side and a thread that serves it: it
// notices when the program opens and closes the slave side, keeps a log of
// every byte received, hands the bytes to the family's personality and writes
// the answers, optionally paced at a line speed. Tests run it in their own
// process; lensivo-sim runs it as a program.
//
// The program opens the slave path (or the symlink given to start()).
// unplug() closes the master, so the program's port hangs up as when a USB
// cable is pulled; plugIn() creates a new pseudo-terminal behind the same
// symlink.
class SimMachine
{
public:
    explicit SimMachine(std::unique_ptr<SimPersonality> personality);
    ~SimMachine();

    SimMachine(const SimMachine &) = delete;
    SimMachine &operator=(const SimMachine &) = delete;

    // Creates the pseudo-terminal (raw mode) and starts serving it. With a
    // link path, a symlink to the slave is created there (replacing an old
    // link). Returns false with errorString() set on failure.
    bool start(const QString &linkPath = QString());
    void stop();

    // The path the program should open: the symlink if one was given,
    // otherwise the slave device.
    QString portPath() const;
    QString slavePath() const;
    QString errorString() const;

    void unplug();
    bool plugIn();
    bool isPluggedIn() const;

    // Whether the program has the port open now, and how often it opened it.
    bool isPeerOpen() const;
    int openCount() const;

    // Every byte received since start (or the last clearReceived()).
    QByteArray received() const;
    void clearReceived();
    // Notes when byte next arrives: receivedAtUs() is then the steady
    // clock's time of its arrival in microseconds (as SimCamera::steadyUs()
    // counts), -1 until it has. For latency figures that the reader's own
    // scheduling must not blur.
    void watchFor(char byte);
    qint64 receivedAtUs() const;
    // Whether received bytes are logged (the default). Long benchmark jobs
    // switch the log off so it does not double their memory.
    void setKeepReceived(bool keep);

    // Queues bytes for the program. Safe from any thread; personalities call
    // it from their callbacks.
    void send(const QByteArray &bytes);
    // Queues bytes for the program after a delay (a machine that takes its
    // time); later calls with shorter delays still go out in call order.
    void sendAfter(int delayMs, const QByteArray &bytes);
    // Bytes queued but not yet written to the line.
    int pendingOutput() const;

    // Paces both directions at a line speed (10 bits per byte); 0 = unpaced.
    void setBaudRate(int baud);
    int baudRate() const;

    // Runs fn on the personality with the machine locked, so tests can read
    // or change the personality's settings while it serves.
    template<typename Personality, typename Fn>
    auto with(Fn fn)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        return fn(static_cast<Personality &>(*personality));
    }

    // Milliseconds since the simulator started; the time base of tick().
    qint64 elapsedMs() const;

private:
    bool openPty();
    void closePty();
    void serve();
    void wake();
    void watchPeer();
    void readInput(qint64 budget);
    void writeOutput(qint64 budget);

    mutable std::recursive_mutex lock;
    std::unique_ptr<SimPersonality> personality;
    std::thread thread;
    std::atomic<bool> running {false};
    int masterFd = -1;
    int watchFd = -1;
    int peerHandles = 0;
    bool masterHungUp = false;
    int wakePipe[2] {-1, -1};
    QString slave;
    QString link;
    QString error;
    bool peerOpen = false;
    int opens = 0;
    QByteArray receivedLog;
    int watchedByte = -1;
    qint64 watchedAtUs = -1;
    bool keepReceived = true;
    QByteArray outbox;
    QList<QPair<qint64, QByteArray>> delayed;
    int baud = 0;
    double inputCredit = 0;
    double outputCredit = 0;
    std::chrono::steady_clock::time_point startTime;
    std::chrono::steady_clock::time_point lastPacing;
};

#endif // SIMMACHINE_H
