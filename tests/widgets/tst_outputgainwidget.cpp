// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "effects/undomanager.h"
#include "widgets/outputgainwidget.h"
#include "widgets/fancylineedit.h"
#include "widgets/fancyqslider.h"

#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace WidgetTest;

// Each test builds a Window, so the strip and its two inner controls are new every time, while the
// UndoManager singleton is shared and is cleared in init.
class TestOutputGainWidget : public QObject
{
    Q_OBJECT

    // The strip beside a second field that takes the focus when the strip's field is left.
    struct Window {
        // Owns the strip and the second field as children, so destroying the Window deletes both.
        QWidget top;
        OutputGainWidget *strip;
        QLineEdit *elsewhere;
        FancyQSlider *slider;
        FancyLineEdit *field;
        Window()
        {
            auto *layout = new QVBoxLayout(&top);
            strip = new OutputGainWidget(&top);
            elsewhere = new QLineEdit(&top);
            layout->addWidget(strip);
            layout->addWidget(elsewhere);
            strip->setMinimumHeight(567);
            top.show();
            // Found by object name; a renamed child comes back null, which aDragIsOneUndoStep
            // checks.
            slider = strip->findChild<FancyQSlider *>(QStringLiteral("sliderGain"));
            field = strip->findChild<FancyLineEdit *>(QStringLiteral("editGain"));
        }
        // Selecting everything first makes the keys replace the current text; the tests expect the
        // entry to take effect once the focus moves to `elsewhere`.
        void type(const QString &text)
        {
            QVERIFY(focus(field));
            field->selectAll();
            QTest::keyClicks(field, text);
            QVERIFY(focus(elsewhere));
        }
    };

    // A reference into the singleton, so it reflects every push made after it is taken.
    static const std::deque<UndoEntry> &history() { return UndoManager::instance()->undoEntries(); }

    // The first argument of the most recent valueChanged emission.
    static float lastValue(const QSignalSpy &spy) { return spy.last().at(0).toFloat(); }

    // Undo goes back to 0 dB and redo to `tenths`, each on slider, field and signal.
    static void undoAndRedo(Window &w, const QSignalSpy &changes, int tenths, const QString &shown)
    {
        UndoManager::instance()->undo();
        QCOMPARE(w.slider->value(), 0);
        // 0 dB is shown with a plus sign and two integer digits.
        QCOMPARE(w.field->text(), QStringLiteral("+00.0dB"));
        QCOMPARE(lastValue(changes), 0.0f);
        UndoManager::instance()->redo();
        QCOMPARE(w.slider->value(), tenths);
        QCOMPARE(w.field->text(), shown);
        QCOMPARE(lastValue(changes), tenths / 10.0f);
    }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }
    // Empties the shared undo history so every test starts counting from zero.
    void init() { UndoManager::instance()->clear(); }

    void aDragIsOneUndoStep()
    {
        Window w;
        QVERIFY(w.slider && w.field);
        QCOMPARE(w.slider->value(), 0);
        QSignalSpy changes(w.strip, &OutputGainWidget::valueChanged);

        // Twenty moves upwards in one gesture, well within the 500 ms that merge pushes.
        const QPoint at = w.slider->pressRect().center();
        press(w.slider, at);
        for (int i = 1; i <= 20; ++i)
            move(w.slider, at - QPoint(0, 3 * i), Qt::LeftButton);
        release(w.slider, at - QPoint(0, 60));

        const int tenths = w.slider->value();
        // More than 40 tenths means the drag raised the gain by more than 4 dB.
        QVERIFY2(tenths > 40, qPrintable(QString::number(tenths)));
        // At least ten emissions but, below, only one undo entry: the moves merge into one step.
        QVERIFY(changes.count() >= 10);
        QCOMPARE(lastValue(changes), tenths / 10.0f);
        // Field width 4, one decimal, zero padding: 6.3 dB becomes "06.3" and so "+06.3dB".
        const QString shown = QStringLiteral("+%1dB").arg(tenths / 10.0, 4, 'f', 1, QLatin1Char('0'));
        QCOMPARE(w.field->text(), shown);
        QCOMPARE(history().size(), size_t(1));
        QCOMPARE(history().back().name, QStringLiteral("Main output gain change"));
        undoAndRedo(w, changes, tenths, shown);
    }

    void aTypedGainMovesTheSlider_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("tenths");
        QTest::addColumn<QString>("shown");
        QTest::addRow("6 dB") << QStringLiteral("6") << 60 << QStringLiteral("+06.0dB");
        // 0.7 as a float times ten lies just below 7: truncated it would give 6.
        QTest::addRow("0.7 dB lands on 7 tenths") << QStringLiteral("0.7") << 7 << QStringLiteral("+00.7dB");
        QTest::addRow("-23.9 dB lands on -239 tenths") << QStringLiteral("-23.9") << -239 << QStringLiteral("-23.9dB");
        // 30 dB is above the slider's range and clamps to 240 tenths, shown as "+24.0dB".
        QTest::addRow("an entry above the range is clamped") << QStringLiteral("30") << 240 << QStringLiteral("+24.0dB");
    }

    void aTypedGainMovesTheSlider()
    {
        QFETCH(QString, typed);
        QFETCH(int, tenths);
        QFETCH(QString, shown);
        Window w;
        QSignalSpy changes(w.strip, &OutputGainWidget::valueChanged);
        w.type(typed);
        QCOMPARE(w.slider->value(), tenths);
        QCOMPARE(w.field->text(), shown);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(lastValue(changes), tenths / 10.0f);
        QCOMPARE(history().size(), size_t(1));

        // The same gain again is no change.
        w.type(QString::number(tenths / 10.0));
        QCOMPARE(history().size(), size_t(1));
        undoAndRedo(w, changes, tenths, shown);
    }

    void setGainIsSilent()
    {
        Window w;
        QSignalSpy changes(w.strip, &OutputGainWidget::valueChanged);
        // -6.5 becomes -65 tenths, shown with a minus and zero padding as "-06.5dB".
        w.strip->setGain(-6.5f);
        QCOMPARE(w.slider->value(), -65);
        QCOMPARE(w.field->text(), QStringLiteral("-06.5dB"));
        w.strip->setGain(0.7f);
        QCOMPARE(w.slider->value(), 7);
        // setGain moves both controls but neither emits valueChanged nor pushes an undo entry.
        QCOMPARE(changes.count(), 0);
        QVERIFY(history().empty());
    }

    void disablingGreysEveryControl()
    {
        Window w;
        w.strip->setControlsEnabled(false);
        QVERIFY(!w.slider->isEnabled());
        QVERIFY(!w.field->isEnabled());
        const QList<QLabel *> labels = w.strip->findChildren<QLabel *>();
        // The strip is expected to hold exactly 7 labels; adding or removing one changes this
        // count.
        QCOMPARE(labels.size(), 7);
        for (QLabel *l : labels)
            QVERIFY2(!l->isEnabled(), qPrintable(l->objectName()));
        w.strip->setControlsEnabled(true);
        QVERIFY(w.slider->isEnabled() && w.field->isEnabled());
        for (QLabel *l : labels)
            QVERIFY(l->isEnabled());
    }

    void theStripEndsInABlackLine()
    {
        Window w;
        const QImage img = grab(w.strip);
        const int right = w.strip->width() - 1;
        // The last column is black and the one left of it is the #323232 background, at the top
        // row, row 200 and the bottom row.
        for (int y : {0, 200, w.strip->height() - 1}) {
            QCOMPARE(probe(img, QPoint(right, y)), QColor(Qt::black));
            QCOMPARE(probe(img, QPoint(right - 1, y)), QColor(0x32, 0x32, 0x32));
        }
    }
};

QTEST_MAIN(TestOutputGainWidget)
#include "tst_outputgainwidget.moc"
