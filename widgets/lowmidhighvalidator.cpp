#include "widgets/lowmidhighvalidator.h"

#include <QtMath>

LowMidHighValidator::LowMidHighValidator(QObject *parent) : BaseValidator(parent) {}

QValidator::State LowMidHighValidator::validate(QString &input, int &) const
{
    return validateDigits(input);
}

void LowMidHighValidator::fixup(QString &input) const
{
    const double v = qBound(minimumValue, double(int(input.toFloat())), maximumValue);
    input = QStringLiteral("%1").arg(int(v), 3, 10, QLatin1Char('0'));
}

void LowMidHighValidator::stripUnits(QString &text) const
{
    text = QString::number(text.toInt());
}

void LowMidHighValidator::stepUp(QString &text) const
{
    stepInteger(text, 1);
}

void LowMidHighValidator::stepDown(QString &text) const
{
    stepInteger(text, -1);
}
