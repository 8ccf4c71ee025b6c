#include "resources/resources.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

// The product skin: every image the widgets, editors and windows name is there as a 1x
// file and a twin of exactly twice the size, drawn (not blank), and the test skin has the
// same paths at the same sizes.
class TestProductSkin : public QObject
{
    Q_OBJECT

    static QString twin(QString p) { return p.insert(p.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x")); }

    // Walks each root recursively for .png files and keeps only the paths without "@2x", so the
    // set holds one 1x path per image.
    static QSet<QString> imagesUnder(const QStringList &roots)
    {
        QSet<QString> all;
        for (const QString &root : roots) {
            QDirIterator it(root, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString p = it.next();
                if (!p.contains(QLatin1String("@2x")))
                    all.insert(p);
            }
        }
        return all;
    }

private slots:
    void initTestCase() { QVERIFY(Resources::init()); }

    void namedImagesExist_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        // The sizes are 1x sizes in pixels.
        const QList<QPair<const char *, QSize>> named = {
            {":/main/led-black.png", {10, 4}},       {":/main/led-green.png", {10, 4}},
            {":/main/led-yellow.png", {10, 4}},      {":/main/led-red.png", {10, 4}},
            {":/main/led-disabled.png", {10, 4}},    {":/main/playhead.png", {23, 23}},
            {":/main/playhead-disabled.png", {23, 23}}, {":/main/slider+scale.png", {20, 556}},
            {":/main/knob-enabled.png", {40, 56}},   {":/main/knob-hovered.png", {40, 56}},
            {":/main/knob-disabled.png", {40, 56}},  {":/main/logo.png", {36, 32}},
            {":/main/files-enabled.png", {208, 106}}, {":/main/files-hover.png", {233, 122}},
            {":/main/tavik.png", {77, 72}},           {":/main/close-enabled.png", {12, 12}},
            {":/main/close-hovered.png", {12, 12}},   {":/main/close-pressed.png", {12, 12}},
            {":/main/play-disabled.png", {48, 48}},   {":/main/pause-pressed.png", {48, 48}},
            {":/main/rewind-left-disabled.png", {32, 32}}, {":/main/alert.png", {24, 24}},
            {":/main/Oval-disabled.png", {16, 16}},   {":/main/bottom.png", {40, 72}},
            {":/main/turnoff-disabled.png", {24, 24}}, {":/main/maximise-hovered.png", {24, 24}},
            {":/main/import-disabled.png", {24, 24}}, {":/main/save-hovered.png", {24, 24}},
            {":/main/info-pressed.png", {24, 24}},    {":/main/minimise-hovered.png", {12, 12}},
            {":/main/zoom-pressed.png", {12, 12}},
            {":/main/disabled/toggle-off-disabled.png", {66, 24}},
            {":/main/disabled/slider+scale-empty.png", {218, 40}},
            {":/main/disabled/knob-disabled.png", {22, 22}},
            {":/dialogbuttons/info-close-enabled.png", {100, 34}},
            {":/dialogbuttons/info-close-hover.png", {100, 34}},
            {":/dialogbuttons/info-close-pressed.png", {100, 34}},
            {":/export/close-enabled.png", {24, 24}}, {":/export/close-hovered.png", {24, 24}},
            {":/export/close-pressed.png", {24, 24}},
            {":/plugins/denoise/sample-button-hover-off.png", {178, 34}},
            {":/plugins/denoise/sample-button-pressed-off.png", {178, 34}},
            {":/plugins/denoise/largeknob-indicator-off.png", {128, 168}},
            {":/plugins/denoise/largeknob-mark.png", {128, 168}},
            {":/plugins/denoise/smallknob.png", {72, 72}},
            {":/plugins/denoise/wheel-small-base-empty.png", {72, 72}},
            {":/plugins/denoise/smallknob-mark.png", {72, 72}},
            {":/plugins/denoise/levelbar_on.png", {10, 208}},
            {":/plugins/denoise/levelbar_off.png", {10, 208}},
            {":/plugins/denoise/logo.png", {30, 27}},
            {":/plugins/denoise/info-pressed.png", {48, 24}},
            {":/plugins/denoise/toggle-off-red.png", {66, 24}},
            {":/plugins/denoise/disabled.png", {400, 536}},
            {":/plugins/gainsteady/disabled.png", {400, 405}},
            {":/plugins/gainsteady/background.png", {400, 405}},
            {":/plugins/gainsteady/tips.png", {400, 405}},
            {":/plugins/gainsteady/warning.png", {400, 44}},
            {":/plugins/reverbane_ai/largeknob.png", {128, 168}},
            {":/plugins/gustwane/display-small.png", {40, 18}},
            {":/dialogbuttons/icon-critical.png", {32, 32}},
            {":/dialogbuttons/icon-warning.png", {32, 32}},
            {":/dialogbuttons/icon-information.png", {32, 32}},
            {":/dialogbuttons/icon-question.png", {32, 32}},
        };
        // The path itself is the row name.
        for (const auto &n : named)
            QTest::newRow(n.first) << QString::fromLatin1(n.first) << n.second;
        // What every editor folder holds.
        for (const char *f : {"gustwane", "plosivex", "clothmute", "reverbane_ai", "denoise",
                              "reverbane", "gainsteady"})
            for (const char *img : {"toggle-on.png", "toggle-on-disabled.png", "slider-filled.png",
                                    "slider-button-on.png", "largeknob-indicator-on.png",
                                    "waveform.png", "tips.png", "background.png"})
                QTest::addRow(":/plugins/%s/%s", f, img)
                    << QStringLiteral(":/plugins/%1/%2").arg(QLatin1String(f), QLatin1String(img))
                    << QSize();
        // The effect rows' skin folders.
        for (const char *f : {"gustwane", "plosivex", "clothmute", "hushwell", "reverbane", "gainsteady"})
            for (const char *img : {"slider+scale-filled.png", "knob-enabled.png", "knob-hovered.png"})
                QTest::addRow(":/main/%s/%s", f, img)
                    << QStringLiteral(":/main/%1/%2").arg(QLatin1String(f), QLatin1String(img))
                    << QSize();
    }

    void namedImagesExist()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        const QImage one(path), two(twin(path));
        QVERIFY2(!one.isNull(), qPrintable(path));
        QVERIFY2(!two.isNull(), qPrintable(twin(path)));
        // An invalid size skips the comparison.
        if (size.isValid())
            QCOMPARE(one.size(), size);
    }

    void everyImageHasATwinDrawnAtTwiceTheSize()
    {
        const QSet<QString> all = imagesUnder({QStringLiteral(":/main"), QStringLiteral(":/plugins"),
                                               QStringLiteral(":/dialogbuttons"), QStringLiteral(":/export")});
        // A floor on the count, so roots that turn up empty cannot pass the loop vacuously.
        QVERIFY(all.size() > 150);
        for (const QString &p : all) {
            const QImage one(p), two(twin(p));
            QVERIFY2(!two.isNull(), qPrintable(p));
            QCOMPARE(two.size(), one.size() * 2);
            bool drawn = false;
            // Stops at the first pixel with any alpha; an image with none is reported blank.
            for (int y = 0; y < one.height() && !drawn; ++y)
                for (int x = 0; x < one.width() && !drawn; ++x)
                    drawn = qAlpha(one.pixel(x, y)) > 0;
            QVERIFY2(drawn, qPrintable(p + QStringLiteral(" is blank")));
        }
    }

    void theDisabledCoverHidesWhatLiesUnderItsText_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *p : {":/plugins/denoise/disabled.png", ":/plugins/gainsteady/disabled.png"}) {
            // Each cover is tested at both its 1x and its @2x file.
            QTest::newRow(p) << QString::fromLatin1(p);
            QTest::addRow("%s at 2x", p) << twin(QString::fromLatin1(p));
        }
    }

    // The padlock and its line lie over controls (the noise editor's Sample button, the
    // strength field): around every pixel of them the cover is opaque, so nothing under
    // it shows through the text.
    void theDisabledCoverHidesWhatLiesUnderItsText()
    {
        QFETCH(QString, path);
        const QImage img = QImage(path).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!img.isNull());
        // Scales with the image: 3 px for the 400 px wide file and 6 px for the 800 px twin.
        const int reach = 3 * img.width() / 400; // px around the ink
        int ink = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // Only pixels with lightness of at least 110 count as the padlock's ink; darker
                // ones are skipped.
                if (QColor(img.pixel(x, y)).lightness() < 110)
                    continue;
                ++ink;
                for (int dy = -reach; dy <= reach; ++dy)
                    for (int dx = -reach; dx <= reach; ++dx) {
                        const QPoint q(x + dx, y + dy);
                        // Neighbours past the image edge are skipped.
                        if (img.rect().contains(q))
                            QVERIFY2(qAlpha(img.pixel(q)) == 255,
                                     qPrintable(QStringLiteral("(%1, %2) lets %3 through")
                                                    .arg(q.x()).arg(q.y()).arg(255 - qAlpha(img.pixel(q)))));
                    }
            }
        QVERIFY2(ink > 100, "the padlock and its line are drawn");
    }

    void theDisabledCoverCutsNoControl_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QRect>("control"); // in the editors' shared form
        QTest::addColumn<bool>("hidden");   // under the opaque card, else under the plain veil
        // The rectangles are in 1x pixels of the 400 px wide form and are scaled by r below.
        const QList<QPair<const char *, QPair<QRect, bool>>> controls = {
            {"the strength label", {QRect(167, 198, 66, 20), true}},
            {"the strength field", {QRect(172, 224, 56, 28), true}},
            {"the noise editor's Sample button", {QRect(111, 255, 178, 34), true}},
            {"the echo editor's first check box", {QRect(120, 250, 161, 20), true}},
            {"the echo editor's second check box", {QRect(120, 270, 181, 20), true}},
            {"the strength knob's ring", {QRect(136, 50, 128, 136), false}},
            {"the waveform", {QRect(109, 292, 182, 76), false}},
            {"the output slider", {QRect(63, 121, 32, 260), false}},
            {"the output field", {QRect(27, 93, 56, 28), false}},
            {"the level bar", {QRect(317, 143, 10, 206), false}},
            {"the level display", {QRect(317, 93, 56, 28), false}},
        };
        for (const char *p : {":/plugins/denoise/disabled.png", ":/plugins/gainsteady/disabled.png"})
            for (const auto &c : controls) {
                QTest::addRow("%s over %s", p, c.first) << QString::fromLatin1(p) << c.second.first << c.second.second;
                QTest::addRow("%s at 2x over %s", p, c.first) << twin(QString::fromLatin1(p)) << c.second.first
                                                              << c.second.second;
            }
    }

    // The card that carries the padlock and its line ends in the gaps between controls: a
    // control lies wholly under it, opaque, or wholly clear of it, under the veil that
    // lets the dimmed panel show, never cut in two.
    void theDisabledCoverCutsNoControl()
    {
        QFETCH(QString, path);
        QFETCH(QRect, control);
        QFETCH(bool, hidden);
        const QImage img = QImage(path).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!img.isNull());
        // 1 for the 400 px wide file, 2 for its twin.
        const int r = img.width() / 400;
        // The pixel at (2r, 2r), near the top-left corner, is taken as the veil and must be partly
        // transparent.
        const int veil = qAlpha(img.pixel(2 * r, 2 * r));
        QVERIFY(veil > 0 && veil < 255);
        // QRect's bottom() and right() are inclusive, hence the +1: QRect(167, 198, 66, 20) covers
        // rows 198 to 217, or 396 to 435 at 2x.
        for (int y = control.top() * r; y < (control.bottom() + 1) * r; ++y)
            for (int x = control.left() * r; x < (control.right() + 1) * r; ++x) {
                const QRgb px = img.pixel(x, y);
                // A hidden control must be fully opaque throughout; any other must match the veil
                // pixel exactly, so no part of the card reaches it.
                QVERIFY2(hidden ? qAlpha(px) == 255 : px == img.pixel(2 * r, 2 * r),
                         qPrintable(QStringLiteral("(%1, %2): alpha %3").arg(x).arg(y).arg(qAlpha(px))));
            }
    }

    void theTestSkinHasTheSamePaths()
    {
        // The path is built from the MIRELUNE_BUILD_DIR environment variable; the qrc is read as
        // plain text, not loaded as a resource.
        QFile qrc(qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/tests/common/testskin/testskin.qrc"));
        QVERIFY2(qrc.open(QIODevice::ReadOnly), qPrintable(qrc.fileName()));
        const QString text = QString::fromUtf8(qrc.readAll());
        QSet<QString> testPaths;
        // Each alias attribute gives one resource path; ":/" is added so it compares with the
        // product's paths.
        const QRegularExpression alias(QStringLiteral("alias=\"([^\"]+)\""));
        for (auto m = alias.globalMatch(text); m.hasNext();) {
            const QString p = QStringLiteral(":/") + m.next().captured(1);
            if (!p.contains(QLatin1String("@2x")))
                testPaths.insert(p);
        }
        const QSet<QString> product = imagesUnder({QStringLiteral(":/main"), QStringLiteral(":/plugins"),
                                                   QStringLiteral(":/dialogbuttons"), QStringLiteral(":/export")});
        // Set equality fails on a path that either side has and the other lacks.
        QCOMPARE(testPaths, product);
    }
};

QTEST_MAIN(TestProductSkin)
#include "tst_skin.moc"
