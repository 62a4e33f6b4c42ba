#pragma once

#include "jobs/run_context.h"
#include "options/options.h"
#include "platform/date_time.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace morvane {

class TNetworkPathConnection;
class IPreparedCopies;
struct TCopyWays;
struct TGivenMetadata;
class IProcessService;
// Deletes a connection where its type is complete: the storage layer that makes one hands over its own
// deleting function, so this layer needs only the name and never links to the layer above.
struct TNetworkPathConnectionDeleter {
    void (*Delete)(TNetworkPathConnection* connection) = nullptr;
    void operator()(TNetworkPathConnection* connection) const { Delete(connection); }
};

// What connecting to the storage gave: the job folder, or the reason there is none as the text shown
// to the user (already translated, beginning with the translated "ERROR:"). Callers decide on
// `Connected`, never on the text.
struct TConnectResult {
    bool Connected = false;
    QString JobFolder;
    QString Error;

    static TConnectResult To(const QString& jobFolder) { return {true, jobFolder, QString()}; }
    static TConnectResult Failed(const QString& error) { return {false, QString(), error}; }
};

enum TJobStatus : uint8_t { jsNone, jsWaiting, jsRunning, jsCancelling, jsPaused };
enum TJobOperation : uint8_t { joBackup, joReadRestorePoints, joRestore, joRename, joRemove };
enum TSchedulingType : uint8_t { stDisabled, stDaysOfWeek, stDaysOfMonth };
enum TDestinationType : uint8_t { dtExternalDevice, dtNetwork };
enum TOperationResult : uint8_t { orSuccess, orERROR_LocalAccess, orERROR_RemoteAccess };
enum TFileOperationType : uint8_t {
    atCopyFromLocalToRemoteFile,
    atCopyFromLocalToRemoteFileThroughTempFolder,
    atCopyFromRemoteToLocalFile,
    atRemoveRemoteFile,
    atRemoveRemoteEmptyFolder,
    atRemoveRemoteNotEmptyFolder,
    atCreateRemoteFolder,
    atRenameRemoteFolder,
    atRenameRemoteFile,
    atNone_WaitingForReconnection,
    atNone
};
enum TFilterType : uint8_t { ftNoFilters, ftIncludeOnly, ftExclude };
enum TBackupType : uint8_t { btSync, btFull, btInc };

// Number of values of each stored enumeration, for readers that must refuse out-of-range ordinals.
inline constexpr int SchedulingTypeCount = 3;
inline constexpr int DestinationTypeCount = 2;
inline constexpr int FilterTypeCount = 3;
inline constexpr int BackupTypeCount = 3;

// The names of the enumeration values, as written in the code ("btInc").
QString EnumName(TJobStatus value);
QString EnumName(TJobOperation value);
QString EnumName(TSchedulingType value);
QString EnumName(TDestinationType value);
QString EnumName(TFilterType value);
QString EnumName(TBackupType value);

// Result of the last run. The worker writes it while the interface thread shows the counters and
// times, so those are atomic; the log lines are read by the interface only while the job is idle.
struct TJobResult {
    std::atomic<TDateTime> StartTime{0};
    std::atomic<TDateTime> EndTime{0};
    QStringList Log;
    std::atomic<bool> Cancelled{false};
    std::atomic<int32_t> ErrorsCount{0};
    std::atomic<int32_t> WarningsCount{0};
};

struct TSchedulingSettings {
    TSchedulingType SchedulingType = stDisabled;
    std::array<bool, 7> DaysOfWeek{};   // index 0 is Monday, 6 is Sunday
    std::array<bool, 31> DaysOfMonth{}; // index 0 is day 1
    QStringList TimeTable;
    TDateTime LastModificationDateTime = 0;
    bool RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = false;
    bool ShutdownPCInTheEnd = false;

    bool operator==(const TSchedulingSettings&) const = default;
};

// The settings every job has, as its job file holds them: a plain value that the wizards, the import
// and the job files copy and compare as a whole.
struct TJobSettings {
    bool NewSubfolderForEachBackup = false;
    TSchedulingSettings Scheduling;
    TDestinationType DestinationType = dtExternalDevice;
    QString DestinationPath;
    QString NetworkUsername;
    QString NetworkPassword;

    bool operator==(const TJobSettings&) const = default;
};

// The settings of a files-and-folders job besides those every job has.
struct TSourceSettings {
    QStringList List; // files as full paths, folders as path + "/*"
    TFilterType FilterType = ftNoFilters;
    QString Extensions;

    bool operator==(const TSourceSettings&) const = default;
};
struct TBackupSettings {
    TBackupType BackupType = btInc;
    int32_t PerformFullBackup_EveryCopies = 5;
    int32_t NumberFullCopiesToKeep = 10;
    bool RemoveOldBackupsBeforeStartingNewBackup = false;

    bool operator==(const TBackupSettings&) const = default;
};
struct TFilesAndFoldersSettings {
    TSourceSettings Sources;
    TBackupSettings Backup;

    bool operator==(const TFilesAndFoldersSettings&) const = default;
};

// The settings of a drive-image job besides those every job has.
struct TDriveImageSettings {
    QStringList SourceDrivesList;
    bool AutocleanOldBackups = false;
    QString NumberOfBackupVersionsToKeep = QStringLiteral("3");

    bool operator==(const TDriveImageSettings&) const = default;
};

// The path of the file in progress, for display. A worker writes it while the interface thread reads
// it; every unit is an atomic, so a reader may see a mix of two paths for one tick but never a race.
class TCurrentFileOperationPath {
public:
    static constexpr int Capacity = 259;
    static constexpr int StoredUnits = 256;

    // Keeps the first 256 UTF-16 units of the path and clears the rest of them.
    void Set(QStringView path);
    // The text up to the first zero unit.
    QString Text() const;

private:
    std::array<std::atomic<char16_t>, Capacity> units_{};
};

// What a run changes and the interface thread polls while it goes on. A worker writes it, so every
// field the window reads is atomic; the result's log is read only while the job is idle.
struct TJobRunState {
    std::atomic<TJobStatus> Status{jsNone};
    std::atomic<TJobOperation> Operation{joBackup};
    TCurrentFileOperationPath CurrentPath;
    std::atomic<int64_t> FilesProcessed{0};
    // The storage action in progress and how far it got.
    std::atomic<TFileOperationType> FileOperationType{atNone};
    std::atomic<int32_t> FileOperationProgress{0};
    // 0 = false, all bits set = true; the copy in progress polls it.
    std::atomic<int32_t> CancelFileOperation{0};
    // While a failed storage action waits for its next attempt (FileOperationType reads
    // atNone_WaitingForReconnection): the moment of that attempt; an invalid one otherwise.
    QDateTime RetryDeadline() const;
    void SetRetryDeadline(const QDateTime& moment);
    std::atomic<int64_t> BackupSize{0};
    std::atomic<bool> CanPause{true};
    TJobResult LastResult;

private:
    // Milliseconds since the epoch, so the interface thread reads it whole; NoMoment for none.
    static constexpr int64_t NoMoment = std::numeric_limits<int64_t>::min();
    std::atomic<int64_t> retryDeadline_{NoMoment};
};

class TJob {
public:
    enum class Kind { FilesAndFolders = 1, DriveImage = 2 };

    explicit TJob(const QString& name);
    virtual ~TJob();
    TJob(const TJob&) = delete;
    TJob& operator=(const TJob&) = delete;

    virtual Kind JobKind() const = 0;

    // Copies the options into JobOptions and the program's folder into ApplicationDirectory; runs read
    // only these copies.
    void TakeRunContext(const TRunContext& context);
    // The start of every backup run, on the user-interface thread: the job runs a backup with an empty
    // result, takes its copy of the run context and announces the run in the events log.
    void BeginBackup(const TRunContext& context);
    // Asks a running or paused job to stop, or takes a waiting job off the queue.
    void Cancel();
    void Pause();
    // The English text in the language of this job's options copy (the lookup workers use).
    QString TranslateText(const QString& text) const;

    // Adds a dated history line, or appends the event to the last line; trims the history to the
    // options' limit.
    void AddEventtoBackupHistory(const QString& event, bool AppendToLastString);
    // Forgets log files deleted by hand and deletes the oldest beyond the options' limit.
    void RemoveOldLogs();
    // Removes the job's temporary folders and temporary storage copy.
    void DeleteTempFiles();
    // The temporary folder of the copies made ahead of a run's file operations: beside the job's own
    // one, under a name no job can have, so no source file's temporary copy ever lands on it.
    QString CopyAheadFolder() const;

    QString JobName;
    TJobSettings Settings;
    TJobRunState Run;
    QStringList BackupHistory;
    QStringList LogList;
    TOptions JobOptions;
    // The program's folder, taken with the options copy: local job file, completed-backup marks.
    QString ApplicationDirectory;
    // The open connection to a network storage, used only by the thread that runs the job.
    std::unique_ptr<TNetworkPathConnection, TNetworkPathConnectionDeleter> NetworkConnection;
    // Temporary copies another thread made ahead of the worker's file operations; null when none are
    // made. Set and read by the worker only.
    IPreparedCopies* PreparedCopies = nullptr;
    // What the worker's copies between a run's two places learnt about them (from the temporary folder
    // to the storage in a backup, from the storage to the output folder in a restore), while a run
    // lends it (TCopyWaysLoan); null otherwise.
    TCopyWays* RunCopyWays = nullptr;
    // Receives what each complete copy from the storage to a local file left its target, while a
    // restore lends it (TGivenMetadataLoan); null otherwise.
    TGivenMetadata* GivenByCopy = nullptr;

    // Messages about this job's files: the shared lookup on the interface thread, the job's own copy
    // on a worker (which must not read the process-wide catalogue).
    QString TranslateForCurrentThread(const QString& text) const;

    // Runs `work` on a worker thread of this job's own, after the previous run's thread has ended.
    // False, with nothing run, when the system refuses another thread: the caller ends what it began.
    [[nodiscard]] bool StartWorker(std::function<void()> work);
    // Ends a backup begun with BeginBackup whose worker could not be started: the error goes to the
    // events and the run's log, and the job is idle again.
    void EndBackupWithoutThread();
    // Waits until the worker thread of the last run has ended.
    void WaitForWorker();
    // Waits at most `timeout` for the last run's work to end; true when it has (or none was started).
    bool WaitForWorkerFor(std::chrono::milliseconds timeout);

private:
    std::thread worker_;
    std::mutex workerMutex_;
    std::condition_variable workerEnded_;
    bool workerRunning_ = false;
};

// What the user is told when no thread could be started for an operation. Interface thread.
QString NoThreadText();

// State of the backup chain that the storage copy of a files-and-folders job carries.
struct TBackupChainState {
    QStringList MainBackupList;
    QStringList PreviousLocalFilesList;
    QStringList PreviousLocalFilesTimeList;
    QStringList PreviousLocalDirsList;
    int64_t SizeOfLastFullBackup = 0;
    int64_t SizeOfAllIncrementsOrLastDifferentialCopy = 0;
};

class TJob_FilesAndFolders final : public TJob {
public:
    explicit TJob_FilesAndFolders(const QString& name);
    // A run still working on this job is waited for while every member is still alive.
    ~TJob_FilesAndFolders() override { WaitForWorker(); }
    Kind JobKind() const override { return Kind::FilesAndFolders; }

    // The local job file: false when it failed, which the events log tells.
    bool SaveLocalJobFile(const QString& path);
    // False when the file is missing, or when it failed, which the events log tells.
    bool LoadLocalJobFile(const QString& path);
    // The storage copy. Appends the stored chain state to `chain` (sizes are replaced); with
    // LoadJobSettings also loads the settings, with scheduling disabled. A missing file changes nothing;
    // one that cannot be read, is damaged or belongs to the other kind of job throws TFileImageError.
    void LoadRemoteJobFile(const QString& path, bool LoadJobSettings, TBackupChainState& chain);
    // False when it could not be written; the caller tells it where it reports (the run log).
    [[nodiscard]] bool SaveRemoteJobFile(const QString& fileName, const TBackupChainState& chain) const;

    TFilesAndFoldersSettings Specific;
};

class TJob_DriveImage final : public TJob {
public:
    explicit TJob_DriveImage(const QString& name);
    ~TJob_DriveImage() override { WaitForWorker(); }
    Kind JobKind() const override { return Kind::DriveImage; }

    // As those of TJob_FilesAndFolders; the storage copy holds the settings only.
    bool SaveLocalJobFile(const QString& path);
    bool LoadLocalJobFile(const QString& path);
    void LoadRemoteJobFile(const QString& path, bool LoadJobSettings);
    [[nodiscard]] bool SaveRemoteJobFile(const QString& fileName) const;

    TDriveImageSettings Specific;
    // Starts the imaging tool; the system's own when not set. Set only while the job is idle.
    IProcessService* ProcessService = nullptr;
    // The imaging tool beside the program, found by the thread that starts a run.
    QString ToolBesideProgram;
};

// Local job file operations by the job's actual kind; failures are told in the events log.
bool SaveLocalJobFile(TJob& job, const QString& path);
bool LoadLocalJobFile(TJob& job, const QString& path);

} // namespace morvane
