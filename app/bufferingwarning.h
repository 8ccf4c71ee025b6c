#pragma once

#include <QString>

#include <cstdint>

// The "Buffering audio" warning: shown when the effect chain fills its buffers so slowly
// that filling them whole would take more than a second at the pace measured between the
// first report after arming and the next one that has moved on; hidden again once they
// are full (progress above 1) or playback stops (reset()). The decision is taken once per
// measurement. Plain values, so that a series of reports can be replayed at any pace.
class BufferingWarning
{
public:
    // A progress report (share of the buffers filled since the last start) at `ms` on a
    // monotonic clock. Reports that are not above 1 count only while `active` (the preview
    // plays and no export runs). True when the value and text were updated; the
    // visibility may change with any report.
    bool report(double progress, int64_t ms, bool active);
    // Hidden and armed: the next active report starts a new measurement.
    void reset();

    bool visible() const { return visible_; }
    // The bar's value (progress x 1000) and the label's text ("%1%").
    int value() const { return value_; }
    QString text() const { return text_; }

private:
    bool armed_ = true;
    bool measuring_ = false;
    double startProgress_ = 0;
    int64_t startMs_ = 0;
    bool visible_ = false;
    int value_ = 0;
    QString text_;
};
