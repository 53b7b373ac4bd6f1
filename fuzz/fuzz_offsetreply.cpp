// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The controller's replies to the reads of its stored origin offset: one
// line each, up to its line end.
#include "behavior/offsetreply.h"
#include "fuzztarget.h"
#include "model/machineconfig.h"

#include <QByteArray>
#include <QList>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzTarget::silenceMessages();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    for (const QByteArray &line : bytes.split('\n')) {
        double value = 12345.0;
        if (OffsetReply::parse(line, &value)) {
            FuzzTarget::check(std::isfinite(value) && std::abs(value) <= MachineConfig::MaxOffsetMm
                                  && OffsetReply::isOffset(value),
                              "an accepted offset is a finite value within the bound");
        } else {
            FuzzTarget::check(value == 12345.0, "a refused reply leaves the value alone");
        }
    }
    return 0;
}
