/*
 * Checks a job object in memory: its starting values, how Pause and Cancel move its status, its
 * own copy of the options, and the progress fields shared between threads. The status tests set
 * Run.Status by hand, call one method and look at the outcome, so no backup runs. Options reach a
 * job through TakeRunContext, and later changes to the source must not show in it. Tests that
 * compare times or events install a local fake clock and have to hand nullptr to SetClock before
 * that clock goes out of scope.
 */
#include "fixtures/temp_home.h"
#include "formats/events_log.h"
#include "jobs/job.h"
#include "platform/program_state.h"

#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

class JobTest : public testing::TempHomeTest {};

TEST_F(JobTest, NewFilesAndFoldersJobHasItsDefaults) {
    const TJob_FilesAndFolders job(u"Docs"_s);
    EXPECT_EQ(job.JobName, u"Docs");
    EXPECT_EQ(job.Run.Status, jsNone);
    EXPECT_EQ(job.Specific.Backup.BackupType, btInc);
    EXPECT_EQ(job.Specific.Backup.PerformFullBackup_EveryCopies, 5);
    EXPECT_EQ(job.Specific.Backup.NumberFullCopiesToKeep, 10);
    EXPECT_FALSE(job.Specific.Backup.RemoveOldBackupsBeforeStartingNewBackup);
    EXPECT_EQ(job.Specific.Sources.FilterType, ftNoFilters);
    EXPECT_TRUE(job.Specific.Sources.List.isEmpty());
    EXPECT_EQ(job.Settings.Scheduling.SchedulingType, stDisabled);
    EXPECT_EQ(job.Settings.DestinationType, dtExternalDevice);
    // True goes with the default type btInc; loading a job file sets this flag anew from the
    // backup type.
    EXPECT_TRUE(job.Settings.NewSubfolderForEachBackup);
    EXPECT_TRUE(job.Run.CanPause);
    EXPECT_EQ(job.Run.LastResult.StartTime, 0.0);
    EXPECT_EQ(job.Run.LastResult.EndTime, 0.0);
    for (const bool day : job.Settings.Scheduling.DaysOfWeek)
        EXPECT_FALSE(day);
    for (const bool day : job.Settings.Scheduling.DaysOfMonth)
        EXPECT_FALSE(day);
}

TEST_F(JobTest, NewDriveImageJobCannotPause) {
    TJob_DriveImage job(u"System"_s);
    EXPECT_FALSE(job.Run.CanPause);
    EXPECT_EQ(job.Specific.NumberOfBackupVersionsToKeep, u"3");
    EXPECT_FALSE(job.Specific.AutocleanOldBackups);
    // With the status at jsRunning, CanPause is the only thing that can stop Pause from changing
    // it to jsPaused.
    job.Run.Status = jsRunning;
    job.Pause();
    EXPECT_EQ(job.Run.Status, jsRunning);
}

TEST_F(JobTest, PauseOnlyPausesARunningJob) {
    // Only the first pair changes. The last one shows that Pause is not a toggle: a paused job
    // stays paused.
    const std::pair<TJobStatus, TJobStatus> cases[] = {{jsRunning, jsPaused},
                                                       {jsNone, jsNone},
                                                       {jsWaiting, jsWaiting},
                                                       {jsCancelling, jsCancelling},
                                                       {jsPaused, jsPaused}};
    for (const auto& [before, after] : cases) {
        TJob_FilesAndFolders job(u"J"_s);
        job.Run.Status = before;
        job.Pause();
        EXPECT_EQ(job.Run.Status, after) << int(before);
    }
}

TEST_F(JobTest, CancelActsByStatus) {
    TFakeClock clock(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
    SetClock(&clock);
    struct Case {
        TJobStatus before;
        TJobStatus after;
        bool cancelFlagSet;
        bool eventWritten;
    };
    // A waiting job has no work under way, so it goes straight back to jsNone. A running or paused
    // one is only marked jsCancelling. Cancelling a second time changes nothing and writes no
    // second event.
    const Case cases[] = {
        {jsNone, jsNone, false, false},
        {jsWaiting, jsNone, false, false},
        {jsRunning, jsCancelling, true, true},
        {jsPaused, jsCancelling, true, true},
        {jsCancelling, jsCancelling, false, false},
    };
    for (const Case& c : cases) {
        TJob_FilesAndFolders job(u"Photos"_s);
        job.Run.Status = c.before;
        job.Cancel();
        EXPECT_EQ(job.Run.Status, c.after) << int(c.before);
        // The value -1 is the cancel request. The other rows only require that it is not set.
        EXPECT_EQ(job.Run.CancelFileOperation == -1, c.cancelFlagSet) << int(c.before);
        const QStringList events = TakeEventTexts();
        EXPECT_EQ(events, c.eventWritten ? QStringList{u"Cancelling (Photos)"_s} : QStringList{})
            << int(c.before);
    }
    SetClock(nullptr);
}

TEST_F(JobTest, CancellingAWaitingJobStampsTheResultButKeepsItsCounts) {
    TFakeClock clock(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
    SetClock(&clock);
    TJob_FilesAndFolders job(u"J"_s);
    job.Run.Status = jsWaiting;
    // The result is filled with recognisable values first, to show which of them Cancel replaces
    // and which it leaves.
    job.Run.LastResult.Log = QStringList{u"old line"_s};
    job.Run.LastResult.ErrorsCount = 3;
    job.Run.LastResult.WarningsCount = 2;
    job.Run.LastResult.Cancelled = true;
    job.Cancel();
    const TDateTime now = ToDateTimeValue(clock.CurrentDateTime());
    // Start and end both become the current time, so the cancelled wait is recorded as a run of no
    // length.
    EXPECT_EQ(job.Run.LastResult.StartTime, now);
    EXPECT_EQ(job.Run.LastResult.EndTime, now);
    EXPECT_TRUE(job.Run.LastResult.Log.isEmpty());
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 3);
    EXPECT_EQ(job.Run.LastResult.WarningsCount, 2);
    // It was already true before the call, so this shows only that Cancel does not clear it.
    EXPECT_TRUE(job.Run.LastResult.Cancelled);
    SetClock(nullptr);
}

TEST_F(JobTest, TranslateTextUsesTheJobsCopyUntilTheProgramCloses) {
    TOptions options;
    options.Language.iLanguage = 1;
    // Row 0 holds the source texts and iLanguage picks the row to translate into. "Cancelling" is
    // found at index 2 of row 0, so index 2 of row 1 gives "Abbrechen".
    options.Language.Translations = {{u"English"_s, u"en"_s, u"Cancelling"_s, u"Untranslated"_s},
                                     {u"Deutsch"_s, u"de"_s, u"Abbrechen"_s, QString()}};
    TJob_FilesAndFolders job(u"J"_s);
    EXPECT_EQ(job.TranslateText(u"Cancelling"_s), u"Cancelling"); // no copy taken yet
    job.TakeRunContext({options, AppDir()});
    EXPECT_EQ(job.TranslateText(u"Cancelling"_s), u"Abbrechen");
    // The chosen row has an empty entry for this text, so the source text is returned instead of
    // nothing.
    EXPECT_EQ(job.TranslateText(u"Untranslated"_s), u"Untranslated");
    options.Language.Translations[1][2] = u"Changed later"_s;
    EXPECT_EQ(job.TranslateText(u"Cancelling"_s), u"Abbrechen"); // the copy is the job's own
    // From here on the job's copy is no longer consulted, although it still holds the translation.
    Program().ClosingRequested = true;
    EXPECT_EQ(job.TranslateText(u"Cancelling"_s), u"Cancelling");
}

TEST_F(JobTest, OptionsCopyIsIndependentOfTheSource) {
    TOptions options;
    options.ExcludedDirs = {u"/home/ann/.cache"_s};
    options.Logging.MaxNumberOfLogsForEachJob = 7;
    TJob_FilesAndFolders job(u"J"_s);
    // Taking the context must replace the old options; merging the lists would leave this entry
    // behind.
    job.JobOptions.ExcludedDirs = {u"stale"_s};
    job.TakeRunContext({options, AppDir()});
    // Both a list and a number are changed after the copy was taken. The job must still have one
    // folder and the limit 7.
    options.ExcludedDirs.append(u"/tmp"_s);
    options.Logging.MaxNumberOfLogsForEachJob = 1;
    EXPECT_EQ(job.JobOptions.ExcludedDirs, QStringList{u"/home/ann/.cache"_s});
    EXPECT_EQ(job.JobOptions.Logging.MaxNumberOfLogsForEachJob, 7);
}

TEST(CurrentFileOperationPathTest, KeepsTheFirst256UnitsAndClearsTheRest) {
    TCurrentFileOperationPath path;
    // The slash and 300 letters make 301 units, of which the first 256 remain: the slash and 255
    // letters.
    const QString longPath = u"/"_s + QString(300, u'x');
    path.Set(longPath);
    EXPECT_EQ(path.Text(), longPath.left(256));
    // A short path after a long one: if the rest were not cleared, old letters would follow
    // "/short".
    path.Set(u"/short"_s);
    EXPECT_EQ(path.Text(), u"/short");
    path.Set(QString());
    EXPECT_EQ(path.Text(), u"");
}

// A worker publishes progress while the interface thread reads it: under ThreadSanitizer this
// shows that the shared fields are race-free.
TEST(JobSharingTest, WorkerAndInterfaceShareProgressWithoutRaces) {
    TJob_FilesAndFolders job(u"J"_s);
    job.Run.Status = jsRunning;
    std::thread worker([&job] {
        // Ends after 2000 steps or as soon as the cancel is seen, whichever comes first.
        for (int i = 0; i < 2000 && job.Run.Status != jsCancelling; ++i) {
            job.Run.CurrentPath.Set(QString(u"/data/file"_s + QString::number(i)));
            // Runs from 0 to 100 and starts over, which is what lets the reading side insist on a
            // value of at most 100.
            job.Run.FileOperationProgress = i % 101;
            job.Run.FilesProcessed.fetch_add(1);
            job.Run.BackupSize.fetch_add(100);
            job.Run.LastResult.ErrorsCount.fetch_add(i % 2);
        }
    });
    int reads = 0;
    // The limit on reads ends the loop even if the worker makes slow progress.
    while (job.Run.FilesProcessed < 2000 && reads < 100000) {
        const QString shown = job.Run.CurrentPath.Text();
        EXPECT_LE(shown.size(), 256);
        EXPECT_LE(job.Run.FileOperationProgress, 100);
        ++reads;
    }
    // Comes before the join so that a worker still busy stops early. The worker never writes the
    // status, so it is jsCancelling afterwards even if all 2000 steps were already done.
    job.Cancel();
    worker.join();
    EXPECT_EQ(job.Run.Status, jsCancelling);
    // Cancel wrote an event, and this test has no fixture; taking it here keeps it from showing up
    // in a later test.
    TakePendingEvents();
}

} // namespace
} // namespace morvane
