#pragma once

#include <QString>

#include <cstdint>

namespace morvane {

class TJob;

inline constexpr int32_t JobFileVersion = 5;

// The local job file of a job: the directory + the job's name + ".qkd".
QString LocalJobFilePath(const QString& applicationDirectory, const QString& jobName);

// A mark beside the job file that a backup of the job has completed, so its storage exists somewhere:
// the directory + the job's name + ".completed". It goes and moves with the job file.
QString CompletedBackupMarkPath(const QString& applicationDirectory, const QString& jobName);
// Whether the job has completed a backup: the mark is there, or the last result in the job file is a
// finished run (a job from before the mark).
bool HasCompletedBackup(const TJob& job, const QString& applicationDirectory);
// Sets the mark; false when it could not be written.
bool MarkCompletedBackup(const TJob& job, const QString& applicationDirectory);

// 0 when the file is missing or unreadable (with an events line), otherwise the kind its header
// states: 1 files-and-folders, 2 drive image. Files of version 3 or less are files-and-folders jobs.
// Messages are translated through `translator` when given (workers pass their job).
int GetJobFileKind(const QString& fileName, const TJob* translator = nullptr);

} // namespace morvane
