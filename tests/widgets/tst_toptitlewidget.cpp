// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/toptitlewidget.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QtTest>

using namespace WidgetTest;

static const QColor barGrey(95, 95, 95);

class TestTopTitleWidget : public QObject
{
    Q_OBJECT

    // The first and last logical columns holding text (pixels clearly lighter than the
    // bar), searched left of `end`.
    static QPair<int, int> inkColumns(const QImage &img, int width, int height, int end)
    {
        int first = -1, last = -1;
        for (int x = 0; x < qMin(width, end); ++x)
            for (int y = 0; y < height; ++y)
                if (probe(img, QPoint(x, y)).lightness() > 170) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void theTitleIsCentredAndClippedBeforeTheMinimiseButton_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("expectedFirst"); // -1: centred
        QTest::addColumn<bool>("elided");
        QTest::addRow("a short title sits 11 px right of the centre")
            << QStringLiteral("interview take 3.wav") << -1 << false;
        QTest::addRow("a title wider than the bar starts at 11 and is elided")
            << QStringLiteral("W").repeated(120) << 11 << true;
        QTest::addRow("a title a little wider than the space left is elided")
            << QStringLiteral("M").repeated(28) << -1 << true;
        QTest::addRow("a long file name keeps its start and its extension")
            << QStringLiteral("2026-12-16 interview with the harbour master, take three (final cut) "
                              "recorded on the pier at dawn.wav")
            << 11 << true;
    }

    void theTitleIsCentredAndClippedBeforeTheMinimiseButton()
    {
        QFETCH(QString, title);
        QFETCH(int, expectedFirst);
        QFETCH(bool, elided);

        // The window buttons sit in a box inside a child widget, as in the main window's
        // form; the minimise button's left edge lies at 400 in the bar.
        TopTitleWidget bar;
        bar.setStyleSheet(QStringLiteral("QPushButton { background: #5F5F5F; border: none; }"));
        bar.setFont(QFont(QStringLiteral("Montserrat"), 11));
        bar.resize(560, 41);
        auto *box = new QWidget(&bar);
        box->setGeometry(360, 0, 200, 41);
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(40, 0, 0, 0);
        layout->setSpacing(10);
        for (const char *name : {"buttonMinimize", "buttonMaximize", "buttonClose"}) {
            auto *b = new QPushButton(box);
            b->setObjectName(QLatin1String(name));
            b->setFixedSize(12, 12);
            layout->addWidget(b);
        }
        layout->addStretch();
        bar.setTitle(title);
        bar.show();
        QApplication::processEvents();
        const QPushButton *minimize = bar.findChild<QPushButton *>(QStringLiteral("buttonMinimize"));
        const int buttonLeft = minimize->mapTo(&bar, QPoint(0, 0)).x();
        QCOMPARE(buttonLeft, 400);
        const int limit = buttonLeft - 11;

        const QImage img = grab(&bar);
        QCOMPARE(probe(img, QPoint(2, 2)), barGrey);
        const auto ink = inkColumns(img, bar.width(), bar.height(), buttonLeft);
        QVERIFY2(ink.first >= 0, "the title is drawn");
        // Ink begins within a glyph's side bearing (up to 3 px) of where the text starts.
        if (expectedFirst >= 0) {
            QVERIFY2(ink.first >= expectedFirst && ink.first <= expectedFirst + 3,
                     qPrintable(QString::number(ink.first)));
        } else if (!elided) {
            const int textWidth = QFontMetrics(bar.font(), &bar).boundingRect(title).width();
            const int start = (bar.width() - textWidth) / 2 + 11;
            QVERIFY2(ink.first >= start && ink.first <= start + 3,
                     qPrintable(QStringLiteral("%1 vs %2").arg(ink.first).arg(start)));
        }
        QVERIFY2(ink.second < limit, qPrintable(QString::number(ink.second)));
        // A title too long for the room is elided to whole glyphs: it keeps its start and
        // its end, and its ink ends where the shown text does, not cut at the limit.
        const QString shown = bar.shownTitle();
        QCOMPARE(shown != title, elided);
        if (elided) {
            QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
            QCOMPARE(shown.left(2), title.left(2));
            QCOMPARE(shown.right(2), title.right(2));
            const int start = expectedFirst >= 0 ? expectedFirst : (bar.width() - QFontMetrics(bar.font(), &bar).boundingRect(title).width()) / 2 + 11;
            const int end = start + QFontMetrics(bar.font(), &bar).horizontalAdvance(shown);
            QVERIFY2(end <= limit, qPrintable(QStringLiteral("%1 > %2").arg(end).arg(limit)));
            QVERIFY2(ink.second <= end && ink.second >= end - 12,
                     qPrintable(QStringLiteral("ink to %1, text to %2").arg(ink.second).arg(end)));
        }
        // The title's row is vertically centred in the bar.
        int top = -1, bottom = -1;
        for (int y = 0; y < bar.height(); ++y)
            for (int x = ink.first; x <= ink.second; ++x)
                if (probe(img, QPoint(x, y)).lightness() > 170) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                    break;
                }
        // Glyphs have no descenders here except in the short title's "3" and "w"; caps
        // and x-height sit a few pixels off the exact centre.
        QVERIFY2(qAbs((top + bottom) / 2 - bar.height() / 2) <= 3,
                 qPrintable(QStringLiteral("%1..%2").arg(top).arg(bottom)));
    }

    void withoutAMinimiseButtonTheTitleRunsToTheEdge()
    {
        TopTitleWidget bar;
        bar.setFont(QFont(QStringLiteral("Montserrat"), 11));
        bar.resize(300, 41);
        bar.setTitle(QStringLiteral("W").repeated(60));
        bar.show();
        const auto ink = inkColumns(grab(&bar), bar.width(), bar.height(), bar.width());
        // Elided to whole glyphs: within a letter's width of the edge.
        QVERIFY(bar.shownTitle().contains(QChar(0x2026)));
        QVERIFY2(ink.second >= bar.width() - 20 && ink.second < bar.width(), qPrintable(QString::number(ink.second)));
    }
};

QTEST_MAIN(TestTopTitleWidget)
#include "tst_toptitlewidget.moc"
