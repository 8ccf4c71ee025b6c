#pragma once

#include "effects/baseundo.h"

#include <QWidget>

class Ui_OutputGainWidget;

// The main window's master output gain strip: a vertical image slider from -24 to +24 dB
// in tenths of a dB, its scale and a typed field. Every user change (a slider move or a
// finished entry) is undoable under "Main output gain change" (quick runs of changes
// merge into one step) and reported by valueChanged; setGain changes the strip silently.
class OutputGainWidget : public QWidget, public BaseUndo
{
    Q_OBJECT

public:
    explicit OutputGainWidget(QWidget *parent = nullptr);
    ~OutputGainWidget() override;

    // No signal, no undo entry (the main window resets the gain to 0 dB on import).
    void setGain(float db);
    void setControlsEnabled(bool enabled);

    // Undo state: the gain in dB as a 32-bit float.
    void restoreState(std::vector<uint8_t> state, bool isUndo) override;

signals:
    void valueChanged(float value);

private slots:
    void on_sliderGain_actionTriggered(int action);
    void outputFieldChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void pushGain(float db, int mode);

    Ui_OutputGainWidget *ui;
};
