#pragma once

#include <QLineEdit>

class BaseValidator;

// The frameless numeric readout under the knobs and sliders. Its validator (a
// BaseValidator, set by the owner with setValidator) gives the two forms of its text:
// bare while focused (80, 6.0), with units otherwise (080%, +06.0dB). Up and Down step
// the number. The owner reads value() on editingFinished, which comes once per finished
// edit: from QLineEdit for an acceptable entry, from the field itself for an entry out of
// range, which leaving the field clamps (the bare clamped number is in the field while
// the signal runs, the units follow).
class FancyLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit FancyLineEdit(QWidget *parent = nullptr);

    // The number shown, in either form; 0 when it does not parse.
    float value() const;
    // Writes v in the form that suits the focus (bare while focused); emits nothing of
    // the field's own.
    void setValue(float v);
    // Rebuilds the style sheet with the background image `imagePath` and the selection
    // colour `selectionColour` (six hex digits without "#").
    void setAppearance(const QString &imagePath, const QString &selectionColour);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    const BaseValidator *baseValidator() const;

    bool finished = false; // editingFinished came during the current focus-out
};
