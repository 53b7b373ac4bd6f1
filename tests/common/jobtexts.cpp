// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "jobtexts.h"

#include "job/jobtextfilter.h"

#include <QFile>

namespace JobTexts {

// Builds job texts whose sent lines and file lines differ, and works out which file line each sent
// line comes from. sentFileLines splits a text with fileLines and puts every line through
// JobTextFilter by itself, so a line's number is simply its index plus one.
QByteArray mixedJob(int lines)
{
    QByteArray text = "\xEF\xBB\xBF; made for a test\n";
    for (int i = 2; i <= lines; ++i) {
        if (i % 5 == 0)
            text += "; comment " + QByteArray::number(i);
        else if (i % 7 == 0)
            text += "   ";
        else if (i % 11 == 0)
            text += "G30 (back) G1X1";
        else if (i % 13 == 0)
            text += "(" + QByteArray(300, 'c') + ")";
        else
            text += "G1X" + QByteArray::number(i % 400 * 0.1, 'f', 1) + "Y"
                + QByteArray::number(i / 400 * 0.1, 'f', 1) + " S" + QByteArray::number(i % 1000);
        text += i % 3 ? "\n" : "\r\n";
    }
    return text;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QList<QByteArray> fileLines(QByteArray text)
{
    text.remove(0, JobTextFilter::byteOrderMarkLength(text.constData(), text.size()));
    // Pairs are folded first; otherwise each "\r\n" would become two line ends and shift all later
    // line numbers.
    text.replace("\r\n", "\n").replace('\r', '\n');
    if (text.endsWith('\n'))
        text.chop(1);
    return text.isEmpty() ? QList<QByteArray>() : text.split('\n');
}

QVector<qint64> sentFileLines(const QByteArray &text, int extraLinesPerG30)
{
    QVector<qint64> lines;
    const QList<QByteArray> all = fileLines(text);
    for (int i = 0; i < all.size(); ++i) {
        const QByteArray kept = JobTextFilter(all.at(i)).utf8();
        if (kept.isEmpty())
            continue;
        // With extraLinesPerG30 = 2, a line holding one G30 counts 3 and its number is listed
        // three times.
        const qint64 count
            = 1 + extraLinesPerG30 * JobTextFilter::countG30(kept.constData(), kept.size());
        for (qint64 n = 0; n < count; ++n)
            lines << i + 1;
    }
    return lines;
}

} // namespace JobTexts
