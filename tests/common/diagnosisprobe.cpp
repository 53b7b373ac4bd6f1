// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Runs the connection observer until its first diagnosis and prints the
// diagnosis's text: the scan as another user sees it, for the test that
// cannot be denied a port as root.
#include "connection/connectionobserver.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ConnectionObserver observer;
    QObject::connect(&observer, &ConnectionObserver::diagnosisChanged,
                     [](const ConnectionDiagnosis &diagnosis) {
                         QTextStream(stdout) << diagnosis.text() << '\n';
                         QCoreApplication::exit(0);
                     });
    QObject::connect(&observer, &ConnectionObserver::connected, [] { QCoreApplication::exit(2); });
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
    return app.exec();
}
