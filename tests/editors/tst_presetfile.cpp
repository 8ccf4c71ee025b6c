// The bytes of the editors' preset files, without files or dialogs: the three layouts,
// what a crafted file is refused or clamped for, and the extension rule.

// ctest: LIBS editors

#include "common/capturestdout.h"
#include "editors/presetfile.h"
#include "effects/noisemodel.h"

#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>

using namespace PresetFile;

// Checks the preset-file encoder and decoder purely on byte arrays. goldenBytes pins the exact
// output of encode for each layout. decoding feeds hand-built arrays through decode and checks the
// status, the clamped values and the extracted model. roundTrip encodes and then decodes, and
// extension checks the naming rule of withExtension. The helpers below build the inputs in
// little-endian form, and modelBytes supplies real serialised noise models so the model path meets
// the noise model's own checks. The two metatype declarations let Layout and Status serve as data
// columns.
Q_DECLARE_METATYPE(PresetFile::Layout)
Q_DECLARE_METATYPE(PresetFile::Status)

namespace {

// Writes v as four little-endian bytes, so the expected arrays are the same on any host byte
// order.
QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// Copies the float's bit pattern into an integer with memcpy, so NaN and infinity reach the file
// exactly as written.
QByteArray lef(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, 4);
    return le32(bits);
}

// Concatenates the little-endian bytes of each value in order, four bytes per float.
QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float f : values)
        out += lef(f);
    return out;
}

// The serialised form of a fresh model at `rate`, with `learned` frames written in.
QByteArray modelBytes(int rate = 44100, int learned = 0)
{
    // The model is reference counted: addRef here is balanced by the release after serialising.
    auto *m = new NoiseModel(rate, 2048);
    m->addRef();
    std::vector<uint8_t> bytes;
    m->serialize(bytes);
    m->release();
    QByteArray out(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
    // Overwrites the first four bytes with the learned frame count, so a test can claim a count
    // the model never reached.
    std::memcpy(out.data(), le32(quint32(learned)).constData(), 4);
    return out;
}

// The version word that precedes every accepted layout.
const QByteArray one = le32(1);
// The default five values (strength, output, low, mid, high) in the order the effect and noise
// layouts store them.
const QByteArray defaults = floats({80, 0, 100, 100, 100});

} // namespace

class TestPresetFile : public QObject
{
    Q_OBJECT

private slots:
    void goldenBytes_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("expected");
        QTest::addRow("the default wind preset")
            << EffectLayout << QByteArray()
            << QByteArray::fromHex("01000000 0000a042 00000000 0000c842 0000c842 0000c842");
        QTest::addRow("the default level preset")
            << LevelLayout << QByteArray() << QByteArray::fromHex("01000000 0000a042 000040c1");
        QTest::addRow("a noise preset without a model")
            << NoiseLayout << QByteArray()
            << QByteArray::fromHex("01000000 0000a042 00000000 0000c842 0000c842 0000c842 00000000");
        // The model length written in the last header word is followed by the model bytes
        // themselves.
        const QByteArray model = modelBytes();
        QTest::addRow("a noise preset with a model")
            << NoiseLayout << model
            << QByteArray::fromHex("01000000 0000a042 00000000 0000c842 0000c842 0000c842 14200000")
                   + model;
    }

    // Strength 80, output 0 dB (the leveller's target -12 dB), bands 100.
    void goldenBytes()
    {
        QFETCH(Layout, layout);
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, expected);
        Values v;
        v.strength = 80;
        v.output = layout == LevelLayout ? -12 : 0;
        v.low = v.mid = v.high = 100;
        // An empty model is passed for the rows that have none; the noise layout still writes its
        // length word, so its header stays 28 bytes.
        const QByteArray bytes = encode(layout, v, model);
        QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
        // 8240 is the 28 header bytes plus the 8212 bytes of a model at 44100 Hz, the size the
        // decoding rows also use.
        if (!model.isEmpty())
            QCOMPARE(bytes.size(), 8240);
    }

    void decoding_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<float>("outputMaximum");
        QTest::addColumn<int>("rate");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QVector<float>>("values"); // strength, output, low, mid, high
        QTest::addColumn<int>("modelSize");
        const QVector<float> none;
        const QVector<float> dflt{80, 0, 100, 100, 100};
        const QByteArray p = one + floats({37, -6.5f, 10, 20, 30});
        QTest::addRow("an effect preset")
            << EffectLayout << p << 24.0f << 44100 << Decoded << QVector<float>{37, -6.5f, 10, 20, 30} << 0;
        QTest::addRow("extra bytes are ignored")
            << EffectLayout << p + "xyz" << 24.0f << 44100 << Decoded
            << QVector<float>{37, -6.5f, 10, 20, 30} << 0;
        // The effect layout needs 24 bytes, the version plus five floats, so one byte short is
        // refused.
        QTest::addRow("23 bytes are too short")
            << EffectLayout << p.left(23) << 24.0f << 44100 << Unsupported << none << 0;
        QTest::addRow("an empty file is too short")
            << EffectLayout << QByteArray() << 24.0f << 44100 << Unsupported << none << 0;
        QTest::addRow("version 2 is not read")
            << EffectLayout << le32(2) + defaults << 24.0f << 44100 << Unsupported << none << 0;
        QTest::addRow("version 0 is not read")
            << EffectLayout << le32(0) + defaults << 24.0f << 44100 << Unsupported << none << 0;
        // The output is clamped to the minimum and maximum passed to decode, here -24 and the
        // row's outputMaximum of 24.
        QTest::addRow("an output of +1000 dB is clamped to 24")
            << EffectLayout << one + floats({80, 1000, 100, 100, 100}) << 24.0f << 44100 << Decoded
            << QVector<float>{80, 24, 100, 100, 100} << 0;
        QTest::addRow("an output of -1000 dB is clamped to -24")
            << EffectLayout << one + floats({80, -1000, 100, 100, 100}) << 24.0f << 44100 << Decoded
            << QVector<float>{80, -24, 100, 100, 100} << 0;
        // Traced: 250 becomes 100, -3 becomes 0, 1e30 becomes 100 and 100.5 becomes 100.
        QTest::addRow("strength and bands are clamped to 0..100")
            << EffectLayout << one + floats({250, 0, -3, 1e30f, 100.5f}) << 24.0f << 44100 << Decoded
            << QVector<float>{100, 0, 0, 100, 100} << 0;
        QTest::addRow("a NaN strength is refused")
            << EffectLayout << one + floats({NAN, 0, 100, 100, 100}) << 24.0f << 44100 << NotFinite
            << none << 0;
        QTest::addRow("an infinite high band is refused")
            << EffectLayout << one + floats({80, 0, 100, 100, INFINITY}) << 24.0f << 44100 << NotFinite
            << none << 0;
        // The level layout's outputMaximum is 0, so the target can never be raised above 0 dB.
        QTest::addRow("a level preset")
            << LevelLayout << one + floats({55, -9}) << 0.0f << 44100 << Decoded
            << QVector<float>{55, -9, 0, 0, 0} << 0;
        // Only the first two floats are read for the leveller, so NaN in the band positions does
        // not trigger NotFinite.
        QTest::addRow("an effect preset loads into the leveller, its bands ignored")
            << LevelLayout << one + floats({55, -9, NAN, NAN, NAN}) << 0.0f << 44100 << Decoded
            << QVector<float>{55, -9, 0, 0, 0} << 0;
        QTest::addRow("a target above 0 dB is clamped to 0")
            << LevelLayout << one + floats({80, 1000}) << 0.0f << 44100 << Decoded
            << QVector<float>{80, 0, 0, 0, 0} << 0;
        // The level layout needs 12 bytes, so 11 is one short.
        QTest::addRow("11 bytes are too short for the leveller")
            << LevelLayout << (one + floats({80, -12})).left(11) << 0.0f << 44100 << Unsupported
            << none << 0;

        const QByteArray noise = one + defaults;
        const QByteArray model = modelBytes();
        QTest::addRow("a noise preset without a model")
            << NoiseLayout << noise + le32(0) << 24.0f << 44100 << Decoded << dflt << 0;
        QTest::addRow("a noise preset with its model")
            << NoiseLayout << noise + le32(8212) + model << 24.0f << 44100 << Decoded << dflt << 8212;
        // Without the four-byte model length the noise layout is four bytes short of its 28.
        QTest::addRow("an effect preset is too short for a noise preset")
            << NoiseLayout << noise << 24.0f << 44100 << Unsupported << none << 0;
        // The length claims one byte more than the 8212 that follow.
        QTest::addRow("n beyond the bytes that follow")
            << NoiseLayout << noise + le32(8213) + model << 24.0f << 44100 << ModelCorrupted << none << 0;
        // 28 plus 0xffffffff overflows 32 bits, so a bounds check done in 32 bits would wrap to a
        // small value and pass; the row requires a refusal instead.
        QTest::addRow("n of 2^32 - 1, which wraps round in 32 bits")
            << NoiseLayout << noise + le32(0xffffffffu) + model << 24.0f << 44100 << ModelCorrupted
            << none << 0;
        QByteArray rows = model;
        // Overwrites the four bytes at offset 8 with 512, a value the noise model's deserialiser
        // refuses.
        rows.replace(8, 4, le32(512));
        QTest::addRow("a model the noise model refuses")
            << NoiseLayout << noise + le32(8212) + rows << 24.0f << 44100 << ModelCorrupted << none << 0;
        QByteArray nan = model;
        // Puts NaN into the float 100 places past offset 12, inside the model's body.
        nan.replace(12 + 4 * 100, 4, lef(NAN));
        QTest::addRow("a model with a NaN noise power")
            << NoiseLayout << noise + le32(8212) + nan << 24.0f << 44100 << ModelCorrupted << none << 0;
        // Ten frames learn the noise at 44.1 kHz, eleven at 48 kHz.
        const QByteArray learned = modelBytes(48000, 11);
        QTest::addRow("a model that learned longer than the unit's rate allows")
            << NoiseLayout << noise + le32(8212) + learned << 24.0f << 44100 << ModelCorrupted
            << none << 0;
        // With the rate at 48000, eleven learned frames are allowed and the same bytes decode.
        QTest::addRow("the same model at its own rate")
            << NoiseLayout << noise + le32(8212) + learned << 24.0f << 48000 << Decoded << dflt << 8212;
        // The values are checked before the model, so a NaN yields NotFinite even though the model
        // is valid.
        QTest::addRow("a NaN value refuses a noise preset before its model")
            << NoiseLayout << one + floats({80, NAN, 100, 100, 100}) + le32(8212) + model << 24.0f
            << 44100 << NotFinite << none << 0;
    }

    void decoding()
    {
        QFETCH(Layout, layout);
        QFETCH(QByteArray, bytes);
        QFETCH(float, outputMaximum);
        QFETCH(int, rate);
        QFETCH(Status, status);
        QFETCH(QVector<float>, values);
        QFETCH(int, modelSize);
        Preset p;
        // Runs decode inside captureStdout so anything it prints is captured instead of reaching
        // the test log; -24 is the output minimum for every row.
        captureStdout([&] { p = decode(layout, bytes, -24, outputMaximum, rate); });
        QCOMPARE(p.status, status);
        if (status != Decoded)
            return;
        const QVector<float> got{p.values.strength, p.values.output, p.values.low, p.values.mid,
                                 p.values.high};
        QCOMPARE(got, values);
        QCOMPARE(p.model.size(), modelSize);
        // The model starts right after the 28-byte noise header, so it must equal those bytes.
        if (modelSize)
            QCOMPARE(p.model, bytes.mid(28, modelSize));
    }

    void roundTrip_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addRow("effect") << EffectLayout;
        QTest::addRow("noise") << NoiseLayout;
        QTest::addRow("level") << LevelLayout;
    }

    void roundTrip()
    {
        QFETCH(Layout, layout);
        Values v;
        v.strength = 37;
        v.output = -6.5f;
        v.low = 10;
        v.mid = 20;
        v.high = 30;
        const QByteArray model = layout == NoiseLayout ? modelBytes(44100, 7) : QByteArray();
        // Decodes with the rate left at its default, which the learned count of 7 stays within.
        const Preset p = decode(layout, encode(layout, v, model), -24, 24);
        QCOMPARE(p.status, Decoded);
        QCOMPARE(p.values.strength, 37.0f);
        QCOMPARE(p.values.output, -6.5f);
        // The level layout stores only strength and output, so the bands come back as 0.
        QCOMPARE(p.values.high, layout == LevelLayout ? 0.0f : 30.0f);
        QCOMPARE(p.model, model);
    }

    void extension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addRow("no extension") << "a" << "a.gwpreset";
        QTest::addRow("the extension") << "a.gwpreset" << "a.gwpreset";
        // The match is case-sensitive: capitals count as another extension, and the lower-case one
        // is appended.
        QTest::addRow("the extension in capitals") << "a.GWPRESET" << "a.GWPRESET.gwpreset";
        QTest::addRow("another extension") << "a.txt" << "a.txt.gwpreset";
        QTest::addRow("the extension without its dot") << "agwpreset" << "agwpreset.gwpreset";
        // Only the last path component is examined, so a folder named with the extension does not
        // count.
        QTest::addRow("the extension on the folder only")
            << "/tmp/x.gwpreset/a" << "/tmp/x.gwpreset/a.gwpreset";
        const QString longName = QString(300, QLatin1Char('n'));
        QTest::addRow("a long name") << longName << longName + ".gwpreset";
    }

    void extension()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(withExtension(name, QStringLiteral("gwpreset")), expected);
    }
};

// Builds a main on QCoreApplication, since the tests open no windows.
QTEST_GUILESS_MAIN(TestPresetFile)
#include "tst_presetfile.moc"
