/*
 * Keeps both stacks as deques and moves snapshots between them. push routes each entry by its
 * mode, and apply pops one entry or one marker-bracketed group and calls restoreState on each
 * target. The restored targets push their mirror entries back through push, and the lastPush_
 * timer decides whether consecutive NewAction pushes coalesce.
 */
#include "effects/undomanager.h"

#include "effects/baseundo.h"

#include <algorithm>

namespace {

constexpr qint64 MergeWindowMs = 500;

} // namespace

UndoManager *UndoManager::instance()
{
    // Never destroyed: BaseUndo destructors of static objects may still call in.
    static UndoManager *manager = new UndoManager;
    return manager;
}

UndoManager::UndoManager()
{
    lastPush_.start();
}

void UndoManager::push(BaseUndo *target, const QString &name,
                       const std::vector<uint8_t> &state, int mode)
{
    // Only a NewAction with a target can merge; markers and mirror entries are always stored.
    if (mode == NewAction && !undoStack_.empty() && target) {
        const UndoEntry &top = undoStack_.back();
        if (top.target == target && top.state.size() == state.size() && top.name == name
            && lastPush_.isValid()) {
            // Every dropped push restarts the timer, so a run lasts while gaps stay short.
            if (lastPush_.restart() < MergeWindowMs)
                return;
        }
    }
    UndoEntry entry{target, name, state};
    if (mode == FromUndo) {
        redoStack_.push_back(std::move(entry));
        lastPush_.invalidate();
        return;
    }
    undoStack_.push_back(std::move(entry));
    lastPush_.restart();
    if (mode == NewAction)
        redoStack_.clear();
}

void UndoManager::beginGroup(const QString &name)
{
    if (name.isEmpty())
        return;
    undoStack_.push_back(UndoEntry{nullptr, name, {}});
    lastPush_.restart();
    redoStack_.clear();
    openGroup_ = name;
}

void UndoManager::endGroup()
{
    if (openGroup_.isEmpty())
        return;
    undoStack_.push_back(UndoEntry{nullptr, openGroup_, {}});
    lastPush_.restart();
    redoStack_.clear();
    openGroup_.clear();
}

void UndoManager::undo()
{
    apply(undoStack_, true);
}

void UndoManager::redo()
{
    apply(redoStack_, false);
}

void UndoManager::pushMarker(const QString &name, int mode)
{
    push(nullptr, name, {}, mode);
}

void UndoManager::apply(std::deque<UndoEntry> &stack, bool isUndo)
{
    if (stack.empty())
        return;
    const int mirrorMode = isUndo ? FromUndo : FromRedo;
    UndoEntry entry = std::move(stack.back());
    stack.pop_back();
    if (entry.target) {
        entry.target->restoreState(entry.state, isUndo);
        return;
    }
    // A lone marker with nothing below it is dropped and not mirrored.
    if (stack.empty())
        return;
    // The mirror is a marker, then whatever the targets push with mirrorMode while being restored,
    // then a second marker. Because entries come off newest first, the other side later restores
    // them in their original order.
    pushMarker(entry.name, mirrorMode);
    while (!stack.empty()) {
        UndoEntry inner = std::move(stack.back());
        stack.pop_back();
        if (!inner.target)
            break;
        inner.target->restoreState(inner.state, isUndo);
    }
    pushMarker(entry.name, mirrorMode);
}

QStringList UndoManager::names(bool undoSide) const
{
    const std::deque<UndoEntry> &stack = undoSide ? undoStack_ : redoStack_;
    QStringList result;
    bool inGroup = false;
    for (const UndoEntry &entry : stack) {
        // Markers toggle inGroup, so only the opening marker's name is listed. Example: [a, M, b,
        // c, M, d] gives a, M, d.
        if (!inGroup)
            result << entry.name;
        if (!entry.target)
            inGroup = !inGroup;
    }
    return result;
}

void UndoManager::clear()
{
    undoStack_.clear();
    redoStack_.clear();
    openGroup_.clear();
}

void UndoManager::removeTarget(BaseUndo *target)
{
    if (!target)
        return;
    // Markers survive, so a group whose entries all went leaves two adjacent markers, which apply
    // then mirrors as an empty group.
    auto targets = [target](const UndoEntry &e) { return e.target == target; };
    undoStack_.erase(std::remove_if(undoStack_.begin(), undoStack_.end(), targets),
                     undoStack_.end());
    redoStack_.erase(std::remove_if(redoStack_.begin(), redoStack_.end(), targets),
                     redoStack_.end());
}
