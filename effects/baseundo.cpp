/*
 * Unregisters this object from the undo manager singleton when it is destroyed.
 */
#include "effects/baseundo.h"

#include "effects/undomanager.h"

BaseUndo::~BaseUndo()
{
    UndoManager::instance()->removeTarget(this);
}
