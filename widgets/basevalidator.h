#pragma once

#include <QValidator>

// The validators of the numeric fields (FancyLineEdit). A field shows the bare number
// while it has focus (80, 6.0) and the number with its units otherwise (080%, +06.0dB);
// fixup() writes the unit form of the clamped value, stripUnits() the bare form.
// Every operation reads either form: a trailing unit ("%", "dB") is dropped before the
// number is parsed, and "," reads as ".", so "6,5" is six and a half, not 0. Text that
// does not parse reads as 0.
class BaseValidator : public QValidator
{
public:
    explicit BaseValidator(QObject *parent = nullptr);
    ~BaseValidator() override;

    State validate(QString &input, int &pos) const override = 0;
    void fixup(QString &input) const override = 0;
    virtual void stripUnits(QString &text) const = 0;
    virtual void stepUp(QString &text) const = 0;
    virtual void stepDown(QString &text) const = 0;
    virtual void setRange(double minimum, double maximum);

    double minimum() const { return minimumValue; }
    double maximum() const { return maximumValue; }

    // The text as a number, without the unit that the field shows after it ("%" or
    // "dB"), "," read as "."; 0 when it does not parse.
    static double toNumber(const QString &text);

protected:
    // Shared by the percentage validators: digits only, at most three; out of range is
    // Intermediate.
    State validateDigits(const QString &input) const;
    // The integer part of `text`'s number plus `delta`, clamped, as a plain integer.
    void stepInteger(QString &text, int delta) const;
    // The integer part of `text`'s number (within the int range).
    static int toInteger(const QString &text);

    double minimumValue = 0;
    double maximumValue = 0;
};
