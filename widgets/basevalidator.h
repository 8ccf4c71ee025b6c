#pragma once

#include <QValidator>

// The validators of the numeric fields (FancyLineEdit). A field shows the bare number
// while it has focus (80, 6.0) and the number with its units otherwise (080%, +06.0dB);
// fixup() writes the unit form of the clamped value, stripUnits() the bare form.
// Every parse reads "," as ".", so "6,5" is six and a half, not 0. Text that does not
// parse reads as 0.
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

    // The text as a number, "," read as "."; 0 when it does not parse.
    static double toNumber(const QString &text);

protected:
    // Shared by the percentage validators: digits only, at most three; out of range is
    // Intermediate.
    State validateDigits(const QString &input) const;
    // The integer value of `text` plus `delta`, clamped, as a plain integer.
    void stepInteger(QString &text, int delta) const;

    double minimumValue = 0;
    double maximumValue = 0;
};
