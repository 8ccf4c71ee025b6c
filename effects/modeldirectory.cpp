/*
 * Holds the network folder in one process-wide string, read and written under a mutex.
 */
#include "effects/modeldirectory.h"

#include <mutex>

namespace {

std::mutex mutex;
QString directory;

} // namespace

void ModelDirectory::set(const QString &dir)
{
    std::lock_guard<std::mutex> lock(mutex);
    directory = dir;
}

QString ModelDirectory::get()
{
    std::lock_guard<std::mutex> lock(mutex);
    return directory;
}
