// Extraction of one entry from zip archives made at test time with python3's zipfile,
// some with their stated sizes or data altered afterwards.

#include "app/unzipper.h"
#include "common/testmedia.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes ZIP holding one entry NAME of REAL bytes (and the bytes themselves to ZIP.bin),
// compressed or stored, then states DECLARED bytes in both headers and, with FLIP,
// inverts one data byte.
const char *const makeZip = R"(
import random, struct, sys, zipfile
out, name, real, declared, stored, flip = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "1", sys.argv[6] == "1"
data = random.Random(real).randbytes(real)
open(out + ".bin", "wb").write(data)
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED) as z:
    z.writestr(name, data)
b = bytearray(open(out, "rb").read())
central = b.find(b"PK\x01\x02")
struct.pack_into("<I", b, 22, declared)
struct.pack_into("<I", b, central + 24, declared)
if flip:
    start = 30 + struct.unpack_from("<H", b, 26)[0] + struct.unpack_from("<H", b, 28)[0]
    b[start + real // 2] ^= 0xFF
open(out, "wb").write(b)
)";

// The name every extract call asks for, and also the target file's name; rows whose storedName
// differs test an archive that lacks it.
const QString entry = QStringLiteral("Mirelune Installer");
// Written to the target before each extraction: a failed extraction must leave exactly these bytes
// in place.
const QByteArray oldTool = "the tool that works\n";

// A file that cannot be read gives "<missing>", not an empty array, so a missing target never
// matches the empty entry's empty .bin file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Each data row writes its own "<tag>.zip", "<tag>.zip.bin" and "out-<tag>" folder inside the one
// temporary directory.
class TestUnzipper : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void extract_data()
    {
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<int>("realSize");
        QTest::addColumn<int>("declaredSize");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("flip");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("error");
        // With 1073741824 bytes allowed, only the row that passes its own limit meets it; an empty
        // error column means the extraction must succeed.
        const qint64 big = 1 << 30;
        // One buffer exactly, and one byte past it (a second read of 1).
        QTest::addRow("262144 bytes") << entry << 262144 << 262144 << false << false << big << QString();
        QTest::addRow("262145 bytes") << entry << 262145 << 262145 << false << false << big << QString();
        // Zero bytes, declared as zero, must give an existing but empty target.
        QTest::addRow("an empty entry") << entry << 0 << 0 << false << false << big << QString();
        // A stored entry larger than one buffer, so it is also read in more than one step.
        QTest::addRow("stored, 300000 bytes") << entry << 300000 << 300000 << true << false << big << QString();
        // Counted by the bytes read: 600000 - 262144 are missing when the data ends.
        QTest::addRow("states 600000, holds 262144")
            << entry << 262144 << 600000 << false << false << big << QStringLiteral("Error code 7 (337856)");
        // 300000 stated minus 280000 held gives the 20000 in the message.
        QTest::addRow("states 300000, holds 280000")
            << entry << 280000 << 300000 << false << false << big << QStringLiteral("Error code 7 (20000)");
        // Only the stated bytes are read; their CRC is not the entry's.
        QTest::addRow("states 100, holds 200")
            << entry << 200 << 100 << false << false << big << QStringLiteral("Error code 10 (-105).");
        // The byte flipped is number real // 2 = 2500 of the stored data, after the 30-byte local
        // header and its name and extra fields, and it gets the same code 10 as the row above.
        QTest::addRow("a flipped data byte")
            << entry << 5000 << 5000 << true << true << big << QStringLiteral("Error code 10 (-105).");
        // A limit one byte under the entry's size; the message carries the size, 262144.
        QTest::addRow("larger than the limit")
            << entry << 262144 << 262144 << false << false << qint64(262143) << QStringLiteral("Error code 9 (262144).");
        // The archive holds "Other Tool", but extract still asks for entry, so nothing is found.
        QTest::addRow("no such entry") << QStringLiteral("Other Tool") << 10 << 10 << false << false << big
                                       << QStringLiteral("Error code 3 (-100).");
        // The name looked for is the caller's, never a stored path.
        QTest::addRow("only under a path") << QStringLiteral("../Mirelune Installer") << 10 << 10 << false << false
                                           << big << QStringLiteral("Error code 3 (-100).");
    }

    void extract()
    {
        QFETCH(QString, storedName);
        QFETCH(int, realSize);
        QFETCH(int, declaredSize);
        QFETCH(bool, stored);
        QFETCH(bool, flip);
        QFETCH(qint64, limit);
        QFETCH(QString, error);

        // The data tag names the file, e.g. "262144 bytes.zip"; the script also writes "262144
        // bytes.zip.bin" with the real bytes.
        const QString zip = dir.filePath(QStringLiteral("%1.zip").arg(QTest::currentDataTag()));
        QByteArray err;
        QCOMPARE(TestMedia::run(QStringLiteral("python3"),
                                {"-c", makeZip, zip, storedName, QString::number(realSize),
                                 QString::number(declaredSize), stored ? "1" : "0", flip ? "1" : "0"},
                                nullptr, &err),
                 0);
        // A separate output folder per row; it is prefilled with the old tool so that a failure
        // can be seen to leave it alone.
        const QString folder = dir.filePath(QStringLiteral("out-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/Mirelune Installer");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldTool);
        old.close();

        Unzipper unzipper;
        unzipper.setSizeLimit(limit);
        QString text;
        // Open must succeed in every row, even where sizes or data are altered.
        QVERIFY2(unzipper.open(zip, &text), qPrintable(text));
        const bool ok = unzipper.extract(entry, target, &text);
        unzipper.close();
        // Success is compared as an empty string, so the text is checked only when extract fails.
        QCOMPARE(ok ? QString() : text, error);
        // On success the target holds exactly the bytes the script wrote; on failure it still
        // holds oldTool.
        QCOMPARE(readAll(target), ok ? readAll(zip + QStringLiteral(".bin")) : oldTool);
        // The folder holds only the target, so no partial or temporary file is left beside it.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Mirelune Installer")});
        // folder is "out-<tag>" inside dir, so an entry stored as "../Mirelune Installer" that was
        // followed as a path would land here.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Mirelune Installer"))));
    }

    void openAndOrder_data()
    {
        QTest::addColumn<bool>("openFirst");
        QTest::addColumn<QString>("error");
        QTest::addRow("not a zip archive") << true << QStringLiteral("Error code 1.");
        QTest::addRow("extract before open") << false << QStringLiteral("Error code 2.");
    }

    // 4096 'x' bytes are no zip: opening them fails with code 1, and extracting without any open
    // fails with code 2.
    void openAndOrder()
    {
        QFETCH(bool, openFirst);
        QFETCH(QString, error);
        const QString notZip = dir.filePath(QStringLiteral("not-a-zip.zip"));
        QFile f(notZip);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        // The "order" folder is never made, and neither the target nor a ".part" file may appear
        // there.
        const QString target = dir.filePath(QStringLiteral("order/Mirelune Installer"));

        Unzipper unzipper;
        QString text;
        bool ok = true;
        // Extract runs only if open succeeded, so the "not a zip archive" row stops at open's
        // error.
        if (openFirst)
            ok = unzipper.open(notZip, &text);
        if (ok)
            ok = unzipper.extract(entry, target, &text);
        QVERIFY(!ok);
        QCOMPARE(text, error);
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
    }
};

QTEST_GUILESS_MAIN(TestUnzipper)
#include "tst_unzipper.moc"
