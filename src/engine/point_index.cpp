/*
 * Reads the run folders of a backup into a history of each entry, then answers what existed at a
 * point, how an entry changed and where its stored bytes lie. BuildPointIndex hands the runs to
 * TPointIndexBuilder oldest first; AddRun collects a run's changes as pending facts and Commit
 * turns them into versions, so a run is judged against what the earlier ones left. Finish packs
 * the result into flat arrays in a shared constant TData, which the queries search by offsets.
 * ToBytes and FromBytes carry the same arrays as bytes, and FromBytes checks the order and bounds
 * that the searches rely on.
 */
#include "engine/point_index.h"

#include "engine/backup_layout.h"
#include "engine/entry_metadata.h"
#include "engine/list_file.h"
#include "engine/storage_names.h"
#include "formats/text_file.h"
#include "platform/file_names.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include <fnmatch.h>

namespace morvane {

namespace {

// Stands for "no stored content" in a 16-bit field. FromBytes takes at most 0xFFFF points, so the
// highest point number is 0xFFFE and cannot be mistaken for it.
constexpr uint16_t NoPoint = 0xFFFF;
constexpr int64_t MaxLinkTargetBytes = 4096;

// One version as the index keeps it: 32 bytes, so a long history stays small.
struct TStoredVersion {
    int64_t Size = 0;
    int64_t Seconds = 0;
    uint32_t Nanoseconds = 0;
    uint16_t Point = 0;
    uint16_t ContentPoint = NoPoint;
    uint16_t Mode = 0;
    // The default matters: the builder records a deletion by assigning a fresh TStoredVersion().
    uint8_t Kind = static_cast<uint8_t>(TIndexKind::Deleted);
    uint8_t Unused = 0;
    uint32_t Reserved = 0; // spelled out, so the bytes kept in the cache are all defined
};
// The fields add up to 8 + 8 + 4 + 2 + 2 + 2 + 1 + 1 + 4 = 32 bytes, which leaves no padding.
// ToBytes writes these bytes raw, so a changed layout also changes what FromBytes reads.
static_assert(sizeof(TStoredVersion) == 32);

// An entry: its parent and its name, a slice of the shared name bytes.
struct TNode {
    uint32_t Parent = 0;
    uint32_t NameOffset = 0;
    uint32_t NameLength = 0;
};

TEntryVersion Unpacked(const TStoredVersion& stored) {
    TEntryVersion version;
    version.Point = stored.Point;
    version.Kind = static_cast<TIndexKind>(stored.Kind);
    version.Mode = stored.Mode;
    version.Size = stored.Size;
    version.LastWrite.tv_sec = static_cast<time_t>(stored.Seconds);
    version.LastWrite.tv_nsec = static_cast<long>(stored.Nanoseconds);
    // Outside the packed form, -1 says that there is no stored content.
    version.ContentPoint = stored.ContentPoint == NoPoint ? -1 : stored.ContentPoint;
    return version;
}

// Point and ContentPoint are left out on purpose: they say when and where something was stored,
// not what the entry was. Commit uses this to decide whether a run changed anything.
bool SameFacts(const TStoredVersion& a, const TStoredVersion& b) {
    return a.Kind == b.Kind && a.Size == b.Size && a.Seconds == b.Seconds && a.Nanoseconds == b.Nanoseconds &&
           a.Mode == b.Mode;
}

} // namespace

// Node 0 is the root, and the initial values describe an index holding just that, so a
// default-made index can be queried. The Start arrays have one element more than there are nodes:
// with VersionStart {0, 0, 2, 3} the root has no versions, node 1 has versions 0 and 1, and node 2
// has version 2.
struct TPointIndex::TData {
    bool Mirror = false;
    QStringList PointNames;
    std::string Names;
    std::vector<TNode> Nodes{TNode()};
    std::vector<uint32_t> ChildStart{0,
                                     0}; // the children of node i: Children[ChildStart[i] .. ChildStart[i+1])
    std::vector<uint32_t> Children;      // by name bytes within each folder
    std::vector<uint32_t> VersionStart{0, 0};
    std::vector<TStoredVersion> Versions; // oldest first within each entry

    std::string_view NameOf(TEntryId id) const {
        return std::string_view(Names).substr(Nodes[id].NameOffset, Nodes[id].NameLength);
    }
    const TStoredVersion* VersionAt(TEntryId id, int point) const;
};

// Finds the newest version not later than the point, by halving, so an entry's versions must be in
// rising point order. With versions at 1 and 4, point 3 gives the one at 1 and point 0 gives null.
// The version found may be a deletion, which the callers test for.
const TStoredVersion* TPointIndex::TData::VersionAt(TEntryId id, int point) const {
    const TStoredVersion* first = Versions.data() + VersionStart[id];
    const TStoredVersion* last = Versions.data() + VersionStart[id + 1];
    const TStoredVersion* after = std::upper_bound(
        first, last, point, [](int p, const TStoredVersion& version) { return p < version.Point; });
    return after == first ? nullptr : after - 1;
}

// ---- building --------------------------------------------------------------------------------------

namespace {

// What one run folder says of one entry, before it becomes a version.
struct TPending {
    uint32_t Node = 0;
    TStoredVersion Facts;
    // Set once a metadata line has given the mode and time, so that TakeStoredSizes does not
    // replace that time with the stored copy's.
    bool HasMetadata = false;
};

struct TRunLists {
    TListEntries FilesToDelete;
    TListEntries FoldersToDelete;
    TListEntries FoldersToCreate;
    TListEntries FilesToCopy;
    QStringList MetadataLines;
};

QByteArray ReadStoredBytes(IStorageFileSystem& fs, const QString& path) {
    const std::unique_ptr<IStorageFile> file = fs.OpenForReading(path);
    QByteArray bytes;
    char buffer[1 << 16];
    for (int64_t got = file->Read(buffer, sizeof buffer); got > 0; got = file->Read(buffer, sizeof buffer))
        bytes.append(buffer, got);
    FinishReading(*file);
    return bytes;
}

// A list file of a run folder; a missing one is empty.
QStringList ReadStoredLines(IStorageFileSystem& fs, const QString& path) {
    if (!fs.Stat(path).Exists)
        return {};
    return SplitTextLines(ReadStoredBytes(fs, path));
}

TListEntries ParsedEntries(const QStringList& lines) {
    TListEntries entries;
    entries.reserve(lines.size());
    for (const QString& line : lines)
        entries.append(ParseListLine(line));
    return entries;
}

} // namespace

// Call AddRun in point order and Finish once at the end, since Finish moves the data out.
// current_, firstChild_, nextSibling_ and pendingSlot_ are indexed by node number and have to grow
// together with data_.Nodes; the constructor adds their elements for the root, which TData already
// holds, and ChildOf adds the rest.
class TPointIndexBuilder {
public:
    TPointIndexBuilder(IStorageFileSystem& fs, QString jobFolder, bool mirror)
        : fs_(fs), jobFolder_(std::move(jobFolder)) {
        data_.Mirror = mirror;
        current_.push_back(-1);
        firstChild_.push_back(0);
        nextSibling_.push_back(0);
        pendingSlot_.push_back(-1);
    }

    void AddRun(int point, const QString& folder, const TRunLists& lists, bool full);
    TPointIndex Finish(const QStringList& pointNames);

private:
    uint32_t NodeOf(const QByteArray& path);
    uint32_t ChildOf(uint32_t parent, std::string_view name);
    bool Alive(uint32_t node) const;
    bool IsFolder(uint32_t node) const;
    TPending& Pend(uint32_t node);
    void EnsureParents(uint32_t node, bool full);
    void DeleteTree(uint32_t node);
    std::optional<uint32_t> KnownChild(uint32_t parent, std::string_view name) const;
    void TakeStoredSizes(const QString& folder, uint32_t node, int point);
    void Commit(int point);

    IStorageFileSystem& fs_;
    QString jobFolder_;
    TPointIndex::TData data_;
    std::unordered_map<std::string, uint32_t> lookup_; // parent id bytes + name -> node
    std::vector<int32_t> current_;                     // the node's newest version, -1 for none
    std::vector<uint32_t> firstChild_, nextSibling_;   // 0 ends a chain (the root is nobody's child)
    // The versions of all nodes in the order they were committed; current_ holds positions in it.
    std::vector<std::pair<uint32_t, TStoredVersion>> versions_;
    // The node's position in pending_, or -1 while the run being read has not touched it.
    std::vector<int32_t> pendingSlot_;
    std::vector<TPending> pending_;
    QByteArray lastFolder_; // the folder NodeOf found last: lists name the entries of a folder together
    uint32_t lastFolderNode_ = 0;
};

// Finds the child or makes it. The parent number comes first in the key at a fixed width, so two
// different pairs of parent and name cannot give the same key. A new node takes the next free
// number, which makes a parent's number smaller than its children's; FromBytes insists on that.
uint32_t TPointIndexBuilder::ChildOf(uint32_t parent, std::string_view name) {
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    key.append(name);
    const auto [it, added] = lookup_.try_emplace(std::move(key), static_cast<uint32_t>(data_.Nodes.size()));
    if (!added)
        return it->second;
    TNode node;
    node.Parent = parent;
    node.NameOffset = static_cast<uint32_t>(data_.Names.size());
    node.NameLength = static_cast<uint32_t>(name.size());
    data_.Names.append(name);
    data_.Nodes.push_back(node);
    current_.push_back(-1);
    pendingSlot_.push_back(-1);
    // The new child goes to the head of its parent's chain, so a chain runs from newest to oldest;
    // Finish sorts the children by name later.
    nextSibling_.push_back(firstChild_[parent]);
    firstChild_[parent] = it->second;
    firstChild_.push_back(0);
    return it->second;
}

// Makes the nodes missing along the path: "a/b/c.txt" goes through "a" and "b" before "c.txt". A
// node without a version does no harm, since the queries that return versions pass over it.
uint32_t TPointIndexBuilder::NodeOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    uint32_t parent = 0;
    if (slash >= 0) {
        const QByteArrayView folder(path.constData(), slash);
        if (folder != lastFolder_) {
            lastFolder_ = folder.toByteArray();
            // A new folder path is walked from the root again, not from the folder found before.
            lastFolderNode_ = 0;
            for (qsizetype start = 0; start <= folder.size();) {
                qsizetype end = lastFolder_.indexOf('/', start);
                if (end < 0)
                    end = folder.size();
                lastFolderNode_ =
                    ChildOf(lastFolderNode_, std::string_view(folder.data() + start, end - start));
                start = end + 1;
            }
        }
        parent = lastFolderNode_;
    }
    // Without a slash the index is -1, so the name starts at 0 and has the full length of the
    // path.
    return ChildOf(parent, std::string_view(path.constData() + slash + 1, path.size() - slash - 1));
}

// Unlike ChildOf this adds nothing, so a stored name that no list mentions does not become an
// entry.
std::optional<uint32_t> TPointIndexBuilder::KnownChild(uint32_t parent, std::string_view name) const {
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    key.append(name);
    const auto it = lookup_.find(key);
    if (it == lookup_.end())
        return std::nullopt;
    return it->second;
}

// Whether the entry exists as the run folder being read leaves it so far.
bool TPointIndexBuilder::Alive(uint32_t node) const {
    if (node == 0)
        return true;
    // Pending facts come before committed ones, so a later list of the same run sees what the
    // earlier lists did.
    if (pendingSlot_[node] >= 0)
        return pending_[pendingSlot_[node]].Facts.Kind != static_cast<uint8_t>(TIndexKind::Deleted);
    return current_[node] >= 0 &&
           versions_[current_[node]].second.Kind != static_cast<uint8_t>(TIndexKind::Deleted);
}

bool TPointIndexBuilder::IsFolder(uint32_t node) const {
    if (!Alive(node))
        return false;
    const TStoredVersion& facts =
        pendingSlot_[node] >= 0 ? pending_[pendingSlot_[node]].Facts : versions_[current_[node]].second;
    return node == 0 || facts.Kind == static_cast<uint8_t>(TIndexKind::Folder);
}

// The pending entry starts from the newest committed facts, so a metadata line can change mode and
// time while size and content point stay. The reference holds until the next Pend, which may move
// the vector; AddRun therefore calls EnsureParents before it takes one.
TPending& TPointIndexBuilder::Pend(uint32_t node) {
    if (pendingSlot_[node] < 0) {
        pendingSlot_[node] = static_cast<int32_t>(pending_.size());
        TPending entry;
        entry.Node = node;
        if (current_[node] >= 0)
            entry.Facts = versions_[current_[node]].second;
        pending_.push_back(entry);
    }
    return pending_[pendingSlot_[node]];
}

// A copied file or created folder whose folders the lists do not name gets them as the copy makes them;
// a full run holds them all anew.
void TPointIndexBuilder::EnsureParents(uint32_t node, bool full) {
    for (uint32_t parent = data_.Nodes[node].Parent; parent != 0; parent = data_.Nodes[parent].Parent) {
        const bool pended = pendingSlot_[parent] >= 0;
        const bool folder = IsFolder(parent);
        // In a full run a folder living from an earlier run must still be pended, or the sweep in
        // AddRun would mark it deleted. The climb stops there just at a folder this run has pended
        // already, because its parents were handled at that time. In other runs a living folder is
        // enough.
        if (folder && (pended || !full))
            return;
        TPending& entry = Pend(parent);
        // A parent that was a file or did not exist becomes a blank folder; a living one keeps the
        // facts Pend copied.
        if (!folder) {
            entry.Facts = TStoredVersion();
            entry.Facts.Kind = static_cast<uint8_t>(TIndexKind::Folder);
        }
    }
}

// A folder removed with all it held.
void TPointIndexBuilder::DeleteTree(uint32_t node) {
    // An explicit stack keeps a deep tree from using up the call stack.
    std::vector<uint32_t> stack{node};
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        // This also ends the work at once when the list names a folder the index has never seen
        // alive.
        if (!Alive(at))
            continue;
        Pend(at).Facts = TStoredVersion();
        for (uint32_t child = firstChild_[at]; child != 0; child = nextSibling_[child])
            stack.push_back(child);
    }
}

// The stored files' sizes, from listings of the run folder, for the files and links this run copied;
// their times too where the run's metadata list has none.
void TPointIndexBuilder::TakeStoredSizes(const QString& folder, uint32_t node, int point) {
    for (const TStorageListEntry& entry : fs_.List(folder)) {
        const QByteArray name = NameToBytes(entry.Name);
        const std::optional<uint32_t> child =
            KnownChild(node, std::string_view(name.constData(), name.size()));
        if (!child)
            continue; // the run's own files, and whatever no list names
        const QString stored = JoinPath(folder, entry.Name);
        if (entry.IsDirectory) {
            TakeStoredSizes(stored, *child, point);
            continue;
        }
        // Untouched by this run, so its facts stand as committed.
        if (pendingSlot_[*child] < 0)
            continue;
        TPending& copied = pending_[pendingSlot_[*child]];
        // A copied file or link carries this run's point here. An entry pended for its metadata
        // alone still has the point of its older copy, and a folder has none.
        if (copied.Facts.ContentPoint != point)
            continue;
        // The listing's own facts save a look-up for each file. Without them Stat is asked, and
        // just the size is taken from it.
        if (entry.Facts.Known) {
            copied.Facts.Size = entry.Facts.Size;
            if (!copied.HasMetadata) {
                copied.Facts.Seconds = entry.Facts.LastWrite.tv_sec;
                copied.Facts.Nanoseconds = static_cast<uint32_t>(entry.Facts.LastWrite.tv_nsec);
            }
        } else {
            copied.Facts.Size = fs_.Stat(stored).Size;
        }
    }
}

// Applies the lists to pending facts in a fixed order: deletions, folders, copies, the sweep of a
// full run, metadata, stored sizes; then Commit. Later steps read what earlier ones left, so they
// cannot be reordered freely. Paths that IsSafeRelativePath refuses are skipped in each list.
void TPointIndexBuilder::AddRun(int point, const QString& folder, const TRunLists& lists, bool full) {
    // Deletions first, as the restore applies them: a file that became a folder is deleted by one list
    // and created by another.
    for (const TListEntry& entry : lists.FilesToDelete)
        if (IsSafeRelativePath(entry.Path))
            if (const uint32_t node = NodeOf(NameToBytes(entry.Path)); Alive(node) && !IsFolder(node))
                Pend(node).Facts = TStoredVersion();
    for (const TListEntry& entry : lists.FoldersToDelete)
        if (IsSafeRelativePath(entry.Path))
            DeleteTree(NodeOf(NameToBytes(entry.Path)));
    for (const TListEntry& entry : lists.FoldersToCreate) {
        if (!IsSafeRelativePath(entry.Path))
            continue;
        const uint32_t node = NodeOf(NameToBytes(entry.Path));
        EnsureParents(node, full);
        TPending& created = Pend(node);
        // In a run that is not full, a folder that already exists keeps all its facts, so naming
        // it again makes no new version.
        if (created.Facts.Kind != static_cast<uint8_t>(TIndexKind::Folder) || full) {
            const TStoredVersion before = created.Facts;
            created.Facts = TStoredVersion();
            created.Facts.Kind = static_cast<uint8_t>(TIndexKind::Folder);
            if (before.Kind == created.Facts.Kind) { // a folder held again keeps its times until told
                created.Facts.Mode = before.Mode;
                created.Facts.Seconds = before.Seconds;
                created.Facts.Nanoseconds = before.Nanoseconds;
            }
        }
        created.HasMetadata = false;
    }
    for (const TListEntry& entry : lists.FilesToCopy) {
        if (!IsSafeRelativePath(entry.Path))
            continue;
        const QByteArray path = NameToBytes(entry.Path);
        const uint32_t node = NodeOf(path);
        EnsureParents(node, full);
        TPending& copied = Pend(node);
        // Starting blank keeps the size, mode and time of whatever the path held before out of the
        // new copy.
        copied.Facts = TStoredVersion();
        copied.Facts.Kind = static_cast<uint8_t>(entry.SymbolicLink ? TIndexKind::Link : TIndexKind::File);
        // Marks the entry as copied by this run, which is what TakeStoredSizes goes by when it
        // fills in the size.
        copied.Facts.ContentPoint = static_cast<uint16_t>(point);
        copied.HasMetadata = false;
    }
    // A full run holds only what it lists.
    if (full)
        for (uint32_t node = 1; node < data_.Nodes.size(); ++node)
            if (pendingSlot_[node] < 0 && Alive(node))
                Pend(node).Facts = TStoredVersion();
    // The metadata lines: for what this run copied or created, and the newer word on folders it kept.
    for (const QString& line : lists.MetadataLines) {
        TMetadataLine parsed;
        if (!ParseMetadataLine(line, parsed))
            continue;
        // The entry is written in the form of a list line, so its escapes have to be undone before
        // the path is looked up.
        const QString path = ParseListLine(parsed.Entry).Path;
        if (!IsSafeRelativePath(path))
            continue;
        const uint32_t node = NodeOf(NameToBytes(path));
        // Metadata cannot bring back an entry that is gone.
        if (!Alive(node))
            continue;
        // Pending an entry whose line then turns out not to match is harmless: its facts are
        // unchanged, and Commit drops it.
        TPending& entry = Pend(node);
        const TIndexKind kind = static_cast<TIndexKind>(entry.Facts.Kind);
        // The kind has to agree, so a line about a file says nothing about a folder that now has
        // its path.
        const bool matches = (parsed.Kind == TMetadataTarget::File && kind == TIndexKind::File) ||
                             (parsed.Kind == TMetadataTarget::Folder && kind == TIndexKind::Folder) ||
                             (parsed.Kind == TMetadataTarget::Link && kind == TIndexKind::Link);
        if (!matches)
            continue;
        // Keeps the permission, set-id and sticky bits; the file type bits are dropped, as Kind
        // already tells the type.
        entry.Facts.Mode = static_cast<uint16_t>(parsed.Metadata.Mode & 07777);
        entry.Facts.Seconds = parsed.Metadata.LastWrite.tv_sec;
        entry.Facts.Nanoseconds = static_cast<uint32_t>(parsed.Metadata.LastWrite.tv_nsec);
        entry.HasMetadata = true;
    }
    // Comes after the metadata, because HasMetadata decides whether a stored file's own time is
    // used.
    if (!folder.isEmpty() && fs_.Stat(folder).IsDirectory)
        TakeStoredSizes(folder, 0, point);
    Commit(point);
}

// Each entry this run touched gets a version when its facts differ from the one before; an unchanged
// file copied again keeps the copy it had.
void TPointIndexBuilder::Commit(int point) {
    for (TPending& entry : pending_) {
        // Freed before any of the skips below, so the next run starts with no entry pending.
        pendingSlot_[entry.Node] = -1;
        entry.Facts.Point = static_cast<uint16_t>(point);
        const int32_t before = current_[entry.Node];
        const bool existed = before >= 0;
        // A file copied at point 0 and again at point 3 with the same size, time and mode keeps
        // one version, and its content is still looked for at point 0.
        if (existed && SameFacts(versions_[before].second, entry.Facts))
            continue;
        // An entry without any earlier version needs no record of being gone.
        if (!existed && entry.Facts.Kind == static_cast<uint8_t>(TIndexKind::Deleted))
            continue;
        if (entry.Facts.Kind == static_cast<uint8_t>(TIndexKind::Folder) ||
            entry.Facts.Kind == static_cast<uint8_t>(TIndexKind::Deleted))
            entry.Facts.ContentPoint = NoPoint;
        current_[entry.Node] = static_cast<int32_t>(versions_.size());
        versions_.emplace_back(entry.Node, entry.Facts);
    }
    pending_.clear();
}

TPointIndex TPointIndexBuilder::Finish(const QStringList& pointNames) {
    data_.PointNames = pointNames;
    const size_t count = data_.Nodes.size();
    // Versions grouped by entry, each group oldest first (they were added in point order).
    data_.VersionStart.assign(count + 1, 0);
    // Counts go one place further on, so that the running sum turns them into starts. For three
    // nodes and versions of nodes 1, 2, 1 the counts are {0, 0, 2, 1} and the starts {0, 0, 2, 3}.
    for (const auto& [node, version] : versions_)
        ++data_.VersionStart[node + 1];
    for (size_t i = 0; i < count; ++i)
        data_.VersionStart[i + 1] += data_.VersionStart[i];
    data_.Versions.resize(versions_.size());
    // The next free place of each entry. Filling in commit order keeps the points rising within an
    // entry, as VersionAt needs.
    std::vector<uint32_t> fill(data_.VersionStart.begin(), data_.VersionStart.end() - 1);
    for (const auto& [node, version] : versions_)
        data_.Versions[fill[node]++] = version;
    versions_ = {};
    // Children grouped by folder, by name bytes.
    data_.ChildStart.assign(count + 1, 0);
    // Starts at 1, because the root's Parent is 0 as well and it would become its own child.
    for (size_t node = 1; node < count; ++node)
        ++data_.ChildStart[data_.Nodes[node].Parent + 1];
    for (size_t i = 0; i < count; ++i)
        data_.ChildStart[i + 1] += data_.ChildStart[i];
    data_.Children.resize(count > 0 ? count - 1 : 0);
    fill.assign(data_.ChildStart.begin(), data_.ChildStart.end() - 1);
    for (uint32_t node = 1; node < count; ++node)
        data_.Children[fill[data_.Nodes[node].Parent]++] = node;
    // Find searches a folder's children by halving and needs this byte order; FromBytes refuses
    // any other.
    for (size_t folder = 0; folder < count; ++folder)
        std::sort(data_.Children.begin() + data_.ChildStart[folder],
                  data_.Children.begin() + data_.ChildStart[folder + 1],
                  [this](uint32_t a, uint32_t b) { return data_.NameOf(a) < data_.NameOf(b); });
    lookup_ = {};
    data_.Names.shrink_to_fit();
    data_.Nodes.shrink_to_fit();
    TPointIndex index;
    index.data_ = std::make_shared<const TPointIndex::TData>(std::move(data_));
    return index;
}

TPointIndex BuildPointIndex(IStorageFileSystem& fs, const QString& jobFolder, const TBackupChainState& chain,
                            bool mirror) {
    TPointIndexBuilder builder(fs, jobFolder, mirror);
    // A mirror becomes a single point, number 0 with an empty name, built as a full run from the
    // lists in the chain state instead of list files. Its files lie directly in the job folder.
    if (mirror) {
        TRunLists lists;
        for (const QString& folder : chain.PreviousLocalDirsList)
            lists.FoldersToCreate.append({folder, false});
        const QStringList& times = chain.PreviousLocalFilesTimeList;
        // The list of times may be shorter than the list of files; a file without a time counts as
        // ordinary, not as a link.
        for (qsizetype i = 0; i < chain.PreviousLocalFilesList.size(); ++i)
            lists.FilesToCopy.append(
                {chain.PreviousLocalFilesList[i], i < times.size() && times[i].startsWith(LinkTimePrefix)});
        lists.MetadataLines = ReadStoredLines(fs, JoinPath(jobFolder, MetadataFile));
        builder.AddRun(0, jobFolder, lists, true);
        return builder.Finish({QString()});
    }
    const QStringList& points = chain.MainBackupList;
    // The position in the list becomes the point number, so the runs are added with rising points.
    for (int point = 0; point < points.size(); ++point) {
        TRunLists lists;
        const bool full = EndsFullCopy(points[point]);
        // A folder name that leads elsewhere is never read: the restore refuses it too.
        if (IsSafeFolderName(points[point])) {
            const QString folder = JoinPath(jobFolder, points[point]);
            lists.FilesToDelete = ParsedEntries(ReadStoredLines(fs, JoinPath(folder, RemovedFilesFile)));
            lists.FoldersToDelete = ParsedEntries(ReadStoredLines(fs, JoinPath(folder, RemovedDirsFile)));
            lists.FoldersToCreate = ParsedEntries(ReadStoredLines(fs, JoinPath(folder, CreatedDirsFile)));
            lists.FilesToCopy = ParsedEntries(ReadStoredLines(fs, JoinPath(folder, CopiedFilesFile)));
            lists.MetadataLines = ReadStoredLines(fs, JoinPath(folder, MetadataFile));
            builder.AddRun(point, folder, lists, full);
        } else {
            // The run keeps its number but brings empty lists. If it is a full one, everything
            // from before it ends here.
            builder.AddRun(point, QString(), lists, full);
        }
    }
    return builder.Finish(points);
}

// ---- reading ---------------------------------------------------------------------------------------

TPointIndex::TPointIndex() : data_(std::make_shared<const TData>()) {}

int TPointIndex::PointCount() const {
    return static_cast<int>(data_->PointNames.size());
}

const QStringList& TPointIndex::PointNames() const {
    return data_->PointNames;
}

bool TPointIndex::IsMirror() const {
    return data_->Mirror;
}

// Goes down one name at a time with a binary search among the children. An empty path gives the
// root. Finding an entry does not mean it exists at some point in time; At answers that.
std::optional<TEntryId> TPointIndex::Find(const QByteArray& path) const {
    TEntryId node = Root();
    if (path.isEmpty())
        return node;
    for (qsizetype start = 0; start <= path.size();) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        const std::string_view name(path.constData() + start, end - start);
        const auto first = data_->Children.begin() + data_->ChildStart[node];
        const auto last = data_->Children.begin() + data_->ChildStart[node + 1];
        const auto it = std::lower_bound(first, last, name, [this](uint32_t child, std::string_view n) {
            return data_->NameOf(child) < n;
        });
        if (it == last || data_->NameOf(*it) != name)
            return std::nullopt;
        node = *it;
        start = end + 1;
    }
    return node;
}

TEntryId TPointIndex::Parent(TEntryId id) const {
    return data_->Nodes[id].Parent;
}

QByteArray TPointIndex::Name(TEntryId id) const {
    const std::string_view name = data_->NameOf(id);
    return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
}

// Gathers the names on the way up and joins them in reverse. The climb ends because a parent's
// number is smaller than its child's. The root gives an empty path, which Find turns back into the
// root.
QByteArray TPointIndex::PathBytes(TEntryId id) const {
    std::vector<std::string_view> names;
    for (TEntryId at = id; at != Root(); at = data_->Nodes[at].Parent)
        names.push_back(data_->NameOf(at));
    QByteArray path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.isEmpty())
            path.append('/');
        path.append(it->data(), static_cast<qsizetype>(it->size()));
    }
    return path;
}

QString TPointIndex::Path(TEntryId id) const {
    return NameFromBytes(PathBytes(id));
}

// The root has no stored versions, so it is answered as a folder with default facts whatever the
// point. For other entries, empty means deleted by then or not yet there.
std::optional<TEntryVersion> TPointIndex::At(TEntryId id, int point) const {
    if (id == Root()) {
        TEntryVersion root;
        root.Kind = TIndexKind::Folder;
        return root;
    }
    const TStoredVersion* version = data_->VersionAt(id, point);
    if (!version || version->Kind == static_cast<uint8_t>(TIndexKind::Deleted))
        return std::nullopt;
    return Unpacked(*version);
}

// The change is told from the version before: file, deleted, file gives Added, Deleted, Added, and
// two live versions in a row make the second one Changed.
std::vector<THistoryItem> TPointIndex::Versions(TEntryId id) const {
    std::vector<THistoryItem> history;
    const TStoredVersion* previous = nullptr;
    for (uint32_t i = data_->VersionStart[id]; i < data_->VersionStart[id + 1]; ++i) {
        const TStoredVersion& version = data_->Versions[i];
        THistoryItem item{Unpacked(version), TVersionChange::Changed};
        if (version.Kind == static_cast<uint8_t>(TIndexKind::Deleted))
            item.Change = TVersionChange::Deleted;
        else if (!previous || previous->Kind == static_cast<uint8_t>(TIndexKind::Deleted))
            item.Change = TVersionChange::Added;
        history.push_back(item);
        previous = &version;
    }
    return history;
}

std::vector<TPointEntry> TPointIndex::Children(TEntryId folder, int point) const {
    std::vector<TPointEntry> children;
    const std::optional<TEntryVersion> self = At(folder, point);
    // An entry that was a file or a link at this point, or was absent, has no children to show.
    if (!self || self->Kind != TIndexKind::Folder)
        return children;
    for (uint32_t i = data_->ChildStart[folder]; i < data_->ChildStart[folder + 1]; ++i) {
        const TEntryId child = data_->Children[i];
        if (const TStoredVersion* version = data_->VersionAt(child, point);
            version && version->Kind != static_cast<uint8_t>(TIndexKind::Deleted))
            children.push_back({child, Unpacked(*version)});
    }
    // Puts folders first; being stable, it keeps both groups in the byte order of their names.
    std::stable_partition(children.begin(), children.end(),
                          [](const TPointEntry& entry) { return entry.Version.Kind == TIndexKind::Folder; });
    return children;
}

// Goes level by level and leaves the starting folder itself out. The list of folders grows while
// it is walked, so the loop uses an index, which growth does not invalidate.
std::vector<TPointEntry> TPointIndex::Below(TEntryId folder, int point) const {
    std::vector<TPointEntry> below;
    std::vector<TEntryId> folders{folder};
    for (size_t next = 0; next < folders.size(); ++next)
        for (const TPointEntry& child : Children(folders[next], point)) {
            below.push_back(child);
            if (child.Version.Kind == TIndexKind::Folder)
                folders.push_back(child.Id);
        }
    return below;
}

namespace {

bool Matches(const QByteArray& pattern, const QByteArray& text) {
    return fnmatch(pattern.constData(), text.constData(), 0) == 0;
}

} // namespace

// A pattern with a slash is held against the whole path, any other against the name alone. Without
// a point the newest live version counts, so entries deleted since are found as well.
std::vector<TPointEntry> TPointIndex::Match(const QByteArray& pattern, std::optional<int> point) const {
    const bool wholePath = pattern.contains('/');
    std::vector<std::pair<QByteArray, TPointEntry>> found;
    for (TEntryId id = 1; id < data_->Nodes.size(); ++id) {
        std::optional<TEntryVersion> version;
        if (point) {
            version = At(id, *point);
        } else {
            for (uint32_t i = data_->VersionStart[id]; i < data_->VersionStart[id + 1]; ++i)
                if (data_->Versions[i].Kind != static_cast<uint8_t>(TIndexKind::Deleted))
                    version = Unpacked(data_->Versions[i]);
        }
        if (!version)
            continue;
        const QByteArray path = PathBytes(id);
        if (Matches(pattern, wholePath ? path : Name(id)))
            found.push_back({path, {id, *version}});
    }
    // Node numbers follow the order in which the lists named the entries, so the result is sorted
    // by path bytes.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TPointEntry> entries;
    entries.reserve(found.size());
    for (auto& item : found)
        entries.push_back(item.second);
    return entries;
}

// Gives the entries absent at the point that lived before it, each with its last live version. For
// a file stored at 1 and deleted at 3, points 3 and 5 return the version of 1; point 2 skips it as
// living, and point 0 finds nothing earlier.
std::vector<TPointEntry> TPointIndex::DeletedBy(int point) const {
    std::vector<std::pair<QByteArray, TPointEntry>> found;
    for (TEntryId id = 1; id < data_->Nodes.size(); ++id) {
        if (At(id, point))
            continue;
        std::optional<TEntryVersion> last;
        for (uint32_t i = data_->VersionStart[id]; i < data_->VersionStart[id + 1]; ++i)
            if (data_->Versions[i].Point < point &&
                data_->Versions[i].Kind != static_cast<uint8_t>(TIndexKind::Deleted))
                last = Unpacked(data_->Versions[i]);
        if (last)
            found.push_back({PathBytes(id), {id, *last}});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TPointEntry> entries;
    entries.reserve(found.size());
    for (auto& item : found)
        entries.push_back(item.second);
    return entries;
}

// Goes by ContentPoint, not Point: when just the mode changes at point 5, the new version still
// leads to the bytes copied at point 2. Folders, deletions and content points outside the index
// give an empty path.
QString TPointIndex::StoredPath(const QString& jobFolder, TEntryId id, const TEntryVersion& version) const {
    if (version.ContentPoint < 0 || version.ContentPoint >= PointCount() ||
        (version.Kind != TIndexKind::File && version.Kind != TIndexKind::Link))
        return QString();
    const QString folder =
        data_->Mirror ? jobFolder : JoinPath(jobFolder, data_->PointNames[version.ContentPoint]);
    return JoinPath(folder, Path(id));
}

size_t TPointIndex::EntryCount() const {
    return data_->Nodes.size();
}

// An estimate from the vectors' capacities; what the allocator adds is not counted.
size_t TPointIndex::MemoryBytes() const {
    size_t names = 0;
    for (const QString& name : data_->PointNames)
        names += sizeof(QString) + name.size() * sizeof(QChar);
    return sizeof(TData) + names + data_->Names.capacity() + data_->Nodes.capacity() * sizeof(TNode) +
           (data_->ChildStart.capacity() + data_->Children.capacity() + data_->VersionStart.capacity()) *
               sizeof(uint32_t) +
           data_->Versions.capacity() * sizeof(TStoredVersion);
}

// ---- as bytes --------------------------------------------------------------------------------------

namespace {

// Host byte order: the bytes stay on the machine that wrote them (the user's cache).
class TBytesWriter {
public:
    // Copies the object as it lies in memory, so T has to be trivially copyable and without
    // padding, whose bytes would be undefined.
    template <typename T> void Put(const T& value) {
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    template <typename T> void PutArray(const std::vector<T>& values) {
        // The count goes first, so the reader knows how far the array reaches.
        Put<uint64_t>(values.size());
        bytes_.append(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(T)));
    }
    void PutBytes(std::string_view bytes) {
        Put<uint64_t>(bytes.size());
        bytes_.append(bytes.data(), qsizetype(bytes.size()));
    }
    QByteArray Take() { return std::move(bytes_); }

private:
    QByteArray bytes_;
};

// Reads what TBytesWriter wrote; every read past the end leaves it failed.
class TBytesReader {
public:
    explicit TBytesReader(const QByteArray& bytes) : bytes_(bytes) {}
    template <typename T> T Get() {
        T value{};
        if (!Has(sizeof value))
            return value;
        // The position need not be aligned for T, so the value is copied out instead of being read
        // through a cast pointer.
        std::memcpy(&value, bytes_.constData() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    template <typename T> std::vector<T> GetArray() {
        const uint64_t count = Get<uint64_t>();
        std::vector<T> values;
        // Dividing first keeps the product from wrapping: 2 to the power of 59 items of 32 bytes
        // would multiply to 0 and seem to fit.
        if (count > uint64_t(bytes_.size()) / sizeof(T) || !Has(count * sizeof(T)))
            return values;
        values.resize(count);
        if (count > 0) // an empty vector's data() may be null, which memcpy must never get
            std::memcpy(values.data(), bytes_.constData() + at_, count * sizeof(T));
        at_ += count * sizeof(T);
        return values;
    }
    std::string GetBytes() {
        const uint64_t count = Get<uint64_t>();
        if (!Has(count))
            return {};
        std::string text(bytes_.constData() + at_, count);
        at_ += count;
        return text;
    }
    bool Ok() const { return ok_; }
    bool AtEnd() const { return at_ == uint64_t(bytes_.size()); }

private:
    bool Has(uint64_t count) {
        // Once false, ok_ stays false. The position moves just after a successful check, so it
        // never passes the size and the subtraction cannot wrap.
        ok_ = ok_ && count <= uint64_t(bytes_.size()) - at_;
        return ok_;
    }

    // A reference, so the bytes have to outlive the reader.
    const QByteArray& bytes_;
    uint64_t at_ = 0;
    bool ok_ = true;
};

// Offsets into `items` for `count` groups: from 0, never falling, ending at the number of items.
bool ValidStarts(const std::vector<uint32_t>& starts, size_t count, size_t items) {
    // The size is tested first, since front() and back() of an empty vector are undefined. For
    // three groups and three items, {0, 0, 2, 3} passes.
    if (starts.size() != count + 1 || starts.front() != 0 || starts.back() != items)
        return false;
    return std::is_sorted(starts.begin(), starts.end());
}

} // namespace

// The bytes hold no field marks, so the order and types of these writes must match the reads in
// FromBytes one for one.
QByteArray TPointIndex::ToBytes() const {
    TBytesWriter writer;
    writer.Put<uint8_t>(data_->Mirror ? 1 : 0);
    writer.Put<uint32_t>(uint32_t(data_->PointNames.size()));
    for (const QString& name : data_->PointNames)
        writer.PutBytes(name.toStdString());
    writer.PutBytes(data_->Names);
    writer.PutArray(data_->Nodes);
    writer.PutArray(data_->ChildStart);
    writer.PutArray(data_->Children);
    writer.PutArray(data_->VersionStart);
    writer.PutArray(data_->Versions);
    return writer.Take();
}

std::optional<TPointIndex> TPointIndex::FromBytes(const QByteArray& bytes) {
    TBytesReader reader(bytes);
    TData data;
    data.Mirror = reader.Get<uint8_t>() != 0;
    const uint32_t points = reader.Get<uint32_t>();
    if (points > NoPoint)
        return std::nullopt;
    // Stops at the first failed read, so a wrong count does not add names up to its full number.
    for (uint32_t i = 0; i < points && reader.Ok(); ++i)
        data.PointNames.append(QString::fromStdString(reader.GetBytes()));
    data.Names = reader.GetBytes();
    data.Nodes = reader.GetArray<TNode>();
    data.ChildStart = reader.GetArray<uint32_t>();
    data.Children = reader.GetArray<uint32_t>();
    data.VersionStart = reader.GetArray<uint32_t>();
    data.Versions = reader.GetArray<TStoredVersion>();
    // Bytes left over are refused as well as missing ones, and so is an index without even a root
    // node.
    if (!reader.Ok() || !reader.AtEnd() || data.Nodes.empty())
        return std::nullopt;
    // Every offset and number is checked, so no file can make a query read outside the index.
    const size_t count = data.Nodes.size();
    for (size_t id = 1; id < count; ++id) {
        const TNode& node = data.Nodes[id];
        // A parent with a smaller number rules out cycles, which would keep PathBytes climbing
        // forever. The offset is tested before the length, so the subtraction cannot wrap.
        if (node.Parent >= id || node.NameOffset > data.Names.size() ||
            node.NameLength > data.Names.size() - node.NameOffset)
            return std::nullopt;
    }
    // There is one child fewer than there are nodes. Together with the loop below, which wants
    // each child under its own parent and names strictly rising, this means that each node but the
    // root is listed exactly once.
    if (!ValidStarts(data.ChildStart, count, data.Children.size()) || data.Children.size() != count - 1 ||
        !ValidStarts(data.VersionStart, count, data.Versions.size()))
        return std::nullopt;
    for (size_t folder = 0; folder < count; ++folder)
        for (uint32_t i = data.ChildStart[folder]; i < data.ChildStart[folder + 1]; ++i)
            if (data.Children[i] == 0 || data.Children[i] >= count ||
                data.Nodes[data.Children[i]].Parent != folder ||
                (i > data.ChildStart[folder] &&
                 !(data.NameOf(data.Children[i - 1]) < data.NameOf(data.Children[i]))))
                return std::nullopt;
    for (size_t id = 0; id < count; ++id)
        for (uint32_t i = data.VersionStart[id]; i < data.VersionStart[id + 1]; ++i) {
            const TStoredVersion& version = data.Versions[i];
            // Points must rise strictly within an entry, as VersionAt searches them by halving,
            // and both point numbers must name one of the points read above.
            if (version.Kind > uint8_t(TIndexKind::Deleted) || version.Point >= points ||
                (version.ContentPoint != NoPoint && version.ContentPoint >= points) ||
                (i > data.VersionStart[id] && version.Point <= data.Versions[i - 1].Point))
                return std::nullopt;
        }
    TPointIndex index;
    index.data_ = std::make_shared<const TData>(std::move(data));
    return index;
}

// Returns the contents of a stored link's file as its target. Empty, overlong or zero-containing
// contents give nothing, since no path can hold a zero byte. The size is asked first, so a large
// file is turned down without being read.
std::optional<QByteArray> ReadStoredLinkTarget(IStorageFileSystem& fs, const QString& storedPath) {
    const std::unique_ptr<IStorageFile> file = fs.OpenForReading(storedPath);
    if (file->Size() > MaxLinkTargetBytes) {
        FinishReading(*file);
        return std::nullopt;
    }
    // One byte more than the limit, so a file that yields more than its size promised shows up as
    // too long instead of being cut to a wrong target.
    QByteArray target(MaxLinkTargetBytes + 1, Qt::Uninitialized);
    int64_t length = 0;
    while (length < target.size()) {
        const int64_t got = file->Read(target.data() + length, target.size() - length);
        if (got == 0)
            break;
        length += got;
    }
    FinishReading(*file);
    target.truncate(length);
    if (length == 0 || length > MaxLinkTargetBytes || target.contains('\0'))
        return std::nullopt;
    return target;
}

} // namespace morvane
