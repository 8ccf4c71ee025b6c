#pragma once

#include <QByteArray>

// A unit's before/after waveform: equally many 32-bit float mono samples in `input` and
// `output`, oldest first. The answer of the waveforms property; the caller deletes it.
struct WaveformPair
{
    QByteArray input;
    QByteArray output;
};
