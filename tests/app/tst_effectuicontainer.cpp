// The effect rows bound to effect nodes around FakeUnits, offscreen with the product
// skin: what they write, what moves them, when they are enabled and their editor window.

// ctest: LIBS effects

#include "app/effectuicontainer.h"
#include "common/fakeunit.h"
#include "common/widgettest.h"
#include "editors/auviewwrapper.h"
#include "editors/editorpanels.h"
#include "editors/effectview.h"
#include "effects/undomanager.h"
#include "engine/filteraudiounit.h"
#include "resources/resources.h"
#include "widgets/fancylineedit.h"
#include "widgets/fancyqslider.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace WidgetTest;

namespace {

// A row in a parent window, as the main window holds them, bound to a node whose unit
// is a FakeUnit. The node outlives the row, as the processor outlives the main window's
// rows: a field that loses its focus as the window goes still writes to the unit.
struct Row {
    std::unique_ptr<FilterAudioUnit> node;
    QWidget parent;
    EffectUIContainer *row;
    FakeUnit *unit;
    explicit Row(const QString &unitName = QStringLiteral("Gustwane"))
    {
        row = new EffectUIContainer(&parent);
        row->setup(QStringLiteral("gustwane"), QStringLiteral("Remove wind noise"), 0, 100, 80);
        parent.resize(400, 100);
        bind(unitName);
        parent.show();
    }
    void bind(const QString &unitName)
    {
        auto next = std::make_unique<FilterAudioUnit>(unit = new FakeUnit(unitName, FakeUnit::A));
        row->setUnit(next.get());
        node = std::move(next);
        row->setMode(0);
    }
    template<typename T>
    T *child(const char *name) const { return row->findChild<T *>(QLatin1String(name)); }
};

} // namespace

class TestEffectUIContainer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Resources::init());
        EditorPanels::registerCreator();
    }

    void init() { UndoManager::instance()->clear(); }

    void ownChangesDoNotMoveTheRow()
    {
        Row r;
        r.unit->setParameter(ParamOnOff, 1, nullptr);
        auto *slider = r.child<FancyQSlider>("sliderStrength");
        auto *field = r.child<FancyLineEdit>("editStrength");
        // The row's own write, as the slider's action makes it: nothing comes back.
        slider->setSliderPosition(55);
        slider->triggerAction(QAbstractSlider::SliderMove);
        QCOMPARE(r.unit->getParameter(ParamStrength), 55.0f);
        QCOMPARE(r.unit->writes.last().sender, static_cast<void *>(r.row));
        QCOMPARE(field->text(), QStringLiteral("055%"));
        // Another sender's and an undo's move both.
        int editor = 0;
        r.unit->setParameter(ParamStrength, 30, &editor);
        QCOMPARE(slider->value(), 30);
        QCOMPARE(field->text(), QStringLiteral("030%"));
        // The two strength changes within half a second are one undo step.
        UndoManager::instance()->undo();
        QCOMPARE(r.unit->getParameter(ParamStrength), 80.0f);
        QCOMPARE(slider->value(), 80);
    }

    void aFieldWritesWhenEditingFinishes()
    {
        Row r;
        r.unit->setParameter(ParamOnOff, 1, nullptr);
        auto *field = r.child<FancyLineEdit>("editStrength");
        QVERIFY(focus(field));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("42"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(r.unit->getParameter(ParamStrength), 42.0f);
        QCOMPARE(r.child<FancyQSlider>("sliderStrength")->value(), 42);
    }

    // Written as 0.5 the unit keeps 1 (on), so the switch turns it off; from 0 it turns it on.
    void theSwitchToggles()
    {
        Row r;
        auto *onOff = r.child<QPushButton>("btnOnOff");
        onOff->click();
        QCOMPARE(r.unit->getParameter(ParamOnOff), 1.0f);
        onOff->click();
        QCOMPARE(r.unit->getParameter(ParamOnOff), 0.0f);
        r.unit->setParameter(ParamOnOff, 0.5f, nullptr);
        onOff->click();
        QCOMPARE(r.unit->getParameter(ParamOnOff), 0.0f);
        QCOMPARE(r.unit->writes.last().sender, static_cast<void *>(r.row));
    }

    void enabledState_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("editor");
        QTest::addColumn<bool>("onOff");
        QTest::addColumn<bool>("strength");
        QTest::addRow("no unit") << false << 0 << true << false << false << false;
        QTest::addRow("exporting") << true << 2 << true << true << false << false;
        QTest::addRow("playing, on") << true << 1 << true << true << false << true;
        QTest::addRow("playing, off") << true << 1 << false << true << false << false;
        QTest::addRow("idle, on") << true << 0 << true << true << true << true;
        QTest::addRow("idle, off") << true << 0 << false << true << true << false;
    }

    // While playing the strength keeps the state it had, so the rows go from idle to
    // playing as the main window drives them.
    void enabledState()
    {
        QFETCH(bool, bound);
        QFETCH(int, mode);
        QFETCH(bool, on);
        QFETCH(bool, editor);
        QFETCH(bool, onOff);
        QFETCH(bool, strength);
        Row r;
        r.unit->setParameter(ParamOnOff, on ? 1 : 0, nullptr);
        r.row->setMode(0);
        if (!bound)
            r.row->setUnit(nullptr);
        r.row->setMode(mode);
        QCOMPARE(r.child<QPushButton>("btnEffectUI")->isEnabled(), editor);
        QCOMPARE(r.child<QLabel>("labelEffectTitle")->isEnabled(), editor);
        QCOMPARE(r.child<QPushButton>("btnOnOff")->isEnabled(), onOff);
        QCOMPARE(r.child<FancyQSlider>("sliderStrength")->isEnabled(), strength);
        QCOMPARE(r.child<FancyLineEdit>("editStrength")->isEnabled(), strength);
    }

    void switchingOffInTheEditorDisablesTheStrength()
    {
        Row r;
        r.unit->setParameter(ParamOnOff, 1, nullptr);
        QVERIFY(r.child<FancyQSlider>("sliderStrength")->isEnabled());
        int editor = 0;
        r.unit->setParameter(ParamOnOff, 0, &editor);
        QVERIFY(!r.child<FancyQSlider>("sliderStrength")->isEnabled());
    }

    void theButtonsShowOnlyOverABoundRow()
    {
        Row r;
        auto *onOff = r.child<QPushButton>("btnOnOff");
        QVERIFY(onOff->isHidden());
        move(r.row, QPoint(100, 30));
        QVERIFY(onOff->isVisible());
        QVERIFY(r.child<QPushButton>("btnEffectUI")->isVisible());
        leave(r.row);
        QVERIFY(onOff->isHidden());
        r.row->setUnit(nullptr);
        move(r.row, QPoint(100, 30));
        QVERIFY(onOff->isHidden());
    }

    // One panel per binding: a second press shows the same window; a new binding closes
    // the old window and the next press makes a panel for the new unit.
    void theEditorWindowBelongsToTheBinding()
    {
        Row r;
        auto *open = r.child<QPushButton>("btnEffectUI");
        open->click();
        AUViewWrapper *first = r.row->editorWindow();
        QVERIFY(first);
        QCOMPARE(first->parentWidget(), &r.parent);
        QVERIFY(first->isVisible());
        QVERIFY(qobject_cast<EffectView *>(first->view()));
        QCOMPARE(static_cast<EffectView *>(first->view())->audioUnit(), r.unit);
        first->close();
        open->click();
        QCOMPARE(r.row->editorWindow(), first);
        QVERIFY(first->isVisible());
        QCOMPARE(r.unit->reads(PropCreateView), 1);

        QPointer<AUViewWrapper> old = first;
        r.bind(QStringLiteral("Plosivex"));
        QVERIFY(!r.row->editorWindow());
        QVERIFY(!old || !old->isVisible());
        QTRY_VERIFY(!old);
        open->click();
        QVERIFY(r.row->editorWindow());
        QCOMPARE(static_cast<EffectView *>(r.row->editorWindow()->view())->audioUnit(), r.unit);
    }

    void aUnitWithoutAPanelOpensNothing()
    {
        Row r(QStringLiteral("NoEditor"));
        r.child<QPushButton>("btnEffectUI")->click();
        QVERIFY(!r.row->editorWindow());
        r.child<QPushButton>("btnEffectUI")->click();
        QCOMPARE(r.unit->reads(PropCreateView), 2);
    }
};

QTEST_MAIN(TestEffectUIContainer)
#include "tst_effectuicontainer.moc"
