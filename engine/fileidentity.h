#pragma once

#include <QString>

#include <cstdint>

// Which file a path leads to, to tell whether two paths name one file: the device and
// inode of the file reached through every link (a hard link, a symbolic link, "./" and
// ".." all lead to the same one), and the canonical path, for a path whose file does not
// exist (then its folder's canonical path and its name).
struct FileIdentity
{
    static FileIdentity of(const QString &path);

    // Same device and inode when both exist, else the same canonical path.
    bool isSameFile(const FileIdentity &other) const;

    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    QString canonicalPath;
};
