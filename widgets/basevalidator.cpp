/*
 * Shared parsing and range handling of the numeric-field validators; subclasses build validate,
 * fixup and stepping on toNumber, validateDigits and stepInteger.
 */
#include "widgets/basevalidator.h"

#include <QRegularExpression>
#include <QtMath>

#include <climits>
#include <cmath>

BaseValidator::BaseValidator(QObject *parent) : QValidator(parent) {}

BaseValidator::~BaseValidator() = default;

void BaseValidator::setRange(double minimum, double maximum)
{
    minimumValue = minimum;
    maximumValue = maximum;
}

double BaseValidator::toNumber(const QString &text)
{
    QString t = text.trimmed();
    if (t.endsWith(QLatin1String("dB")))
        t.chop(2);
    else if (t.endsWith(QLatin1Char('%')))
        t.chop(1);
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t.toDouble();
}

int BaseValidator::toInteger(const QString &text)
{
    // Clamped before the conversion because converting a double outside the int range to int is
    // undefined; truncation goes toward zero, so "6,9" gives 6 and "-2.5" gives -2.
    return int(std::trunc(qBound(double(INT_MIN), toNumber(text), double(INT_MAX))));
}

QValidator::State BaseValidator::validateDigits(const QString &input) const
{
    static const QRegularExpression nonDigit(QStringLiteral("[^0-9]"));
    // More than three digits can never be a percentage, so the edit is refused outright rather
    // than left Intermediate.
    if (nonDigit.match(input).hasMatch() || input.length() > 3)
        return Invalid;
    const int v = input.toInt(); // the empty text counts as 0
    return v < minimumValue || v > maximumValue ? Intermediate : Acceptable;
}

void BaseValidator::stepInteger(QString &text, int delta) const
{
    // The sum is clamped before it is written, e.g. "080%" stepped by +1 in 0 to 100 gives "81",
    // and "100" stepped up stays "100".
    const double v = qBound(minimumValue, double(toInteger(text)) + delta, maximumValue);
    text = QString::number(int(v));
}
