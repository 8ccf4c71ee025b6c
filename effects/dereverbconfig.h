#pragma once

#include <QString>

#include <vector>

// One row of a per-band setting table; only the default is read.
struct BandParamRow
{
    QString name;
    float defaultValue;
    float minimum;
    float maximum;
};

// "Ratio 1".."Ratio 9": per-band expander ratios in thousandths.
const std::vector<BandParamRow> &ratioBandTable();
// "Volume 1".."Volume 9": per-band merge volumes.
const std::vector<BandParamRow> &volumeBandTable();
// The dereverberation bands' centres, 80 Hz to 16 kHz.
const std::vector<float> &bandCentreFrequencies();

// The settings block that an echo unit holds and copies into each DereverbEngine.
struct DereverbConfig
{
    float shortTime = 40.0f; // ms, fast envelope
    float longTime = 400.0f; // ms, slow envelope
    // Effect amount x of DereverbEngine::strengthToBandFactors (1 leaves the sound alone).
    float amount = 0.2f;
    float lowCut = 0.0f;
    float lowWeight = 0.0f;
    float midWeight = 0.0f;
    float highWeight = 0.0f;
    std::vector<float> bandFactors; // derived
    std::vector<float> ratios = defaultRatios();
    std::vector<float> mergeGains; // derived
    std::vector<float> volumes = defaultVolumes();
    std::vector<float> bandWeights; // derived

    // The ratio table's defaults / 1000, and the volume table's defaults.
    static std::vector<float> defaultRatios();
    static std::vector<float> defaultVolumes();
};
