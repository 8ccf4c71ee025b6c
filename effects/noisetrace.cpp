/*
 * Writes the noise reducer's binary trace. openStream runs once per process through the static in
 * openNoiseTrace and decides whether the file exists at all. writeNoiseTraceRecord builds each
 * record in a per-thread buffer with put and putFloats. Only the append and flush happen under the
 * shared lock, so channels on different threads assemble their records in parallel.
 */
#include "effects/noisetrace.h"

#include <QStandardPaths>
#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::FILE *openStream()
{
    // Any value other than exactly "1", including an unset variable, leaves tracing off.
    if (qgetenv("MIRELUNE_NOISE_TRACE") != "1")
        return nullptr;
    const QByteArray home =
        QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toUtf8();
    char path[4096];
    std::snprintf(path, sizeof path, "%s/Hushwell.log", home.constData());
    // O_TRUNC gives each process a fresh trace, and O_CLOEXEC keeps the descriptor out of child
    // processes. The mode argument only applies when the file is newly created.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // An older trace may have been created readable by others; it holds raw audio.
    ::fchmod(fd, 0600);
    std::FILE *stream = ::fdopen(fd, "wb");
    // When fdopen fails, the descriptor is still ours and is closed here. On success the stream
    // owns it.
    if (!stream)
        ::close(fd);
    return stream;
}

std::mutex &traceMutex()
{
    static std::mutex mutex;
    return mutex;
}

template<typename T>
void put(std::vector<char> &record, const T &value)
{
    const char *bytes = reinterpret_cast<const char *>(&value);
    record.insert(record.end(), bytes, bytes + sizeof value);
}

void putFloats(std::vector<char> &record, const std::vector<float> &values)
{
    // Every array carries a uint64 element count, so a reader can step over arrays of any length.
    put(record, uint64_t(values.size()));
    const char *bytes = reinterpret_cast<const char *>(values.data());
    record.insert(record.end(), bytes, bytes + values.size() * sizeof(float));
}

} // namespace

std::FILE *openNoiseTrace()
{
    // A function-local static is initialised exactly once, even when several threads race to the
    // first call. Every later call returns the same pointer, null included, so a failed open is
    // never retried.
    static std::FILE *const stream = openStream();
    return stream;
}

void writeNoiseTraceRecord(std::FILE *stream, int start, int end,
                           const std::vector<float> &frame, int learnedFrames,
                           const std::vector<float> &noise,
                           const std::vector<float> &previous)
{
    if (!stream)
        return;
    // thread_local keeps the buffer's capacity between calls, so records of a repeated size need
    // no new allocation.
    thread_local std::vector<char> record;
    record.clear();
    put(record, uint32_t(0xaabbccdd));
    put(record, uint32_t(0x0002000c));
    put(record, int32_t(start));
    put(record, int32_t(end));
    putFloats(record, frame);
    put(record, int32_t(learnedFrames));
    putFloats(record, noise);
    putFloats(record, previous);

    std::lock_guard<std::mutex> lock(traceMutex());
    std::fwrite(record.data(), 1, record.size(), stream);
    // Whole records reach the file, so a reader never sees one cut at a buffer boundary.
    std::fflush(stream);
}
