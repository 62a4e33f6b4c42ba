#include "engine/stored_chain.h"

#include "engine/backup_layout.h"
#include "formats/events_log.h"
#include "formats/text_file.h"
#include "jobs/job_file.h"
#include "jobs/run_log.h"
#include "platform/paths.h"
#include "storage/file_operation.h"
#include "storage/storage_fs.h"

#include <QFile>

#include <algorithm>
#include <optional>

namespace morvane {

namespace {

// The lists every complete run folder holds.
const QString RunFolderLists[] = {CopiedFilesFile, CreatedDirsFile, RemovedFilesFile, RemovedDirsFile};
// A start flag names one folder; anything longer is not one.
constexpr int64_t MaxStartFlagBytes = 64 * 1024;

// Unreadable: copied, but damaged. Failed: there, but the copy from the storage failed.
enum class TFetch { Read, Absent, Unreadable, Failed, Unknown };

// Reads a downloaded copy as a whole, settings included, so damage anywhere in it is found; false when
// it is damaged or names no backup type.
bool ReadCopy(const TJob_FilesAndFolders& job, const QString& localCopy, TBackupChainState& chain) {
    TJob_FilesAndFolders scratch(job.JobName);
    TBackupChainState read;
    try {
        scratch.LoadRemoteJobFile(localCopy, true, read);
    } catch (const std::exception&) {
        return false;
    }
    TBackupType type = btSync;
    if (read.MainBackupList.isEmpty() || !TypeOfMarker(read.MainBackupList.first(), type))
        return false;
    chain = std::move(read);
    return true;
}

// Whether a file is at `stored`; nothing when the storage cannot tell.
std::optional<bool> FileThere(TStorageAccess& storage, const QString& stored) {
    try {
        const TStorageEntry entry = storage.For(stored).Stat(stored);
        return entry.Exists && !entry.IsDirectory;
    } catch (const TStorageError&) {
        return std::nullopt;
    }
}

TFetch NotFetched(std::optional<bool> there) {
    return !there ? TFetch::Unknown : *there ? TFetch::Unreadable : TFetch::Absent;
}

// `lookFirst` for a copy that is seldom there: a look costs less than a copy that fails.
TFetch FetchCopy(TJob_FilesAndFolders& job, TStorageAccess& storage, const QString& stored,
                 const QString& localCopy, TBackupChainState& chain, bool lookFirst) {
    QFile::remove(localCopy);
    if (lookFirst) {
        const std::optional<bool> there = FileThere(storage, stored);
        if (there != true)
            return NotFetched(there);
    }
    if (FileOperation(job, atCopyFromRemoteToLocalFile, localCopy, stored, 0, false) == orSuccess)
        return ReadCopy(job, localCopy, chain) ? TFetch::Read : TFetch::Unreadable;
    const std::optional<bool> there = FileThere(storage, stored);
    return there == true ? TFetch::Failed : NotFetched(there);
}

// The run folders in the job folder that hold all their lists, oldest first; nothing when the job
// folder cannot be listed.
std::optional<QStringList> CompleteRunFolders(TStorageAccess& storage, const QString& jobFolder) {
    QStringList complete;
    try {
        IStorageFileSystem& fs = storage.For(jobFolder);
        if (!fs.Stat(jobFolder).IsDirectory)
            return complete;
        for (const TStorageListEntry& entry : fs.List(jobFolder)) {
            if (!entry.IsDirectory || !IsRunFolderName(entry.Name))
                continue;
            QStringList names;
            for (const TStorageListEntry& inside : fs.List(JoinPath(jobFolder, entry.Name)))
                if (!inside.IsDirectory)
                    names.append(inside.Name);
            if (std::all_of(std::begin(RunFolderLists), std::end(RunFolderLists),
                            [&](const QString& list) { return names.contains(list); }))
                complete.append(entry.Name);
        }
    } catch (const TStorageError&) {
        return std::nullopt;
    }
    complete.sort();
    return complete;
}

// The folder the start flag names: a run that may not have finished. Empty when there is none.
QString InterruptedRunFolder(TStorageAccess& storage, const QString& jobFolder) {
    const QString flag = JoinPath(jobFolder, StartFlagFile);
    try {
        const std::unique_ptr<IStorageFile> file = storage.For(flag).OpenForReading(flag);
        QByteArray bytes(MaxStartFlagBytes, Qt::Uninitialized);
        int64_t length = 0;
        while (length < bytes.size()) {
            int64_t got = 0;
            try {
                got = file->Read(bytes.data() + length, bytes.size() - length);
            } catch (const TStorageError&) {
                break; // the name may have come in whole before the failure
            }
            if (got == 0)
                break;
            length += got;
        }
        FinishReading(*file);
        const QStringList lines = SplitTextLines(bytes.left(length));
        return lines.isEmpty() ? QString() : lines.first();
    } catch (const TStorageError&) {
        return QString();
    }
}

// A previous copy names the points as they were one replacement ago: points pruned since are left
// out, and points added since (their lists on the storage) are added.
void BringUpToRunFolders(TStoredChain& stored, TStorageAccess& storage, const QString& jobFolder) {
    QStringList& list = stored.Chain.MainBackupList;
    if (list.first() == MirrorMarker)
        return;
    const std::optional<QStringList> complete = CompleteRunFolders(storage, jobFolder);
    if (!complete)
        return;
    const QString interrupted = InterruptedRunFolder(storage, jobFolder);
    const QString lastNamed = list.size() > 1 ? list.last() : QString();
    QStringList names;
    for (qsizetype i = 1; i < list.size(); ++i)
        if (complete->contains(list[i]))
            names.append(list[i]);
    for (const QString& name : *complete)
        if (name != interrupted && (names.isEmpty() || name > names.last()))
            names.append(name);
    while (!names.isEmpty() && !EndsFullCopy(names.first()))
        names.removeFirst();
    // The copy's file lists describe the point it named last.
    stored.ListsCurrent = !names.isEmpty() && names.last() == lastNamed;
    list = QStringList{list.first()} + names;
}

// A fallback is a warning of the run, and an event: the storage holds a damaged file.
void SayFallback(TJob& job, const QString& text) {
    AddWarningToRunLog(job, text);
    AddToEventsLog(u'"' + job.JobName + QStringLiteral("\": ") + text);
}

} // namespace

QStringList BackupListOfRunFolders(QStringList complete, const QString& interrupted, TBackupType jobType) {
    if (!interrupted.isEmpty())
        complete.removeAll(interrupted);
    complete.sort();
    while (!complete.isEmpty() && !EndsFullCopy(complete.first()))
        complete.removeFirst();
    if (complete.isEmpty())
        return {};
    const bool incremental = std::any_of(complete.cbegin(), complete.cend(), EndsIncrementalCopy);
    TBackupType type = incremental ? btInc : btFull;
    if (jobType == btInc || (jobType == btFull && !incremental))
        type = jobType;
    return QStringList{MarkerOf(type)} + complete;
}

TStoredChain ReadStoredChain(TJob_FilesAndFolders& job, TStorageAccess& storage, const QString& jobFolder,
                             const QString& localCopy) {
    TStoredChain stored;
    const TFetch current =
        FetchCopy(job, storage, jobFolder + JobCopyExtension, localCopy, stored.Chain, false);
    if (current == TFetch::Read) {
        stored.Origin = TChainOrigin::StorageCopy;
        return stored;
    }
    // A storage that cannot tell is taken as one without the copy, as it always was: the run's own
    // checks of the storage decide.
    if (current == TFetch::Unknown)
        return stored;
    // A read error is no sign of damage: a stand-in read for it would make the run start a new chain.
    if (current == TFetch::Failed) {
        stored.Unreadable = jobFolder + JobCopyExtension;
        return stored;
    }
    const QString previousPath = jobFolder + PreviousJobCopyExtension;
    const TFetch previous = FetchCopy(job, storage, previousPath, localCopy, stored.Chain, true);
    if (previous == TFetch::Failed) {
        QFile::remove(localCopy);
        stored.Chain = TBackupChainState();
        stored.Unreadable = previousPath;
        return stored;
    }
    if (previous == TFetch::Read) {
        stored.Origin = TChainOrigin::PreviousCopy;
        BringUpToRunFolders(stored, storage, jobFolder);
        // clang-format off
        SayFallback(job, job.TranslateText(QStringLiteral("The job file on the storage cannot be read, so its previous copy is used:")) + u' ' + previousPath);
        // clang-format on
        return stored;
    }
    QFile::remove(localCopy);
    stored.Chain = TBackupChainState();
    const std::optional<QStringList> complete = CompleteRunFolders(storage, jobFolder);
    const QStringList list = complete
                                 ? BackupListOfRunFolders(*complete, InterruptedRunFolder(storage, jobFolder),
                                                          job.Specific.Backup.BackupType)
                                 : QStringList();
    if (list.isEmpty()) {
        stored.Damaged = current == TFetch::Unreadable || previous == TFetch::Unreadable;
        return stored;
    }
    stored.Origin = TChainOrigin::RunFolders;
    stored.Chain.MainBackupList = list;
    stored.ListsCurrent = false;
    // clang-format off
    SayFallback(job, job.TranslateText(QStringLiteral("The job file on the storage and its previous copy cannot be read, so the restore points were rebuilt from the backup folders:")) + u' ' + jobFolder);
    // clang-format on
    return stored;
}

} // namespace morvane
