#pragma once

#include "platform/directory_reader.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace morvane {

struct TFolderPrefetchLimits {
    std::size_t Entries = 16384;          // entries (and folders) listed and not yet taken
    int64_t FileBytes = 64 * 1024 * 1024; // the sizes of the files among them
    int Depth = 32;                       // folder levels below the root: one open folder each
};

// Lists the folders below a walk's root on a thread of its own, ahead of the walk, so that looking
// up one folder's entries overlaps the walk's work on the folders before it. It enters the folders
// the walk would enter (`enters` says which, from the folder's path and its entry) in the order a
// depth-first walk meets them, and stops listing while its listings not yet taken reach the limits,
// which keeps what the walk is given about as fresh as what it would have read itself.
//
// A listing only ever replaces the same folder's: the walk hands over its own open folder, and
// receives the listing when it was made of that folder (same device and inode). A folder not listed
// yet, not listed at all, or replaced since is read by the walk as before.
class TFolderPrefetch {
public:
    // Called on the listing thread with a folder's path (ending in the separator) and the entry of a
    // folder in it. It may outlive the walk (see the destructor), so it holds copies of what it reads.
    using TEnters = std::function<bool(const QString& folderPath, const TDirectoryEntry& entry)>;

    // `root` is the folder the walk opens; the walk names it with a separator at the end.
    TFolderPrefetch(const QString& root, TEnters enters, TFolderPrefetchLimits limits = {});
    // Stops the listing. A listing thread held up in a look-up (a source on a mount that stopped
    // answering) is left to end by itself rather than holding up the end of the run.
    ~TFolderPrefetch();
    TFolderPrefetch(const TFolderPrefetch&) = delete;
    TFolderPrefetch& operator=(const TFolderPrefetch&) = delete;

    // Gives `reader`, just opened on `folderPath`, the listing made of its folder; false when the
    // reader has to read the folder itself. Waits only for a listing that is being made.
    bool Serve(const QString& folderPath, TDirectoryReader& reader);
    // Waits until every folder is listed or the limits are reached (for tests).
    void WaitUntilIdle();

private:
    class TState;
    std::shared_ptr<TState> state_;
};

} // namespace morvane
