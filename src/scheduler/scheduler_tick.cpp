/*
 * Decides at every timer tick which jobs to start and what follows for sleep, shutdown and
 * elevation. A tick fetches the job list, marks due jobs as waiting and starts what may start.
 * Only then does it refresh the window and check shutdown, sleep and an elevated restart, because
 * these steps judge the statuses that the starts have just set. Jobs that cannot start yet stay
 * waiting and are found again by the next scan.
 */
#include "scheduler/scheduler_tick.h"

#include "formats/events_log.h"
#include "options/options.h"
#include "platform/program_state.h"
#include "scheduler/schedule.h"

#include <algorithm>
#include <exception>

namespace morvane {

namespace {

// Clears the busy mark on every way out of a tick.
class BusyMark {
public:
    explicit BusyMark(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyMark() { busy_ = false; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    bool& busy_;
};

// The time of day of the last usable entry, which is the day's latest as the table is ascending.
std::optional<TDateTime> LastEntryTime(const TSchedulingSettings& schedule) {
    for (auto entry = schedule.TimeTable.crbegin(); entry != schedule.TimeTable.crend(); ++entry) {
        if (const std::optional<TDateTime> time = EntryTime(*entry))
            return time;
    }
    return std::nullopt;
}

// Same scale as EntryTime, so the two compare directly: 06:00:00 is 21,600,000 ms, or 0.25.
TDateTime TimeOfDayValue(const QDateTime& moment) {
    return moment.time().msecsSinceStartOfDay() / 86'400'000.0;
}

} // namespace

bool IsJobActive(const TJob& job) {
    const TJobStatus status = job.Run.Status;
    return status == jsRunning || status == jsCancelling || status == jsPaused;
}

bool AnyJobIsActive(const std::vector<TJob*>& jobs) {
    return std::any_of(jobs.begin(), jobs.end(), [](const TJob* job) { return IsJobActive(*job); });
}

// The findings of one tick. StartList borrows pointers from the job list fetched by that tick, so
// it must not be kept longer.
struct TScheduler::Scan {
    TSchedulerCounts Counts;
    bool SomeJobScheduledSoon = false;
    bool ScheduledDriveImageJob = false;
    std::vector<TJob*> StartList;
};

TScheduler::TScheduler(TJobListSource jobs, TSchedulerServices services, const TOptions& options,
                       bool startedHidden)
    : jobs_(std::move(jobs)), services_(services), options_(options), startedHidden_(startedHidden),
      countdown_(services.Power, services.ShutdownDialog, [this] {
          shutdownArmed_ = false;
          Enable();
      }) {
    timer_.setInterval(IntervalMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // A failure must not leave the event loop; it is shown and the next tick runs as usual.
        try {
            Tick();
        } catch (const std::exception& error) {
            AddToEventsLog(QString::fromUtf8(error.what()));
        }
    });
}

void TScheduler::Tick() {
    // A call that waits for the user may let events through, so a tick arriving inside another is
    // dropped.
    if (busy_ || Program().ClosingRequested)
        return;
    const BusyMark mark(busy_);
    const std::vector<TJob*> jobs = jobs_();
    const Scan scan = ScanJobs(jobs);
    if (!StartJobs(jobs, scan.StartList))
        return;
    services_.Window.RefreshAfterTick(scan.Counts);
    ShowShutdownWhenAllIdle(jobs);
    const bool schedulePending = scan.SomeJobScheduledSoon && options_.General.BlockSleepModeifJobIsScheduled;
    // The start list still names the jobs held back in this tick, so they keep the computer awake
    // too.
    ControlSleep(AnyJobIsActive(jobs) || !scan.StartList.empty(), schedulePending);
    if (!Program().StartedElevated && scan.ScheduledDriveImageJob && !AnyJobIsActive(jobs) &&
        scan.StartList.empty())
        RestartElevatedForDriveImages();
}

TScheduler::Scan TScheduler::ScanJobs(const std::vector<TJob*>& jobs) {
    Scan scan;
    for (TJob* job : jobs) {
        const TSchedulingSettings& schedule = job->Settings.Scheduling;
        ++scan.Counts.AllJobs;
        if (job->Run.LastResult.Cancelled)
            ++scan.Counts.CancelledJobs;
        // One match settles it; the 1 covers the rest of today and the whole of tomorrow.
        if (!scan.SomeJobScheduledSoon)
            scan.SomeJobScheduledSoon = IsScheduledXDaysFromNow(schedule, 1);
        if (!Program().StartedElevated && job->JobKind() == TJob::Kind::DriveImage &&
            schedule.SchedulingType != stDisabled)
            scan.ScheduledDriveImageJob = true;
        if (IsJobActive(*job))
            ++scan.Counts.ActiveJobs;
        else if (schedule.SchedulingType != stDisabled)
            ApplyDueTest(*job);
        // Also picks up jobs left waiting by an earlier tick, even when their schedule is
        // disabled.
        if (job->Run.Status == jsWaiting)
            scan.StartList.push_back(job);
    }
    return scan;
}

// Starting a run sets its StartTime to the present, so the same past start fails this test on the
// next tick.
void TScheduler::ApplyDueTest(TJob& job) {
    const TSchedulingSettings& schedule = job.Settings.Scheduling;
    const TDateTime past = GetDateTimeOfNearestPastTask(schedule);
    // No start in the window, settings saved since that start, or a run (or a cancel) since it.
    if (past <= 0 || schedule.LastModificationDateTime >= past || past <= job.Run.LastResult.StartTime)
        return;
    const QDateTime now = CurrentDateTime();
    // Whole seconds are compared: 4.9 s late counts as 4 and still starts, 5.0 s is refused.
    if (!schedule.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed &&
        SecondsSinceScheduledStart(past, now) > MaxSecondsLate)
        return;
    job.Run.Status = jsWaiting;
    if (shutdownArmed_ || !schedule.ShutdownPCInTheEnd)
        return;
    const std::optional<TDateTime> lastEntry = LastEntryTime(schedule);
    // Only the day's last start arms the shutdown: with entries 08:00:00 and 20:00:00, a start at
    // 08:00:01 does not, one at 20:00:01 does.
    if (lastEntry && TimeOfDayValue(now.toLocalTime()) >= *lastEntry)
        shutdownArmed_ = true;
}

bool TScheduler::StartJobs(const std::vector<TJob*>& jobs, const std::vector<TJob*>& startList) {
    if (options_.Processing.RunOnlyOneJobAtATime) {
        if (startList.empty() || AnyJobIsActive(jobs))
            return true;
        // The rest of the list stays waiting until a later tick finds no job active.
        return StartJob(*startList.front());
    }
    for (TJob* job : startList) {
        // Asked anew for each image job, because StartBackup sets jsRunning before it returns:
        // once one image runs, the next is held back.
        if (job->JobKind() == TJob::Kind::DriveImage && AnyJobIsActive(jobs))
            continue; // waits until every other job has finished
        if (!StartJob(*job))
            return false;
    }
    return true;
}

bool TScheduler::StartJob(TJob& job) {
    if (job.JobKind() == TJob::Kind::DriveImage)
        return StartDriveImageJob(job);
    services_.Starter.StartBackup(job);
    return true;
}

bool TScheduler::StartDriveImageJob(TJob& job) {
    // Imaging needs administrator rights: hand the job to an elevated instance when one can start.
    if (!Program().StartedElevated && TryRestartElevated({QStringLiteral("/backup"), job.JobName})) {
        Program().ClosingRequested = true;
        services_.Window.CloseForElevatedInstance();
        return false;
    }
    // When the elevated restart fails, the run starts in this instance instead.
    services_.Starter.StartBackup(job);
    return true;
}

void TScheduler::ShowShutdownWhenAllIdle(const std::vector<TJob*>& jobs) {
    if (!shutdownArmed_ || countdown_.IsShowing())
        return;
    // A waiting job counts as not idle; an empty list counts as idle.
    if (std::all_of(jobs.begin(), jobs.end(), [](const TJob* job) { return job->Run.Status == jsNone; })) {
        // No timer ticks during the countdown; the callback given in the constructor disarms the
        // shutdown and starts the timer again.
        Disable();
        countdown_.Start();
    }
}

void TScheduler::ControlSleep(bool workPending, bool schedulePending) {
    const bool pending = workPending || schedulePending;
    // The power service is called only when the state changes, not at every tick.
    if (pending == sleepBlocked_)
        return;
    sleepBlocked_ = pending;
    if (pending)
        services_.Power.KeepAwake();
    else
        services_.Power.AllowSleep();
}

// StartedElevated is set even after a refusal: ScanJobs then stops reporting drive-image jobs, and
// StartDriveImageJob starts them here without another prompt.
void TScheduler::RestartElevatedForDriveImages() {
    QStringList arguments{QStringLiteral("/admin")};
    if (startedHidden_)
        arguments.append(QStringLiteral("/hide"));
    const bool elevated = TryRestartElevated(arguments);
    // Asked once per run, whatever the answer.
    Program().StartedElevated = true;
    if (elevated) {
        Program().ClosingRequested = true;
        services_.Window.CloseForElevatedInstance();
    }
}

bool TScheduler::TryRestartElevated(const QStringList& arguments) {
    const bool wasEnabled = IsEnabled();
    Disable();
    const bool elevated = services_.Elevation.RestartElevated(arguments);
    // After success the timer stays stopped, as this instance is about to close; after a failure
    // it resumes only if it ran before.
    if (!elevated && wasEnabled)
        Enable();
    return elevated;
}

} // namespace morvane
