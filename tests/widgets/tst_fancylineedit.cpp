// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancylineedit.h"
#include "widgets/lowmidhighvalidator.h"
#include "widgets/outputvalidator.h"
#include "widgets/strengthvalidator.h"

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace WidgetTest;

// Each test builds a fresh window that holds the FancyLineEdit under test and a plain QLineEdit.
// Moving focus to the plain QLineEdit ends editing without leaving the window. Resetting the
// window in cleanup deletes both fields and every validator parented to it.
class TestFancyLineEdit : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by window. It is null until init runs and dangles once cleanup resets window, so tests
    // touch it only between the two.
    FancyLineEdit *field = nullptr;
    // Focus target that makes field lose focus, which is how the tests finish an edit.
    QLineEdit *other = nullptr;
    // What the owner sees when editingFinished arrives.
    QStringList finishedTexts;
    // Runs parallel to finishedTexts, with one entry per editingFinished. It holds field->value()
    // read inside the handler, so a test can check both the text and the number the owner would
    // get.
    QList<float> finishedValues;

    // The validator is parented to window, so it is deleted with the window. The range is set
    // before the validator is handed to field.
    void useValidator(BaseValidator *v, double lo, double hi)
    {
        v->setRange(lo, hi);
        field->setValidator(v);
    }

    // "strength" and "band" take 0..100, "output" -24..24 dB, as the editors set them.
    void useValidator(const QString &kind)
    {
        // Any kind other than "strength" or "band" falls through to OutputValidator with -24..24.
        if (kind == QLatin1String("strength"))
            useValidator(new StrengthValidator(window.get()), 0, 100);
        else if (kind == QLatin1String("band"))
            useValidator(new LowMidHighValidator(window.get()), 0, 100);
        else
            useValidator(new OutputValidator(window.get()), -24, 24);
    }

    // The selection can appear after focus() returns, hence the polling QTRY_COMPARE. Waiting for
    // the whole text to be selected makes the typed keys replace the old text rather than add to
    // it.
    void type(const QString &keys)
    {
        QVERIFY(focus(field));
        QTRY_COMPARE(field->selectedText(), field->text());
        QTest::keyClicks(field, keys);
    }

private slots:
    // A failure here stops every test, since none can draw without the skin.
    void initTestCase() { QVERIFY(TestSkin::init()); }

    // Runs before every test function and every data row. Each row therefore gets a new field with
    // no validator and empty logs.
    void init()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        field = new FancyLineEdit(window.get());
        other = new QLineEdit(window.get());
        layout->addWidget(field);
        layout->addWidget(other);
        finishedTexts.clear();
        finishedValues.clear();
        // Reads field when the signal fires, not when the connection is made. The connection goes
        // away when field is deleted along with window.
        connect(field, &QLineEdit::editingFinished, this, [this] {
            finishedTexts.append(field->text());
            finishedValues.append(field->value());
        });
        // Shown so that focus changes and key clicks reach real widgets.
        window->show();
    }
    void cleanup() { window.reset(); }

    // Unfocused, 80 shows as the padded unit form "080%". Focus turns it into the bare "80", ready
    // to edit, and selects it.
    void focusShowsTheBareNumberSelected()
    {
        useValidator(new StrengthValidator(window.get()), 0, 100);
        field->setValue(80);
        QCOMPARE(field->text(), QStringLiteral("080%"));
        QVERIFY(focus(field));
        QCOMPARE(field->text(), QStringLiteral("80"));
        QTRY_COMPARE(field->selectedText(), QStringLiteral("80"));
    }

    // Each row sets kind, which picks the validator; typed, the keystrokes; reported, the text
    // seen at editingFinished; value, the number read then and afterwards; and shown, the unit
    // form after focus-out. Example: strength with "150" is clamped to 100 before the signal, so
    // the owner sees "100" and then "100%".
    void leavingAppliesTheEntryOnceThenShowsUnits_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("strength in range") << "strength" << "80" << "80" << 80.f << "080%";
        QTest::newRow("strength above the range is clamped and applied")
            << "strength" << "150" << "100" << 100.f << "100%";
        QTest::newRow("band above the range") << "band" << "150" << "100" << 100.f << "100";
        // The unit form pads the magnitude to two integer digits and adds a sign, so -3.5 becomes
        // "-03.5dB" and 24 becomes "+24.0dB".
        QTest::newRow("dB in range") << "output" << "-3.5" << "-3.5" << -3.5f << "-03.5dB";
        QTest::newRow("dB above the range is clamped and applied")
            << "output" << "30" << "24.0" << 24.f << "+24.0dB";
        // The reported text keeps the comma as typed, "6,5", yet value reads 6.5.
        QTest::newRow("dB with a decimal comma") << "output" << "6,5" << "6,5" << 6.5f << "+06.5dB";
    }

    void leavingAppliesTheEntryOnceThenShowsUnits()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QString, reported);
        QFETCH(float, value);
        QFETCH(QString, shown);
        useValidator(kind);
        // Starting from 0 means every row's entry is a change.
        field->setValue(0);
        type(typed);
        // While focused, the field shows exactly the keystrokes, with no formatting.
        QCOMPARE(field->text(), typed);
        QVERIFY(focus(other));
        // Exactly one editingFinished per focus-out, carrying the clamped text rather than what
        // was typed.
        QCOMPARE(finishedTexts, QStringList{reported});
        QCOMPARE(finishedValues.value(0), value);
        QCOMPARE(field->text(), shown);
        QCOMPARE(field->value(), value);
    }

    // Unlike focus-out, Return with 150 on a 0..100 field leaves the text as typed and emits no
    // editingFinished.
    void returnWithAnEntryOutOfRangeKeepsItAndReportsNothing()
    {
        useValidator(new StrengthValidator(window.get()), 0, 100);
        type(QStringLiteral("150"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("150"));
        QVERIFY(finishedTexts.isEmpty());
    }

    // Rows expect that from 80 only a bare or keypad arrow steps by one. Shift or Ctrl leaves 80
    // unchanged.
    void upAndDownStep_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Up steps up") << int(Qt::Key_Up) << int(Qt::NoModifier) << "81";
        QTest::newRow("Down steps down") << int(Qt::Key_Down) << int(Qt::NoModifier) << "79";
        QTest::newRow("keypad Up steps up") << int(Qt::Key_Up) << int(Qt::KeypadModifier) << "81";
        // Modifiers are stored as int in the table and cast back to Qt::KeyboardModifiers in the
        // test.
        QTest::newRow("Shift+Up does not step") << int(Qt::Key_Up) << int(Qt::ShiftModifier) << "80";
        QTest::newRow("Ctrl+Down does not step") << int(Qt::Key_Down) << int(Qt::ControlModifier) << "80";
    }

    void upAndDownStep()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        useValidator(new StrengthValidator(window.get()), 0, 100);
        field->setValue(80);
        QVERIFY(focus(field));
        QTest::keyClick(field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(field->text(), expected);
    }

    // At the upper bound of 24, Up leaves the bare text "24.0" unchanged rather than going past
    // the range.
    void steppingStopsAtTheRange()
    {
        useValidator(new OutputValidator(window.get()), -24, 24);
        field->setValue(24);
        QVERIFY(focus(field));
        QCOMPARE(field->text(), QStringLiteral("24.0"));
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(field->text(), QStringLiteral("24.0"));
    }

    void setValueWritesTheUnitForm_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("band 80") << "band" << 80.f << "080";
        QTest::newRow("dB -6.5") << "output" << -6.5f << "-06.5dB";
        // setValue clamps too: 150 on a 0..100 strength field shows "100%".
        QTest::newRow("strength 150 is clamped") << "strength" << 150.f << "100%";
    }

    void setValueWritesTheUnitForm()
    {
        QFETCH(QString, kind);
        QFETCH(float, value);
        QFETCH(QString, expected);
        useValidator(kind);
        // setValue is a programmatic change, so the test expects no textEdited and no
        // editingFinished.
        QSignalSpy edited(field, &QLineEdit::textEdited);
        field->setValue(value);
        QCOMPARE(field->text(), expected);
        QCOMPARE(edited.count(), 0);
        QVERIFY(finishedTexts.isEmpty());
    }

    // The unit form used to read as 0, and writing it into a focused field fed the next
    // focus-out a 0.
    void valueReadsBothFormsAndSetValueWhileFocusedWritesTheBareForm()
    {
        useValidator(new OutputValidator(window.get()), -24, 24);
        field->setValue(6);
        QCOMPARE(field->value(), 6.f);
        QVERIFY(focus(field));
        // While focused, setValue writes the bare form "-6.5". The next focus-out must report -6.5
        // and then restore "-06.5dB".
        field->setValue(-6.5);
        QCOMPARE(field->text(), QStringLiteral("-6.5"));
        QVERIFY(focus(other));
        QCOMPARE(finishedValues, QList<float>{-6.5f});
        QCOMPARE(field->text(), QStringLiteral("-06.5dB"));
    }

    // With no validator, setValue writes the plain number, Up does nothing, and focus-out reports
    // the text unchanged.
    void withoutValidatorItIsAPlainField()
    {
        field->setValue(2.5);
        QCOMPARE(field->text(), QStringLiteral("2.5"));
        QVERIFY(focus(field));
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(field->text(), QStringLiteral("2.5"));
        QVERIFY(focus(other));
        QCOMPARE(finishedTexts, QStringList{QStringLiteral("2.5")});
    }

    void appearanceUsesTheTemplate()
    {
        // The test expects the image path inside url(...), the colour with a leading # as the
        // selection colour, and the frame switched off.
        field->setAppearance(QStringLiteral(":/plugins/gustwane/display.png"), QStringLiteral("7f7f7f"));
        QVERIFY(field->styleSheet().contains(QLatin1String("url(:/plugins/gustwane/display.png)")));
        QVERIFY(field->styleSheet().contains(QLatin1String("selection-color: #7f7f7f")));
        QVERIFY(!field->hasFrame());
    }
};

QTEST_MAIN(TestFancyLineEdit)
#include "tst_fancylineedit.moc"
