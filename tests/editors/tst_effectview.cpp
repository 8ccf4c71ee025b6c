// The editor panels of the wind, pop and rustle effects, offscreen with the product skin:
// bound to a FakeUnit for what they ask and write, and to the real units for what the
// user sees of them.

// ctest: LIBS models
// ctest: PROPERTIES TIMEOUT 240

#include "common/fakeunit.h"
#include "common/floataudio.h"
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
#include "widgets/fancyslider.h"
#include "widgets/fancywaveform.h"
#include "widgets/settingsstore.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace WidgetTest;

Q_DECLARE_METATYPE(const EditorTable *)

namespace {

const EditorTable *const editors[] = {&EditorTables::gustwane, &EditorTables::plosivex,
                                      &EditorTables::clothmute};

void addEditorColumn()
{
    QTest::addColumn<const EditorTable *>("editor");
}

// One row per editor.
void addEditorRows()
{
    addEditorColumn();
    for (const EditorTable *t : editors)
        QTest::addRow("%s", t->unitName) << t;
}

// The editor after `t` in the list: another effect's.
const EditorTable *otherThan(const EditorTable *t)
{
    const int n = int(std::size(editors));
    for (int i = 0; i < n; ++i)
        if (editors[i] == t)
            return editors[(i + 1) % n];
    return nullptr;
}

// A panel bound to a FakeUnit of the editor's unit.
struct Bound {
    FakeUnit unit;
    std::unique_ptr<EffectView> view;
    explicit Bound(const EditorTable *t, float onOff = 1)
        : unit(QLatin1String(t->unitName), FakeUnit::A)
    {
        unit.capacity = 4 * 44100;
        unit.setParameter(ParamOnOff, onOff, nullptr);
        view = std::make_unique<EffectView>(*t);
        unit.accesses.clear();
        view->setAudioUnit(&unit);
        unit.writes.clear();
    }
    template<typename T>
    T *child(const char *name) const
    {
        T *c = view->findChild<T *>(QLatin1String(name));
        if (!c)
            qWarning("no child %s", name);
        return c;
    }
};

// The thirteen controls that work only while the effect is on.
const char *const valueControls[] = {"editStrength", "knobStrength", "editOutput", "sliderOutput",
                                     "editLow",      "smallKnobLow", "editMid",    "smallKnobMid",
                                     "editHigh",     "smallKnobHigh", "btnLoad",   "btnSave",
                                     "btnReset"};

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

    // Binding refreshes the panel, reads the warning, connects, and only then sizes the
    // waveform: 4 s at 44.1 kHz over the 36 bars of the waveform is 4900 samples a bar.
    // A panel that is never shown asks for no level, peak or waveform.
    void bindingWritesTheStepOfOneBar()
    {
        QFETCH(const EditorTable *, editor);
        Bound b(editor);
        QStringList order;
        for (const FakeUnit::PropertyAccess &a : qAsConst(b.unit.accesses)) {
            QString step;
            if (a.kind == FakeUnit::PropertyAccess::Connect)
                step = QStringLiteral("connect");
            else if (a.id == PropControlsEnabled || a.id == PropUnitEnabled)
                step = QStringLiteral("refresh");
            else if (a.id == PropTooSlow)
                step = QStringLiteral("warning");
            else if (a.id == PropertyFamilyA.waveformCapacity)
                step = QStringLiteral("capacity");
            else if (a.id == PropertyFamilyA.waveformStep && a.kind == FakeUnit::PropertyAccess::Set)
                step = QStringLiteral("step");
            else
                step = QStringLiteral("property %1").arg(a.id);
            if (order.isEmpty() || order.last() != step)
                order << step;
        }
        QCOMPARE(order, (QStringList{"refresh", "warning", "connect", "capacity", "step"}));
        QCOMPARE(b.unit.step, 4900);
        QCOMPARE(b.view->size(), QSize(400, 536));
        QCOMPARE(b.view->minimumSize(), b.view->maximumSize());
        QTest::qWait(350);
        for (AudioUnitPropertyID id : {PropertyFamilyA.level, PropertyFamilyA.peakLevel,
                                       PropertyFamilyA.waveforms})
            QCOMPARE(b.unit.reads(id), 0);
        b.view->show();
        QTRY_VERIFY(b.unit.reads(PropertyFamilyA.level) > 0);
        QTRY_VERIFY(b.unit.reads(PropertyFamilyA.peakLevel) > 0);
        QTRY_VERIFY(b.unit.reads(PropertyFamilyA.waveforms) > 0);
        // Hidden again, it asks nothing more.
        b.view->hide();
        const int reads = b.unit.reads(PropertyFamilyA.level) + b.unit.reads(PropertyFamilyA.waveforms);
        QTest::qWait(350);
        QCOMPARE(b.unit.reads(PropertyFamilyA.level) + b.unit.reads(PropertyFamilyA.waveforms), reads);
    }

    void eachEditorsOwnTextsAndLooks_data()
    {
        addEditorColumn();
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("windowTitle");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("input");
        QTest::addColumn<QColor>("output");
        QTest::addColumn<bool>("highDrops");
        QTest::addColumn<QString>("levelStyle");
        const QString style = QStringLiteral("color: #C7E0DE;\nfont: 10px 'PT Mono';");
        // The wind editor's colours are the fractions (0.067, 0.337, 0.878) and
        // (0.718, 0.929, 1.0). The pop editor's window title is spelt with a double v.
        QTest::addRow("Gustwane") << &EditorTables::gustwane << "GustwaneView" << "Gustwane AI"
                                  << "Gustwane AI" << QColor(17, 86, 224) << QColor(183, 237, 255)
                                  << false << style + "\n";
        QTest::addRow("Plosivex") << &EditorTables::plosivex << "PlosivexView" << "Plosivvex AI"
                                  << "Plosivex AI" << QColor(242, 126, 172) << QColor(244, 241, 207)
                                  << true << style + "\n";
        QTest::addRow("Clothmute") << &EditorTables::clothmute << "ClothmuteView" << "Clothmute AI"
                                   << "Clothmute AI" << QColor(38, 163, 110) << QColor(244, 241, 207)
                                   << false << style;
    }

    // Input samples at 0.8 and output at 0.4: every bar shows the input colour in its
    // upper half and the output colour near the centre.
    void eachEditorsOwnTextsAndLooks()
    {
        QFETCH(const EditorTable *, editor);
        QFETCH(QString, objectName);
        QFETCH(QString, windowTitle);
        QFETCH(QString, label);
        QFETCH(QColor, input);
        QFETCH(QColor, output);
        QFETCH(bool, highDrops);
        QFETCH(QString, levelStyle);
        Bound b(editor);
        QCOMPARE(b.view->objectName(), objectName);
        QCOMPARE(b.view->windowTitle(), windowTitle);
        QCOMPARE(b.child<QLabel>("labelGustwane")->text(), label);
        QCOMPARE(b.child<FancyLineEdit>("editHigh")->acceptDrops(), highDrops);
        QCOMPARE(b.child<FancyLineEdit>("editLow")->acceptDrops(), false);
        QCOMPARE(b.child<FancyDisplay>("displayLevel")->styleSheet(), levelStyle);

        b.unit.waveformInput = QVector<float>(b.unit.capacity, 0.8f);
        b.unit.waveformOutput = QVector<float>(b.unit.capacity, 0.4f);
        b.child<FancyDisplay>("viewTips")->hide();
        b.view->show();
        QTRY_VERIFY(b.unit.reads(PropertyFamilyA.waveforms) > 0);
        auto *wave = b.child<FancyWaveform>("viewWaveform");
        const QImage img = grab(wave);
        const int c = wave->height() / 2;
        // The middle of the tenth bar (3 px wide, 2 px apart, from x = 2).
        const int x = 2 + 9 * 5 + 1;
        QVERIFY2(near(probe(img, QPoint(x, c - c * 3 / 4)), input, 2),
                 qPrintable(describe(probe(img, QPoint(x, c - c * 3 / 4)))));
        QVERIFY2(near(probe(img, QPoint(x, c - c / 5)), output, 2),
                 qPrintable(describe(probe(img, QPoint(x, c - c / 5)))));
    }

    void realUnitsHandOutTheirPanel_data()
    {
        QTest::addColumn<QString>("unitName");
        QTest::addColumn<QString>("objectName");
        QTest::addRow("wind") << "Gustwane" << "GustwaneView";
        QTest::addRow("pops") << "Plosivex" << "PlosivexView";
        QTest::addRow("rustle") << "Clothmute" << "ClothmuteView";
    }

    // Property 65000: a new parentless panel, already bound and showing the unit.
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
        for (const char *n : {"Gustwane", "Plosivex", "Clothmute", "ReverbaneAI"})
            QTest::addRow("%s", n) << QString::fromLatin1(n);
    }

    void realUnitsAnswerTheirCapacityAtOnce()
    {
        QFETCH(QString, unitName);
        std::unique_ptr<AUBase> unit(createUnit(unitName));
        QVERIFY(unit);
        QCOMPARE(unit->setFormat(FloatAudio::format(48000, 2)), 0);
        int capacity = 0;
        unit->getProperty(PropertyFamilyA.waveformCapacity, 0, 0, &capacity);
        QCOMPARE(capacity, 4 * 48000);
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

    // Written as 0.5, the On/Off parameter reads 1: the unit keeps only on and off.
    void refresh()
    {
        QFETCH(const EditorTable *, editor);
        QFETCH(float, onOff);
        QFETCH(bool, controlsEnabled);
        QFETCH(bool, unitEnabled);
        Bound b(editor);
        b.unit.setParameter(ParamStrength, 37, nullptr);
        b.unit.setParameter(ParamOutputGain, 6, nullptr);
        b.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
        auto *strengthField = b.child<FancyLineEdit>("editStrength");
        const QString strengthText = strengthField->text();
        QCOMPARE(strengthText, QStringLiteral("037%"));

        b.unit.setParameter(ParamOnOff, onOff, nullptr);
        b.unit.setProperty(PropControlsEnabled, 0, 0, &controlsEnabled, 1);
        b.unit.setProperty(PropUnitEnabled, 0, 0, &unitEnabled, 1);
        const bool on = b.unit.getParameter(ParamOnOff) > 0;

        for (const char *name : valueControls)
            QVERIFY2(b.child<QWidget>(name)->isEnabled() == (on && unitEnabled), name);
        auto *toggle = b.child<FancyButton>("btnToggle");
        QCOMPARE(toggle->isChecked(), on);
        QCOMPARE(toggle->isEnabled(), controlsEnabled && unitEnabled);
        QCOMPARE(b.child<FancyKnob>("knobStrength")->value(), on ? 37.0 : 0.0);
        for (const char *knob : {"smallKnobLow", "smallKnobMid", "smallKnobHigh"})
            QCOMPARE(b.child<FancyKnob>(knob)->value(), on ? 100.0 : 0.0);
        QCOMPARE(b.child<FancySlider>("sliderOutput")->value(), on ? 6.0 : 0.0);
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
        for (const EditorTable *t : editors) {
            QTest::addRow("%s, output above 24 dB", t->unitName)
                << t << "editOutput" << "30" << int(ParamOutputGain) << 24.0f;
            QTest::addRow("%s, output below -24 dB", t->unitName)
                << t << "editOutput" << "-30" << int(ParamOutputGain) << -24.0f;
            QTest::addRow("%s, strength above 100", t->unitName)
                << t << "editStrength" << "150" << int(ParamStrength) << 100.0f;
            QTest::addRow("%s, high band above 100", t->unitName)
                << t << "editHigh" << "150" << int(ParamHigh) << 100.0f;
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
        Bound b(editor);
        // Away from both ends, so that the clamped value is a change.
        int other = 0;
        b.unit.setParameter(parameter, 10, &other);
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
        const int polls = b.unit.reads(PropertyFamilyA.level);
        QTRY_VERIFY(b.unit.reads(PropertyFamilyA.level) > polls);
        QCOMPARE(bar->value(), meter);
        QCOMPARE(peak->text(), peakText);
    }

    void aPeakClickRestartsThePeakHold_data() { addEditorRows(); }

    void aPeakClickRestartsThePeakHold()
    {
        QFETCH(const EditorTable *, editor);
        Bound b(editor);
        b.unit.peak = -3;
        b.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.view.get()));
        click(b.child<FancyDisplay>("displayLevel"), QPoint(20, 10));
        QCOMPARE(b.unit.peak, -57.0);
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
        QTRY_VERIFY(b.unit.reads(PropertyFamilyA.waveforms) >= 5);
        QVERIFY(b.unit.referencedPairs() <= 1);
    }

    void aTooSlowUnitShowsTheStrip_data() { addEditorRows(); }

    void aTooSlowUnitShowsTheStrip()
    {
        QFETCH(const EditorTable *, editor);
        Bound b(editor);
        b.view->show();
        auto *strip = b.child<FancyDisplay>("slowWarning");
        QVERIFY(strip->isHidden());
        b.unit.tooSlow = 1;
        b.unit.emitFromThread(PropTooSlow);
        QTRY_VERIFY(strip->isVisible());
        b.unit.tooSlow = 0;
        b.unit.emitFromThread(PropTooSlow);
        QTRY_VERIFY(strip->isHidden());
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

    void resetWritesTheDefaultsInOrder_data() { addEditorRows(); }

    void resetWritesTheDefaultsInOrder()
    {
        QFETCH(const EditorTable *, editor);
        Bound b(editor);
        int other = 0;
        for (int i = ParamStrength; i <= ParamHigh; ++i)
            b.unit.setParameter(i, 10, &other);
        b.unit.writes.clear();
        b.view->show();
        click(b.child<QPushButton>("btnReset"), QPoint(10, 10));
        const QList<std::pair<int, float>> expected = {
            {1, 80}, {3, 0}, {6, 100}, {5, 100}, {4, 100}};
        QCOMPARE(b.unit.writes.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(b.unit.writes.at(i).index, expected.at(i).first);
            QCOMPARE(b.unit.writes.at(i).value, expected.at(i).second);
            QCOMPARE(b.unit.writes.at(i).sender, static_cast<void *>(b.view.get()));
        }
        QCOMPARE(b.unit.getParameter(ParamOnOff), 1.0f);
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

        std::vector<char> out(1 << 16);
        int pushed = 0;
        qint64 pulled = 0;
        bool moved = false;
        // One block of speech in, whatever is ready out; false when the node refused it.
        auto step = [&] {
            if (pushed < pcm.size()) {
                const int n = std::min(256 * 4, pcm.size() - pushed);
                if (!node.push(pcm.constData() + pushed, uint32_t(n), true, 0,
                               pushed + n >= pcm.size()))
                    return false;
                pushed += n;
            }
            uint32_t bytes = 0;
            bool isAudio = false, end = false;
            int stream = 0;
            node.pull(out.data(), uint32_t(out.size()), &bytes, &isAudio, &stream, &end);
            pulled += bytes;
            QCoreApplication::processEvents();
            moved = moved || bar->value() > 0;
            if (bytes == 0 && pushed >= pcm.size())
                QTest::qWait(5);
            return true;
        };
        while (pulled < second)
            QVERIFY(step());
        // The unit's waveform holds what it has rendered; nothing decays it.
        QTRY_VERIFY(barPixels() > 30);
        // The level falls back 0.4 s after the last render, so the meter is watched while
        // the speech still flows, however fast or slowly the unit takes it.
        while (!moved && pushed < pcm.size())
            QVERIFY(step());
        QVERIFY(moved);
        // As the processor stops a graph: interrupted first, so no ring wait holds it.
        node.beginSeek();
        node.stop();
        node.endSeek(0);
    }
};

QTEST_MAIN(TestEffectView)
#include "tst_effectview.moc"
