/*
 * Table-driven checks of the three field validators. A helper builds a validator by kind and gives
 * it the range the fields use. Each row feeds one string through validate, fixup, stripUnits or a
 * step, then compares the returned state or the rewritten text. Together the rows fix the text
 * forms: strength is three zero-filled digits with a percent sign, band is the same without units,
 * and output gain is a signed dB value with one decimal. Every kind accepts its own unit form, a
 * bare number and a decimal comma, and clamps to its range.
 */
#include "widgets/lowmidhighvalidator.h"
#include "widgets/outputvalidator.h"
#include "widgets/strengthvalidator.h"

#include <QtTest>

#include <memory>

namespace {
// Returns a fresh validator on every call, so no row sees state left by another. Any kind other
// than strength or band falls through to OutputValidator, but only the exact kind "output" gets
// the -24..24 range. An unknown kind would therefore be an output validator limited to 0..100.
std::unique_ptr<BaseValidator> make(const QString &kind)
{
    std::unique_ptr<BaseValidator> v;
    if (kind == QLatin1String("strength"))
        v = std::make_unique<StrengthValidator>();
    else if (kind == QLatin1String("band"))
        v = std::make_unique<LowMidHighValidator>();
    else
        v = std::make_unique<OutputValidator>();
    if (kind == QLatin1String("output"))
        v->setRange(-24, 24);
    else
        v->setRange(0, 100);
    return v;
}
} // namespace

class TestValidators : public QObject
{
    Q_OBJECT

private slots:
    void validate_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("state");
        // The expected state is stored as an int because the column is declared int; validate()
        // casts the returned QValidator state the same way before comparing.
        const int I = QValidator::Invalid, M = QValidator::Intermediate, A = QValidator::Acceptable;
        // A number of the right width but outside the range is Intermediate. Too many characters,
        // a sign the field does not take, or foreign characters are Invalid.
        QTest::newRow("strength above the range is intermediate") << "strength" << "150" << M;
        QTest::newRow("strength in range is acceptable") << "strength" << "80" << A;
        QTest::newRow("strength 100 is acceptable") << "strength" << "100" << A;
        QTest::newRow("strength of four digits is refused") << "strength" << "1000" << I;
        QTest::newRow("strength refuses the minus sign") << "strength" << "-5" << I;
        QTest::newRow("strength refuses letters") << "strength" << "8a" << I;
        // An empty strength is Acceptable; the fixup rows turn it into 000%.
        QTest::newRow("an empty strength counts as 0") << "strength" << "" << A;
        QTest::newRow("band refuses the minus sign") << "band" << "-5" << I;
        QTest::newRow("band above the range is intermediate") << "band" << "150" << M;
        QTest::newRow("band in range is acceptable") << "band" << "080" << A;
        // Output allows at most one decimal and a limited number of characters: -24.0 fits, while
        // 3.25 and 123456 do not.
        QTest::newRow("dB with one decimal is acceptable") << "output" << "-3.5" << A;
        QTest::newRow("dB with two decimals is refused") << "output" << "3.25" << I;
        QTest::newRow("dB of six characters is refused") << "output" << "123456" << I;
        QTest::newRow("dB above the range is intermediate") << "output" << "30" << M;
        QTest::newRow("dB at the limit is acceptable") << "output" << "-24.0" << A;
        QTest::newRow("dB with a decimal comma is acceptable") << "output" << "6,5" << A;
        // 30,5 comes out Intermediate rather than Acceptable, which shows the comma is parsed as a
        // decimal point (30.5 is above +24) and not merely let through as a character.
        QTest::newRow("dB with a decimal comma is read as a number") << "output" << "30,5" << M;
        // A lone minus sign is Acceptable, so typing a negative value never passes through an
        // Invalid state.
        QTest::newRow("a lone sign is acceptable") << "output" << "-" << A;
        QTest::newRow("dB refuses its own units") << "output" << "6dB" << I;
    }

    void validate()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(int, state);
        // validate takes the cursor position by reference; 0 is enough here because the rows check
        // only the returned state.
        int pos = 0;
        QCOMPARE(int(make(kind)->validate(input, pos)), state);
    }

    void fixup_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Each row expects the display form after fixup: clamped to the range and zero-filled to
        // three digits for strength and band, and for dB a sign, two integer digits, one decimal
        // and the unit.
        QTest::newRow("strength is clamped to 100") << "strength" << "150" << "100%";
        QTest::newRow("an empty strength is 0") << "strength" << "" << "000%";
        QTest::newRow("strength is zero-filled") << "strength" << "80" << "080%";
        QTest::newRow("strength drops the fraction") << "strength" << "80.9" << "080%";
        QTest::newRow("band is zero-filled without units") << "band" << "80" << "080";
        QTest::newRow("band is clamped to 100") << "band" << "150" << "100";
        QTest::newRow("dB is clamped to +24") << "output" << "30" << "+24.0dB";
        QTest::newRow("dB is clamped to -24") << "output" << "-30" << "-24.0dB";
        // The sign goes in front of the two zero-filled digits, so -0.5 becomes -00.5dB and keeps
        // the same seven characters as +06.0dB.
        QTest::newRow("a small negative dB counts its sign") << "output" << "-0.5" << "-00.5dB";
        QTest::newRow("a positive dB gets a plus") << "output" << "6" << "+06.0dB";
        QTest::newRow("a two-digit negative dB") << "output" << "-12.5" << "-12.5dB";
        QTest::newRow("zero is positive") << "output" << "0" << "+00.0dB";
        // Zero gets the plus sign whether it is written as 0 or as -0.
        QTest::newRow("minus zero is plain zero") << "output" << "-0" << "+00.0dB";
        QTest::newRow("a decimal comma keeps its fraction") << "output" << "6,5" << "+06.5dB";
        // Text that does not parse as a number is treated as 0.
        QTest::newRow("a text that does not parse is 0") << "output" << "+-" << "+00.0dB";
        // A field that never had focus still shows its units.
        QTest::newRow("strength reads its own units") << "strength" << "080%" << "080%";
        // Units are read back before clamping, so 150% is clamped just like 150.
        QTest::newRow("strength with units is clamped") << "strength" << "150%" << "100%";
        QTest::newRow("dB reads its own units") << "output" << "+06.0dB" << "+06.0dB";
        QTest::newRow("a negative dB reads its own units") << "output" << "-12.5dB" << "-12.5dB";
        QTest::newRow("dB with units is clamped") << "output" << "+30.0dB" << "+24.0dB";
    }

    void fixup()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // fixup rewrites the string in place; the row compares that same string afterwards.
        make(kind)->fixup(input);
        QCOMPARE(input, expected);
    }

    void stripUnits_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // stripUnits gives the bare editing form: units, a leading plus and leading zeros go, the
        // minus stays, and a decimal comma becomes a point.
        QTest::newRow("strength drops % and zeros") << "strength" << "080%" << "80";
        QTest::newRow("strength keeps a bare number") << "strength" << "80" << "80";
        QTest::newRow("band drops zeros") << "band" << "080" << "80";
        // The dB form keeps its one decimal (6.0), while strength drops any fraction, so 80.9%
        // strips to 80.
        QTest::newRow("dB drops units, plus and zeros") << "output" << "+06.0dB" << "6.0";
        QTest::newRow("dB keeps the minus") << "output" << "-00.5dB" << "-0.5";
        QTest::newRow("dB reads a decimal comma") << "output" << "6,5" << "6.5";
        QTest::newRow("strength keeps the whole number of a fraction") << "strength" << "80.9%" << "80";
    }

    void stripUnits()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        make(kind)->stripUnits(input);
        QCOMPARE(input, expected);
    }

    void step_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("expected");
        // Steps are a tenth for dB and one for strength and band. The result is the bare form,
        // without units or padding, and a value already at a range end stays there.
        QTest::newRow("dB steps up by a tenth") << "output" << "1.0" << true << "1.1";
        QTest::newRow("dB steps down by a tenth") << "output" << "1.0" << false << "0.9";
        QTest::newRow("dB stops at +24") << "output" << "24.0" << true << "24.0";
        QTest::newRow("dB stops at -24") << "output" << "-24.0" << false << "-24.0";
        QTest::newRow("dB goes below zero without padding") << "output" << "0.0" << false << "-0.1";
        // Stepping up from -0.1 gives 0.0, not -0.0.
        QTest::newRow("dB comes back to a plain zero") << "output" << "-0.1" << true << "0.0";
        QTest::newRow("dB steps from a decimal comma") << "output" << "6,5" << true << "6.6";
        QTest::newRow("strength steps by one") << "strength" << "80" << true << "81";
        QTest::newRow("strength stops at 100") << "strength" << "100" << true << "100";
        QTest::newRow("strength stops at 0") << "strength" << "0" << false << "0";
        QTest::newRow("band steps by one") << "band" << "1" << false << "0";
        // A step may start from the unit form a field shows before it gets focus: 080% steps up to
        // 81 and down to 79.
        QTest::newRow("strength steps from its unit form") << "strength" << "080%" << true << "81";
        QTest::newRow("strength steps down from its unit form") << "strength" << "080%" << false << "79";
        QTest::newRow("band steps from its zero-filled form") << "band" << "080" << true << "81";
        QTest::newRow("dB steps from its unit form") << "output" << "+06.0dB" << true << "6.1";
        QTest::newRow("dB steps down from a negative unit form") << "output" << "-12.5dB" << false << "-12.6";
    }

    void step()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(bool, up);
        QFETCH(QString, expected);
        // One validator serves the whole row; stepUp and stepDown rewrite input in place.
        auto v = make(kind);
        if (up)
            v->stepUp(input);
        else
            v->stepDown(input);
        QCOMPARE(input, expected);
    }

    // Before setRange both limits are 0, so even 12 lies above the maximum and is only
    // Intermediate. Every validator therefore needs its range before use, as make() gives it.
    void rangeStartsEmpty()
    {
        OutputValidator v;
        QCOMPARE(v.minimum(), 0.0);
        QCOMPARE(v.maximum(), 0.0);
        QString t = QStringLiteral("12");
        int pos = 0;
        QCOMPARE(v.validate(t, pos), QValidator::Intermediate);
    }
};

// The validators need no QApplication, so the test runs without one.
QTEST_APPLESS_MAIN(TestValidators)
#include "tst_validators.moc"
