/*
 * Keeps the creator in an atomic function pointer; create() calls it when set and returns null
 * otherwise.
 */
#include "effects/editorfactory.h"

#include <atomic>

namespace {

std::atomic<EditorFactory::Creator> creator{nullptr};

} // namespace

void EditorFactory::setCreator(Creator c)
{
    creator.store(c);
}

QWidget *EditorFactory::create(AUBase *unit)
{
    const Creator c = creator.load();
    return c ? c(unit) : nullptr;
}
