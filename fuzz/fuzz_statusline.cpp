// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Bytes from the machine's serial line as the streaming engine takes them:
// split into lines, each parsed as a status line. The first byte sets the size
// of the pieces the rest arrives in (0: all at once), so that lines and
// characters cut between two reads are tried too.
#include "fuzztarget.h"
#include "streaming/serialmanager.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzTarget::silenceMessages();
    if (size == 0)
        return 0;
    const int piece = data[0] == 0 ? int(size) : data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size) - 1);

    SerialManager manager(nullptr);
    for (int at = 0; at < bytes.size(); at += piece)
        manager.takeReceivedText(bytes.mid(at, piece));

    const double rate = manager.processRate();
    FuzzTarget::check(rate >= 0.0 && rate <= 1.0, "process rate within 0..1");
    const double done = manager.getQueuePercentageDone();
    FuzzTarget::check(done == -1.0 || (done >= 0.0 && done <= 1.0), "queue share within 0..1");
    manager.getHardwareStatus();
    return 0;
}
