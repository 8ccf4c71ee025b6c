/*
 * Maps an effect unit's name to a constructor for its editor panel, and lets the editor factory
 * hand out panels built that way. newPanel scans a fixed table, comparing the name against each
 * editor table's unitName; create builds a panel through it and binds it with setAudioUnit before
 * returning it.
 */
#include "editors/editorpanels.h"

#include "editors/clothmuteview.h"
#include "editors/gainsteadyview.h"
#include "editors/gustwaneview.h"
#include "editors/hushwellview.h"
#include "editors/plosivexview.h"
#include "editors/reverbaneview.h"
#include "editors/reverbaneviewai.h"
#include "effects/aubase.h"
#include "effects/editorfactory.h"

namespace EditorPanels {

namespace {

template<typename View>
EffectView *make()
{
    return new View;
}

struct Editor {
    const EditorTable *table;
    EffectView *(*make)();
};

// Scanned in order and the first match wins; the seven unit names all differ, so only one entry
// can match a given name.
const Editor editors[] = {{&EditorTables::gustwane, &make<GustwaneView>},
                          {&EditorTables::plosivex, &make<PlosivexView>},
                          {&EditorTables::clothmute, &make<ClothmuteView>},
                          {&EditorTables::reverbaneAI, &make<ReverbaneViewAI>},
                          {&EditorTables::hushwell, &make<HushwellView>},
                          {&EditorTables::reverbane, &make<ReverbaneView>},
                          {&EditorTables::gainsteady, &make<GainsteadyView>}};

} // namespace

void registerCreator()
{
    EditorFactory::setCreator(&create);
}

EffectView *newPanel(const QString &unitName)
{
    for (const Editor &e : editors)
        if (unitName == QLatin1String(e.table->unitName))
            return e.make();
    return nullptr;
}

QWidget *create(AUBase *unit)
{
    // An unknown name gives null, which is returned unbound; a found panel is bound here, so the
    // caller only ever sees bound panels.
    EffectView *view = newPanel(unit->name());
    if (view)
        view->setAudioUnit(unit);
    return view;
}

} // namespace EditorPanels
