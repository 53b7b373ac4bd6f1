// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The rules a job text passes before it is sent: comments removed, lines
// left empty dropped, and the refusals with their line and column.
#include "job/jobtextfilter.h"
#include "model/jobtextcheck.h"

#include <QtTest>

// These tests give job text to JobTextFilter, as a QString or as raw bytes, and check either the
// text it keeps or the refusal it reports. The _data slots fill tables of inputs and expected
// results, which the slots of the same name read row by row. Clean text must come back with its
// kept lines counted and no message. A refusal must name its problem, line and column and leave no
// text behind. Further slots cover the line length bound, the characters beyond ASCII and the
// exact wording of the messages.
class TestJobTextFilter : public QObject
{
    Q_OBJECT

private slots:
    void keptText_data();
    void keptText();
    void refusals_data();
    void refusals();
    void bytesThatAreNoText_data();
    void bytesThatAreNoText();
    void lineBound();
    void trimsWhatTheEngineTrims();
    void messagesReadLikeTheControlByteRefusal();
};

// Each row gives a text, what is left of it and the number of lines left. Line ends come out as a
// single LF between lines with none after the last, so "G90\nG1X1Y1\n" is kept as "G90\nG1X1Y1"
// and counts 2 lines.
void TestJobTextFilter::keptText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("lines");

    QTest::newRow("plain job") << "G90\nG1X1Y1\n"
                               << "G90\nG1X1Y1" << 2;
    // Only the comment itself goes: the space before it and the one after it both stay, hence two
    // spaces before Y2.
    QTest::newRow("comment inside a line") << "G1X1 (move) Y2"
                                           << "G1X1  Y2" << 1;
    QTest::newRow("nested comment goes whole") << "G0 (a (b) c) X1"
                                               << "G0  X1" << 1;
    QTest::newRow("nested comment line dropped") << "(a (b) c)\nG1"
                                                 << "G1" << 1;
    QTest::newRow("semicolon to the line end") << "G1X1 ; done!\nM5"
                                               << "G1X1\nM5" << 2;
    QTest::newRow("semicolon inside parentheses") << "(a;b) G1 (c)"
                                                  << "G1" << 1;
    // Whichever sign comes first decides: after a semicolon a parenthesis opens and closes
    // nothing, so neither "(" nor ")" here is refused as unpaired. The row above is the reverse
    // case, where a semicolon inside parentheses does not swallow the rest of the line.
    QTest::newRow("parenthesis after a semicolon") << "G1 ; a ( b\nG2 ; c )"
                                                   << "G1\nG2" << 2;
    QTest::newRow("realtime characters in comments") << "(engraving done!)\nG1 ; what? ~\n(~?!)M5"
                                                     << "G1\nM5" << 2;
    QTest::newRow("comment and blank lines dropped") << "G90\n(header)\n;x\n\n   \t\nG1"
                                                     << "G90\nG1" << 2;
    QTest::newRow("white space at the ends") << "  G1 X1  \t\n\tG0 "
                                             << "G1 X1\nG0" << 2;
    QTest::newRow("CR LF") << "G90\r\nG1\r\n"
                           << "G90\nG1" << 2;
    QTest::newRow("lone CR") << "G90\rG1\r"
                             << "G90\nG1" << 2;
    QTest::newRow("mixed line ends") << "G0\r\nG1\rX1\nY1"
                                     << "G0\nG1\nX1\nY1" << 4;
    QTest::newRow("LF CR is two line ends") << "G0\n\rG1"
                                            << "G0\nG1" << 2;
    QTest::newRow("byte order mark") << QStringLiteral("\uFEFFG90\nG1") << "G90\nG1" << 2;
    // The mark is dropped at the start of any line, not just of the text, and also behind leading
    // white space. The second line holds nothing else and so disappears, leaving 2 of 3 lines.
    QTest::newRow("byte order marks of files put together")
        << QStringLiteral("\uFEFFG90\n\uFEFF\n \uFEFFG1") << "G90\nG1" << 2;
    QTest::newRow("settings as they stand, program marks dropped") << "%\n$32=1\nG00X0.Y0.\n%"
                                                                   << "$32=1\nG00X0.Y0." << 2;
    // The title holds non-ASCII letters, an unclosed "(" and a "!", each a refusal in ordinary
    // text. The row is clean only if everything after the leading "%" is skipped to the line's
    // end.
    QTest::newRow("a title after a program mark is a comment")
        << QStringLiteral("%Schild \u00C4u\u00DFere Gr\u00F6\u00DFe 10\u00D720 \u2013 "
                          "\u00DCbung (!\nG0X1")
        << "G0X1" << 1;
    QTest::newRow("non-ASCII in a comment")
        << QStringLiteral("; Gr\u00F6\u00DFe \u2026 \U0001D11E\nG0") << "G0" << 1;
    QTest::newRow("G30 stays") << "G30 (home)\nG300"
                               << "G30\nG300" << 2;
    // Nothing left to send is not a refusal: the filter is clean with empty text and a count of 0,
    // so isClean() alone does not tell that there is a job.
    QTest::newRow("comments only") << "(a)\n;b\r\n\n"
                                   << "" << 0;
    QTest::newRow("empty") << ""
                           << "" << 0;
}

void TestJobTextFilter::keptText()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QFETCH(int, lines);

    const JobTextFilter filter(text);
    // The message is passed along so that a failing row shows why the filter refused its text.
    QVERIFY2(filter.isClean(), qPrintable(filter.message()));
    QCOMPARE(filter.text(), kept);
    QCOMPARE(filter.keptLineCount(), qint64(lines));
    QVERIFY(filter.message().isEmpty());
    QCOMPARE(filter.lineNumber(), qint64(0));
}

// Columns and lines count from 1 in the text as it was given, before anything is removed. The
// problem is stored as an int, which needs no metatype registration for the enum. A column of 0
// marks a refusal of the line as a whole, with 0 as its value too.
void TestJobTextFilter::refusals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("problem");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("value");

    QTest::newRow("stop outside a comment")
        << "G1X1\nG1!Y2" << int(JobTextFilter::RealtimeCharacter) << 2 << 3 << int('!');
    QTest::newRow("resume at the start")
        << "~G1" << int(JobTextFilter::RealtimeCharacter) << 1 << 1 << int('~');
    QTest::newRow("status request after CR LF and a blank line")
        << "G0\r\n\r\nG1?" << int(JobTextFilter::RealtimeCharacter) << 3 << 3 << int('?');
    QTest::newRow("after a closed comment")
        << "(ok) !" << int(JobTextFilter::RealtimeCharacter) << 1 << 6 << int('!');
    QTest::newRow("unclosed comment names its opening")
        << "G1\nG0 (a (b) c" << int(JobTextFilter::UnclosedComment) << 2 << 4 << int('(');
    // The inner pair is closed, so the one still open is the outer "(" at column 1; that is the
    // one to name.
    QTest::newRow("unclosed outer of a nested comment")
        << "(a (b)" << int(JobTextFilter::UnclosedComment) << 1 << 1 << int('(');
    QTest::newRow("a comment does not run on to the next line")
        << "G1 (a\nb) G2" << int(JobTextFilter::UnclosedComment) << 1 << 4 << int('(');
    QTest::newRow("closing what was not opened")
        << "G1 (a) b)" << int(JobTextFilter::UnopenedComment) << 1 << 9 << int(')');
    QTest::newRow("control byte inside a comment")
        << QStringLiteral("G1 (a\u0013b)") << int(JobTextFilter::ControlByte) << 1 << 6 << 0x13;
    // The length of 4 is given because the text holds a NUL, at which a plain C string would end,
    // losing the "!" behind it.
    QTest::newRow("control byte before a realtime character")
        << QString::fromLatin1("G1\0!", 4) << int(JobTextFilter::ControlByte) << 1 << 3 << 0;
    QTest::newRow("first problem in the text wins")
        << QStringLiteral("G1\nG2 ~\nG3\u0014") << int(JobTextFilter::RealtimeCharacter) << 2 << 4
        << int('~');
    QTest::newRow("columns count characters, not bytes")
        << QStringLiteral("(\u00E9) ~") << int(JobTextFilter::RealtimeCharacter) << 1 << 5
        << int('~');
    // Columns are UTF-16 units, as in a QString: the surrogate pair fills columns 2 and 3, which
    // puts "!" at 6.
    QTest::newRow("a character beyond 16 bits counts two columns")
        << QStringLiteral("(\U0001D11E) !") << int(JobTextFilter::RealtimeCharacter) << 1 << 6
        << int('!');
    // The value is a byte of the character's UTF-8 form, here the first one of C3 A9, while the
    // column is that of the whole character.
    QTest::newRow("non-ASCII outside a comment")
        << QStringLiteral("G0\nM117 \u00E9t\u00E9") << int(JobTextFilter::NotPlainText) << 2 << 6
        << 0xC3;
    // In UTF-8 this is C2 A0, and the value is the second byte, not the first: a byte the firmware
    // acts on is named in preference to the lead byte.
    QTest::newRow("no-break space mid-line names the coolant toggle")
        << QStringLiteral("G1\u00A0X1") << int(JobTextFilter::NotPlainText) << 1 << 3 << 0xA0;
    QTest::newRow("unicode white space at a line's end")
        << QStringLiteral("G1\u3000") << int(JobTextFilter::NotPlainText) << 1 << 3 << 0xE3;
    QTest::newRow("byte order mark inside a line")
        << QStringLiteral("G1\uFEFF") << int(JobTextFilter::NotPlainText) << 1 << 3 << 0xEF;
    QTest::newRow("checksum") << "N1 G1 X1*57" << int(JobTextFilter::Checksum) << 1 << 9
                              << int('*');
    QTest::newRow("text after the program's end")
        << "G1X1\nM30\n(done)\nG0X0" << int(JobTextFilter::BadCommand) << 4 << 0 << 0;
    QTest::newRow("arc outside the XY plane")
        << "G18\nG2X1I1" << int(JobTextFilter::BadCommand) << 2 << 0 << 0;
    QTest::newRow("lone CR ends a line")
        << "G0\rG1?" << int(JobTextFilter::RealtimeCharacter) << 2 << 3 << int('?');
}

void TestJobTextFilter::refusals()
{
    QFETCH(QString, text);
    QFETCH(int, problem);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, value);

    const JobTextFilter filter(text);
    QVERIFY(!filter.isClean());
    QCOMPARE(int(filter.problem()), problem);
    QCOMPARE(filter.lineNumber(), qint64(line));
    QCOMPARE(filter.columnNumber(), column);
    QCOMPARE(int(filter.value()), value);
    // A refused job gives out nothing, not even the good lines before the problem, so part of a
    // job cannot be taken for the whole.
    QVERIFY(filter.text().isEmpty());
    QCOMPARE(filter.keptLineCount(), qint64(0));
    QVERIFY(filter.message().startsWith(QStringLiteral("Job refused: ")));
    if (column > 0)
        QVERIFY(
            filter.message().contains(QStringLiteral("line %1, column %2").arg(line).arg(column)));
    else
        QVERIFY(filter.message().contains(QStringLiteral("at line %1").arg(line)));
}

// Bytes a QString cannot hold: a file that is not UTF-8.
void TestJobTextFilter::bytesThatAreNoText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("kept"); // when clean
    QTest::addColumn<int>("line"); // 0: clean
    QTest::addColumn<int>("column");

    QTest::newRow("Latin-1 outside a comment")
        << QByteArray("G0\nM117 caf\xE9") << QByteArray() << 2 << 9;
    QTest::newRow("Latin-1 inside comments")
        << QByteArray("; caf\xE9\n(\xE9) G1") << QByteArray("G1") << 0 << 0;
    // C0 AF spells "/" in two bytes where UTF-8 allows only one; such a form is refused at its
    // first byte rather than read as the slash.
    QTest::newRow("overlong slash") << QByteArray("G1 \xC0\xAF") << QByteArray() << 1 << 4;
    QTest::newRow("surrogate half") << QByteArray("G1\xED\xA0\x80") << QByteArray() << 1 << 3;
    QTest::newRow("cut short at the end") << QByteArray("G1\xE2\x80") << QByteArray() << 1 << 3;
    // The first byte, 0x89, is already no text, so the refusal comes at column 1, ahead of the
    // control byte 0x1A further on.
    QTest::newRow("PNG header") << QByteArray("\x89PNG\r\n\x1A\n") << QByteArray() << 1 << 1;
    // A \x escape takes in every hex digit that follows, so the letter after it must not be one of
    // A to F; G and X are fine.
    QTest::newRow("byte order mark at a line's start")
        << QByteArray("G1\n\xEF\xBB\xBFG2") << QByteArray("G1\nG2") << 0 << 0;
    QTest::newRow("byte order mark inside a line")
        << QByteArray("G1\xEF\xBB\xBFX") << QByteArray() << 1 << 3;
}

void TestJobTextFilter::bytesThatAreNoText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, kept);
    QFETCH(int, line);
    QFETCH(int, column);

    const JobTextFilter filter(bytes);
    QCOMPARE(filter.lineNumber(), qint64(line));
    QCOMPARE(filter.columnNumber(), column);
    if (line == 0) {
        QCOMPARE(filter.utf8(), kept);
    } else {
        // The rows do not record which of the two problems applies, so either is accepted; the
        // place is what is compared exactly.
        QVERIFY(filter.problem() == JobTextFilter::NotPlainText
                || filter.problem() == JobTextFilter::ControlByte);
    }
}

// Lines up to the bound are taken, longer ones refuse the job (a 1 MB
// comment too), without reading further than the bound.
void TestJobTextFilter::lineBound()
{
    QByteArray longest;
    // The bound is even (65536), so adding two bytes at a time ends exactly on it, after 32768
    // rounds.
    while (longest.size() < JobTextFilter::MaxLineBytes)
        longest += "X1";
    // The CR LF behind the longest line does not count towards its length; otherwise this line
    // would be 2 bytes over.
    QVERIFY(JobTextFilter(QByteArray("G0\n") + longest + "\r\nG1").isClean());

    const JobTextFilter tooLong(QByteArray("G0\n") + longest + "X\nG1");
    QCOMPARE(tooLong.problem(), JobTextFilter::LineTooLong);
    QCOMPARE(tooLong.lineNumber(), qint64(2));
    QCOMPARE(tooLong.message(),
             QStringLiteral("Job refused: line 2 longer than 65536 bytes; nothing was sent."));

    const JobTextFilter comment("G0\n;" + QString(1024 * 1024, QLatin1Char('c')));
    QCOMPARE(comment.problem(), JobTextFilter::LineTooLong);

    // A long line of multi-byte characters is measured in bytes.
    QByteArray wide = "; ";
    // From 2 bytes, steps of 3 reach 65534, which still fits. One more character makes 65537, over
    // the bound, though the line has only about 21800 characters.
    while (wide.size() < JobTextFilter::MaxLineBytes - 2)
        wide += "\xE2\x80\xA6";
    QCOMPARE(JobTextFilter(wide).problem(), JobTextFilter::NoProblem);
    QCOMPARE(JobTextFilter(wide + "\xE2\x80\xA6").problem(), JobTextFilter::LineTooLong);

    // The line reader stops at the bound.
    QByteArray kept;
    const JobTextFilter::Line line
        = JobTextFilter::filterLine(longest.constData(), longest.size(), &kept);
    QCOMPARE(line.problem, JobTextFilter::NoProblem);
    QCOMPARE(line.length, qint64(JobTextFilter::MaxLineBytes));
    QCOMPARE(line.endLength, 0);
    QCOMPARE(kept, longest);
}

// Only plain ASCII text goes to the machine: every character beyond it is
// refused outside a comment (white space too: the firmware would read its
// bytes) and taken inside one; spaces and tabs at a line's ends are trimmed.
void TestJobTextFilter::trimsWhatTheEngineTrims()
{
    for (uint c = 0x20; c <= 0xFFFF; ++c) {
        const QChar character(c);
        // Left out are surrogate halves, which are no characters alone, the control characters,
        // signs with rules of their own, and U+FEFF, which is dropped at a line's start instead of
        // refused.
        if (character.isSurrogate() || JobTextCheck::isForbidden(ushort(c))
            || QByteArrayLiteral("!~?();%").contains(char(c)) || c == 0xFEFF)
            continue;
        // The character stands at both ends of the line, where trimming would remove it if it were
        // taken for white space. Column 1 below shows that the leading one is refused, not
        // trimmed.
        const QString around = QString(character) + QStringLiteral("G1") + character;
        const JobTextFilter filter(QStringLiteral("G0\n") + around);
        const JobTextFilter commented(QStringLiteral("G0 (") + around + QStringLiteral(")"));
        QVERIFY2(commented.isClean() && commented.text() == QStringLiteral("G0"),
                 qPrintable(QString::number(c, 16)));
        if (c >= 0x7F) {
            QVERIFY2(filter.problem() == JobTextFilter::NotPlainText,
                     qPrintable(QString::number(c, 16)));
            QCOMPARE(filter.columnNumber(), 1);
        } else if (c == ' ') {
            QCOMPARE(filter.text(), QStringLiteral("G0\nG1"));
        } else if (!filter.isClean()) {
            // A character that belongs to no G-code word.
            QVERIFY2(filter.problem() == JobTextFilter::UnexpectedCharacter
                         || filter.problem() == JobTextFilter::NoNumber
                         || filter.problem() == JobTextFilter::Checksum
                         || filter.problem() == JobTextFilter::BadCommand,
                     qPrintable(QString::number(c, 16)));
        }
    }
    // Tab lies below 0x20, where the loop starts, so it is tested here.
    QCOMPARE(JobTextFilter(QStringLiteral(" \tG1 X1\t ")).text(), QStringLiteral("G1 X1"));
}

void TestJobTextFilter::messagesReadLikeTheControlByteRefusal()
{
    QCOMPARE(
        JobTextFilter(QStringLiteral("G1\nG1X1\u0013Y2")).message(),
        QStringLiteral("Job refused: control byte 0x13 at line 2, column 5; nothing was sent."));
    QCOMPARE(JobTextFilter(QStringLiteral("G1\nG1 X2 !")).message(),
             QStringLiteral("Job refused: \"!\" at line 2, column 7 (the machine takes it as a "
                            "stop wherever it stands); nothing was sent."));
    // where() is the middle part of the message alone, without "Job refused: " in front and ";
    // nothing was sent." behind.
    QCOMPARE(JobTextFilter(QStringLiteral("~")).where(),
             QStringLiteral("\"~\" at line 1, column 1 (the machine takes it as a resume "
                            "wherever it stands)"));
    QCOMPARE(JobTextFilter(QStringLiteral("?")).where(),
             QStringLiteral("\"?\" at line 1, column 1 (the machine takes it as a status "
                            "request wherever it stands)"));
    QCOMPARE(JobTextFilter(QStringLiteral("G0\n(a")).message(),
             QStringLiteral("Job refused: comment \"(\" at line 2, column 1 not closed on its "
                            "line; nothing was sent."));
    QCOMPARE(JobTextFilter(QStringLiteral("G0)")).message(),
             QStringLiteral("Job refused: \")\" without its \"(\" at line 1, column 3; nothing "
                            "was sent."));
    QCOMPARE(JobTextFilter(QByteArray("G0\xFF")).message(),
             QStringLiteral("Job refused: byte 0xFF at line 1, column 3 outside a comment "
                            "(firmware of the GRBL line acts on bytes from 0x80 up wherever they "
                            "stand, and text such as \"\u00E4\" is made of them: only plain "
                            "ASCII text is sent); nothing was sent."));
    QCOMPARE(JobTextFilter(QStringLiteral("M117 \u00C4")).where(),
             QStringLiteral("byte 0x84 at line 1, column 6 outside a comment, which firmware of "
                            "the GRBL line takes as a safety door wherever it stands (text such "
                            "as \"\u00E4\" is made of such bytes: only plain ASCII text is "
                            "sent)"));
    // Two lines are named: 2, where the program ended, and 3, where the text after it stands.
    QCOMPARE(JobTextFilter(QStringLiteral("G0\nM30\nG1")).message(),
             QStringLiteral("Job refused: text after the program's end (M2 or M30 at line 2) at "
                            "line 3; nothing was sent."));
}

// The class is declared in this source file, so its moc file must be included after it; without
// that the Q_OBJECT meta-object is not defined and the test does not link.
QTEST_MAIN(TestJobTextFilter)
#include "tst_jobtextfilter.moc"
