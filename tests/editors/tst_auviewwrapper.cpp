// The floating editor window around the real panels, offscreen with the product skin:
// its size, its drag region at device pixel ratios 1 and 2, and closing.

// ctest: SCALES 1 2

#include "boundpanel.h"
#include "common/fakeunit.h"
#include "common/keptimages.h"
#include "common/widgettest.h"
#include "editors/auviewwrapper.h"
#include "editors/editortable.h"
#include "editors/effectview.h"
#include "resources/resources.h"
#include "widgets/fancycustombutton.h"
#include "widgets/fancyknob.h"
#include "widgets/framelesswindow.h"

#include <QLabel>
#include <QWindow>
#include <QtTest>

using namespace WidgetTest;

class TestAUViewWrapper : public QObject
{
    Q_OBJECT

    struct Hosted {
        // Declared before `window`, so the unit is built first and, members being destroyed in
        // reverse order, is still alive while the window goes away.
        FakeUnit unit;
        AUViewWrapper window;
        EffectView *view;
        // FakeUnit::A is chosen when the table's family level equals PropertyFamilyA's, B
        // otherwise. Both parameters are set before the panel exists and is bound, so the panel
        // starts from them; the close test later expects the 42 back on its strength knob.
        explicit Hosted(const EditorTable *t)
            : unit(QLatin1String(t->unitName),
                   t->family.level == PropertyFamilyA.level ? FakeUnit::A : FakeUnit::B)
        {
            unit.setParameter(ParamOnOff, 1, nullptr);
            unit.setParameter(ParamStrength, 42, nullptr);
            view = EditorPanels::newPanel(QLatin1String(t->unitName));
            view->setAudioUnit(&unit);
            window.setView(view);
            window.move(100, 80);
            window.show();
        }
    };

private slots:
    void initTestCase() { QVERIFY(Resources::init()); }

    // One row per editor table, with its `editor` column.
    void theWholePanelShows_data() { BoundPanel::addEditorRows(); }

    void theWholePanelShows()
    {
        QFETCH(const EditorTable *, editor);
        Hosted h(editor);
        // Geometry and grabs are only meaningful once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        auto *title = h.window.findChild<QWidget *>(QStringLiteral("titleBar"));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(h.window.minimumSize(), h.window.maximumSize());
        // The leveller's panel is the shorter one.
        QCOMPARE(h.window.size(), h.view->size() + QSize(0, title->height()));
        QCOMPARE(h.view->size(), QSize(400, editor == &EditorTables::gainsteady ? 405 : 536));
        QCOMPARE(h.view->mapTo(&h.window, QPoint(0, 0)), QPoint(0, title->height()));
        QCOMPARE(h.window.findChild<QLabel *>(QStringLiteral("labelTitle"))->text(),
                 QLatin1String(editor->windowTitle));
        // The knobs move to their values in steps; the picture shows where they rest.
        for (FancyKnob *knob : h.view->findChildren<FancyKnob *>())
            QTRY_VERIFY(!knob->isAnimating());
        // The window's bottom rows are the panel's own.
        const QImage window = grab(&h.window);
        const QImage panel = grab(h.view);
        // Grabs are in device pixels, so the logical title height is scaled by `r`: at ratio 2,
        // panel row y is compared with window row y + 2 × title height. The two rows checked are
        // the panel's last and the one 8 logical rows above it, every seventh column.
        const int r = ratio(&h.window);
        for (int y : {panel.height() - 1, panel.height() - 8 * r})
            for (int x = 0; x < panel.width(); x += 7)
                QCOMPARE(window.pixelColor(x, y + title->height() * r), panel.pixelColor(x, y));
        KeptImages::keep(window, QStringLiteral("editor-window-%1").arg(QLatin1String(editor->skin)));
    }

    void theTitleBarDragsTheWindow_data()
    {
        // Points in physical pixels of the window.
        QTest::addColumn<QPoint>("physical");
        QTest::addColumn<bool>("atRatio1");
        QTest::addColumn<bool>("atRatio2");
        // The ratio comes from QT_SCALE_FACTOR, which the ctest line sets to 1 and to 2, so rows
        // can be given in physical pixels before any window exists.
        const int r = qRound(qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
        QTest::addRow("topmost physical row") << QPoint(100 * r, 0) << false << false;
        QTest::addRow("second physical row") << QPoint(100 * r, 1) << true << false;
        QTest::addRow("middle of the bar") << QPoint(100 * r, 10 * r) << true << true;
        QTest::addRow("left end of the bar") << QPoint(0, 10 * r) << true << true;
        QTest::addRow("close button") << QPoint(390 * r, 11 * r) << false << false;
        QTest::addRow("the panel") << QPoint(100 * r, 40 * r) << false << false;
    }

    void theTitleBarDragsTheWindow()
    {
        QFETCH(QPoint, physical);
        QFETCH(bool, atRatio1);
        QFETCH(bool, atRatio2);
        Hosted h(&EditorTables::gustwane);
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        const int r = ratio(&h.window);
        const bool drags = r == 1 ? atRatio1 : atRatio2;
        const QPointF at = QPointF(physical) / r;
        // The truncation to int matches how a sub-pixel position falls onto a logical row.
        QCOMPARE(h.window.isCaption(QPoint(int(at.x()), int(at.y()))), drags);
        QWindow *handle = h.window.windowHandle();
        const QPoint start = h.window.pos();
        windowPress(handle, at);
        // Window-local coordinates move with the window, so the displacement so far is taken off.
        // That keeps the pointer aimed at the screen point 30, 20 from where the press began.
        windowMove(handle, at + QPointF(30, 20) - QPointF(h.window.pos() - start));
        windowRelease(handle, at + QPointF(30, 20) - QPointF(h.window.pos() - start));
        QCOMPARE(h.window.pos(), drags ? start + QPoint(30, 20) : start);
        QVERIFY(h.window.isVisible());
    }

    void closingHidesAndKeepsThePanel()
    {
        Hosted h(&EditorTables::clothmute);
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        auto *close = h.window.findChild<FancyCustomButton *>(QStringLiteral("buttonClose"));
        // The button's centre in window coordinates, where the press and release go.
        const QPoint c = close->mapTo(&h.window, close->rect().center());
        windowPress(h.window.windowHandle(), c);
        windowRelease(h.window.windowHandle(), c);
        QVERIFY(!h.window.isVisible());
        QPointer<EffectView> view = h.view;
        QTest::qWait(50);
        QVERIFY(view);
        h.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        QCOMPARE(h.window.view(), view.data());
        QVERIFY(view->isVisible());
        // The 42 was set by Hosted's constructor and survives hiding and showing.
        QCOMPARE(view->findChild<FancyKnob *>(QStringLiteral("knobStrength"))->value(), 42.0);
    }
};

QTEST_MAIN(TestAUViewWrapper)
#include "tst_auviewwrapper.moc"
