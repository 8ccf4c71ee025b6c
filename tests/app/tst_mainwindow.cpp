// The main window as it opens, offscreen with the flat test skin: its form, the effect
// rows' set-up, the controls of the empty window, the bottom strip and closing.

// ctest: SCALES 1 2

#include "app/centralwidget.h"
#include "app/mainwindow.h"
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancylineedit.h"
#include "widgets/framelesswindow.h"
#include "widgets/fancyqslider.h"
#include "widgets/settingsstore.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace WidgetTest;

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. TestSkin::colour in the bottom-strip test reads its expected
    // colours from this skin.
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void opensEmpty()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Mirelune"));
        // The offscreen screen is 800 x 600: the window shrinks to its minimum on it.
        QCOMPARE(w.size(), QSize(1280, 700));
        QCOMPARE(w.minimumSize(), QSize(1280, 700));
        QCOMPARE(w.pos(), QPoint(0, 0));
        // With no system frame, the border and title bar regions are answered by frameHit, which
        // is tested below.
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(qobject_cast<CentralWidget *>(w.centralWidget()));

        // Only the drop zone of the waveform area, no export toolbar, no buffering warning.
        const std::pair<const char *, bool> shown[] = {
            {"widgetDragNDrop", true},       {"widgetToolbar", true},
            {"widgetVideoPreview", false},   {"widgetSplitter", false},
            {"widgetWaveform", false},       {"widgetExportToolbar", false},
            {"widgetLatencyWarning", false},
        };
        // The object name is the failure message, so a mismatch shows which widget was wrong.
        for (const auto &s : shown)
            QVERIFY2(w.findChild<QWidget *>(QLatin1String(s.first))->isVisible() == s.second, s.first);
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("labelCurTime"))->text(), QString());
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("labelTime"))->text(), QString());
    }

    // With no file only Import and the zoom slider take input.
    void onlyImportIsEnabledWithoutAFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        // Eight transport, save, info and position controls are expected disabled, and each row is
        // named after its control's object name.
        for (const char *n : {"buttonRewind", "buttonBegin", "buttonPlay", "buttonEnd", "buttonForward",
                              "buttonSave", "buttonInfo", "scrollerPosition"})
            QTest::addRow("%s", n) << QString::fromLatin1(n) << false;
        QTest::addRow("buttonImport") << QStringLiteral("buttonImport") << true;
        QTest::addRow("sliderScale") << QStringLiteral("sliderScale") << true;
        QTest::addRow("the gain strip's slider") << QStringLiteral("sliderGain") << false;
        QTest::addRow("the gain strip's field") << QStringLiteral("editGain") << false;
    }

    void onlyImportIsEnabledWithoutAFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        MainWindow w;
        // No show() is needed here: the enabled state does not depend on the window being visible.
        QWidget *c = w.findChild<QWidget *>(name);
        QVERIFY(c);
        QCOMPARE(c->isEnabled(), enabled);
    }

    // Window points in logical pixels, so the table holds at any device pixel ratio.
    // Negative coordinates count from the right or bottom edge.
    void theFrameAnswersLikeAWindowBorder_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("hit");
        QTest::addColumn<QString>("button"); // the title-bar button whose centre `at` is
        using F = FramelessWindow;
        // From the top: 3 px down is still the resize band, 10 px is already caption, the caption
        // reaches y = 40, and y = 60 belongs to the toolbar.
        QTest::addRow("3 px below the top edge") << QPoint(600, 3) << int(F::Top) << QString();
        QTest::addRow("10 px below the top edge") << QPoint(600, 10) << int(F::Caption) << QString();
        QTest::addRow("the title's last row") << QPoint(600, 40) << int(F::Caption) << QString();
        QTest::addRow("60 px: the toolbar") << QPoint(600, 60) << int(F::Client) << QString();
        // The title-bar buttons sit 18 px apart at y = 19 and answer Client, so clicks reach them
        // instead of starting a window drag.
        QTest::addRow("the minimise button") << QPoint(-52, 19) << int(F::Client) << "buttonMinimize";
        QTest::addRow("the maximise button") << QPoint(-34, 19) << int(F::Client) << "buttonMaximize";
        QTest::addRow("the close button") << QPoint(-16, 19) << int(F::Client) << "buttonClose";
        // Inside the title rows, the left edge answers Caption rather than Left.
        QTest::addRow("left edge in the title") << QPoint(2, 20) << int(F::Caption) << QString();
        QTest::addRow("left edge") << QPoint(2, 300) << int(F::Left) << QString();
        // The right band is at least 3 px wide, but 6 px in from the right is already client area.
        QTest::addRow("right edge") << QPoint(-3, 300) << int(F::Right) << QString();
        QTest::addRow("6 px in from the right") << QPoint(-6, 300) << int(F::Client) << QString();
        QTest::addRow("bottom edge") << QPoint(600, -2) << int(F::Bottom) << QString();
        QTest::addRow("bottom-right corner") << QPoint(-2, -2) << int(F::BottomRight) << QString();
        // The bottom-left corner band reaches at least 5 px up from the bottom edge.
        QTest::addRow("bottom-left corner") << QPoint(1, -5) << int(F::BottomLeft) << QString();
        QTest::addRow("top-left corner") << QPoint(0, 0) << int(F::TopLeft) << QString();
        QTest::addRow("top-right corner") << QPoint(-1, 4) << int(F::TopRight) << QString();
    }

    void theFrameAnswersLikeAWindowBorder()
    {
        QFETCH(QPoint, at);
        QFETCH(int, hit);
        QFETCH(QString, button);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Negative table values are measured from the far edge. With the 1280-wide, 700-high
        // window, x = -16 becomes 1264 and y = -2 becomes 698.
        const QPoint p(at.x() < 0 ? w.width() + at.x() : at.x(), at.y() < 0 ? w.height() + at.y() : at.y());
        if (!button.isEmpty()) {
            auto *b = w.findChild<QPushButton *>(button);
            // For button rows the point must be that button's centre, so a layout change that
            // moves a button fails here instead of quietly testing another spot.
            QCOMPARE(b->mapTo(&w, b->rect().center()), p);
        }
        QCOMPARE(int(w.frameHit(p)), hit);
        // A window that cannot change its width has no side bands.
        w.setFixedWidth(w.width());
        // Only the Left and Right rows are rechecked after the width is fixed; corners and the top
        // and bottom bands are not.
        if (hit == FramelessWindow::Left || hit == FramelessWindow::Right)
            QCOMPARE(int(w.frameHit(p)), int(FramelessWindow::Client));
    }

    void theEffectRowsAreSetUp()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // From the top of the column.
        const std::pair<const char *, const char *> rows[] = {
            {"widgetReverbane", "Remove echo"},
            {"widgetHushwell", "Remove room noise"},
            {"widgetGainsteady", "Set levels automatically"},
            {"widgetPlosivex", "Remove pops and plosives"},
            {"widgetClothmute", "Remove mic rustle"},
            {"widgetGustwane", "Remove wind noise"},
        };
        // Starting at -1 lets the first row pass at any y of 0 or more. Each later row must sit
        // strictly lower, which checks that the order matches the table.
        int lastY = -1;
        for (const auto &r : rows) {
            QWidget *row = w.findChild<QWidget *>(QLatin1String(r.first));
            QVERIFY(row);
            QCOMPARE(row->size(), QSize(313, 64));
            const int y = row->mapTo(&w, QPoint()).y();
            QVERIFY2(y > lastY, r.first);
            lastY = y;
            auto *title = row->findChild<QLabel *>(QStringLiteral("labelEffectTitle"));
            QCOMPARE(title->text(), QLatin1String(r.second));
            // With no file loaded, each row shows a disabled title and slider at the default
            // strength of 80 out of 100. The field pads that value to three digits as 080%.
            QVERIFY(!title->isEnabled());
            auto *slider = row->findChild<FancyQSlider *>(QStringLiteral("sliderStrength"));
            QCOMPARE(slider->value(), 80);
            QCOMPARE(slider->maximum(), 100);
            QVERIFY(!slider->isEnabled());
            QCOMPARE(row->findChild<FancyLineEdit *>(QStringLiteral("editStrength"))->text(),
                     QStringLiteral("080%"));
            // Both the on/off and the effect UI buttons are expected hidden on every row.
            for (const char *b : {"btnOnOff", "btnEffectUI"})
                QVERIFY(!row->findChild<QPushButton *>(QLatin1String(b))->isVisible());
        }
    }

    void theBottomStripRepeatsAndIsCut_data()
    {
        QTest::addColumn<int>("width");
        QTest::addRow("a whole number of tiles") << 1280;
        QTest::addRow("the last tile cut") << 1299;
        QTest::addRow("narrower than one tile") << 23;
    }

    void theBottomStripRepeatsAndIsCut()
    {
        QFETCH(int, width);
        QWidget top;
        // The parent paints a known grey so that the row just above the strip can be told apart
        // from the strip.
        top.setStyleSheet(QStringLiteral("background: #323232;"));
        top.resize(width, 300);
        auto *c = new CentralWidget(&top);
        c->setGeometry(0, 0, width, 300);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        const QImage img = grab(c);
        // The expected strip colour is taken from the skin's bottom image at the widget's device
        // pixel ratio, which the SCALES 1 2 runs vary.
        const QColor strip = TestSkin::colour(QStringLiteral(":/main/bottom.png"), ratio(c));
        const QColor above(0x32, 0x32, 0x32);
        // Every column is probed at three heights: the strip's top row at 300 - 72 = 228, the last
        // row 299, and row 227 just above the strip, which must show the parent's grey. Together
        // these require a 72 px strip over the full width, including a cut last tile and a width
        // below one tile.
        for (int x = 0; x < width; ++x) {
            QVERIFY2(near(probe(img, QPoint(x, 300 - 72)), strip), qPrintable(QString::number(x)));
            QVERIFY2(near(probe(img, QPoint(x, 299)), strip), qPrintable(QString::number(x)));
            QVERIFY2(near(probe(img, QPoint(x, 300 - 73)), above), qPrintable(QString::number(x)));
        }
    }

    void closingWithoutAnExportDoesNotAsk()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        bool asked = false;
        // A question would block in its own event loop: answer it and note it.
        QTimer probe;
        // Every 20 ms the timer looks for a visible message box among the top-level widgets and
        // rejects it. A question would therefore set asked instead of hanging the test.
        connect(&probe, &QTimer::timeout, [&] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(t); box && box->isVisible()) {
                    asked = true;
                    box->reject();
                }
        });
        probe.start(20);
        // With nothing exported, the title bar's close button must close the window without any
        // question.
        QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("buttonClose")), Qt::LeftButton);
        QVERIFY(!asked);
        QVERIFY(!w.isVisible());
    }

    void theSettingsStoreIsNamedAfterTheExecutable()
    {
        // The expected path is the generic config location, then vantorel, then the executable's
        // base name in lower case plus .conf. QFileInfo::baseName cuts the name at its first dot.
        const SettingsStore s;
        QCOMPARE(s.fileName(), QStringLiteral("%1/vantorel/%2.conf")
                                   .arg(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                                        QFileInfo(QCoreApplication::applicationFilePath()).baseName().toLower()));
        QCOMPARE(s.organizationName(), QStringLiteral("vantorel"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
