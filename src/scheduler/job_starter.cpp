/*
 * Routes a job to the run matching its kind.
 */
#include "scheduler/job_starter.h"

#include "engine/backup_run.h"
#include "image/drive_image_run.h"

namespace morvane {

void TJobStarter::StartBackup(TJob& job) {
    switch (job.JobKind()) {
    case TJob::Kind::FilesAndFolders:
        // The qualified name is needed: the member StartBackup hides the free functions.
        morvane::StartBackup(static_cast<TJob_FilesAndFolders&>(job), context_);
        return;
    case TJob::Kind::DriveImage:
        morvane::StartBackup(static_cast<TJob_DriveImage&>(job), context_);
        return;
    }
}

} // namespace morvane
