#pragma once

class AUBase;
class QWidget;

// The effect editor panels, as the units hand them out for property 65000.
namespace EditorPanels {

// Makes the units answer 65000 with their panel. Once at start-up, on the GUI thread,
// by every program that shows editors.
void registerCreator();

// A new parentless panel bound to `unit`, owned by the caller; null for a unit that has
// no editor.
QWidget *create(AUBase *unit);

} // namespace EditorPanels
