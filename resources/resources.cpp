/*
 * Registers the skin resources, then the fonts, and returns the fonts' result.
 */
#include "resources/resources.h"

#include <QtGlobal>

static void initSkinQrc()
{
    Q_INIT_RESOURCE(skin);
}

bool Resources::init()
{
    initSkinQrc();
    return initFonts();
}
