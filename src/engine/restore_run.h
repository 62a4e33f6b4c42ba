#pragma once

#include "engine/restore_dialogs.h"
#include "jobs/job.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace morvane {

// The restore points the storage copy of a files-and-folders job lists.
struct TRestorePoints {
    QStringList Names;             // stored backup names, oldest first, without the type marker
    bool UnfinishedMirror = false; // a mirror job whose last run did not finish
    TBackupChainState Chain;       // what the storage copy holds, Names as its backup list
    QByteArray JobCopyDigest;      // SHA-256 of the storage copy read; empty when the points were rebuilt
};

// What a restore of chosen entries does with an entry that already stands where it is restored and
// differs from the point's version; one that is the same (a file of the same size and last-write time,
// a link with the same target) is always left as it is.
enum class TIfExists {
    KeepBoth,  // the restored copy goes beside it as "name (restored YYYY-MM-DD HH-MM).ext"
    Overwrite, // the restored copy replaces it
    Skip,      // it stays, and the entry is not restored
};

// What a restore brings back. Without entries, the whole point into the output folder.
struct TRestoreSelection {
    // Paths as the point holds them ("Docs/report.odt": '/'-separated below the point's root, no
    // leading '/'); a folder brings everything below it. An empty path is the whole point.
    QStringList Entries;
    bool ToOriginalPlace = false; // each entry where its source was, not into an output folder
    TIfExists IfExists = TIfExists::Overwrite;

    // Everything into the output folder: no entries, or the point's root among them. That is the
    // whole-point restore, which also removes what later backups removed.
    bool WholePoint() const;
};

// Reads the restore points: connects, refuses a job folder that another installation owns, copies the
// storage copy of the job file and the start flag into a temporary folder of its own (removed before
// it returns), disconnects, and sets the job's backup type (in memory) from the stored type marker.
// Returns the text of the error message to show, or an empty text on success. The job's own temporary
// files, which a running backup of the job may be using, are never touched.
QString ReadRestorePoints(TJob_FilesAndFolders& job, TRestorePoints& points);

// Asks for the output folder (none for a restore to the original place) and the restore point through
// `dialogs`, then starts the restore run of `selection` on the job's worker thread. Waits for the
// storage on the calling thread.
void StartRestore(TJob_FilesAndFolders& job, IRestoreDialogs& dialogs,
                  const TRestoreSelection& selection = {});
// The restore run of the point at `pointIndex` of `points` (the chain without its type marker) into
// `outputPath` (owners and set-ID bits only from a job folder this installation owns); executes on the
// job's worker thread.
void RunRestore(TJob_FilesAndFolders& job, const QString& outputPath, int pointIndex,
                const TBackupChainState& points);

// StartRestore in its three steps, for a caller that must not wait for the storage on the thread that
// asks the user: BeginRestore and ContinueRestore run on the asking thread, and ReadRestorePoints
// between them on any other.

// Marks the job as reading its restore points, takes its options copy and asks for the output folder;
// then shows the chooser loading and clears the last result. Nothing, and the job idle again, when no
// existing folder was chosen. A restore to the original place asks for no folder and gives an empty one.
std::optional<QString> BeginRestore(TJob_FilesAndFolders& job, IRestoreDialogs& dialogs,
                                    const TRestoreSelection& selection = {});

// After ReadRestorePoints returned `failure` (empty on success): closes the chooser, reports a failure,
// refuses an unfinished mirror, asks for the restore point and starts the run on the job's worker.
void ContinueRestore(TJob_FilesAndFolders& job, IRestoreDialogs& dialogs, const QString& outputPath,
                     const QString& failure, TRestorePoints points, const TRestoreSelection& selection = {});

// A backup name as the user sees it: every ";" shown as ":".
QString ShownRestorePointName(const QString& storedName);

} // namespace morvane
