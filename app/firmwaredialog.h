// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef FIRMWAREDIALOG_H
#define FIRMWAREDIALOG_H

#include <QDialog>
#include <QString>

class Machine;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Updates both firmware images of the family-B machine: the controller's
// S-record file and the module's binary, each checked as soon as it is
// chosen; Start asks first, then the stage and the share of bytes sent are
// shown until the result, in words.
class FirmwareDialog : public QDialog
{
    Q_OBJECT

public:
    // The images bundled with the program, when the build has them.
    static const QString BundledControllerImage;
    static const QString BundledModuleImage;
    // Shown before anything is sent; Start goes on only if it is accepted.
    static QString confirmationText();

    FirmwareDialog(Machine *machine, QWidget *parent = nullptr);
    ~FirmwareDialog() override;

    // Chooses a file and checks it at once.
    void setControllerPath(const QString &path);
    void setModulePath(const QString &path);
    bool isRunning() const { return running; }

public slots:
    // Asks for confirmation, then starts the update.
    void startUpdate();
    // Starts the update of the files chosen, without asking.
    void beginUpdate();

protected:
    void reject() override;

private:
    void browse(QLineEdit *edit, const QString &filter);
    void checkFiles();
    void updateStart();
    void onProgress(const QString &stage, qint64 sent, qint64 total);
    void onFinished(bool success);
    void onDisconnected();
    void finish(bool success, const QString &text);

    Machine *machine;
    QLineEdit *controllerEdit;
    QLineEdit *moduleEdit;
    QPushButton *controllerButton;
    QPushButton *moduleButton;
    QLabel *controllerVerdict;
    QLabel *moduleVerdict;
    QLabel *stageLabel;
    QProgressBar *progressBar;
    QLabel *resultLabel;
    QPushButton *startButton;
    QPushButton *closeButton;
    bool filesOk = false;
    bool running = false;
    // The machine has reported the update under way.
    bool started = false;
    QString failure;
};

#endif // FIRMWAREDIALOG_H
