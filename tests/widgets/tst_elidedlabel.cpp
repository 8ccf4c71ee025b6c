// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/elidedlabel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace WidgetTest;

static const QString longName = QStringLiteral(
    "2026-12-16 interview with the harbour master, take three (final cut) recorded on the pier.wav");

class TestElidedLabel : public QObject
{
    Q_OBJECT

    static void prepare(ElidedLabel &label, int width, int lines)
    {
        QPalette pal = label.palette();
        pal.setColor(QPalette::Window, Qt::black);
        pal.setColor(QPalette::WindowText, Qt::white);
        label.setPalette(pal);
        label.setAutoFillBackground(true);
        label.setFont(QFont(QStringLiteral("Rubik"), 10));
        label.setText(longName);
        label.resize(width, lines * QFontMetrics(label.font(), &label).lineSpacing());
        label.show();
    }

    // One line of text as a plain label with the same look paints it. The reference sits
    // at the top: the label is exactly one line spacing high, and Rubik's line spacing is
    // a pixel less than its glyph box (negative leading), so a vertically centred label
    // would lift the text by half a pixel, a whole device pixel at scale 2.
    static QImage oneLine(const ElidedLabel &label, const QString &text)
    {
        QLabel plain;
        plain.setPalette(label.palette());
        plain.setAutoFillBackground(true);
        plain.setFont(label.font());
        plain.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        plain.setText(text);
        plain.resize(label.size());
        plain.show();
        return grab(&plain);
    }

    // Pixels whose grey level differs clearly. The widget's glyphs and an image painter's
    // may differ in the faintest antialiasing steps, so only clear differences count.
    static int differing(const QImage &a, const QImage &b)
    {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64;
        return n;
    }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void aSingleRowShowsTheNameElidedInTheMiddle()
    {
        ElidedLabel label;
        QSignalSpy changes(&label, &ElidedLabel::elisionChanged);
        prepare(label, 200, 1);
        QCOMPARE(changes.count(), 0);

        const QImage img = grab(&label);
        QVERIFY(label.isElided());
        QCOMPARE(label.property("isElided").toBool(), true);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), true);

        const QFontMetrics metrics(label.font(), &label);
        const QString middle = metrics.elidedText(longName, Qt::ElideMiddle, 200);
        QVERIFY(middle.startsWith(QStringLiteral("2026")));
        QVERIFY(middle.endsWith(QStringLiteral(".wav")));
        const int same = differing(img, oneLine(label, middle));
        const int other =
            differing(img, oneLine(label, metrics.elidedText(longName, Qt::ElideRight, 200)));
        QVERIFY2(same < 10, qPrintable(QString::number(same)));
        QVERIFY2(other > 100, qPrintable(QString::number(other)));

        // A repaint in the same state says nothing new.
        grab(&label);
        QCOMPARE(changes.count(), 1);
    }

    void enlargingUntilEverythingFitsEndsTheElision()
    {
        ElidedLabel label;
        QSignalSpy changes(&label, &ElidedLabel::elisionChanged);
        prepare(label, 200, 2);
        grab(&label);
        QVERIFY(label.isElided());

        label.resize(200, 20 * QFontMetrics(label.font(), &label).lineSpacing());
        QCOMPARE(changes.count(), 1);
        grab(&label);
        QVERIFY(!label.isElided());
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
    }

    void aShortTextIsNeverElided()
    {
        ElidedLabel label;
        QSignalSpy changes(&label, &ElidedLabel::elisionChanged);
        prepare(label, 400, 1);
        label.setText(QStringLiteral("short.wav"));
        const QImage img = grab(&label);
        QVERIFY(!label.isElided());
        QCOMPARE(changes.count(), 0);
        const int same = differing(img, oneLine(label, QStringLiteral("short.wav")));
        QVERIFY2(same < 10, qPrintable(QString::number(same)));
    }
};

QTEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
