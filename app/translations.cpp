// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/translations.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>

// The resources live in this static library, so they are registered
// explicitly (nothing else refers to them).
static void registerResources()
{
    Q_INIT_RESOURCE(lensivo_translations);
}

const QString Translations::Folder = QStringLiteral(":/translations");

bool Translations::load(QTranslator &translator, const QLocale &locale)
{
    registerResources();
    return translator.load(locale, QStringLiteral("lensivo"), QStringLiteral("_"), Folder);
}

void Translations::install(const QLocale &locale)
{
    auto *own = new QTranslator(QCoreApplication::instance());
    if (!load(*own, locale)) {
        delete own;
        return;
    }
    QCoreApplication::installTranslator(own);
    // Qt's own texts (Yes, Cancel, the file dialog) in the same language;
    // without them those stay English.
    auto *qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
}

namespace {

const char MachineTextContext[] = "MachineText";

// Texts longer than this are looked up whole but not taken apart: a
// template's parts are matched lazily, and a long text gives that matching
// too much to try.
constexpr int MaxComposedLength = 600;
// A composed text's argument may itself be composed, and so on, not deeper.
constexpr int MaxDepth = 4;

// A source text with placeholders, and how to recognise a text made from it.
struct Template
{
    QByteArray source;
    QRegularExpression pattern;
    QVector<int> placeholders; // the placeholder numbers, in their order in the text
    int literalLength = 0;
};

// The marked source texts: those without placeholders, looked up whole, and
// the templates.
struct Sources
{
    QSet<QString> whole;
    QVector<Template> templates;
};

Sources readSources()
{
    registerResources();
    Sources sources;
    QVector<Template> &templates = sources.templates;
    QFile file(Translations::Folder + QStringLiteral("/sources.ts"));
    if (!file.open(QIODevice::ReadOnly))
        return sources;
    static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
            continue;
        }
        if (xml.name() != QLatin1String("source") || context != QLatin1String(MachineTextContext))
            continue;
        const QString source = xml.readElementText();
        Template entry;
        QString pattern = QStringLiteral("^");
        int from = 0;
        auto it = placeholder.globalMatch(source);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            pattern += QRegularExpression::escape(source.mid(from, match.capturedStart() - from));
            pattern += QStringLiteral("(.*?)");
            entry.placeholders << match.captured(1).toInt();
            from = match.capturedEnd();
        }
        if (entry.placeholders.isEmpty()) {
            sources.whole.insert(source);
            continue;
        }
        pattern += QRegularExpression::escape(source.mid(from)) + QStringLiteral("$");
        entry.source = source.toUtf8();
        entry.pattern = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
        entry.literalLength = source.size() - 2 * entry.placeholders.size();
        templates << entry;
    }
    // The most specific first: "line %1, column %2: %3" before "line %1: %2".
    std::stable_sort(templates.begin(), templates.end(), [](const Template &a, const Template &b) {
        return a.literalLength > b.literalLength;
    });
    return sources;
}

// Read once, on first use (a window's thread only).
const Sources &sources()
{
    static const Sources all = readSources();
    return all;
}

// Puts the arguments in by their numbers (a translation may order them
// otherwise); an argument's own "%" signs stay as they are.
QString filledIn(const QString &translation, const QHash<int, QString> &arguments)
{
    QString text;
    for (int i = 0; i < translation.size(); ++i) {
        const QChar c = translation.at(i);
        if (c == QLatin1Char('%') && i + 1 < translation.size()) {
            const int number = translation.at(i + 1).digitValue();
            if (arguments.contains(number)) {
                text += arguments.value(number);
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

QString shownAt(const QString &text, int depth)
{
    if (text.isEmpty())
        return text;
    const QByteArray source = text.toUtf8();
    const QString whole = QCoreApplication::translate(MachineTextContext, source.constData());
    if (whole != text || sources().whole.contains(text) || depth >= MaxDepth
        || text.size() > MaxComposedLength)
        return whole;
    for (const Template &entry : sources().templates) {
        const QRegularExpressionMatch match = entry.pattern.match(text);
        if (!match.hasMatch())
            continue;
        const QString translation
            = QCoreApplication::translate(MachineTextContext, entry.source.constData());
        QHash<int, QString> arguments;
        for (int i = 0; i < entry.placeholders.size(); ++i)
            arguments.insert(entry.placeholders.at(i), shownAt(match.captured(i + 1), depth + 1));
        return filledIn(translation, arguments);
    }
    return text;
}

} // namespace

QString Translations::shown(const QString &text)
{
    return shownAt(text, 0);
}
