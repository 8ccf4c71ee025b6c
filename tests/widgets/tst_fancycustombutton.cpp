// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancycustombutton.h"

#include <QSignalSpy>
#include <QtTest>

using namespace WidgetTest;

namespace {
// These images are passed to setImages as the normal, hovered and pressed images.
const QString kNormal = QStringLiteral(":/main/close-enabled.png");
const QString kHovered = QStringLiteral(":/main/close-hovered.png");
const QString kPressed = QStringLiteral(":/main/close-pressed.png");
// kInside is the middle of the 12 x 12 button. kOutside is past its right edge at the same height.
const QPoint kInside(6, 6), kOutside(40, 6);
} // namespace

class TestFancyCustomButton : public QObject
{
    Q_OBJECT

    std::unique_ptr<FancyCustomButton> button;

    QColor colour(const QString &path) const { return TestSkin::colour(path, ratio(button.get())); }
    QColor seen() const { return probe(grab(button.get()), kInside); }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void init()
    {
        button = std::make_unique<FancyCustomButton>();
        button->setImages(kNormal, kHovered, kPressed);
        button->resize(12, 12);
        button->show();
    }
    void cleanup() { button.reset(); }

    void imagesFollowHoverAndPress()
    {
        QCOMPARE(seen(), colour(kNormal));
        enter(button.get(), kInside);
        QCOMPARE(seen(), colour(kHovered));
        press(button.get(), kInside);
        // A press inside still shows the hovered image.
        QCOMPARE(seen(), colour(kHovered));
        move(button.get(), kOutside, Qt::LeftButton);
        // The pressed image shows only while the button is held with the pointer outside. Moving
        // back in returns to hovered.
        QCOMPARE(seen(), colour(kPressed));
        move(button.get(), kInside, Qt::LeftButton);
        QCOMPARE(seen(), colour(kHovered));
        release(button.get(), kInside);
        leave(button.get());
        // The release and the leave together bring back the normal image.
        QCOMPARE(seen(), colour(kNormal));
    }

    void aClickInsideEmitsOnce()
    {
        QSignalSpy clicked(button.get(), &FancyCustomButton::clicked);
        enter(button.get(), kInside);
        click(button.get(), kInside);
        QCOMPARE(clicked.count(), 1);
    }

    void pressInsideReleaseOutsideEmitsNothing_data()
    {
        QTest::addColumn<bool>("movesOut");
        // Both rows release at kOutside. Only the first sends a held move out beforehand, so the
        // result must not depend on seeing that move.
        QTest::newRow("the pointer is moved out before the release") << true;
        QTest::newRow("the release alone lies outside") << false;
    }

    void pressInsideReleaseOutsideEmitsNothing()
    {
        QFETCH(bool, movesOut);
        QSignalSpy clicked(button.get(), &FancyCustomButton::clicked);
        enter(button.get(), kInside);
        press(button.get(), kInside);
        if (movesOut)
            move(button.get(), kOutside, Qt::LeftButton);
        release(button.get(), kOutside);
        QCOMPARE(clicked.count(), 0);
        // A release outside leaves the normal image showing even though no leave event was sent.
        QCOMPARE(seen(), colour(kNormal));
    }
};

QTEST_MAIN(TestFancyCustomButton)
#include "tst_fancycustombutton.moc"
