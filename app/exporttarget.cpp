#include "app/exporttarget.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

QString ExportTarget::filterFor(const QString &suffix)
{
    return QStringLiteral(".%1 files (*.%2)").arg(suffix.toUpper(), suffix);
}

QString ExportTarget::ask(QWidget *parent, const QString &caption, const QString &startPath,
                          const QString &suffix)
{
    QFileDialog dialog(parent, caption, startPath, filterFor(suffix));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Without an extension the writer could not choose a container.
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

QString ExportTarget::numberedName(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString base = info.baseName();
    const QString suffix = info.completeSuffix();
    for (int n = 0;; ++n) {
        const QString candidate = suffix.isEmpty()
            ? QStringLiteral("%1/%2_%3").arg(folder, base).arg(n)
            : QStringLiteral("%1/%2_%3.%4").arg(folder, base).arg(n).arg(suffix);
        const QFileInfo c(candidate);
        if (!c.exists() && !c.isSymLink())
            return candidate;
    }
}

ExportTarget ExportTarget::choose(const QString &answer, const std::function<bool(const QString &)> &isSource)
{
    ExportTarget t;
    const QString absolute = QFileInfo(answer).absoluteFilePath();
    if (isSource && isSource(absolute)) {
        // Through a link the file replaced is the one it leads to, so that the numbered
        // name lies beside it, on its file system, and the rename is one step.
        const QString real = QFileInfo(absolute).canonicalFilePath();
        t.replacedPath_ = real.isEmpty() ? absolute : real;
        t.writePath_ = numberedName(t.replacedPath_);
    } else {
        t.writePath_ = absolute;
    }
    return t;
}

bool ExportTarget::replace(const QString &fromPath, const QString &toPath, QString *error)
{
    const QByteArray from = QFile::encodeName(fromPath);
    const QByteArray to = QFile::encodeName(toPath);
    // The new file gets the replaced one's permissions: a private source stays private.
    struct stat old;
    if (::stat(to.constData(), &old) == 0 && S_ISREG(old.st_mode)
        && ::chmod(from.constData(), old.st_mode & 0777) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}
