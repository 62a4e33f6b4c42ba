/*
 * Reads what a mirror holds on the storage and judges whether a stored file can stand for its
 * source. The listing fills one TStoredMirror, whose file and start-flag facts have the type the
 * two checks take. The checks touch no storage: they compare sizes and times already read, the
 * stricter one building on the looser.
 */
#include "engine/stored_mirror.h"

#include "engine/backup_layout.h"
#include "engine/storage_names.h"
#include "platform/paths.h"

#include <utility>

namespace morvane {

namespace {

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A storage that keeps whole seconds (a share) drops the nanoseconds a copy gave the file.
bool SameLastWrite(const timespec& stored, const timespec& source) {
    // Stored 100 s and 0 ns matches a source at 100 s and 500 ns; stored 100 s and 300 ns does
    // not.
    return stored.tv_sec == source.tv_sec && (stored.tv_nsec == source.tv_nsec || stored.tv_nsec == 0);
}

bool IsOwnFile(const QString& name) {
    return name == OwnerFile || name == StartFlagFile || name == MetadataFile;
}

} // namespace

bool ListStoredMirror(IStorageFileSystem& fs, const QString& jobFolder, TStoredMirror& mirror,
                      QString& failure) {
    mirror = TStoredMirror();
    // Folders are listed in the order they were found, so each comes before those inside it.
    QStringList pending = {QString()};
    // The list grows during the loop, so an index walks it, and `rel` is a copy because an append
    // may move the elements.
    for (qsizetype next = 0; next < pending.size(); ++next) {
        const QString rel = pending[next];
        const QString folder = rel.isEmpty() ? jobFolder : JoinPath(jobFolder, rel);
        QList<TStorageListEntry> entries;
        try {
            entries = fs.List(folder);
        } catch (const TStorageError& error) {
            // What was gathered so far stays in `mirror`, so only the return value tells a whole
            // listing from a partial one.
            failure = folder + QStringLiteral(" (") + error.Text + u')';
            return false;
        }
        for (const TStorageListEntry& entry : std::as_const(entries)) {
            if (!IsSafeFolderName(entry.Name))
                continue;
            // Only at the top: a file of the same name deeper down is listed like any other.
            if (rel.isEmpty() && !entry.IsDirectory && IsOwnFile(entry.Name)) {
                if (entry.Name == StartFlagFile)
                    mirror.StartFlag = entry.Facts;
                continue;
            }
            const QString path = rel.isEmpty() ? entry.Name : rel + PathSeparator + entry.Name;
            if (entry.IsDirectory) {
                mirror.Folders.append(path);
                pending.append(path);
            } else {
                mirror.Files.append(path);
                mirror.Facts.push_back(entry.Facts);
            }
        }
    }
    return true;
}

bool StoredCopyLooksComplete(const TStoredFileFacts& stored, const TDirectoryEntry& source) {
    const bool fileOrLink =
        source.EntryType == TDirectoryEntry::Type::File || source.EntryType == TDirectoryEntry::Type::Link;
    return stored.Known && stored.Regular && fileOrLink && stored.Size == source.Size &&
           SameLastWrite(stored.LastWrite, source.LastWrite);
}

// Equal times count against the source but not against the copy. With a flag stored at 200 and
// last written at 198, a copy stored at 200 passes and one at 199 fails; a source changed at 197
// passes and one at 198 fails.
bool StoredCopyIsCurrent(const TStoredFileFacts& stored, const TStoredFileFacts& startFlag,
                         const TDirectoryEntry& source) {
    // A storage whose time of receipt is only the last-write time a copy gave the file tells nothing.
    return StoredCopyLooksComplete(stored, source) && startFlag.Known &&
           Before(stored.LastWrite, stored.StoredAt) && !Before(stored.StoredAt, startFlag.StoredAt) &&
           Before(source.Changed, startFlag.LastWrite);
}

} // namespace morvane
