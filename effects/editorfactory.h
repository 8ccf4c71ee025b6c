#pragma once

class AUBase;
class QWidget;

// Creates the editor panel of a unit (property 65000). The editors library registers
// the creator at start-up; until then, and for units it does not know, the answer is null.
// GUI thread only.
class EditorFactory
{
public:
    typedef QWidget *(*Creator)(AUBase *unit);

    static void setCreator(Creator creator);
    // A new parentless panel bound to `unit`, owned by the caller; or null.
    static QWidget *create(AUBase *unit);
};
