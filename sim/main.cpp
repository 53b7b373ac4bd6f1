// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// lensivo-sim: plays one machine on a pseudo-terminal until SIGINT/SIGTERM.
#include "simfamilya.h"
#include "simfamilyb.h"
#include "simmachine.h"
#include "simstreaming.h"
#include "simworld.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>
#include <QTextStream>

#include <cmath>
#include <csignal>
#include <unistd.h>

namespace {
// Builds one simulated machine from the command line, starts it on a pseudo-terminal and then
// polls for work until a signal ends it. The options fill a family object, which passes through
// the common personality pointer into SimMachine; the optional world stays owned by main, because
// the machine's thread reads it and its picture is written after that thread has stopped. The
// signal handlers only change three numbers, and the loop acts on them, comparing the two counters
// with its own copies.
volatile std::sig_atomic_t stopRequested = 0;
// A counter rather than a flag: only the handler writes it and the loop remembers the value it
// last saw, so the loop never has to clear it and cannot wipe out a signal that arrives at that
// moment.
volatile std::sig_atomic_t unplugToggles = 0;
volatile std::sig_atomic_t noiseRequests = 0;
void onStop(int)
{
    // Very little may be called from within a signal handler, so this only stores a number;
    // stopping the machine and writing files is left to the main thread.
    stopRequested = 1;
}
void onToggle(int)
{
    unplugToggles = unplugToggles + 1;
}
void onNoise(int)
{
    noiseRequests = noiseRequests + 1;
}
} // namespace

int main(int argc, char **argv)
{
    // The parser takes its arguments from this object. No event loop is ever started, so timers or
    // queued signals that belong to the main thread would not run.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lensivo-sim"));
    // The program's version, handed over by the build (the simulator links
    // none of the program's libraries).
    QCoreApplication::setApplicationVersion(QStringLiteral(LENSIVO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays one laser engraver on a pseudo-terminal. Prints the port's path on its first "
        "line. SIGUSR1 unplugs the machine or plugs it in again; SIGUSR2 sends a noise burst "
        "(see --noise-burst); SIGINT or SIGTERM ends it."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("family"), QStringLiteral("Machine family: a or b."),
                      QStringLiteral("a|b")});
    // Neither the name nor the version has a default here, since it depends on the family; an
    // empty value is replaced where the family object is built.
    parser.addOption({QStringLiteral("name"), QStringLiteral("Firmware name in the banner."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("firmware-version"),
                      QStringLiteral("Firmware version in the banner."),
                      QStringLiteral("VERSION")});
    parser.addOption({QStringLiteral("link"),
                      QStringLiteral("Create a symlink to the port at PATH."),
                      QStringLiteral("PATH")});
    parser.addOption({QStringLiteral("baud"),
                      QStringLiteral("Pace the line at this speed (0: unpaced)."),
                      QStringLiteral("BAUD"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("silent"),
                      QStringLiteral("Open like a machine but answer nothing at all: no banner, "
                                     "no acknowledgement, no grant (a board that merely shares "
                                     "the machine's USB description, or a machine that hangs).")});
    parser.addOption({QStringLiteral("camera-period"),
                      QStringLiteral("Family b: one focus cycle of the camera's test chart, "
                                     "sharp to blurred and back, in milliseconds (0: always "
                                     "sharp)."),
                      QStringLiteral("MS"), QStringLiteral("4000")});
    parser.addOption({QStringLiteral("camera-picture"),
                      QStringLiteral("Family b: send this JPEG file as it is instead of the "
                                     "test chart (it should be upside down: the program turns "
                                     "pictures by 180 degrees)."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("camera-refuse"),
                      QStringLiteral("Family b: the camera answers every request with NG.")});
    parser.addOption({QStringLiteral("camera-lying-header"),
                      QStringLiteral("Family b: send a small JPEG whose header claims 20000 x "
                                     "20000 pixels instead of the test chart.")});
    parser.addOption({QStringLiteral("camera-size-field"),
                      QStringLiteral("Family b: send TEXT as the picture's size field instead "
                                     "of its byte count (12a4, 0, -5: not a count)."),
                      QStringLiteral("TEXT")});
    parser.addOption({QStringLiteral("camera-pieces"),
                      QStringLiteral("Family b: send each picture in N pieces, "
                                     "--camera-piece-gap apart (a slow, steady transfer)."),
                      QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("camera-piece-gap"),
                      QStringLiteral("Family b: milliseconds between two pieces of a picture."),
                      QStringLiteral("MS"), QStringLiteral("50")});
    parser.addOption({QStringLiteral("offset-non-finite"),
                      QStringLiteral("Family b: answer the offset reads with nan and inf.")});
    parser.addOption({QStringLiteral("offset"),
                      QStringLiteral("Family b: the stored origin offset."), QStringLiteral("X,Y"),
                      QStringLiteral("0,0")});
    parser.addOption({QStringLiteral("world"),
                      QStringLiteral("Family b: the camera shows the material on the bed at the "
                                     "head's true position, and the laser burns it (instead of "
                                     "the test chart).")});
    parser.addOption({QStringLiteral("bed"),
                      QStringLiteral("With --world: the material on the bed, a picture stretched "
                                     "over 300 x 198 mm (default: wood with printed shapes)."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("camera-offset"),
                      QStringLiteral("With --world: the bed point at the picture's centre "
                                     "relative to the laser spot, in mm."),
                      QStringLiteral("X,Y"), QStringLiteral("20,0")});
    parser.addOption({QStringLiteral("repeatability"),
                      QStringLiteral("With --world: the head's repeatability error, sigma per "
                                     "axis and move, in mm."),
                      QStringLiteral("MM"), QStringLiteral("0.05")});
    parser.addOption({QStringLiteral("backlash"),
                      QStringLiteral("With --world: the backlash of each axis, in mm."),
                      QStringLiteral("MM"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("world-seed"),
                      QStringLiteral("With --world: seed of the head's errors and the camera's "
                                     "noise."),
                      QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("truth"),
                      QStringLiteral("With --world: after every picture, write the camera's "
                                     "model, the true head positions and the burns to FILE "
                                     "(JSON)."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("bed-out"),
                      QStringLiteral("With --world: when the simulator ends (SIGINT or SIGTERM), "
                                     "write the material on the bed with what the laser burnt "
                                     "to FILE (PNG, 10 pixels a mm, the first row the bed's back "
                                     "edge)."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("noise-burst"),
                      QStringLiteral("Send KB kilobytes of noise (random lines of printable "
                                     "characters and control bytes) --noise-after "
                                     "milliseconds after each time the port is opened, and "
                                     "on SIGUSR2."),
                      QStringLiteral("KB"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("noise-after"),
                      QStringLiteral("Delay of the noise burst after the port is opened (-1: "
                                     "only on SIGUSR2)."),
                      QStringLiteral("MS"), QStringLiteral("3000")});
    parser.addOption({QStringLiteral("motion"),
                      QStringLiteral("Move the head in time: each move at its feed (G0 at "
                                     "3000 mm/min) with 1000 mm/s² acceleration, lines answered "
                                     "as they enter a planner of 16 moves, and positions "
                                     "reported along the way.")});
    parser.addOption({QStringLiteral("ignore-status-queries"),
                      QStringLiteral("Leave every status query unanswered.")});
    parser.addOption({QStringLiteral("status-answers"),
                      QStringLiteral("Answer each G-code line with a status line instead of "
                                     "\"^\".")});
    // Answers --help and --version and reports unknown options by ending the process itself, so
    // the code below only sees a command line that parsed. The values are still plain text and are
    // checked one by one.
    parser.process(app);

    // Complaints go to stderr because whoever started the simulator reads the port's path from the
    // first line of stdout.
    QTextStream err(stderr);
    const QString family = parser.value(QStringLiteral("family")).toLower();
    const bool silent = parser.isSet(QStringLiteral("silent"));
    // Outlives the machine, whose thread reads it.
    std::unique_ptr<SimWorld> world;
    std::unique_ptr<SimPersonality> personality;
    // Options marked for family b are read only in that branch; with family a they are accepted
    // and ignored, even when their values are unusable.
    if (family == QLatin1String("a")) {
        auto familyA = std::make_unique<SimFamilyA>(
            parser.value(QStringLiteral("name")).isEmpty() ? QStringLiteral("TarvikLaserMini")
                                                           : parser.value(QStringLiteral("name")),
            parser.value(QStringLiteral("firmware-version")).isEmpty()
                ? QStringLiteral("1.2")
                : parser.value(QStringLiteral("firmware-version")));
        // Set through the concrete pointer, which is null once it has been moved into personality
        // on the next line.
        familyA->silent = silent;
        personality = std::move(familyA);
    } else if (family == QLatin1String("b")) {
        auto familyB = std::make_unique<SimFamilyB>(
            parser.value(QStringLiteral("name")).isEmpty() ? QStringLiteral("VovereZarid")
                                                           : parser.value(QStringLiteral("name")),
            parser.value(QStringLiteral("firmware-version")).isEmpty()
                ? QStringLiteral("1.1.0")
                : parser.value(QStringLiteral("firmware-version")));
        // toInt() returns 0 for text that is no number, and 0 is also a valid period (always
        // sharp), so only this flag tells the two apart.
        bool ok = false;
        familyB->camera.periodMs = parser.value(QStringLiteral("camera-period")).toInt(&ok);
        if (!ok || familyB->camera.periodMs < 0) {
            err << "lensivo-sim: --camera-period must be a number of milliseconds\n";
            return 2;
        }
        familyB->silent = silent;
        familyB->camera.refuse = parser.isSet(QStringLiteral("camera-refuse"));
        familyB->camera.lyingHeader = parser.isSet(QStringLiteral("camera-lying-header"));
        // Passed on as text without a check, because sending something that is no count, such as
        // "12a4", is what the option is for.
        if (parser.isSet(QStringLiteral("camera-size-field")))
            familyB->camera.sizeText = parser.value(QStringLiteral("camera-size-field")).toLatin1();
        bool piecesOk = false;
        bool gapOk = false;
        // A picture needs at least one piece, while a gap of 0 is accepted and sends the pieces
        // without a pause. The defaults, 1 and 50, go through the same checks as given values.
        familyB->camera.pieces = parser.value(QStringLiteral("camera-pieces")).toInt(&piecesOk);
        familyB->camera.pieceGapMs = parser.value(QStringLiteral("camera-piece-gap")).toInt(&gapOk);
        if (!piecesOk || !gapOk || familyB->camera.pieces < 1 || familyB->camera.pieceGapMs < 0) {
            err << "lensivo-sim: --camera-pieces and --camera-piece-gap must be numbers\n";
            return 2;
        }
        familyB->offsets.nonFinite = parser.isSet(QStringLiteral("offset-non-finite"));
        if (parser.isSet(QStringLiteral("camera-picture"))) {
            QFile picture(parser.value(QStringLiteral("camera-picture")));
            // An empty file is refused along with an unreadable one: fixedPicture would stay
            // empty, which further down counts as no picture given.
            if (!picture.open(QIODevice::ReadOnly) || picture.size() == 0) {
                err << "lensivo-sim: cannot read " << picture.fileName() << '\n';
                return 2;
            }
            familyB->camera.fixedPicture = picture.readAll();
        }
        const QStringList offset = parser.value(QStringLiteral("offset")).split(QLatin1Char(','));
        // Both flags start false and are set only when there are exactly two parts, so "5" and
        // "1,2,3" end in the same error as "a,b". The default "0,0" passes.
        bool okX = false;
        bool okY = false;
        if (offset.size() == 2) {
            familyB->offsets.x = offset.at(0).toDouble(&okX);
            familyB->offsets.y = offset.at(1).toDouble(&okY);
        }
        if (!okX || !okY) {
            err << "lensivo-sim: --offset must be X,Y\n";
            return 2;
        }
        // The options marked "With --world" are read only in here; without it they are ignored
        // unchecked. The one exception is the bed picture, whose path is looked at again at the
        // end and needs a world as well.
        if (parser.isSet(QStringLiteral("world"))) {
            world = std::make_unique<SimWorld>();
            if (parser.isSet(QStringLiteral("bed"))) {
                QString error;
                if (!world->loadBed(parser.value(QStringLiteral("bed")), &error)) {
                    err << "lensivo-sim: " << error << '\n';
                    return 2;
                }
            }
            const QStringList cameraOffset
                = parser.value(QStringLiteral("camera-offset")).split(QLatin1Char(','));
            // As with the offset above, a wrong number of parts leaves these false and fails the
            // common check below.
            bool cxOk = false;
            bool cyOk = false;
            if (cameraOffset.size() == 2)
                world->lens.offset = QPointF(cameraOffset.at(0).toDouble(&cxOk),
                                             cameraOffset.at(1).toDouble(&cyOk));
            bool sigmaOk = false;
            bool backlashOk = false;
            bool seedOk = false;
            world->repeatability = parser.value(QStringLiteral("repeatability")).toDouble(&sigmaOk);
            world->backlash = parser.value(QStringLiteral("backlash")).toDouble(&backlashOk);
            // A seed that cannot be read, such as "-1" or "x", arrives here as 0, but seedOk then
            // ends the program before the world is used.
            world->seed(parser.value(QStringLiteral("world-seed")).toUInt(&seedOk));
            if (!cxOk || !cyOk || std::abs(world->lens.offset.x()) > 100
                || std::abs(world->lens.offset.y()) > 100 || !sigmaOk
                || !(world->repeatability >= 0 && world->repeatability <= 5) || !backlashOk
                || !(world->backlash >= 0 && world->backlash <= 5) || !seedOk) {
                err << "lensivo-sim: --camera-offset takes X,Y (mm, at most 100), "
                       "--repeatability and --backlash mm (0 to 5), --world-seed a number\n";
                return 2;
            }
            world->truthFile = parser.value(QStringLiteral("truth"));
            // Comes after the bed, lens, errors, seed and truth file have been set, and before the
            // machine's thread exists. A change to those settings belongs above this call.
            world->prepare();
            // A plain pointer without ownership. world is declared before machine, so on every
            // return from main the machine is destroyed first and the pointer never outlives its
            // target.
            familyB->world = world.get();
        }
        // Encode the chart's blur levels now, so the first pictures come as
        // quickly as the later ones (a silent device sends none: it starts
        // at once).
        if (familyB->camera.fixedPicture.isEmpty() && !world && !familyB->camera.refuse && !silent)
            familyB->camera.prepare();
        personality = std::move(familyB);
    } else {
        err << "lensivo-sim: --family must be a or b\n";
        return 2;
    }

    // These three apply to both families. They are written directly because the machine has not
    // been started yet; once it runs, the personality is reached through machine.with(), as
    // sendNoise does.
    personality->streamingDialogue()->motion = parser.isSet(QStringLiteral("motion"));
    personality->streamingDialogue()->ignoreStatusQueries
        = parser.isSet(QStringLiteral("ignore-status-queries"));
    personality->streamingDialogue()->statusAnswers
        = parser.isSet(QStringLiteral("status-answers"));

    bool noiseOk = false;
    // The upper limit keeps the later conversion to bytes within an int: 1048576 KB times 1024 is
    // 1073741824, whereas twice as many kilobytes would overflow. 0 is valid and means no noise.
    const int noiseKb = parser.value(QStringLiteral("noise-burst")).toInt(&noiseOk);
    bool delayOk = false;
    const int noiseAfterMs = parser.value(QStringLiteral("noise-after")).toInt(&delayOk);
    if (!noiseOk || noiseKb < 0 || noiseKb > 1024 * 1024 || !delayOk || noiseAfterMs < -1) {
        err << "lensivo-sim: --noise-burst takes kilobytes, --noise-after milliseconds or -1\n";
        return 2;
    }

    SimMachine machine(std::move(personality));
    machine.setBaudRate(parser.value(QStringLiteral("baud")).toInt());
    // Without --link the path is empty. A failed start returns 1, while unusable options return 2,
    // so a script can tell the two apart.
    if (!machine.start(parser.value(QStringLiteral("link")))) {
        err << "lensivo-sim: " << machine.errorString() << '\n';
        return 1;
    }
    QTextStream out(stdout);
    // Qt::endl flushes as well as ending the line. With a bare line feed the path could sit in the
    // stream's buffer while the loop runs, and a program waiting on a pipe for it would hang.
    out << machine.slavePath() << Qt::endl;

    // Both ending signals share a handler, so either one lets the loop finish, stops the machine
    // and still writes the bed picture instead of killing the process on the spot.
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    std::signal(SIGUSR1, onToggle);
    std::signal(SIGUSR2, onNoise);
    // Does nothing when no noise was asked for, so the callers below need not test for it.
    // Otherwise it only places the order, in bytes: 4 KB becomes 4096.
    const auto sendNoise = [&machine, noiseKb] {
        if (noiseKb <= 0)
            return;
        machine.with<SimPersonality>([noiseKb](SimPersonality &p) {
            if (SimStreaming *streaming = p.streamingDialogue())
                streaming->injectNoiseBurst = noiseKb * 1024;
        });
    };
    // The copies start at 0 like the handlers' counters, so a signal that came before the loop's
    // first round is still noticed.
    int toggles = 0;
    int noises = 0;
    int opens = 0;
    qint64 noiseDueMs = -1;
    // Each round follows a sleep of 20 ms, which bounds how late an opened port or a due burst is
    // noticed. A signal usually cuts the sleep short.
    while (!stopRequested) {
        ::usleep(20 * 1000);
        // Tests for a difference, not for how many: if the counter went from 1 to 3 during one
        // round, a single burst is sent and both requests are settled.
        if (noises != noiseRequests) {
            noises = noiseRequests;
            sendNoise();
        }
        // Opening the port again before the burst is due moves it. With the default delay, an
        // opening seen at 1000 ms sets 4000; another at 2500 ms replaces that with 5500, and one
        // burst follows instead of two.
        if (opens != machine.openCount()) {
            opens = machine.openCount();
            if (noiseAfterMs >= 0)
                noiseDueMs = machine.elapsedMs() + noiseAfterMs;
        }
        // -1 means that nothing is scheduled. The time is cleared before the port is looked at, so
        // a burst that falls due while the port is closed is dropped, not kept for later; the next
        // opening schedules its own.
        if (noiseDueMs >= 0 && machine.elapsedMs() >= noiseDueMs) {
            noiseDueMs = -1;
            if (machine.isPeerOpen())
                sendNoise();
        }
        // The machine's present state decides the direction, not the count. Two SIGUSR1 within one
        // round therefore act as one and leave the machine changed, rather than unplugging it and
        // plugging it in again.
        if (toggles != unplugToggles) {
            toggles = unplugToggles;
            if (machine.isPluggedIn()) {
                machine.unplug();
                out << "unplugged" << Qt::endl;
            } else if (machine.plugIn()) {
                // The path is printed again so that a reader knows when, and where, to reconnect;
                // if plugging in fails, nothing is printed.
                out << machine.slavePath() << Qt::endl;
            }
        }
    }
    machine.stop();
    // The machine's thread is gone: the world is this thread's alone now.
    const QString bedOut = parser.value(QStringLiteral("bed-out"));
    // Without --world, and so for family a too, there is no bed to write and the option has no
    // effect.
    if (world && !bedOut.isEmpty()) {
        // The format is named explicitly, so the file is a PNG whatever its name ends in. A failed
        // write returns 1 although the simulation itself ran to its end.
        QImageWriter writer(bedOut, "PNG");
        if (!writer.write(world->bedPicture())) {
            err << "lensivo-sim: cannot write " << bedOut << ": " << writer.errorString() << '\n';
            return 1;
        }
    }
    return 0;
}
