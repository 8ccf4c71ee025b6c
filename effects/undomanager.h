#pragma once

#include "effects/undoentry.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <deque>

// The process-wide history of user changes: one undo and one redo stack of named
// snapshots, newest at the back.
//
// Coalescing: a new action (mode NewAction) whose target, name and state size equal
// those of the newest undo entry, arriving less than 500 ms after the previous push, is
// dropped, so one undo returns to the value before the whole run of quick changes. A
// push from undo invalidates the timer: the first change after an undo never merges.
//
// Groups bracket several changes under one name with two markers (null target).
// Undoing a group restores its entries newest first in one call and mirrors the group
// onto the redo stack, so redoing it replays the changes in their original order.
//
// Threads: GUI thread only; there is no lock. Created on first use, never destroyed.
class UndoManager
{
public:
    enum Mode {
        NewAction = 0, // a user change: may coalesce, clears the redo stack
        FromRedo = 1,  // the mirror entry pushed while redoing: goes to the undo stack
        FromUndo = 2   // the mirror entry pushed while undoing: goes to the redo stack
    };

    static UndoManager *instance();

    void push(BaseUndo *target, const QString &name, const std::vector<uint8_t> &state,
              int mode);
    // An empty name is ignored. Groups do not nest.
    void beginGroup(const QString &name);
    void endGroup();

    void undo();
    void redo();

    // One name per single entry or per group of the chosen stack, oldest first.
    QStringList names(bool undoSide) const;
    // Empties both stacks and forgets the open group.
    void clear();
    // Erases every entry of both stacks that targets `target`; group markers stay.
    void removeTarget(BaseUndo *target);

    const std::deque<UndoEntry> &undoEntries() const { return undoStack_; }
    const std::deque<UndoEntry> &redoEntries() const { return redoStack_; }

private:
    UndoManager();
    void apply(std::deque<UndoEntry> &stack, bool isUndo);
    void pushMarker(const QString &name, int mode);

    std::deque<UndoEntry> undoStack_;
    std::deque<UndoEntry> redoStack_;
    QElapsedTimer lastPush_;
    QString openGroup_;
};
