// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef TRANSLATIONS_H
#define TRANSLATIONS_H

#include <QString>

class QLocale;
class QTranslator;

// The window texts in the user's language. The English texts in the sources
// are the originals; translations/lensivo_<language>.ts holds each other
// language, built into the program's resources. Log lines, the debug log and
// everything sent to the machine stay as they are.
class Translations
{
public:
    // Where the built translations lie among the resources.
    static const QString Folder;

    // Loads Lensivo's translation for the first of locale's languages that
    // has one; false (and translator unchanged) when none has.
    static bool load(QTranslator &translator, const QLocale &locale);
    // Installs Lensivo's translation for locale into the application, with
    // Qt's own (its dialogs' buttons) when the system has it. Under the C
    // locale, or a language without a translation, nothing changes.
    static void install(const QLocale &locale);
};

#endif // TRANSLATIONS_H
