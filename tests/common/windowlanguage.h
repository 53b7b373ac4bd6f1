// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef WINDOWLANGUAGE_H
#define WINDOWLANGUAGE_H

#include <QString>
#include <QTranslator>

// The window texts in a language for as long as this lives: "en" is the
// sources' own English (no translation), any other the program's built-in
// translation, which must exist. Windows made meanwhile speak it.
class WindowLanguage
{
public:
    explicit WindowLanguage(const QString &language);
    ~WindowLanguage();

    WindowLanguage(const WindowLanguage &) = delete;
    WindowLanguage &operator=(const WindowLanguage &) = delete;

    bool isLoaded() const { return loaded; }

private:
    QTranslator translator;
    bool loaded = false;
    bool installed = false;
};

#endif // WINDOWLANGUAGE_H
