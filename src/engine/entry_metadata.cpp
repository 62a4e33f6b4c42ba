/*
 * Writes the kind, mode, owner, group and last-write time of backed-up entries as text lines,
 * reads them back, and gathers the lines of a chain of backup folders into one table of what is
 * still to be applied. Add parses each line and checks its path before storing it under the path's
 * bytes. Folders must be added oldest first, because a later line replaces the earlier item of the
 * same path. Settle then marks files that already match, and InApplyOrder returns copies of the
 * rest.
 */
#include "engine/entry_metadata.h"

#include "engine/list_file.h"
#include "platform/file_names.h"

#include <algorithm>

#include <sys/stat.h>

namespace morvane {

namespace {

// The number is read in 64 bits and then held against `limit`, so 4294967296 is refused instead of
// wrapping to 0. Qt accepts a leading '+', hence the separate test. `value` changes only on
// success.
bool ParseUnsigned(QStringView text, int base, uint32_t limit, uint32_t& value) {
    bool ok = false;
    const qulonglong number = text.toULongLong(&ok, base);
    if (!ok || number > limit || text.startsWith(u'+'))
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// Exactly nine digits must follow the dot, so they can be read directly as nanoseconds. The
// seconds may be negative: "-1.500000000" gives tv_sec -1 and tv_nsec 500000000, half a second
// before the epoch.
bool ParseTime(QStringView text, timespec& time) {
    const qsizetype dot = text.indexOf(u'.');
    if (dot <= 0 || text.size() - dot - 1 != 9)
        return false;
    bool ok = false;
    const qlonglong seconds = text.left(dot).toLongLong(&ok);
    uint32_t nanoseconds = 0;
    if (!ok || text.startsWith(u'+') || !ParseUnsigned(text.mid(dot + 1), 10, 999'999'999, nanoseconds))
        return false;
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(nanoseconds);
    return true;
}

char KindLetter(TMetadataTarget kind) {
    switch (kind) {
    case TMetadataTarget::File:
        return 'f';
    case TMetadataTarget::Folder:
        return 'd';
    case TMetadataTarget::Link:
        return 'l';
    }
    return 'f';
}

bool KindOfLetter(QStringView letter, TMetadataTarget& kind) {
    if (letter == u"f")
        kind = TMetadataTarget::File;
    else if (letter == u"d")
        kind = TMetadataTarget::Folder;
    else if (letter == u"l")
        kind = TMetadataTarget::Link;
    else
        return false;
    return true;
}

// A path below the output folder: no empty, "." or ".." name, nothing absolute.
bool IsSafePathBytes(const QByteArray& path) {
    if (path.isEmpty() || path.contains('\0'))
        return false;
    // Splitting also exposes misplaced slashes as empty names: "/a", "a/" and "a//b" are all
    // refused.
    for (const QByteArray& name : path.split('/'))
        if (name.isEmpty() || name == "." || name == "..")
            return false;
    return true;
}

} // namespace

QString EncodeListEntry(const QString& relPath) {
    return ListLine({relPath, false});
}

QByteArray DecodeListEntry(const QString& entry) {
    return NameToBytes(ParseListLine(entry).Path);
}

QString FormatMetadataLine(TMetadataTarget kind, const TFileMetadata& metadata, const QString& relPath) {
    // The path goes in last, since a name containing "%1" would otherwise be filled by a later
    // arg(). Nanoseconds are padded to the nine digits ParseTime demands: 5 becomes "000000005".
    return QStringLiteral("%1 %2 %3 %4 %5.%6 %7")
        .arg(QChar::fromLatin1(KindLetter(kind)))
        .arg(metadata.Mode & 07777, 4, 8, QChar(u'0'))
        .arg(metadata.Owner)
        .arg(metadata.Group)
        .arg(static_cast<qlonglong>(metadata.LastWrite.tv_sec))
        .arg(static_cast<qlonglong>(metadata.LastWrite.tv_nsec), 9, 10, QChar(u'0'))
        .arg(EncodeListEntry(relPath));
}

bool ParseMetadataLine(const QString& line, TMetadataLine& parsed) {
    QStringView rest(line);
    QStringView fields[5];
    for (QStringView& field : fields) {
        // Only the first five spaces separate fields, so the entry keeps its own spaces. Zero
        // means an empty field, as two spaces in a row would give.
        const qsizetype space = rest.indexOf(u' ');
        if (space <= 0)
            return false;
        field = rest.left(space);
        rest = rest.mid(space + 1);
    }
    // Filled separately, so a refused line leaves `parsed` untouched.
    TMetadataLine result;
    if (rest.isEmpty() || !KindOfLetter(fields[0], result.Kind) ||
        !ParseUnsigned(fields[1], 8, 07777, result.Metadata.Mode) ||
        !ParseUnsigned(fields[2], 10, UINT32_MAX, result.Metadata.Owner) ||
        !ParseUnsigned(fields[3], 10, UINT32_MAX, result.Metadata.Group) ||
        !ParseTime(fields[4], result.Metadata.LastWrite))
        return false;
    result.Entry = rest.toString();
    parsed = std::move(result);
    return true;
}

void TChainMetadata::Forget(const TListEntries& entries) {
    if (items_.isEmpty())
        return;
    for (const TListEntry& entry : entries)
        items_.remove(NameToBytes(entry.Path));
}

int TChainMetadata::Add(const QStringList& lines) {
    int unreadable = 0;
    for (const QString& line : lines) {
        TMetadataLine parsed;
        QByteArray path;
        if (ParseMetadataLine(line, parsed))
            path = DecodeListEntry(parsed.Entry);
        // A line that failed to parse left `path` empty, so this one test counts both bad lines
        // and bad paths.
        if (!IsSafePathBytes(path)) {
            ++unreadable;
            continue;
        }
        // Replacing the whole item also clears Settled, which spoke of the older folder's
        // metadata.
        items_.insert(path, {path, parsed.Kind, parsed.Metadata});
    }
    return unreadable;
}

void TChainMetadata::Settle(const QByteArray& path, const TGivenMetadata& given, bool withOwner) {
    const auto found = items_.find(path);
    if (found == items_.end() || found->Kind != TMetadataTarget::File || !given.Known)
        return;
    const TFileMetadata& wanted = found->Metadata;
    const TFileMetadata& is = given.Metadata;
    const bool ownerAsWanted = !withOwner || (is.Owner == wanted.Owner && is.Group == wanted.Group);
    // Assigned either way, so a later copy that differs puts the file back among those to apply.
    found->Settled = ownerAsWanted && is.Mode == (wanted.Mode & 07777u) &&
                     is.LastWrite.tv_sec == wanted.LastWrite.tv_sec &&
                     is.LastWrite.tv_nsec == wanted.LastWrite.tv_nsec;
}

void TChainMetadata::DropSetIdBits() {
    // The sticky bit stays: 07755 becomes 01755.
    for (TItem& item : items_)
        item.Metadata.Mode &= ~static_cast<uint32_t>(S_ISUID | S_ISGID);
}

// The pointer leads into the table, so it must not be kept across a later Add or Forget.
const TChainMetadata::TItem* TChainMetadata::Find(const QByteArray& path) const {
    const auto found = items_.constFind(path);
    return found == items_.cend() ? nullptr : &*found;
}

std::vector<TChainMetadata::TItem> TChainMetadata::InApplyOrder() const {
    std::vector<TItem> items;
    items.reserve(static_cast<std::size_t>(items_.size()));
    for (const TItem& item : items_) {
        if (!item.Settled)
            items.push_back(item);
    }
    const auto isFolder = [](const TItem& item) {
        return item.Kind == TMetadataTarget::Folder;
    };
    const auto depth = [](const TItem& item) {
        return item.Path.count('/');
    };
    // For example, file "a/b/f" comes first, then folder "a/b" (depth 1), then "a" (depth 0).
    // Paths are unique keys, so comparing them last gives a fixed order whatever the hash's own.
    std::sort(items.begin(), items.end(), [&](const TItem& a, const TItem& b) {
        if (isFolder(a) != isFolder(b))
            return !isFolder(a);
        if (isFolder(a) && depth(a) != depth(b))
            return depth(a) > depth(b);
        return a.Path < b.Path;
    });
    return items;
}

} // namespace morvane
