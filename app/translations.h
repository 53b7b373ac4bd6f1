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

    // A text composed below the windows (a refusal's reason, a safety
    // report, an image verdict, a job check's finding, …) in the language
    // of the installed translation. Such texts are made in English, since
    // the same text is logged, from source texts marked with
    // QT_TRANSLATE_NOOP("MachineText", …); this finds the source text (for
    // a composed one, its template, and the same for each of its arguments)
    // and renders it in the translation. A text it does not know comes back
    // as it is.
    static QString shown(const QString &text);
};

#endif // TRANSLATIONS_H
