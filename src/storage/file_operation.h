#pragma once

#include "jobs/job.h"
#include "storage/storage_fs.h"

#include <memory>
#include <utility>

namespace morvane {

class TSmbContext;

// One action on the storage for the job, with its log lines, retries, cancel and progress; the error,
// when `logError` is set, is already in the run log.
TOperationResult FileOperation(TJob& job, TFileOperationType operationType, const QString& local,
                               const QString& remote, int retryCount, bool logError);

// Picks the file system for each path a job's file operation names: local paths go to the local one,
// SMB paths to the job's open connection (or to a connection of its own with the job's credentials
// when the job has none).
class TStorageAccess {
public:
    explicit TStorageAccess(const TJob& job);
    ~TStorageAccess();
    TStorageAccess(const TStorageAccess&) = delete;
    TStorageAccess& operator=(const TStorageAccess&) = delete;

    // Throws TStorageError when an SMB path cannot be reached.
    IStorageFileSystem& For(const QString& path);

private:
    const TJob& job_;
    std::unique_ptr<IStorageFileSystem> local_;
    std::unique_ptr<TSmbContext> ownContext_;
    std::unique_ptr<IStorageFileSystem> smb_;
};

// Lends the job's file operations a memo of the ways their copies take while it lives.
class TCopyWaysLoan {
public:
    explicit TCopyWaysLoan(TJob& job) : job_(job) { job_.RunCopyWays = &ways_; }
    ~TCopyWaysLoan() { job_.RunCopyWays = nullptr; }
    TCopyWaysLoan(const TCopyWaysLoan&) = delete;
    TCopyWaysLoan& operator=(const TCopyWaysLoan&) = delete;

private:
    TJob& job_;
    TCopyWays ways_;
};

// Lends the job's copies from the storage a record of the metadata each complete local copy left its
// target with, while it lives.
class TGivenMetadataLoan {
public:
    explicit TGivenMetadataLoan(TJob& job) : job_(job) { job_.GivenByCopy = &given_; }
    ~TGivenMetadataLoan() { job_.GivenByCopy = nullptr; }
    TGivenMetadataLoan(const TGivenMetadataLoan&) = delete;
    TGivenMetadataLoan& operator=(const TGivenMetadataLoan&) = delete;

    // What the last copy left its target with (unknown when it is not known); the record is then empty.
    TGivenMetadata Take() { return std::exchange(given_, TGivenMetadata()); }

private:
    TJob& job_;
    TGivenMetadata given_;
};

} // namespace morvane
