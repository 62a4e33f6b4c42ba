/*
 * Checks where the messages of a run end up: in the job's log, the log file, the history and the
 * events panel. The fixture supplies a job with default options and a clock that moves only when
 * told to, so times can be compared exactly. Run() plays one run in order: status and empty log,
 * log folder, a line, then SaveRunLog, which writes the file, updates the log list and returns the
 * status to jsNone. The two panel tests at the end use no job; they add events and flush them into
 * a panel.
 */
#include "fixtures/temp_home.h"
#include "formats/events_log.h"
#include "jobs/job.h"
#include "jobs/job_file.h"
#include "jobs/run_log.h"
#include "platform/program_state.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

class RunLogTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        // Goes first, because the default options taken below point into the home folder that the
        // base class sets up.
        TempHomeTest::SetUp();
        SetClock(&clock);
        job = std::make_unique<TJob_FilesAndFolders>(u"Docs"_s);
        job->TakeRunContext({DefaultOptions(), AppDir()});
    }
    void TearDown() override {
        // The clock is a member of the fixture, so the program must let go of it before the
        // fixture is destroyed.
        SetClock(nullptr);
        TempHomeTest::TearDown();
    }

    // One run: starts now, writes a line, ends through the closing sequence; the clock then moves on.
    QString Run() {
        // The start time identifies the run: it names the log file and becomes the entry in the
        // log list.
        const TDateTime start = Now();
        job->Run.Status = jsRunning;
        job->Run.LastResult.Log.clear();
        // The result is ignored on purpose, so that a run whose folder cannot be made still
        // reaches the closing sequence.
        PrepareLogFolder(*job, false);
        AddToRunLog(*job, u"Starting the backup."_s);
        SaveRunLog(*job, start);
        // Stamps are exact to the second, so two runs within one second would share a file name.
        // After 14;05;09 the next run gets 14;06;10.
        clock.AdvanceSeconds(61);
        return LogFileStamp(start);
    }

    // The one-digit month, day, minute and second make the zero padding visible in the stamp.
    TFakeClock clock{QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9))};
    std::unique_ptr<TJob_FilesAndFolders> job;
};

TEST_F(RunLogTest, LinesCarryTheTimeAndCountErrorsAndWarnings) {
    // The text and the detail are joined by one space.
    AddToRunLog(*job, u"Copying the file:"_s, u"/home/ann/a.txt"_s);
    AddToRunLog(*job, u"Starting the backup."_s);
    AddErrorToRunLog(*job, u"The file does not exist."_s);
    AddWarningToRunLog(*job, u"Something odd."_s);
    AddErrorToRunLog(*job, u"Again."_s);
    const QString time = LongTimeText(QTime(14, 5, 9));
    EXPECT_EQ(job->Run.LastResult.Log,
              (QStringList{time + u": Copying the file: /home/ann/a.txt"_s,
                           time + u": Starting the backup."_s, time + u": ERROR: The file does not exist."_s,
                           time + u": WARNING: Something odd."_s, time + u": ERROR: Again."_s}));
    // Only the error and warning calls count; the two plain lines leave both numbers alone.
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 2);
    EXPECT_EQ(job->Run.LastResult.WarningsCount, 1);
}

TEST_F(RunLogTest, ErrorMarksAreTranslatedThroughTheJobsCopy) {
    TOptions options = DefaultOptions();
    options.Language.iLanguage = 1;
    options.Language.Translations = {{u"English"_s, u"en"_s, u"ERROR:"_s},
                                     {u"Deutsch"_s, u"de"_s, u"FEHLER:"_s}};
    job->TakeRunContext({options, AppDir()});
    AddErrorToRunLog(*job, u"x"_s);
    // The mark is looked up by itself, apart from the message, which has no entry in the table and
    // stays as it is.
    EXPECT_TRUE(job->Run.LastResult.Log.last().endsWith(u": FEHLER: x"_s));
}

TEST_F(RunLogTest, StampNamesTheLogFileAndShowsWithColons) {
    const QString stamp = Run();
    EXPECT_EQ(stamp, u"2025-03-03 14;05;09");
    EXPECT_EQ(ShownLogStamp(stamp), u"2025-03-03 14:05:09");
    const QString file = HomePath(u"Documents/Morvane Backup/Docs/2025-03-03 14;05;09.txt"_s);
    const QByteArray bytes = testing::ReadFileBytes(file);
    // The log file begins with the UTF-8 byte order mark, and its lines end in a carriage return
    // and a line feed.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << file.toStdString();
    EXPECT_TRUE(bytes.endsWith(": Starting the backup.\r\n"));
    EXPECT_EQ(job->LogList, QStringList{stamp});
    EXPECT_EQ(job->Run.Status, jsNone);
    // Equal to the start time, because the clock is moved on only after SaveRunLog has returned.
    EXPECT_EQ(job->Run.LastResult.EndTime, ToDateTimeValue(QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9))));
    // The closing sequence saved the job file with the new log list.
    TJob_FilesAndFolders saved(u"Docs"_s);
    ASSERT_TRUE(saved.LoadLocalJobFile(LocalJobFilePath(AppDir(), u"Docs"_s)));
    EXPECT_EQ(saved.LogList, QStringList{stamp});
}

TEST_F(RunLogTest, OnlyTheNewestLogsAreKeptAndHandDeletedOnesAreForgotten) {
    job->JobOptions.Logging.MaxNumberOfLogsForEachJob = 2;
    const QString first = Run();
    const QString second = Run();
    const QString third = Run();
    // With a limit of 2 the third run pushes out the first, both from the list and from the disk.
    EXPECT_EQ(job->LogList, (QStringList{second, third}));
    EXPECT_FALSE(QFileInfo::exists(RunLogFilePath(*job, first)));
    // Takes away a file that is still listed; the next run has to cope with that and still keep
    // its own log.
    ASSERT_TRUE(QFile::remove(RunLogFilePath(*job, second)));
    const QString fourth = Run();
    EXPECT_EQ(job->LogList, (QStringList{third, fourth}));
}

TEST_F(RunLogTest, LogIsNotSavedWithoutItsFolderButTheRunStillCloses) {
    job->JobOptions.Logging.PathForLogFiles = HomePath(u"blocked"_s);
    // A plain file occupies the path, so the folder cannot be created there.
    testing::WriteFileBytes(HomePath(u"blocked"_s), "a file where the log folder should go");
    Run();
    // The whole run gives exactly one event, although both preparing the folder and saving the log
    // depend on it.
    EXPECT_EQ(TakeEventTexts(),
              QStringList{u"Unable to create a folder for the log files: "_s + JobLogFolder(*job)});
    EXPECT_TRUE(job->LogList.isEmpty());
    EXPECT_EQ(job->Run.Status, jsNone);
    // The second argument changes the wording: with true the event says "folder for log files",
    // with false "a folder for the log files".
    EXPECT_FALSE(PrepareLogFolder(*job, true));
    EXPECT_EQ(TakeEventTexts(),
              QStringList{u"Unable to create folder for log files: "_s + JobLogFolder(*job)});
}

TEST_F(RunLogTest, ClosingProgramSkipsSavingTheJobFile) {
    // Must be set before the run, since the closing sequence looks at it.
    Program().ClosingRequested = true;
    Run();
    // The fixture never saves the job itself, so a file here could only come from the closing
    // sequence.
    EXPECT_FALSE(QFileInfo::exists(LocalJobFilePath(AppDir(), u"Docs"_s)));
    EXPECT_EQ(job->Run.Status, jsNone);
}

TEST_F(RunLogTest, HistoryAppendsAndTrims) {
    job->AddEventtoBackupHistory(u"Target: full copy of the source."_s, true); // nothing to append to
    ASSERT_EQ(job->BackupHistory.size(), 1);
    EXPECT_TRUE(job->BackupHistory[0].endsWith(u": Target: full copy of the source."_s));
    job->AddEventtoBackupHistory(u"Starting the backup."_s, false);
    job->AddEventtoBackupHistory(u"Target: incremental copy of the source."_s, true);
    // The true argument extended the last line instead of adding one. The joined text follows
    // after a space, with no time of its own.
    ASSERT_EQ(job->BackupHistory.size(), 2);
    EXPECT_TRUE(
        job->BackupHistory[1].endsWith(u": Starting the backup. Target: incremental copy of the source."_s));

    job->JobOptions.Logging.MaxNumberOfLinesInHistory = 2;
    job->AddEventtoBackupHistory(u"Backup job is finished."_s, false);
    // The new line would be the third, so the oldest one was dropped and the new one is now last.
    EXPECT_EQ(job->BackupHistory.size(), 2);
    EXPECT_TRUE(job->BackupHistory[1].endsWith(u": Backup job is finished."_s));

    // With a limit of 0 even the line just added is trimmed, so code that adds a line cannot count
    // on finding it afterwards.
    job->JobOptions.Logging.MaxNumberOfLinesInHistory = 0;
    job->AddEventtoBackupHistory(u"Gone at once."_s, false);
    EXPECT_TRUE(job->BackupHistory.isEmpty());
}

TEST_F(RunLogTest, HistoryExportIsATextFileBesideTheLogs) {
    job->AddEventtoBackupHistory(u"Starting the backup."_s, false);
    ASSERT_TRUE(ExportHistory(*job, job->JobOptions));
    // The export lies next to the job's log folder, not inside it, and carries the job's name so
    // that jobs do not overwrite each other's.
    const QByteArray bytes =
        testing::ReadFileBytes(HomePath(u"Documents/Morvane Backup/history - Docs.txt"_s));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith(": Starting the backup.\r\n"));
}

TEST_F(RunLogTest, TemporaryFilesOfTheJobAreRemovedEvenWhenReadOnly) {
    const QString temp = job->JobOptions.General.PathForTempFiles;
    ASSERT_TRUE(QDir().mkpath(temp + u"/Docs/deep/er"_s));
    testing::WriteFileBytes(temp + u"/Docs/deep/er/f.txt"_s, "x");
    testing::WriteFileBytes(temp + u"/Docs.bmj"_s, "x");
    testing::WriteFileBytes(temp + u"/Other.bmj"_s, "x");
    // Without write permission on this folder, the entry inside it cannot be removed, so the
    // deletion has to restore the permission first.
    QFile::setPermissions(temp + u"/Docs/deep"_s, QFile::ReadOwner | QFile::ExeOwner);
    job->DeleteTempFiles();
    EXPECT_FALSE(QFileInfo::exists(temp + u"/Docs"_s));
    EXPECT_FALSE(QFileInfo::exists(temp + u"/Docs.bmj"_s));
    // Another job's file in the same folder must survive: only what bears this job's name is
    // removed.
    EXPECT_TRUE(QFileInfo::exists(temp + u"/Other.bmj"_s));
}

TEST(EventsPanelTest, EventsFromSeveralThreadsAreNeitherLostNorDuplicated) {
    // Pending events are shared by the whole program, so leftovers from earlier tests are thrown
    // away first.
    TakePendingEvents();
    TEventsPanel panel;
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::atomic<int> running{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &running] {
            for (int i = 0; i < perThread; ++i)
                AddToEventsLog(u"event %1 %2"_s.arg(t).arg(i));
            // Counted down only after the thread's last event, so at zero every event has been
            // added.
            --running;
        });
    // Flushes while the workers are still adding, which is when lines could get lost or doubled.
    // The limit equals the total of 2000, so nothing is trimmed.
    while (running > 0)
        panel.FlushEventsLog(threads * perThread);
    for (std::thread& worker : workers)
        worker.join();
    // Picks up events that arrived after the last flush in the loop.
    panel.FlushEventsLog(threads * perThread);
    ASSERT_EQ(panel.Lines().size(), threads * perThread);
    QSet<QString> seen;
    // Cuts off the time in front. Each remaining text occurs once by design, so 2000 lines with
    // 2000 different texts mean no loss and no duplicate.
    for (const QString& line : panel.Lines())
        seen.insert(line.mid(line.indexOf(u": "_s) + 2));
    EXPECT_EQ(seen.size(), threads * perThread);
    // Each thread's lines keep their order.
    int lastOfThreadZero = -1;
    for (const QString& line : panel.Lines())
        if (line.contains(u"event 0 "_s)) {
            // The last word of the line is the thread's own counter, which has to keep rising.
            const int index = line.section(u' ', -1).toInt();
            EXPECT_GT(index, lastOfThreadZero);
            lastOfThreadZero = index;
        }
}

TEST(EventsPanelTest, PanelKeepsOnlyTheNewestLines) {
    TakePendingEvents();
    TEventsPanel panel;
    for (int i = 0; i < 5; ++i)
        AddToEventsLog(QString::number(i));
    EXPECT_TRUE(panel.FlushEventsLog(3));
    ASSERT_EQ(panel.Lines().size(), 3);
    EXPECT_TRUE(panel.Lines().first().endsWith(u": 2"_s));
    EXPECT_FALSE(panel.FlushEventsLog(3));
    // There is no new event, but trimming the three lines away counts as a change too.
    EXPECT_TRUE(panel.FlushEventsLog(0));
    EXPECT_TRUE(panel.Lines().isEmpty());
}

} // namespace
} // namespace morvane
