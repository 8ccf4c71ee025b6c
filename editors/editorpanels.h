#pragma once

class AUBase;
class EffectView;
class QString;
class QWidget;

// The effect editor panels, as the units hand them out for property 65000.
namespace EditorPanels {

// Makes the units answer 65000 with their panel. Once at start-up, on the GUI thread,
// by every program that shows editors.
void registerCreator();

// A new parentless panel bound to `unit`, owned by the caller; null for a unit that has
// no editor.
QWidget *create(AUBase *unit);

// A new parentless panel for the unit named `unitName` ("Gustwane", "Hushwell", ...),
// not yet bound; null for a name without an editor.
EffectView *newPanel(const QString &unitName);

} // namespace EditorPanels
