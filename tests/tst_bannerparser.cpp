// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// Banner recognition as a pure function of the bytes read: the model and
// version of a recognised machine, and why a refused banner was refused.
#include "connection/bannerparser.h"

#include <QtTest>

namespace {

// Taking the array by reference keeps its length N, so a NUL inside the literal is data and not an
// end: "ab\0cd" has N = 6 and gives five bytes.
template<int N>
QByteArray bytes(const char (&text)[N])
{
    // N - 1 leaves out the literal's closing NUL; without the explicit length QByteArray would
    // stop at the first NUL, and the rows about NULs would test nothing.
    return QByteArray(text, N - 1);
}

} // namespace

// addColumn and QFETCH need the enum as a metatype, and the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(BannerParser::Outcome)

class TestBannerParser : public QObject
{
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void bannerTextStopsAtNul();
};

// Qt Test runs this before parses(), which then runs once per row. Refused banners carry an empty
// name and version, because parses() compares both whatever the outcome.
void TestBannerParser::parses_data()
{
    QTest::addColumn<char>("family");
    QTest::addColumn<QByteArray>("banner");
    QTest::addColumn<BannerParser::Outcome>("outcome");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");

    const auto recognised = BannerParser::Recognised;
    const auto none = BannerParser::NoBanner;
    const auto unknown = BannerParser::UnknownModel;
    const auto malformed = BannerParser::MalformedVersion;

    QTest::newRow("A LasaurGrbl") << 'A' << bytes("# LasaurGrbl 14.11\r\n") << recognised
                                  << "LasaurGrbl"
                                  << "14.11";
    // TarvikLaserCo2 is the beginning of this name, so a search that tried the shorter text first
    // would report the wrong model.
    QTest::newRow("A Co2DS before Co2")
        << 'A' << bytes("# TarvikLaserCo2DS 3.1\r\n") << recognised << "TarvikLaserCo2DS"
        << "3.1";
    QTest::newRow("A Co2") << 'A' << bytes("# TarvikLaserCo2 3.1\r\n") << recognised
                           << "TarvikLaserCo2"
                           << "3.1";
    // Family A reports two numbers only: 1.2.3 is accepted and becomes 1.2.
    QTest::newRow("A three-part version")
        << 'A' << bytes("# TarvikLaserMini 1.2.3\r\n") << recognised << "TarvikLaserMini"
        << "1.2";
    QTest::newRow("A catalogue text inside the name")
        << 'A' << bytes("# MyTarvikLaserDS-X 2.0\r\n") << recognised << "TarvikLaserDS"
        << "2.0";
    QTest::newRow("A tabs and text before")
        << 'A' << bytes("ok\r\n#\t\tMolvaneCo2 0.9\r\n") << recognised << "MolvaneCo2"
        << "0.9";
    QTest::newRow("A cut at NUL") << 'A' << bytes("# TarvikLaserNewCo2 1.0\0 x 9.9\r\n")
                                  << recognised << "TarvikLaserNewCo2"
                                  << "1.0";
    QTest::newRow("A unknown model") << 'A' << bytes("# GenericGrbl 1.1\r\n") << unknown << ""
                                     << "";
    QTest::newRow("A letter case") << 'A' << bytes("# tarviklasermini 1.2\r\n") << unknown << ""
                                   << "";
    QTest::newRow("A family-B name") << 'A' << bytes("# VovereZarid 1.1.0\r\n") << unknown << ""
                                     << "";
    QTest::newRow("A no version") << 'A' << bytes("# TarvikLaserMini\r\n") << malformed << ""
                                  << "";
    // The cut at the NUL comes first, so the 1.2 behind it does not count and the name is left
    // without a version.
    QTest::newRow("A NUL before the version")
        << 'A' << bytes("# TarvikLaserMini\0 1.2\r\n") << malformed << ""
        << "";
    // 17777770888 does not fit 32 bits; the banner is refused rather than reported with a wrapped
    // number.
    QTest::newRow("A version number too large")
        << 'A' << bytes("# TarvikLaserCo2DS 1.17777770888\r\n") << malformed << ""
        << "";
    QTest::newRow("A nothing") << 'A' << QByteArray() << none << ""
                               << "";
    QTest::newRow("A garbage") << 'A' << bytes("Grbl 1.1h ['$' for help]\r\n") << none << ""
                               << "";
    // A # and a catalogue name are both there, but the byte 0x02 stands between them where a blank
    // belongs. The T ends that hex escape; a letter from a to f would be read into it.
    QTest::newRow("A binary") << 'A'
                              << bytes("\xff\xfe\x01\x80\x9c#\x02TarvikLaserMini\x03 1.2\x00\x7f")
                              << none << ""
                              << "";

    QTest::newRow("B VovereZarid")
        << 'B' << bytes("# VovereZarid 1.1.0\r\n") << recognised << "VovereZarid"
        << "1.1.0";
    QTest::newRow("B catalogue text inside the name")
        << 'B' << bytes("# Pellum VovereZarid S 2.10.3\r\n") << recognised << "VovereZarid"
        << "2.10.3";
    // Family B needs all three numbers, where family A takes two.
    QTest::newRow("B two-part version") << 'B' << bytes("# VovereZarid 1.1\r\n") << malformed << ""
                                        << "";
    QTest::newRow("B unknown model") << 'B' << bytes("# PellumZarid 1.1.0\r\n") << unknown << ""
                                     << "";
    QTest::newRow("B no space after hash") << 'B' << bytes("#VovereZarid 1.1.0\r\n") << none << ""
                                           << "";
    // Malformed, not unknown: the two-part version is refused before the name is looked up.
    QTest::newRow("B family-A banner")
        << 'B' << bytes("# TarvikLaserMini 1.2\r\n") << malformed << ""
        << "";
    // 4294967296 is 2^32, which would wrap to 0 in 32 bits and pass as 1.1.0.
    QTest::newRow("B version number too large")
        << 'B' << bytes("# VovereZarid 1.1.4294967296\r\n") << malformed << ""
        << "";
    QTest::newRow("B silence") << 'B' << QByteArray() << none << ""
                               << "";
}

void TestBannerParser::parses()
{
    QFETCH(char, family);
    QFETCH(QByteArray, banner);
    QFETCH(BannerParser::Outcome, outcome);
    QFETCH(QString, name);
    QFETCH(QString, version);

    const BannerParser::Result result = family == 'A' ? BannerParser::parseTarvikBanner(banner)
                                                      : BannerParser::parsePellumBanner(banner);
    // Comparing the names makes a failed row print words instead of enum numbers.
    QCOMPARE(BannerParser::outcomeName(result.outcome), BannerParser::outcomeName(outcome));
    QCOMPARE(result.isRecognised(), outcome == BannerParser::Recognised);
    QCOMPARE(result.grblName, name);
    QCOMPARE(result.versionString, version);
    // The name as written is kept whenever the banner had its family's shape.
    QCOMPARE(result.bannerName.isEmpty(),
             outcome != BannerParser::Recognised && outcome != BannerParser::UnknownModel);
}

void TestBannerParser::bannerTextStopsAtNul()
{
    QCOMPARE(BannerParser::bannerText(bytes("ab\0cd")), QStringLiteral("ab"));
    // The bytes are read as UTF-8: five of them become three characters.
    QCOMPARE(BannerParser::bannerText(bytes("\xc3\xa9t\xc3\xa9")), QStringLiteral("\u00e9t\u00e9"));
    // QString compares null and empty as equal, so this checks only that no text comes out.
    QCOMPARE(BannerParser::bannerText(QByteArray()), QString());
}

// No application object is created, as the parser calls need no event loop.
QTEST_APPLESS_MAIN(TestBannerParser)
#include "tst_bannerparser.moc"
