#include "widgets/strengthvalidator.h"

#include <QtMath>

StrengthValidator::StrengthValidator(QObject *parent) : BaseValidator(parent) {}

QValidator::State StrengthValidator::validate(QString &input, int &) const
{
    return validateDigits(input);
}

void StrengthValidator::fixup(QString &input) const
{
    const double v = qBound(minimumValue, double(input.toFloat()), maximumValue);
    input = QStringLiteral("%1%").arg(int(v), 3, 10, QLatin1Char('0'));
}

void StrengthValidator::stripUnits(QString &text) const
{
    const int percent = text.lastIndexOf(QLatin1Char('%'));
    if (percent >= 0)
        text.truncate(percent);
    text = QString::number(text.toInt());
}

void StrengthValidator::stepUp(QString &text) const
{
    stepInteger(text, 1);
}

void StrengthValidator::stepDown(QString &text) const
{
    stepInteger(text, -1);
}
