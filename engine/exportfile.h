#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

struct AVIOContext;

// The file an export is written into. Nothing is written at the target itself: the
// export goes into a temporary file beside it, ".NAME.mirelune-PID.part" (a run that was
// killed leaves one behind, recognisable by that name and its process id), with the mode
// the target has, or a new file's mode, and commit() renames it over the target once it
// is complete. Until then an existing target is untouched; discard() (and the destructor)
// removes the temporary file. Every write, the flush, the sync and the close count: a
// failure of any of them makes the output fail, never a short file in place.
//
// One thread at a time (the writer's); isCommitted() from any.
class ExportFile
{
public:
    ExportFile() = default;
    ~ExportFile();
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    // Creates the temporary file for `target` and the I/O context writing it. Refuses a
    // target that exists and is not a regular file (a directory, a device such as
    // /dev/full, a FIFO) or that may not be written, as writing it in place would be.
    // False with "Could not open output file '%1', <reason>" (the target as given).
    bool open(const QString &target, QString &error);
    // The context to give the muxer (custom I/O: the muxer never closes it); null unless
    // open.
    AVIOContext *io() const { return io_; }
    // After the trailer: flushes, syncs and closes the file and renames it over the
    // target. False with the failed step's text, and then nothing is left of it.
    bool commit(QString &error);
    // Closes and removes the temporary file; nothing when none is open.
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    // Whether commit() put the file in place.
    bool isCommitted() const { return committed_.load(); }
    QString targetPath() const { return target_; }
    QString temporaryPath() const { return temporary_; }

    // The temporary file's name for a target named `fileName`, by process id and the
    // number of the try (0 for the first); long names are shortened to fit the folder.
    static QString temporaryName(const QString &fileName, int64_t pid, int attempt);

private:
    static int write(void *opaque, uint8_t *data, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);
    void closeIo();

    int fd_ = -1;
    AVIOContext *io_ = nullptr;
    QString target_;     // where commit() puts the file (links resolved)
    QString temporary_;
    std::atomic<bool> committed_{false};
};
