/*
 * Reads the mode, owner, group and write time of a file, and applies such a set to an entry below
 * a root folder. Applying splits the relative path, lets TFoldersBelow open the containing folder
 * and hands ApplyAt the last name to work on from that descriptor. ApplyAt checks the entry's
 * kind, then sets owner, mode and time, skipping what already matches. The first failure ends the
 * work with its errno and leaves the earlier steps done.
 */
#include "platform/file_metadata.h"

#include "platform/local_files.h"

#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace morvane {

namespace {

bool IsKind(mode_t mode, TMetadataTarget target) {
    switch (target) {
    case TMetadataTarget::File:
        return S_ISREG(mode);
    case TMetadataTarget::Folder:
        return S_ISDIR(mode);
    case TMetadataTarget::Link:
        return S_ISLNK(mode);
    }
    return false;
}

int SetMode(int dirFd, const char* name, mode_t mode) {
    if (::fchmodat(dirFd, name, mode, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    // Without the kernel's own call the C library needs /proc for this; the entry was seen to be no link.
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    return ::fchmodat(dirFd, name, mode, 0) == 0 ? 0 : errno;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int ApplyAt(int dirFd, const char* name, TMetadataTarget target, const TFileMetadata& metadata,
            bool setOwner) {
    struct stat info {};
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // Checked before anything is changed: an unexpected link gives ELOOP, any other mismatch
    // EINVAL.
    if (!IsKind(info.st_mode, target))
        return S_ISLNK(info.st_mode) ? ELOOP : EINVAL;
    const mode_t mode = metadata.Mode & 07777;
    // A change of owner may clear the set-user and set-group bits, so the mode is then set again.
    const bool ownerChanges = setOwner && (info.st_uid != metadata.Owner || info.st_gid != metadata.Group);
    if (ownerChanges && ::fchownat(dirFd, name, metadata.Owner, metadata.Group, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // `info` predates the change of owner: a file read as 04755 may be 0755 by now, so equal modes
    // prove nothing once the owner has changed.
    if (target != TMetadataTarget::Link && (ownerChanges || (info.st_mode & 07777) != mode))
        if (const int error = SetMode(dirFd, name, mode); error != 0)
            return error;
    // Changing owner or mode leaves the write time alone, so the value read at the start still
    // holds.
    if (SameTime(info.st_mtim, metadata.LastWrite))
        return 0;
    const timespec times[2] = {{0, UTIME_OMIT}, metadata.LastWrite};
    return ::utimensat(dirFd, name, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

} // namespace

int LocalReadMetadata(const QString& path, TFileMetadata& metadata) {
    const TPathAt at(path);
    if (at.Error() != 0)
        return at.Error();
    struct stat info {};
    // Flags of 0 follow a link and describe what it points to, whereas ApplyAt works on the link
    // itself.
    if (::fstatat(at.Dir(), at.Name(), &info, 0) != 0)
        return errno;
    metadata.Mode = info.st_mode & 07777;
    metadata.Owner = info.st_uid;
    metadata.Group = info.st_gid;
    metadata.LastWrite = info.st_mtim;
    return 0;
}

int LocalApplyMetadata(TFoldersBelow& root, const QByteArray& relative, TMetadataTarget target,
                       const TFileMetadata& metadata, bool setOwner) {
    // "a/b/c" gives the folders a and b and the last name c; a plain "c" gives no folders.
    QList<QByteArray> folders = relative.split('/');
    const QByteArray last = folders.takeLast();
    // A leading, trailing or doubled slash yields an empty name, so it is refused like "." and
    // ".." before any folder is opened.
    const auto unsafe = [](const QByteArray& name) {
        return name.isEmpty() || name == "." || name == "..";
    };
    if (unsafe(last) || std::any_of(folders.cbegin(), folders.cend(), unsafe))
        return EINVAL;
    const int folder = root.Open(folders);
    if (folder < 0)
        return -folder;
    return ApplyAt(folder, last.constData(), target, metadata, setOwner);
}

int LocalApplyMetadata(const QString& root, const QByteArray& relative, TMetadataTarget target,
                       const TFileMetadata& metadata, bool setOwner) {
    TFoldersBelow folders(root);
    return LocalApplyMetadata(folders, relative, target, metadata, setOwner);
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

} // namespace morvane
