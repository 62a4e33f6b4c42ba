/*
 * Walks one folder entry by entry through a directory stream, giving each entry's raw name,
 * decoded name and metadata. A reader starts from a path or from a parent reader and a name, and
 * both constructors end in Open, which keeps either the stream or an errno. Next then reads the
 * stream, or a listing handed in through ServeListing. Identity and StillExists ask the open
 * descriptor, so renaming the folder does not change whom they ask about.
 */
#include "platform/directory_reader.h"

#include "platform/file_names.h"
#include "platform/local_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvane {

namespace {

constexpr int DirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

TDirectoryEntry::Type TypeOf(mode_t mode) {
    if (S_ISREG(mode))
        return TDirectoryEntry::Type::File;
    if (S_ISDIR(mode))
        return TDirectoryEntry::Type::Directory;
    if (S_ISLNK(mode))
        return TDirectoryEntry::Type::Link;
    return TDirectoryEntry::Type::Other;
}

} // namespace

TDirectoryReader::TDirectoryReader(const QString& path) {
    const TPathAt at(path);
    if (at.Error() != 0) {
        error_ = at.Error();
        return;
    }
    // The folder the user named may itself be a link; links inside it are never entered.
    Open(::openat(at.Dir(), at.Name(), DirectoryOpenFlags & ~O_NOFOLLOW));
}

TDirectoryReader::TDirectoryReader(const TDirectoryReader& parent, const QByteArray& name) {
    if (!parent.dir_) {
        error_ = EBADF;
        return;
    }
    // Resolved from the parent's open descriptor, not its path, so a parent renamed or replaced
    // meanwhile still leads into the folder being read.
    Open(::openat(::dirfd(static_cast<DIR*>(parent.dir_)), name.constData(), DirectoryOpenFlags));
}

// Takes over `fd`: on success the stream owns it and closedir closes it, otherwise it is closed
// here, after errno is saved because close may overwrite it.
void TDirectoryReader::Open(int fd) {
    if (fd < 0) {
        error_ = errno;
        return;
    }
    dir_ = ::fdopendir(fd);
    if (!dir_) {
        error_ = errno;
        ::close(fd);
    }
}

TDirectoryReader::~TDirectoryReader() {
    if (dir_)
        ::closedir(static_cast<DIR*>(dir_));
}

bool TDirectoryReader::Next(TDirectoryEntry& entry, QByteArray& rawName) {
    if (!dir_)
        return false;
    if (serving_) {
        if (served_ == listing_.size())
            return false;
        TListedDirectoryEntry& next = listing_[served_++];
        entry = std::move(next.Entry);
        rawName = std::move(next.RawName);
        return true;
    }
    DIR* dir = static_cast<DIR*>(dir_);
    // readdir tells its end from a failure to read only through errno.
    for (errno = 0; const dirent* item = ::readdir(dir); errno = 0) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        rawName = QByteArray(name);
        // Cleared first, so an entry that fails fstatat below carries nothing over from the
        // previous one.
        entry = TDirectoryEntry{};
        entry.Name = NameFromBytes(rawName);
        entry.Hidden = name[0] == '.';
        struct stat info {};
        if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return true; // vanished since it was listed: Missing
        entry.EntryType = TypeOf(info.st_mode);
        entry.Socket = S_ISSOCK(info.st_mode);
        entry.LastWrite = info.st_mtim;
        entry.Changed = info.st_ctim;
        entry.Size = info.st_size;
        // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
        // 0644.
        entry.Mode = info.st_mode & 07777;
        entry.Owner = info.st_uid;
        entry.Group = info.st_gid;
        return true;
    }
    if (errno != 0)
        error_ = errno;
    return false;
}

bool TDirectoryReader::Identity(TFolderIdentity& identity) const {
    struct stat info {};
    if (!dir_ || ::fstat(::dirfd(static_cast<DIR*>(dir_)), &info) != 0)
        return false;
    identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return true;
}

void TDirectoryReader::ServeListing(std::vector<TListedDirectoryEntry>&& listing) {
    listing_ = std::move(listing);
    served_ = 0;
    serving_ = true;
}

bool TDirectoryReader::StillExists() const {
    struct stat info {};
    // A removed folder still answers fstat while it is open; only its link count of 0 shows the
    // removal.
    return dir_ && ::fstat(::dirfd(static_cast<DIR*>(dir_)), &info) == 0 && info.st_nlink > 0;
}

} // namespace morvane
