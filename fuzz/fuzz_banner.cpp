// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The bytes a port answers when it is probed for a machine: read as either
// family's identification banner, and the version of a recognised one read as
// the behaviours read it.
#include "connection/bannerparser.h"
#include "connection/portprobe.h"
#include "fuzztarget.h"

#include <QByteArray>
#include <QVersionNumber>

namespace {

void checkResult(const BannerParser::Result &result)
{
    FuzzTarget::check(result.isRecognised() == !result.grblName.isEmpty(),
                      "a model name exactly for a recognised banner");
    if (result.isRecognised()) {
        FuzzTarget::check(!result.versionString.isEmpty(), "a recognised banner has a version");
        const QVersionNumber version = QVersionNumber::fromString(result.versionString);
        FuzzTarget::check(version.segmentCount() >= 2, "the version reads as a version");
    }
    FuzzTarget::check(BannerParser::outcomeName(result.outcome) != nullptr, "outcomes have names");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzTarget::silenceMessages();
    // The probe reads no more than this of what a port answers.
    const QByteArray bytes(reinterpret_cast<const char *>(data),
                           qMin(int(size), PortProbe::BannerReadSize));
    checkResult(BannerParser::parseTarvikBanner(bytes));
    checkResult(BannerParser::parsePellumBanner(bytes));
    BannerParser::bannerText(bytes);
    return 0;
}
