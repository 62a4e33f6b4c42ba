/*
 * Checks the text shown while a job runs, the outcome read from its last result, and the two calls
 * that wait for a run to end. The text and outcome tests set fields of job.Run directly and start
 * no thread. The waiting tests put a HeldRun on the job's worker, which plays a run by changing
 * Run.Status while the call under test waits on another thread. The fixture installs its own clock
 * before each test and withdraws it afterwards.
 */
#include "core/run_progress.h"

#include "fixtures/temp_home.h"
#include "platform/date_time.h"
#include "storage/storage_helpers.h"

#include <QDateTime>

#include <atomic>
#include <cmath>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace morvane {
namespace {

class RunProgressTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        SetClock(&clock);
    }
    void TearDown() override {
        // The clock is a member of the fixture, so the pointer handed out in SetUp must be
        // withdrawn before the fixture is destroyed.
        SetClock(nullptr);
        TempHomeTest::TearDown();
    }

    TFakeClock clock{QDateTime(QDate(2024, 3, 5), QTime(21, 30, 0))};
};

TEST_F(RunProgressTest, ProgressLineShowsTheWaitOrTheCountersAndPath) {
    struct Case {
        const char* what;
        bool counters;
        int64_t files;
        int64_t size;
        QString path;
        double retryInSeconds; // 0: no wait
        QString expected;
    };
    const Case cases[] = {
        {"nothing yet", true, 0, 0, {}, 0, u"0 files, "_s + SizeText(0)},
        {"counters and path", true, 12, 4096, u"/src/a.txt"_s, 0,
         u"12 files, "_s + SizeText(4096) + u": /src/a.txt"_s},
        {"path only", false, 12, 0, u"/src/a.txt"_s, 0, u"/src/a.txt"_s},
        {"nothing to show", false, 3, 0, {}, 0, {}},
        {"a wait replaces the counters", true, 12, 0, u"/dest/x"_s, 10, u"Retry after 10 seconds. /dest/x"_s},
        {"a part of a second counts as one", false, 0, 0, u"/dest/x"_s, 0.2,
         u"Retry after 1 seconds. /dest/x"_s},
        {"a passed moment reads 0", false, 0, 0, u"/dest/x"_s, -5, u"Retry after 0 seconds. /dest/x"_s},
        // The job's own files are no files of the user's; a wait names whatever it waits for.
        {"a list file is not shown", true, 3, 12, u"/tmp/J/_rm.qkl"_s, 0, u"3 files, "_s + SizeText(12)},
        {"the job's copy is not shown", false, 3, 12, u"/tmp/J.bmj"_s, 0, {}},
        {"a wait for a list file names it", false, 3, 12, u"/dest/J/_rf.qkl"_s, 10,
         u"Retry after 10 seconds. /dest/J/_rf.qkl"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TJob_FilesAndFolders job(u"J"_s);
        job.Run.FilesProcessed = c.files;
        job.Run.BackupSize = c.size;
        job.Run.CurrentPath.Set(c.path);
        if (c.retryInSeconds != 0) {
            job.Run.FileOperationType = atNone_WaitingForReconnection;
            // The deadline is relative to the job's clock: 0.2 puts it 200 ms ahead, expected to
            // read as 1 second, and -5 puts it 5000 ms back, expected to read as 0.
            job.Run.SetRetryDeadline(CurrentDateTime().addMSecs(std::llround(c.retryInSeconds * 1000)));
        }
        EXPECT_EQ(ProgressText(job, c.counters), c.expected);
        // A deadline that has passed still counts as a wait, so the text is empty only in the rows
        // that set no deadline.
        EXPECT_EQ(RetryWaitText(job).isEmpty(), c.retryInSeconds == 0);
    }
}

TEST_F(RunProgressTest, OutcomeOfARun) {
    struct Case {
        bool cancelled;
        int errors;
        TRunOutcome expected;
    };
    // A cancel outweighs errors: with two errors the outcome depends on the flag, and a cancelled
    // run is Cancelled with or without them.
    for (const Case& c :
         {Case{false, 0, TRunOutcome::Finished}, Case{false, 2, TRunOutcome::FinishedWithErrors},
          Case{true, 2, TRunOutcome::Cancelled}, Case{true, 0, TRunOutcome::Cancelled}}) {
        TJob_FilesAndFolders job(u"J"_s);
        job.Run.LastResult.Cancelled = c.cancelled;
        job.Run.LastResult.ErrorsCount = c.errors;
        EXPECT_EQ(RunOutcomeOf(job), c.expected) << c.cancelled << ' ' << c.errors;
    }
}

// A run on the job's own worker thread that works until it is cancelled (or, ignoring the cancel, until
// the test lets it go) and then ends as a cancelled run does; a lingering one keeps its thread until
// the test lets it go, as a run closing its log does after giving up its status.
class HeldRun {
public:
    HeldRun(TJob& job, bool honoursCancel, bool lingers) : job_(job) {
        // Set here and not on the worker, so that a wait begun right after construction cannot
        // find the job still idle.
        job.Run.Status = jsRunning;
        EXPECT_TRUE(job.StartWorker([this, honoursCancel, lingers] {
            while (!(honoursCancel && job_.Run.Status == jsCancelling) && !released_)
                std::this_thread::sleep_for(1ms);
            // The status must be read before it is reset below; with jsNone written first, a
            // cancelled run would record Cancelled as false.
            job_.Run.LastResult.Cancelled = job_.Run.Status == jsCancelling;
            job_.Run.Status = jsNone;
            while (lingers && !released_)
                std::this_thread::sleep_for(1ms);
        }));
    }
    ~HeldRun() {
        // The worker uses this object's members, so it has to finish before they go. Releasing
        // comes first, because a run that ignores the cancel or lingers would otherwise keep the
        // wait below from returning.
        LetGo();
        job_.WaitForWorker();
    }
    void LetGo() { released_ = true; }

private:
    TJob& job_;
    std::atomic<bool> released_{false};
};

TEST_F(RunProgressTest, WaitingForARunCancelsOnceWhenAsked) {
    TJob_FilesAndFolders job(u"J"_s);
    HeldRun run(job, true, false);
    int asked = 0;
    int shown = 0;
    TRunWatch watch;
    watch.Interval = 1ms;
    watch.CancelRequested = [&] {
        // The first question is answered no and the second yes, so the wait has to go round again
        // before it cancels.
        return ++asked >= 2;
    };
    watch.Progress = [&](const TJob& running) {
        ++shown;
        EXPECT_EQ(&running, &job);
    };
    EXPECT_EQ(WaitForRunEnd(job, watch), TRunOutcome::Cancelled);
    EXPECT_GE(asked, 2);
    EXPECT_GE(shown, asked);
    // A zero timeout does not wait: the worker thread must already be done when WaitForRunEnd
    // returns, not just the status reset.
    EXPECT_TRUE(job.WaitForWorkerFor(0ms));
}

TEST_F(RunProgressTest, CancelAndWaitGivesUpOnARunThatDoesNotEnd) {
    struct Case {
        const char* what;
        bool honoursCancel;
        bool lingers;
        std::optional<std::chrono::milliseconds> timeout;
        bool ended;
    };
    const Case cases[] = {
        {"ignores the cancel", false, false, 50ms, false},
        {"stops but its thread lingers", true, true, 50ms, false},
        {"stops and closes", true, false, 60s, true},
        {"stops and closes, no bound", true, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TJob_FilesAndFolders running(u"Running"_s);
        TJob_FilesAndFolders idle(u"Idle"_s);
        HeldRun run(running, c.honoursCancel, c.lingers);
        EXPECT_EQ(CancelAndWaitForRuns({&idle, &running}, c.timeout), c.ended);
        EXPECT_EQ(idle.Run.Status, jsNone);
        if (!c.ended) {
            // Still cancelled: a later wait sees it end.
            EXPECT_TRUE(running.Run.Status == jsCancelling || running.Run.Status == jsNone);
            run.LetGo();
            // Once released, the run that ignored the cancel finds jsCancelling and records itself
            // as cancelled; the lingering one did so earlier and only has its thread left to end.
            // Both therefore give the Cancelled outcome checked below.
            EXPECT_TRUE(CancelAndWaitForRuns({&running}, 60s));
        }
        EXPECT_EQ(RunOutcomeOf(running), TRunOutcome::Cancelled);
    }
}

} // namespace
} // namespace morvane
