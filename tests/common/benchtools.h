// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef BENCHTOOLS_H
#define BENCHTOOLS_H

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// Small pieces the benchmarks share.
namespace BenchTools {

// The middle of the values, or the mean of the two middle ones for an even
// count; 0 for none.
double median(std::vector<double> values);

// A raster job of the given number of "G1X…Y…S…" lines, 400 to a row 0.1 mm
// apart, each line ended by a line feed.
QByteArray rasterJob(int lines);

// Runs the event loop for ms milliseconds.
void runEventLoop(int ms);

// Runs the event loop until condition holds, looking every stepMs; false
// after timeoutMs.
bool waitFor(const std::function<bool()> &condition, int timeoutMs, int stepMs = 5);

// Both family-B firmware images at the paths the update reads them from, for
// this process only: files in directory bundled by Qt's rcc and registered
// as a resource. Fatal when that fails.
void registerFirmwareImages(const QString &directory, const QByteArray &controller,
                            const QByteArray &module);

} // namespace BenchTools

#endif // BENCHTOOLS_H
