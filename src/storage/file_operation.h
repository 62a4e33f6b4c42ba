#pragma once

#include "jobs/job.h"
#include "storage/storage_fs.h"

#include <memory>

namespace morvane {

class TSmbContext;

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
    TStorageFileSystem& For(const QString& path);

private:
    const TJob& job_;
    std::unique_ptr<TStorageFileSystem> local_;
    std::unique_ptr<TSmbContext> ownContext_;
    std::unique_ptr<TStorageFileSystem> smb_;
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

} // namespace morvane
