#pragma once

#include "platform/file_metadata.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace morvane {

// Stores the copied share as a whole percentage (halves rounded to even) into `percent`; 0 while the
// total is 0. Does nothing without a target.
void CopyProgressRoutine(int64_t totalSize, int64_t transferred, std::atomic<int32_t>* percent);

// How a copy reaches its target.
enum class TTargetWrite {
    // The target shows only a complete copy, even after a crash: written without a name (or under a
    // passing one) and named once complete. A failed copy leaves the previous target as it was.
    Atomic,
    // Only a new target: created and written directly, removed again when the copy fails or is
    // cancelled (a crash can leave it partial); EEXIST, with nothing written, when it exists. For
    // folders whose runs mark themselves interrupted, and for restored files.
    NewOnly,
    // A private working file, written directly over whatever is there and removed when the copy fails.
    InPlace,
};

// What the kernel refused for earlier copies between the same two places (a run's sources and its
// temporary folder, say), so later copies go straight to the way that works instead of asking again
// for each file. Only refusals that hold for a whole file system are kept, and those of a copy's kind
// only for the source device they were learnt on; a kept refusal can cost speed, never a copy. Used by
// one thread at a time.
struct TCopyWays {
    bool MoveRefused = false; // a move found the two places on different file systems
    uint64_t Device = 0;      // the source device the two below are for
    bool CloneRefused = false;
    bool RangeRefused = false;
};

// What a complete copy's target is once the copy gave it its source's time and mode: read from the
// target itself, so it is what the file system made of them.
struct TGivenMetadata {
    bool Known = false;
    TFileMetadata Metadata;
};

struct TCopyFileSettings {
    std::atomic<int32_t>* Progress = nullptr;         // receives the percentage after each chunk
    const std::atomic<int32_t>* CancelFlag = nullptr; // non-zero stops the copy at the next chunk
    bool NoBuffering = false;                         // bypass the page cache where the file system allows
    TTargetWrite TargetWrite = TTargetWrite::Atomic;
    int64_t* SourceSize = nullptr; // receives the source's size once it is open
    TCopyWays* Ways = nullptr;     // what earlier copies between the same places learnt
    // The source does not change while it is copied (a temporary copy of the program's own): its size
    // when opened is all there is, and the copy stops there instead of reading once more to its end.
    bool SizeIsFinal = false;
    TGivenMetadata* Given = nullptr; // known only when a regular file's copy is complete
    // A folder the source lies below that may hold links nobody made there (a backup storage): no link
    // below it is followed, and a link at the source is refused (ELOOP) instead of copied as its text.
    QString SourceBelow = QString();
    // The copy never gets the set-user-ID and set-group-ID bits: a copy from a backup storage gives a
    // file its mode only through the run's own decision.
    bool DropSetIdBits = false;
};

// Copies a file's content, replacing the target, and keeps its last-write time and permission bits.
// Only the data of a file with holes is copied, so the copy keeps the holes (except without
// buffering). A symbolic link at `source` is never followed: its copy is a small file holding the
// link's target. A failed or cancelled copy leaves no partial file and, except in place, the previous
// target untouched. Returns 0 or an errno value (ECANCELED when the cancel flag stopped it).
int CopyLocalFile(const QString& source, const QString& target, const TCopyFileSettings& settings);

// Moves a file onto `target` within one file system (EXDEV across two, and where the target's folder
// gives new files a default access list, which a moved file would not take), replacing a file there only
// when `replace` is set (EEXIST otherwise). The moved file keeps its content, permission bits and times
// and gets the group a copy made at the target would get. Returns 0 or an errno value; with `ways`,
// EXDEV at once after a move between the same places found two file systems.
int MoveLocalFile(const QString& source, const QString& target, bool replace, TCopyWays* ways = nullptr);

// True for the errors a file in use by someone else gives on Linux (busy, text busy, locked).
bool IsSharingViolation(int error);

} // namespace morvane
