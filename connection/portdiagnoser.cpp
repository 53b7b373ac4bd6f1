// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "connection/portdiagnoser.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

// Explains a failed open by asking the system about the node afterwards. A permission error is
// split by a fresh access check: a denial is reported with the node's owning group, any other
// result with the process found holding the device. Other errors keep the text passed in. No state
// is kept between calls.
ConnectionDiagnosis PortDiagnoser::openFailure(const QString &path,
                                               QSerialPort::SerialPortError error,
                                               const QString &errorString)
{
    if (error == QSerialPort::PermissionError) {
        const QByteArray local = QFile::encodeName(path);
        if (::access(local.constData(), R_OK | W_OK) != 0 && errno == EACCES)
            return ConnectionDiagnosis(ConnectionDiagnosis::PermissionDenied, path,
                                       owningGroup(path));
        return ConnectionDiagnosis(ConnectionDiagnosis::Busy, path, QString(), holder(path));
    }
    return ConnectionDiagnosis(ConnectionDiagnosis::OpenFailed, path, errorString);
}

QString PortDiagnoser::owningGroup(const QString &path)
{
    struct stat node;
    if (::stat(QFile::encodeName(path).constData(), &node) != 0)
        return QString();
    // A group ID without a name, say 987, is returned as the text "987" instead.
    if (const struct group *group = ::getgrgid(node.st_gid))
        return QString::fromLocal8Bit(group->gr_name);
    return QString::number(node.st_gid);
}

QString PortDiagnoser::holder(const QString &path)
{
    struct stat node;
    if (::stat(QFile::encodeName(path).constData(), &node) != 0 || !S_ISCHR(node.st_mode))
        return QString();
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return QString();
    QString found;
    int processes = 0;
    int descriptors = 0;
    while (const struct dirent *entry = ::readdir(proc)) {
        const QByteArray pid(entry->d_name);
        bool numeric = false;
        pid.toLong(&numeric);
        if (!numeric)
            continue;
        // The inner loop's break at the descriptor limit leaves only that one process; this test
        // then ends the whole search.
        if (++processes > MaxProcesses || descriptors > MaxDescriptors)
            break;
        const QByteArray fdPath = "/proc/" + pid + "/fd";
        // The directory of a process that has exited or belongs to another user may not open, so
        // an empty result does not prove the port free.
        DIR *fds = ::opendir(fdPath.constData());
        if (!fds)
            continue;
        bool holds = false;
        while (const struct dirent *fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            if (++descriptors > MaxDescriptors)
                break;
            struct stat target;
            const QByteArray link = fdPath + '/' + fd->d_name;
            // stat follows the descriptor's link to the open file, and comparing device numbers
            // finds the device under whatever path it was opened.
            if (::stat(link.constData(), &target) == 0 && S_ISCHR(target.st_mode)
                && target.st_rdev == node.st_rdev) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds) {
            QFile comm(QString::fromLatin1("/proc/" + pid + "/comm"));
            QString name = comm.open(QIODevice::ReadOnly)
                ? QString::fromLocal8Bit(comm.read(256)).trimmed()
                : QString();
            // Both values go in with one arg call, so a process name containing "%2" is left as it
            // is.
            found = QStringLiteral("%1 (PID %2)")
                        .arg(name.isEmpty() ? QStringLiteral("a program") : name,
                             QString::fromLatin1(pid));
            break;
        }
    }
    ::closedir(proc);
    return found;
}
