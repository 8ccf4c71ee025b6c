#include "app/bufferingwarning.h"

bool BufferingWarning::report(double progress, int64_t ms, bool active)
{
    if (progress > 1) {
        reset();
        return false;
    }
    if (!active)
        return false;
    if (measuring_ && progress - startProgress_ > 0.001) {
        // Seconds that the whole buffer would take at this pace.
        if (double(ms - startMs_) / (progress - startProgress_) / 1000 > 1)
            visible_ = true;
        measuring_ = false;
    }
    if (armed_) {
        measuring_ = true;
        startMs_ = ms;
        startProgress_ = progress;
        armed_ = false;
    }
    value_ = int(progress * 1000);
    text_ = QStringLiteral("%1%").arg(int(progress * 100));
    return true;
}

void BufferingWarning::reset()
{
    visible_ = false;
    armed_ = true;
    // A measurement left open would time the pause or the seek that came between.
    measuring_ = false;
}
