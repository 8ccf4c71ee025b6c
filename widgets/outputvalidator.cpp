/*
 * Checks and formats the output gain entry, in dB with one decimal, for the BaseValidator
 * interface. validate screens the characters, the length and the decimals while the user types.
 * fixup clamps the value and writes the signed, zero-padded form with units. stripUnits and the
 * step methods write the bare number.
 */
#include "widgets/outputvalidator.h"

#include <QRegularExpression>
#include <QtMath>

#include <cmath>

OutputValidator::OutputValidator(QObject *parent) : BaseValidator(parent) {}

QValidator::State OutputValidator::validate(QString &input, int &) const
{
    static const QRegularExpression foreign(QStringLiteral("[^0-9\\.\\,\\-\\+]"));
    if (foreign.match(input).hasMatch())
        return Invalid;
    const int n = input.length();
    // An empty entry, or a single sign or digit, is accepted as it stands.
    if (n <= 1)
        return Acceptable;
    // One decimal at most: a separator may not stand before the last two characters.
    const int dot = input.indexOf(QLatin1Char('.'));
    const int comma = input.indexOf(QLatin1Char(','));
    // Five characters fit "-24.5"; "1.25" fails because its dot sits before the last two
    // characters.
    if ((dot >= 0 && dot < n - 2) || (comma >= 0 && comma < n - 2) || n > 5)
        return Invalid;
    const double v = toNumber(input);
    // Out-of-range numbers stay Intermediate so typing can go on; fixup clamps them.
    return v < minimumValue || v > maximumValue ? Intermediate : Acceptable;
}

void OutputValidator::fixup(QString &input) const
{
    double v = qBound(minimumValue, toNumber(input), maximumValue);
    if (v == 0)
        v = 0; // no "-0.0"
    // The width of 5 for negatives counts the sign: -3.5 becomes "-03.5", and 6 becomes "06.0" and
    // then "+06.0dB".
    const QString number = QStringLiteral("%1").arg(v, v < 0 ? 5 : 4, 'f', 1, QLatin1Char('0'));
    input = (v >= 0 ? QStringLiteral("+") : QString()) + number + QStringLiteral("dB");
}

void OutputValidator::stripUnits(QString &text) const
{
    text = QString::number(toNumber(text), 'f', 1);
}

void OutputValidator::step(QString &text, double delta) const
{
    // Rounded to the tenth so that 0.1 steps never write "-0.0".
    double v = std::round(qBound(minimumValue, toNumber(text) + delta, maximumValue) * 10) / 10;
    if (v == 0)
        v = 0;
    text = QString::number(v, 'f', 1);
}

void OutputValidator::stepUp(QString &text) const
{
    step(text, 0.1);
}

void OutputValidator::stepDown(QString &text) const
{
    step(text, -0.1);
}
