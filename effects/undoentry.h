#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class BaseUndo;

// One element of the undo and redo stacks. A null target marks a group boundary
// (its state is empty).
class UndoEntry
{
public:
    BaseUndo *target = nullptr;
    QString name;
    std::vector<uint8_t> state;
};
