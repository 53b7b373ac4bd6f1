// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef JOBTEXTS_H
#define JOBTEXTS_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

// Job texts and files for the tests of job files, and what is known of them
// worked out line by line, the slow and plain way.
namespace JobTexts {

// A raster job of the given number of lines with comments, blank lines,
// "G30" words, a byte order mark and both line ends mixed in, so that its
// lines sent and its file lines part ways.
QByteArray mixedJob(int lines);

// Writes bytes to path (fatal when that fails) and returns the path.
QString writeFile(const QString &path, const QByteArray &bytes);

// The lines of a text as a file has them (without the byte order mark).
QList<QByteArray> fileLines(QByteArray text);

// For every line the text sends, the file line (1-based) it comes from;
// each "G30" adds extraLinesPerG30 lines sent.
QVector<qint64> sentFileLines(const QByteArray &text, int extraLinesPerG30 = 0);

} // namespace JobTexts

#endif // JOBTEXTS_H
