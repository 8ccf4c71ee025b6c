#include "editors/editorpanels.h"

#include "editors/editortable.h"
#include "editors/effectview.h"
#include "effects/aubase.h"
#include "effects/editorfactory.h"

namespace EditorPanels {

void registerCreator()
{
    EditorFactory::setCreator(&create);
}

QWidget *create(AUBase *unit)
{
    static const EditorTable *const tables[] = {&EditorTables::gustwane, &EditorTables::plosivex,
                                                &EditorTables::clothmute};
    AUViewBase *view = nullptr;
    for (const EditorTable *table : tables)
        if (unit->name() == QLatin1String(table->unitName))
            view = new EffectView(*table);
    if (view)
        view->setAudioUnit(unit);
    return view;
}

} // namespace EditorPanels
