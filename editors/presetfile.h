#pragma once

#include <QByteArray>
#include <QString>

// The effect editors' preset files: the bytes, without files or dialogs.
//
// Little-endian, no header but the version, no checksum:
//   effect preset (24 bytes): int32 version 1; float32 strength (parameter 1), output
//       gain in dB (3), low (4), mid (5), high (6).
//   noise preset (28 + n bytes): an effect preset, uint32 n, then n bytes of the noise
//       unit's serialised model (8212 for its 2048-point model; n = 0 without a model).
//   level preset (12 bytes): int32 version 1; float32 strength (1), target level (3).
// A file longer than its layout's fixed part is read with the extra bytes ignored, so a
// 24-byte effect preset also loads into the levelling editor.
//
// A preset file is outside input: decoding refuses what the editors cannot apply
// soundly (non-finite values, a model that is cut short or that the noise model would
// refuse) before anything is applied, and clamps each value to its range.
namespace PresetFile {

enum Layout { EffectLayout, NoiseLayout, LevelLayout };

// The parameter values a preset holds; the band levels only in the layouts with bands.
struct Values
{
    float strength = 0;
    float output = 0;
    float low = 0;
    float mid = 0;
    float high = 0;
};

enum Status {
    Decoded,
    Unsupported,   // shorter than the layout's fixed part, or a version other than 1
    NotFinite,     // a value that is not a finite number
    ModelCorrupted // n beyond the bytes that follow it, or bytes the noise model refuses
};

struct Preset
{
    Status status = Unsupported;
    Values values;      // clamped: strength and bands 0..100, output to the editor's range
    QByteArray model;   // the noise layout's model bytes (empty for n = 0)
};

// A larger file is refused unread: the largest valid preset is 8240 bytes.
constexpr qint64 MaxFileSize = 1 << 20;

QByteArray encode(Layout layout, const Values &values, const QByteArray &model = QByteArray());

// `outputMinimum` and `outputMaximum` bound the output value (the leveller's target
// stops at 0 dB). In the noise layout, the model bytes are tried on a noise model for
// `modelRate` (the unit's sample rate, which bounds the frames a model may have learned).
Preset decode(Layout layout, const QByteArray &bytes, float outputMinimum, float outputMaximum,
              int modelRate = 44100);

// `name` with "." and `extension` appended unless it already ends with them (compared
// case-sensitively, so "a.GWPRESET" gains ".gwpreset").
QString withExtension(const QString &name, const QString &extension);

} // namespace PresetFile
