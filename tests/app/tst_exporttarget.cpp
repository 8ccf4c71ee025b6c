// Where an export goes: the target chosen for the save dialog's answer, with the loaded
// file told by a real processor that opened it, the numbered name beside the source, the
// one-step replacement and its failure, and the dialog itself (offscreen, typed into as a
// user types).

#include "app/exporttarget.h"
#include "common/answerer.h"
#include "common/testmedia.h"
#include "common/widgettest.h"
#include "engine/audioprocessor.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString toneWav()
{
    return TestMedia::ffmpeg(QStringLiteral("sine-440-44100-1-0.5s.wav"),
                             {"-f", "lavfi", "-i", "sine=440:sample_rate=44100:duration=0.5"});
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when the file opens and the write reports every byte; a short write counts as
    // failure, but a failure that would only show at close is not checked.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, so an empty file and a missing one read
    // the same here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The inode number lets a test tell a renamed file from a copy of its bytes, since a rename keeps
// the inode.
ino_t inodeOf(const QString &path)
{
    struct stat st;
    // Gives 0 when stat fails, so two missing paths would compare equal.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class TestExportTarget : public QObject
{
    Q_OBJECT

private slots:
    void choosesByTheFileNotTheName_data();
    void choosesByTheFileNotTheName();
    void numberedNameIsTheFirstFree_data();
    void numberedNameIsTheFirstFree();
    void replaceIsOneStep();
    void failedReplaceLeavesBothFiles();
    void dialogOffersTheSourceExtension_data();
    void dialogOffersTheSourceExtension();
};

void TestExportTarget::choosesByTheFileNotTheName_data()
{
    // setup builds extra entries in the folder before choosing. answer is the path given to
    // choose, relative to the folder. written is the expected write path. replaced is the expected
    // path to be replaced, or empty when the answer is written directly.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("replaced");
    // Every layout has the loaded file at "clip.wav"; setup lines are "link NAME" (a
    // symbolic link to it), "hard NAME" (a hard link), "file NAME" (another file) and
    // "dir NAME".
    QTest::addRow("the source itself goes to a numbered name beside it")
        << QStringList() << "clip.wav" << "clip_0.wav" << "clip.wav";
    // With clip_0.wav and clip_1.wav both present, the first free number is 2, so the export goes
    // to clip_2.wav.
    QTest::addRow("a taken numbered name moves the counter on")
        << QStringList{"file clip_0.wav", "file clip_1.wav"} << "clip.wav" << "clip_2.wav" << "clip.wav";
    // sub/../clip.wav names the same file as clip.wav, so the source is detected by the file
    // reached and not by the spelling.
    QTest::addRow("a path through dot-dot is the source")
        << QStringList{"dir sub"} << "sub/../clip.wav" << "clip_0.wav" << "clip.wav";
    // The numbered name lies beside the real file in the folder, not beside the link in links/,
    // and the link's target is what gets replaced.
    QTest::addRow("a symbolic link leads to the source, replaced where it lies")
        << QStringList{"dir links", "link links/alias.wav"} << "links/alias.wav" << "clip_0.wav" << "clip.wav";
    // A hard link shares the source's inode, so the processor claims it; the numbered name and the
    // replaced path come from the link's own name, other.wav.
    QTest::addRow("a hard link is the source, replaced under its own name")
        << QStringList{"hard other.wav"} << "other.wav" << "other_0.wav" << "other.wav";
    // These rows expect Clip.wav to be written directly, with nothing replaced.
    QTest::addRow("another letter case is a new file written directly")
        << QStringList() << "Clip.wav" << "Clip.wav" << "";
    // An existing Clip.wav that is not the source is simply written over.
    QTest::addRow("another letter case beside an older file of it is that file")
        << QStringList{"file Clip.wav"} << "Clip.wav" << "Clip.wav" << "";
    QTest::addRow("another file of the folder is written directly")
        << QStringList{"file out.wav"} << "out.wav" << "out.wav" << "";
}

void TestExportTarget::choosesByTheFileNotTheName()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, answer);
    QFETCH(QString, written);
    QFETCH(QString, replaced);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("clip.wav"));
    QVERIFY(QFile::copy(toneWav(), source));
    // The kind is the text before the first space and the name is everything after it; any kind
    // not matched below, such as "file", writes a small ordinary file.
    for (const QString &line : setup) {
        const QString kind = line.section(' ', 0, 0);
        const QString path = dir.filePath(line.section(' ', 1));
        // QFile::link makes a symbolic link; the POSIX link() call below makes a hard link and
        // returns 0 on success.
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(source, path));
        else if (kind == QLatin1String("hard"))
            QCOMPARE(::link(QFile::encodeName(source).constData(), QFile::encodeName(path).constData()), 0);
        else if (kind == QLatin1String("dir"))
            QVERIFY(QDir(dir.path()).mkpath(line.section(' ', 1)));
        else
            QVERIFY(writeFile(path, "older"));
    }
    AudioProcessor processor;
    // Whether a path is the source is answered by this opened processor through isSourceFile, so
    // choose is judged by the file itself.
    QVERIFY2(processor.openSource(source, true, false), qPrintable(processor.lastError()));
    // Hidden and system entries are included so that any temporary file made while choosing would
    // show up in the comparison.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    // Expected paths for a replacement are built on the canonical folder. For a new file, only the
    // absolute path is compared.
    const QString canonicalDir = QFileInfo(dir.path()).canonicalFilePath();
    const ExportTarget target = ExportTarget::choose(
        dir.filePath(answer), [&](const QString &p) { return processor.isSourceFile(p); });
    // The symbolic-link row expects canonicalDir + "/clip_0.wav"; the "out.wav" row expects the
    // folder's absolute path + "/out.wav".
    const QString expectWritten = replaced.isEmpty() ? QFileInfo(dir.filePath(written)).absoluteFilePath()
                                                     : canonicalDir + QLatin1Char('/') + written;
    QCOMPARE(target.writePath(), expectWritten);
    QCOMPARE(target.replacesSource(), !replaced.isEmpty());
    // A direct write must report an empty replaced path, not a path to some other file.
    QCOMPARE(target.replacedPath(), replaced.isEmpty() ? QString() : canonicalDir + QLatin1Char('/') + replaced);
    // Choosing writes nothing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
}

void TestExportTarget::numberedNameIsTheFirstFree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected");
    // clip.final.mp4 becomes clip_0.final.mp4: the counter goes before the first dot, not the
    // last.
    QTest::addRow("the counter goes before the first dot")
        << "clip.final.mp4" << QStringList() << "clip_0.final.mp4";
    // The link points at a name that is never created, yet the name it occupies still counts as
    // taken.
    QTest::addRow("a dangling link takes its name")
        << "clip.mp4" << QStringList{"dangling clip_0.mp4"} << "clip_1.mp4";
    QTest::addRow("a folder takes its name") << "clip.mp4" << QStringList{"dir clip_0.mp4"} << "clip_1.mp4";
    // For "clip", with clip_0 already a file, the result is clip_1 with no trailing dot.
    QTest::addRow("a name without extension gets no dot") << "clip" << QStringList{"file clip_0"} << "clip_1";
}

void TestExportTarget::numberedNameIsTheFirstFree()
{
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &line : taken) {
        const QString kind = line.section(' ', 0, 0);
        const QString path = dir.filePath(line.section(' ', 1));
        if (kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), path));
        else if (kind == QLatin1String("dir"))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(writeFile(path, "x"));
    }
    // numberedName takes and returns a full path in the same folder.
    QCOMPARE(ExportTarget::numberedName(dir.filePath(name)), dir.filePath(expected));
}

void TestExportTarget::replaceIsOneStep()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("clip.wav"));
    QVERIFY(writeFile(source, "source"));
    // The source is made private (0600) so the check below can see whether replace carries that
    // mode over.
    QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The predicate matches only the exact source path, so choose picks a numbered write path,
    // clip_0.wav.
    const ExportTarget target = ExportTarget::choose(source, [&](const QString &p) { return p == source; });
    QVERIFY(writeFile(target.writePath(), "processed"));
    // The export gets 0644 on purpose, so that a mode kept from the export would fail the check at
    // the end.
    QVERIFY(QFile::setPermissions(target.writePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ReadOther | QFileDevice::ReadGroup));
    const ino_t exported = inodeOf(target.writePath());
    QString error;
    QVERIFY2(ExportTarget::replace(target.writePath(), target.replacedPath(), &error), qPrintable(error));
    QCOMPARE(readFile(source), QByteArray("processed"));
    // After replace, the source path holds the export's inode, meaning the export was moved into
    // place rather than copied.
    QCOMPARE(inodeOf(source), exported);
    QVERIFY(!QFileInfo::exists(target.writePath()));
    // A private source stays private.
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(source).constData(), &st), 0);
    // Masking with 0777 drops the file-type bits; 0600 shows the source's mode won over the
    // export's 0644.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

void TestExportTarget::failedReplaceLeavesBothFiles()
{
    // A folder where the source was cannot be replaced by a file, also for root.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("clip.wav"));
    // The source path is a non-empty folder, so putting a file in its place must fail.
    QVERIFY(QDir().mkpath(source + QStringLiteral("/inside")));
    // The predicate claims every path, so the folder is treated as the loaded file and the write
    // goes to clip_0.wav beside it.
    const ExportTarget target = ExportTarget::choose(source, [](const QString &) { return true; });
    QCOMPARE(target.writePath(), dir.filePath(QStringLiteral("clip_0.wav")));
    QVERIFY(writeFile(target.writePath(), "processed"));
    QString error;
    // On failure, replace returns false and fills in the error text.
    QVERIFY(!ExportTarget::replace(target.writePath(), target.replacedPath(), &error));
    QVERIFY(!error.isEmpty());
    // Both files stay as they were: the export keeps its bytes and the folder keeps its child.
    QCOMPARE(readFile(target.writePath()), QByteArray("processed"));
    QVERIFY(QFileInfo(source + QStringLiteral("/inside")).isDir());
}

void TestExportTarget::dialogOffersTheSourceExtension_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // A typed bare "repaired" comes back as repaired.mp4; "repaired.mkv" keeps its own extension.
    QTest::addRow("a bare name gets the source's extension") << "mp4" << "repaired" << "repaired.mp4";
    QTest::addRow("a name with an extension keeps it") << "mp4" << "repaired.mkv" << "repaired.mkv";
}

void TestExportTarget::dialogOffersTheSourceExtension()
{
    QFETCH(QString, suffix);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The starting file is clip.<suffix>, e.g. clip.mp4, and it is created so the dialog can list
    // it.
    const QString start = dir.filePath(QStringLiteral("clip.") + suffix);
    QVERIFY(writeFile(start, "source"));
    QString filters;
    QString proposed;
    Answerer user([&](QDialog *d) {
        auto *dialog = qobject_cast<QFileDialog *>(d);
        auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // Any dialog that is not a QFileDialog with a field named fileNameEdit is rejected, which
        // makes the checks below fail.
        if (!dialog || !name)
            return d->reject();
        waitForFileList(dialog);
        // Joining with '|' turns the filter list into one string, so the check below requires
        // exactly one filter.
        filters = dialog->nameFilters().join(QLatin1Char('|'));
        proposed = name->text();
        // Typing deselects the listed file only in a field that has the focus, as a user's has.
        QVERIFY(WidgetTest::focus(name));
        // Selecting everything first makes the typed text replace the proposed name instead of
        // adding to it.
        name->selectAll();
        QTest::keyClicks(name, typed);
        // Accepting may ask a question of its own, which the next tick answers.
        QTimer::singleShot(0, d, [d] { d->accept(); });
    });
    // ask receives no parent, a title, the starting path and the suffix to offer, and returns the
    // chosen path.
    const QString answer = ExportTarget::ask(nullptr, QStringLiteral("Mirelune"), start, suffix);
    // Exactly one dialog came up, recorded as a QFileDialog.
    QCOMPARE(user.texts, QStringList{QStringLiteral("QFileDialog")});
    // For "mp4", the one filter must read ".MP4 files (*.mp4)".
    QCOMPARE(filters, QStringLiteral(".%1 files (*.%2)").arg(suffix.toUpper(), suffix));
    QCOMPARE(proposed, QFileInfo(start).fileName());
    // Both sides are made absolute, so that a relative answer and an absolute one for the same
    // file compare equal.
    QCOMPARE(QFileInfo(answer).absoluteFilePath(), QFileInfo(dir.filePath(expected)).absoluteFilePath());
}

QTEST_MAIN(TestExportTarget)
#include "tst_exporttarget.moc"
