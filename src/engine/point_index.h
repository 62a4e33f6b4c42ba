#pragma once

// The point index: what every restore point of a files-and-folders job holds, read from the lists its
// run folders keep (for a mirror, the lists of the storage copy of the job file), without restoring it.
//
// Contract. An index is built once for the whole chain (BuildPointIndex, or OpenPointIndex for a job,
// which also keeps it in the user's cache folder) and is then read only; it may be read from several
// threads at once. Points are numbered 0 .. PointCount() - 1, oldest first, in the order of the stored
// backup list without its type marker (the `points` command shows point i as i + 1); a mirror has one
// point. Every path ever held by some point is an entry (TEntryId), stored once: a name and its parent.
// Paths are '/'-separated name bytes below the job's sources, as the restore writes them below its
// output folder (no leading '/'; the root is the empty path). Each entry has versions: a version begins
// at the point where the entry was added, changed (kind, size, time or mode) or deleted, and holds until
// the next one; a Deleted version says the point does not hold the entry. A file's or link's version
// names the point whose run folder holds its bytes (ContentPoint, not necessarily its own Point: an
// unchanged file copied again by a full run keeps its first copy); StoredPath gives the path on the
// storage to read them from (for a link, the stored file holds the link's target). Sizes come from the
// stored files, mode and time from the run folders' metadata lists (mode 0 where a backup has none).
// The API only grows: existing functions keep their meaning.

#include "jobs/job.h"
#include "storage/storage_fs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

using TEntryId = uint32_t;

enum class TIndexKind : uint8_t { File, Folder, Link, Deleted };

// One version of an entry.
struct TEntryVersion {
    int Point = 0; // the first point that holds this version
    TIndexKind Kind = TIndexKind::Deleted;
    uint32_t Mode = 0;     // permission bits with set-user, set-group and sticky bits; 0 when unknown
    int64_t Size = 0;      // of the stored file (a link's: its target's length); 0 for a folder
    timespec LastWrite{};  // the entry's own last-write time
    int ContentPoint = -1; // the point whose run folder holds the bytes; -1 for folders and deletions

    bool Exists() const { return Kind != TIndexKind::Deleted; }
};

// How a version came about, seen from the version before it.
enum class TVersionChange { Added, Changed, Deleted };

struct THistoryItem {
    TEntryVersion Version;
    TVersionChange Change = TVersionChange::Added;
};

// An entry as one point holds it (or, for DeletedBy, as the last point that held it had it).
struct TPointEntry {
    TEntryId Id = 0;
    TEntryVersion Version;
};

class TPointIndex {
public:
    TPointIndex();

    int PointCount() const;
    // The stored backup names of the points, oldest first; a mirror's one point is named "".
    const QStringList& PointNames() const;
    bool IsMirror() const;

    // The root folder (the empty path); it has no versions and is held by every point.
    TEntryId Root() const { return 0; }
    // The entry of a path ('/'-separated name bytes, no leading or trailing '/'), whether or not a
    // given point holds it; nothing when no point ever held it.
    std::optional<TEntryId> Find(const QByteArray& path) const;
    TEntryId Parent(TEntryId id) const;
    QByteArray Name(TEntryId id) const;
    QByteArray PathBytes(TEntryId id) const;
    // The path as the program holds names (see platform/file_names.h).
    QString Path(TEntryId id) const;

    // The version `point` holds; nothing when the point does not hold the entry.
    std::optional<TEntryVersion> At(TEntryId id, int point) const;
    // Every version, oldest first, with how it came about.
    std::vector<THistoryItem> Versions(TEntryId id) const;
    // What a folder holds at `point`: folders first, then by name bytes. Empty for anything else.
    std::vector<TPointEntry> Children(TEntryId folder, int point) const;
    // Every entry the point holds below `folder` (the folder itself left out), parents before children.
    std::vector<TPointEntry> Below(TEntryId folder, int point) const;
    // Entries whose path matches a shell pattern (`*`, `?`, `[...]`, matched on bytes): a pattern with a
    // '/' against the whole path (a `*` also spans '/'), one without against the name alone. With a
    // point, the entries that point holds; with none, every entry any point held, with its last version
    // that existed. Ordered by path bytes.
    std::vector<TPointEntry> Match(const QByteArray& pattern, std::optional<int> point) const;
    // The entries an earlier point held that `point` does not, each with its last version that existed.
    // Ordered by path bytes.
    std::vector<TPointEntry> DeletedBy(int point) const;

    // Where the bytes of a file's or link's version lie: below `jobFolder` (a mirror: in it), the run
    // folder of its ContentPoint joined with the path. Empty for folders and deletions.
    QString StoredPath(const QString& jobFolder, TEntryId id, const TEntryVersion& version) const;

    // The entries held by no point or by some, all told (the root included).
    size_t EntryCount() const;
    // The bytes the index takes in memory, about.
    size_t MemoryBytes() const;

    // For the cache (point_index_cache.cpp): the index as bytes, and back. FromBytes gives nothing for
    // bytes that are not a whole index of this form.
    QByteArray ToBytes() const;
    static std::optional<TPointIndex> FromBytes(const QByteArray& bytes);

    struct TData;

private:
    friend class TPointIndexBuilder;
    std::shared_ptr<const TData> data_;
};

// Reads the lists of every point of `chain` (its backup list without the type marker; for a mirror the
// stored file and folder lists) from the job folder on `fs`, and the stored files' sizes from listings
// of the run folders. Throws TStorageError when the storage fails; a list that is missing counts as
// empty, a metadata line that cannot be read is left out.
TPointIndex BuildPointIndex(IStorageFileSystem& fs, const QString& jobFolder, const TBackupChainState& chain,
                            bool mirror);

// The target a stored link holds, read through the storage; nothing when the stored file cannot be a
// link (longer than 4096 bytes, empty, or holding a zero byte). Throws TStorageError.
std::optional<QByteArray> ReadStoredLinkTarget(IStorageFileSystem& fs, const QString& storedPath);

// The index of a job's points, from the user's cache when the cache was built from the same storage copy
// of the job file, else built from the storage and kept in the cache.
struct TOpenedPointIndex {
    TPointIndex Index;
    QString JobFolder; // on the storage, where StoredPath's paths lie
    bool FromCache = false;
};

// The file that keeps a job's index in the user's cache folder ("Morvane Backup" below it).
QString PointIndexCachePath(const QString& jobName);
// The index the cache file holds when it was built from the storage copy whose SHA-256 is `key`;
// nothing for a missing, damaged, truncated or foreign file, which is never trusted.
std::optional<TPointIndex> LoadCachedPointIndex(const QString& path, const QByteArray& key);
// Replaces the cache file in one step (a file only the user may read, in a folder only the user may
// enter); false when it could not be written.
bool SaveCachedPointIndex(const QString& path, const QByteArray& key, const TPointIndex& index);

// Connects to the job's storage, reads its points as ReadRestorePoints does and opens their index.
// Returns the text of the error message to show, or an empty text on success. The connection stays
// open for reading stored files (DisconnectFromStorage when done).
QString OpenPointIndex(TJob_FilesAndFolders& job, TOpenedPointIndex& opened);

} // namespace morvane
