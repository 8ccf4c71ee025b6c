// Presets as the user saves and loads them in each editor panel: real files and the real
// dialogs offscreen, the panels bound to a FakeUnit, and the real noise unit for the
// presets that carry its learned model.

// ctest: PROPERTIES TIMEOUT 180

#include "boundpanel.h"
#include "common/floataudio.h"
#include "editors/presetfile.h"
#include "effects/denoiseunit.h"
#include "effects/undomanager.h"
#include "resources/resources.h"
#include "widgets/fancyknob.h"
#include "widgets/fancylineedit.h"
#include "widgets/fancyslider.h"
#include "widgets/settingsstore.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace BoundPanel;

namespace {

// The value as four bytes, least significant first, as the preset files store their integers.
QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// Each float's IEEE bits, copied through memcpy and written as one little-endian 32-bit word, so
// NaN and infinity come out exactly.
QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float f : values) {
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        out += le32(bits);
    }
    return out;
}

// True only when the file opens and every byte is written.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An empty array on failure, so a missing file and an empty one read alike.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fixed part of the editor's preset layout.
int fixedBytes(const EditorTable *t)
{
    // Bytes a preset of this layout holds with nothing after its fixed part: the version word plus
    // five floats (24) for effects, plus the zero model length (28) for the noise layout, and
    // version plus strength and output (12) for the leveller. Any other layout value also falls
    // through to 24.
    switch (t->presetLayout) {
    case PresetFile::NoiseLayout: return 28;
    case PresetFile::LevelLayout: return 12;
    case PresetFile::EffectLayout: break;
    }
    return 24;
}

// Compared verbatim with the message text the editors show.
const QString saveFailed = QStringLiteral("Failed to save the file.\nPlease check the path is correct.");
const QString openFailed = QStringLiteral("Failed to load the file.\nPlease check the path is correct.");
const QString unsupported = QStringLiteral("Could not load preset.\n\nUnsupported preset version.");
const QString corrupted = QStringLiteral("Could not load preset.\n\nThe preset data is corrupted.");
const QString modelCorrupted = QStringLiteral("Could not apply noise model.\n\nThe preset data is corrupted.");

// The message box a styled editor shows (one CLOSE button, named by its caption), or the
// neural echo editor's plain one with its own button and, for files it cannot open, its
// own text.
void verifyMessage(const Message &m, const EditorTable *t, const QString &styledText)
{
    // Every message has the editor's title and exactly one button. Plain messages show both
    // failures to open a file as "Could not open file.", with Ok only for a failed load and Close
    // for everything else, including a failed save.
    QCOMPARE(m.title, QLatin1String(t->messageTitle));
    QCOMPARE(m.buttons, 1);
    if (!t->plainMessages) {
        QCOMPARE(m.text, styledText);
        QCOMPARE(m.caption, QStringLiteral("CLOSE"));
        QCOMPARE(m.buttonName, QStringLiteral("CLOSE"));
        return;
    }
    const bool cannotOpen = styledText == saveFailed || styledText == openFailed;
    QCOMPARE(m.text, cannotOpen ? QStringLiteral("Could not open file.") : styledText);
    QCOMPARE(m.button, styledText == openFailed ? QMessageBox::Ok : QMessageBox::Close);
}

// A real noise unit that has learned the noise of half a second of audio at `rate`.
std::unique_ptr<DenoiseUnit> learnedUnit(int rate = 44100)
{
    // Mono, at `rate`.
    auto unit = std::make_unique<DenoiseUnit>();
    unit->setFormat(FloatAudio::format(rate, 1));
    // A non-null sender for the setup writes.
    int editor = 0;
    // Switching the effect on and taking a sample is what starts the learning.
    unit->setParameter(ParamOnOff, 1, &editor);
    unit->setParameter(ParamSpecific, 1, &editor);
    // A fixed seed, so every call learns the same model from the same noise.
    std::mt19937 rng(11);
    std::normal_distribution<float> d(0.0f, 0.02f);
    std::vector<float> block(256);
    double time = 0;
    // rate / 2 / 256 whole blocks: at 44100 that is 86 blocks, 22016 samples, just under half a
    // second.
    for (int i = 0; i < rate / 2 / 256; ++i) {
        for (float &s : block)
            s = d(rng);
        std::vector<float *> io{block.data()};
        // The block is processed in place, and time advances by the block's length in samples.
        unit->render(io, io, time, 256);
        time += 256;
    }
    // The setup's undo entries would otherwise be counted by the tests.
    UndoManager::instance()->clear();
    return unit;
}

// The model property's bytes, copied into a QByteArray so they can be compared and written out.
QByteArray modelOf(AUBase &unit)
{
    std::vector<uint8_t> bytes;
    unit.getProperty(PropNoiseModel, 0, 0, &bytes);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

// Presses a file dialog's Save or Open button, as the user does once the name is typed
// (a key would go to the name's completion list where it lists a match).
void pressAccept(QFileDialog *dialog)
{
    // Found by its object name in the dialog; the test fails if it is missing.
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    for (QAbstractButton *b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
            b->click();
            return;
        }
    QFAIL("the dialog has no Save or Open button");
}

} // namespace

class TestEditorPresets : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run, so file names carry the editor and the situation to keep rows
    // apart.
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(Resources::init());
        QVERIFY(dir.isValid());
    }

    // Runs before each test function and each data row, so no row sees another row's settings or
    // undo entries.
    void init()
    {
        SettingsStore().clear();
        UndoManager::instance()->clear();
    }

    void aPresetRoundTrips_data() { addEditorRows(); }

    // Saved, reset, loaded: the values come back to each control, every changed one an
    // undo entry of its own, in the order strength, output, high, mid, low (the noise
    // editor's load also takes a sample, which switches the effect on).
    void aPresetRoundTrips()
    {
        QFETCH(const EditorTable *, editor);
        Bound b(editor);
        // Writes from a sender other than the view are setup, not part of the load being checked.
        int other = 0;
        // Indexed by parameter minus one; the loop skips ParamSpecific, so its slot is never read.
        const float values[] = {37, 0, -6.5f, 10, 20, 30};
        for (int i = ParamStrength; i <= ParamHigh; ++i)
            if (i != ParamSpecific)
                b.unit.setParameter(i, values[i - 1], &other);
        const QString file = path(QStringLiteral("round-") + QLatin1String(editor->unitName));
        QVERIFY(b.view->savePreset(file));
        // savePreset was given no extension and appends the editor's own, leaving nothing at the
        // bare path.
        const QString saved = file + QLatin1Char('.') + QLatin1String(editor->presetExtension);
        QCOMPARE(read(saved).size(), fixedBytes(editor));
        QVERIFY(!QFileInfo::exists(file));

        QTest::mouseClick(b.child<QPushButton>("btnReset"), Qt::LeftButton);
        // Cleared after the reset, so only the load's writes are in the list.
        b.unit.writes.clear();
        // Undo entries from the reset are skipped by counting from here.
        const int before = UndoManager::instance()->names(true).size();
        QVERIFY(b.view->loadPreset(saved));

        const QString unit = QLatin1String(editor->unitName) + QLatin1Char(' ');
        QStringList names{unit + "Strength change", unit + "Output gain change"};
        QList<int> order{ParamStrength, ParamOutputGain};
        if (hasBands(editor)) {
            names << unit + "High change" << unit + "Mid change" << unit + "Low change";
            order << ParamHigh << ParamMid << ParamLow;
        }
        if (editor == &EditorTables::hushwell) {
            names << QStringLiteral("Hushwell sample");
            order << ParamSpecific;
        }
        QCOMPARE(UndoManager::instance()->names(true).mid(before), names);
        QList<int> written;
        for (const FakeUnit::ParameterWrite &w : qAsConst(b.unit.writes)) {
            written << w.index;
            // Every load write is sent by the view itself.
            QCOMPARE(w.sender, static_cast<void *>(b.view.get()));
        }
        QCOMPARE(written, order);

        QCOMPARE(b.child<FancyKnob>("knobStrength")->value(), 37.0);
        // Strength shows as three digits and a percent sign, output with a sign, two digits, one
        // decimal and "dB", bands as three digits.
        QCOMPARE(b.child<FancyLineEdit>("editStrength")->text(), QStringLiteral("037%"));
        QCOMPARE(b.child<FancySlider>("sliderOutput")->value(), -6.5);
        QCOMPARE(b.child<FancyLineEdit>("editOutput")->text(), QStringLiteral("-06.5dB"));
        if (hasBands(editor)) {
            QCOMPARE(b.child<FancyKnob>("smallKnobLow")->value(), 10.0);
            QCOMPARE(b.child<FancyKnob>("smallKnobMid")->value(), 20.0);
            QCOMPARE(b.child<FancyKnob>("smallKnobHigh")->value(), 30.0);
            QCOMPARE(b.child<FancyLineEdit>("editHigh")->text(), QStringLiteral("030"));
        }

        // Loaded again, nothing changes and no parameter pushes an entry (the noise
        // editor's sample drops the model again, an undo step of its own).
        const int after = UndoManager::instance()->names(true).size();
        QVERIFY(b.view->loadPreset(saved));
        QCOMPARE(UndoManager::instance()->names(true).mid(after),
                 editor == &EditorTables::hushwell ? QStringList{"Hushwell sample"} : QStringList());
    }

    void aRefusedFileChangesNothing_data()
    {
        // The table's column, then the situation and the expected message text, eight rows for
        // each editor.
        addEditorColumn();
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("text");
        for (const EditorTable *t : editors)
            for (const char *s : {"one byte short", "version 2", "missing", "a folder", "a FIFO",
                                  "above 1 MiB", "a NaN value", "an infinite value"}) {
                const QString situation = QLatin1String(s);
                // "one byte short", "version 2" and "above 1 MiB" keep the unsupported-version
                // text.
                QString text = unsupported;
                if (situation == "missing" || situation == "a folder" || situation == "a FIFO")
                    text = openFailed;
                else if (situation.startsWith("a NaN") || situation.startsWith("an inf"))
                    text = corrupted;
                QTest::addRow("%s, %s", t->unitName, s) << t << situation << text;
            }
    }

    // Each refusal shows its message, in the editor's style and with its title, and
    // writes no parameter (the noise editor takes no sample).
    void aRefusedFileChangesNothing()
    {
        QFETCH(const EditorTable *, editor);
        QFETCH(QString, situation);
        QFETCH(QString, text);
        // The situation is part of the name, so every row writes a file of its own in the shared
        // folder.
        const QString file = path(QStringLiteral("refused-%1-%2")
                                      .arg(QLatin1String(editor->unitName), situation));
        // 4 + 20 + 4 = 28 bytes, cut to the editor's size: 24 for an effect, 12 for the leveller,
        // all 28 for the noise editor.
        QByteArray bytes = le32(1) + floats({37, -6, 10, 20, 30}) + le32(0);
        bytes.truncate(fixedBytes(editor));
        if (situation == "one byte short")
            bytes.chop(1);
        else if (situation == "version 2")
            bytes.replace(0, 4, le32(2));
        else if (situation == "above 1 MiB")
            bytes += QByteArray(int(PresetFile::MaxFileSize), '\0');
        else if (situation == "a NaN value")
            bytes.replace(4, 4, floats({NAN}));
        else if (situation == "an infinite value")
            bytes.replace(8, 4, floats({-INFINITY}));
        if (situation == "a folder")
            QVERIFY(QDir().mkpath(file));
        else if (situation == "a FIFO")
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else if (situation != "missing")
            QVERIFY(write(file, bytes));

        Bound b(editor);
        bool loaded = true;
        // answerMessage runs the load and returns what the message box that came up showed.
        const Message m = answerMessage([&] { loaded = b.view->loadPreset(file); });
        QVERIFY(!loaded);
        verifyMessage(m, editor, text);
        QVERIFY(b.unit.writes.isEmpty());
        // Zero reads of PropResetNoiseModel: the noise editor never got as far as dropping its
        // model.
        QCOMPARE(b.unit.reads(PropResetNoiseModel), 0);
        QVERIFY(UndoManager::instance()->names(true).isEmpty());
    }

    void loadingAcrossEditors_data()
    {
        // With a null `from`, the row's bytes are written straight to the file; with a table, that
        // editor saves its own preset.
        QTest::addColumn<const EditorTable *>("from"); // null: the bytes below
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<const EditorTable *>("into");
        QTest::addColumn<QVector<float>>("values"); // parameters 1, 3, 4, 5, 6 after
        const QByteArray effect = le32(1) + floats({55, -9, 10, 20, 30});
        // Only the leveller's 12 bytes are read from the 24; its bands read 100 afterwards.
        QTest::addRow("an effect preset into the leveller, its bands ignored")
            << static_cast<const EditorTable *>(nullptr) << effect << &EditorTables::gainsteady
            << QVector<float>{55, -9, 100, 100, 100};
        QTest::addRow("a neural echo preset into the DSP echo editor")
            << &EditorTables::reverbaneAI << QByteArray() << &EditorTables::reverbane
            << QVector<float>{55, -9, 10, 20, 30};
        QTest::addRow("a DSP echo preset into the neural echo editor")
            << &EditorTables::reverbane << QByteArray() << &EditorTables::reverbaneAI
            << QVector<float>{55, -9, 10, 20, 30};
        QTest::addRow("a wind preset into the rustle editor")
            << &EditorTables::gustwane << QByteArray() << &EditorTables::clothmute
            << QVector<float>{55, -9, 10, 20, 30};
        // A 24-byte file: the output is held at the gust editor's 24 dB.
        QTest::addRow("+1000 dB is clamped to 24")
            << static_cast<const EditorTable *>(nullptr)
            << le32(1) + floats({55, 1000, 10, 20, 30}) << &EditorTables::gustwane
            << QVector<float>{55, 24, 10, 20, 30};
        // A 12-byte leveller file: the same +1000 dB ends at its own 0.
        QTest::addRow("+1000 dB is clamped to the leveller's 0")
            << static_cast<const EditorTable *>(nullptr) << le32(1) + floats({55, 1000})
            << &EditorTables::gainsteady << QVector<float>{55, 0, 100, 100, 100};
        // The floats are strength, output, low, mid and high: -20 becomes 0, 400 becomes 100 and
        // -1 becomes 0, while -9 and 20 stay.
        QTest::addRow("strength and bands out of range are clamped")
            << static_cast<const EditorTable *>(nullptr)
            << le32(1) + floats({-20, -9, 400, 20, -1}) << &EditorTables::reverbane
            << QVector<float>{0, -9, 100, 20, 0};
    }

    void loadingAcrossEditors()
    {
        QFETCH(const EditorTable *, from);
        QFETCH(QByteArray, bytes);
        QFETCH(const EditorTable *, into);
        QFETCH(QVector<float>, values);
        // The data tag with spaces turned into dashes names the file.
        QString file = path(QStringLiteral("across-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        if (from) {
            Bound source(from);
            int other = 0;
            const float set[] = {55, 0, -9, 10, 20, 30};
            for (int i = ParamStrength; i <= ParamHigh; ++i)
                if (i != ParamSpecific)
                    source.unit.setParameter(i, set[i - 1], &other);
            QVERIFY(source.view->savePreset(file));
            // The file keeps the source editor's extension; the target editor loads it all the
            // same.
            file += QLatin1Char('.') + QLatin1String(from->presetExtension);
        } else {
            QVERIFY(write(file, bytes));
        }
        Bound b(into);
        QVERIFY(b.view->loadPreset(file));
        const QVector<float> got{b.unit.getParameter(ParamStrength), b.unit.getParameter(ParamOutputGain),
                                 b.unit.getParameter(ParamLow), b.unit.getParameter(ParamMid),
                                 b.unit.getParameter(ParamHigh)};
        QCOMPARE(got, values);
        // The slider shows the value after clamping, not the one in the file.
        QCOMPARE(b.child<FancySlider>("sliderOutput")->value(), double(values[1]));
    }

    void savingFails_data()
    {
        addEditorColumn();
        QTest::addColumn<QString>("target");
        // Four editors, crossed with four targets that cannot be written.
        for (const EditorTable *t : {&EditorTables::gustwane, &EditorTables::reverbaneAI,
                                     &EditorTables::hushwell, &EditorTables::gainsteady})
            for (const char *target : {"a link to /dev/full", "a folder", "a missing folder", "a full disk"})
                QTest::addRow("%s, %s", t->unitName, target) << t << QString::fromLatin1(target);
    }

    // A save that cannot be written says so; a device (here behind a link named like a
    // preset) is never replaced and an older preset is kept whole.
    void savingFails()
    {
        QFETCH(const EditorTable *, editor);
        QFETCH(QString, target);
        const QString ext = QLatin1Char('.') + QLatin1String(editor->presetExtension);
        QString file;
        if (target == "a link to /dev/full") {
            // A symlink named with the preset extension, so savePreset writes to this path as
            // given.
            file = path(QStringLiteral("device-%1").arg(QLatin1String(editor->unitName))) + ext;
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), file));
        } else if (target == "a folder") {
            file = path(QStringLiteral("folder-%1").arg(QLatin1String(editor->unitName))) + ext;
            QVERIFY(QDir().mkpath(file));
        } else if (target == "a missing folder") {
            // No extension and no folder.
            file = path(QStringLiteral("missing/preset"));
        } else {
            file = path(QStringLiteral("full-%1").arg(QLatin1String(editor->unitName))) + ext;
            // A three-byte file that must survive the failed save.
            QVERIFY(write(file, "old"));
        }
        Bound b(editor);
        bool saved = true;
        // The full disk: no file of this process may grow beyond 8 bytes meanwhile.
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit small{8, limit.rlim_max};
        const bool full = target == "a full disk";
        void (*xfsz)(int) = full ? std::signal(SIGXFSZ, SIG_IGN) : nullptr;
        const Message m = answerMessage([&] {
            // The limit applies only around the save call itself.
            if (full)
                setrlimit(RLIMIT_FSIZE, &small);
            saved = b.view->savePreset(file);
            if (full)
                setrlimit(RLIMIT_FSIZE, &limit);
        });
        if (full)
            std::signal(SIGXFSZ, xfsz);
        QVERIFY(!saved);
        verifyMessage(m, editor, saveFailed);
        if (target == "a link to /dev/full") {
            struct stat st {};
            // /dev/full must still be a character device, reached through a link that is still a
            // link.
            QCOMPARE(::stat("/dev/full", &st), 0);
            QVERIFY(S_ISCHR(st.st_mode));
            QVERIFY(QFileInfo(file).isSymLink());
        } else if (full) {
            QCOMPARE(read(file), QByteArray("old"));
            // A single file matching full-<unit>*: nothing else was left beside the old preset.
            QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("full-%1*").arg(QLatin1String(editor->unitName))},
                                                QDir::Files),
                     QStringList{QFileInfo(file).fileName()});
        }
    }

    // A learned model goes into the file whole (8212 bytes after its length, 0x2014) and
    // into a fresh unit from there, byte for byte; the load switches that effect on.
    void aNoisePresetCarriesTheLearnedModel()
    {
        std::unique_ptr<DenoiseUnit> source = learnedUnit();
        const QByteArray model = modelOf(*source);
        // The size of the model property after half a second of learning at 44100.
        QCOMPARE(model.size(), 8212);
        std::unique_ptr<EffectView> panel(EditorPanels::newPanel(QStringLiteral("Hushwell")));
        panel->setAudioUnit(source.get());
        QVERIFY(panel->savePreset(path(QStringLiteral("learned"))));
        const QByteArray bytes = read(path(QStringLiteral("learned.hwpreset")));
        // 8240 = 28 fixed bytes + 8212 model bytes.
        QCOMPARE(bytes.size(), 8240);
        // The model length at bytes 24 to 27, little-endian.
        QCOMPARE(bytes.mid(24, 4).toHex(' '), QByteArray("14 20 00 00"));
        QCOMPARE(bytes.mid(28), model);

        // A fresh unit, never sampled, with the same format as the source.
        DenoiseUnit target;
        target.setFormat(FloatAudio::format(44100, 1));
        std::unique_ptr<EffectView> fresh(EditorPanels::newPanel(QStringLiteral("Hushwell")));
        fresh->setAudioUnit(&target);
        QVERIFY(fresh->loadPreset(path(QStringLiteral("learned.hwpreset"))));
        QCOMPARE(modelOf(target), model);
        QCOMPARE(target.getParameter(ParamOnOff), 1.0f);
        QCOMPARE(target.getParameter(ParamSpecific), 1.0f);
        QVERIFY(UndoManager::instance()->names(true).contains(QStringLiteral("Hushwell sample")));
        // The sample button reflects the sample that the load took.
        QVERIFY(fresh->findChild<QPushButton *>(QStringLiteral("btnSample"))->isChecked());
    }

    // Saved before any sample, a noise preset holds no model (28 bytes); loaded, it takes
    // a sample, so the unit learns afresh.
    void aNoisePresetWithoutAModel()
    {
        // Never sampled, so its preset has no model.
        DenoiseUnit source;
        std::unique_ptr<EffectView> panel(EditorPanels::newPanel(QStringLiteral("Hushwell")));
        panel->setAudioUnit(&source);
        source.setParameter(ParamOnOff, 1, nullptr);
        QVERIFY(panel->savePreset(path(QStringLiteral("no-model"))));
        QCOMPARE(read(path(QStringLiteral("no-model.hwpreset"))).size(), 28);

        // A unit that has learned, so it is clear the load made it start again.
        std::unique_ptr<DenoiseUnit> target = learnedUnit();
        std::unique_ptr<EffectView> fresh(EditorPanels::newPanel(QStringLiteral("Hushwell")));
        fresh->setAudioUnit(target.get());
        QVERIFY(fresh->loadPreset(path(QStringLiteral("no-model.hwpreset"))));
        const QByteArray model = modelOf(*target);
        QCOMPARE(model.size(), 8212);
        // The model's first word is zero after the load.
        QCOMPARE(qFromLittleEndian<qint32>(model.constData()), 0); // nothing learned yet
        QCOMPARE(target->getParameter(ParamSpecific), 1.0f);
    }

    void aCorruptNoisePresetKeepsTheLearnedModel_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addRow("n beyond the bytes that follow") << "short";
        QTest::addRow("n of 2^32 - 1") << "huge";
        QTest::addRow("a model of 512 rows") << "rows";
        QTest::addRow("a model learned longer than this rate allows") << "rate";
    }

    // Everything is checked before anything is applied: the message, and the unit keeps
    // its parameters, its sample and its learned model.
    void aCorruptNoisePresetKeepsTheLearnedModel()
    {
        QFETCH(QString, fault);
        // The "rate" row takes its model from a unit that learned at 48000; the unit it is loaded
        // into runs at 44100.
        QByteArray model = modelOf(*learnedUnit(fault == "rate" ? 48000 : 44100));
        // The length word written before the model; only the "huge" row changes it.
        quint32 n = quint32(model.size());
        if (fault == "short")
            model.chop(1);
        else if (fault == "huge")
            n = 0xffffffffu;
        else if (fault == "rows")
            model.replace(8, 4, le32(512));
        const QString file = path(QStringLiteral("corrupt-") + fault);
        // The noise layout: version, five floats, model length, model.
        QVERIFY(write(file, le32(1) + floats({37, -6, 10, 20, 30}) + le32(n) + model));

        std::unique_ptr<DenoiseUnit> unit = learnedUnit();
        const QByteArray learned = modelOf(*unit);
        std::unique_ptr<EffectView> panel(EditorPanels::newPanel(QStringLiteral("Hushwell")));
        panel->setAudioUnit(unit.get());
        bool loaded = true;
        const Message m = answerMessage([&] { loaded = panel->loadPreset(file); });
        QVERIFY(!loaded);
        verifyMessage(m, &EditorTables::hushwell, modelCorrupted);
        QCOMPARE(modelOf(*unit), learned);
        // Strength stays at 80, the value it has when no preset was loaded.
        QCOMPARE(unit->getParameter(ParamStrength), 80.0f);
        QVERIFY(UndoManager::instance()->names(true).isEmpty());
    }

    void theSaveDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("existing"); // a file there before, or none
        QTest::addColumn<bool>("asked");       // whether the dialog asks to replace it
        QTest::addColumn<bool>("replace");     // the answer
        QTest::addColumn<QString>("written");  // the file written, or none
        QTest::addRow("a new name gains the extension")
            << "a" << "" << false << false << "a.gwpreset";
        QTest::addRow("an existing preset is asked about, and kept")
            << "b" << "b.gwpreset" << true << false << "";
        QTest::addRow("an existing preset is asked about, and replaced")
            << "c" << "c.gwpreset" << true << true << "c.gwpreset";
        // The typed name with a capitalised extension still gets the lowercase one, and the
        // question is about that file.
        QTest::addRow("capitals gain the extension before the question")
            << "d.GWPRESET" << "d.GWPRESET.gwpreset" << true << false << "";
        // The file named exactly as typed exists but is neither asked about nor written.
        QTest::addRow("the file of the capital name itself is never touched")
            << "e.GWPRESET" << "e.GWPRESET" << false << false << "e.GWPRESET.gwpreset";
        QTest::addRow("cancelled") << "" << "" << false << false << "";
    }

    // The Save button's dialog ("Export Presets", the editor's filter, starting in the
    // documents folder's Mirelune folder) asks whether to replace exactly the file that
    // will be written.
    void theSaveDialog()
    {
        QFETCH(QString, typed);
        QFETCH(QString, existing);
        QFETCH(bool, asked);
        QFETCH(bool, replace);
        QFETCH(QString, written);
        QTemporaryDir folder;
        if (!existing.isEmpty())
            QVERIFY(write(folder.filePath(existing), "old"));
        // The preset folder must exist for the dialog to open in it.
        QVERIFY(QDir().mkpath(EffectView::presetFolder()));
        Bound b(&EditorTables::gustwane);
        QString caption, filter, start, question;
        // withDialogs hands each dialog that comes up to the next step in turn.
        QList<std::function<void(QDialog *)>> steps{[&](QDialog *d) {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            QVERIFY(dialog);
            caption = dialog->windowTitle();
            filter = dialog->nameFilters().join(';');
            start = dialog->directory().absolutePath();
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            const QString chosen = folder.filePath(typed);
            // Deferred so the dialog's own event loop is running when the name is set or the
            // dialog is rejected.
            QTimer::singleShot(0, dialog, [=] {
                if (typed.isEmpty()) {
                    dialog->reject();
                    return;
                }
                name->setText(chosen);
                pressAccept(dialog);
            });
        }};
        if (asked)
            steps << [&](QDialog *d) {
                auto *box = qobject_cast<QMessageBox *>(d);
                QVERIFY(box);
                question = box->text();
                QAbstractButton *answer = box->button(replace ? QMessageBox::Yes : QMessageBox::No);
                // Deferred for the same reason, so the message box is open when it is clicked.
                QTimer::singleShot(0, answer, &QAbstractButton::click);
                // "No" leads back to the file dialog, which the user then cancels.
                if (!replace)
                    if (QWidget *fileDialog = box->parentWidget())
                        QTimer::singleShot(50, fileDialog, [fileDialog] {
                            qobject_cast<QDialog *>(fileDialog)->reject();
                        });
            };
        // The slot is called by name, as the Save button would call it.
        const int dialogs = withDialogs([&] { QMetaObject::invokeMethod(b.view.get(), "savePressed"); },
                                        steps);
        QCOMPARE(dialogs, asked ? 2 : 1);
        QCOMPARE(caption, QStringLiteral("Export Presets"));
        QCOMPARE(filter, QStringLiteral("Gustwane preset (*.gwpreset)"));
        // presetFolder ends in a slash, which absolutePath leaves off.
        QCOMPARE(start + QLatin1Char('/'), EffectView::presetFolder());
        if (asked)
            QVERIFY2(question.contains(existing), qPrintable(question));
        const QStringList files = QDir(folder.path()).entryList(QDir::Files);
        QStringList expected;
        if (!existing.isEmpty())
            expected << existing;
        if (!written.isEmpty() && !expected.contains(written))
            expected << written;
        expected.sort();
        QCOMPARE(files, expected);
        if (!written.isEmpty())
            QCOMPARE(read(folder.filePath(written)).size(), 24);
        if (!existing.isEmpty() && existing != written)
            QCOMPARE(read(folder.filePath(existing)), QByteArray("old"));
    }

    // The Load button's dialog ("Import Presets", the editor's filter) loads the chosen
    // file; cancelled, it changes nothing.
    void theOpenDialog_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::addRow("a file chosen") << true;
        QTest::addRow("cancelled") << false;
    }

    void theOpenDialog()
    {
        QFETCH(bool, chosen);
        const QString file = path(QStringLiteral("opened.gspreset"));
        // A 12-byte leveller preset: version, strength 42, output -3.
        QVERIFY(write(file, le32(1) + floats({42, -3})));
        Bound b(&EditorTables::gainsteady);
        QString caption, filter;
        const int dialogs = withDialogs(
            [&] { QMetaObject::invokeMethod(b.view.get(), "loadPressed"); },
            {[&](QDialog *d) {
                auto *dialog = qobject_cast<QFileDialog *>(d);
                QVERIFY(dialog);
                caption = dialog->windowTitle();
                filter = dialog->nameFilters().join(';');
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                QTimer::singleShot(0, dialog, [=] {
                    if (!chosen) {
                        dialog->reject();
                        return;
                    }
                    name->setText(file);
                    pressAccept(dialog);
                });
            }});
        QCOMPARE(dialogs, 1);
        QCOMPARE(caption, QStringLiteral("Import Presets"));
        QCOMPARE(filter, QStringLiteral("Gainsteady preset (*.gspreset)"));
        // Cancelled, the unit keeps strength 80 and output 0.
        QCOMPARE(b.unit.getParameter(ParamStrength), chosen ? 42.0f : 80.0f);
        QCOMPARE(b.unit.getParameter(ParamOutputGain), chosen ? -3.0f : 0.0f);
    }
};

QTEST_MAIN(TestEditorPresets)
#include "tst_editorpresets.moc"
