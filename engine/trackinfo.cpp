/*
 * Tests a track's disposition for FFmpeg's attached-picture bit.
 */
#include "engine/trackinfo.h"

extern "C" {
#include <libavformat/avformat.h>
}

bool TrackInfo::isAttachedPicture() const
{
    return (disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}
