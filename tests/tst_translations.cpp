// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The shipped translations: every text of the windows in the sources has a
// finished translation in every translations/*.ts, each keeps the source's
// placeholders (%1, %2, …) and its mnemonic, and the build put them into
// the program's resources, where the locale finds them. English (the C
// locale the tests run in) loads none. The texts composed below the windows
// (refusals, safety reports, image verdicts, job checks), made in English
// because they are logged too, come out in the window's language where a
// window shows them.
#include "app/debugwindow.h"
#include "app/mainwindow.h"
#include "app/translations.h"
#include "firmware/imageverdict.h"
#include "job/jobtextfilter.h"
#include "model/activityrules.h"
#include "model/safetyreport.h"
#include "windowlanguage.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct Message
{
    QString context;
    QString source;
    QString comment;
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete" or empty
    bool numerus = false;
};

// The messages of a .ts file; false if it is no readable .ts.
bool readTs(const QString &path, QVector<Message> *messages, QString *language = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("TS")) {
            if (language)
                *language = xml.attributes().value(QLatin1String("language")).toString();
        } else if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            message = Message();
            message.context = context;
            message.numerus
                = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            message.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            message.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            messages->append(message);
        }
    }
    return !xml.hasError();
}

QStringList tsFiles()
{
    const QDir folder(qEnvironmentVariable("LENSIVO_SOURCE_DIR") + QStringLiteral("/translations"));
    QStringList files;
    for (const QString &name : folder.entryList({QStringLiteral("*.ts")}, QDir::Files))
        files << folder.filePath(name);
    return files;
}

// The placeholders %1 … %99 of a text, each once, in order.
QStringList placeholders(const QString &text)
{
    QStringList found;
    QRegularExpressionMatchIterator it
        = QRegularExpression(QStringLiteral("%(\\d{1,2})")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured(0);
    found.removeDuplicates();
    found.sort();
    return found;
}

// The mnemonics of a text: the letters after a single "&" ("&&" is an "&").
int mnemonics(const QString &text)
{
    int count = 0;
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&') && text.at(i + 1) != QLatin1Char(' '))
            ++count;
        ++i;
    }
    return count;
}

QString key(const Message &m)
{
    return m.context + QLatin1Char('|') + m.source + QLatin1Char('|') + m.comment;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void shipped();
    void complete_data();
    void complete();
    void upToDate_data();
    void upToDate();
    void builtIn_data();
    void builtIn();
    void englishLoadsNothing();
    void composedTexts_data();
    void composedTexts();
    void windowShowsComposedTexts();
};

void TestTranslations::shipped()
{
    QStringList languages;
    for (const QString &path : tsFiles()) {
        QVector<Message> messages;
        QString language;
        QVERIFY2(readTs(path, &messages, &language), qPrintable(path));
        QVERIFY2(!messages.isEmpty(), qPrintable(path));
        languages << language.section(QLatin1Char('_'), 0, 0);
    }
    QVERIFY2(languages.contains(QStringLiteral("de")), qPrintable(languages.join(' ')));
}

void TestTranslations::complete_data()
{
    QTest::addColumn<QString>("path");
    for (const QString &path : tsFiles())
        QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
}

// Finished, not empty, the same placeholders, a mnemonic exactly where the
// English has one (a mnemonic added to a text whose button has a shortcut
// would replace the shortcut).
void TestTranslations::complete()
{
    QFETCH(QString, path);
    QVector<Message> messages;
    QVERIFY(readTs(path, &messages));
    QStringList faults;
    for (const Message &m : messages) {
        const QString where
            = m.context + QStringLiteral(": \"") + m.source + QStringLiteral("\": ");
        if (m.numerus) {
            faults << where + QStringLiteral("plural forms are not checked here");
            continue;
        }
        if (!m.type.isEmpty()) {
            faults << where + m.type;
            continue;
        }
        if (m.translation.trimmed().isEmpty()) {
            faults << where + QStringLiteral("no translation");
            continue;
        }
        if (placeholders(m.translation) != placeholders(m.source))
            faults << where
                    + QStringLiteral("placeholders %1 in \"%2\"")
                          .arg(placeholders(m.translation).join(' '), m.translation);
        if (mnemonics(m.translation) != mnemonics(m.source))
            faults << where
                    + QStringLiteral("%1 mnemonics in \"%2\"")
                          .arg(mnemonics(m.translation))
                          .arg(m.translation);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestTranslations::upToDate_data()
{
    complete_data();
}

// The texts lupdate finds in the sources now are the ones the file
// translates: a text added since (run make translations) or one gone is
// named.
void TestTranslations::upToDate()
{
    QFETCH(QString, path);
    QVector<Message> shipped;
    QVERIFY(readTs(path, &shipped));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fresh = dir.filePath(QStringLiteral("fresh.ts"));
    QProcess lupdate;
    lupdate.setWorkingDirectory(qEnvironmentVariable("LENSIVO_SOURCE_DIR"));
    QStringList arguments {QStringLiteral("-silent"),    QStringLiteral("-no-obsolete"),
                           QStringLiteral("-locations"), QStringLiteral("none"),
                           QStringLiteral("-I"),         QStringLiteral(".")};
    arguments << QStringLiteral(LENSIVO_TRANSLATED_FOLDERS).split(QLatin1Char(' '));
    arguments << QStringLiteral("-ts") << fresh;
    lupdate.start(QStringLiteral(LENSIVO_LUPDATE), arguments);
    QVERIFY(lupdate.waitForFinished(120000));
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());
    QVector<Message> found;
    QVERIFY(readTs(fresh, &found));
    QVERIFY(!found.isEmpty());

    QSet<QString> shippedKeys;
    for (const Message &m : shipped)
        shippedKeys.insert(key(m));
    QSet<QString> foundKeys;
    for (const Message &m : found)
        foundKeys.insert(key(m));
    QStringList missing = (foundKeys - shippedKeys).values();
    QStringList gone = (shippedKeys - foundKeys).values();
    missing.sort();
    gone.sort();
    QVERIFY2(
        missing.isEmpty(),
        qPrintable(QStringLiteral("not in the .ts (make translations):\n") + missing.join('\n')));
    QVERIFY2(gone.isEmpty(),
             qPrintable(QStringLiteral("no longer in the sources:\n") + gone.join('\n')));
}

void TestTranslations::builtIn_data()
{
    complete_data();
}

// The program's resources hold the compiled file; it gives every text the
// .ts gives it.
void TestTranslations::builtIn()
{
    QFETCH(QString, path);
    QVector<Message> messages;
    QString language;
    QVERIFY(readTs(path, &messages, &language));
    QTranslator translator;
    QVERIFY2(Translations::load(translator, QLocale(language)), qPrintable(language));
    for (const Message &m : messages) {
        const QString got
            = translator.translate(m.context.toUtf8().constData(), m.source.toUtf8().constData(),
                                   m.comment.isEmpty() ? nullptr : m.comment.toUtf8().constData());
        QVERIFY2(got == m.translation,
                 qPrintable(m.context + QStringLiteral(": \"") + m.source
                            + QStringLiteral("\" gave \"") + got + QLatin1Char('"')));
    }
}

// English is the sources' own: no translation is loaded for it or for the C
// locale, so the window keeps its texts exactly.
void TestTranslations::englishLoadsNothing()
{
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QTranslator translator;
        QVERIFY(!Translations::load(translator, locale));
    }
    Translations::install(QLocale::c());
    MainWindow window;
    QCOMPARE(window.findChild<QLabel *>("connectionStateLabel")->text(),
             QStringLiteral("Disconnected"));
    QCOMPARE(window.findChild<QLabel *>("versionLabel")->text(), QStringLiteral("Version 0.0.4"));
}

// Each text made by the code that makes it, then shown as a German window
// shows it: whole texts, templates, templates whose arguments are templates
// again, arguments that are data (kept as they are, "%" and all), and texts
// nobody marked. Under English every text comes back unchanged.
void TestTranslations::composedTexts_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");

    QTest::newRow("refusal") << ActivityRules::refusal(MachineActivity::Job,
                                                       MachineRequest::Capture)
                             << QStringLiteral("ein Auftrag läuft");
    QTest::newRow("unsupported") << ActivityRules::unsupported(MachineRequest::ReadOffset)
                                 << QStringLiteral(
                                        "diese Maschine speichert keinen Nullpunktversatz");

    FirmResponse status;
    status.flags = QStringLiteral("CL");
    const QStringList safety = SafetyReport(status).messages(true);
    QCOMPARE(safety.size(), 2);
    QTest::newRow("safety: chiller")
        << safety.at(0)
        << QStringLiteral("Kühlung aus — der Auftrag wurde angehalten; prüfen Sie Wasserpumpe und "
                          "Durchfluss, bevor Sie weitermachen");
    QTest::newRow("safety: limit")
        << safety.at(1)
        << QStringLiteral("Endschalter ausgelöst — fahren Sie den Kopf vom Anschlag weg");
    QTest::newRow("safety refusal")
        << SafetyReport(status).jobRefusal() << QStringLiteral("die Kühlung ist aus");

    // Three levels: the refusal, the finding, the meaning of the character.
    QTest::newRow("job check")
        << JobTextFilter::message(JobTextFilter::RealtimeCharacter, 12, 3, '!')
        << QStringLiteral("Auftrag abgelehnt: „!“ in Zeile 12, Spalte 3 (die Maschine versteht es "
                          "überall als einen Halt); nichts wurde gesendet.");
    QTest::newRow("job check: control byte")
        << JobTextFilter::message(JobTextFilter::ControlByte, 7, 1, 0x13)
        << QStringLiteral("Auftrag abgelehnt: Steuerbyte 0x13 in Zeile 7, Spalte 1; nichts wurde "
                          "gesendet.");

    // An image verdict whose argument holds the file's own text.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("bad.mot"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Hello 100%2 done\n");
    file.close();
    QTest::newRow("image verdict")
        << ImageVerdict::ofController(image).text()
        << QStringLiteral("Keine gültige Firmware der Steuerung (Motorola-S-Records): Zeile 1 "
                          "„Hello 100%2 done“: kein S-Record");
    QTest::newRow("empty image")
        << ImageVerdict::ofModule(dir.filePath(QStringLiteral("none"))).text()
        << QStringLiteral("Die Datei existiert nicht.");

    QTest::newRow("unmarked") << QStringLiteral("/dev/ttyUSB0: line 3: %1")
                              << QStringLiteral("/dev/ttyUSB0: line 3: %1");
    QTest::newRow("empty") << QString() << QString();
}

void TestTranslations::composedTexts()
{
    QFETCH(QString, english);
    QFETCH(QString, german);
    QCOMPARE(Translations::shown(english), english);
    const WindowLanguage speaking(QStringLiteral("de"));
    QVERIFY(speaking.isLoaded());
    QCOMPARE(Translations::shown(english), german);
}

namespace {
class Window : public MainWindow
{
public:
    using MainWindow::debugWindow;
    using MainWindow::showDebugWindow;
};
} // namespace

// A window shows the facade's refusal in its own language.
void TestTranslations::windowShowsComposedTexts()
{
    const WindowLanguage speaking(QStringLiteral("de"));
    QVERIFY(speaking.isLoaded());
    Window window;
    window.showDebugWindow();
    QVERIFY(window.debugWindow);
    auto *start = window.debugWindow->findChild<QPushButton *>(QStringLiteral("startButton"));
    QVERIFY(start);
    QVERIFY(!start->isEnabled());
    QCOMPARE(start->toolTip(), QStringLiteral("keine Maschine ist verbunden"));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
