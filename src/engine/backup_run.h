#pragma once

#include "jobs/job.h"

namespace morvane {

// The runners of a files-and-folders job's backup: they take the job and work on its run state, with the
// run context (options, program's folder) that their caller owns and hands over.

// Starts a backup run on the job's worker thread and returns at once.
void StartBackup(TJob_FilesAndFolders& job, const TRunContext& context);
// The backup run itself; executes on the job's worker thread.
void RunBackup(TJob_FilesAndFolders& job);
// Deletes the job's backup folder and its storage copy from the storage; true when both went.
bool RemoveBackups(TJob_FilesAndFolders& job, const TRunContext& context);

} // namespace morvane
