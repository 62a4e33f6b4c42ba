/*
 * Checks when the end of a backup run leads to a desktop notice. TRunEndNotices is given the job
 * list at every tick and has to notice the change from a running job to an idle one by itself. The
 * tests play the job's part by setting its status and result by hand between ticks, and then
 * compare the recorded notices.
 */
#include "control/run_end_notices.h"

#include "jobs/job.h"
#include "platform/desktop_notifications.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

class RecordingNotifications final : public IDesktopNotifications {
public:
    QStringList shown;
    void Notify(const QString& summary, const QString& body) override { shown << summary + u'|' + body; }
};

struct TEndCase {
    const char* name;
    TJobOperation operation;
    bool cancelled;
    int errors;
    int warnings;
    const char* expected; // empty: no notice
};

class RunEndNoticesTest : public ::testing::TestWithParam<TEndCase> {};

TEST_P(RunEndNoticesTest, ReportsARunThatEndedBadlyOnce) {
    const TEndCase& c = GetParam();
    RecordingNotifications notifications;
    TRunEndNotices notices(notifications);
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    const std::vector<TJob*> jobs{&job};
    // A first tick with the job idle gives the later change something to be compared with.
    notices.AfterTick(jobs);
    job.Run.Operation = c.operation;
    job.Run.Status = jsRunning;
    notices.AfterTick(jobs);
    // A job being cancelled is still at work, so this tick must not report anything yet.
    job.Run.Status = jsCancelling;
    notices.AfterTick(jobs);
    EXPECT_TRUE(notifications.shown.isEmpty());
    // The result is complete before the status returns to jsNone, since the next tick reads both.
    job.Run.LastResult.Cancelled = c.cancelled;
    job.Run.LastResult.ErrorsCount = c.errors;
    job.Run.LastResult.WarningsCount = c.warnings;
    job.Run.Status = jsNone;
    notices.AfterTick(jobs);
    // A second tick with the same idle job must not repeat the notice.
    notices.AfterTick(jobs);
    const QStringList expected =
        *c.expected ? QStringList{QStringLiteral("Morvane Backup|") + QString::fromUtf8(c.expected)}
                    : QStringList{};
    EXPECT_EQ(notifications.shown, expected);
}

// Cancelling outranks errors: with three errors the text still says "was cancelled". Warnings
// alone give no notice, and neither does a restore, even one cancelled with an error.
const TEndCase endCases[] = {
    {"Cancelled", joBackup, true, 0, 0, "Backup job \"Docs\" was cancelled."},
    {"CancelledWithErrors", joBackup, true, 3, 0, "Backup job \"Docs\" was cancelled."},
    {"Errors", joBackup, false, 1, 0, "Backup job \"Docs\" finished with errors."},
    {"WarningsOnly", joBackup, false, 0, 2, ""},
    {"Finished", joBackup, false, 0, 0, ""},
    {"RestoreIsNoBackupRun", joRestore, true, 1, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunEndNoticesTest, ::testing::ValuesIn(endCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(RunEndNoticesIdleTest, AJobFoundIdleWithAnOldBadResultIsNotReported) {
    RecordingNotifications notifications;
    TRunEndNotices notices(notifications);
    TJob_FilesAndFolders job(QStringLiteral("Docs"));
    // A bad result left from earlier must not be reported, because no tick ever saw this job
    // running. Waiting in the queue does not count as a run.
    job.Run.LastResult.Cancelled = true;
    notices.AfterTick({&job});
    job.Run.Status = jsWaiting;
    notices.AfterTick({&job});
    job.Cancel(); // taken off the queue before it ran
    notices.AfterTick({&job});
    EXPECT_TRUE(notifications.shown.isEmpty());
}

} // namespace
} // namespace morvane
