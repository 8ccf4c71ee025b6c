/*
 * Builds the nine-row default tables for the per-band ratio and volume settings once, on first
 * use, and derives from them the default vectors a DereverbConfig starts with.
 */
#include "effects/dereverbconfig.h"

namespace {

std::vector<BandParamRow> table(const QString &prefix, std::initializer_list<float> defaults,
                                float minimum, float maximum)
{
    std::vector<BandParamRow> rows;
    int i = 1;
    // Names are numbered from 1 in list order; every row shares the same range.
    for (float d : defaults)
        rows.push_back({prefix + QString::number(i++), d, minimum, maximum});
    return rows;
}

} // namespace

const std::vector<BandParamRow> &ratioBandTable()
{
    static const std::vector<BandParamRow> rows =
        table(QStringLiteral("Ratio "), {800, 800, 767, 588, 588, 588, 588, 767, 800}, 1, 1000);
    return rows;
}

const std::vector<BandParamRow> &volumeBandTable()
{
    static const std::vector<BandParamRow> rows =
        table(QStringLiteral("Volume "), {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 1);
    return rows;
}

const std::vector<float> &bandCentreFrequencies()
{
    // Nine centres, one per row of the two tables.
    static const std::vector<float> centres = {80, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    return centres;
}

std::vector<float> DereverbConfig::defaultRatios()
{
    std::vector<float> v;
    for (const BandParamRow &row : ratioBandTable())
        v.push_back(row.defaultValue / 1000.0f);
    return v;
}

std::vector<float> DereverbConfig::defaultVolumes()
{
    std::vector<float> v;
    for (const BandParamRow &row : volumeBandTable())
        v.push_back(row.defaultValue);
    return v;
}
