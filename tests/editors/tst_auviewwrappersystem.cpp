// The floating editor window on a private X server with openbox: the user drags it by
// its title bar through the window manager, and a drag that starts on the close button
// neither moves nor closes it. Screenshots of each panel in its window.

// ctest: PROPERTIES TIMEOUT 180

#include "boundpanel.h"
#include "common/fakeunit.h"
#include "common/keptimages.h"
#include "common/xsession.h"
#include "editors/auviewwrapper.h"
#include "editors/editortable.h"
#include "editors/effectview.h"
#include "resources/resources.h"
#include "widgets/fancycustombutton.h"
#include "widgets/fancydisplay.h"
#include "widgets/fancyknob.h"
#include "widgets/settingsstore.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

class TestAUViewWrapperSystem : public QObject
{
    Q_OBJECT

public:
    explicit TestAUViewWrapperSystem(XSession *session) : x(session) {}

private:
    XSession *x;

    // Where the window manager placed `w`, once it stays put.
    QRect placed(QWidget *w)
    {
        QRect last;
        return x->waitForGeometry(w->winId(), [&](const QRect &r) {
            const bool settled = r == last && r.size() == w->size();
            last = r;
            return settled;
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Resources::init());
        // The panels open without their tips, as after the user has closed them once.
        SettingsStore settings;
        for (const EditorTable *t : BoundPanel::editors)
            settings.setValue(QLatin1String(t->unitName) + QStringLiteral("/showTips"), false);
    }

    void drags_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<bool>("moves");
        QTest::addRow("title") << QPoint(60, 10) << true;
        QTest::addRow("close button") << QPoint(-10, 11) << false;
    }

    void drags()
    {
        QFETCH(QPoint, from);
        QFETCH(bool, moves);
        FakeUnit unit(QStringLiteral("Gustwane"), FakeUnit::A);
        AUViewWrapper window;
        auto *view = new EffectView(EditorTables::gustwane);
        view->setAudioUnit(&unit);
        window.setView(view);
        window.move(300, 150);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect at = placed(&window);
        QCOMPARE(at.size(), window.size());
        const QPoint start = from.x() < 0 ? at.topRight() + QPoint(from.x() + 1, from.y())
                                          : at.topLeft() + from;
        QVERIFY(x->drag(start, QPoint(140, 90)));
        const QPoint after = at.topLeft() + (moves ? QPoint(140, 90) : QPoint());
        QCOMPARE(x->waitForGeometry(window.winId(), [&](const QRect &r) { return r.topLeft() == after; },
                                    moves ? 15000 : 500).topLeft(),
                 after);
        QVERIFY(window.isVisible());
    }

    void screenshots_data()
    {
        BoundPanel::addEditorRows();
    }

    // The panel as a user meets it while a file plays: some audio in its waveform and
    // meters, values off their defaults.
    void screenshots()
    {
        QFETCH(const EditorTable *, editor);
        const bool familyA = editor->family.level == PropertyFamilyA.level;
        FakeUnit unit(QLatin1String(editor->unitName), familyA ? FakeUnit::A : FakeUnit::B);
        unit.capacity = BoundPanel::capacityOf(editor);
        // Where the leveller's target may go.
        const float output = std::min(-4.5f, editor->outputMaximum);
        unit.setParameter(ParamOnOff, 1, nullptr);
        unit.setParameter(ParamStrength, 65, nullptr);
        unit.setParameter(ParamOutputGain, output, nullptr);
        unit.setParameter(ParamSpecific, 1, nullptr); // the noise editor's sample taken
        unit.setParameter(ParamMid, 55, nullptr);
        unit.setParameter(ParamHigh, 20, nullptr);
        unit.level = -14;
        unit.peak = -6.4;
        const int n = 3 * 44100;
        unit.waveformInput.resize(n);
        unit.waveformOutput.resize(n);
        for (int i = 0; i < n; ++i) {
            const double envelope = 0.3 + 0.6 * std::fabs(std::sin(i * 3.0 / 44100));
            const double s = std::sin(i * 0.07) * envelope;
            unit.waveformInput[i] = float(s);
            // The leveller raises the quiet half of each swell above its input.
            unit.waveformOutput[i] = float(editor == &EditorTables::gainsteady
                                               ? s * (envelope < 0.6 ? 1.6 : 0.7)
                                               : s * 0.5);
        }
        AUViewWrapper window;
        EffectView *view = EditorPanels::newPanel(QLatin1String(editor->unitName));
        view->setAudioUnit(&unit);
        window.setView(view);
        window.move(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(unit.reads(editor->family.waveforms) > 1);
        QTRY_COMPARE(view->findChild<FancyDisplay *>(QStringLiteral("displayLevel"))->text(),
                     QStringLiteral("-06.4dB"));
        for (FancyKnob *knob : view->findChildren<FancyKnob *>())
            QTRY_VERIFY(!knob->isAnimating());
        const QRect at = placed(&window);
        QTemporaryDir dir;
        const QString shot = dir.filePath(QStringLiteral("screen.png"));
        QVERIFY(x->screenshot(shot));
        QImage screen(shot);
        QVERIFY(!screen.isNull());
        KeptImages::keep(screen.copy(at.adjusted(-20, -20, 20, 20)),
                         QStringLiteral("editor-window-x11-%1").arg(QLatin1String(editor->skin)));
    }
};

XSESSION_TEST_MAIN(TestAUViewWrapperSystem)
#include "tst_auviewwrappersystem.moc"
