/*
 * Describes a running job in one line and waits for runs to end, reading the state that the job's
 * worker updates meanwhile. A pending retry takes the place of counters and path in the progress
 * text. One wait follows a single job and passes on a cancel request; the other cancels a set of
 * jobs and holds them all to one deadline.
 */
#include "core/run_progress.h"

#include "i18n/translation.h"
#include "platform/date_time.h"
#include "scheduler/scheduler_tick.h"
#include "storage/storage_helpers.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace morvane {

QString RetryWaitText(const TJob& job) {
    const QDateTime deadline = job.Run.RetryDeadline();
    if (!deadline.isValid() || job.Run.FileOperationType != atNone_WaitingForReconnection)
        return QString();
    // Rounds up, so the display does not reach 0 while a noticeable wait remains: 4200 ms give
    // ceil(4.199) = 5. A deadline already past gives zero or less, which is shown as 0.
    const double seconds = std::ceil(CurrentDateTime().msecsTo(deadline) / 1000.0 - 0.001);
    const QString text = FormatText(Translate(QStringLiteral("Retry after %s seconds.")),
                                    {QString::number(std::max(0, static_cast<int>(seconds)))});
    return text + u' ' + job.Run.CurrentPath.Text();
}

QString ProgressText(const TJob& job, bool showCounters) {
    if (const QString waiting = RetryWaitText(job); !waiting.isEmpty())
        return waiting;
    QString text;
    if (showCounters)
        text = QStringLiteral("%1 files, %2")
                   .arg(job.Run.FilesProcessed.load())
                   .arg(SizeText(job.Run.BackupSize));
    const QString path = ProgressPath(job);
    if (!path.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(": ")) + path;
    return text;
}

QString ProgressPath(const TJob& job) {
    const QString path = job.Run.CurrentPath.Text();
    return IsInternalFile(path) ? QString() : path;
}

TRunOutcome RunOutcomeOf(const TJob& job) {
    // Cancellation wins over errors, so a cancelled run with errors counts as Cancelled.
    if (job.Run.LastResult.Cancelled)
        return TRunOutcome::Cancelled;
    return job.Run.LastResult.ErrorsCount > 0 ? TRunOutcome::FinishedWithErrors : TRunOutcome::Finished;
}

TRunOutcome WaitForRunEnd(TJob& job, const TRunWatch& watch) {
    bool cancelSent = false;
    while (!job.WaitForWorkerFor(watch.Interval)) {
        // After the first yes the callback is not asked again, but progress is still shown until
        // the worker ends.
        if (!cancelSent && watch.CancelRequested && watch.CancelRequested()) {
            job.Cancel();
            cancelSent = true;
        }
        if (watch.Progress)
            watch.Progress(job);
    }
    job.WaitForWorker();
    return RunOutcomeOf(job);
}

bool CancelAndWaitForRuns(const std::vector<TJob*>& jobs, std::optional<std::chrono::milliseconds> timeout) {
    for (TJob* job : jobs) {
        if (IsJobActive(*job))
            job->Cancel();
    }
    using Steady = std::chrono::steady_clock;
    // A steady clock keeps the timeout right when the system time is changed. Without a timeout
    // the deadline is only a filler: each use of left() below depends on a timeout being set.
    const Steady::time_point deadline = timeout ? Steady::now() + *timeout : Steady::time_point::max();
    const auto left = [&deadline] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()));
    };
    while (AnyJobIsActive(jobs)) {
        if (timeout && left().count() == 0)
            return false;
        // The last sleep is cut to the time left: a timeout of 250 ms sleeps about 100, 100 and 50
        // ms.
        std::this_thread::sleep_for(timeout ? std::min(std::chrono::milliseconds(100), left())
                                            : std::chrono::milliseconds(100));
    }
    // A run lets go of its status before its thread has finished with the job.
    for (TJob* job : jobs) {
        // The jobs share one deadline, so each wait gets only what the polling and the earlier
        // jobs have left of it.
        if (!timeout)
            job->WaitForWorker();
        else if (!job->WaitForWorkerFor(left()))
            return false;
    }
    return true;
}

} // namespace morvane
