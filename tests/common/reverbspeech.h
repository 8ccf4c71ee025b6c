#pragma once

#include <vector>

// Reverberant speech for the echo units' tests: words with 250 ms gaps spoken by
// espeak-ng, then put in a medium room by sox (its default reverberance), so that the
// gaps fill with the words' tails; and the measure of what a unit did to the gaps and to
// the onsets.
namespace ReverbSpeech {

// The dry words and the reverberant words, mono floats at 44.1 kHz, equally aligned.
// False when a fixture could not be made (the reason is in the test log).
bool make(std::vector<float> *direct, std::vector<float> *reverberant);

struct Effect
{
    int gaps = 0;
    double gapDb = 0.0;   // output against input energy in the gaps between words
    double onsetDb = 0.0; // the same over the first 30 ms of every word after a gap
};

// Cuts the direct sound into 10 ms frames, silent below -50 dB of its loudest frame. A
// gap is a run of at least 8 silent frames, its first 20 ms left out (the word's own
// release); an onset is the first 30 ms of sound after a gap. `out` is read `delay`
// samples later than `in`.
Effect measure(const std::vector<float> &direct, const std::vector<float> &in,
               const std::vector<float> &out, int delay);

} // namespace ReverbSpeech
