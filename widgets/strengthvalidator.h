#pragma once

#include "widgets/basevalidator.h"

// A percentage: up to three digits while typing, "080%" with units.
class StrengthValidator : public BaseValidator
{
public:
    explicit StrengthValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    void stripUnits(QString &text) const override;
    void stepUp(QString &text) const override;
    void stepDown(QString &text) const override;
};
