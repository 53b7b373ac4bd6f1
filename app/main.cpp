#include "app/heaptuning.h"
#include "app/mainwindow.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

// Unattended demonstration, off unless its environment variables are set
// (make demo uses them to show and photograph the live focus views):
//   LENSIVO_DEMO_CAPTURE=1        press the capture button once a machine is
//                                 connected;
//   LENSIVO_SCREENSHOT=PATH       save a picture of the window to PATH and
//                                 quit, LENSIVO_SCREENSHOT_AFTER_MS (default
//                                 3000) after that press, or after the start
//                                 when nothing is pressed.
void setUpDemonstration(MainWindow &window)
{
    const bool press = qEnvironmentVariableIntValue("LENSIVO_DEMO_CAPTURE") == 1;
    const QString path = qEnvironmentVariable("LENSIVO_SCREENSHOT");
    bool ok = false;
    int afterMs = qEnvironmentVariableIntValue("LENSIVO_SCREENSHOT_AFTER_MS", &ok);
    if (!ok || afterMs < 0)
        afterMs = 3000;

    const auto screenshotLater = [&window, path, afterMs] {
        if (path.isEmpty())
            return;
        QTimer::singleShot(afterMs, &window, [&window, path] {
            const bool saved = window.grab().save(path);
            if (!saved)
                std::fprintf(stderr, "lensivo: cannot write %s\n", qPrintable(path));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    };
    if (!press) {
        screenshotLater();
        return;
    }

    auto *button = window.findChild<QPushButton *>(QStringLiteral("captureButton"));
    auto *poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [button, poll, screenshotLater] {
        // The button is enabled once a machine is connected.
        if (!button->isEnabled() || button->isChecked())
            return;
        poll->stop();
        button->click();
        screenshotLater();
    });
    poll->start(100);
}

} // namespace

int main(int argc, char **argv)
{
    HeapTuning::keepFrameBuffersInHeap();
    QApplication application(argc, argv);
    MainWindow window;
    window.show();
    setUpDemonstration(window);
    return application.exec();
}
