/*
 * Carries out the operations on backup jobs: creating, importing, duplicating, renaming,
 * scheduling and removing them. Input is checked first and refusals come back as result values
 * with a message, not as exceptions. An operation that adds a job saves its job file before it
 * appends the job to the catalogue and saves the jobs list, so a failed job file leaves the
 * catalogue as it was. Renaming runs in three calls: CheckRename judges the name, ChangeName moves
 * the files, and FinishRename changes the job and the list.
 */
#include "core/job_commands.h"

#include "core/job_import.h"
#include "core/source_rules.h"
#include "engine/backup_layout.h"
#include "engine/backup_run.h"
#include "engine/job_folder_owner.h"
#include "formats/events_log.h"
#include "i18n/translation.h"
#include "image/drive_image_run.h"
#include "jobs/job_file.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "storage/file_operation.h"
#include "storage/storage_connection.h"
#include "storage/storage_fs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <algorithm>

namespace morvane {

namespace {

// The source entries: a folder as its absolute path + "/*", a file as its absolute path; the first
// path that does not exist, or empty.
QString AddSourceEntries(const QStringList& paths, QStringList& entries) {
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            return path;
        const QString absolute = QDir::cleanPath(info.absoluteFilePath());
        entries.append(info.isDir() ? JoinPath(absolute, QStringLiteral("*")) : absolute);
    }
    return QString();
}

QString JobFileNotSavedText(const QString& jobFile) {
    return Translate(QStringLiteral("Unable to save the job file:")) + u' ' + jobFile;
}

QString RemoveBackupsFailureMessage() {
    return Translate(QStringLiteral("Unable to remove the backup folder.")) + QStringLiteral("\r\n\r\n") +
           Translate(QStringLiteral("Make sure the storage device is connected. Then remove it manually"));
}

} // namespace

TJobNameResult CheckJobName(const TJobsCatalogue& catalogue, const QString& typed) {
    TJobNameResult result;
    result.Check = catalogue.CheckNewName(typed, &result.Name);
    switch (result.Check) {
    // An empty name gets no message although it is no valid name, so callers must look at Check
    // and not at the text.
    case TJobNameCheck::Ok:
    case TJobNameCheck::Empty:
        break;
    case TJobNameCheck::ForbiddenSymbols:
        result.Message = Translate(QStringLiteral("The following symbols are not allowed in the title:")) +
                         QStringLiteral("\r\n\r\n") + TJobsCatalogue::ForbiddenNameSymbols;
        break;
    case TJobNameCheck::TooLong:
        result.Message =
            FormatText(Translate(QStringLiteral("The name is too long. A job name may have at most "
                                                "%s bytes; a letter other than A-Z takes two or more.")),
                       {QString::number(TJobsCatalogue::MaxNameBytes)});
        break;
    case TJobNameCheck::Taken:
        // The message quotes the text as typed, not the name that CheckNewName returned.
        result.Message = FormatText(
            Translate(QStringLiteral("Job \"%s\" already exists. Please specify another name.")), {typed});
        break;
    }
    return result;
}

TJob* FindJobByName(const TJobsCatalogue& catalogue, const QString& name) {
    // The exact spelling wins; the wider lookup is used only when there is none. The pointer
    // refers to the catalogue's own job, not to a copy.
    int index = catalogue.IndexOfExactName(name);
    if (index < 0)
        index = catalogue.IndexOfName(name);
    return index >= 0 ? &catalogue.At(index) : nullptr;
}

QString JobNotFoundMessage(const QString& name) {
    return FormatText(Translate(QStringLiteral("Job \"%s\" is not found.")), {name});
}

bool IsValidCopyCount(int count) {
    // Zero is accepted; only negative counts are out of range.
    return count >= 0;
}

TNewJobFill FillNewJob(TJobSettings& common, TFilesAndFoldersSettings& specific,
                       const TNewFilesJobSettings& settings) {
    // Settings that were not given leave the job's present values alone. The type has to be
    // settled here because the subfolder choice below reads it, whether it was given or is the
    // default. A problem found later returns with these changes already made, so the caller must
    // drop the half-filled job.
    if (settings.BackupType)
        specific.Backup.BackupType = *settings.BackupType;
    if (settings.FullBackupEveryCopies) {
        if (!IsValidCopyCount(*settings.FullBackupEveryCopies))
            return {TNewJobProblem::FullEveryOutOfRange, {}};
        specific.Backup.PerformFullBackup_EveryCopies = *settings.FullBackupEveryCopies;
    }
    if (settings.FullCopiesToKeep) {
        if (!IsValidCopyCount(*settings.FullCopiesToKeep))
            return {TNewJobProblem::KeepOutOfRange, {}};
        specific.Backup.NumberFullCopiesToKeep = *settings.FullCopiesToKeep;
    }
    specific.Backup.RemoveOldBackupsBeforeStartingNewBackup = settings.RemoveOldBackupsFirst;
    // A mirror is one folder brought up to date; the other types add a folder per backup.
    common.NewSubfolderForEachBackup = specific.Backup.BackupType != btSync;

    if (const QString missing = AddSourceEntries(settings.Sources, specific.Sources.List); !missing.isEmpty())
        return {TNewJobProblem::SourceMissing, missing};
    // Runs once all entries are in the list, because names are compared across all the sources.
    // The text returned describes the clash and travels on as the problem's detail.
    if (const QString pair = GetDuplicatedNamesOfFoldersOrFiles(specific.Sources.List); !pair.isEmpty())
        return {TNewJobProblem::DuplicatedSources, pair};
    if (settings.FilterType != ftNoFilters) {
        // The normalised text is both what gets checked and what gets stored, so the job never
        // holds a form that was not checked. Without a filter, the extensions given are ignored.
        const QString text = NormalizeExtensionsText(settings.Extensions);
        switch (CheckExtensionsText(text)) {
        case TExtensionsCheck::Ok:
            break;
        case TExtensionsCheck::Empty:
            return {TNewJobProblem::ExtensionsEmpty, {}};
        case TExtensionsCheck::ForbiddenCharacters:
            return {TNewJobProblem::ExtensionsForbidden, {}};
        }
        specific.Sources.FilterType = settings.FilterType;
        specific.Sources.Extensions = text;
    }
    const QString& dest = settings.Destination;
    // A network path is kept exactly as given. Other paths are made absolute against the current
    // directory, so that the job does not depend on where it is started later: "../store" given in
    // /home/u becomes "/home/store".
    common.DestinationType = IsNetworkPath(dest) ? dtNetwork : dtExternalDevice;
    common.DestinationPath =
        common.DestinationType == dtNetwork ? dest : QDir::cleanPath(QFileInfo(dest).absoluteFilePath());
    common.NetworkUsername = settings.NetworkUser;
    common.NetworkPassword = settings.NetworkPassword;
    return {};
}

TNewJobFill FillNewJob(TJob_FilesAndFolders& job, const TNewFilesJobSettings& settings) {
    return FillNewJob(job.Settings, job.Specific, settings);
}

QString NewJobProblemMessage(const TNewJobFill& fill) {
    switch (fill.Problem) {
    // Count problems give an empty text just as None does, so a caller has to tell them apart by
    // Problem and word the message itself.
    case TNewJobProblem::None:
    case TNewJobProblem::FullEveryOutOfRange:
    case TNewJobProblem::KeepOutOfRange:
        return QString();
    case TNewJobProblem::SourceMissing:
        return QStringLiteral("The source does not exist: ") + fill.Detail;
    case TNewJobProblem::DuplicatedSources:
        return DuplicatedNamesMessage(fill.Detail);
    case TNewJobProblem::ExtensionsEmpty:
        return ExtensionsCheckMessage(TExtensionsCheck::Empty);
    case TNewJobProblem::ExtensionsForbidden:
        return ExtensionsCheckMessage(TExtensionsCheck::ForbiddenCharacters);
    }
    return QString();
}

bool SaveJobsListOrLog(const TJobsCatalogue& catalogue) {
    if (catalogue.SaveJobsList())
        return true;
    // A failure is logged here once, so callers only have to turn the false into their outcome.
    AddToEventsLog(Translate(QStringLiteral("Error: unable to save the jobs list:")) +
                   catalogue.JobsListFile());
    return false;
}

TJobCommandResult CreateFilesJob(TJobsCatalogue& catalogue, const QString& name, const QString& typed,
                                 const TNewFilesJobSettings& settings) {
    // The job belongs to this function until Append, so each refusal before that simply discards
    // it, along with the settings filled in so far. The name is used as passed: checking it is up
    // to the caller.
    auto job = std::make_unique<TJob_FilesAndFolders>(name);
    if (const TNewJobFill fill = FillNewJob(*job, settings); fill.Problem != TNewJobProblem::None)
        return {TJobCommandOutcome::Refused, NewJobProblemMessage(fill), {}, nullptr};
    // Only a destination on a device can be compared with the source paths. A destination equal to
    // a source is refused, while one inside a source is merely logged and the job is still
    // created.
    if (job->Settings.DestinationType == dtExternalDevice) {
        const TDestinationOverlap overlap =
            CheckDestinationAgainstSources(job->Specific.Sources.List, job->Settings.DestinationPath);
        if (overlap.Overlap == TDestinationOverlap::Kind::SameAsSource)
            return {TJobCommandOutcome::Refused, DestinationOverlapMessage(overlap), {}, nullptr};
        if (overlap.Overlap == TDestinationOverlap::Kind::InsideSource)
            AddToEventsLog(DestinationOverlapMessage(overlap));
    }
    const QString jobFile = catalogue.JobFilePath(name);
    if (!job->SaveLocalJobFile(jobFile))
        return {TJobCommandOutcome::JobFileNotSaved, JobFileNotSavedText(jobFile), {}, nullptr};
    // From here on the job stays in the catalogue even if the list cannot be saved. The outcome
    // then says so, and the result still points to the new job.
    TJob& added = catalogue.Append(std::move(job));
    const bool saved = SaveJobsListOrLog(catalogue);
    AddToEventsLog(FormatText(Translate(QStringLiteral("Created new job: \"%s\".")), {typed}));
    return {saved ? TJobCommandOutcome::Done : TJobCommandOutcome::JobsListNotSaved, {}, {}, &added};
}

std::optional<QString> JobNameOfStorageCopy(const QString& path) {
    // A file name "Photos.bmj" gives "Photos". A bare ".bmj" is four characters long and is
    // refused, as chopping it would leave an empty job name.
    const QString fileName = ExtractFileName(path);
    // The previous copy beside a storage copy is no job of its own: the storage copy falls back to it.
    if (!path.contains(QStringLiteral(".bmj")) || fileName.size() <= 4 ||
        fileName.endsWith(PreviousJobCopyExtension))
        return std::nullopt;
    return fileName.chopped(4);
}

QString StorageCopyNameProblem(const QString& typed) {
    // trimmed() strips all white space at the ends, so a tab there is refused just like a space.
    if (typed == typed.trimmed())
        return {};
    return FormatText(Translate(QStringLiteral("The job name \"%s\" begins or ends with a space. Rename the "
                                               "job file and its folder on the storage, then import it.")),
                      {typed});
}

TJobCommandResult ImportStorageCopy(TJobsCatalogue& catalogue, const QString& path, const QString& name,
                                    const QString& networkUser, const QString& networkPassword,
                                    const TRunContext& context) {
    return AddImportedJob(catalogue, ImportJobFromStorage(path, name, networkUser, networkPassword, context),
                          name);
}

TJobCommandResult AddImportedJob(TJobsCatalogue& catalogue, TImportedJob imported, const QString& name) {
    // No job means that the import failed. The import's log goes along with every outcome, so that
    // the caller can show what happened in either case.
    if (!imported.Job)
        return {TJobCommandOutcome::Failed, imported.Failure, imported.Log, nullptr};
    // Without its job file the job would be gone at the next start while the list still named it.
    const QString jobFile = catalogue.JobFilePath(name);
    if (!SaveLocalJobFile(*imported.Job, jobFile))
        return {TJobCommandOutcome::JobFileNotSaved, JobFileNotSavedText(jobFile), imported.Log, nullptr};
    AddToEventsLog(FormatText(Translate(QStringLiteral("Job is open: \"%s\".")), {name}));
    // Only the job is moved out; the log in the same structure is still needed for the result
    // below.
    TJob& added = catalogue.Append(std::move(imported.Job));
    const bool saved = SaveJobsListOrLog(catalogue);
    return {
        saved ? TJobCommandOutcome::Done : TJobCommandOutcome::JobsListNotSaved, {}, imported.Log, &added};
}

namespace {

// True when the storage is reachable and holds neither the job's folder nor its storage copy.
bool NothingOnStorage(TJob& job, const TRunContext& context) {
    job.TakeRunContext(context);
    const TConnectResult connection = ConnectToStorage(job);
    bool absent = false;
    if (connection.Connected && !connection.JobFolder.isEmpty()) {
        const TOwnerCheck owner = CheckJobFolderOwner(job, connection.JobFolder);
        // An owner check that ended in a problem does not count as absent. RemoveBackupFolder then
        // goes on to the real removal, which can report its own failure, instead of claiming that
        // there was nothing to remove.
        absent = owner.Problem.isEmpty() && owner.Owner == TFolderOwner::Absent;
    }
    // Runs on every path, after a failed connection as well.
    DisconnectFromStorage(job);
    return absent;
}

} // namespace

bool RemoveBackupFolder(TJob& job, const TRunContext& context) {
    // A null pointer here is taken to mean a drive-image job. The static_cast below relies on
    // there being just these two kinds, so a third kind of job needs a branch of its own.
    auto* files = dynamic_cast<TJob_FilesAndFolders*>(&job);
    // A job that never wrote to the storage leaves nothing to remove there; that is no failure.
    if (files && NothingOnStorage(job, context))
        return true;
    // A drive-image job's images go through the imaging tool, with this program's rights.
    const bool removed =
        files ? RemoveBackups(*files, context) : RemoveBackups(static_cast<TJob_DriveImage&>(job), context);
    if (removed)
        AddToEventsLog(job.TranslateForCurrentThread(
            QStringLiteral("The backup folder has been removed successfully on the storage device.")));
    return removed;
}

TJobCommandResult RemoveJobRecord(TJobsCatalogue& catalogue, TJob& job, bool folderRemoved) {
    // Copied because the name is still needed around Take, after which `job` must not be relied
    // on.
    const QString name = job.JobName;
    const QString jobFile = catalogue.JobFilePath(name);
    // A job file that cannot be deleted is only logged; the job leaves the catalogue all the same.
    if (FileExists(jobFile) && !QFile::remove(jobFile))
        AddToEventsLog(Translate(QStringLiteral("Error: unable to remove the file:")) + u' ' + jobFile);
    // A later job of the same name has completed nothing yet.
    QFile::remove(CompletedBackupMarkPath(QFileInfo(jobFile).path(), name));
    catalogue.Take(catalogue.IndexOfExactName(name));
    const bool saved = SaveJobsListOrLog(catalogue);
    if (saved)
        AddToEventsLog(Translate(QStringLiteral("Job is removed.")));
    // Checked last and ahead of the list's outcome: the record is already gone by now, so Failed
    // here means that the backups remain, not that the job does.
    if (!folderRemoved)
        return {TJobCommandOutcome::Failed, RemoveBackupsFailureMessage(), {}, nullptr};
    return {saved ? TJobCommandOutcome::Done : TJobCommandOutcome::JobsListNotSaved, {}, {}, nullptr};
}

TJobCommandResult RemoveJobFromCatalogue(TJobsCatalogue& catalogue, TJob& job, bool withBackups,
                                         const TRunContext& context) {
    // Without `withBackups` the test stops early and the storage is not contacted. Otherwise the
    // folder is removed before RemoveJobRecord starts, while the job and its settings still exist.
    return RemoveJobRecord(catalogue, job, !withBackups || RemoveBackupFolder(job, context));
}

QString NextDuplicateName(const TJobsCatalogue& catalogue, const QString& name) {
    const QString marker = Translate(QStringLiteral("Duplicated"));
    QString proposed = name + QStringLiteral(" (") + marker + u')';
    // With the marker "Duplicated", a job "Photos" is offered "Photos (Duplicated)", then "Photos
    // (Duplicated 2)", "Photos (Duplicated 3)" and so on until a name is free.
    for (int number = 2; catalogue.IndexOfName(proposed) >= 0; ++number)
        proposed = name + QStringLiteral(" (") + marker + u' ' + QString::number(number) + u')';
    return proposed;
}

TJobCommandResult DuplicateJob(TJobsCatalogue& catalogue, const TJob& source, const QString& name,
                               const QString& typed) {
    std::unique_ptr<TJob> job;
    // The copy has to be built as the same kind as the source, because the specific settings
    // differ by type. As in RemoveBackupFolder, whatever is no files job is treated as a
    // drive-image job.
    if (const auto* files = dynamic_cast<const TJob_FilesAndFolders*>(&source)) {
        auto copy = std::make_unique<TJob_FilesAndFolders>(name);
        copy->Specific = files->Specific;
        job = std::move(copy);
    } else {
        const auto& image = static_cast<const TJob_DriveImage&>(source);
        auto copy = std::make_unique<TJob_DriveImage>(name);
        copy->Specific = image.Specific;
        job = std::move(copy);
    }
    // Takes over all the common settings, including the destination and the schedule. Of the run
    // state only CanPause is carried over, so the copy does not inherit the source's last result.
    job->Settings = source.Settings;
    job->Run.CanPause = source.Run.CanPause.load();
    const QString jobFile = catalogue.JobFilePath(name);
    if (!SaveLocalJobFile(*job, jobFile))
        return {TJobCommandOutcome::JobFileNotSaved, JobFileNotSavedText(jobFile), {}, nullptr};
    TJob& added = catalogue.Append(std::move(job));
    const bool saved = SaveJobsListOrLog(catalogue);
    AddToEventsLog(FormatText(Translate(QStringLiteral("Created new job: \"%s\".")), {typed}));
    return {saved ? TJobCommandOutcome::Done : TJobCommandOutcome::JobsListNotSaved, {}, {}, &added};
}

// A result with neither Proceed nor a message means that there is nothing to do: the name is empty
// or unchanged.
TRenameCheck CheckRename(const TJobsCatalogue& catalogue, const TJob& job, const QString& typed) {
    TRenameCheck result;
    const TJobNameCheck check = catalogue.CheckNewName(typed, &result.Name);
    if (check == TJobNameCheck::Empty)
        return result;
    if (check == TJobNameCheck::ForbiddenSymbols || check == TJobNameCheck::TooLong) {
        result.Message = CheckJobName(catalogue, typed).Message;
        return result;
    }
    // Must come before the test for a taken name, since the catalogue finds the job itself under
    // its present name. For a job "Photos", typing "Photos" ends here silently, while "photos"
    // goes on and is reported as taken.
    if (result.Name == job.JobName)
        return result;
    // The job's own name in other letter case counts as taken: the files of both names would be one
    // on a storage that ignores case.
    if (check == TJobNameCheck::Taken) {
        result.Message = FormatText(
            Translate(QStringLiteral("Job \"%s\" already exists. Please specify another name.")), {typed});
        return result;
    }
    result.Proceed = true;
    return result;
}

namespace {

void AddRenameLine(const TJob& job, TRenameSteps& steps, bool done, const QString& from, const QString& to) {
    // The text is translated before the paths are filled in, so the translation is looked up by a
    // fixed phrase.
    const QString text = done ? QStringLiteral("Renamed: %s -> %s") : QStringLiteral("Not renamed: %s -> %s");
    steps.Lines.append(FormatText(job.TranslateForCurrentThread(text), {from, to}));
}

// The previous storage copy goes with the storage copy when there is one; the job keeps its new name
// either way, as the storage copy it falls back from has it.
void RenamePreviousCopy(TJob& job, TRenameSteps& steps, const QString& oldFolder, const QString& newFolder) {
    const QString oldCopy = oldFolder + PreviousJobCopyExtension;
    const QString newCopy = newFolder + PreviousJobCopyExtension;
    try {
        TStorageAccess storage(job);
        // Having no previous copy is normal and adds no line to the report.
        if (!storage.For(oldCopy).Stat(oldCopy).Exists)
            return;
    } catch (const TStorageError&) {
        // The rename below says what the storage says.
    }
    // FileOperation takes the new path first and the old one second when renaming.
    const bool done = FileOperation(job, atRenameRemoteFile, newCopy, oldCopy, 0, false) == orSuccess;
    AddRenameLine(job, steps, done, oldCopy, newCopy);
}

// The backup folder and the storage copy beside it; false when the job must keep its old name. A job
// that never ran here (`ran` false) has something there only when it was imported with its folder:
// the folder is renamed then, and an unreachable storage or a folder of somebody else's is left alone.
bool RenameOnStorage(TJob& job, const QString& newName, bool ran, TRenameSteps& steps) {
    const TConnectResult connection = ConnectToStorage(job);
    if (!connection.Connected || connection.JobFolder.isEmpty()) {
        // A job without a finished run may be renamed while its storage is out of reach; true lets
        // ChangeName go on with the local files. A job that has run is stopped instead, as its
        // backups would stay under the old name.
        if (!ran) {
            DisconnectFromStorage(job);
            return true;
        }
        AddToEventsLog(connection.Error);
        steps.Lines.append(connection.Error);
        return false;
    }
    const QString oldFolder = connection.JobFolder;
    // Nothing of the job there (it never ran here, or its runs never reached the storage): only the
    // local files change. A folder whose owner could not be learnt is not taken for absent.
    const TOwnerCheck owner = CheckJobFolderOwner(job, oldFolder);
    const bool absent = owner.Problem.isEmpty() && owner.Owner == TFolderOwner::Absent;
    // A job that never ran passes over a folder that is not its own. For a job that did run, such
    // a folder is not passed over but goes to the ownership check below, which can stop the
    // rename.
    if (absent || (!ran && owner.Owner != TFolderOwner::Ours)) {
        DisconnectFromStorage(job);
        return true;
    }
    // Set before the attempt, so it is also true when the rename is refused or fails.
    steps.StorageTouched = true;
    const QString newFolder = JoinPath(job.Settings.DestinationPath, newName);
    bool renamed = false;
    if (const QString refusal = RefuseForeignJobFolder(job, oldFolder); !refusal.isEmpty()) {
        const QString line = job.TranslateForCurrentThread(QStringLiteral("ERROR:")) + u' ' + refusal;
        AddToEventsLog(line);
        steps.Lines.append(line);
    } else {
        // The folder goes first and the storage copy beside it second; the copy is not tried if
        // the folder could not be renamed.
        steps.StorageFolder =
            FileOperation(job, atRenameRemoteFolder, newFolder, oldFolder, 0, false) == orSuccess;
        AddRenameLine(job, steps, steps.StorageFolder, oldFolder, newFolder);
        if (steps.StorageFolder) {
            const QString oldCopy = oldFolder + JobCopyExtension;
            const QString newCopy = newFolder + JobCopyExtension;
            steps.StorageCopy =
                FileOperation(job, atRenameRemoteFile, newCopy, oldCopy, 0, false) == orSuccess;
            AddRenameLine(job, steps, steps.StorageCopy, oldCopy, newCopy);
            // The job keeps its old name now: its folder must keep it too, or the next backup would
            // start a new chain beside the renamed one.
            if (!steps.StorageCopy &&
                FileOperation(job, atRenameRemoteFolder, oldFolder, newFolder, 0, false) == orSuccess) {
                // Cleared only once the folder is back under its old name. If the way back fails
                // too, the flag stays true although this function returns false.
                steps.StorageFolder = false;
                AddRenameLine(job, steps, true, newFolder, oldFolder);
            }
            // The storage copy decides the result, as the folder must already have been renamed to
            // get here.
            renamed = steps.StorageCopy;
            if (renamed)
                RenamePreviousCopy(job, steps, oldFolder, newFolder);
        }
    }
    DisconnectFromStorage(job);
    return renamed;
}

} // namespace

// Works from the storage inwards: backup folder, then log folder, then local job file. When the
// storage step returns false, nothing local is touched. The job object keeps its old name
// throughout, because FinishRename changes it only after the job file has been renamed.
TRenameSteps ChangeName(TJob& job, const QString& newName, const QString& jobFilesDirectory) {
    TRenameSteps steps;
    const QString oldName = job.JobName;
    // An end time of 0 is read as a job that has never finished a run.
    const bool ran = job.Run.LastResult.EndTime.load() != 0;
    job.Run.Operation = joRename;
    const bool storageRenamed = RenameOnStorage(job, newName, ran, steps);
    if (storageRenamed) {
        const QString logs = job.JobOptions.Logging.PathForLogFiles;
        const QString oldLogs = JoinPath(logs, oldName);
        const QString newLogs = JoinPath(logs, newName);
        // A job without a log folder adds no line, and a failed log rename is reported but does
        // not stop the job file's rename.
        if (QFileInfo(oldLogs).isDir()) {
            steps.LogFolder = QDir().rename(oldLogs, newLogs);
            AddRenameLine(job, steps, steps.LogFolder, oldLogs, newLogs);
        }
    }
    if (storageRenamed) {
        const QString oldFile = LocalJobFilePath(jobFilesDirectory, oldName);
        const QString newFile = LocalJobFilePath(jobFilesDirectory, newName);
        // QFile::rename does not overwrite, so a leftover file under the new name has to go first.
        if (QFile::exists(newFile))
            QFile::remove(newFile);
        steps.JobFile = QFile::rename(oldFile, newFile);
        if (steps.JobFile) {
            // The completion mark follows the job file, and a leftover one under the new name is
            // removed first for the same reason. If the old name has no mark, the second call
            // fails quietly and the new name is left without one.
            QFile::remove(CompletedBackupMarkPath(jobFilesDirectory, newName));
            QFile::rename(CompletedBackupMarkPath(jobFilesDirectory, oldName),
                          CompletedBackupMarkPath(jobFilesDirectory, newName));
        }
        AddRenameLine(job, steps, steps.JobFile, oldFile, newFile);
        if (!steps.JobFile)
            AddToEventsLog(FormatText(
                job.TranslateForCurrentThread(
                    QStringLiteral("Unable to rename the file \"%s\" to \"%s\" in directory: %s")),
                {oldName + QStringLiteral(".qkd"), newName + QStringLiteral(".qkd"), jobFilesDirectory}));
    }
    return steps;
}

TJobCommandResult FinishRename(TJobsCatalogue& catalogue, TJob& job, const QString& newName,
                               const TRenameSteps& steps) {
    // The job file alone decides success. ChangeName attempts it only after the storage step has
    // agreed, so false also covers a storage that refused.
    if (!steps.JobFile)
        return {TJobCommandOutcome::Failed,
                Translate(QStringLiteral(
                    "Unable to rename the job. Please learn last error messages in the Events log.")),
                steps.Lines, &job};
    const QString oldName = job.JobName;
    // The name has to change before the list is saved, and the old one is copied beforehand for
    // the log message.
    job.JobName = newName;
    const bool saved = SaveJobsListOrLog(catalogue);
    AddToEventsLog(
        FormatText(Translate(QStringLiteral("Job \"%s\" is renamed to \"%s\".")), {oldName, newName}));
    return {saved ? TJobCommandOutcome::Done : TJobCommandOutcome::JobsListNotSaved, {}, steps.Lines, &job};
}

std::optional<QString> ScheduleTimeEntry(const QString& text) {
    // Seconds are optional: "7:05" fails the first format, matches the second and comes back as
    // "07:05:00". "24:00" fits neither and gives nothing.
    QTime time = QTime::fromString(text.trimmed(), QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(text.trimmed(), QStringLiteral("H:mm"));
    if (!time.isValid())
        return std::nullopt;
    return time.toString(QStringLiteral("hh:mm:ss"));
}

TScheduleResult BuildSchedule(const TSchedulingSettings& current, const TScheduleRequest& request) {
    TScheduleResult result;
    // Works on a copy and makes its first change only after the last check that can fail in the
    // chosen branch. With a problem set, the schedule returned still equals the current one.
    result.Schedule = current;
    TSchedulingSettings& schedule = result.Schedule;
    if (request.Type == TScheduleRequest::Kind::Off) {
        // Switching off leaves the stored days and times in place.
        schedule.SchedulingType = stDisabled;
        return result;
    }
    if (request.Times.isEmpty()) {
        result.Problem = TScheduleProblem::NoTimes;
        return result;
    }
    QStringList table;
    for (const QString& text : request.Times) {
        const std::optional<QString> entry = ScheduleTimeEntry(text);
        if (!entry) {
            result.Problem = TScheduleProblem::TimeInvalid;
            result.Detail = text;
            return result;
        }
        // Compares the normalised entries, so "7:00" and "07:00:00" count as the same time. The
        // detail then holds the normalised form, whereas an invalid time is reported as typed.
        if (table.contains(*entry)) {
            result.Problem = TScheduleProblem::TimeRepeated;
            result.Detail = *entry;
            return result;
        }
        table.append(*entry);
    }
    std::sort(table.begin(), table.end()); // fixed-width digits sort as times
    if (request.Type == TScheduleRequest::Kind::DaysOfWeek) {
        schedule.DaysOfWeek = request.Weekdays;
        schedule.SchedulingType = stDaysOfWeek;
    } else {
        std::array<bool, 31> days{};
        for (const int day : request.MonthDays) {
            if (day < 1 || day > 31) {
                result.Problem = TScheduleProblem::MonthDayOutOfRange;
                return result;
            }
            // Day 1 is stored at index 0 and day 31 at index 30, which is why the range check has
            // to come first. A day listed twice does no harm.
            days[day - 1] = true;
        }
        schedule.DaysOfMonth = days;
        schedule.SchedulingType = stDaysOfMonth;
    }
    schedule.TimeTable = table;
    schedule.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = request.CatchUp;
    schedule.ShutdownPCInTheEnd = request.Shutdown;
    return result;
}

TJobCommandResult SaveJobSchedule(const TJobsCatalogue& catalogue, TJob& job, TSchedulingSettings schedule) {
    // The schedule is passed by value so that it can be stamped without changing the caller's
    // copy.
    schedule.LastModificationDateTime = Now();
    // The job in memory takes the schedule before the file is written, because saving works from
    // the job. It keeps the new schedule even when the outcome is JobFileNotSaved.
    job.Settings.Scheduling = schedule;
    const QString jobFile = catalogue.JobFilePath(job.JobName);
    if (!SaveLocalJobFile(job, jobFile))
        return {TJobCommandOutcome::JobFileNotSaved, JobFileNotSavedText(jobFile), {}, &job};
    return {TJobCommandOutcome::Done, {}, {}, &job};
}

} // namespace morvane
