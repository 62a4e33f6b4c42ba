#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <ctime>
#include <vector>

namespace morvane {

// What a folder walk needs of one entry, from one stat of it.
struct TDirectoryEntry {
    // Other: a pipe, socket or device, never opened. A symbolic link is a Link whatever it points to.
    enum class Type { File, Directory, Link, Missing, Other };
    QString Name; // the name's bytes as NameFromBytes gives them
    Type EntryType = Type::Missing;
    bool Hidden = false; // the name starts with "."
    bool Socket = false; // an Other that is a socket: a running program's meeting point, holding no data
    timespec LastWrite{};
    timespec Changed{}; // the inode's change time: moves on every write, chmod, chown and rename
    int64_t Size = 0;
    uint32_t Mode = 0; // permission bits, with set-user, set-group and sticky bits
    uint32_t Owner = 0;
    uint32_t Group = 0;
};

// One entry as a listing of a folder gave it: the entry and its name's bytes.
struct TListedDirectoryEntry {
    TDirectoryEntry Entry;
    QByteArray RawName;
};

// Which folder an open reader has: a folder replaced by another of the same name has another.
struct TFolderIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TFolderIdentity&) const = default;
};

// Reads one folder entry by entry, relative to an open descriptor, so a walk is bounded neither by
// the length of a path nor by the number of open folders above it (one per level).
class TDirectoryReader {
public:
    // Opens a folder by path (of any length).
    explicit TDirectoryReader(const QString& path);
    // Opens the folder `name` inside an open reader's folder; a symbolic link is never followed.
    TDirectoryReader(const TDirectoryReader& parent, const QByteArray& name);
    ~TDirectoryReader();
    TDirectoryReader(const TDirectoryReader&) = delete;
    TDirectoryReader& operator=(const TDirectoryReader&) = delete;

    // 0 when open and every read of it so far succeeded, otherwise the errno value of the failure.
    int Error() const { return error_; }
    // The next entry other than "." and ".."; false at the end, and false when the folder could not be
    // read further (Error() then says why). A symbolic link is reported as itself (its own time, the
    // length of its target as size), never followed.
    bool Next(TDirectoryEntry& entry, QByteArray& rawName);
    // False once the folder itself has been removed.
    bool StillExists() const;
    // The open folder's identity; false when it is not open.
    bool Identity(TFolderIdentity& identity) const;
    // From now on Next gives these entries, listed from this same folder by another reader, instead
    // of reading the folder again.
    void ServeListing(std::vector<TListedDirectoryEntry>&& listing);

private:
    void Open(int fd);

    void* dir_ = nullptr;
    int error_ = 0;
    bool serving_ = false;
    std::vector<TListedDirectoryEntry> listing_;
    std::size_t served_ = 0;
};

} // namespace morvane
