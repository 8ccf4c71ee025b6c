// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/widgetdragndrop.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

using namespace WidgetTest;

// Skin images whose colour at the icon centre shows which picture the zone painted: enabled at
// rest, hover while a drag is over it.
static const QString enabledPath = QStringLiteral(":/main/files-enabled.png");
static const QString hoverPath = QStringLiteral(":/main/files-hover.png");

class TestWidgetDragNDrop : public QObject
{
    Q_OBJECT

    // 800 x 500 puts the 620 x 356 zone at (90, 72); the file icon's bottom lies 160 px
    // below the zone's top.
    static QPoint iconCentre() { return QPoint(400, 72 + 160 - 40); }
    // Inside the zone and within the 800 x 500 widget; every drag that should be accepted uses
    // this point.
    static QPoint centre() { return QPoint(400, 250); }

    // Every test sizes the zone to 800 x 500, so the fixed pixel positions in iconCentre and
    // browsePoint hold.
    static void prepare(WidgetDragNDrop &zone)
    {
        zone.resize(800, 500);
        zone.show();
    }

    // The caller owns the returned data. Tests hold it in a QScopedPointer, since the drag helpers
    // only borrow it.
    static QMimeData *urls(const QList<QUrl> &list)
    {
        auto *data = new QMimeData;
        data->setUrls(list);
        return data;
    }

    // A point on the green browse link, found in the painted image below the icon.
    static QPoint browsePoint(WidgetDragNDrop &zone)
    {
        // Scans rows 322 to 371, that is 250 to 300 px below the zone's top, for the first pixel
        // that near() matches to the link green. (-1, -1) means no link was painted.
        const QImage img = grab(&zone);
        for (int y = 72 + 250; y < 72 + 300; ++y)
            for (int x = 100; x < 700; ++x)
                if (near(probe(img, QPoint(x, y)), QColor(72, 207, 124), 2))
                    return QPoint(x, y);
        return QPoint(-1, -1);
    }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void aDroppedLocalFileIsImportedByItsDecodedPath()
    {
        WidgetDragNDrop zone;
        prepare(zone);
        QSignalSpy imports(&zone, &WidgetDragNDrop::importFile);
        // The %20 in the URL must reach importFile decoded as a space, so the zone emits the local
        // path, not the URL text.
        QScopedPointer<QMimeData> data(urls({QUrl(QStringLiteral("file:///tmp/a%20b.wav"))}));
        Qt::DropAction action = Qt::IgnoreAction;
        // Copy and Move are both offered; the zone picks Copy, both on enter and on drop.
        QVERIFY(dragEnter(&zone, centre(), data.data(), Qt::CopyAction | Qt::MoveAction, &action));
        QCOMPARE(action, Qt::CopyAction);
        QVERIFY(dragMove(&zone, centre(), data.data()));
        QVERIFY(drop(&zone, centre(), data.data(), Qt::CopyAction | Qt::MoveAction, &action));
        QCOMPARE(action, Qt::CopyAction);
        QCOMPARE(imports.count(), 1);
        QCOMPARE(imports.at(0).at(0).toString(), QStringLiteral("/tmp/a b.wav"));
    }

    void droppingTwoFilesImportsOnlyTheFirst()
    {
        WidgetDragNDrop zone;
        prepare(zone);
        QSignalSpy imports(&zone, &WidgetDragNDrop::importFile);
        // Only the first URL is imported; the second raises no further signal.
        QScopedPointer<QMimeData> data(urls({QUrl::fromLocalFile(QStringLiteral("/tmp/one.mkv")),
                                             QUrl::fromLocalFile(QStringLiteral("/tmp/two.mkv"))}));
        QVERIFY(dragEnter(&zone, centre(), data.data()));
        QVERIFY(drop(&zone, centre(), data.data()));
        QCOMPARE(imports.count(), 1);
        QCOMPARE(imports.at(0).at(0).toString(), QStringLiteral("/tmp/one.mkv"));
    }

    void dragsWithoutALocalFileAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        QTest::addRow("text without URLs") << QStringLiteral("/tmp/a.wav") << QStringList();
        QTest::addRow("an http URL") << QString()
                                     << QStringList{QStringLiteral("http://example.com/a.wav")};
        // The first URL decides: a local file behind an http URL does not make the drag
        // acceptable.
        QTest::addRow("an http URL before a local file")
            << QString()
            << QStringList{QStringLiteral("https://example.com/a.wav"),
                           QStringLiteral("file:///tmp/a.wav")};
    }

    void dragsWithoutALocalFileAreRefused()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        WidgetDragNDrop zone;
        prepare(zone);
        QSignalSpy imports(&zone, &WidgetDragNDrop::importFile);
        QMimeData data;
        if (!text.isEmpty())
            data.setText(text);
        QList<QUrl> list;
        for (const QString &l : links)
            list.append(QUrl(l));
        if (!list.isEmpty())
            data.setUrls(list);
        // Both enter and drop are refused, and nothing is imported.
        QVERIFY(!dragEnter(&zone, centre(), &data));
        QVERIFY(!drop(&zone, centre(), &data));
        QCOMPARE(imports.count(), 0);
    }

    void aDropOutsideTheWidgetIsRefused()
    {
        WidgetDragNDrop zone;
        prepare(zone);
        QSignalSpy imports(&zone, &WidgetDragNDrop::importFile);
        QScopedPointer<QMimeData> data(urls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"))}));
        QVERIFY(dragEnter(&zone, centre(), data.data()));
        // x 900 lies beyond the 800 px width, so the drop is refused even though the enter was
        // accepted.
        QVERIFY(!drop(&zone, QPoint(900, 250), data.data()));
        QCOMPARE(imports.count(), 0);
    }

    void aDragOverTheZoneHighlightsIt()
    {
        WidgetDragNDrop zone;
        prepare(zone);
        // r goes into every expected colour, so the skin image is sampled at the zone's ratio
        // under either scale the test runs at.
        const int r = ratio(&zone);
        QCOMPARE(probe(grab(&zone), iconCentre()), TestSkin::colour(enabledPath, r));
        QScopedPointer<QMimeData> data(urls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"))}));
        QVERIFY(dragEnter(&zone, centre(), data.data()));
        dragMove(&zone, centre(), data.data());
        const QImage over = grab(&zone);
        QCOMPARE(probe(over, iconCentre()), TestSkin::colour(hoverPath, r));
        // While a drag is over the zone the browse link is not painted, so browsePoint finds no
        // green.
        QVERIFY2(browsePoint(zone) == QPoint(-1, -1), "the browse link gives way to \"Drop Here\"");
        dragLeave(&zone);
        QCOMPARE(probe(grab(&zone), iconCentre()), TestSkin::colour(enabledPath, r));
    }

    void withAFileLoadedADragShowsTheZoneOverThePanes()
    {
        WidgetDragNDrop zone;
        prepare(zone);
        // With a file loaded the zone stays enabled, but at rest it paints only the dark fill at
        // the icon centre.
        zone.setFileLoaded(true);
        QVERIFY(zone.isEnabled());
        QSignalSpy hides(&zone, &WidgetDragNDrop::hideChildren);
        const QColor fill(20, 20, 20);
        QCOMPARE(probe(grab(&zone), iconCentre()), fill);

        QScopedPointer<QMimeData> data(urls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"))}));
        QVERIFY(dragEnter(&zone, centre(), data.data()));
        // Entering emits hideChildren(true) once and paints the enabled drop picture over the
        // panes; leaving emits hideChildren(false) and brings the fill back.
        QCOMPARE(hides.count(), 1);
        QCOMPARE(hides.at(0).at(0).toBool(), true);
        QCOMPARE(probe(grab(&zone), iconCentre()), TestSkin::colour(enabledPath, ratio(&zone)));

        dragLeave(&zone);
        QCOMPARE(hides.count(), 2);
        QCOMPARE(hides.at(1).at(0).toBool(), false);
        QCOMPARE(probe(grab(&zone), iconCentre()), fill);

        // A drop imports; the import brings the panes back, so no hide(false) follows.
        QVERIFY(dragEnter(&zone, centre(), data.data()));
        // The import spy starts only after the second enter, while the hide spy keeps counting
        // from the start, so the hide signal at index 2 is this enter's true.
        QSignalSpy imports(&zone, &WidgetDragNDrop::importFile);
        QVERIFY(drop(&zone, centre(), data.data()));
        QCOMPARE(imports.count(), 1);
        QCOMPARE(hides.count(), 3);
        QCOMPARE(hides.at(2).at(0).toBool(), true);
    }

    void theBrowseLinkAsksForAFileOnlyWhileNoneIsLoaded()
    {
        WidgetDragNDrop zone;
        prepare(zone);
        QSignalSpy clicks(&zone, &WidgetDragNDrop::dropZoneClicked);
        // The link is located in the painted image, so this test depends on where and in what
        // colour the link is drawn.
        const QPoint link = browsePoint(zone);
        QVERIFY2(link != QPoint(-1, -1), "the browse link is painted in green");

        move(&zone, link);
        // The cursor is a pointing hand only over the link and goes back to an arrow elsewhere in
        // the zone.
        QCOMPARE(zone.cursor().shape(), Qt::PointingHandCursor);
        move(&zone, centre());
        QCOMPARE(zone.cursor().shape(), Qt::ArrowCursor);

        // A click elsewhere in the zone emits nothing; only a click on the link emits
        // dropZoneClicked.
        click(&zone, centre());
        QCOMPARE(clicks.count(), 0);
        click(&zone, link);
        QCOMPARE(clicks.count(), 1);

        zone.setFileLoaded(true);
        // The zone is painted once in its loaded state; a click on the old link position then adds
        // no signal.
        grab(&zone);
        click(&zone, link);
        QCOMPARE(clicks.count(), 1);
    }
};

QTEST_MAIN(TestWidgetDragNDrop)
#include "tst_widgetdragndrop.moc"
