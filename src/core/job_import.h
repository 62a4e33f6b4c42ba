#pragma once

#include "jobs/job.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace morvane {

// What importing a job from its storage copy gave.
struct TImportedJob {
    std::unique_ptr<TJob> Job; // null when the import failed
    QString Failure;           // the translated message to show when it failed
    QStringList Log;           // the lines of the storage operations (their errors among them)
};

// Reads the job that a storage copy (".bmj", on a local folder or a network share) describes, under
// `name`, with its schedule disabled. The job's destination becomes the folder the copy lies in, where
// its backups are, whatever the copy says: a backup moved to another disk is imported where it is
// now, and a copy from elsewhere cannot send the user's files to a place of its choosing. A share is
// reached with the user name and password given (none: without credentials of our own); those given
// become the job's for that share, and a job read from a local folder keeps no share credentials.
// The storage is reached with the options of `context`.
TImportedJob ReadJobFromStorage(const QString& storageCopyPath, const QString& name,
                                const QString& networkUser, const QString& networkPassword,
                                const TRunContext& context);

// What the user should see before an imported job is added: its sources and its destination.
QString ImportedJobSummary(const TJob& job);

// Takes over the backup folder beside the copy for this installation: a job of the same name of another
// user or computer refuses the folder from then on. On failure the job is dropped and Failure says why.
void TakeOverImportedJob(TImportedJob& imported, const QString& storageCopyPath, const TRunContext& context);

// Both steps at once, for a caller that has already asked the user. The caller checks the name and adds
// the job to the catalogue.
TImportedJob ImportJobFromStorage(const QString& storageCopyPath, const QString& name,
                                  const QString& networkUser, const QString& networkPassword,
                                  const TRunContext& context);

} // namespace morvane
