#pragma once

#include <cstdint>
#include <vector>

// An object whose changes can be undone. It pushes snapshots of its previous state to
// the UndoManager; on undo or redo the manager hands a snapshot back to restoreState().
// The destructor removes every entry that targets this object, so no entry outlives it.
class BaseUndo
{
public:
    virtual ~BaseUndo();

    // Swaps `state` with the object's current state: pushes the current state under the
    // same name (UndoManager::FromUndo when isUndo, else FromRedo) and applies `state`.
    virtual void restoreState(std::vector<uint8_t> state, bool isUndo) = 0;
};
