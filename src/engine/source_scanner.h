#pragma once

#include "engine/backup_working_set.h"
#include "platform/directory_reader.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

namespace morvane {

class TCopyAhead;
class TDirectoryReader;
class TFolderPrefetch;

// Walks a run's sources: records every file and folder that passes the skip rules and the extension
// filter, copies what is new or changed since the last successful run into the target folder, creates
// new folders there, and finally finds what has disappeared. Runs on the run's worker thread.
class TSourceScanner {
public:
    TSourceScanner(TJob_FilesAndFolders& job, TBackupWorkingSet& set);
    ~TSourceScanner();
    TSourceScanner(const TSourceScanner&) = delete;
    TSourceScanner& operator=(const TSourceScanner&) = delete;

    // Walks a folder source; `rel` is its relative path (the folder's own name).
    void ScanFolder(const QString& dir, const QString& rel);
    void ScanSingleFile(const QString& path, const QString& name);
    // Creates every level of `rel` in the target folder not yet created in this run.
    bool EnsureFolderChain(const QString& rel);
    // Lets the next EnsureFolderChain make the folder and those above it again.
    void ForgetFolderChain(const QString& rel);
    void CompareWithPreviousRun();

    // Waits while the job is paused; false once it is being cancelled.
    bool WaitingPoint();
    // Runs a step on the storage until it succeeds: after a failure the destination policy pauses the
    // run, and the step is repeated once the user resumes, or cancels it. False when cancelled.
    bool RetryWhilePaused(const std::function<bool()>& step);
    // The same for a step made even while the user holds the run: it is tried at once, and only a
    // failure meets the destination policy (with its explanation when the policy cancels).
    bool TryThenRetryWhilePaused(const std::function<bool()>& step);

    // Hands the files about to be copied to `copyAhead` (none when null) as their folders are read.
    void CopyAheadWith(TCopyAhead* copyAhead) { copyAhead_ = copyAhead; }
    // Starts listing the folder source `dir` now, for a walk that comes after other work (when the
    // scanner lists folders ahead at all).
    void StartListingAhead(const QString& dir);

private:
    // A folder entry read before its turn, with the time text of a file or link.
    struct TListedEntry {
        TDirectoryEntry Entry;
        QByteArray RawName;
        QString Time;
    };

    void ScanRootFolder(const QString& dir, const QString& rel);
    std::unique_ptr<TFolderPrefetch> ListAhead(const QString& dir) const;
    void ScanOpenFolder(TDirectoryReader& reader, const QString& dir, const QString& rel);
    // Reads entries up to the window's size, stopping after a folder (its contents come before the
    // entries that follow it); false at the end of the listing.
    bool ReadAhead(TDirectoryReader& reader, std::deque<TListedEntry>& ahead, const QString& dir,
                   const QString& rel);
    void OfferWhenChanged(const TListedEntry& listed, const QString& dir, const QString& rel);
    void ScanListedEntry(TDirectoryReader& reader, const TListedEntry& listed, const QString& dir,
                         const QString& rel);
    void ScanFolderEntry(TDirectoryReader& reader, const TDirectoryEntry& entry, const QByteArray& rawName,
                         const QString& dir, const QString& rel);
    // Whether a listed file or link is one the run records (and so copies when changed).
    bool IsRecordedFile(const TDirectoryEntry& entry) const;
    void ScanFileEntry(const TDirectoryEntry& entry, const QString& time, const QString& dir,
                       const QString& rel);
    // Whether a file found with `time` needs no copy: unchanged since the last run, or, after an
    // interrupted mirror run, stored by that run in the version the source still has.
    bool AlreadyStored(qsizetype previous, const QString& time, const TDirectoryEntry& entry) const;
    // Records the file and copies it when new or changed; false when the run is being cancelled.
    bool RecordAndCopy(const QString& localPath, const QString& relPath, const QString& folderRel,
                       const QString& time, const TDirectoryEntry& entry, bool ensureChain);
    bool CreateNewFolder(const QString& relPath);
    void KeepUnreadableFolder(const QString& dir, const QString& rel, int error);
    void KeepUnreadableFile(const QString& localPath, qsizetype previous);
    // Removes from a mirror what the last run recorded under this name as the other kind of entry;
    // false when the run is cancelled.
    bool ClearReplacedOnMirror(const QString& relPath, bool wasFolder);
    bool WasReplacedOnMirror(const QString& relPath) const;
    // Removes a file's copy from the mirror; false when the run is cancelled.
    bool RemoveFileFromMirror(const QString& relPath);
    // Whether something is at the storage path; true when the storage cannot tell.
    bool StillStored(const QString& target);
    // Repeats `step` while it fails under the pause policy; false when the run is cancelled.
    template <typename Step> bool RepeatWhilePaused(Step step);
    // The policy after a storage failure: true to repeat the step once resumed, false when cancelled.
    bool ApplyDestinationPolicy();

    bool IsExcludedFolder(const QString& path, const QString& name) const;
    // The job's destination and this program's temporary, log and configuration folders are never
    // backed up: a backup inside what it backs up would copy itself into itself on every run. Compared
    // by device and inode, so any spelling of them, through links or not, is met. Logs what it leaves out.
    bool IsOwnFolder(const TDirectoryReader& reader, const QString& path);
    void LearnOwnFolders();
    bool PassesExtensionFilter(const QString& name) const;
    // The time text recorded for a file. It is the inode's change time, not the last-write time: the
    // kernel moves it on every write, chmod, chown and rename, and no program can set it back, so a
    // content change under a restored last-write time, or a mode change, is still seen.
    QString TimeText(const timespec& moment) const;
    QString EntryTimeText(const TDirectoryEntry& entry) const;
    QString TargetPath(const QString& relPath) const;

    TJob_FilesAndFolders& job_;
    TBackupWorkingSet& set_;
    int retries_;
    QSet<QString> excludedDirs_;
    QSet<QString> replacedOnMirror_; // entries whose kind changed, removed from the mirror in this run
    QString tempFolder_;
    std::vector<TFolderIdentity> ownFolders_;
    bool ownFoldersLearnt_ = false;
    QString extensions_;
    QChar timeSeparator_;
    TCopyAhead* copyAhead_ = nullptr;
    qsizetype lastOffered_ = -1;          // where the last file offered stood in the previous list
    const bool listAhead_;                // folder sources are listed on a second thread ahead of the walk
    TFolderPrefetch* prefetch_ = nullptr; // while a folder source is walked with folders listed ahead
    std::unique_ptr<TFolderPrefetch> started_; // listing ahead since before the walk
    QString startedDir_;
};

} // namespace morvane
