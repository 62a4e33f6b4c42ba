#include "engine/restore_run.h"

#include "engine/backup_layout.h"
#include "engine/entry_metadata.h"
#include "engine/job_folder_owner.h"
#include "engine/list_file.h"
#include "engine/storage_names.h"
#include "engine/stored_chain.h"
#include "formats/events_log.h"
#include "formats/file_image.h"
#include "i18n/translation.h"
#include "jobs/job_file.h"
#include "jobs/run_log.h"
#include "platform/date_time.h"
#include "platform/file_metadata.h"
#include "platform/file_names.h"
#include "platform/file_system.h"
#include "platform/local_files.h"
#include "platform/paths.h"
#include "platform/program_state.h"
#include "storage/file_operation.h"
#include "storage/storage_connection.h"
#include "storage/storage_fs.h"
#include "storage/storage_helpers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace morvane {

namespace {

const QString RunSeparator(49, u'-');
const QString FolderSeparator(47, u'-');

QString WithoutLineBreaks(QString text) {
    return text.remove(u'\r').replace(u'\n', u' ');
}

void SaveJobUnlessClosing(TJob_FilesAndFolders& job) {
    if (!Program().ClosingRequested)
        job.SaveLocalJobFile(LocalJobFilePath(job.ApplicationDirectory, job.JobName));
}

// Sets the job's backup type from the stored type marker; an unknown marker leaves it.
void ApplyTypeMarker(TJob_FilesAndFolders& job, const QString& marker) {
    TypeOfMarker(marker, job.Specific.Backup.BackupType);
    job.Settings.NewSubfolderForEachBackup = job.Specific.Backup.BackupType != btSync;
}

// The restore ends before its run: the chooser was cancelled or the mirror is unfinished. No log file.
void EndCancelledBeforeRun(TJob_FilesAndFolders& job) {
    AddToRunLog(job, QStringLiteral("Restore is cancelled."));
    AddToEventsLog(
        FormatText(job.TranslateText(QStringLiteral("\"%s\" restore is cancelled.")), {job.JobName}));
    job.AddEventtoBackupHistory(job.TranslateText(QStringLiteral("Restore is cancelled.")), false);
    job.Run.LastResult.Cancelled = true;
    job.Run.LastResult.EndTime = Now();
    SaveJobUnlessClosing(job);
    job.Run.Status = jsNone;
}

// Shows the points and asks for one; -1 (and the job cancelling) when none is chosen.
int ChooseRestorePoint(TJob_FilesAndFolders& job, IRestoreDialogs& dialogs, const QStringList& names,
                       QString& password) {
    QStringList shown;
    for (const QString& name : names)
        shown.append(ShownRestorePointName(name));
    AddToRunLog(job, QStringLiteral("Choosing the restore point."));
    const std::optional<int> chosen = dialogs.ChooseRestorePoint(shown);
    if (!chosen || *chosen < 0 || *chosen >= shown.size()) {
        job.Run.Status = jsCancelling;
        return -1;
    }
    AddToRunLog(job, QStringLiteral("Chosen restore point:"), shown[*chosen]);
    // Such points come from other installations; what they hold as plain files restores as usual, and
    // each file kept only inside an archive is missing from the point and so ends as an error.
    if (shown[*chosen].contains(u"(ZIP ,") || shown[*chosen].contains(u"(ZIPs ,")) {
        password = dialogs.AskPassword(
            job.TranslateText(QStringLiteral("Enter the Password")),
            FormatText(job.TranslateText(QStringLiteral("Password for ZIP archives of backup %s:")),
                       {job.JobName}));
        AddToRunLog(job, QStringLiteral("This program cannot open ZIP archives: only the files stored "
                                        "as plain files are restored from this restore point."));
    }
    return *chosen;
}

// The four lists of one backup folder, in the order the restore applies them.
struct TRestoreLists {
    TListEntries FilesToDelete;   // "_rrf.qkl"
    TListEntries FoldersToDelete; // "_rrd.qkl"
    TListEntries FoldersToCreate; // "_rd.qkl"
    TListEntries FilesToCopy;     // "_rf.qkl"
};

// A stored link is a small file holding the link's target; one larger than the longest target a
// link can hold is damaged.
constexpr int64_t MaxLinkTargetBytes = 4096;

TListEntries OrdinaryEntries(const QStringList& paths) {
    TListEntries entries;
    entries.reserve(paths.size());
    for (const QString& path : paths)
        entries.append({path, false});
    return entries;
}

// The files of a mirror, as the storage copy of the job file lists them; links are marked in the
// parallel time list.
TListEntries MirrorFiles(const TBackupChainState& chain) {
    TListEntries entries = OrdinaryEntries(chain.PreviousLocalFilesList);
    const QStringList& times = chain.PreviousLocalFilesTimeList;
    for (qsizetype i = 0; i < entries.size() && i < times.size(); ++i)
        entries[i].SymbolicLink = times[i].startsWith(LinkTimePrefix);
    return entries;
}

// The target a stored link holds; false when the stored file cannot be a link (too long, empty, or
// holding a zero byte). Throws TStorageError when it cannot be read.
bool ReadStoredLink(IStorageFileSystem& fs, const QString& stored, QByteArray& target) {
    const std::unique_ptr<IStorageFile> file = fs.OpenForReading(stored);
    if (file->Size() > MaxLinkTargetBytes)
        return false;
    QByteArray text(MaxLinkTargetBytes + 1, Qt::Uninitialized);
    int64_t length = 0;
    while (length < text.size()) {
        const int64_t got = file->Read(text.data() + length, text.size() - length);
        if (got == 0)
            break;
        length += got;
    }
    FinishReading(*file);
    target = text.left(length);
    return length > 0 && length <= MaxLinkTargetBytes && !target.contains('\0');
}

// One restore run on the worker thread: the chain of backup folders up to the chosen point is applied
// to the output folder in order. It works in a temporary folder of its own, so a backup of the job
// running beside it keeps its temporary files.
class TRestoreRun {
public:
    TRestoreRun(TJob_FilesAndFolders& job, const QString& outputPath, const TBackupChainState& chain,
                bool keepPrivileges, TRestoreSelection selection = {})
        : job_(job), output_(outputPath), chain_(chain), selection_(std::move(selection)),
          keepPrivileges_(keepPrivileges) {}

    void Run(int listInd);

private:
    QString T(const QString& english) const { return job_.TranslateText(english); }
    bool Cancelling() const { return job_.Run.Status == jsCancelling; }
    void Cancel() { job_.Run.Status = jsCancelling; }
    void WaitWhilePaused() const;

    void Start();
    bool Connect();
    void DecidePrivileges();
    void RestoreChain(int listInd);
    void RestoreChainUpTo(int listInd);
    void Finish();

    bool RestoreBackupFolder(const QString& folder, bool mirror);
    void ApplyLists(const QString& folder, const TRestoreLists& lists);
    bool LoadListFiles(const QString& folder, TRestoreLists& lists);
    // Keeps the entries that stay inside the folder they are joined to; each other one is refused with
    // an error line and never followed.
    TListEntries SafeEntries(const TListEntries& entries);
    // Looks at an entry of the output folder without following any link on its way. False, with an
    // error line, when a folder on the way is a symbolic link: nothing is ever written through one.
    bool LookAtOutput(TFoldersBelow& output, const QString& entry, TLocalEntry& existing);
    bool LookAtOutput(const QString& root, TFoldersBelow& output, const QString& entry,
                      TLocalEntry& existing);
    // Removes a link standing where a file or folder is restored: it is replaced, never followed.
    // False, with an error line, when it cannot be removed.
    bool RemoveLinkInTheWay(const QString& path);
    void CreateFolders(const TListEntries& entries);
    void CopyFiles(const QString& folder, const TListEntries& entries);
    enum class TCopyOutcome { Copied, Missing, Failed };
    // Copies one stored file to a local path; a file missing from the backup is reported here.
    TCopyOutcome CopyStoredFile(const QString& stored, const QString& path);
    // The target a stored link holds; false, with an error line, when it cannot be had.
    bool ReadLinkTarget(const QString& stored, QByteArray& target);
    // Whether something is at the storage path; true when the storage cannot tell.
    bool StillStored(const QString& stored);
    void RestoreLink(const QString& folder, const QString& entry);
    void DeleteFiles(const TListEntries& entries);
    void DeleteFolders(const TListEntries& entries);
    void FailUnexpectedly(const QString& reason);
    void CollectMetadata(const QString& folder, const TRestoreLists& lists);
    void SettleCopiedFiles();
    void ApplyMetadata();

    // The restore of chosen entries (RestoreSelection and the steps after it): every entry the point holds is
    // known from the lists first, then each chosen one is copied once, from the backup folder that holds it.
    struct TPointItem {
        TMetadataTarget Kind = TMetadataTarget::File;
        QString Holder; // the backup folder that holds a file's or link's bytes
    };
    using TPointItems = QMap<QString, TPointItem>;
    // An entry restored, as the metadata is applied to it at the end.
    struct TRestoredItem {
        QString Root;
        QByteArray Path;
        TMetadataTarget Kind;
        TFileMetadata Metadata;
    };
    void RestoreSelection(int listInd);
    QStringList PointFolders(int listInd);
    bool ReadPointFolder(const QString& folder, bool mirror, TPointItems& point);
    TPointItems ChosenItems(const TPointItems& point);
    std::optional<QString> RootFor(const QString& entry);
    bool UnderSkippedFolder(const QString& entry) const;
    void RestoreChosenFolder(const QString& root, const QString& entry);
    void RestoreChosenFile(const QString& root, const QString& entry, const TPointItem& item);
    bool SameAsStored(const QString& path, const TLocalEntry& existing, const QString& stored,
                      const QString& entry, const QByteArray& linkTarget);
    QString FreeRestoredName(const QString& root, const QString& entry);
    void RememberRestored(const QString& root, const QString& written, const QString& entry,
                          TMetadataTarget kind);
    void ApplyRestoredMetadata();
    QString PointTimeText() const;

    // A file of the backup folder being restored, copied whole, and what the copy left it.
    struct TCopiedFile {
        QString Path;
        TGivenMetadata Given;
    };

    TJob_FilesAndFolders& job_;
    QString output_;
    QString jobFolder_;
    TBackupChainState chain_;
    TRestoreSelection selection_;
    QString pointName_;          // the chosen point's stored name; empty for a mirror
    QStringList skippedFolders_; // chosen folders not restored: nothing below them is either
    std::vector<TRestoredItem> restored_;
    TChainMetadata metadata_;
    std::vector<TCopiedFile> copiedFiles_;
    std::unique_ptr<QTemporaryDir> tempFolder_;
    TDateTime start_ = 0;
    bool keepPrivileges_ = false;
    bool setOwners_ = false;     // owners come back as the backup lists them
    bool dropSetIdBits_ = false; // set-user/group-ID bits do not come back
};

void TRestoreRun::Run(int listInd) {
    Start();
    try {
        if (Connect()) {
            if (!selection_.WholePoint())
                RestoreSelection(listInd);
            else if (job_.Specific.Backup.BackupType != btSync)
                RestoreChain(listInd);
            else if (!RestoreBackupFolder(jobFolder_, true))
                Cancel();
            if (!Cancelling() && selection_.WholePoint())
                ApplyMetadata();
        }
    } catch (const std::exception& error) {
        FailUnexpectedly(QString::fromUtf8(error.what()));
    } catch (...) {
        FailUnexpectedly(QString());
    }
    Finish();
}

void TRestoreRun::WaitWhilePaused() const {
    while (job_.Run.Status == jsPaused)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

void TRestoreRun::Start() {
    start_ = UniqueRunStart(job_, Now());
    const bool original = selection_.ToOriginalPlace;
    const QString starting =
        original
            ? FormatText(T(QStringLiteral("Starting the \"%s\" restore to the original place.")),
                         {job_.JobName})
            : FormatText(T(QStringLiteral("Starting the \"%s\" restore to directory:")), {job_.JobName}) +
                  u' ' + output_;
    AddTranslatedToRunLog(job_, starting);
    AddToEventsLog(starting);
    job_.AddEventtoBackupHistory(original ? T(QStringLiteral("Starting the restore to the original place."))
                                          : T(QStringLiteral("Starting the restore to directory:")) + u' ' +
                                                output_,
                                 false);
    job_.Run.LastResult.Log.append(RunSeparator);
    // A cancel or pause given before the worker started is kept.
    TJobStatus status = job_.Run.Status;
    while (status != jsCancelling && status != jsPaused &&
           !job_.Run.Status.compare_exchange_weak(status, jsRunning)) {
    }
    job_.Run.Operation = joRestore;
    PrepareLogFolder(job_, true);
}

bool TRestoreRun::Connect() {
    const TConnectResult connection = ConnectToStorage(job_);
    jobFolder_ = connection.JobFolder;
    if (!connection.Connected)
        AddToEventsLog(connection.Error);
    if (!jobFolder_.isEmpty()) {
        if (const QString refusal = RefuseForeignJobFolder(job_, jobFolder_); !refusal.isEmpty()) {
            AddErrorToRunLog(job_, refusal);
            jobFolder_.clear();
        }
    }
    if (!jobFolder_.isEmpty()) {
        tempFolder_ = MakePrivateTempFolder(job_);
        if (!tempFolder_) {
            AddErrorToRunLog(job_, T(QStringLiteral("Unable to create the temporary folder in:")) + u' ' +
                                       job_.JobOptions.General.PathForTempFiles);
            jobFolder_.clear();
        }
    }
    if (jobFolder_.isEmpty())
        Cancel();
    else
        DecidePrivileges();
    return !jobFolder_.isEmpty();
}

// Run as root, a backup's owners and set-user/group-ID bits would let whoever wrote it make a program
// that runs as anyone: they are trusted only from a folder this installation wrote, or when asked to.
void TRestoreRun::DecidePrivileges() {
    if (!RunningAsRoot())
        return; // files of the user's own, whatever their bits
    const bool trusted = keepPrivileges_ || CheckJobFolderOwner(job_, jobFolder_).Owner == TFolderOwner::Ours;
    setOwners_ = trusted;
    dropSetIdBits_ = !trusted;
    if (!trusted)
        AddToRunLog(
            job_, QStringLiteral("The backup folder is not this installation's own: owners and set-user and "
                                 "set-group bits are not restored."));
}

void TRestoreRun::RestoreChain(int listInd) {
    const QStringList& points = chain_.MainBackupList;
    if (listInd < 0 || listInd >= points.size())
        return;
    if (EndsFullCopy(points[listInd])) {
        if (!IsSafeFolderName(points[listInd])) {
            AddErrorToRunLog(job_, T(QStringLiteral("The backup name leads outside the backup folder:")) +
                                       u' ' + points[listInd]);
            Cancel();
        } else if (!RestoreBackupFolder(JoinPath(jobFolder_, points[listInd]), false)) {
            Cancel();
        }
    } else if (EndsIncrementalCopy(points[listInd])) {
        RestoreChainUpTo(listInd);
    }
}

// An incremental point: its full point and every point after it, up to the chosen one.
void TRestoreRun::RestoreChainUpTo(int listInd) {
    const QStringList& points = chain_.MainBackupList;
    int full = listInd;
    while (full >= 0 && !EndsFullCopy(points[full]))
        --full;
    if (full < 0)
        return;
    for (int i = full; i <= listInd; ++i) {
        if (!IsSafeFolderName(points[i])) {
            AddErrorToRunLog(job_, T(QStringLiteral("The backup name leads outside the backup folder:")) +
                                       u' ' + points[i]);
            Cancel();
            return;
        }
    }
    for (int i = full; i <= listInd; ++i) {
        if (!RestoreBackupFolder(JoinPath(jobFolder_, points[i]), false)) {
            Cancel();
            return;
        }
    }
}

bool TRestoreRun::RestoreBackupFolder(const QString& folder, bool mirror) {
    bool result = true;
    try {
        WaitWhilePaused();
        AddToRunLog(job_, QStringLiteral("Restoring the directory:"), folder);
        TRestoreLists lists;
        if (mirror) {
            lists.FoldersToCreate = OrdinaryEntries(chain_.PreviousLocalDirsList);
            lists.FilesToCopy = MirrorFiles(chain_);
        } else if (!LoadListFiles(folder, lists)) {
            Cancel();
        }
        if (!Cancelling())
            ApplyLists(folder, lists);
        if (!Cancelling())
            CollectMetadata(folder, lists);
        SettleCopiedFiles();
    } catch (const std::exception& error) {
        AddErrorToRunLog(job_, WithoutLineBreaks(QString::fromUtf8(error.what())));
        result = false;
    }
    job_.Run.LastResult.Log.append(FolderSeparator);
    return result;
}

// Deletions come first: a file that became a folder of the same name, or the reverse, is deleted by
// one list and created by another, and nothing can be created over the old one.
void TRestoreRun::ApplyLists(const QString& folder, const TRestoreLists& lists) {
    DeleteFiles(SafeEntries(lists.FilesToDelete));
    if (!Cancelling())
        DeleteFolders(SafeEntries(lists.FoldersToDelete));
    if (Cancelling())
        return;
    CreateFolders(SafeEntries(lists.FoldersToCreate));
    CopyFiles(folder, SafeEntries(lists.FilesToCopy));
}

bool TRestoreRun::LoadListFiles(const QString& folder, TRestoreLists& lists) {
    const std::pair<QString, TListEntries*> files[] = {{CopiedFilesFile, &lists.FilesToCopy},
                                                       {CreatedDirsFile, &lists.FoldersToCreate},
                                                       {RemovedDirsFile, &lists.FoldersToDelete},
                                                       {RemovedFilesFile, &lists.FilesToDelete}};
    bool allCopied = true;
    for (const auto& [name, list] : files) {
        const QString local = JoinPath(tempFolder_->path(), name);
        if (FileOperation(job_, atCopyFromRemoteToLocalFile, local, JoinPath(folder, name), 0, true) ==
            orSuccess)
            *list = ReadListFile(local);
        else
            allCopied = false;
    }
    return allCopied;
}

TListEntries TRestoreRun::SafeEntries(const TListEntries& entries) {
    TListEntries safe;
    safe.reserve(entries.size());
    for (const TListEntry& entry : entries) {
        if (IsSafeRelativePath(entry.Path))
            safe.append(entry);
        else
            AddErrorToRunLog(job_,
                             T(QStringLiteral("The entry leads outside the output folder and is skipped:")) +
                                 u' ' + entry.Path);
    }
    return safe;
}

bool TRestoreRun::LookAtOutput(TFoldersBelow& output, const QString& entry, TLocalEntry& existing) {
    return LookAtOutput(output_, output, entry, existing);
}

bool TRestoreRun::LookAtOutput(const QString& root, TFoldersBelow& output, const QString& entry,
                               TLocalEntry& existing) {
    // Other failures are left to the step itself, which reports them as it always has.
    if (LocalStatBelow(output, entry, existing) != ELOOP)
        return true;
    AddErrorToRunLog(job_, T(QStringLiteral("The path passes through a symbolic link and is skipped:")) +
                               u' ' + JoinPath(root, entry));
    return false;
}

void TRestoreRun::CreateFolders(const TListEntries& entries) {
    TFoldersBelow output(output_);
    for (const TListEntry& entry : entries) {
        WaitWhilePaused();
        if (Cancelling())
            continue;
        const QString path = JoinPath(output_, entry.Path);
        TLocalEntry existing;
        if (!LookAtOutput(output, entry.Path, existing))
            continue;
        if (existing.SymbolicLink ? !RemoveLinkInTheWay(path) : existing.Exists)
            continue;
        AddToRunLog(job_, QStringLiteral("Creating the directory:"), path);
        if (const int error = LocalCreateDirectories(path); error != 0) {
            AddErrorToRunLog(job_, WithoutLineBreaks(SystemErrorMessage(error)) + u' ' + path);
            Cancel();
        }
    }
}

bool TRestoreRun::RemoveLinkInTheWay(const QString& path) {
    const int error = LocalDeleteFile(path);
    if (error != 0)
        AddErrorToRunLog(job_, WithoutLineBreaks(SystemErrorMessage(error)) + u' ' + path);
    return error == 0;
}

void TRestoreRun::CopyFiles(const QString& folder, const TListEntries& entries) {
    TFoldersBelow output(output_);
    const TCopyWaysLoan ways(job_); // every file goes from one backup folder to the output folder
    TGivenMetadataLoan given(job_);
    copiedFiles_.clear();
    for (const TListEntry& entry : entries) {
        WaitWhilePaused();
        if (Cancelling())
            continue;
        const QString path = JoinPath(output_, entry.Path);
        TLocalEntry existing;
        if (!LookAtOutput(output, entry.Path, existing))
            continue;
        if (entry.SymbolicLink) {
            RestoreLink(folder, entry.Path);
            continue;
        }
        if (existing.SymbolicLink && !RemoveLinkInTheWay(path))
            continue;
        const TCopyOutcome outcome = CopyStoredFile(JoinPath(folder, entry.Path), path);
        const TGivenMetadata copy = given.Take();
        if (outcome == TCopyOutcome::Failed)
            Cancel();
        else if (outcome == TCopyOutcome::Copied && copy.Known)
            copiedFiles_.push_back({entry.Path, copy});
    }
}

TRestoreRun::TCopyOutcome TRestoreRun::CopyStoredFile(const QString& stored, const QString& path) {
    // Tried once first: a file missing from the backup (deleted there, or named by a damaged line)
    // is an error of its own, and the rest is restored; waiting would never bring it back.
    TOperationResult result = FileOperation(job_, atCopyFromRemoteToLocalFile, path, stored, 0, false);
    if (result != orSuccess && !StillStored(stored)) {
        AddErrorToRunLog(job_, T(QStringLiteral("The file does not exist:")) + u' ' + stored);
        return TCopyOutcome::Missing;
    }
    if (result != orSuccess) {
        const int retries = job_.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times;
        result = FileOperation(job_, atCopyFromRemoteToLocalFile, path, stored, retries, true);
    }
    return result == orSuccess ? TCopyOutcome::Copied : TCopyOutcome::Failed;
}

bool TRestoreRun::StillStored(const QString& stored) {
    try {
        return TStorageAccess(job_).For(stored).Stat(stored).Exists;
    } catch (const TStorageError&) {
        return true; // unknown: the copy says what is wrong
    }
}

void TRestoreRun::RestoreLink(const QString& folder, const QString& entry) {
    const QString stored = JoinPath(folder, entry);
    const QString path = JoinPath(output_, entry);
    AddToRunLog(job_, QStringLiteral("Copying the file:"), stored);
    QByteArray target;
    if (!ReadLinkTarget(stored, target))
        return;
    if (const int error = LocalCreateLink(target, path))
        AddErrorToRunLog(job_, WithoutLineBreaks(SystemErrorMessage(error)) + u' ' + path);
}

bool TRestoreRun::ReadLinkTarget(const QString& stored, QByteArray& target) {
    try {
        TStorageAccess storage(job_);
        if (ReadStoredLink(storage.For(stored), stored, target))
            return true;
        AddErrorToRunLog(job_, T(QStringLiteral("The stored symbolic link is damaged:")) + u' ' + stored);
    } catch (const TStorageError& error) {
        AddErrorToRunLog(job_, WithoutLineBreaks(error.Text) + u' ' + stored);
        Cancel();
    }
    return false;
}

void TRestoreRun::DeleteFiles(const TListEntries& entries) {
    TFoldersBelow output(output_);
    for (const TListEntry& entry : entries) {
        WaitWhilePaused();
        if (Cancelling())
            continue;
        const QString path = JoinPath(output_, entry.Path);
        TLocalEntry existing;
        if (!LookAtOutput(output, entry.Path, existing))
            continue;
        if (!existing.Exists) {
            // Nothing to delete: the list line is wrong, but the output is as the point had it.
            AddErrorToRunLog(job_, WithoutLineBreaks(SystemErrorMessage(ENOENT)) + u' ' + path);
            continue;
        }
        int error = 0;
        if (existing.ReadOnly) {
            AddToRunLog(job_, QStringLiteral("Removing the read-only attribute:"), path);
            error = LocalMakeWritable(path);
        }
        if (error == 0) {
            AddToRunLog(job_, QStringLiteral("Removing the file:"), path);
            error = LocalDeleteFile(path);
        }
        if (error != 0) {
            AddErrorToRunLog(job_, WithoutLineBreaks(SystemErrorMessage(error)) + u' ' + path);
            Cancel();
            return;
        }
    }
}

void TRestoreRun::DeleteFolders(const TListEntries& entries) {
    TFoldersBelow output(output_);
    for (const TListEntry& entry : entries) {
        WaitWhilePaused();
        if (Cancelling())
            continue;
        const QString path = JoinPath(output_, entry.Path);
        TLocalEntry existing;
        if (!LookAtOutput(output, entry.Path, existing) || existing.SymbolicLink)
            continue; // a link there is no folder of the backup, and is never followed
        AddToRunLog(job_, QStringLiteral("Removing the directory:"), path);
        output.Forget(); // the folder kept open may be the one removed
        LocalRemoveEmptyDirectory(path);
        if (!DirectoryExists(path) && !FileExists(path))
            continue;
        bool removed = false;
        try {
            removed = ForceDeleteShell(path);
        } catch (const TStorageError&) {
            removed = false;
        }
        if (!removed) {
            Cancel();
            return;
        }
    }
}

// Reads the folder's metadata list, which backups of earlier versions do not have: then its entries keep
// what the copy gave them.
void TRestoreRun::CollectMetadata(const QString& folder, const TRestoreLists& lists) {
    for (const TListEntries* list :
         {&lists.FoldersToCreate, &lists.FilesToCopy, &lists.FilesToDelete, &lists.FoldersToDelete})
        metadata_.Forget(*list);
    const QString remote = JoinPath(folder, MetadataFile);
    bool present = false;
    try {
        present = TStorageAccess(job_).For(remote).Stat(remote).Exists;
    } catch (const TStorageError&) {
        present = true; // unknown: the copy below says what is wrong
    }
    if (!present)
        return;
    const QString local = JoinPath(tempFolder_->path(), MetadataFile);
    const int retries = job_.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times;
    if (FileOperation(job_, atCopyFromRemoteToLocalFile, local, remote, retries, false) != orSuccess) {
        // The files are restored all the same, but not as they were: a restore that says it is fine
        // would hide that.
        AddErrorToRunLog(job_, T(QStringLiteral("Unable to read the permissions and times of the backup:")) +
                                   u' ' + remote);
        return;
    }
    if (metadata_.Add(ReadTextFileLines(local)) > 0)
        AddWarningToRunLog(job_, T(QStringLiteral("Unreadable lines of the permissions list are skipped:")) +
                                     u' ' + remote);
    if (dropSetIdBits_)
        metadata_.DropSetIdBits();
}

// A file whose copy already is as its folder's metadata list asks is not looked at again: on a storage
// that keeps modes and times that is every file (owned by the user who restores it), and the look would
// cost a call per file by name.
void TRestoreRun::SettleCopiedFiles() {
    if (!Cancelling()) {
        for (const TCopiedFile& file : copiedFiles_)
            metadata_.Settle(NameToBytes(file.Path), file.Given, setOwners_);
    }
    copiedFiles_.clear();
}

// After everything is written, so no later write changes a time set here; a failure is reported and the
// restore goes on, as the content is in place.
void TRestoreRun::ApplyMetadata() {
    TFoldersBelow output(output_);
    for (const TChainMetadata::TItem& item : metadata_.InApplyOrder()) {
        WaitWhilePaused();
        if (Cancelling())
            return;
        const int error = LocalApplyMetadata(output, item.Path, item.Kind, item.Metadata, setOwners_);
        if (error != 0)
            AddWarningToRunLog(
                job_, T(QStringLiteral("Unable to restore the permissions and times of:")) + u' ' +
                          WithoutLineBreaks(JoinPath(output_, QFile::decodeName(item.Path))) +
                          QStringLiteral(" (") + WithoutLineBreaks(SystemErrorMessage(error)) + u')');
    }
}

// The restore of chosen entries. What the point holds is read from the lists of its backup folders,
// the newest word winning as in a whole restore; then each chosen entry is brought back once, a file
// from the backup folder that holds its version, and its metadata is applied last.
void TRestoreRun::RestoreSelection(int listInd) {
    pointName_ =
        listInd >= 0 && listInd < chain_.MainBackupList.size() ? chain_.MainBackupList[listInd] : QString();
    const bool mirror = job_.Specific.Backup.BackupType == btSync;
    const QStringList folders = mirror ? QStringList{jobFolder_} : PointFolders(listInd);
    if (Cancelling())
        return;
    TPointItems point;
    for (const QString& folder : folders) {
        if (!ReadPointFolder(folder, mirror, point)) {
            Cancel();
            return;
        }
    }
    const TPointItems chosen = ChosenItems(point);
    // In path order, so a folder comes before what it holds.
    for (auto item = chosen.cbegin(); item != chosen.cend() && !Cancelling(); ++item) {
        WaitWhilePaused();
        if (!IsSafeRelativePath(item.key())) {
            AddErrorToRunLog(job_,
                             T(QStringLiteral("The entry leads outside the output folder and is skipped:")) +
                                 u' ' + item.key());
            continue;
        }
        const std::optional<QString> root = RootFor(item.key());
        if (!root || UnderSkippedFolder(item.key()))
            continue;
        if (item->Kind == TMetadataTarget::Folder)
            RestoreChosenFolder(*root, item.key());
        else
            RestoreChosenFile(*root, item.key(), *item);
    }
    if (!Cancelling())
        ApplyRestoredMetadata();
}

// The backup folders of the point: its full copy and every one after it up to the point.
QStringList TRestoreRun::PointFolders(int listInd) {
    const QStringList& points = chain_.MainBackupList;
    QStringList folders;
    if (listInd < 0 || listInd >= points.size())
        return folders;
    int full = listInd;
    while (full >= 0 && !EndsFullCopy(points[full]))
        --full;
    for (int i = std::max(full, 0); i <= listInd && full >= 0; ++i) {
        if (!IsSafeFolderName(points[i])) {
            AddErrorToRunLog(job_, T(QStringLiteral("The backup name leads outside the backup folder:")) +
                                       u' ' + points[i]);
            Cancel();
            return {};
        }
        folders.append(JoinPath(jobFolder_, points[i]));
    }
    return folders;
}

bool TRestoreRun::ReadPointFolder(const QString& folder, bool mirror, TPointItems& point) {
    AddToRunLog(job_, QStringLiteral("Reading the lists of the backup:"), folder);
    TRestoreLists lists;
    if (mirror) {
        lists.FoldersToCreate = OrdinaryEntries(chain_.PreviousLocalDirsList);
        lists.FilesToCopy = MirrorFiles(chain_);
    } else if (!LoadListFiles(folder, lists)) {
        return false;
    }
    for (const TListEntry& entry : lists.FilesToDelete)
        point.remove(entry.Path);
    for (const TListEntry& entry : lists.FoldersToDelete) {
        point.remove(entry.Path);
        const QString below = entry.Path + PathSeparator;
        auto item = point.lowerBound(below);
        while (item != point.end() && item.key().startsWith(below))
            item = point.erase(item);
    }
    for (const TListEntry& entry : lists.FoldersToCreate)
        point.insert(entry.Path, {TMetadataTarget::Folder, QString()});
    for (const TListEntry& entry : lists.FilesToCopy)
        point.insert(entry.Path,
                     {entry.SymbolicLink ? TMetadataTarget::Link : TMetadataTarget::File, folder});
    CollectMetadata(folder, lists);
    return !Cancelling();
}

// The chosen entries with everything below the chosen folders. Nothing when one of them is not in the
// point: a restore of less than was asked for would look like the one asked for.
TRestoreRun::TPointItems TRestoreRun::ChosenItems(const TPointItems& point) {
    TPointItems chosen;
    bool allFound = true;
    for (const QString& asked : selection_.Entries) {
        QString path = asked;
        while (path.startsWith(PathSeparator))
            path.remove(0, 1);
        while (path.endsWith(PathSeparator))
            path.chop(1);
        if (path.isEmpty())
            return point;
        const auto found = point.constFind(path);
        if (found == point.cend()) {
            AddErrorToRunLog(job_,
                             T(QStringLiteral("The entry is not in the restore point:")) + u' ' + asked);
            allFound = false;
            continue;
        }
        chosen.insert(path, *found);
        const QString below = path + PathSeparator;
        for (auto item = point.lowerBound(below); item != point.cend() && item.key().startsWith(below);
             ++item)
            chosen.insert(item.key(), *item);
    }
    return allFound ? chosen : TPointItems();
}

// The folder an entry is restored below: the output folder, or the folder that holds the source the
// entry came from. Nothing, with an error line, when no source of the job has the entry's first name.
std::optional<QString> TRestoreRun::RootFor(const QString& entry) {
    if (!selection_.ToOriginalPlace)
        return output_;
    std::optional<QString> wholeDisk;
    for (const QString& source : std::as_const(job_.Specific.Sources.List)) {
        const std::optional<QString> folder = SourceFolder(source);
        const QString path = folder.value_or(source);
        if (path == QStringView(u"/")) {
            wholeDisk = path; // its entries are named from the root down
            continue;
        }
        const QString name = ExtractFileName(path);
        if (entry == name || (folder && entry.startsWith(name + PathSeparator))) {
            const QString parent = path.left(path.size() - name.size());
            return parent.isEmpty() ? QString(PathSeparator) : parent;
        }
    }
    if (!wholeDisk)
        AddErrorToRunLog(job_,
                         T(QStringLiteral("The original place of the entry is not known:")) + u' ' + entry);
    return wholeDisk;
}

bool TRestoreRun::UnderSkippedFolder(const QString& entry) const {
    for (const QString& folder : skippedFolders_) {
        if (entry.startsWith(folder + PathSeparator))
            return true;
    }
    return false;
}

void TRestoreRun::RestoreChosenFolder(const QString& root, const QString& entry) {
    TFoldersBelow output(root);
    const QString path = JoinPath(root, entry);
    TLocalEntry existing;
    if (!LookAtOutput(root, output, entry, existing)) {
        skippedFolders_.append(entry);
        return;
    }
    if (existing.Exists && existing.IsDirectory && !existing.SymbolicLink) {
        RememberRestored(root, entry, entry, TMetadataTarget::Folder);
        return;
    }
    // A link there is replaced, never followed, when existing entries are to be overwritten; anything
    // else standing there is the user's and stays.
    const bool replaceable = existing.SymbolicLink && selection_.IfExists == TIfExists::Overwrite;
    if (existing.Exists && !(replaceable && RemoveLinkInTheWay(path))) {
        if (!replaceable)
            AddErrorToRunLog(job_,
                             T(QStringLiteral("Something other than a folder has the name of the folder "
                                              "and the folder is skipped:")) +
                                 u' ' + path);
        skippedFolders_.append(entry);
        return;
    }
    AddToRunLog(job_, QStringLiteral("Creating the directory:"), path);
    if (const int error = LocalCreateDirectories(path); error != 0) {
        AddErrorToRunLog(job_, WithoutLineBreaks(SystemErrorMessage(error)) + u' ' + path);
        skippedFolders_.append(entry);
        return;
    }
    RememberRestored(root, entry, entry, TMetadataTarget::Folder);
}

void TRestoreRun::RestoreChosenFile(const QString& root, const QString& entry, const TPointItem& item) {
    TFoldersBelow output(root);
    TLocalEntry existing;
    if (!LookAtOutput(root, output, entry, existing))
        return;
    const QString stored = JoinPath(item.Holder, entry);
    const bool link = item.Kind == TMetadataTarget::Link;
    QByteArray linkTarget;
    if (link && !ReadLinkTarget(stored, linkTarget))
        return;
    QString written = entry;
    const QString path = JoinPath(root, entry);
    if (!existing.Exists) {
        // A missing parent folder is made; LookAtOutput has seen no link on the way.
        const QString parent = path.left(path.lastIndexOf(PathSeparator));
        if (const int error = LocalCreateDirectories(parent); error != 0) {
            AddErrorToRunLog(job_, WithoutLineBreaks(SystemErrorMessage(error)) + u' ' + parent);
            return;
        }
    } else if (SameAsStored(path, existing, stored, entry, linkTarget)) {
        AddToRunLog(job_, QStringLiteral("The file is the same as in the backup and is left as it is:"),
                    path);
        return;
    } else if (selection_.IfExists == TIfExists::Skip) {
        AddToRunLog(job_, QStringLiteral("The file exists and is skipped:"), path);
        return;
    } else if (selection_.IfExists == TIfExists::KeepBoth) {
        written = FreeRestoredName(root, entry);
        AddToRunLog(job_, QStringLiteral("The existing file is kept; the restored file is:"),
                    JoinPath(root, written));
    } else if (existing.IsDirectory && !existing.SymbolicLink) {
        AddErrorToRunLog(job_,
                         T(QStringLiteral("A folder has the name of the file and the file is skipped:")) +
                             u' ' + path);
        return;
    } else if (existing.SymbolicLink && !link && !RemoveLinkInTheWay(path)) {
        return;
    }
    const QString target = JoinPath(root, written);
    AddToRunLog(job_, QStringLiteral("Copying the file:"), stored);
    if (link) {
        if (const int error = LocalCreateLink(linkTarget, target)) {
            AddErrorToRunLog(job_, WithoutLineBreaks(SystemErrorMessage(error)) + u' ' + target);
            return;
        }
    } else if (CopyStoredFile(stored, target) != TCopyOutcome::Copied) {
        return; // said by the copy; the other entries are still restored
    }
    RememberRestored(root, written, entry, item.Kind);
}

// A file of the point's size and last-write time, or a link with the point's target.
bool TRestoreRun::SameAsStored(const QString& path, const TLocalEntry& existing, const QString& stored,
                               const QString& entry, const QByteArray& linkTarget) {
    if (existing.SymbolicLink) {
        QByteArray target;
        return !linkTarget.isEmpty() && LocalReadLink(path, target) == 0 && target == linkTarget;
    }
    if (existing.IsDirectory || !linkTarget.isEmpty())
        return false;
    const TChainMetadata::TItem* item = metadata_.Find(NameToBytes(entry));
    TFileMetadata local;
    if (!item || LocalReadMetadata(path, local) != 0 ||
        local.LastWrite.tv_sec != item->Metadata.LastWrite.tv_sec ||
        local.LastWrite.tv_nsec != item->Metadata.LastWrite.tv_nsec)
        return false;
    try {
        return TStorageAccess(job_).For(stored).Stat(stored).Size == existing.Size;
    } catch (const TStorageError&) {
        return false; // unknown: the copy says what is wrong
    }
}

// "name (restored YYYY-MM-DD HH-MM).ext" beside the entry, with " 2", " 3" … inside the brackets when
// that name is taken too.
QString TRestoreRun::FreeRestoredName(const QString& root, const QString& entry) {
    const qsizetype slash = entry.lastIndexOf(PathSeparator);
    const QString folder = entry.left(slash + 1);
    const QString name = entry.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    TFoldersBelow output(root);
    for (int number = 1;; ++number) {
        const QString counter = number == 1 ? QString() : u' ' + QString::number(number);
        const QString candidate =
            folder + stem + QStringLiteral(" (restored ") + PointTimeText() + counter + u')' + extension;
        TLocalEntry existing;
        if (LocalStatBelow(output, candidate, existing) != 0 || !existing.Exists)
            return candidate;
    }
}

// The point's time as "YYYY-MM-DD HH-MM", from its folder's name; a mirror's one point has no name of
// its own and takes the restore's start.
QString TRestoreRun::PointTimeText() const {
    if (pointName_.size() >= 16)
        return pointName_.left(16).replace(u';', u'-');
    return FromDateTimeValue(start_).toString(QStringLiteral("yyyy-MM-dd HH-mm"));
}

void TRestoreRun::RememberRestored(const QString& root, const QString& written, const QString& entry,
                                   TMetadataTarget kind) {
    if (const TChainMetadata::TItem* item = metadata_.Find(NameToBytes(entry)); item && item->Kind == kind)
        restored_.push_back({root, NameToBytes(written), kind, item->Metadata});
}

// As a whole restore does it: files and links first, then folders, deepest first.
void TRestoreRun::ApplyRestoredMetadata() {
    std::stable_sort(restored_.begin(), restored_.end(), [](const TRestoredItem& a, const TRestoredItem& b) {
        const bool aFolder = a.Kind == TMetadataTarget::Folder;
        const bool bFolder = b.Kind == TMetadataTarget::Folder;
        if (aFolder != bFolder)
            return bFolder;
        return aFolder && a.Path.count('/') > b.Path.count('/');
    });
    for (const TRestoredItem& item : restored_) {
        if (Cancelling())
            return;
        const int error = LocalApplyMetadata(item.Root, item.Path, item.Kind, item.Metadata, setOwners_);
        if (error != 0)
            AddWarningToRunLog(
                job_, T(QStringLiteral("Unable to restore the permissions and times of:")) + u' ' +
                          WithoutLineBreaks(JoinPath(item.Root, QFile::decodeName(item.Path))) +
                          QStringLiteral(" (") + WithoutLineBreaks(SystemErrorMessage(error)) + u')');
    }
}

void TRestoreRun::FailUnexpectedly(const QString& reason) {
    QString text = T(QStringLiteral("The restore stopped on an unexpected error."));
    if (!reason.isEmpty())
        text += u' ' + WithoutLineBreaks(reason);
    AddErrorToRunLog(job_, text);
    Cancel();
}

void TRestoreRun::Finish() {
    job_.Run.FileOperationProgress = 0;
    job_.Run.CurrentPath.Set(QStringView());
    const QString name = job_.JobName;
    if (Cancelling()) {
        AddToRunLog(job_, QStringLiteral("Restore is cancelled."));
        job_.AddEventtoBackupHistory(T(QStringLiteral("Restore is cancelled.")), false);
        AddToEventsLog(FormatText(T(QStringLiteral("\"%s\" restore is cancelled.")), {name}));
        job_.Run.LastResult.Cancelled = true;
    } else {
        QString finalText = TR_NOOP("Restore job \"%s\" is finished.");
        QString history = TR_NOOP("Restore job is finished.");
        if (job_.Run.LastResult.ErrorsCount > 0) {
            finalText = TR_NOOP("Restore job \"%s\" is finished with errors.");
            history = TR_NOOP("Restore job is finished with errors.");
        } else if (job_.Run.LastResult.WarningsCount > 0) {
            finalText = TR_NOOP("Restore job \"%s\" is finished with warnings.");
            history = TR_NOOP("Restore job is finished with warnings.");
        }
        finalText = FormatText(T(finalText), {name});
        AddTranslatedToRunLog(job_, finalText);
        AddToEventsLog(finalText);
        job_.AddEventtoBackupHistory(T(history), false);
    }
    AddToRunLog(job_, QStringLiteral("Removing the temporary files."));
    tempFolder_.reset();
    DisconnectFromStorage(job_);
    SaveRunLog(job_, start_);
}

} // namespace

bool TRestoreSelection::WholePoint() const {
    if (ToOriginalPlace)
        return false;
    return Entries.isEmpty() || std::any_of(Entries.cbegin(), Entries.cend(), [](const QString& entry) {
               return QString(entry).remove(PathSeparator).isEmpty();
           });
}

QString ShownRestorePointName(const QString& storedName) {
    return QString(storedName).replace(u';', u':');
}

namespace {

// Reads the chain of points from the job folder, the storage copy of the job file (or what stands in for
// it) and the start flag into `temp`; the error text to show, or empty. `flagFound` tells whether the
// start flag was there.
QString CopyChainFiles(TJob_FilesAndFolders& job, const QString& jobFolder, const QString& temp,
                       TStoredChain& stored, bool& flagFound) {
    if (const QString refusal = RefuseForeignJobFolder(job, jobFolder); !refusal.isEmpty())
        return refusal;
    AddToRunLog(job, QStringLiteral("Reading the list of restore points."));
    {
        TStorageAccess storage(job);
        stored = ReadStoredChain(job, storage, jobFolder, JoinPath(temp, job.JobName + JobCopyExtension));
    }
    flagFound = FileOperation(job, atCopyFromRemoteToLocalFile, JoinPath(temp, StartFlagFile),
                              JoinPath(jobFolder, StartFlagFile), 0, false) == orSuccess;
    if (stored.Origin != TChainOrigin::None)
        return QString();
    if (stored.Damaged)
        return job.TranslateText(QStringLiteral("Unable to open the job file from the backup storage."));
    // clang-format off
    const QString message = job.TranslateText(QStringLiteral("Unable to copy the job file \"%s\" from the backup directory."));
    // clang-format on
    return FormatText(message, {job.JobName + JobCopyExtension});
}

} // namespace

QString ReadRestorePoints(TJob_FilesAndFolders& job, TRestorePoints& points) {
    points = TRestorePoints();
    // Never the job's own temporary folder: a backup of the job may be running and working in it.
    const std::unique_ptr<QTemporaryDir> temp = MakePrivateTempFolder(job);
    if (!temp)
        return job.TranslateText(QStringLiteral("Unable to create the temporary folder in:")) + u' ' +
               job.JobOptions.General.PathForTempFiles;
    const TConnectResult connection = ConnectToStorage(job);
    const QString& jobFolder = connection.JobFolder;
    if (!connection.Connected || jobFolder.isEmpty())
        return job.TranslateText(QStringLiteral("Unable to connect to the backup storage.")) +
               QStringLiteral("\r\n") + connection.Error;
    bool flagFound = false;
    TStoredChain stored;
    const QString failure = CopyChainFiles(job, jobFolder, temp->path(), stored, flagFound);
    DisconnectFromStorage(job);
    job.Run.FileOperationType = atNone;
    job.Run.CurrentPath.Set(QStringView());
    if (!failure.isEmpty())
        return failure;
    TBackupChainState chain = std::move(stored.Chain);
    const bool runCompleted =
        flagFound && StartFlagShowsCompletedRun(
                         ReadTextFileLines(JoinPath(temp->path(), StartFlagFile)), chain.MainBackupList,
                         ReadLocalFileBytes(JoinPath(temp->path(), job.JobName + JobCopyExtension)));
    if (!chain.MainBackupList.isEmpty())
        ApplyTypeMarker(job, chain.MainBackupList.takeFirst());
    points.UnfinishedMirror = flagFound && !runCompleted && job.Specific.Backup.BackupType == btSync;
    points.Names = chain.MainBackupList;
    points.Chain = std::move(chain);
    if (stored.Origin == TChainOrigin::StorageCopy || stored.Origin == TChainOrigin::PreviousCopy)
        points.JobCopyDigest = QCryptographicHash::hash(
            ReadLocalFileBytes(JoinPath(temp->path(), job.JobName + JobCopyExtension)), QCryptographicHash::Sha256);
    return QString();
}

std::optional<QString> BeginRestore(TJob_FilesAndFolders& job, IRestoreDialogs& dialogs,
                                    const TRunContext& context, const TRestoreSelection& selection) {
    job.Run.Status = jsRunning;
    job.Run.Operation = joReadRestorePoints;
    job.Run.FileOperationType = atNone;
    job.Run.CurrentPath.Set(QStringView());
    job.TakeRunContext(context);
    const std::optional<QString> output =
        selection.ToOriginalPlace
            ? std::optional<QString>(QString())
            : dialogs.ChooseOutputDirectory(job.TranslateText(QStringLiteral("Choose an output directory")));
    if (!output || (!selection.ToOriginalPlace && (output->isEmpty() || !DirectoryExists(*output)))) {
        job.Run.Status = jsNone;
        return std::nullopt;
    }
    dialogs.ShowRestorePointsLoading();
    job.Run.LastResult.Cancelled = false;
    job.Run.LastResult.ErrorsCount = 0;
    job.Run.LastResult.WarningsCount = 0;
    job.Run.LastResult.Log.clear();
    return output;
}

void ContinueRestore(TJob_FilesAndFolders& job, IRestoreDialogs& dialogs, const QString& outputPath,
                     const QString& failure, TRestorePoints points, const TRestoreSelection& selection) {
    // The chooser shown while the points were read stays up for the choice: hiding a window and showing
    // it again at once may leave it unmapped. Every other way on closes it.
    const bool choosing = job.Run.Status != jsCancelling && failure.isEmpty() && !points.UnfinishedMirror &&
                          job.Specific.Backup.BackupType != btSync;
    if (!choosing)
        dialogs.CloseRestorePoints();
    // Cancelled while the points were read (which may have failed for that reason): nothing to ask.
    if (job.Run.Status == jsCancelling) {
        EndCancelledBeforeRun(job);
        return;
    }
    if (!failure.isEmpty()) {
        job.Run.Status = jsNone;
        dialogs.ShowErrorMessage(failure);
        return;
    }
    QString password;
    int listInd = -1;
    if (points.UnfinishedMirror) {
        job.Run.Status = jsCancelling;
        // clang-format off
        const QString message = job.TranslateText(QStringLiteral("Last backup job was cancelled, so %s is not able to restore your files. Please copy the backup folder \"%s\" from the storage manually."));
        // clang-format on
        const QString text = FormatText(message, {QString::fromUtf16(ApplicationTitle), job.JobName});
        AddErrorToRunLog(job, text);
        dialogs.ShowErrorMessage(text);
    } else if (job.Specific.Backup.BackupType != btSync) {
        listInd = ChooseRestorePoint(job, dialogs, points.Names, password);
    }
    if (job.Run.Status == jsCancelling) {
        EndCancelledBeforeRun(job);
        return;
    }
    const bool keepPrivileges = dialogs.KeepPrivileges();
    const bool started = job.StartWorker(
        [&job, outputPath, listInd, keepPrivileges, chain = std::move(points.Chain), selection] {
            TRestoreRun(job, outputPath, chain, keepPrivileges, selection).Run(listInd);
        });
    if (!started) {
        job.Run.Status = jsNone;
        dialogs.ShowErrorMessage(NoThreadText());
    }
}

void StartRestore(TJob_FilesAndFolders& job, IRestoreDialogs& dialogs, const TRunContext& context,
                  const TRestoreSelection& selection) {
    const std::optional<QString> output = BeginRestore(job, dialogs, context, selection);
    if (!output)
        return;
    TRestorePoints points;
    const QString failure = ReadRestorePoints(job, points);
    ContinueRestore(job, dialogs, *output, failure, std::move(points), selection);
}

void RunRestore(TJob_FilesAndFolders& job, const QString& outputPath, int pointIndex,
                const TBackupChainState& points) {
    TRestoreRun(job, outputPath, points, false).Run(pointIndex);
}

} // namespace morvane
