// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
