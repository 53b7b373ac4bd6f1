// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef MACHINEDEBUG_H
#define MACHINEDEBUG_H

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// Process-wide diagnostics hub of the machine layer.
//
// The static level operations are the machine layer's markers: they accept a
// message and return, so any thread may call them at no cost. The shared
// instance keeps three bounded console buffers, a status map and an enable
// switch for a viewer (the debug window); only the GUI thread touches it.
class MachineDebug : public QObject
{
    Q_OBJECT

public:
    static constexpr int ConsoleMaxSize = 32;

    static MachineDebug *sharedInstance();

    static void log(QString message);
    static void failed(QString message);
    static void error(QString message);
    static void strong(QString message);
    static void read(QString message);
    static void write(QString message);
    static void console(QString message);
    static void plain(QString message);
    static void status(QString key, QString value);
    static void update();

    void addConsole(QString line);
    void addWriteConsole(QString line);
    void addReadConsole(QString line);
    QStringList getConsoleString() const;
    QStringList getWriteConsoleString() const;
    QStringList getReadConsoleString() const;
    void clearConsoleStringList();
    void setEnable(bool enable);
    bool isEnabled() const;
    void setStatus(QString key, QString value);
    void updateUIs();

signals:
    void showConsole(QString text);
    void updateStatus(QStringList stringList);
    void updateConsole();
    void updateReadWriteConsole();

private:
    MachineDebug() = default;
    void intake(QStringList &list, const QString &line);

    QStringList consoleList;
    QStringList writeConsoleList;
    QStringList readConsoleList;
    bool enable = false;
    QMap<QString, QString> statusMap;
};

#endif // MACHINEDEBUG_H
