/*
 * Carries a job through its runs: the status changes, the worker thread and the private copy of
 * the options. BeginBackup resets the last result and takes the run context, StartWorker then runs
 * the work on the job's own thread, and EndBackupWithoutThread records the failure when no thread
 * could be had. The threads meet in the atomics of Run, while workerMutex_ guards the flag that
 * says whether work is going on.
 */
#include "jobs/job.h"

#include "formats/events_log.h"
#include "i18n/translation.h"
#include "jobs/run_log.h"
#include "platform/heap_memory.h"
#include "platform/program_state.h"
#include "platform/threads.h"

namespace morvane {

namespace {

// Each table must list its names in the order of the enumeration. A value beyond the table comes
// back as its number, so 7 gives "7".
template <typename Enum, std::size_t N> QString NameOf(Enum value, const char* const (&names)[N]) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? QString::fromLatin1(names[index]) : QString::number(index);
}

} // namespace

QString EnumName(TJobStatus value) {
    static const char* const names[] = {"jsNone", "jsWaiting", "jsRunning", "jsCancelling", "jsPaused"};
    return NameOf(value, names);
}

QString EnumName(TJobOperation value) {
    static const char* const names[] = {"joBackup", "joReadRestorePoints", "joRestore", "joRename",
                                        "joRemove"};
    return NameOf(value, names);
}

QString EnumName(TSchedulingType value) {
    static const char* const names[] = {"stDisabled", "stDaysOfWeek", "stDaysOfMonth"};
    return NameOf(value, names);
}

QString EnumName(TDestinationType value) {
    static const char* const names[] = {"dtExternalDevice", "dtNetwork"};
    return NameOf(value, names);
}

QString EnumName(TFilterType value) {
    static const char* const names[] = {"ftNoFilters", "ftIncludeOnly", "ftExclude"};
    return NameOf(value, names);
}

QString EnumName(TBackupType value) {
    static const char* const names[] = {"btSync", "btFull", "btInc"};
    return NameOf(value, names);
}

void TCurrentFileOperationPath::Set(QStringView path) {
    const qsizetype kept = std::min<qsizetype>(path.size(), StoredUnits);
    // All 256 units are written each time, so a short path leaves no tail of a longer one. The
    // array's last three units stay zero.
    for (qsizetype i = 0; i < StoredUnits; ++i)
        units_[i].store(i < kept ? path[i].unicode() : u'\0', std::memory_order_relaxed);
}

QString TCurrentFileOperationPath::Text() const {
    QString text;
    for (const auto& unit : units_) {
        const char16_t value = unit.load(std::memory_order_relaxed);
        if (value == u'\0')
            break;
        text.append(QChar(value));
    }
    return text;
}

QDateTime TJobRunState::RetryDeadline() const {
    const int64_t msecs = retryDeadline_.load();
    return msecs == NoMoment ? QDateTime() : QDateTime::fromMSecsSinceEpoch(msecs);
}

void TJobRunState::SetRetryDeadline(const QDateTime& moment) {
    retryDeadline_.store(moment.isValid() ? moment.toMSecsSinceEpoch() : NoMoment);
}

TJob::TJob(const QString& name) : JobName(name) {}

// A job outlives its runs: the last worker is waited for before the job goes.
TJob::~TJob() {
    WaitForWorker();
}

bool TJob::StartWorker(std::function<void()> work) {
    WaitForWorker();
    {
        const std::lock_guard lock(workerMutex_);
        // Raised before the thread exists, so WaitForWorkerFor cannot take work that has not begun
        // yet for work that has ended.
        workerRunning_ = true;
    }
    const bool started = TryStartThread(worker_, [this, work = std::move(work)] {
        work();
        ReturnFreedHeapMemory();
        const std::lock_guard lock(workerMutex_);
        workerRunning_ = false;
        workerEnded_.notify_all();
    });
    if (!started) {
        const std::lock_guard lock(workerMutex_);
        // No thread will lower the flag, and WaitForWorkerFor would otherwise wait out its whole
        // timeout.
        workerRunning_ = false;
    }
    return started;
}

QString NoThreadText() {
    return Translate(
        QStringLiteral("The system refused to start another thread. Close some programs and try again."));
}

void TJob::EndBackupWithoutThread() {
    const QString reason = NoThreadText();
    AddToEventsLog(
        FormatText(TranslateText(QStringLiteral("Error occured in job \"%s\": %s")), {JobName, reason}));
    PrepareLogFolder(*this, false);
    AddErrorToRunLog(*this, TranslateText(QStringLiteral("The backup could not start:")) + u' ' + reason);
    AddEventtoBackupHistory(TranslateText(QStringLiteral("Backup job could not start.")), false);
    // Keeps HasCompletedBackup from taking this attempt for a completed backup, whatever its end
    // time.
    Run.LastResult.Cancelled = true;
    SaveRunLog(*this, UniqueRunStart(*this, Run.LastResult.StartTime));
}

bool TJob::WaitForWorkerFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(workerMutex_);
    // Waits for the flag, not the thread: after true the thread is still to be joined, which
    // WaitForWorker does.
    return workerEnded_.wait_for(lock, timeout, [this] { return !workerRunning_; });
}

void TJob::WaitForWorker() {
    // A thread cannot join itself, so a call from the worker returns at once. After a join the
    // thread is no longer joinable and a further call does nothing.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

void TJob::TakeRunContext(const TRunContext& context) {
    ApplicationDirectory = context.ApplicationDirectory;
    JobOptions = context.Options;
    // Force private copies of the implicitly shared containers, so nothing of the job's copy is
    // shared with a record the interface thread goes on editing.
    JobOptions.Language.Translations.detach();
    // Detaching the outer container copies only its columns' handles; each column would still
    // share its list of strings.
    for (QStringList& column : JobOptions.Language.Translations)
        column.detach();
    JobOptions.ExcludedDirs.detach();
}

void TJob::BeginBackup(const TRunContext& context) {
    Run.Status = jsRunning;
    Run.Operation = joBackup;
    Run.LastResult.StartTime = Now();
    // Zero means no end yet: HasCompletedBackup then looks only at the mark file while the run
    // goes on.
    Run.LastResult.EndTime = 0;
    Run.LastResult.Cancelled = false;
    Run.LastResult.ErrorsCount = 0;
    Run.LastResult.WarningsCount = 0;
    Run.LastResult.Log.clear();
    TakeRunContext(context);
    AddToEventsLog(FormatText(Translate(QStringLiteral("Starting the \"%s\" backup.")), {JobName}));
}

void TJob::Cancel() {
    switch (Run.Status.load()) {
    // A waiting job has no work to stop, so it goes straight to idle, with equal start and end
    // times.
    case jsWaiting: {
        Run.Status = jsNone;
        const TDateTime now = Now();
        Run.LastResult.StartTime = now;
        Run.LastResult.EndTime = now;
        Run.LastResult.Log.clear();
        break;
    }
    case jsRunning:
    case jsPaused:
        // A running or paused job only gets the request here; the status stays at cancelling until
        // the run itself ends.
        Run.Status = jsCancelling;
        Run.CancelFileOperation = -1;
        AddToEventsLog(TranslateText(QStringLiteral("Cancelling")) + QStringLiteral(" (") + JobName + u')');
        break;
    case jsNone:
    case jsCancelling:
        break;
    }
}

void TJob::Pause() {
    TJobStatus expected = jsRunning;
    if (Run.CanPause)
        Run.Status.compare_exchange_strong(expected, jsPaused);
}

QString TJob::TranslateText(const QString& text) const {
    // Once the program is closing, the English text is returned without a lookup.
    if (Program().ClosingRequested.load())
        return text;
    return LookupTranslation(JobOptions.Language.Translations, JobOptions.Language.iLanguage, text);
}

QString TJob::TranslateForCurrentThread(const QString& text) const {
    return IsUserInterfaceThread() ? Translate(text) : TranslateText(text);
}

TJob_FilesAndFolders::TJob_FilesAndFolders(const QString& name) : TJob(name) {
    Settings.NewSubfolderForEachBackup = true;
}

TJob_DriveImage::TJob_DriveImage(const QString& name) : TJob(name) {
    // Makes Pause do nothing for this kind of job.
    Run.CanPause = false;
    Settings.NewSubfolderForEachBackup = true;
}

} // namespace morvane
