// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/messagebox.h"

#include <QLabel>
#include <QTextDocument>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace WidgetTest;

namespace {
// The main window's rules for the dialog buttons: "LOAD" and "CLOSE" filled green, "NO"
// and "CANCEL" outlined.
const char *kWindowSheet =
    "QWidget { background: #323232; color: white; }"
    "QPushButton#LOAD, QPushButton#CLOSE { border-width: 1px; border-radius: 14px; border-style: inset;"
    " border-color: #323232; background: #CC4fcd7f; color: #CCFFFFFF; min-height: 22px;"
    " padding: 2px 28px; margin: 1px 4px 1px 4px; }"
    "QPushButton#NO, QPushButton#CANCEL { border-width: 1px; border-radius: 14px; border-style: inset;"
    " border-color: #CCFFFFFF; background: #00000000; color: #CCFFFFFF; min-height: 22px;"
    " padding: 2px 28px; margin: 1px 4px 1px 4px; }";

QMessageBox *loadOrCancel(QWidget *parent, bool windowModal = true)
{
    return MessageBox::create(QStringLiteral("Hushwell 2"), QStringLiteral("Load the preset?"),
                              QMessageBox::Warning, QMessageBox::Yes, QStringLiteral("LOAD"), QString(),
                              QMessageBox::Cancel, QStringLiteral("CANCEL"), QString(),
                              QMessageBox::NoButton, QString(), QString(), QMessageBox::Cancel,
                              parent, windowModal);
}

// Runs `inside` on the modal box once `exec` shows it.
void whileModal(std::function<void(QMessageBox *)> inside)
{
    // The zero-delay timer fires only once an event loop runs, so it must be queued before the
    // blocking call; it then runs inside the box's exec loop. A failed QVERIFY returns from this
    // lambda only, so `inside` is skipped but exec still waits for a button.
    QTimer::singleShot(0, [inside] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        inside(box);
    });
}

// A pixel inside the button's top edge, clear of its rounded ends and of its caption, as
// the dialog shows it.
QColor face(QPushButton *b, int y = 5)
{
    // Grabs the whole dialog rather than the button so the sample shows the style sheet as drawn
    // over the dialog's background; x at a quarter of the width keeps away from the 14 px rounded
    // ends and from the centred caption.
    QWidget *box = b->window();
    return probe(grab(box), b->mapTo(box, QPoint(b->width() / 4, y)));
}
} // namespace

// Each test gets a fresh shown 640x480 window carrying kWindowSheet, made in init and destroyed in
// cleanup; boxes made with it as parent are expected to take its button rules.
class TestMessageBox : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> window;

private slots:
    // Every box draws its icon from the skin, so a failed load stops the whole run here.
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void init()
    {
        // A new window per test means no box or sheet change from an earlier test stays attached
        // to the parent.
        window = std::make_unique<QWidget>();
        window->setStyleSheet(QLatin1String(kWindowSheet));
        window->resize(640, 480);
        window->show();
    }
    void cleanup() { window.reset(); }

    void buttonsCarryTheCaptionsAndNames()
    {
        // Arguments as used here: title, text, icon, then three (button, caption, name) groups,
        // the default button, the parent and window modality. Yes is captioned YES but named NO,
        // and No is captioned NO but named LOAD, so the lookups below prove caption and name are
        // set separately.
        std::unique_ptr<QMessageBox> box(MessageBox::create(
            QStringLiteral("Mirelune"), QStringLiteral("Quit?"), QMessageBox::Warning, QMessageBox::Yes,
            QStringLiteral("YES"), QStringLiteral("NO"), QMessageBox::No, QStringLiteral("NO"),
            QStringLiteral("LOAD"), QMessageBox::Cancel, QString(), QString(), QMessageBox::No,
            window.get(), false));
        QCOMPARE(box->windowTitle(), QStringLiteral("Mirelune"));
        auto *yes = box->findChild<QPushButton *>(QStringLiteral("NO"));
        auto *no = box->findChild<QPushButton *>(QStringLiteral("LOAD"));
        QVERIFY(yes && no);
        QCOMPARE(yes->text(), QStringLiteral("YES"));
        QCOMPARE(no->text(), QStringLiteral("NO"));
        // The default is QMessageBox::No, which is the button named LOAD.
        QCOMPARE(box->defaultButton(), no);
        // Without a caption the button keeps Qt's text and gets none of our names.
        QAbstractButton *cancel = box->button(QMessageBox::Cancel);
        QVERIFY(cancel);
        QVERIFY(!cancel->text().isEmpty());
        // The objectName check shows a caption-less button is not given the name CANCEL.
        QVERIFY(cancel->objectName() != QLatin1String("CANCEL"));
    }

    void aCaptionWithoutANameNamesTheButton()
    {
        std::unique_ptr<QMessageBox> box(loadOrCancel(window.get()));
        // With an empty name the caption itself becomes the object name, which is what lets
        // kWindowSheet's #LOAD and #CANCEL rules match.
        QVERIFY(box->findChild<QPushButton *>(QStringLiteral("LOAD")));
        QVERIFY(box->findChild<QPushButton *>(QStringLiteral("CANCEL")));
        // loadOrCancel passes windowModal true by default, giving Qt::WindowModal.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
    }

    void theParentsSheetDrawsLoadFilledAndCancelOutlined()
    {
        std::unique_ptr<QMessageBox> box(loadOrCancel(window.get()));
        box->show();
        auto *load = box->findChild<QPushButton *>(QStringLiteral("LOAD"));
        auto *cancel = box->findChild<QPushButton *>(QStringLiteral("CANCEL"));
        // The dialog's own background, from the sheet's QWidget rule.
        const QColor background(0x32, 0x32, 0x32);
        // #CC4fcd7f over the dialog's #323232.
        const QColor green = blend(background, QColor(0x4f, 0xcd, 0x7f), 0xcc / 255.0);
        QVERIFY2(near(face(load), green, 4), qPrintable(describe(face(load))));
        // CANCEL's background is fully transparent, so its face must show the dialog's #323232.
        QVERIFY2(near(face(cancel), background, 4), qPrintable(describe(face(cancel))));
        // The outline: a light pixel on the top border.
        bool light = false;
        // Rows 0 to 3 are all tried because where the 1 px border lands depends on the top margin
        // and the scale; lightness above 150 tells the #CCFFFFFF border from the dark fill.
        for (int y = 0; y < 4; ++y)
            light = light || face(cancel, y).lightness() > 150;
        QVERIFY2(light, "the outlined button has a light border");
    }

    void withoutParentTheDefaultLookStays()
    {
        // No parent and not window modal, so no sheet reaches the box.
        std::unique_ptr<QMessageBox> box(loadOrCancel(nullptr, false));
        box->show();
        auto *load = box->findChild<QPushButton *>(QStringLiteral("LOAD"));
        QVERIFY(load);
        const QColor green = blend(QColor(0x32, 0x32, 0x32), QColor(0x4f, 0xcd, 0x7f), 0xcc / 255.0);
        // The wider tolerance of 12 makes the check pass only when the face is clearly not the
        // sheet's green.
        QVERIFY(!near(face(load), green, 12));
    }

    void execReturnsThePressedButtonAndReleasesTheBox_data()
    {
        // Each row gives the object name of the button to click and the value exec should return,
        // as an int so it can sit in a column.
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("expected");
        QTest::newRow("LOAD answers Yes") << "LOAD" << int(QMessageBox::Yes);
        QTest::newRow("CANCEL answers Cancel") << "CANCEL" << int(QMessageBox::Cancel);
    }

    void execReturnsThePressedButtonAndReleasesTheBox()
    {
        QFETCH(QString, press);
        QFETCH(int, expected);
        // A QPointer turns null once the box is deleted, so its release can be checked without
        // touching a dangling pointer.
        QPointer<QMessageBox> seen;
        Qt::WindowModality modality = Qt::NonModal;
        // Queued before warning(), which blocks in exec until the click below.
        whileModal([&](QMessageBox *box) {
            seen = box;
            modality = box->windowModality();
            box->findChild<QPushButton *>(press)->click();
        });
        // The true argument asks for window modality; the answer is the
        // QMessageBox::StandardButton of the clicked button.
        const int answer = MessageBox::warning(window.get(), QStringLiteral("Hushwell 2"),
                                               QStringLiteral("Load the preset?"), true, QMessageBox::Yes,
                                               QStringLiteral("LOAD"), QString(), QMessageBox::Cancel,
                                               QStringLiteral("CANCEL"));
        QCOMPARE(answer, expected);
        QCOMPARE(modality, Qt::WindowModal);
        QVERIFY(seen);
        // Lets pending events run, so a box deleted later rather than at once is gone before the
        // check.
        QTest::qWait(0);
        QVERIFY2(seen.isNull(), "the box is released after exec");
    }

    void criticalHasOneCloseButtonByDefault()
    {
        // Object names joined with a trailing space each, so "CLOSE " means exactly one button.
        QString buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Starts at WindowModal so that reading ApplicationModal later proves the box set it.
        Qt::WindowModality modality = Qt::WindowModal;
        whileModal([&](QMessageBox *box) {
            icon = box->icon();
            for (QAbstractButton *b : box->buttons())
                buttons += b->objectName() + QLatin1Char(' ');
            box->findChild<QPushButton *>(QStringLiteral("CLOSE"))->click();
        });
        // With only parent, title and text, critical gives one Close button named CLOSE.
        QCOMPARE(MessageBox::critical(window.get(), QStringLiteral("Mirelune"), QStringLiteral("Failed.")),
                 int(QMessageBox::Close));
        QCOMPARE(buttons, QStringLiteral("CLOSE "));
        QCOMPARE(icon, QMessageBox::Critical);
        whileModal([&](QMessageBox *box) {
            modality = box->windowModality();
            icon = box->icon();
            box->findChild<QPushButton *>(QStringLiteral("CLOSE"))->click();
        });
        // Passing false for window modality makes the box application modal.
        QCOMPARE(MessageBox::information(window.get(), QStringLiteral("Mirelune"),
                                         QStringLiteral("Saved."), false),
                 int(QMessageBox::Close));
        QCOMPARE(icon, QMessageBox::Information);
        QCOMPARE(modality, Qt::ApplicationModal);
    }

    void theIconComesFromTheSkinAtTheScreensResolution_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("image");
        // Each icon kind is paired with the skin image its label should show.
        QTest::addRow("critical") << int(QMessageBox::Critical) << QStringLiteral(":/dialogbuttons/icon-critical.png");
        QTest::addRow("warning") << int(QMessageBox::Warning) << QStringLiteral(":/dialogbuttons/icon-warning.png");
        QTest::addRow("information") << int(QMessageBox::Information)
                                     << QStringLiteral(":/dialogbuttons/icon-information.png");
        QTest::addRow("question") << int(QMessageBox::Question) << QStringLiteral(":/dialogbuttons/icon-question.png");
    }

    // The skin's own image for the screen (the double-size one at 2x), not a style bitmap
    // scaled up; also after a later box re-applies the window's style sheet.
    void theIconComesFromTheSkinAtTheScreensResolution()
    {
        QFETCH(int, icon);
        QFETCH(QString, image);
        std::unique_ptr<QMessageBox> box(MessageBox::create(
            QStringLiteral("Mirelune"), QStringLiteral("Failed."), QMessageBox::Icon(icon), QMessageBox::Close,
            QStringLiteral("CLOSE"), QString(), QMessageBox::NoButton, QString(), QString(),
            QMessageBox::NoButton, QString(), QString(), QMessageBox::NoButton, window.get(), true));
        box->show();
        QCOMPARE(int(box->icon()), icon);
        // A second box made while the first is shown, which re-applies the window's sheet before
        // the icon is checked.
        std::unique_ptr<QMessageBox> later(loadOrCancel(window.get()));
        // The object name Qt gives QMessageBox's icon label.
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
        QVERIFY(label);
        // The device pixel ratio, 1 or 2 as the test runs at both scales.
        const int r = ratio(box.get());
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.devicePixelRatio(), qreal(r));
        // At 2x the pixmap is 64x64 with ratio 2, so a 32x32 bitmap scaled up would fail either
        // check.
        QCOMPARE(pixmap.size(), QSize(32, 32) * r);
        const QColor want = TestSkin::colour(image, r);
        // The centre pixel, at logical (16, 16), must match the skin image's colour there for this
        // ratio.
        QCOMPARE(pixmap.toImage().pixelColor(16 * r, 16 * r), want);
        // The label shows its pixmap at the left, centred vertically.
        QCOMPARE(probe(grab(box.get()), label->mapTo(box.get(), QPoint(16, label->height() / 2))), want);
    }

    // Qt would render a name like this as rich text and swallow "<b>".
    void aMarkupLikeFileNameShowsLiterally()
    {
        // "a<b>c" is enough for Qt::mightBeRichText to report markup.
        const QString text = QStringLiteral("Can't open a<b>c.wav");
        std::unique_ptr<QMessageBox> box(MessageBox::create(
            QStringLiteral("Mirelune"), text, QMessageBox::Critical, QMessageBox::Close,
            QStringLiteral("CLOSE"), QString(), QMessageBox::NoButton, QString(), QString(),
            QMessageBox::NoButton, QString(), QString(), QMessageBox::NoButton, window.get(), true));
        box->show();
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        // Plain text format keeps "<b>" as visible characters in the label.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
        // Confirms that Qt's automatic format would have treated this text as markup; without that
        // the test would prove nothing.
        QVERIFY2(Qt::mightBeRichText(text), "Qt's automatic format would take it for markup");
    }
};

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
