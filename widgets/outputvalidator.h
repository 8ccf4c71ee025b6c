#pragma once

#include "widgets/basevalidator.h"

// A gain in dB with one decimal: "+06.0dB" with units, "6.0" bare.
class OutputValidator : public BaseValidator
{
public:
    explicit OutputValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    void stripUnits(QString &text) const override;
    void stepUp(QString &text) const override;
    void stepDown(QString &text) const override;

private:
    void step(QString &text, double delta) const;
};
