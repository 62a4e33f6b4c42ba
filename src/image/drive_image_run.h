#pragma once

#include "image/restore_guidance.h"
#include "jobs/job.h"

namespace morvane {

// The runners of a drive-image job: they take the job and work on its run state.

// Starts a backup run through the imaging tool on the job's worker thread and returns at once.
void StartBackup(TJob_DriveImage& job, const TRunContext& context);
// The backup run itself; executes on the job's worker thread.
void RunBackup(TJob_DriveImage& job);
// Deletes the storage copy of the job file and, when old versions are cleaned and the last run had no
// errors, launches the deletion of every image version; true when that deletion was launched.
bool RemoveBackups(TJob_DriveImage& job, const TRunContext& context);
// Checks that the storage is reachable, then shows the restore guidance through `guidance`.
void StartRestore(TJob_DriveImage& job, IDriveImageRestoreGuidance& guidance, const TRunContext& context);

} // namespace morvane
