// A full firmware update of the family-B machine, 1 MiB controller image
// (4096 blocks of 256 bytes, all twelve sectors) and 1 MiB module image,
// against the simulated machine over a pseudo-terminal: unpaced, which shows
// the program's own cost, and paced at the machine's 921600 baud, where the
// line's 92,160 bytes a second set the pace (about 23 s for the 2 MiB and a
// little more for the headers).
#include "device.h"
#include "pellummachinebehavior.h"
#include "simfamilyb.h"
#include "simmachine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QResource>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int ImageBytes = 1 << 20;
constexpr quint32 FlashStart = 0x08000000;

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

QByteArray sRecord(char type, quint32 address, const QByteArray &data)
{
    const int addressBytes = type == '0' ? 2 : 4;
    QByteArray bytes;
    bytes.append(static_cast<char>(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        bytes.append(static_cast<char>(address >> (8 * i)));
    bytes.append(data);
    int sum = 0;
    for (const char c : qAsConst(bytes))
        sum += static_cast<uchar>(c);
    bytes.append(static_cast<char>(~sum));
    return QByteArray("S") + type + bytes.toHex().toUpper() + "\r\n";
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Both images at the paths the update reads them from, for this process only.
void registerImages(const QTemporaryDir &dir, const QByteArray &controller,
                    const QByteArray &module)
{
    writeFile(dir.filePath(QStringLiteral("stm.mot")), controller);
    writeFile(dir.filePath(QStringLiteral("esp.bin")), module);
    const QString qrc = dir.filePath(QStringLiteral("images.qrc"));
    writeFile(qrc,
              "<!DOCTYPE RCC><RCC version=\"1.0\">\n"
              "<qresource prefix=\"/firmware/resource/firmware/voverezarid\">\n"
              "  <file alias=\"PellumSTM_v1.1.0.mot\">stm.mot</file>\n"
              "  <file alias=\"PellumESP_v1.1.0.bin\">esp.bin</file>\n"
              "</qresource>\n</RCC>\n");
    QString rcc = QLibraryInfo::location(QLibraryInfo::BinariesPath) + QStringLiteral("/rcc");
    if (!QFile::exists(rcc))
        rcc = QStandardPaths::findExecutable(QStringLiteral("rcc"));
    const QString bundle = dir.filePath(QStringLiteral("images.rcc"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(rcc,
                  {QStringLiteral("--binary"), QStringLiteral("--no-compress"), qrc,
                   QStringLiteral("-o"), bundle});
    if (rcc.isEmpty() || !process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("rcc failed: %s", process.readAll().constData());
    if (!QResource::registerResource(bundle))
        qFatal("cannot register %s", qPrintable(bundle));
}

// One update; its time in ms, or a fatal error if the machine did not end up
// with both images.
double updateOnce(int baud, const QByteArray &controllerData, const QByteArray &module)
{
    SimMachine sim(std::make_unique<SimFamilyB>());
    if (!sim.start())
        qFatal("simulator: %s", qPrintable(sim.errorString()));
    sim.setKeepReceived(false);
    sim.setBaudRate(baud);
    Device device {QSerialPortInfo()};
    device.setPortName(sim.portPath());
    device.setBaudRate(921600);
    if (!device.open(QIODevice::ReadWrite))
        qFatal("cannot open %s", qPrintable(sim.portPath()));
    device.setVersionString(QStringLiteral("1.1.0"));
    QElapsedTimer opened;
    opened.start();
    while (!sim.isPeerOpen() && opened.elapsed() < 5000)
        QCoreApplication::processEvents();

    PellumMachineBehavior behavior(&device);
    bool success = false;
    QObject::connect(&behavior, &MachineBehavior::firmwareUpdatedFinished,
                     [&success](bool ok) { success = ok; });
    behavior.start();

    QElapsedTimer timer;
    timer.start();
    behavior.firmwareUpdate();
    const double ms = timer.nsecsElapsed() / 1e6;

    const bool flashed = sim.with<SimFamilyB>([&](SimFamilyB &b) {
        return b.flash.memory(FlashStart, ImageBytes) == controllerData && b.flash.module == module
            && b.flash.erasedSectors.size() == 12 && b.flash.protocolErrors.isEmpty();
    });
    if (!success || !flashed)
        qFatal("update at %d baud failed", baud);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary directory");

    const QByteArray controllerData = randomBytes(ImageBytes, 1);
    QByteArray controller = sRecord('0', 0, "bench");
    for (int offset = 0; offset < ImageBytes; offset += 32)
        controller += sRecord('3', FlashStart + quint32(offset), controllerData.mid(offset, 32));
    controller += sRecord('7', FlashStart, QByteArray());
    const QByteArray module = randomBytes(ImageBytes, 2);
    registerImages(dir, controller, module);

    std::vector<double> unpaced;
    for (int run = 0; run < 3; ++run)
        unpaced.push_back(updateOnce(0, controllerData, module));
    std::sort(unpaced.begin(), unpaced.end());
    std::printf("full update, 1 MiB controller + 1 MiB module, unpaced: %8.1f ms (median of 3)\n",
                unpaced[1]);

    const double paced = updateOnce(921600, controllerData, module);
    const double lineMs = (2.0 * ImageBytes) * 10.0 / 921600.0 * 1000.0;
    std::printf("full update, 1 MiB controller + 1 MiB module, 921600 baud: %8.1f ms "
                "(image bytes alone take %.1f ms on the line; ratio %.2f)\n",
                paced, lineMs, paced / lineMs);
    return 0;
}
