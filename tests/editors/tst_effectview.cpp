// The editor panels of the seven effects, offscreen with the product skin: bound to a
// FakeUnit for what they ask and write, and to the real units for what the user sees of
// them.

// ctest: LIBS models
// ctest: PROPERTIES TIMEOUT 240

#include "boundpanel.h"
#include "common/fakeunit.h"
#include "common/floataudio.h"
#include "common/keptimages.h"
#include "common/testmedia.h"
#include "common/widgettest.h"
#include "editors/editorpanels.h"
#include "editors/editortable.h"
#include "editors/effectview.h"
#include "effects/aubase.h"
#include "effects/undomanager.h"
#include "effects/unitfactory.h"
#include "engine/filteraudiounit.h"
#include "resources/resources.h"
#include "widgets/fancybutton.h"
#include "widgets/fancydisplay.h"
#include "widgets/fancyknob.h"
#include "widgets/fancylevelview.h"
#include "widgets/fancylineedit.h"
#include "widgets/fancysamplebutton.h"
#include "widgets/fancyslider.h"
#include "widgets/fancywaveform.h"
#include "widgets/settingsstore.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace WidgetTest;
using namespace BoundPanel;

namespace {

// The controls that work only while the effect is on: thirteen, without the bands in
// the leveller's panel, with the Sample button in the noise editor's.
QStringList valueControlsOf(const EditorTable *t)
{
    QStringList names{"editStrength", "knobStrength", "editOutput", "sliderOutput"};
    if (hasBands(t))
        names << "editLow" << "smallKnobLow" << "editMid" << "smallKnobMid" << "editHigh"
              << "smallKnobHigh";
    names << "btnLoad" << "btnSave" << "btnReset";
    if (t == &EditorTables::hushwell)
        names << "btnSample";
    return names;
}

// Feeds `pcm` (mono float at 44.1 kHz) through `node` as fast as its unit takes it,
// running `onEvents` after each block, until `done` says so or the audio and what the
// node still holds have come out. False when the node refused a block.
bool feed(FilterAudioUnit &node, const QByteArray &pcm, const std::function<bool(qint64)> &done,
          const std::function<void()> &onEvents = {})
{
    std::vector<char> out(1 << 16);
    int pushed = 0;
    qint64 pulled = 0;
    bool end = false;
    while (!end && !done(pulled)) {
        if (pushed < pcm.size()) {
            const int n = std::min(256 * 4, pcm.size() - pushed);
            if (!node.push(pcm.constData() + pushed, uint32_t(n), true, 0, pushed + n >= pcm.size()))
                return false;
            pushed += n;
        }
        uint32_t bytes = 0;
        bool isAudio = false;
        int stream = 0;
        node.pull(out.data(), uint32_t(out.size()), &bytes, &isAudio, &stream, &end);
        pulled += bytes;
        QCoreApplication::processEvents();
        if (onEvents)
            onEvents();
        if (bytes == 0 && pushed >= pcm.size())
            QTest::qWait(5);
    }
    return true;
}

// As the processor stops a graph: interrupted first, so no ring wait holds it.
void stopNode(FilterAudioUnit &node)
{
    node.beginSeek();
    node.stop();
    node.endSeek(0);
}

} // namespace

class TestEffectView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Resources::init());
        EditorPanels::registerCreator();
    }

    void init()
    {
        SettingsStore().clear();
        UndoManager::instance()->clear();
    }

    void bindingWritesTheStepOfOneBar_data() { addEditorRows(); }

    // Binding refreshes the panel, reads the warning (where the unit has one), connects,
    // and only then sizes the waveform: 4 s at 44.1 kHz over the 36 bars of the waveform
    // is 4900 samples a bar, the leveller's 10 s over 45 bars of 2 px 9800. A panel that
    // is never shown asks for no level, peak or waveform.
    void bindingWritesTheStepOfOneBar()
    {
        QFETCH(const EditorTable *, editor);
        Bound b(editor);
        const PropertyFamily &f = editor->family;
        QStringList order;
        for (const FakeUnit::PropertyAccess &a : qAsConst(b.unit.accesses)) {
            QString step;
            if (a.kind == FakeUnit::PropertyAccess::Connect)
                step = QStringLiteral("connect");
            else if (a.id == f.waveformStep && a.kind == FakeUnit::PropertyAccess::Set)
                step = QStringLiteral("step");
            else if (a.id == PropControlsEnabled || a.id == PropUnitEnabled
                     || a.id == PropEnableHighs || a.id == PropHighMixType2)
                step = QStringLiteral("refresh");
            else if (a.id == PropTooSlow)
                step = QStringLiteral("warning");
            else if (a.id == f.waveformCapacity)
                step = QStringLiteral("capacity");
            else
                step = QStringLiteral("property %1").arg(a.id);
            if (order.isEmpty() || order.last() != step)
                order << step;
        }
        QStringList expected{"refresh", "warning", "connect", "capacity", "step"};
        if (!editor->slowWarning)
            expected.removeOne(QStringLiteral("warning"));
        QCOMPARE(order, expected);
        QCOMPARE(b.unit.step, editor == &EditorTables::gainsteady ? 9800 : 4900);
        QCOMPARE(b.view->size(), QSize(400, editor == &EditorTables::gainsteady ? 405 : 536));
        QCOMPARE(b.view->minimumSize(), b.view->maximumSize());
        QTest::qWait(350);
        for (AudioUnitPropertyID id : {f.level, f.peakLevel, f.waveforms})
            QCOMPARE(b.unit.reads(id), 0);
        b.view->show();
        QTRY_VERIFY(b.unit.reads(f.level) > 0);
        QTRY_VERIFY(b.unit.reads(f.peakLevel) > 0);
        QTRY_VERIFY(b.unit.reads(f.waveforms) > 0);
        // Hidden again, it asks nothing more.
        b.view->hide();
        const int reads = b.unit.reads(f.level) + b.unit.reads(f.waveforms);
        QTest::qWait(350);
        QCOMPARE(b.unit.reads(f.level) + b.unit.reads(f.waveforms), reads);
    }

    void eachEditorsOwnTextsAndLooks_data()
    {
        addEditorColumn();
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("windowTitle");
        QTest::addColumn<QString>("titleLabel");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("input");
        QTest::addColumn<QColor>("output");
        QTest::addColumn<bool>("highDrops");
        QTest::addColumn<QString>("levelStyle");
        const QString style = QStringLiteral("color: #C7E0DE;\nfont: 10px 'PT Mono';");
        // The wind editor's colours are the fractions (0.067, 0.337, 0.878) and
        // (0.718, 0.929, 1.0). The pop editor's window title is spelt with a double v.
        QTest::addRow("Gustwane") << &EditorTables::gustwane << "GustwaneView" << "Gustwane AI"
                                  << "labelGustwane" << "Gustwane AI" << QColor(17, 86, 224)
                                  << QColor(183, 237, 255) << false << style + "\n";
        QTest::addRow("Plosivex") << &EditorTables::plosivex << "PlosivexView" << "Plosivvex AI"
                                  << "labelGustwane" << "Plosivex AI" << QColor(242, 126, 172)
                                  << QColor(244, 241, 207) << true << style + "\n";
        QTest::addRow("Clothmute") << &EditorTables::clothmute << "ClothmuteView" << "Clothmute AI"
                                   << "labelGustwane" << "Clothmute AI" << QColor(38, 163, 110)
                                   << QColor(244, 241, 207) << false << style;
        QTest::addRow("ReverbaneAI") << &EditorTables::reverbaneAI << "ReverbaneViewAI"
                                     << "Reverbane AI" << "labelGustwane" << "Reverbane AI"
                                     << QColor(242, 126, 172) << QColor(244, 241, 207) << false
                                     << style + "\n";
        QTest::addRow("Hushwell") << &EditorTables::hushwell << "HushwellView" << "Hushwell"
                                  << "labelHushwell" << "Hushwell" << QColor(240, 110, 26)
                                  << QColor(244, 241, 207) << false << style + "\n";
        QTest::addRow("Reverbane") << &EditorTables::reverbane << "ReverbaneView" << "Reverbane"
                                   << "labelReverbane" << "Reverbane" << QColor(245, 166, 35)
                                   << QColor(234, 234, 234) << false << style;
        // The leveller's waveform draws the level both share in its overlap colour.
        QTest::addRow("Gainsteady") << &EditorTables::gainsteady << "GainsteadyView" << "Gainsteady"
                                    << "labelGainsteady" << "Gainsteady" << QColor(171, 60, 61)
                                    << QColor(223, 142, 129) << false << style + "\n";
    }

    // Input samples at 0.8 and output at 0.4: every bar shows the input colour in its
    // outer half and the output colour (the leveller's: the overlap colour) near the
    // centre; the leveller's bars of 2 px, 2 px apart, hang below the centre.
    void eachEditorsOwnTextsAndLooks()
    {
        QFETCH(const EditorTable *, editor);
        QFETCH(QString, objectName);
        QFETCH(QString, windowTitle);
        QFETCH(QString, titleLabel);
        QFETCH(QString, label);
        QFETCH(QColor, input);
        QFETCH(QColor, output);
        QFETCH(bool, highDrops);
        QFETCH(QString, levelStyle);
        Bound b(editor);
        QCOMPARE(b.view->objectName(), objectName);
        QCOMPARE(QLatin1String(b.view->metaObject()->className()), objectName);
        QCOMPARE(b.view->windowTitle(), windowTitle);
        QCOMPARE(b.view->findChild<QLabel *>(titleLabel)->text(), label);
        if (hasBands(editor)) {
            QCOMPARE(b.child<FancyLineEdit>("editHigh")->acceptDrops(), highDrops);
            QCOMPARE(b.child<FancyLineEdit>("editLow")->acceptDrops(), false);
        } else {
            for (const char *name : {"smallKnobLow", "editLow", "labelLow", "label24", "label12"})
                QVERIFY2(!b.view->findChild<QWidget *>(QLatin1String(name)), name);
            QCOMPARE(b.child<QLabel>("labelOutput")->text(), QStringLiteral("Target"));
        }
        QCOMPARE(b.view->findChild<QWidget *>(QStringLiteral("slowWarning")) != nullptr,
                 editor->slowWarning);
        QCOMPARE(b.child<FancyDisplay>("displayLevel")->styleSheet(), levelStyle);

        b.unit.waveformInput = QVector<float>(b.unit.capacity, 0.8f);
        b.unit.waveformOutput = QVector<float>(b.unit.capacity, 0.4f);
        b.child<FancyDisplay>("viewTips")->hide();
        b.view->show();
        QTRY_VERIFY(b.unit.reads(editor->family.waveforms) > 0);
        auto *wave = b.child<FancyWaveform>("viewWaveform");
        const QImage img = grab(wave);
        const int c = wave->height() / 2;
        const bool level = editor == &EditorTables::gainsteady;
        // The middle of the tenth bar, from x = 2.
        const int x = level ? 2 + 9 * 4 + 1 : 2 + 9 * 5 + 1;
        const int outer = level ? c + c * 3 / 4 : c - c * 3 / 4;
        const int inner = level ? c + c / 5 : c - c / 5;
        QVERIFY2(near(probe(img, QPoint(x, outer)), input, 2),
                 qPrintable(describe(probe(img, QPoint(x, outer)))));
        QVERIFY2(near(probe(img, QPoint(x, inner)), output, 2),
                 qPrintable(describe(probe(img, QPoint(x, inner)))));
    }

    void realUnitsHandOutTheirPanel_data()
    {
        QTest::addColumn<QString>("unitName");
        QTest::addColumn<QString>("objectName");
        QTest::addRow("wind") << "Gustwane" << "GustwaneView";
        QTest::addRow("pops") << "Plosivex" << "PlosivexView";
        QTest::addRow("rustle") << "Clothmute" << "ClothmuteView";
        QTest::addRow("neural echo") << "ReverbaneAI" << "ReverbaneViewAI";
        QTest::addRow("room noise") << "Hushwell" << "HushwellView";
        QTest::addRow("echo") << "Reverbane" << "ReverbaneView";
        QTest::addRow("levelling") << "Gainsteady" << "GainsteadyView";
    }

    // Property 65000: a new parentless panel of the editor's class, already bound and
    // showing the unit.
    void realUnitsHandOutTheirPanel()
    {
        QFETCH(QString, unitName);
        QFETCH(QString, objectName);
        std::unique_ptr<AUBase> unit(createUnit(unitName));
        QVERIFY(unit);
        unit->setParameter(ParamOnOff, 1, nullptr);
        unit->setParameter(ParamStrength, 55, nullptr);
        int size = 0;
        bool writable = true;
        unit->getPropertyInfo(PropCreateView, 0, 0, size, writable);
        QCOMPARE(size, int(sizeof(void *)));
        QVERIFY(!writable);
        QWidget *created = nullptr;
        unit->getProperty(PropCreateView, 0, 0, &created);
        std::unique_ptr<QWidget> panel(created);
        QVERIFY(panel);
        QCOMPARE(panel->objectName(), objectName);
        QCOMPARE(QLatin1String(panel->metaObject()->className()), objectName);
        QCOMPARE(panel->parent(), nullptr);
        auto *view = qobject_cast<EffectView *>(panel.get());
        QVERIFY(view);
        QCOMPARE(view->audioUnit(), unit.get());
        QCOMPARE(panel->findChild<FancyKnob *>(QStringLiteral("knobStrength"))->value(), 55.0);
        QWidget *second = nullptr;
        unit->getProperty(PropCreateView, 0, 0, &second);
        QVERIFY(second && second != created);
        delete second;
    }

    // The real units know their waveform capacity as soon as they have a format, before
    // any audio: a panel bound then must not size its waveform to nothing.
    void realUnitsAnswerTheirCapacityAtOnce_data()
    {
        QTest::addColumn<QString>("unitName");
        QTest::addColumn<unsigned>("property");
        QTest::addColumn<int>("seconds");
        for (const char *n : {"Gustwane", "Plosivex", "Clothmute", "ReverbaneAI"})
            QTest::addRow("%s", n) << QString::fromLatin1(n) << unsigned(PropertyFamilyA.waveformCapacity) << 4;
        for (const char *n : {"Hushwell", "Reverbane"})
            QTest::addRow("%s", n) << QString::fromLatin1(n) << unsigned(PropertyFamilyB.waveformCapacity) << 4;
        QTest::addRow("Gainsteady") << "Gainsteady" << unsigned(PropertyFamilyA.waveformCapacity) << 10;
    }

    void realUnitsAnswerTheirCapacityAtOnce()
    {
        QFETCH(QString, unitName);
        QFETCH(unsigned, property);
        QFETCH(int, seconds);
        std::unique_ptr<AUBase> unit(createUnit(unitName));
        QVERIFY(unit);
        QCOMPARE(unit->setFormat(FloatAudio::format(48000, 2)), 0);
        int capacity = 0;
        unit->getProperty(property, 0, 0, &capacity);
        QCOMPARE(capacity, seconds * 48000);
    }

    void refresh_data()
    {
        addEditorColumn();
        QTest::addColumn<float>("onOff");
        QTest::addColumn<bool>("controlsEnabled");
        QTest::addColumn<bool>("unitEnabled");
        for (const EditorTable *t : editors)
            for (float p0 : {0.0f, 0.5f, 1.0f})
                for (bool controls : {true, false})
                    for (bool enabled : {true, false})
                        QTest::addRow("%s, on/off %.1f, %s, %s", t->unitName, double(p0),
                                      controls ? "paused" : "playing", enabled ? "idle" : "exporting")
                            << t << p0 << controls << enabled;
    }

    // Written as 0.5, the On/Off parameter reads 1: the unit keeps only on and off. While
    // off, the output slider rests at 0 dB in the neural editors and at its bottom,
    // -24 dB, in the others.
    void refresh()
    {
        QFETCH(const EditorTable *, editor);
        QFETCH(float, onOff);
        QFETCH(bool, controlsEnabled);
        QFETCH(bool, unitEnabled);
        Bound b(editor);
        b.unit.setParameter(ParamStrength, 37, nullptr);
        b.unit.setParameter(ParamOutputGain, -6, nullptr);
        b.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
        auto *strengthField = b.child<FancyLineEdit>("editStrength");
        const QString strengthText = strengthField->text();
        QCOMPARE(strengthText, QStringLiteral("037%"));

        b.unit.setParameter(ParamOnOff, onOff, nullptr);
        b.unit.setProperty(PropControlsEnabled, 0, 0, &controlsEnabled, 1);
        b.unit.setProperty(PropUnitEnabled, 0, 0, &unitEnabled, 1);
        const bool on = b.unit.getParameter(ParamOnOff) > 0;

        for (const QString &name : valueControlsOf(editor))
            QVERIFY2(b.view->findChild<QWidget *>(name)->isEnabled() == (on && unitEnabled),
                     qPrintable(name));
        auto *toggle = b.child<FancyButton>("btnToggle");
        QCOMPARE(toggle->isChecked(), on);
        QCOMPARE(toggle->isEnabled(), controlsEnabled && unitEnabled);
        QCOMPARE(b.child<FancyKnob>("knobStrength")->value(), on ? 37.0 : 0.0);
        if (hasBands(editor))
            for (const char *knob : {"smallKnobLow", "smallKnobMid", "smallKnobHigh"})
                QCOMPARE(b.child<FancyKnob>(knob)->value(), on ? 100.0 : 0.0);
        QCOMPARE(b.child<FancySlider>("sliderOutput")->value(), on ? -6.0 : double(editor->outputRest));
        QCOMPARE(strengthField->text(), strengthText);

        auto *cover = b.child<FancyDisplay>("viewDisabled");
        QCOMPARE(b.view->childAt(200, 268) == cover, !unitEnabled);
        QCOMPARE(b.view->childAt(200, 300) == cover, !unitEnabled);
        // The keyboard reaches the field and the switch only where the mouse may use them:
        // under the cover neither takes a key.
        const bool typed = on && unitEnabled;
        focus(strengthField);
        strengthField->selectAll();
        QTest::keyClicks(strengthField, QStringLiteral("9"));
        QTest::keyClick(strengthField, Qt::Key_Return);
        QCOMPARE(b.unit.getParameter(ParamStrength), typed ? 9.0f : 37.0f);
        const bool switched = controlsEnabled && unitEnabled;
        QTest::keyClick(toggle, Qt::Key_Space);
        QCOMPARE(b.unit.getParameter(ParamOnOff) > 0, switched ? !on : on);
    }

    // Disabling the fields under the cover passes the focus from one to the next; none
    // may be left with its text selected (and its cursor drawn).
    void theCoverLeavesNoFieldSelected()
    {
        Bound b(&EditorTables::gustwane);
        b.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
        QVERIFY(focus(b.child<FancyLineEdit>("editOutput")));
        QTest::qWait(20);
        bool exporting = false;
        b.unit.setProperty(PropUnitEnabled, 0, 0, &exporting, 1);
        QTest::qWait(20);
        for (FancyLineEdit *field : b.view->findChildren<FancyLineEdit *>()) {
            QVERIFY2(!field->hasSelectedText(), qPrintable(field->objectName()));
            QVERIFY2(!field->hasFocus(), qPrintable(field->objectName()));
        }
    }

    void aKnobDragWritesOnceAMoveAndDoesNotRefresh_data() { addEditorRows(); }

    void aKnobDragWritesOnceAMoveAndDoesNotRefresh()
    {
        QFETCH(const EditorTable *, editor);
        Bound b(editor);
        b.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
        auto *knob = b.child<FancyKnob>("knobStrength");
        auto *field = b.child<FancyLineEdit>("editStrength");
        const int refreshes = b.unit.reads(PropUnitEnabled);
        const QPoint c = knob->rect().center();
        press(knob, c + QPoint(0, -45));
        const QPoint path[] = {{10, -44}, {20, -40}, {30, -33}};
        for (QPoint p : path)
            move(knob, c + p, Qt::LeftButton);
        release(knob, c + path[2]);
        QCOMPARE(b.unit.writes.size(), 3);
        for (const FakeUnit::ParameterWrite &w : b.unit.writes) {
            QCOMPARE(w.index, int(ParamStrength));
            QCOMPARE(w.sender, static_cast<void *>(b.view.get()));
        }
        const float dragged = b.unit.getParameter(ParamStrength);
        QVERIFY(dragged > 85);
        QVERIFY(qAbs(field->value() - dragged) < 1);
        QCOMPARE(b.unit.reads(PropUnitEnabled), refreshes);

        // An undo (no sender) and another sender's change move the knob.
        UndoManager::instance()->undo();
        QCOMPARE(b.unit.getParameter(ParamStrength), 80.0f);
        QCOMPARE(knob->value(), 80.0);
        QVERIFY(b.unit.reads(PropUnitEnabled) > refreshes);
        int other = 0;
        b.unit.setParameter(ParamStrength, 30, &other);
        QCOMPARE(knob->value(), 30.0);
        QCOMPARE(field->text(), QStringLiteral("030%"));
    }

    void aFieldWritesWhenEditingFinishes_data() { addEditorRows(); }

    void aFieldWritesWhenEditingFinishes()
    {
        QFETCH(const EditorTable *, editor);
        Bound b(editor);
        b.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
        auto *field = b.child<FancyLineEdit>("editOutput");
        QVERIFY(focus(field));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("-7.5"));
        QVERIFY(b.unit.writes.isEmpty());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(b.unit.writes.size(), 1);
        QCOMPARE(b.unit.getParameter(ParamOutputGain), -7.5f);
        QCOMPARE(b.child<FancySlider>("sliderOutput")->value(), -7.5);
    }

    void typedValuesAreClampedToTheirRange_data()
    {
        addEditorColumn();
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("parameter");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("shown");
        for (const EditorTable *t : editors) {
            if (t == &EditorTables::gainsteady) {
                // The leveller's target stops at 0 dB.
                QTest::addRow("%s, target above 0 dB", t->unitName)
                    << t << "editOutput" << "5" << int(ParamOutputGain) << 0.0f << "+00.0dB";
            } else {
                QTest::addRow("%s, output above 24 dB", t->unitName)
                    << t << "editOutput" << "30" << int(ParamOutputGain) << 24.0f << "+24.0dB";
            }
            QTest::addRow("%s, output below -24 dB", t->unitName)
                << t << "editOutput" << "-30" << int(ParamOutputGain) << -24.0f << "-24.0dB";
            QTest::addRow("%s, strength above 100", t->unitName)
                << t << "editStrength" << "150" << int(ParamStrength) << 100.0f << "100%";
            if (hasBands(t))
                QTest::addRow("%s, high band above 100", t->unitName)
                    << t << "editHigh" << "150" << int(ParamHigh) << 100.0f << QString();
        }
    }

    // An out-of-range entry reaches the unit, and the paired control, clamped when the
    // field loses the focus.
    void typedValuesAreClampedToTheirRange()
    {
        QFETCH(const EditorTable *, editor);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(int, parameter);
        QFETCH(float, value);
        QFETCH(QString, shown);
        Bound b(editor);
        // Away from both ends, so that the clamped value is a change.
        int other = 0;
        b.unit.setParameter(parameter, parameter == ParamOutputGain ? -10 : 10, &other);
        b.unit.writes.clear();
        b.child<FancyDisplay>("viewTips")->hide();
        b.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
        auto *edit = b.view->findChild<FancyLineEdit *>(field);
        QVERIFY(focus(edit));
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QVERIFY(focus(b.child<FancyButton>("btnToggle")));
        QCOMPARE(b.unit.getParameter(parameter), value);
        QCOMPARE(b.unit.writes.size(), 1);
        QCOMPARE(b.unit.writes.first().sender, static_cast<void *>(b.view.get()));
        if (!shown.isEmpty())
            QCOMPARE(edit->text(), shown);
        if (parameter == ParamOutputGain)
            QCOMPARE(b.child<FancySlider>("sliderOutput")->value(), double(value));
        else
            QCOMPARE(b.child<FancyKnob>(parameter == ParamStrength ? "knobStrength" : "smallKnobHigh")
                         ->value(),
                     double(value));
    }

    void meters_data()
    {
        addEditorColumn();
        QTest::addColumn<double>("level");
        QTest::addColumn<unsigned>("meter");
        QTest::addColumn<QString>("peakText");
        const struct {
            const char *name;
            double level;
            unsigned meter;
            const char *peak;
        } rows[] = {{"floor", -57.0, 0, "--"},
                    {"half way", -28.5, 50, "-28.5dB"},
                    {"-6.02 dB", -6.02, 89, "-06.0dB"},
                    {"just under full scale", -0.1, 99, "-00.1dB"},
                    {"full scale", 0.0, 100, "00.0dB"},
                    {"over full scale", 3.0, 100, "03.0dB"},
                    {"below the floor", -80.0, 0, "--"},
                    {"minus infinity", -double(INFINITY), 0, "--"},
                    {"not a number", double(NAN), 0, "--"}};
        for (const EditorTable *t : editors)
            for (const auto &r : rows)
                QTest::addRow("%s, %s", t->unitName, r.name)
                    << t << r.level << r.meter << QString::fromLatin1(r.peak);
    }

    void meters()
    {
        QFETCH(const EditorTable *, editor);
        QFETCH(double, level);
        QFETCH(unsigned, meter);
        QFETCH(QString, peakText);
        Bound b(editor);
        b.unit.level = level;
        b.unit.peak = level;
        b.view->show();
        auto *bar = b.child<FancyLevelView>("viewLevel");
        auto *peak = b.child<FancyDisplay>("displayLevel");
        const int polls = b.unit.reads(editor->family.level);
        QTRY_VERIFY(b.unit.reads(editor->family.level) > polls);
        QCOMPARE(bar->value(), meter);
        QCOMPARE(peak->text(), peakText);
    }

    void aPeakClickRestartsThePeakHold_data() { addEditorRows(); }

    // The noise and echo units hold their peak in 64003, the others in 64002.
    void aPeakClickRestartsThePeakHold()
    {
        QFETCH(const EditorTable *, editor);
        Bound b(editor);
        b.unit.peak = -3;
        b.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
        b.unit.accesses.clear();
        click(b.child<FancyDisplay>("displayLevel"), QPoint(20, 10));
        QCOMPARE(b.unit.peak, -57.0);
        QList<AudioUnitPropertyID> sets;
        for (const FakeUnit::PropertyAccess &a : qAsConst(b.unit.accesses))
            if (a.kind == FakeUnit::PropertyAccess::Set)
                sets << a.id;
        QCOMPARE(sets, QList<AudioUnitPropertyID>{editor->family.peakLevel});
    }

    void waveformPairsAreDeleted_data() { addEditorRows(); }

    // The panel deletes every pair it reads and keeps the buffers of the last one only.
    void waveformPairsAreDeleted()
    {
        QFETCH(const EditorTable *, editor);
        Bound b(editor);
        b.unit.waveformInput = QVector<float>(44100, 0.5f);
        b.unit.waveformOutput = QVector<float>(44100, 0.25f);
        b.view->show();
        QTRY_VERIFY(b.unit.reads(editor->family.waveforms) >= 5);
        QVERIFY(b.unit.referencedPairs() <= 1);
    }

    void theWarningStripFollowsTheUnit_data()
    {
        addEditorColumn();
        QTest::addColumn<bool>("boundWhileSet");
        for (const EditorTable *t : editors)
            if (t->slowWarning)
                for (bool set : {false, true})
                    QTest::addRow("%s, %s", t->unitName, set ? "bound while set" : "set later")
                        << t << set;
    }

    // The falling-behind strip (the leveller's busy strip) shows while the unit raises
    // 64007, from whichever thread it says so, and at once in a panel bound meanwhile.
    void theWarningStripFollowsTheUnit()
    {
        QFETCH(const EditorTable *, editor);
        QFETCH(bool, boundWhileSet);
        Bound b(editor, 1, [&](FakeUnit &u) { u.tooSlow = boundWhileSet; });
        b.view->show();
        auto *strip = b.child<FancyDisplay>("slowWarning");
        if (!boundWhileSet) {
            QVERIFY(strip->isHidden());
            b.unit.tooSlow = 1;
            b.unit.emitFromThread(PropTooSlow);
            QTRY_VERIFY(strip->isVisible());
        }
        QVERIFY(strip->isVisible());
        b.unit.tooSlow = 0;
        b.unit.emitFromThread(PropTooSlow);
        QTRY_VERIFY(strip->isHidden());
    }

    void otherPropertiesChangeNothing_data()
    {
        addEditorColumn();
        QTest::addColumn<unsigned>("property");
        for (const EditorTable *t : editors)
            if (!t->slowWarning)
                for (AudioUnitPropertyID id : {AudioUnitPropertyID(PropTooSlow), AudioUnitPropertyID(PropNoiseModel), AudioUnitPropertyID(PropResetNoiseModel), 64001u})
                    QTest::addRow("%s, %u", t->unitName, id) << t << unsigned(id);
    }

    // In the panels whose unit reports no falling behind, a change of any property but
    // 65002 and 65003 asks the unit nothing and changes nothing.
    void otherPropertiesChangeNothing()
    {
        QFETCH(const EditorTable *, editor);
        QFETCH(unsigned, property);
        Bound b(editor);
        b.unit.accesses.clear();
        b.unit.emitFromThread(property);
        QCoreApplication::processEvents();
        QCOMPARE(b.unit.accesses.size(), 0);
    }

    void tipsCloseForTheirEffectOnly_data() { addEditorRows(); }

    void tipsCloseForTheirEffectOnly()
    {
        QFETCH(const EditorTable *, editor);
        const QString group = QLatin1String(editor->unitName);
        {
            Bound b(editor);
            b.view->show();
            auto *tips = b.child<FancyDisplay>("viewTips");
            QVERIFY(tips->isVisible());
            QCOMPARE(b.view->childAt(200, 268), tips);
            click(tips, QPoint(200, 268));
            QVERIFY(tips->isHidden());
            click(b.child<QPushButton>("btnInfo"), QPoint(10, 10));
            QVERIFY(tips->isVisible());
            QCOMPARE(b.view->childAt(200, 268), tips);
        }
        SettingsStore settings;
        QCOMPARE(settings.value(group + QStringLiteral("/showTips")), QVariant(false));
        QCOMPARE(settings.childGroups(), QStringList{group});
        Bound again(editor);
        QVERIFY(again.child<FancyDisplay>("viewTips")->isHidden());
        Bound other(otherThan(editor));
        QVERIFY(!other.child<FancyDisplay>("viewTips")->isHidden());
    }

    void resetWritesTheDefaultsInOrder_data()
    {
        addEditorColumn();
        QTest::addColumn<QVector<QPointF>>("expected"); // parameter, value
        const QVector<QPointF> bands{{1, 80}, {3, 0}, {6, 100}, {5, 100}, {4, 100}};
        for (const EditorTable *t : editors)
            QTest::addRow("%s", t->unitName)
                << t << (hasBands(t) ? bands : QVector<QPointF>{{1, 80}, {3, -12}});
    }

    void resetWritesTheDefaultsInOrder()
    {
        QFETCH(const EditorTable *, editor);
        QFETCH(QVector<QPointF>, expected);
        Bound b(editor);
        int other = 0;
        for (int i = ParamSpecific; i <= ParamHigh; ++i)
            b.unit.setParameter(i, i == ParamSpecific ? 1 : -10, &other);
        b.unit.setParameter(ParamStrength, 10, &other);
        b.unit.writes.clear();
        b.view->show();
        click(b.child<QPushButton>("btnReset"), QPoint(10, 10));
        QCOMPARE(b.unit.writes.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(b.unit.writes.at(i).index, int(expected.at(i).x()));
            QCOMPARE(b.unit.writes.at(i).value, float(expected.at(i).y()));
            QCOMPARE(b.unit.writes.at(i).sender, static_cast<void *>(b.view.get()));
        }
        // On/Off and the noise editor's sample stay as they were.
        QCOMPARE(b.unit.getParameter(ParamOnOff), 1.0f);
        QCOMPARE(b.unit.getParameter(ParamSpecific), 1.0f);
        QCOMPARE(b.child<FancyKnob>("knobStrength")->value(), 80.0);
    }

    void theToggleSwitchesTheEffect_data() { addEditorRows(); }

    void theToggleSwitchesTheEffect()
    {
        QFETCH(const EditorTable *, editor);
        Bound b(editor, 0);
        b.view->show();
        auto *toggle = b.child<FancyButton>("btnToggle");
        QVERIFY(!b.child<QWidget>("knobStrength")->isEnabled());
        click(toggle, QPoint(30, 12));
        QCOMPARE(b.unit.getParameter(ParamOnOff), 1.0f);
        QVERIFY(toggle->isChecked());
        QVERIFY(b.child<QWidget>("knobStrength")->isEnabled());
        QCOMPARE(b.child<FancyKnob>("knobStrength")->value(), 80.0);
    }

    // The Sample button: one click drops the unit's model (65001, read once) and stores
    // its answer in parameter 2, the effect on, in one undo step; the button then shows
    // checked. Undo clears parameter 2 and the button. A click on the checked button
    // samples again, but only once its fade has run.
    void theSampleButtonTakesANoiseSample()
    {
        Bound b(&EditorTables::hushwell);
        b.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
        auto *sample = b.child<FancySampleButton>("btnSample");
        QCOMPARE(sample->geometry(), QRect(111, 255, 178, 34));
        QCOMPARE(sample->text(), QStringLiteral("Sample"));
        QVERIFY(!sample->isChecked());
        click(sample, QPoint(80, 17));
        QCOMPARE(b.unit.reads(PropResetNoiseModel), 1);
        QCOMPARE(b.unit.getParameter(ParamSpecific), 1.0f);
        QCOMPARE(b.unit.writes.size(), 1); // the effect was on already
        QCOMPARE(b.unit.writes.first().sender, static_cast<void *>(b.view.get()));
        QCOMPARE(UndoManager::instance()->names(true), QStringList{"Hushwell sample"});
        QVERIFY(sample->isChecked());

        UndoManager::instance()->undo();
        QCOMPARE(b.unit.getParameter(ParamSpecific), 0.0f);
        QVERIFY(!sample->isChecked());
        UndoManager::instance()->redo();
        QVERIFY(sample->isChecked());

        QSignalSpy clicked(sample, &QPushButton::clicked);
        click(sample, QPoint(80, 17));
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(b.unit.reads(PropResetNoiseModel), 1);
        QVERIFY(clicked.wait(2000));
        QCOMPARE(b.unit.reads(PropResetNoiseModel), 2);
        QVERIFY(sample->isChecked());
    }

    // Off, the Sample button is disabled; on and playing (65002 clear), the switch is
    // disabled but the Sample button is not. A sample switches an effect on.
    void theSampleButtonWorksWhileTheEffectIsOn()
    {
        Bound b(&EditorTables::hushwell, 0);
        b.view->show();
        auto *sample = b.child<FancySampleButton>("btnSample");
        QVERIFY(!sample->isEnabled());
        b.unit.setParameter(ParamOnOff, 1, nullptr);
        bool playing = false;
        b.unit.setProperty(PropControlsEnabled, 0, 0, &playing, 1);
        QVERIFY(sample->isEnabled());
        QVERIFY(!b.child<FancyButton>("btnToggle")->isEnabled());

        Bound off(&EditorTables::hushwell, 0);
        QMetaObject::invokeMethod(off.view.get(), "samplePressed");
        QCOMPARE(off.unit.getParameter(ParamOnOff), 1.0f);
        QCOMPARE(off.unit.writes.size(), 2);
        UndoManager::instance()->undo();
        QCOMPARE(off.unit.getParameter(ParamOnOff), 0.0f);
        QCOMPARE(off.unit.getParameter(ParamSpecific), 0.0f);
    }

    void theNeuralEchoOptions_data()
    {
        QTest::addColumn<float>("onOff");
        QTest::addColumn<int>("highs");    // 65004 at the start
        QTest::addColumn<int>("mixType2"); // 65005 at the start
        QTest::addColumn<QString>("clicked"); // the box the user clicks, or none
        QTest::addColumn<int>("highsAfter");
        QTest::addColumn<int>("mixType2After");
        QTest::addColumn<bool>("highsEnabled"); // "Enable highs" afterwards
        QTest::addRow("both on: both checked, Enable highs disabled")
            << 1.0f << 1 << 1 << "" << 1 << 1 << false;
        QTest::addRow("both off: both unchecked, Enable highs enabled")
            << 1.0f << 0 << 0 << "" << 0 << 0 << true;
        QTest::addRow("unchecking High mix type 2 clears 65005 and enables Enable highs")
            << 1.0f << 1 << 1 << "checkHighMixType2" << 1 << 0 << true;
        QTest::addRow("checking High mix type 2 disables Enable highs, 65004 unchanged")
            << 1.0f << 0 << 0 << "checkHighMixType2" << 0 << 1 << false;
        QTest::addRow("checking Enable highs sets 65004")
            << 1.0f << 0 << 0 << "checkEnableHighs" << 1 << 0 << true;
        QTest::addRow("off, High mix type 2 still writes")
            << 0.0f << 1 << 1 << "checkHighMixType2" << 1 << 0 << true;
        QTest::addRow("off, Enable highs still writes")
            << 0.0f << 1 << 0 << "checkEnableHighs" << 0 << 0 << true;
    }

    // The panel shows the unit's two option bytes and writes a box's byte (size 1) when
    // the user clicks it, whether the effect is on or off, and pushes no undo entry.
    void theNeuralEchoOptions()
    {
        QFETCH(float, onOff);
        QFETCH(int, highs);
        QFETCH(int, mixType2);
        QFETCH(QString, clicked);
        QFETCH(int, highsAfter);
        QFETCH(int, mixType2After);
        QFETCH(bool, highsEnabled);
        Bound b(&EditorTables::reverbaneAI, onOff, [&](FakeUnit &u) {
            u.enableHighs = quint8(highs);
            u.highMixType2 = quint8(mixType2);
        });
        b.child<FancyDisplay>("viewTips")->hide();
        b.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
        auto *enableHighs = b.child<QCheckBox>("checkEnableHighs");
        auto *mix = b.child<QCheckBox>("checkHighMixType2");
        QCOMPARE(enableHighs->text(), QStringLiteral("Enable highs"));
        QCOMPARE(mix->text(), QStringLiteral("High mix type 2"));
        QCOMPARE(enableHighs->isChecked(), highs != 0);
        QCOMPARE(mix->isChecked(), mixType2 != 0);
        b.unit.accesses.clear();
        if (!clicked.isEmpty()) {
            auto *box = b.view->findChild<QCheckBox *>(clicked);
            click(box, QPoint(8, 10));
            QList<QByteArray> sets;
            for (const FakeUnit::PropertyAccess &a : qAsConst(b.unit.accesses))
                if (a.kind == FakeUnit::PropertyAccess::Set) {
                    QCOMPARE(a.id, clicked == "checkEnableHighs" ? AudioUnitPropertyID(PropEnableHighs)
                                                                 : AudioUnitPropertyID(PropHighMixType2));
                    sets << a.data;
                }
            QCOMPARE(sets.size(), 1);
            QCOMPARE(sets.first().size(), 1);
        }
        QCOMPARE(int(b.unit.enableHighs), highsAfter);
        QCOMPARE(int(b.unit.highMixType2), mixType2After);
        QCOMPARE(enableHighs->isChecked(), highsAfter != 0);
        QCOMPARE(enableHighs->isEnabled(), highsEnabled);
        QVERIFY(mix->isEnabled());
        QVERIFY(UndoManager::instance()->names(true).isEmpty());
    }

    // Everything a user can do on the panel writes no property but the peak reset
    // (64002), the waveform step (64006, at binding) and the two options; Reset leaves the
    // options alone; during an export the cover lies over the boxes and neither takes a
    // key.
    void theNeuralEchoPanelWritesOnlyItsProperties()
    {
        FakeUnit unit(QStringLiteral("ReverbaneAI"), FakeUnit::A);
        unit.capacity = 4 * 44100;
        unit.setParameter(ParamOnOff, 1, nullptr);
        unit.enableHighs = 1;
        std::unique_ptr<EffectView> view(EditorPanels::newPanel(QStringLiteral("ReverbaneAI")));
        view->setAudioUnit(&unit);
        view->findChild<FancyDisplay *>(QStringLiteral("viewTips"))->hide();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        auto *enableHighs = view->findChild<QCheckBox *>(QStringLiteral("checkEnableHighs"));
        auto *mix = view->findChild<QCheckBox *>(QStringLiteral("checkHighMixType2"));
        click(view->findChild<FancyDisplay *>(QStringLiteral("displayLevel")), QPoint(20, 10));
        click(enableHighs, QPoint(8, 10));
        click(mix, QPoint(8, 10));
        click(view->findChild<QPushButton *>(QStringLiteral("btnReset")), QPoint(10, 10));
        QCOMPARE(unit.enableHighs, quint8(0));
        QCOMPARE(unit.highMixType2, quint8(1));
        click(view->findChild<FancyButton *>(QStringLiteral("btnToggle")), QPoint(30, 12));
        auto *knob = view->findChild<FancyKnob *>(QStringLiteral("smallKnobMid"));
        click(view->findChild<FancyButton *>(QStringLiteral("btnToggle")), QPoint(30, 12));
        press(knob, knob->rect().center() + QPoint(0, -30));
        release(knob, knob->rect().center() + QPoint(20, -25));
        QSet<AudioUnitPropertyID> written;
        for (const FakeUnit::PropertyAccess &a : qAsConst(unit.accesses))
            if (a.kind == FakeUnit::PropertyAccess::Set)
                written << a.id;
        QList<AudioUnitPropertyID> ids = written.values();
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, (QList<AudioUnitPropertyID>{64002, 64006, 65004, 65005}));

        bool exporting = false;
        unit.setProperty(PropUnitEnabled, 0, 0, &exporting, 1);
        auto *cover = view->findChild<FancyDisplay *>(QStringLiteral("viewDisabled"));
        QCOMPARE(cover->size(), QSize(401, 536));
        QCOMPARE(view->childAt(enableHighs->geometry().center()), cover);
        QCOMPARE(view->childAt(mix->geometry().center()), cover);
        QVERIFY(!mix->isEnabled());
        QVERIFY(!enableHighs->isEnabled());
    }

    // The real wind unit fed speech through its effect node, as fast as the unit takes
    // it: once one second of audio has come out of the node, the panel shows bars, and its
    // level bar moves while the speech goes on.
    void aRealUnitShowsItsAudio()
    {
        const QString speech = TestMedia::make(
            QStringLiteral("speech-44100-1-f32.raw"), QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("espeak-ng -s 150 'the quick brown fox jumps over the lazy dog "
                            "while the wind blows across the microphone' --stdout | "
                            "sox -t wav - -r 44100 -c 1 -e float -b 32 -t raw {out}")});
        QVERIFY(!speech.isEmpty());
        QFile f(speech);
        QVERIFY(f.open(QIODevice::ReadOnly));
        constexpr int second = 44100 * 4;
        QVERIFY(f.size() > 3 * second);
        // The speech eight times over: more than enough for the meter to be seen moving.
        const QByteArray pcm = f.readAll().repeated(8);

        AUBase *unit = createUnit(QStringLiteral("Gustwane"));
        unit->setParameter(ParamOnOff, 1, nullptr);
        FilterAudioUnit node(unit);
        QVERIFY(node.setFormat(FloatAudio::format(44100, 1)));
        QWidget *created = nullptr;
        unit->getProperty(PropCreateView, 0, 0, &created);
        std::unique_ptr<QWidget> panel(created);
        QVERIFY(qobject_cast<EffectView *>(panel.get()));
        panel->findChild<FancyDisplay *>(QStringLiteral("viewTips"))->hide();
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QVERIFY(node.start());

        auto *bar = panel->findChild<FancyLevelView *>(QStringLiteral("viewLevel"));
        auto *wave = panel->findChild<FancyWaveform *>(QStringLiteral("viewWaveform"));
        // Pixels of either waveform colour above or below the centre band.
        auto barPixels = [&] {
            const QImage img = grab(wave);
            const int c = img.height() / 2;
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width() && qAbs(y - c) > 4; ++x)
                    n += near(img.pixelColor(x, y), QColor(EditorTables::gustwane.waveformInput), 8)
                         || near(img.pixelColor(x, y), QColor(EditorTables::gustwane.waveformOutput), 8);
            return n;
        };
        QCOMPARE(barPixels(), 0);

        bool moved = false;
        QVERIFY(feed(node, pcm, [&](qint64 pulled) { return pulled >= second; }));
        // The unit's waveform holds what it has rendered; nothing decays it.
        QTRY_VERIFY(barPixels() > 30);
        // The level falls back 0.4 s after the last render, so the meter is watched while
        // the speech still flows, however fast or slowly the unit takes it.
        QVERIFY(feed(node, pcm, [&](qint64) { return moved; }, [&] { moved = moved || bar->value() > 0; }));
        QVERIFY(moved);
        stopNode(node);
    }

    // The real leveller fed bursts, one second loud and one quiet, through its effect
    // node. Once ten seconds have come out, its panel shows 45 bars of 2 px, 2 px apart,
    // over the whole width, and they alternate between tall and short in runs of 4 or 5
    // (a second is 4.5 bars of 9800 samples).
    void aRealLevellerShowsTenSecondsInBars()
    {
        const QString bursts = TestMedia::ffmpeg(
            QStringLiteral("bursts-440-1s-0.7-1s-0.15-44100-1-f32.raw"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("aevalsrc=exprs='sin(2*PI*440*t)*if(lt(mod(t\\,2)\\,1)\\,0.7\\,0.15)'"
                            ":s=44100:d=20"),
             QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ac"), QStringLiteral("1")});
        QVERIFY(!bursts.isEmpty());
        QFile f(bursts);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray pcm = f.readAll();
        QCOMPARE(pcm.size(), 20 * 44100 * 4);

        AUBase *unit = createUnit(QStringLiteral("Gainsteady"));
        unit->setParameter(ParamOnOff, 1, nullptr);
        FilterAudioUnit node(unit);
        QVERIFY(node.setFormat(FloatAudio::format(44100, 1)));
        QWidget *created = nullptr;
        unit->getProperty(PropCreateView, 0, 0, &created);
        std::unique_ptr<QWidget> panel(created);
        panel->findChild<FancyDisplay *>(QStringLiteral("viewTips"))->hide();
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QVERIFY(node.start());
        QVERIFY(feed(node, pcm, [](qint64) { return false; }));
        stopNode(node);

        auto *wave = panel->findChild<FancyWaveform *>(QStringLiteral("viewWaveform"));
        const QColor colours[] = {QColor(EditorTables::gainsteady.waveformInput),
                                  QColor(EditorTables::gainsteady.waveformOutput),
                                  QColor(223, 142, 129)};
        auto drawn = [&](const QImage &img, int x) {
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                n += std::any_of(std::begin(colours), std::end(colours),
                                 [&](const QColor &c) { return near(img.pixelColor(x, y), c, 6); });
            return n;
        };
        // Per 4 px: a gap of 2 px, then a bar of 2 px whose height tells 'L' (loud, above
        // half the tallest), 's' (quiet) or '.' (none); "gap" where a gap is drawn on.
        auto bars = [&] {
            const QImage img = grab(wave);
            QVector<int> heights;
            for (int x = 0; x + 3 < img.width(); x += 4) {
                if (drawn(img, x) || drawn(img, x + 1))
                    return QStringLiteral("gap at x %1").arg(x);
                if (drawn(img, x + 2) != drawn(img, x + 3))
                    return QStringLiteral("bar at x %1 not 2 px wide").arg(x + 2);
                heights << drawn(img, x + 2);
            }
            const int tallest = *std::max_element(heights.begin(), heights.end());
            QString shown;
            for (int h : qAsConst(heights))
                shown += h > tallest / 2 ? QLatin1Char('L') : h > 1 ? QLatin1Char('s') : QLatin1Char('.');
            return shown;
        };
        QString shown;
        QTRY_VERIFY2((shown = bars()).count(QLatin1Char('L')) > 10 && !shown.contains(QLatin1Char('.'))
                         && shown.size() == 45,
                     qPrintable(shown));
        // The runs between the first and the last, which the view's edges may cut.
        QList<int> runs;
        for (int i = 0; i < shown.size();) {
            int j = i;
            while (j < shown.size() && shown[j] == shown[i])
                ++j;
            runs << j - i;
            i = j;
        }
        QVERIFY2(runs.size() >= 9, qPrintable(shown));
        for (int k = 1; k + 1 < runs.size(); ++k)
            QVERIFY2(runs[k] == 4 || runs[k] == 5, qPrintable(shown));
        KeptImages::keep(grab(panel.get()), QStringLiteral("editor-gainsteady-bursts"));
    }
};

QTEST_MAIN(TestEffectView)
#include "tst_effectview.moc"
