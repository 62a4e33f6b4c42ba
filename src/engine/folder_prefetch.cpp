#include "engine/folder_prefetch.h"

namespace morvane {

TFolderPrefetch::TFolderPrefetch(const QString& root, TEnters enters, TFolderPrefetchLimits limits)
    : enters_(std::move(enters)), limits_(limits) {
    // The root is claimed before the thread starts, so the walk's first folder waits for its listing
    // rather than reading it a second time.
    const QString rootPath = root.endsWith(u'/') ? root : root + u'/';
    listings_.insert(rootPath, TListing{State::Listing, nextOrder_++, false, {}, {}, 0});
    thread_ = std::thread([this, root, rootPath] { Run(root, rootPath); });
}

TFolderPrefetch::~TFolderPrefetch() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TFolderPrefetch::Run(const QString& root, const QString& rootPath) {
    TDirectoryReader reader(root);
    if (reader.Error() == 0)
        List(reader, rootPath, 0);
    const std::lock_guard lock(mutex_);
    // A claim left unlisted (the root could not be opened) must not keep the walk waiting.
    for (auto it = listings_.begin(); it != listings_.end();)
        it = it->ListingState == State::Listing ? listings_.erase(it) : std::next(it);
    finished_ = true;
    changed_.notify_all();
}

void TFolderPrefetch::List(TDirectoryReader& reader, const QString& folderPath, int depth) {
    bool keep = false;
    if (!WaitForRoomAndClaim(folderPath, keep))
        return;
    TListing listing;
    listing.Known = reader.Identity(listing.Identity);
    std::vector<TListedDirectoryEntry> folders;
    TListedDirectoryEntry listed;
    while (reader.Next(listed.Entry, listed.RawName)) {
        if (listed.Entry.EntryType == TDirectoryEntry::Type::File)
            listing.FileBytes += listed.Entry.Size;
        if (listed.Entry.EntryType == TDirectoryEntry::Type::Directory && depth < limits_.Depth &&
            enters_(folderPath, listed.Entry))
            folders.push_back(listed);
        listing.Entries.push_back(std::move(listed));
    }
    if (keep)
        Publish(folderPath, std::move(listing));
    for (const TListedDirectoryEntry& folder : folders) {
        {
            const std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        TDirectoryReader child(reader, folder.RawName);
        if (child.Error() == 0)
            List(child, folderPath + folder.Entry.Name + u'/', depth + 1);
    }
}

bool TFolderPrefetch::WaitForRoomAndClaim(const QString& folderPath, bool& keep) {
    std::unique_lock lock(mutex_);
    waitingForRoom_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] {
        return stop_ || (readyEntries_ < limits_.Entries && readyFileBytes_ < limits_.FileBytes);
    });
    waitingForRoom_ = false;
    if (stop_)
        return false;
    const auto claimed = listings_.constFind(folderPath);
    if (claimed != listings_.cend()) { // the root, claimed at the start
        keep = claimed->ListingState == State::Listing;
        return true;
    }
    // A folder the walk has already read itself is still listed here, for the folders inside it.
    keep = !readByTheWalk_.contains(folderPath);
    if (keep)
        listings_.insert(folderPath, TListing{State::Listing, nextOrder_++, false, {}, {}, 0});
    return true;
}

void TFolderPrefetch::Publish(const QString& folderPath, TListing&& listing) {
    {
        const std::lock_guard lock(mutex_);
        const auto claimed = listings_.find(folderPath);
        if (claimed == listings_.end())
            return;
        listing.ListingState = State::Ready;
        listing.Order = claimed->Order;
        readyEntries_ += listing.Weight();
        readyFileBytes_ += listing.FileBytes;
        readyInOrder_.emplace(listing.Order, folderPath);
        *claimed = std::move(listing);
    }
    changed_.notify_all();
}

bool TFolderPrefetch::Serve(const QString& folderPath, TDirectoryReader& reader) {
    TListing listing;
    {
        std::unique_lock lock(mutex_);
        auto found = listings_.find(folderPath);
        while (found != listings_.end() && found->ListingState == State::Listing) {
            changed_.wait(lock);
            found = listings_.find(folderPath);
        }
        if (found == listings_.end()) {
            readByTheWalk_.insert(folderPath);
            return false;
        }
        listing = std::move(*found);
        listings_.erase(found);
        readyInOrder_.erase(listing.Order);
        readyEntries_ -= listing.Weight();
        readyFileBytes_ -= listing.FileBytes;
        DropListingsBefore(listing.Order);
    }
    changed_.notify_all();
    TFolderIdentity identity;
    if (!listing.Known || !reader.Identity(identity) || !(identity == listing.Identity))
        return false;
    reader.ServeListing(std::move(listing.Entries));
    return true;
}

void TFolderPrefetch::DropListingsBefore(uint64_t order) {
    while (!readyInOrder_.empty() && readyInOrder_.begin()->first < order) {
        const auto dropped = listings_.find(readyInOrder_.begin()->second);
        readyInOrder_.erase(readyInOrder_.begin());
        if (dropped == listings_.end())
            continue;
        readyEntries_ -= dropped->Weight();
        readyFileBytes_ -= dropped->FileBytes;
        listings_.erase(dropped);
    }
}

void TFolderPrefetch::WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
        return finished_ || (waitingForRoom_ &&
                             (readyEntries_ >= limits_.Entries || readyFileBytes_ >= limits_.FileBytes));
    });
}

} // namespace morvane
