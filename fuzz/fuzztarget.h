// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef FUZZTARGET_H
#define FUZZTARGET_H

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Every fuzz_<name>.cpp defines this entry point: libFuzzer calls it with
// generated inputs, the replay program with the saved ones.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace FuzzTarget {

// Drops Qt's messages: the parsers report bad input through them, and
// printing thousands of them a second would only slow the search down.
inline void silenceMessages()
{
    static const bool silenced = [] {
        qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &message) {
                if (type == QtFatalMsg)
                    std::fprintf(stderr, "%s\n", qPrintable(message));
            });
        return true;
    }();
    Q_UNUSED(silenced)
}

// Stops the run when a parser broke one of its promises, so that libFuzzer
// keeps the input that did it.
inline void check(bool promise, const char *what)
{
    if (!promise)
        qFatal("broken promise: %s", what);
}

} // namespace FuzzTarget

#endif // FUZZTARGET_H
