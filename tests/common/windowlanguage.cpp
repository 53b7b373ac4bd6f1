// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "windowlanguage.h"

#include "app/translations.h"

#include <QCoreApplication>
#include <QLocale>

// Installs a translator for as long as the object lives: the constructor installs only what it
// could load, and the destructor removes only what was installed.
WindowLanguage::WindowLanguage(const QString &language)
{
    if (language == QLatin1String("en")) {
        loaded = true;
        return;
    }
    loaded = Translations::load(translator, QLocale(language));
    if (loaded)
        installed = QCoreApplication::installTranslator(&translator);
}

WindowLanguage::~WindowLanguage()
{
    if (installed)
        QCoreApplication::removeTranslator(&translator);
}
