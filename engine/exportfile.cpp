#include "engine/exportfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kIoBufferBytes = 65536;
constexpr int kNameBytes = 255;  // NAME_MAX of the usual file systems

QString avText(int code)
{
    char b[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(code, b, sizeof b);
    return QString::fromUtf8(b);
}

QString systemText(int err)
{
    return avText(AVERROR(err));
}

} // namespace

ExportFile::~ExportFile()
{
    discard();
}

QString ExportFile::temporaryName(const QString &fileName, int64_t pid, int attempt)
{
    const QString tail = attempt > 0 ? QStringLiteral(".mirelune-%1-%2.part").arg(pid).arg(attempt)
                                     : QStringLiteral(".mirelune-%1.part").arg(pid);
    QString name = fileName;
    while (!name.isEmpty() && 1 + QFile::encodeName(name).size() + tail.size() > kNameBytes)
        name.chop(1);
    return QLatin1Char('.') + name + tail;
}

bool ExportFile::open(const QString &target, QString &error)
{
    discard();
    committed_ = false;
    auto fail = [&](const QString &reason) {
        error = QStringLiteral("Could not open output file '%1', %2").arg(target, reason);
        discard();
        return false;
    };
    const QFileInfo info(target);
    // A link is followed, as writing through it would: the export replaces what it names.
    target_ = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    mode_t mode = 0666;
    bool existing = false;
    struct stat st;
    if (::stat(QFile::encodeName(target_).constData(), &st) == 0) {
        // Renaming over a directory fails late; over a device (/dev/full) it would
        // replace the device.
        if (!S_ISREG(st.st_mode))
            return fail(QStringLiteral("not a regular file"));
        if (::access(QFile::encodeName(target_).constData(), W_OK) != 0)
            return fail(systemText(errno));
        mode = st.st_mode & 0777;
        existing = true;
    } else if (errno != ENOENT) {
        return fail(systemText(errno));
    }

    const QString folder = QFileInfo(target_).absolutePath();
    const int64_t pid = int64_t(::getpid());
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_ = folder + QLatin1Char('/') + temporaryName(QFileInfo(target_).fileName(), pid, attempt);
        // Never through a link or over a file someone else put there.
        fd_ = ::open(QFile::encodeName(temporary_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     mode);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 99)) {
            const int err = errno;
            temporary_.clear();
            return fail(systemText(err));
        }
    }
    // The umask applies to a new file only; a replaced one keeps its own mode.
    if (existing && ::fchmod(fd_, mode) != 0)
        return fail(systemText(errno));

    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    if (buffer)
        io_ = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &ExportFile::write, &ExportFile::seek);
    if (!io_) {
        av_free(buffer);
        return fail(systemText(ENOMEM));
    }
    return true;
}

int ExportFile::write(void *opaque, uint8_t *data, int size)
{
    const int fd = static_cast<ExportFile *>(opaque)->fd_;
    for (int done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // The context keeps the first error and writes nothing after it.
        if (n < 0)
            return AVERROR(errno);
        if (n == 0)
            return AVERROR(EIO);
        done += int(n);
    }
    return size;
}

int64_t ExportFile::seek(void *opaque, int64_t offset, int whence)
{
    const int fd = static_cast<ExportFile *>(opaque)->fd_;
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

void ExportFile::closeIo()
{
    if (!io_)
        return;
    av_freep(&io_->buffer);
    avio_context_free(&io_);
}

bool ExportFile::commit(QString &error)
{
    if (!io_ || fd_ < 0) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    // `code` is FFmpeg's error code.
    auto fail = [&](const QString &what, int code) {
        error = QStringLiteral("%1 '%2', %3").arg(what, target_, avText(code));
        discard();
        return false;
    };
    avio_flush(io_);
    const int written = io_->error;
    closeIo();
    if (written < 0)
        return fail(QStringLiteral("Error writing output file"), written);
    // The data is on the disk before the name is: a crash never leaves an empty file
    // in place of the old one.
    if (::fsync(fd_) != 0)
        return fail(QStringLiteral("Error writing output file"), AVERROR(errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return fail(QStringLiteral("Error closing output file"), AVERROR(errno));
    if (::rename(QFile::encodeName(temporary_).constData(), QFile::encodeName(target_).constData()) != 0)
        return fail(QStringLiteral("Could not move the export into place at"), AVERROR(errno));
    temporary_.clear();
    committed_ = true;
    return true;
}

void ExportFile::discard()
{
    closeIo();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        ::unlink(QFile::encodeName(temporary_).constData());
        temporary_.clear();
    }
}
