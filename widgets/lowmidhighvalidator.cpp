/*
 * Accepts band percentages typed as digits only. fixup clamps the integer between the inherited
 * minimum and maximum and writes it zero-padded to three places, and the steps move it by one.
 */
#include "widgets/lowmidhighvalidator.h"

#include <QtMath>

LowMidHighValidator::LowMidHighValidator(QObject *parent) : BaseValidator(parent) {}

QValidator::State LowMidHighValidator::validate(QString &input, int &) const
{
    return validateDigits(input);
}

void LowMidHighValidator::fixup(QString &input) const
{
    const double v = qBound(minimumValue, double(toInteger(input)), maximumValue);
    // For example, 7 becomes "007"; a value wider than three digits is padded to nothing and kept
    // whole.
    input = QStringLiteral("%1").arg(int(v), 3, 10, QLatin1Char('0'));
}

void LowMidHighValidator::stripUnits(QString &text) const
{
    text = QString::number(toInteger(text));
}

void LowMidHighValidator::stepUp(QString &text) const
{
    stepInteger(text, 1);
}

void LowMidHighValidator::stepDown(QString &text) const
{
    stepInteger(text, -1);
}
