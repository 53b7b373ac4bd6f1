// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
// The label that shows a picture scaled to fit, keeping its aspect ratio.
#include "app/aspectratiopixmaplabel.h"

#include <QtTest>

// Checks the scaling arithmetic of a picture label, its fallbacks without a picture and its press
// signal. Each test builds its own label, so none depends on another's state. Sizes are compared
// exactly, so a change of rounding in the label shows up here.
class TestViews : public QObject
{
    Q_OBJECT

private slots:
    void labelScalesKeepingAspect();
    void labelHeightForWidth_data();
    void labelHeightForWidth();
    void labelWithoutPixmap();
    void labelFollowsResize();
    void labelReportsPresses();
};

void TestViews::labelScalesKeepingAspect()
{
    AspectRatioPixmapLabel label;
    QCOMPARE(label.minimumSize(), QSize(1, 1));
    QVERIFY(!label.hasScaledContents());
    label.resize(300, 300);
    QPixmap pixmap(1600, 1200);
    pixmap.fill(Qt::darkGreen);
    label.setPixmap(pixmap);
    // The width is the tighter bound: 300 * 1200 / 1600 = 225, so the picture leaves 75 of the
    // label's 300 rows unused.
    QCOMPARE(label.pixmap(Qt::ReturnByValue).size(), QSize(300, 225));
    QCOMPARE(label.scaledPixmap().size(), QSize(300, 225));
    QCOMPARE(label.sizeHint(), QSize(300, 225));
    QCOMPARE(label.heightForWidth(400), 300);
}

void TestViews::labelHeightForWidth_data()
{
    QTest::addColumn<QSize>("pixmapSize");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("4:3") << QSize(1600, 1200) << 400 << 300;
    // 401 * 1200 / 1600 = 300.75 must give 300; likewise 2 * 7 / 3 = 4.67 gives 4 and 90 * 150 /
    // 200 = 67.5 gives 67.
    QTest::newRow("truncated, not rounded") << QSize(1600, 1200) << 401 << 300;
    QTest::newRow("tall") << QSize(3, 7) << 2 << 4;
    QTest::newRow("wide") << QSize(200, 150) << 90 << 67;
}

void TestViews::labelHeightForWidth()
{
    QFETCH(QSize, pixmapSize);
    QFETCH(int, width);
    QFETCH(int, height);
    AspectRatioPixmapLabel label;
    label.setPixmap(QPixmap(pixmapSize));
    QCOMPARE(label.heightForWidth(width), height);
}

void TestViews::labelWithoutPixmap()
{
    AspectRatioPixmapLabel label;
    label.resize(120, 77);
    // With no ratio to apply, the requested width is ignored and the label's present height comes
    // back.
    QCOMPARE(label.heightForWidth(400), 77);
    QCOMPARE(label.sizeHint(), QSize(120, 77));

    // A null pixmap shows nothing, and says nothing about it.
    label.setPixmap(QPixmap());
    QVERIFY(label.pixmap(Qt::ReturnByValue).isNull());
    // A null pixmap has width 0, so it has to take the same path as no pixmap instead of dividing
    // by that width.
    QCOMPARE(label.heightForWidth(400), 77);
}

void TestViews::labelFollowsResize()
{
    AspectRatioPixmapLabel label;
    label.resize(300, 300);
    label.setPixmap(QPixmap(1600, 1200));
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    label.resize(160, 400);
    // Now 160 is the tighter bound: 160 * 1200 / 1600 = 120. The comparison retries while events
    // are processed, since a shown window's resize may take effect later.
    QTRY_COMPARE(label.pixmap(Qt::ReturnByValue).size(), QSize(160, 120));
}

void TestViews::labelReportsPresses()
{
    AspectRatioPixmapLabel label;
    label.resize(200, 150);
    QList<QPoint> seen;
    connect(&label, &AspectRatioPixmapLabel::mousePressed,
            [&](QMouseEvent *event) { seen << event->pos(); });
    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(17, 23));
    QCOMPARE(seen, QList<QPoint> {QPoint(17, 23)});
}

QTEST_MAIN(TestViews)
#include "tst_views.moc"
