#include "engine/folder_prefetch.h"

#include "platform/threads.h"

#include <QHash>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane {

// Shared by the walk and the listing thread, so that a thread left to end by itself never touches
// freed memory.
class TFolderPrefetch::TState {
public:
    TState(TEnters enters, TFolderPrefetchLimits limits) : enters_(std::move(enters)), limits_(limits) {}

    void Claim(const QString& folderPath) {
        TListing claimed;
        claimed.Order = nextOrder_++;
        listings_.insert(folderPath, std::move(claimed));
    }
    void Run(const QString& root, const QString& rootPath);
    // Nothing more will be listed.
    void Finish();
    bool Serve(const QString& folderPath, TDirectoryReader& reader);
    void WaitUntilIdle();
    // Waits at most `wait` for the listing thread to end.
    void Stop(std::chrono::milliseconds wait);

private:
    struct TListing {
        uint64_t Order = 0; // place in the walk's order
        bool Ready = false;
        bool Known = false; // the identity could be read
        TFolderIdentity Identity;
        std::vector<TListedDirectoryEntry> Entries;
        int64_t FileBytes = 0;
        // What it counts against the limit of entries: an empty folder counts too.
        std::size_t Weight() const { return Entries.size() + 1; }
    };

    void List(TDirectoryReader& reader, const QString& folderPath, int depth);
    // False when stopped; otherwise whether the listing will be kept for the walk.
    bool WaitForRoomAndClaim(const QString& folderPath, bool& keep);
    void Publish(const QString& folderPath, TListing&& listing);
    // Listings made before `order` that the walk has gone past without taking.
    void DropListingsBefore(uint64_t order);
    bool Full() const { return readyEntries_ >= limits_.Entries || readyFileBytes_ >= limits_.FileBytes; }
    bool Stopped() {
        const std::lock_guard lock(mutex_);
        return stop_;
    }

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
};

TFolderPrefetch::TFolderPrefetch(const QString& root, TEnters enters, TFolderPrefetchLimits limits)
    : state_(std::make_shared<TState>(std::move(enters), limits)) {
    // The root is claimed before the thread starts, so the walk's first folder waits for its listing
    // rather than reading it a second time.
    const QString rootPath = root.endsWith(u'/') ? root : root + u'/';
    state_->Claim(rootPath);
    if (!TryStartDetachedThread([state = state_, root, rootPath] { state->Run(root, rootPath); }))
        state_->Finish(); // no thread to be had: the walk reads every folder itself
}

TFolderPrefetch::~TFolderPrefetch() {
    state_->Stop(std::chrono::seconds(2));
}

bool TFolderPrefetch::Serve(const QString& folderPath, TDirectoryReader& reader) {
    return state_->Serve(folderPath, reader);
}

void TFolderPrefetch::WaitUntilIdle() {
    state_->WaitUntilIdle();
}

void TFolderPrefetch::TState::Run(const QString& root, const QString& rootPath) {
    {
        TDirectoryReader reader(root);
        if (reader.Error() == 0)
            List(reader, rootPath, 0);
    }
    Finish();
}

void TFolderPrefetch::TState::Finish() {
    const std::lock_guard lock(mutex_);
    // A claim left unlisted (the root could not be opened) must not keep the walk waiting.
    for (auto it = listings_.begin(); it != listings_.end();)
        it = it->Ready ? std::next(it) : listings_.erase(it);
    finished_ = true;
    changed_.notify_all();
}

void TFolderPrefetch::TState::List(TDirectoryReader& reader, const QString& folderPath, int depth) {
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
    // A listing cut short is never served: the walk reads the folder itself and sees the failure.
    if (reader.Error() != 0)
        listing.Known = false;
    if (keep)
        Publish(folderPath, std::move(listing));
    for (const TListedDirectoryEntry& folder : folders) {
        if (Stopped())
            return;
        TDirectoryReader child(reader, folder.RawName);
        if (child.Error() == 0)
            List(child, folderPath + folder.Entry.Name + u'/', depth + 1);
    }
}

bool TFolderPrefetch::TState::WaitForRoomAndClaim(const QString& folderPath, bool& keep) {
    std::unique_lock lock(mutex_);
    waitingForRoom_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return stop_ || !Full(); });
    waitingForRoom_ = false;
    if (stop_)
        return false;
    const auto claimed = listings_.constFind(folderPath);
    if (claimed != listings_.cend()) { // the root, claimed at the start
        keep = !claimed->Ready;
        return true;
    }
    // A folder the walk has already read itself is still listed here, for the folders inside it.
    keep = !readByTheWalk_.contains(folderPath);
    if (keep)
        Claim(folderPath);
    return true;
}

void TFolderPrefetch::TState::Publish(const QString& folderPath, TListing&& listing) {
    {
        const std::lock_guard lock(mutex_);
        const auto claimed = listings_.find(folderPath);
        if (claimed == listings_.end())
            return;
        listing.Ready = true;
        listing.Order = claimed->Order;
        readyEntries_ += listing.Weight();
        readyFileBytes_ += listing.FileBytes;
        readyInOrder_.emplace(listing.Order, folderPath);
        *claimed = std::move(listing);
    }
    changed_.notify_all();
}

bool TFolderPrefetch::TState::Serve(const QString& folderPath, TDirectoryReader& reader) {
    TListing listing;
    {
        std::unique_lock lock(mutex_);
        auto found = listings_.find(folderPath);
        while (found != listings_.end() && !found->Ready) {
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

void TFolderPrefetch::TState::DropListingsBefore(uint64_t order) {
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

void TFolderPrefetch::TState::WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return finished_ || (waitingForRoom_ && Full()); });
}

void TFolderPrefetch::TState::Stop(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    stop_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, wait, [this] { return finished_; });
}

} // namespace morvane
