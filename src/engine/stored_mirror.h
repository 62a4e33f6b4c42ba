#pragma once

#include "platform/directory_reader.h"
#include "storage/storage_fs.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace morvane {

// What a mirror holds on the storage, read from the storage itself. After an interrupted run the job's
// lists no longer say which files the mirror holds, nor in which version; each stored file is one
// complete version, though, the old or the new, as every copy is written under a passing name first.
struct TStoredMirror {
    QStringList Files;                   // relative paths, as the scan names them
    std::vector<TStoredFileFacts> Facts; // parallel to Files
    QStringList Folders;                 // each before the folders inside it
    TStoredFileFacts StartFlag;          // the flag of the run that was interrupted
};

// Lists the mirror in `jobFolder` folder by folder; the job's own files at its top are left out, and
// names that would lead elsewhere are never followed. False when a folder cannot be listed, with that
// folder and the reason in `failure`: a mirror known only in part vouches for nothing.
bool ListStoredMirror(IStorageFileSystem& fs, const QString& jobFolder, TStoredMirror& mirror,
                      QString& failure);

// Whether a stored copy has the size and last-write time a copy of the source file would have: a copy
// cut short by a crash has neither, whatever the lists say of the file.
bool StoredCopyLooksComplete(const TStoredFileFacts& stored, const TDirectoryEntry& source);

// Whether a stored copy holds the source file as it is now. It does when the interrupted run stored it
// (received by the storage no earlier than that run's flag, by the storage's clock), which read it only
// after writing its flag, and the source has not changed since before the flag was written (by this
// computer's clock, which the flag's last-write time carries); its size and last-write time must be the
// source's too. Anything less, and the file is copied again: a content change that keeps the size and
// puts the last-write time back shows only in the change time.
bool StoredCopyIsCurrent(const TStoredFileFacts& stored, const TStoredFileFacts& startFlag,
                         const TDirectoryEntry& source);

} // namespace morvane
