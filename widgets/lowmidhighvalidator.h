#pragma once

#include "widgets/basevalidator.h"

// A band percentage: typed and stepped as StrengthValidator, shown without units ("080").
class LowMidHighValidator : public BaseValidator
{
public:
    explicit LowMidHighValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    void stripUnits(QString &text) const override;
    void stepUp(QString &text) const override;
    void stepDown(QString &text) const override;
};
