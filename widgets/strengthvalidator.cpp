/*
 * Checks and formats a percentage entry, using BaseValidator's helpers for the typing checks and
 * for integer stepping.
 */
#include "widgets/strengthvalidator.h"

#include <QtMath>

StrengthValidator::StrengthValidator(QObject *parent) : BaseValidator(parent) {}

QValidator::State StrengthValidator::validate(QString &input, int &) const
{
    return validateDigits(input);
}

void StrengthValidator::fixup(QString &input) const
{
    const double v = qBound(minimumValue, toNumber(input), maximumValue);
    // int(v) truncates: 79.9 stays within range and is written as "079%".
    input = QStringLiteral("%1%").arg(int(v), 3, 10, QLatin1Char('0'));
}

void StrengthValidator::stripUnits(QString &text) const
{
    text = QString::number(toInteger(text));
}

void StrengthValidator::stepUp(QString &text) const
{
    stepInteger(text, 1);
}

void StrengthValidator::stepDown(QString &text) const
{
    stepInteger(text, -1);
}
