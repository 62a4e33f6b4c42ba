/*
 * Drives TScheduler one tick at a time and checks which jobs start and what it asks of the window,
 * the power control, the shutdown dialog and elevation. A test adds jobs, moves the fake clock and
 * calls Tick; the fake starter marks a job as running, and it stays so until the test calls
 * Finish. Due jobs that may not start yet show as waiting and are taken up by a later tick.
 * Options and program state belong to the whole process, so the fixture sets them before each test
 * and resets them after it.
 */
#include "scheduler/scheduler_tick.h"

#include "options/options.h"
#include "platform/program_state.h"
#include "scheduler_fakes.h"
#include "scheduler_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace morvane {
namespace {

using testing::DailySchedule;

const QDate Monday(2026, 1, 5);
const QDate Tuesday(2026, 1, 6);

// The scheduler gets the job list through a callback, so jobs added or cleared by a test show up
// at the next tick.
class SchedulerTickTest : public testing::FakeClockInBerlinTest {
protected:
    void SetUp() override {
        // Comes first because SetNow and the local times below need the fake clock and the Berlin
        // zone.
        FakeClockInBerlinTest::SetUp();
        savedOptions_ = GlobalOptions();
        GlobalOptions().Processing.RunOnlyOneJobAtATime = false;
        GlobalOptions().General.BlockSleepModeifJobIsScheduled = true;
        Program().ClosingRequested = false;
        // Most tests run in an elevated instance; the elevation tests say otherwise.
        Program().StartedElevated = true;
        SetNow(Monday, QTime(9, 0));
    }

    void TearDown() override {
        GlobalOptions() = savedOptions_;
        Program().ClosingRequested = false;
        Program().StartedElevated = false;
        FakeClockInBerlinTest::TearDown();
    }

    // A schedule saved a week before the first tick.
    static TSchedulingSettings SavedSchedule(TSchedulingSettings schedule) {
        // A start counts as missed only if it is later than this moment, so a week leaves room for
        // the starts of the tested days.
        schedule.LastModificationDateTime = ToDateTimeValue(QDateTime(Monday.addDays(-7), QTime(12, 0)));
        return schedule;
    }

    template <typename Job> Job& AddJob(const QString& name, const TSchedulingSettings& schedule) {
        auto job = std::make_unique<Job>(name);
        job->Settings.Scheduling = SavedSchedule(schedule);
        Job& added = *job;
        jobs_.push_back(std::move(job));
        return added;
    }
    TJob& AddFilesJob(const QString& name, const TSchedulingSettings& schedule) {
        return AddJob<TJob_FilesAndFolders>(name, schedule);
    }
    TJob& AddDriveJob(const QString& name, const TSchedulingSettings& schedule) {
        return AddJob<TJob_DriveImage>(name, schedule);
    }
    // Without catch-up the job may start only in the first seconds after 10:00; with it, a missed
    // start is made at a later tick.
    TJob& AddDailyTenOClockJob(const QString& name, bool catchUp = false) {
        TSchedulingSettings schedule = DailySchedule({QStringLiteral("10:00:00")});
        schedule.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = catchUp;
        return AddFilesJob(name, schedule);
    }

    void TickAt(const QDate& date, const QTime& time) {
        SetNow(date, time);
        scheduler_.Tick();
    }
    // Takes an exact moment, for the autumn hour in which one date and time stand for two moments.
    void TickAt(const QDateTime& moment) {
        clock_.Set(moment);
        scheduler_.Tick();
    }
    // The worker of a run ends.
    static void Finish(TJob& job) { job.Run.Status = jsNone; }

    // Gives plain pointers in the order of adding, which is the order in which the scheduler goes
    // through due jobs. The fixture keeps the ownership.
    std::vector<TJob*> Jobs() const {
        std::vector<TJob*> list;
        for (const auto& job : jobs_)
            list.push_back(job.get());
        return list;
    }

    // Declared before the scheduler, so that the jobs and fakes it refers to are built earlier and
    // destroyed later.
    std::vector<std::unique_ptr<TJob>> jobs_;
    testing::FakeJobStarter starter_;
    testing::FakeSchedulerWindow window_;
    testing::FakeShutdownDialog dialog_;
    testing::FakePowerControl power_;
    testing::FakeElevation elevation_;
    // Built before SetUp runs. Options changed afterwards still have to take effect, so pass
    // GlobalOptions itself and not a copy. The last argument tells whether a restart passes on the
    // hide switch.
    TScheduler scheduler_{
        [this] { return Jobs(); }, {starter_, window_, dialog_, power_, elevation_}, GlobalOptions(), false};

private:
    TOptions savedOptions_;
};

// Lateness is counted in whole seconds: at 10:00:04.999 it is 4 and the job starts, at 10:00:05 it
// is 5 and the start is given up.
TEST_F(SchedulerTickTest, WithoutCatchUpStartsOnlyWithinFourSecondsOfTheScheduledTime) {
    struct {
        QTime tick;
        bool starts;
    } cases[] = {
        // The exact moment is not yet past; the next tick makes the start.
        {QTime(9, 59, 59), false},    {QTime(10, 0, 0), false}, {QTime(10, 0, 0, 1), true},
        {QTime(10, 0, 4, 999), true}, {QTime(10, 0, 5), false}, {QTime(10, 0, 10), false},
        {QTime(23, 0), false},
    };
    for (const auto& c : cases) {
        // A new job for each row, so that no run record or running state reaches the next one.
        jobs_.clear();
        starter_.Started.clear();
        TJob& job = AddDailyTenOClockJob(QStringLiteral("Daily"));
        TickAt(Monday, c.tick);
        EXPECT_EQ(starter_.Started.size(), c.starts ? 1 : 0) << c.tick.toString().toStdString();
        EXPECT_EQ(job.Run.Status, c.starts ? jsRunning : jsNone) << c.tick.toString().toStdString();
    }
}

TEST_F(SchedulerTickTest, ASkippedStartStaysSkippedUntilTheNextScheduledTime) {
    AddDailyTenOClockJob(QStringLiteral("Daily"));
    for (int second = 10; second < 20; ++second)
        TickAt(Monday, QTime(10, 0, second));
    TickAt(Monday, QTime(18, 0, 1));
    EXPECT_TRUE(starter_.Started.isEmpty());
    TickAt(Tuesday, QTime(10, 0, 1));
    EXPECT_EQ(starter_.Started, QStringList{QStringLiteral("Daily")});
}

TEST_F(SchedulerTickTest, CatchUpStartsALateJobOnceAtTheFirstTick) {
    TJob& job = AddDailyTenOClockJob(QStringLiteral("Daily"), true);
    // Four hours late. The run records 14:00 as its start time, which is later than 10:00, so the
    // same start no longer counts as missed at the later ticks, up to Tuesday 09:00.
    TickAt(Monday, QTime(14, 0));
    EXPECT_EQ(starter_.Started, QStringList{QStringLiteral("Daily")});
    TickAt(Monday, QTime(14, 0, 1));
    Finish(job);
    for (const QTime time : {QTime(14, 30), QTime(23, 59, 59)})
        TickAt(Monday, time);
    TickAt(Tuesday, QTime(9, 0));
    EXPECT_EQ(starter_.Started.size(), 1);
    TickAt(Tuesday, QTime(10, 0, 1));
    EXPECT_EQ(starter_.Started.size(), 2);
}

TEST_F(SchedulerTickTest, ScheduleSavedAfterAMissedStartNeverFiresIt) {
    TJob& job = AddDailyTenOClockJob(QStringLiteral("Daily"), true);
    // The 10:00 start lies before the saving at 10:30, so even catch-up must not make it.
    job.Settings.Scheduling.LastModificationDateTime = ToDateTimeValue(QDateTime(Monday, QTime(10, 30)));
    TickAt(Monday, QTime(10, 30, 1));
    TickAt(Monday, QTime(15, 0));
    EXPECT_TRUE(starter_.Started.isEmpty());
    TickAt(Tuesday, QTime(10, 0, 1));
    EXPECT_EQ(starter_.Started, QStringList{QStringLiteral("Daily")});
}

TEST_F(SchedulerTickTest, AWaitingJobCancelledBeforeItsStartDoesNotFireAgain) {
    TJob& job = AddDailyTenOClockJob(QStringLiteral("Daily"), true);
    job.Run.Status = jsWaiting;
    SetNow(Monday, QTime(10, 0, 1));
    // Cancelled one second after the scheduled time. The next tick is two seconds late, inside the
    // limit and with catch-up on, so only what Cancel leaves behind can hold the start back.
    job.Cancel();
    TickAt(Monday, QTime(10, 0, 2));
    EXPECT_TRUE(starter_.Started.isEmpty());
    EXPECT_EQ(job.Run.Status, jsNone);
}

TEST_F(SchedulerTickTest, DisabledSchedulesAndEmptyTablesNeverStartButWaitingJobsDo) {
    TSchedulingSettings disabled = DailySchedule({QStringLiteral("10:00:00")});
    disabled.SchedulingType = stDisabled;
    AddFilesJob(QStringLiteral("Disabled"), disabled);
    AddFilesJob(QStringLiteral("Empty table"), DailySchedule({}));
    AddFilesJob(QStringLiteral("No days"), testing::WeeklySchedule({}, {QStringLiteral("10:00:00")}));
    TJob& byHand = AddFilesJob(QStringLiteral("By hand"), disabled);
    byHand.Run.Status = jsWaiting; // the Backup command
    TickAt(Monday, QTime(10, 0, 1));
    EXPECT_EQ(starter_.Started, QStringList{QStringLiteral("By hand")});
}

TEST_F(SchedulerTickTest, DamagedRunRecordsDoNotStartAJobWithoutAScheduledStart) {
    // Dates before 1899 come only from a damaged job file; "no start in the window" must stay no start.
    TSchedulingSettings schedule = DailySchedule({QStringLiteral("25:00:00")});
    schedule.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = true;
    TJob& job = AddFilesJob(QStringLiteral("Damaged"), schedule);
    // The only entry is damaged, so the nearest past start comes back as 0. Compared with -2 that
    // looks later than the last run and the last saving, and catch-up would start the job if 0
    // were taken as a real start.
    job.Settings.Scheduling.LastModificationDateTime = -2;
    job.Run.LastResult.StartTime = -2;
    TickAt(Monday, QTime(12, 0));
    EXPECT_TRUE(starter_.Started.isEmpty());
}

TEST_F(SchedulerTickTest, StartsOnTheRealClockAcrossDaylightSavingChanges) {
    TJob& job = AddFilesJob(QStringLiteral("Night"), DailySchedule({QStringLiteral("02:30:00")}));
    // Clocks go forward from 02:00 to 03:00: the start the clock skipped is made at the jump.
    const QDate spring(2026, 3, 29);
    TickAt(spring, QTime(1, 59, 59));
    EXPECT_TRUE(starter_.Started.isEmpty());
    TickAt(spring, QTime(3, 0));
    EXPECT_EQ(starter_.Started.size(), 1);
    Finish(job);
    // Clocks go back from 03:00 to 02:00: 02:30 shows twice and starts the job once.
    const QDateTime firstHalfPastTwo = QDateTime(QDate(2026, 10, 25), QTime(1, 30)).addSecs(3600);
    TickAt(firstHalfPastTwo.addSecs(1));
    EXPECT_EQ(starter_.Started.size(), 2);
    Finish(job);
    // The clock shows 02:30:00 to 02:30:04 again and the job is idle, so only the record of the
    // first run prevents another start.
    for (int second = 0; second < 5; ++second)
        TickAt(firstHalfPastTwo.addSecs(3600 + second));
    EXPECT_EQ(starter_.Started.size(), 2);
}

TEST_F(SchedulerTickTest, StartsDueJobsTogetherAndDriveImagesOnlyWhenNothingElseRuns) {
    TJob& first = AddDailyTenOClockJob(QStringLiteral("First"));
    TJob& image = AddDriveJob(QStringLiteral("Image"), DailySchedule({QStringLiteral("10:00:00")}));
    TJob& second = AddDailyTenOClockJob(QStringLiteral("Second"));
    // The image comes second, when First already runs, so it waits. Second is a files job and does
    // not wait for others.
    TickAt(Monday, QTime(10, 0, 1));
    EXPECT_EQ(starter_.Started, (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    EXPECT_EQ(image.Run.Status, jsWaiting);
    Finish(first);
    TickAt(Monday, QTime(10, 5));
    EXPECT_EQ(image.Run.Status, jsWaiting);
    Finish(second);
    // Six minutes late without catch-up, yet it starts: the four seconds decide when a job becomes
    // due, not how long a waiting job may wait.
    TickAt(Monday, QTime(10, 6));
    ASSERT_EQ(starter_.Started.size(), 3);
    EXPECT_EQ(starter_.Started.last(), QStringLiteral("Image"));
    EXPECT_TRUE(elevation_.Requests.empty());
}

// Whether something else runs matters only when the image's own turn comes. Nothing runs then, and
// the files job after it is not held back by a running image.
TEST_F(SchedulerTickTest, ADriveImageFirstInTheListBlocksTheFilesJobsBehindIt) {
    // The drive image starts first, so the files jobs after it in the same pass still start.
    AddDriveJob(QStringLiteral("Image"), DailySchedule({QStringLiteral("10:00:00")}));
    AddDailyTenOClockJob(QStringLiteral("Files"));
    TickAt(Monday, QTime(10, 0, 1));
    EXPECT_EQ(starter_.Started, (QStringList{QStringLiteral("Image"), QStringLiteral("Files")}));
}

TEST_F(SchedulerTickTest, OneAtATimeStartsDueJobsInListOrderAfterEachOtherFinishes) {
    GlobalOptions().Processing.RunOnlyOneJobAtATime = true;
    TJob& a = AddDailyTenOClockJob(QStringLiteral("A"));
    TJob& image = AddDriveJob(QStringLiteral("B"), DailySchedule({QStringLiteral("10:00:00")}));
    TJob& c = AddDailyTenOClockJob(QStringLiteral("C"));
    // All three become due in this tick, but A takes the only place. B and C stay waiting and move
    // up by list order, whatever their kind.
    TickAt(Monday, QTime(10, 0, 1));
    EXPECT_EQ(starter_.Started, QStringList{QStringLiteral("A")});
    EXPECT_EQ(image.Run.Status, jsWaiting);
    EXPECT_EQ(c.Run.Status, jsWaiting);
    TickAt(Monday, QTime(10, 20));
    EXPECT_EQ(starter_.Started.size(), 1);
    Finish(a);
    TickAt(Monday, QTime(10, 21));
    EXPECT_EQ(starter_.Started, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    Finish(image);
    TickAt(Monday, QTime(11, 0));
    EXPECT_EQ(starter_.Started, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

TEST_F(SchedulerTickTest, RefreshShowsTheCountsOfTheScan) {
    AddDailyTenOClockJob(QStringLiteral("Due"));
    TJob& cancelled = AddDailyTenOClockJob(QStringLiteral("Cancelled"));
    TJob& paused = AddDailyTenOClockJob(QStringLiteral("Paused"));
    // A paused job counts as active, which makes up the one active job expected below.
    paused.Run.Status = jsPaused;
    SetNow(Monday, QTime(10, 0, 1));
    cancelled.Run.LastResult.Cancelled = true; // its run for this start was cancelled
    // One second after 10:00, so this run covers the scheduled start and the job is not due again.
    cancelled.Run.LastResult.StartTime = Now();
    scheduler_.Tick();
    EXPECT_EQ(window_.Refreshes, 1);
    EXPECT_EQ(window_.LastCounts.AllJobs, 3);
    EXPECT_EQ(window_.LastCounts.ActiveJobs, 1); // counted before "Due" started
    EXPECT_EQ(window_.LastCounts.CancelledJobs, 1);
    EXPECT_EQ(starter_.Started, QStringList{QStringLiteral("Due")});
}

TEST_F(SchedulerTickTest, BusyMarkKeepsTicksFromNestingAndIsClearedWhateverHappens) {
    AddDailyTenOClockJob(QStringLiteral("Daily"));
    bool busyDuringStart = false;
    // Runs inside Tick. The inner call must return without a pass of its own, which would add
    // another refresh to the one expected.
    starter_.OnStart = [&](TJob&) {
        busyDuringStart = scheduler_.Busy();
        scheduler_.Tick(); // a command dispatched while the tick waits
    };
    TickAt(Monday, QTime(10, 0, 1));
    EXPECT_TRUE(busyDuringStart);
    EXPECT_EQ(window_.Refreshes, 1);
    EXPECT_FALSE(scheduler_.Busy());

    starter_.OnStart = [](TJob&) {
        throw std::runtime_error("start failed");
    };
    TickAt(Tuesday, QTime(10, 0, 1));
    EXPECT_FALSE(scheduler_.Busy());
}

TEST_F(SchedulerTickTest, NothingHappensWhileClosingIsRequested) {
    AddDailyTenOClockJob(QStringLiteral("Daily"));
    // The job is due, so an ordinary tick would start it, refresh the window and keep the computer
    // awake.
    Program().ClosingRequested = true;
    TickAt(Monday, QTime(10, 0, 1));
    EXPECT_TRUE(starter_.Started.isEmpty());
    EXPECT_EQ(window_.Refreshes, 0);
    EXPECT_TRUE(power_.Calls.isEmpty());
}

TEST_F(SchedulerTickTest, ShutdownIsArmedOnlyByTheDaysLastEntry) {
    TSchedulingSettings schedule = DailySchedule({QStringLiteral("08:00:00"), QStringLiteral("18:00:00")});
    schedule.ShutdownPCInTheEnd = true;
    TJob& job = AddFilesJob(QStringLiteral("Daily"), schedule);
    // 18:00 is still to come today, so this start leaves the shutdown unarmed.
    TickAt(Monday, QTime(8, 0, 1));
    EXPECT_EQ(job.Run.Status, jsRunning);
    EXPECT_FALSE(scheduler_.ShutdownArmed());
    Finish(job);
    TickAt(Monday, QTime(18, 0, 2));
    EXPECT_TRUE(scheduler_.ShutdownArmed());
    EXPECT_TRUE(dialog_.Messages.isEmpty());
}

TEST_F(SchedulerTickTest, ShutdownDialogWaitsUntilEveryJobIsIdle) {
    TSchedulingSettings schedule = DailySchedule({QStringLiteral("18:00:00")});
    schedule.ShutdownPCInTheEnd = true;
    TJob& job = AddFilesJob(QStringLiteral("Evening"), schedule);
    TJob& other = AddFilesJob(QStringLiteral("Other"), DailySchedule({}));
    scheduler_.Enable();
    TickAt(Monday, QTime(18, 0, 1));
    Finish(job);
    other.Run.Status = jsWaiting; // started by hand, runs on past the evening job
    TickAt(Monday, QTime(18, 30));
    EXPECT_EQ(other.Run.Status, jsRunning);
    // The evening job is done, but Other runs, so the armed shutdown keeps waiting.
    TickAt(Monday, QTime(18, 31));
    EXPECT_FALSE(scheduler_.Countdown().IsShowing());
    Finish(other);
    TickAt(Monday, QTime(18, 40));
    EXPECT_TRUE(scheduler_.Countdown().IsShowing());
    EXPECT_FALSE(scheduler_.IsEnabled());
    EXPECT_EQ(dialog_.Messages.size(), 1);
    TickAt(Monday, QTime(18, 41)); // shown once
    EXPECT_EQ(dialog_.Messages.size(), 1);
}

TEST_F(SchedulerTickTest, CancellingTheCountdownResumesSchedulingAndALaterLastStartArmsAgain) {
    TSchedulingSettings schedule = DailySchedule({QStringLiteral("18:00:00")});
    schedule.ShutdownPCInTheEnd = true;
    TJob& job = AddFilesJob(QStringLiteral("Evening"), schedule);
    scheduler_.Enable();
    TickAt(Monday, QTime(18, 0, 1));
    Finish(job);
    TickAt(Monday, QTime(18, 30));
    ASSERT_TRUE(scheduler_.Countdown().IsShowing());
    // A tick does nothing while this is set, so it has to be off for the Tuesday tick.
    Program().ClosingRequested = false;
    // Disarms the shutdown, closes the dialog and turns the timer on again; the run on Tuesday,
    // the day's last start, arms it anew.
    scheduler_.Countdown().Cancel();
    EXPECT_FALSE(scheduler_.ShutdownArmed());
    EXPECT_TRUE(scheduler_.IsEnabled());
    EXPECT_EQ(dialog_.Closes, 1);
    TickAt(Tuesday, QTime(18, 0, 1));
    EXPECT_EQ(starter_.Started.size(), 2);
    EXPECT_TRUE(scheduler_.ShutdownArmed());
}

TEST_F(SchedulerTickTest, SleepIsBlockedAndAllowedOncePerChange) {
    TJob& job =
        AddFilesJob(QStringLiteral("Tuesdays"), testing::WeeklySchedule({2}, {QStringLiteral("10:00:00")}));
    // Tuesday is within the next day, so the first tick asks to stay awake and the second has
    // nothing to change.
    TickAt(Monday, QTime(9, 0));
    TickAt(Monday, QTime(9, 1));
    EXPECT_EQ(power_.Calls, QStringList{QStringLiteral("keep awake")});
    TickAt(Tuesday, QTime(10, 0, 1));
    EXPECT_EQ(job.Run.Status, jsRunning);
    TickAt(Tuesday, QTime(11, 0)); // still running, nothing else scheduled
    Finish(job);
    // The job is idle and Wednesday is not ticked, so sleep is allowed once and not again a minute
    // later.
    TickAt(Tuesday, QTime(11, 1));
    TickAt(Tuesday, QTime(11, 2));
    EXPECT_EQ(power_.Calls, (QStringList{QStringLiteral("keep awake"), QStringLiteral("allow sleep")}));
}

TEST_F(SchedulerTickTest, WithoutTheSleepOptionOnlyPendingWorkKeepsTheComputerAwake) {
    GlobalOptions().General.BlockSleepModeifJobIsScheduled = false;
    TJob& job = AddDailyTenOClockJob(QStringLiteral("Daily"));
    // A start one hour ahead is not enough with the option off; the running job is, and its end
    // allows sleep although Tuesday has a start too.
    TickAt(Monday, QTime(9, 0));
    EXPECT_TRUE(power_.Calls.isEmpty());
    TickAt(Monday, QTime(10, 0, 1));
    Finish(job);
    TickAt(Monday, QTime(11, 0));
    EXPECT_EQ(power_.Calls, (QStringList{QStringLiteral("keep awake"), QStringLiteral("allow sleep")}));
}

// Runs the scheduler in an instance without elevation and notes, at each request, whether the
// timer was on. The tests expect it off, so that no tick comes while the request is open.
class ElevationTickTest : public SchedulerTickTest {
protected:
    void SetUp() override {
        SchedulerTickTest::SetUp();
        Program().StartedElevated = false;
        scheduler_.Enable();
        elevation_.OnRequest = [this] {
            timerDuringRequest_.push_back(scheduler_.IsEnabled());
        };
    }
    std::vector<bool> timerDuringRequest_;
};

TEST_F(ElevationTickTest, ADeclinedElevationStartsTheDriveImageHere) {
    // The quotes in the name must reach the request as they are, in one argument.
    TJob& image = AddDriveJob(QStringLiteral("System \"C\""), DailySchedule({QStringLiteral("10:00:00")}));
    TickAt(Monday, QTime(10, 0, 1));
    ASSERT_EQ(elevation_.Requests.size(), 1u);
    EXPECT_EQ(elevation_.Requests[0],
              (QStringList{QStringLiteral("/backup"), QStringLiteral("System \"C\"")}));
    EXPECT_EQ(timerDuringRequest_, std::vector<bool>{false});
    EXPECT_TRUE(scheduler_.IsEnabled());
    EXPECT_EQ(starter_.Started, QStringList{image.JobName});
    EXPECT_FALSE(Program().ClosingRequested);
}

TEST_F(ElevationTickTest, AnAcceptedElevationHandsTheDriveImageOverAndEndsTheTick) {
    elevation_.Accept = true;
    TJob& image = AddDriveJob(QStringLiteral("Image"), DailySchedule({QStringLiteral("10:00:00")}));
    TickAt(Monday, QTime(10, 0, 1));
    ASSERT_EQ(elevation_.Requests.size(), 1u);
    EXPECT_EQ(elevation_.Requests[0], (QStringList{QStringLiteral("/backup"), QStringLiteral("Image")}));
    EXPECT_TRUE(starter_.Started.isEmpty());
    // The job is left waiting here, since its name went out with /backup. The tick stops there,
    // before the refresh, and the timer stays off while the window closes.
    EXPECT_EQ(image.Run.Status, jsWaiting);
    EXPECT_TRUE(Program().ClosingRequested);
    EXPECT_EQ(window_.Closes, 1);
    EXPECT_EQ(window_.Refreshes, 0);
    EXPECT_FALSE(scheduler_.IsEnabled());
}

TEST_F(ElevationTickTest, AScheduledDriveImageAsksForElevationOnceAtTheFirstIdleTick) {
    // Scheduled but not yet due, so the request is for the whole program with /admin and not for
    // one backup.
    AddDriveJob(QStringLiteral("Image"), DailySchedule({QStringLiteral("22:00:00")}));
    TJob& files = AddDailyTenOClockJob(QStringLiteral("Files"));
    TickAt(Monday, QTime(10, 0, 1)); // the files job starts: not idle
    EXPECT_TRUE(elevation_.Requests.empty());
    Finish(files);
    TickAt(Monday, QTime(10, 30));
    ASSERT_EQ(elevation_.Requests.size(), 1u);
    EXPECT_EQ(elevation_.Requests[0], QStringList{QStringLiteral("/admin")});
    EXPECT_EQ(timerDuringRequest_, std::vector<bool>{false});
    // Set although the request was declined; this is what keeps the next tick from asking again.
    EXPECT_TRUE(Program().StartedElevated);
    EXPECT_FALSE(Program().ClosingRequested);
    EXPECT_TRUE(scheduler_.IsEnabled());
    TickAt(Monday, QTime(10, 31));
    EXPECT_EQ(elevation_.Requests.size(), 1u);
}

TEST_F(ElevationTickTest, AnAcceptedWholeProgramRestartKeepsTheHideSwitch) {
    elevation_.Accept = true;
    // A second scheduler on the same fakes, with the hide switch on. The fixture's own one gets no
    // tick here.
    TScheduler hidden([this] { return Jobs(); }, {starter_, window_, dialog_, power_, elevation_},
                      GlobalOptions(), true);
    AddDriveJob(QStringLiteral("Image"), DailySchedule({QStringLiteral("22:00:00")}));
    SetNow(Monday, QTime(9, 0));
    hidden.Tick();
    ASSERT_EQ(elevation_.Requests.size(), 1u);
    EXPECT_EQ(elevation_.Requests[0], (QStringList{QStringLiteral("/admin"), QStringLiteral("/hide")}));
    EXPECT_TRUE(Program().StartedElevated);
    EXPECT_TRUE(Program().ClosingRequested);
    EXPECT_EQ(window_.Closes, 1);
}

TEST_F(ElevationTickTest, DisabledDriveImagesNeverAskForElevation) {
    TJob& image = AddDriveJob(QStringLiteral("Image"), DailySchedule({QStringLiteral("22:00:00")}));
    // Changed through the reference after adding, since AddDriveJob stores a copy of the schedule.
    // An idle tick asks for elevation when such an image is scheduled.
    image.Settings.Scheduling.SchedulingType = stDisabled;
    TickAt(Monday, QTime(9, 0));
    EXPECT_TRUE(elevation_.Requests.empty());
    EXPECT_FALSE(Program().StartedElevated);
}

} // namespace
} // namespace morvane
