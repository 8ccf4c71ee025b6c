/*
 * Encodes and decodes the preset bytes. encode writes the version and then the layout's fields in
 * order, stopping after output for the level layout. decode checks the length and version and
 * reads every value before judging any. It refuses non-finite values and clamps the rest. For the
 * noise layout it also bounds the model length and tries the model on a scratch noise model before
 * reporting Decoded.
 */
#include "editors/presetfile.h"

#include "effects/noisemodel.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace PresetFile {

namespace {

constexpr int Version = 1;
constexpr int EffectBytes = 24;
constexpr int NoiseBytes = 28;
constexpr int LevelBytes = 12;
constexpr unsigned ModelFrameLength = 2048;

void putInt(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// The float's bit pattern is copied rather than converted, so it is written exactly, NaN and
// infinity included.
void putFloat(QByteArray &out, float v)
{
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    putInt(out, bits);
}

quint32 intAt(const QByteArray &in, int offset)
{
    return qFromLittleEndian<quint32>(in.constData() + offset);
}

float floatAt(const QByteArray &in, int offset)
{
    const quint32 bits = intAt(in, offset);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The smallest size decode accepts for each layout; a longer file is still read.
int fixedPart(Layout layout)
{
    switch (layout) {
    case NoiseLayout: return NoiseBytes;
    case LevelLayout: return LevelBytes;
    case EffectLayout: break;
    }
    return EffectBytes;
}

// Whether the noise model would take `bytes`: tried on a scratch model, so that a file
// it refuses is refused before the unit's own model is dropped for it.
bool modelAccepted(const QByteArray &bytes, int rate)
{
    // A rate of 0 or below becomes 1, so the scratch model can still be built.
    auto *trial = new NoiseModel(std::max(1, rate), ModelFrameLength);
    trial->addRef();
    const std::vector<uint8_t> in(bytes.begin(), bytes.end());
    const bool ok = trial->deserialize(in);
    trial->release();
    return ok;
}

} // namespace

QByteArray encode(Layout layout, const Values &v, const QByteArray &model)
{
    QByteArray out;
    putInt(out, Version);
    putFloat(out, v.strength);
    putFloat(out, v.output);
    if (layout == LevelLayout)
        return out;
    putFloat(out, v.low);
    putFloat(out, v.mid);
    putFloat(out, v.high);
    if (layout == NoiseLayout) {
        putInt(out, quint32(model.size()));
        out.append(model);
    }
    return out;
}

Preset decode(Layout layout, const QByteArray &bytes, float outputMinimum, float outputMaximum,
              int modelRate)
{
    Preset p;
    if (bytes.size() < fixedPart(layout) || qint32(intAt(bytes, 0)) != Version)
        return p;

    const bool bands = layout != LevelLayout;
    // Without bands raw[2..4] stay 0, so the finiteness check passes for them and the level
    // layout's bands come out as zeros.
    float raw[5] = {floatAt(bytes, 4), floatAt(bytes, 8), 0, 0, 0};
    if (bands)
        for (int i = 0; i < 3; ++i)
            raw[2 + i] = floatAt(bytes, 12 + 4 * i);
    if (!std::all_of(std::begin(raw), std::end(raw), [](float f) { return std::isfinite(f); })) {
        p.status = NotFinite;
        return p;
    }
    // Strength and bands are percentages; output uses the caller's bounds, so with bounds -24 and
    // 24 a stored 30 becomes 24.
    auto percent = [](float f) { return std::clamp(f, 0.0f, 100.0f); };
    p.values.strength = percent(raw[0]);
    p.values.output = std::clamp(raw[1], outputMinimum, outputMaximum);
    p.values.low = percent(raw[2]);
    p.values.mid = percent(raw[3]);
    p.values.high = percent(raw[4]);

    if (layout == NoiseLayout) {
        // n is widened to 64 bits before the comparison. bytes.size() is at least 28 here, so the
        // difference is never negative. A 28-byte file with n = 1 is refused because 1 > 0, while
        // n = 0 passes this check.
        const quint64 n = intAt(bytes, EffectBytes);
        if (n > quint64(bytes.size() - NoiseBytes)) {
            p.status = ModelCorrupted;
            return p;
        }
        p.model = bytes.mid(NoiseBytes, int(n));
        if (!modelAccepted(p.model, modelRate)) {
            p.status = ModelCorrupted;
            return p;
        }
    }
    p.status = Decoded;
    return p;
}

QString withExtension(const QString &name, const QString &extension)
{
    const QString suffix = QLatin1Char('.') + extension;
    return name.endsWith(suffix, Qt::CaseSensitive) ? name : name + suffix;
}

} // namespace PresetFile
