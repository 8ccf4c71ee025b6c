#pragma once

#include <QString>

#include <functional>

class QWidget;

// Where the main window's export goes and how it reaches its place. The writer never
// writes the file being read: an export over the loaded file goes to a free numbered name
// beside it ("clip_0.mp4"), which replace() moves over it once the export is complete.
// Whether a chosen path is the loaded file is the processor's answer (device and inode,
// else the canonical path, letter case counting), never a comparison of names.
//
// GUI thread; the file system is read when the target is chosen and written by replace().
class ExportTarget
{
public:
    // The save dialog: only files of the source's extension offered, that extension added
    // to a name typed without one (the writer chooses the container by it). Empty when the
    // user cancels.
    static QString ask(QWidget *parent, const QString &caption, const QString &startPath,
                       const QString &suffix);
    // ".MP4 files (*.mp4)" for "mp4".
    static QString filterFor(const QString &suffix);

    // The target for the dialog's `answer`. When isSource(answer), the writer gets the
    // first free numbered name beside the file the answer leads to (links followed), and
    // that file is the one replaced.
    static ExportTarget choose(const QString &answer, const std::function<bool(const QString &)> &isSource);

    // "%1/%2_%3.%4" of `path` (its absolute folder, its name up to the first dot, a counter
    // from 0, the rest after the first dot) with the first counter whose name is free; a
    // dangling link counts as taken.
    static QString numberedName(const QString &path);

    // What the writer is given.
    QString writePath() const { return writePath_; }
    // The file that writePath() replaces at the end; empty for a direct export.
    QString replacedPath() const { return replacedPath_; }
    bool replacesSource() const { return !replacedPath_.isEmpty(); }

    // Moves the finished export `from` over the replaced file `to` in one step
    // (rename(2)), with the replaced file's permissions: there is never a moment without
    // a file at `to`. False with the system's reason, and then both files are as they
    // were.
    static bool replace(const QString &from, const QString &to, QString *error);

private:
    QString writePath_;
    QString replacedPath_;
};
