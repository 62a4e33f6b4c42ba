#pragma once

#include "jobs/job.h"

#include <QString>
#include <QStringList>

namespace morvane {

class TStorageAccess;

// Where the chain of points a reader works with came from.
enum class TChainOrigin {
    None,         // no storage copy, and no complete run folder to rebuild one from
    StorageCopy,  // <job>.bmj
    PreviousCopy, // <job>.bmj.previous, the storage copy unreadable
    RunFolders,   // rebuilt from the run folders' lists, both copies unreadable
};

struct TStoredChain {
    TChainOrigin Origin = TChainOrigin::None;
    TBackupChainState Chain;
    // False when the chain's file lists do not describe its newest point (rebuilt, or a previous copy
    // behind the run folders): the next backup makes a full copy instead of comparing with them.
    bool ListsCurrent = true;
    // Something was found that could not be read, and nothing could take its place.
    bool Damaged = false;
    // A copy that is there but could not be copied from the storage: the storage failed, which says
    // nothing of the copy, so nothing stands in for it and the chain is left unread. Empty otherwise.
    QString Unreadable;
};

// Reads the chain of a job's points from the storage: the storage copy beside `jobFolder`, else the
// previous copy beside it, else the run folders' lists. The copy that was read is left in `localCopy`
// (nothing is left there when none was). A fallback is said in the job's run log as a warning.
TStoredChain ReadStoredChain(TJob_FilesAndFolders& job, TStorageAccess& storage, const QString& jobFolder,
                             const QString& localCopy);

// The backup list (type marker first) that run folders holding their lists stand for: oldest first,
// from the first full copy on, without the folder an interrupted run left (`interrupted`). Empty when no
// full copy is among them. `jobType` chooses the marker when the folders agree with it.
QStringList BackupListOfRunFolders(QStringList complete, const QString& interrupted, TBackupType jobType);

} // namespace morvane
