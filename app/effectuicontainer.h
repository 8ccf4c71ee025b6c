#pragma once

#include <QWidget>

class AUViewWrapper;
class FilterAudioUnit;
class Ui_EffectUIContainer;

// One effect row of the main window: an on/off button, an editor button, the effect's
// title and a strength slider with its field, bound to one effect node of the preview
// processor. The row talks to the node's unit only through parameters 0 (On/Off) and 1
// (Strength), writing as their sender, and property 65000 (the editor panel).
//
// The two buttons show only while the pointer is over a bound row. The enabled state
// follows the mode the main window passes (0 idle, 1 playing, 2 exporting) and the unit's
// On/Off; every parameter change of the unit refreshes it. The row's own strength changes
// do not move its controls back; another sender's (the editor, undo) do.
//
// The editor window is created on the first editor-button press of a binding, parented to
// the row's parent widget, owned by the row and released when the row is rebound,
// unbound or destroyed; closing it only hides it. GUI thread only.
class EffectUIContainer : public QWidget
{
    Q_OBJECT

public:
    explicit EffectUIContainer(QWidget *parent = nullptr);
    ~EffectUIContainer() override;

    // Once, right after construction: the skin folder under ":/main/" that colours the
    // slider, the title, the strength range and value.
    void setup(const QString &skinFolder, const QString &title, int min, int max, int value);
    // Binds the row to `node` (not owned) or, with null, unbinds it; an open editor
    // window is closed and released. The enabled state is left to the caller's refresh.
    void setUnit(FilterAudioUnit *node);
    void setMode(int mode);
    // Moves the slider and the field without touching the unit.
    void setStrength(int value);
    void updateEnabled();
    // The floating editor window of the current binding; null until the editor button
    // first opened it.
    AUViewWrapper *editorWindow() const { return editor; }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private slots:
    void on_btnOnOff_clicked();
    void on_btnEffectUI_clicked();
    void on_sliderStrength_actionTriggered(int action);
    void on_editStrength_editingFinished();
    void onEffectParamChanged(int paramIndex, float value, void *sender);

private:
    Ui_EffectUIContainer *ui;
    FilterAudioUnit *unit = nullptr;
    AUViewWrapper *editor = nullptr; // owned
    int mode = 0;
};
