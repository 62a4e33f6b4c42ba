#pragma once

#include "platform/directory_reader.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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
    // folder in it; it must only read what does not change while the walk runs.
    using TEnters = std::function<bool(const QString& folderPath, const TDirectoryEntry& entry)>;

    // `root` is the folder the walk opens; the walk names it with a separator at the end.
    TFolderPrefetch(const QString& root, TEnters enters, TFolderPrefetchLimits limits = {});
    ~TFolderPrefetch();
    TFolderPrefetch(const TFolderPrefetch&) = delete;
    TFolderPrefetch& operator=(const TFolderPrefetch&) = delete;

    // Gives `reader`, just opened on `folderPath`, the listing made of its folder; false when the
    // reader has to read the folder itself. Waits only for a listing that is being made.
    bool Serve(const QString& folderPath, TDirectoryReader& reader);
    // Waits until every folder is listed or the limits are reached (for tests).
    void WaitUntilIdle();

private:
    enum class State { Listing, Ready };
    struct TListing {
        State ListingState = State::Listing;
        uint64_t Order = 0; // place in the walk's order
        bool Known = false; // the identity could be read
        TFolderIdentity Identity;
        std::vector<TListedDirectoryEntry> Entries;
        int64_t FileBytes = 0;
        // What it counts against the limit of entries: an empty folder counts too.
        std::size_t Weight() const { return Entries.size() + 1; }
    };

    void Run(const QString& root, const QString& rootPath);
    void List(TDirectoryReader& reader, const QString& folderPath, int depth);
    // False when stopped; otherwise whether the listing will be kept for the walk.
    bool WaitForRoomAndClaim(const QString& folderPath, bool& keep);
    void Publish(const QString& folderPath, TListing&& listing);
    // Listings made before `order` that the walk has gone past without taking.
    void DropListingsBefore(uint64_t order);

    const TEnters enters_;
    const TFolderPrefetchLimits limits_;
    std::mutex mutex_;
    std::condition_variable changed_;
    QHash<QString, TListing> listings_;
    std::map<uint64_t, QString> readyInOrder_;
    QSet<QString> readByTheWalk_; // asked for before they were listed
    std::size_t readyEntries_ = 0;
    int64_t readyFileBytes_ = 0;
    uint64_t nextOrder_ = 0;
    bool waitingForRoom_ = false;
    bool finished_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace morvane
