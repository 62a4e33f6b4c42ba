/*
 * Turns the job file stored beside a backup into a job object of the right kind. Reading copies
 * that file into a private temporary folder through a short-lived carrier job, loads it, and tries
 * the previous copy when the first gives no job. A files-and-folders job is then pointed at the
 * place it was found in, and a second step claims its backup folder. Both steps work on one
 * result, which gathers the storage log lines and ends with either a job or a failure text.
 */
#include "core/job_import.h"

#include "engine/backup_layout.h"
#include "engine/job_folder_owner.h"
#include "formats/events_log.h"
#include "i18n/translation.h"
#include "jobs/job_file.h"
#include "jobs/run_log.h"
#include "platform/paths.h"
#include "storage/file_operation.h"
#include "storage/storage_fs.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace morvane {

namespace {

// Reads the copied storage copy into a new job of its kind; nullptr when it is damaged.
std::unique_ptr<TJob> LoadImportedJob(const QString& name, const QString& copy, int kind) {
    try {
        // Kind 1 is files and folders and any other value is read as a drive image, so the caller
        // has to filter out 0 first, as FetchImportedJob does.
        if (kind == 1) {
            auto job = std::make_unique<TJob_FilesAndFolders>(name);
            TBackupChainState scratch;
            job->LoadRemoteJobFile(copy, true, scratch);
            return job;
        }
        auto job = std::make_unique<TJob_DriveImage>(name);
        job->LoadRemoteJobFile(copy, true);
        return job;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The job folder a storage copy belongs to: the copy's path without its extension.
QString JobFolderOf(const QString& storageCopyPath) {
    const QString path =
        IsNetworkPath(storageCopyPath) ? storageCopyPath : QFileInfo(storageCopyPath).absoluteFilePath();
    // The extension is cut by length alone, so the path has to end in it: D:/Backups/Docs.bmj
    // gives D:/Backups/Docs.
    return path.chopped(JobCopyExtension.size());
}

// The folder the storage copy lies in: the destination of the job's backups.
QString DestinationOf(const QString& storageCopyPath) {
    const QString folder = JobFolderOf(storageCopyPath);
    const qsizetype separator = std::max(folder.lastIndexOf(u'/'), folder.lastIndexOf(u'\\'));
    // A job folder directly under the root, such as /Docs, has its separator at 0; left(1) keeps
    // the "/" where left(0) would give an empty destination.
    return separator <= 0 ? folder.left(1) : folder.left(separator);
}

// Copies a storage copy into `copy` and reads the job it describes; nullptr when it cannot be read.
std::unique_ptr<TJob> FetchImportedJob(TJob& carrier, const QString& stored, const QString& copy,
                                       const QString& name, bool logError) {
    // Both tries of ReadJobFromStorage use this same path, so what the first one left has to go
    // before the second one writes.
    QFile::remove(copy);
    const bool copied =
        FileOperation(carrier, atCopyFromRemoteToLocalFile, copy, stored, 0, logError) == orSuccess;
    const int kind = copied ? GetJobFileKind(copy) : 0;
    return kind != 0 ? LoadImportedJob(name, copy, kind) : nullptr;
}

void SayPreviousCopyUsed(TJob& carrier, const QString& previous) {
    // clang-format off
    const QString text = Translate(QStringLiteral("The job file on the storage cannot be read, so its previous copy is used:")) + u' ' + previous;
    // clang-format on
    AddWarningToRunLog(carrier, text);
    AddToEventsLog(u'"' + carrier.JobName + QStringLiteral("\": ") + text);
}

void PointAtImportLocation(TJob& job, const QString& storageCopyPath, const QString& networkUser,
                           const QString& networkPassword) {
    const bool network = IsNetworkPath(storageCopyPath);
    job.Settings.DestinationType = network ? dtNetwork : dtExternalDevice;
    job.Settings.DestinationPath = DestinationOf(storageCopyPath);
    // Trimming serves only the test; the name is stored as given. With a blank name, a job on a
    // share keeps the credentials the load left in it, while one on a local folder has them
    // cleared.
    if (!networkUser.trimmed().isEmpty()) {
        job.Settings.NetworkUsername = networkUser;
        job.Settings.NetworkPassword = networkPassword;
    } else if (!network) {
        job.Settings.NetworkUsername.clear();
        job.Settings.NetworkPassword.clear();
    }
}

} // namespace

TImportedJob ReadJobFromStorage(const QString& storageCopyPath, const QString& name,
                                const QString& networkUser, const QString& networkPassword,
                                const TRunContext& context) {
    TImportedJob imported;
    // A plain job carries the copy through a temporary folder of its own: a job of this name may exist
    // elsewhere, and its temporary files are not ours to touch.
    TJob_FilesAndFolders carrier(name);
    carrier.TakeRunContext(context);
    carrier.Settings.NetworkUsername = networkUser;
    carrier.Settings.NetworkPassword = networkPassword;
    // Without a temporary folder both reads are skipped and the null job becomes the failure
    // below. The folder object lives only in this block, so the copy has to be loaded before it
    // ends.
    if (const std::unique_ptr<QTemporaryDir> temp = MakePrivateTempFolder(carrier)) {
        const QString copy = JoinPath(temp->path(), name + JobCopyExtension);
        imported.Job = FetchImportedJob(carrier, storageCopyPath, copy, name, true);
        // The copy a storage copy replaced lies beside it and describes the same job.
        const QString previous = JobFolderOf(storageCopyPath) + PreviousJobCopyExtension;
        if (!imported.Job) {
            imported.Job = FetchImportedJob(carrier, previous, copy, name, false);
            if (imported.Job)
                SayPreviousCopyUsed(carrier, previous);
        }
    }
    // Taken before the test for a job, so a failed import returns its lines too, and after the
    // fallback, so that its warning can be among them.
    imported.Log = carrier.Run.LastResult.Log;
    if (!imported.Job) {
        imported.Failure = Translate(QStringLiteral("Unable to open the job file from the backup storage."));
        return imported;
    }
    if (imported.Job->JobKind() == TJob::Kind::FilesAndFolders)
        PointAtImportLocation(*imported.Job, storageCopyPath, networkUser, networkPassword);
    return imported;
}

QString ImportedJobSummary(const TJob& job) {
    QStringList lines{Translate(QStringLiteral("Sources:"))};
    if (const auto* files = dynamic_cast<const TJob_FilesAndFolders*>(&job)) {
        for (const QString& source : files->Specific.Sources.List)
            lines << QStringLiteral("  ") +
                         (source.endsWith(QStringLiteral("/*")) ? source.chopped(2) : source);
    } else if (const auto* image = dynamic_cast<const TJob_DriveImage*>(&job)) {
        for (const QString& drive : image->Specific.SourceDrivesList)
            lines << QStringLiteral("  ") + drive;
    }
    lines << Translate(QStringLiteral("Destination:")) + u' ' + job.Settings.DestinationPath;
    return lines.join(u'\n');
}

void TakeOverImportedJob(TImportedJob& imported, const QString& storageCopyPath, const TRunContext& context) {
    // A null job keeps the Failure set by the reading step, and a drive image job stays as it was
    // read.
    if (!imported.Job || imported.Job->JobKind() != TJob::Kind::FilesAndFolders)
        return;
    TJob& job = *imported.Job;
    job.TakeRunContext(context);
    const QString jobFolder = JobFolderOf(storageCopyPath);
    const bool takenOver = TakeOverJobFolder(job, jobFolder);
    // The lines are moved before the reset below, because job refers to the object that the reset
    // destroys. Clearing them and the error count keeps the take-over out of the new job's own
    // last result.
    imported.Log += job.Run.LastResult.Log;
    job.Run.LastResult.Log.clear();
    job.Run.LastResult.ErrorsCount = 0;
    if (!takenOver) {
        imported.Job.reset();
        imported.Failure =
            Translate(QStringLiteral("Unable to take over the backup folder on the storage:")) + u' ' +
            jobFolder;
    }
}

TImportedJob ImportJobFromStorage(const QString& storageCopyPath, const QString& name,
                                  const QString& networkUser, const QString& networkPassword,
                                  const TRunContext& context) {
    TImportedJob imported = ReadJobFromStorage(storageCopyPath, name, networkUser, networkPassword, context);
    TakeOverImportedJob(imported, storageCopyPath, context);
    return imported;
}

} // namespace morvane
