/*
 * Builds and drives one effect editor panel from an EditorTable. The constructor builds the
 * table's form, finds its controls by object name, skins them and pairs each knob or slider with
 * its text field. setAudioUnit loads the controls from the unit, subscribes to its two signals and
 * starts two 100 ms timers that poll level, peak and waveform properties. Every edit writes its
 * parameter with this panel as sender, so its echo refreshes nothing, while any other change
 * reruns updateFromParameters. Presets go through PresetFile in the table's layout and are read
 * back with the same checks.
 */
#include "editors/effectview.h"

#include "editors/presetsavedialog.h"
#include "effects/waveformpair.h"
#include "widgets/childconnections.h"
#include "widgets/fancybutton.h"
#include "widgets/fancydisplay.h"
#include "widgets/fancyknob.h"
#include "widgets/fancylevelview.h"
#include "widgets/fancylineedit.h"
#include "widgets/fancyslider.h"
#include "widgets/fancywaveform.h"
#include "widgets/imagelabel.h"
#include "widgets/lowmidhighvalidator.h"
#include "widgets/messagebox.h"
#include "widgets/outputvalidator.h"
#include "widgets/settingsstore.h"
#include "widgets/skinicon.h"
#include "widgets/strengthvalidator.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

const QString sharedSkin = QStringLiteral(":/plugins/denoise/");
const QString showTipsKey = QStringLiteral("showTips");
// The lowest level in dB the panel shows: the meter's zero point, the limit at or below which the
// peak display reads "--", and the value written to the peak property when that display is
// clicked.
constexpr double levelFloor = -57.0;

// Wraps one skin picture in a fresh icon; every background set below goes through it.
QIcon skinIcon(const QString &path)
{
    QIcon icon;
    addSkinImage(icon, path);
    return icon;
}

// The centre band of every editor waveform, given as the fractions (0.165, 0.18, 0.216).
const QColor waveformCentre(42, 46, 55);

} // namespace

// Searches the panel's direct children only. A missing required control aborts the program with
// the panel's and the control's names; a missing optional one comes back null, and every later use
// of it checks for null.
template<typename T>
T *EffectView::control(const char *name, bool optional) const
{
    T *c = findChild<T *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    if (!c && !optional)
        qFatal("the form of %s has no %s", table_.objectName, name);
    return c;
}

EffectView::EffectView(const EditorTable &table, QWidget *parent)
    : AUViewBase(parent), table_(table)
{
    // Must come first: every lookup below searches the widgets this form creates. The band forms
    // all return the same label, so it is renamed to the table's name.
    ui.title = table_.buildForm(this);
    ui.title->setObjectName(QLatin1String(table_.titleLabel));
    ui.btnToggle = control<FancyButton>("btnToggle");
    ui.knobStrength = control<FancyKnob>("knobStrength");
    ui.editStrength = control<FancyLineEdit>("editStrength");
    ui.sliderOutput = control<FancySlider>("sliderOutput");
    ui.editOutput = control<FancyLineEdit>("editOutput");
    ui.smallKnobLow = control<FancyKnob>("smallKnobLow", true);
    ui.smallKnobMid = control<FancyKnob>("smallKnobMid", true);
    ui.smallKnobHigh = control<FancyKnob>("smallKnobHigh", true);
    ui.editLow = control<FancyLineEdit>("editLow", true);
    ui.editMid = control<FancyLineEdit>("editMid", true);
    ui.editHigh = control<FancyLineEdit>("editHigh", true);
    ui.viewLevel = control<FancyLevelView>("viewLevel");
    ui.displayLevel = control<FancyDisplay>("displayLevel");
    ui.viewWaveform = control<FancyWaveform>("viewWaveform");
    ui.btnSave = control<QPushButton>("btnSave");
    ui.btnLoad = control<QPushButton>("btnLoad");
    ui.btnReset = control<QPushButton>("btnReset");
    ui.btnInfo = control<QPushButton>("btnInfo");
    ui.imgLogo = control<ImageLabel>("imgLogo");
    ui.viewTips = control<FancyDisplay>("viewTips");
    ui.viewDisabled = control<FancyDisplay>("viewDisabled");
    ui.slowWarning = control<FancyDisplay>("slowWarning", true);
    // A form with a low knob is taken to have all six band controls. Loops address band i as
    // ParamLow + i, so the order low, mid, high must follow the parameters.
    if (ui.smallKnobLow)
        bands = {{ui.smallKnobLow, ui.editLow}, {ui.smallKnobMid, ui.editMid},
                 {ui.smallKnobHigh, ui.editHigh}};

    setObjectName(QLatin1String(table_.objectName));
    setWindowTitle(QLatin1String(table_.windowTitle));
    ui.title->setText(QLatin1String(table_.title));

    // Tips are shown until dismissed; the key is per unit, e.g. "Gustwane/showTips".
    SettingsStore settings;
    showTips = settings.value(QLatin1String(table_.unitName) + QLatin1Char('/') + showTipsKey, true)
                   .toBool();

    // Runs after bands is filled, because the band knobs and fields are skinned too.
    setUpImages();

    ui.sliderOutput->setMinimum(table_.outputMinimum);
    ui.sliderOutput->setMaximum(table_.outputMaximum);
    // The slider sits at the range's bottom until setAudioUnit loads the real value.
    ui.sliderOutput->setValue(table_.outputMinimum);
    auto *output = new OutputValidator(this);
    output->setRange(table_.outputMinimum, table_.outputMaximum);
    ui.editOutput->setValidator(output);

    ui.knobStrength->setArcGeometry(240, 300, 10, 66, 24);
    ui.knobStrength->setMinimum(0);
    ui.knobStrength->setMaximum(100);
    ui.knobStrength->setValue(0);
    auto *strength = new StrengthValidator(this);
    strength->setRange(0, 100);
    ui.editStrength->setValidator(strength);

    // One validator, owned by the panel, serves all three band fields.
    auto *bandValidator = new LowMidHighValidator(this);
    bandValidator->setRange(0, 100);
    for (const Band &band : qAsConst(bands)) {
        band.knob->setArcGeometry(225, 270, 5, 58, 0);
        band.knob->setMinimum(0);
        band.knob->setMaximum(100);
        band.knob->setValue(100);
        band.field->setValidator(bandValidator);
    }
    // Only forms with a high field have one to configure.
    if (ui.editHigh)
        ui.editHigh->setAcceptDrops(table_.highAcceptsDrops);
    ui.displayLevel->setStyleSheet(QLatin1String(table_.levelStyle));
    ui.displayLevel->setText(QStringLiteral("--"));

    ui.viewWaveform->setColors(QColor(table_.waveformInput), QColor(table_.waveformOutput),
                               waveformCentre);
    ui.viewWaveform->setBarGeometry(3, 2);

    ui.viewTips->raise();
    ui.viewTips->setVisible(showTips);
    ui.viewDisabled->hide();
    // The strip starts hidden. For a table without slow warnings the widget is deleted and the
    // pointer nulled, so later code tests the pointer, not the table flag.
    if (ui.slowWarning) {
        ui.slowWarning->hide();
        if (!table_.slowWarning) {
            delete ui.slowWarning;
            ui.slowWarning = nullptr;
        }
    }

    // The controls updateFromParameters enables and disables together; the on/off toggle and the
    // info button are left out because they follow their own rules. addValueControl appends to
    // this list.
    valueControls = {ui.editStrength, ui.knobStrength, ui.editOutput, ui.sliderOutput};
    for (const Band &band : qAsConst(bands))
        valueControls << band.field << band.knob;
    valueControls << ui.btnLoad << ui.btnSave << ui.btnReset;

    // The output pair clamps typed values to the table's range, e.g. -24 to 0 for the leveller.
    connectValue(ParamOutputGain, ui.sliderOutput, ui.editOutput, table_.outputMinimum,
                 table_.outputMaximum);
    connectValue(ParamStrength, ui.knobStrength, ui.editStrength, 0, 100);
    for (int i = 0; i < bands.size(); ++i)
        connectValue(ParamLow + i, bands[i].knob, bands[i].field, 0, 100);
    connect(ui.displayLevel, &FancyDisplay::clicked, this, &EffectView::levelDisplayPressed);
    connect(ui.viewTips, &FancyDisplay::clicked, this, &EffectView::tipsPressed);
    connect(ui.btnSave, &QPushButton::clicked, this, &EffectView::savePressed);
    connect(ui.btnLoad, &QPushButton::clicked, this, &EffectView::loadPressed);
    connect(ui.btnReset, &QPushButton::clicked, this, &EffectView::resetPressed);
    connect(ui.btnInfo, &QPushButton::clicked, this, &EffectView::infoPressed);
    connect(ui.btnToggle, &QPushButton::clicked, this, &EffectView::toggled);

    // Only configured here; setAudioUnit starts both.
    meterTimer.setInterval(100);
    waveformTimer.setInterval(100);
    connect(&meterTimer, &QTimer::timeout, this, &EffectView::onMeterTimer);
    connect(&waveformTimer, &QTimer::timeout, this, &EffectView::onWaveformTimer);
}

EffectView::~EffectView()
{
    disconnectChildren(this);
}

// Returns the first path that exists: the editor's folder, then its fallback, then the shared one.
// E.g. Reverbane AI's "background.png" tries ":/plugins/reverbane_ai/", then
// ":/plugins/gustwane/", then ":/plugins/denoise/".
QString EffectView::skinImage(const QString &name) const
{
    for (const char *folder : {table_.skin, table_.skinFallback}) {
        if (!folder)
            continue;
        const QString path = QStringLiteral(":/plugins/%1/%2").arg(QLatin1String(folder), name);
        if (QFile::exists(path))
            return path;
    }
    return sharedSkin + name;
}

void EffectView::setUpImages()
{
    // The logo and the toggle's off images always come from the shared folder, whatever the
    // editor's skin.
    auto image = [this](const char *name) { return skinImage(QLatin1String(name)); };
    setBackground(skinIcon(image("background.png")));
    ui.imgLogo->setImage(sharedSkin + QStringLiteral("logo.png"));
    ui.btnToggle->setImages(sharedSkin + QStringLiteral("toggle-off.png"), image("toggle-on.png"),
                            sharedSkin + QStringLiteral("toggle-off-red.png"),
                            QStringLiteral(":/main/disabled/toggle-off-disabled.png"),
                            image("toggle-on-disabled.png"));
    ui.sliderOutput->setImages(image("slider-filled.png"), image("slider-empty.png"),
                               image("slider-button-off.png"), image("slider-button-on.png"));
    ui.knobStrength->setImages(image("largeknob.png"), image("largeknob-indicator-off.png"),
                               image("largeknob-indicator-on.png"), image("largeknob-mark.png"));
    for (const Band &band : qAsConst(bands)) {
        band.knob->setImages(image("smallknob.png"), image("wheel-small-base-empty.png"),
                             image("wheel-small-base-filled.png"), image("smallknob-mark.png"));
        band.field->setAppearance(image("display-small.png"), QStringLiteral("dd9363"));
    }
    for (FancyLineEdit *field : {ui.editOutput, ui.editStrength})
        field->setAppearance(image("display.png"), QStringLiteral("dd9363"));
    ui.displayLevel->setBackground(skinIcon(image("display.png")));
    ui.viewWaveform->setBackground(skinIcon(image("waveform.png")));
    ui.viewTips->setBackground(skinIcon(image("tips.png")));
    ui.viewDisabled->setBackground(skinIcon(image("disabled.png")));
    if (ui.slowWarning)
        ui.slowWarning->setBackground(skinIcon(image("warning.png")));
}

// Setting a knob, slider or field emits nothing, so a pair never loops. A field takes a
// lone out-of-range digit as it is typed (the leveller's "5"): the value is clamped
// here, and the field shows what was written.
template<typename Control>
void EffectView::connectValue(int parameter, Control *control, FancyLineEdit *field,
                              float minimum, float maximum)
{
    // Passing this as sender makes onParameterChanged skip the refresh; the field is then updated
    // by hand to follow the knob or slider.
    connect(control, &Control::valueChanged, this, [=](double value) {
        unit->setParameter(parameter, float(value), this);
        field->setValue(float(value));
    });
    // For the leveller's output (-24 to 0) a typed 5 is clamped to 0, written to the unit, set on
    // the slider, and, since it differs, written back into the field.
    connect(field, &FancyLineEdit::editingFinished, this, [=] {
        const float typed = field->value();
        const float value = std::clamp(typed, minimum, maximum);
        unit->setParameter(parameter, value, this);
        control->setValue(value);
        if (value != typed)
            field->setValue(value);
    });
}

void EffectView::addValueControl(QWidget *control)
{
    valueControls << control;
}

// Both hooks do nothing here. updateExtras runs at the end of every updateFromParameters;
// applyNoiseModel runs after a noise-layout preset's parameters are written.
void EffectView::updateExtras(bool, bool) {}

void EffectView::applyNoiseModel(const QByteArray &) {}

// `u` must be non-null: the calls below use it without a check. Controls are loaded before the
// signals are connected and the meter timer starts.
void EffectView::setAudioUnit(AUBase *u)
{
    unit = u;
    updateFromParameters();
    updateSlowWarning();
    connect(unit, &AUBase::propertyChanged, this, &EffectView::onPropertyChanged);
    connect(unit, &AUBase::parameterChanged, this, &EffectView::onParameterChanged);
    meterTimer.start();

    // Stays 0 if the unit does not write it. The view then reports how many samples one bar holds,
    // and that number is sent back to the unit.
    int capacity = 0;
    unit->getProperty(table_.family.waveformCapacity, 0, 0, &capacity);
    ui.viewWaveform->setSampleCount(capacity);
    // The unit then scrolls its waveform in whole bars.
    int step = ui.viewWaveform->samplesPerBar();
    unit->setProperty(table_.family.waveformStep, 0, 0, &step, sizeof step);
    waveformTimer.start();
}

// False when the unit leaves the value unwritten.
bool EffectView::flag(AudioUnitPropertyID id) const
{
    bool value = false;
    unit->getProperty(id, 0, 0, &value);
    return value;
}

void EffectView::updateFromParameters()
{
    if (!unit)
        return;
    // The parameter is truncated first, so 0.9 counts as off. PropUnitEnabled being false is
    // treated as exporting, and the disabled cover is raised over the controls.
    const bool on = int(unit->getParameter(ParamOnOff)) > 0;
    const bool exporting = !flag(PropUnitEnabled);
    ui.btnToggle->setChecked(on);
    ui.btnToggle->setEnabled(flag(PropControlsEnabled) && !exporting);
    if (exporting) {
        ui.viewDisabled->show();
        ui.viewDisabled->raise();
    } else {
        ui.viewDisabled->hide();
    }

    // When off, the knobs and slider drop to their resting positions (0 and outputRest), while the
    // fields keep their last text and the unit's parameters stay untouched.
    if (on) {
        ui.editStrength->setValue(unit->getParameter(ParamStrength));
        ui.knobStrength->setValue(unit->getParameter(ParamStrength));
        ui.editOutput->setValue(unit->getParameter(ParamOutputGain));
        ui.sliderOutput->setValue(unit->getParameter(ParamOutputGain));
        for (int i = 0; i < bands.size(); ++i) {
            const float value = unit->getParameter(ParamLow + i);
            bands[i].field->setValue(value);
            bands[i].knob->setValue(value);
        }
    } else {
        ui.knobStrength->setValue(0);
        for (const Band &band : qAsConst(bands))
            band.knob->setValue(0);
        ui.sliderOutput->setValue(table_.outputRest);
    }
    // Value controls work only while on and not exporting; the toggle depends on
    // PropControlsEnabled instead.
    for (QWidget *control : qAsConst(valueControls))
        control->setEnabled(on && !exporting);
    ui.btnInfo->setEnabled(!exporting);
    updateExtras(on, exporting);
}

// The two enable properties redraw the whole panel. The too-slow property only touches the strip,
// and only if the panel kept it. Any other id is ignored.
void EffectView::onPropertyChanged(AudioUnitPropertyID id)
{
    if (id == PropControlsEnabled || id == PropUnitEnabled)
        updateFromParameters();
    else if (id == PropTooSlow && ui.slowWarning)
        updateSlowWarning();
}

void EffectView::onParameterChanged(int, float, void *sender)
{
    if (sender != this)
        updateFromParameters();
}

// Read as a single byte; any nonzero value shows the strip.
void EffectView::updateSlowWarning()
{
    if (!ui.slowWarning)
        return;
    quint8 slow = 0;
    unit->getProperty(PropTooSlow, 0, 0, &slow);
    ui.slowWarning->setVisible(slow != 0);
}

// Maps dB linearly onto 0 to 100, truncated: -57 gives 0, -28.5 gives 50, 0 gives 100. Anything
// above 0 clamps to 100, anything below -57 to 0, and NaN gives 0.
unsigned EffectView::meterValue(double db)
{
    if (std::isnan(db))
        return 0;
    return unsigned(std::clamp(std::trunc(db * 100.0 / 57.0 + 100.0), 0.0, 100.0));
}

// Shows "--" for anything at or below the floor, for NaN and for both infinities.
QString EffectView::peakText(double db)
{
    return db > levelFloor && std::isfinite(db) ? formatLevelDb(db) : QStringLiteral("--");
}

// No polling while hidden. Both reads default to the floor if the unit writes nothing.
void EffectView::onMeterTimer()
{
    if (!isVisible())
        return;
    double level = levelFloor;
    unit->getProperty(table_.family.level, 0, 0, &level);
    ui.viewLevel->setValue(meterValue(level));
    double peak = levelFloor;
    unit->getProperty(table_.family.peakLevel, 0, 0, &peak);
    ui.displayLevel->setText(peakText(peak));
}

// The panel owns the pair the unit hands out and deletes it once the samples are passed to the
// view; a null pair means nothing is drawn this tick.
void EffectView::onWaveformTimer()
{
    if (!isVisible())
        return;
    WaveformPair *pair = nullptr;
    unit->getProperty(table_.family.waveforms, 0, 0, &pair);
    if (!pair)
        return;
    ui.viewWaveform->setSamples(pair->input, pair->output);
    delete pair;
}

// Because the panel is the sender, no signal refreshes it, so it refreshes itself.
void EffectView::toggled()
{
    unit->setParameter(ParamOnOff, ui.btnToggle->isChecked() ? 1.0f : 0.0f, this);
    updateFromParameters();
}

// Writes the table's list in its stored order, then refreshes, since its own writes trigger no
// refresh.
void EffectView::resetPressed()
{
    for (int i = 0; i < table_.resetCount; ++i)
        unit->setParameter(table_.reset[i].index, table_.reset[i].value, this);
    updateFromParameters();
}

void EffectView::infoPressed()
{
    ui.viewTips->show();
}

// Clicking the tips hides them for good in the settings; the info button shows them again without
// changing the setting.
void EffectView::tipsPressed()
{
    showTips = false;
    SettingsStore settings;
    settings.setValue(QLatin1String(table_.unitName) + QLatin1Char('/') + showTipsKey, false);
    ui.viewTips->hide();
}

// Writes the floor into the unit's peak property.
void EffectView::levelDisplayPressed()
{
    double floor = levelFloor;
    unit->setProperty(table_.family.peakLevel, 0, 0, &floor, sizeof floor);
}

// The Documents folder with "/Mirelune/" appended.
QString EffectView::presetFolder()
{
    return QStringLiteral("%1/Mirelune/")
        .arg(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// E.g. "Gustwane preset (*.gwpreset)".
QString EffectView::presetFilter() const
{
    return QStringLiteral("%1 preset (*.%2)")
        .arg(QLatin1String(table_.unitName), QLatin1String(table_.presetExtension));
}

void EffectView::savePressed()
{
    const QString path = PresetSaveDialog::getSaveFileName(
        this, QStringLiteral("Export Presets"), presetFolder(), presetFilter(),
        QLatin1String(table_.presetExtension));
    if (!path.isEmpty())
        savePreset(path);
}

void EffectView::loadPressed()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import Presets"),
                                                      presetFolder(), presetFilter());
    if (!path.isEmpty())
        loadPreset(path);
}

// All five parameters are read for every layout. Only the noise layout adds the unit's model
// bytes, and withExtension supplies the table's extension.
bool EffectView::savePreset(const QString &name)
{
    const QString path = PresetFile::withExtension(name, QLatin1String(table_.presetExtension));
    PresetFile::Values v;
    v.strength = unit->getParameter(ParamStrength);
    v.output = unit->getParameter(ParamOutputGain);
    v.low = unit->getParameter(ParamLow);
    v.mid = unit->getParameter(ParamMid);
    v.high = unit->getParameter(ParamHigh);
    QByteArray model;
    if (table_.presetLayout == PresetFile::NoiseLayout) {
        // The unit hands out its whole model in one call (nothing without one).
        std::vector<uint8_t> bytes;
        unit->getProperty(PropNoiseModel, 0, 0, &bytes);
        model = QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
    }
    const QByteArray bytes = PresetFile::encode(table_.presetLayout, v, model);

    // A device or a folder is never replaced by a preset (QSaveFile would rename its
    // temporary file over a device node wherever it may write beside it).
    const QFileInfo target(path);
    QSaveFile file(path);
    // Flushed before the commit: a commit whose own flush fails (a full disk) still
    // renames the short file into place.
    const bool saved = (!target.exists() || target.isFile()) && file.open(QIODevice::WriteOnly)
                       && file.write(bytes) == bytes.size() && file.flush() && file.commit();
    if (!saved) {
        file.cancelWriting();
        showPresetMessage(SaveFailed);
    }
    return saved;
}

bool EffectView::loadPreset(const QString &path)
{
    // Not a FIFO, device or folder: opening one could block or read without end.
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        showPresetMessage(OpenFailed);
        return false;
    }
    // Reading one byte past the limit tells an oversized file apart from one exactly at the limit.
    const QByteArray bytes = file.read(PresetFile::MaxFileSize + 1);
    file.close();
    if (bytes.size() > PresetFile::MaxFileSize) {
        showPresetMessage(Unsupported);
        return false;
    }

    // Capacity 176400 gives a rate of 44100. A unit that reports nothing gives 0, and decoding
    // then uses 44100.
    int rate = 0;
    if (table_.presetLayout == PresetFile::NoiseLayout) {
        // The noise unit's waveform spans four seconds.
        int capacity = 0;
        unit->getProperty(table_.family.waveformCapacity, 0, 0, &capacity);
        rate = capacity / 4;
    }
    // Decoding clamps to the table's output range. Any status other than Decoded shows its message
    // and returns before the unit is changed.
    const PresetFile::Preset preset = PresetFile::decode(
        table_.presetLayout, bytes, table_.outputMinimum, table_.outputMaximum,
        rate > 0 ? rate : 44100);
    switch (preset.status) {
    case PresetFile::Decoded: break;
    case PresetFile::Unsupported: showPresetMessage(Unsupported); return false;
    case PresetFile::NotFinite: showPresetMessage(Corrupted); return false;
    case PresetFile::ModelCorrupted: showPresetMessage(ModelCorrupted); return false;
    }

    // The leveller's layout carries no bands, so only strength and output are written. The refresh
    // at the end is needed because these writes name this panel as sender.
    unit->setParameter(ParamStrength, preset.values.strength, this);
    unit->setParameter(ParamOutputGain, preset.values.output, this);
    if (table_.presetLayout != PresetFile::LevelLayout) {
        unit->setParameter(ParamHigh, preset.values.high, this);
        unit->setParameter(ParamMid, preset.values.mid, this);
        unit->setParameter(ParamLow, preset.values.low, this);
    }
    if (table_.presetLayout == PresetFile::NoiseLayout)
        applyNoiseModel(preset.model);
    updateFromParameters();
    return true;
}

// Indexed by the message value, so the entries must stay in the same order as the enum.
void EffectView::showPresetMessage(PresetMessage message)
{
    static const char *const styled[] = {
        "Failed to save the file.\nPlease check the path is correct.",
        "Failed to load the file.\nPlease check the path is correct.",
        "Could not load preset.\n\nUnsupported preset version.",
        "Could not load preset.\n\nThe preset data is corrupted.",
        "Could not apply noise model.\n\nThe preset data is corrupted."};
    const QString title = QLatin1String(table_.messageTitle);
    const QString text = QLatin1String(styled[message]);
    if (!table_.plainMessages) {
        MessageBox::critical(this, title, text);
        return;
    }
    // Qt's own box, with shorter texts for the files that cannot be opened.
    if (message == SaveFailed || message == OpenFailed)
        QMessageBox::critical(this, title, QStringLiteral("Could not open file."),
                              message == SaveFailed ? QMessageBox::Close : QMessageBox::Ok);
    else
        QMessageBox::critical(this, title, text, QMessageBox::Close);
}
