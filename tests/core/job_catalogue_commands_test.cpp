// Duplicating, renaming and removing jobs with their folders on a local storage and on a share.

#include "core/job_commands.h"

#include "core/jobs_catalogue.h"
#include "engine/backup_run.h"
#include "fixtures/samba_server.h"
#include "fixtures/temp_home.h"
#include "jobs/job_file.h"
#include "options/options.h"
#include "platform/date_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::WriteFileBytes;

// Fixture for commands that work on a whole catalogue. A test starts with one source file, an
// empty destination folder and a catalogue on the temporary home, and compares what a command
// returns with what it leaves on disk. Create and Rename go through the same commands the tests
// are about, so a break in CreateFilesJob shows up in nearly every test here.
class JobCatalogueCommandsTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // Held by reference because the next line changes the options in place; with a copy the
        // log path would not take effect, and the tests below look for the job's log folder under
        // logs/.
        TOptions& options = UseDefaultOptions(StorageRetries::Off);
        options.Logging.PathForLogFiles = HomePath(u"logs"_s);
        catalogue = std::make_unique<TJobsCatalogue>(AppDir());
        WriteFileBytes(HomePath(u"src/docs/a.txt"_s), "a");
        // The destination has to exist beforehand: a rename against a missing destination is
        // refused, as the no-such-drive step further down shows.
        ASSERT_TRUE(QDir().mkpath(HomePath(u"dest"_s)));
    }
    // Runs in the reverse order of SetUp: the catalogue and the jobs it holds go first, then the
    // folder on the share, then the temporary home.
    void TearDown() override {
        catalogue.reset();
        // Only the share test fills this. The check matters because a QDir made from an empty path
        // means the current working directory, which removeRecursively would then delete.
        if (!served.isEmpty())
            QDir(served).removeRecursively();
        TempHomeTest::TearDown();
    }

    // The returned reference points at the job held by the catalogue, so it is good only until
    // that job is removed or the catalogue is reset.
    TJob_FilesAndFolders& Create(const QString& name, const QString& destination) {
        TNewFilesJobSettings settings;
        settings.Sources = {HomePath(u"src/docs"_s)};
        settings.Destination = destination;
        const TJobCommandResult result = CreateFilesJob(*catalogue, name, name, settings);
        EXPECT_EQ(result.Outcome, TJobCommandOutcome::Done) << result.Message.toStdString();
        return *dynamic_cast<TJob_FilesAndFolders*>(result.Job);
    }

    // A backup in a second of its own, so each run gets its own folder.
    static void RunBackup(TJob_FilesAndFolders& job) {
        // With 1100 ms of sleep, two runs in a row start more than a full second apart, so their
        // start times differ in the seconds wherever within a second the first one fell.
        QThread::msleep(1100);
        StartBackup(job, RunContext());
        // The run goes on in a worker, so LastResult is read only after the wait.
        job.WaitForWorker();
        // ASSERT macros need a function that returns void, which is why this helper hands nothing
        // back. A failure here ends the helper, not the test that called it.
        ASSERT_EQ(job.Run.LastResult.ErrorsCount, 0) << job.Run.LastResult.Log.join(u'\n').toStdString();
        ASSERT_FALSE(job.Run.LastResult.Cancelled) << job.Run.LastResult.Log.join(u'\n').toStdString();
    }

    // The whole rename as a command-line user sees it.
    TJobCommandResult Rename(TJob& job, const QString& typed) {
        // Three stages: CheckRename trims and judges the typed name, ChangeName does the renaming
        // on disk and reports its steps, and FinishRename turns those steps into the catalogue
        // change and the outcome. EXPECT is used since ASSERT cannot stand in a function that
        // returns a value.
        const TRenameCheck check = CheckRename(*catalogue, job, typed);
        EXPECT_TRUE(check.Proceed) << check.Message.toStdString();
        // The job gets its run context before ChangeName; the share test, which calls ChangeName
        // directly, does the same.
        job.TakeRunContext(RunContext());
        const TRenameSteps steps = ChangeName(job, check.Name, AppDir());
        return FinishRename(*catalogue, job, check.Name, steps);
    }

    // Names of the direct subfolders, sorted, so they can be compared with a fixed list. Files
    // such as Docs.bmj are left out, and a path that does not exist gives an empty list.
    static QStringList Folders(const QString& path) {
        return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A pointer rather than a plain member, so that SetUp can build it once the home exists and
    // TearDown can drop it before the home goes.
    std::unique_ptr<TJobsCatalogue> catalogue;
    QString served; // a folder on the test share to clean up
};

TEST_F(JobCatalogueCommandsTest, DuplicateNamesAreTheNextFreeOne) {
    Create(u"Docs"_s, HomePath(u"dest"_s));
    EXPECT_EQ(NextDuplicateName(*catalogue, u"Docs"_s), u"Docs (Duplicated)"_s);
    // Taken in any letter case counts as taken.
    Create(u"docs (duplicated)"_s, HomePath(u"dest"_s));
    // Numbering begins at 2: the first duplicate has no number, and with "docs (duplicated)" taken
    // the next is "(Duplicated 2)", then "(Duplicated 3)".
    EXPECT_EQ(NextDuplicateName(*catalogue, u"Docs"_s), u"Docs (Duplicated 2)"_s);
    Create(u"Docs (Duplicated 2)"_s, HomePath(u"dest"_s));
    EXPECT_EQ(NextDuplicateName(*catalogue, u"Docs"_s), u"Docs (Duplicated 3)"_s);
}

// The settings are changed from their defaults and a real backup is made first, so that equal
// settings and empty run data in the copy both prove something.
TEST_F(JobCatalogueCommandsTest, ADuplicateHasTheSettingsButNothingOfTheRuns) {
    TJob_FilesAndFolders& source = Create(u"Docs"_s, HomePath(u"dest"_s));
    source.Specific.Backup.NumberFullCopiesToKeep = 3;
    source.Settings.Scheduling.SchedulingType = stDaysOfWeek;
    source.Settings.Scheduling.TimeTable = {u"08:00:00"_s};
    RunBackup(source);
    ASSERT_FALSE(source.LogList.isEmpty());
    TakeEventTexts();

    // The two name arguments differ on purpose: the job is stored as "Copy", while the event
    // quotes the text as typed, with its leading blank.
    const TJobCommandResult result = DuplicateJob(*catalogue, source, u"Copy"_s, u" Copy"_s);
    ASSERT_EQ(result.Outcome, TJobCommandOutcome::Done) << result.Message.toStdString();
    EXPECT_EQ(TakeEventTexts(), QStringList{u"Created new job: \" Copy\"."_s});

    // A second catalogue on the same folder reads back what was saved, so the checks below cover
    // the files and not just the objects in memory. The source was listed first, so the copy is at
    // index 1.
    TJobsCatalogue reloaded(AppDir());
    ASSERT_TRUE(reloaded.LoadJobsListAndJobs());
    ASSERT_EQ(reloaded.Count(), 2);
    auto* copy = dynamic_cast<TJob_FilesAndFolders*>(&reloaded.At(1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->JobName, u"Copy"_s);
    EXPECT_EQ(copy->Specific.Sources.List, source.Specific.Sources.List);
    EXPECT_EQ(copy->Specific.Backup.NumberFullCopiesToKeep, 3);
    EXPECT_EQ(copy->Settings.Scheduling.TimeTable, source.Settings.Scheduling.TimeTable);
    EXPECT_EQ(copy->Settings.DestinationPath, source.Settings.DestinationPath);
    EXPECT_TRUE(copy->LogList.isEmpty());
    EXPECT_TRUE(copy->BackupHistory.isEmpty());
    EXPECT_EQ(copy->Run.LastResult.EndTime.load(), 0);

    // Its first run starts a chain of its own beside the source's.
    auto& added = static_cast<TJob_FilesAndFolders&>(*result.Job);
    RunBackup(added);
    // The copy writes to dest/Copy, and dest/Docs still has the single folder of the source's run,
    // so the two chains do not mix.
    EXPECT_EQ(Folders(HomePath(u"dest"_s)), (QStringList{u"Copy"_s, u"Docs"_s}));
    EXPECT_EQ(Folders(HomePath(u"dest/Docs"_s)).size(), 1);
}

TEST_F(JobCatalogueCommandsTest, RenameNamesAreChecked) {
    TJob_FilesAndFolders& job = Create(u"Docs"_s, HomePath(u"dest"_s));
    Create(u"Other"_s, HomePath(u"dest"_s));
    // The name column is what CheckRename gives back even when it refuses; an empty message with
    // proceed false means the command stops without saying anything.
    struct Case {
        QString typed;
        bool proceed;
        QString name;
        QString message;
    };
    const QString forbidden = u"The following symbols are not allowed in the title:\r\n\r\n<>:\"/\\|?*"_s;
    // The job's own name, blanks around it aside, stops silently. The same name in other letter
    // case is refused as taken, so "Docs" cannot become "docs". For " OTHER" the returned name is
    // trimmed, but the message quotes what was typed.
    const Case cases[] = {
        {u"  "_s, false, QString(), QString()},
        {u"Docs"_s, false, u"Docs"_s, QString()},
        {u" Docs "_s, false, u"Docs"_s, QString()},
        {u"docs"_s, false, u"docs"_s, u"Job \"docs\" already exists. Please specify another name."_s},
        {u" OTHER"_s, false, u"OTHER"_s, u"Job \" OTHER\" already exists. Please specify another name."_s},
        {u"a<b"_s, false, u"a<b"_s, forbidden},
        {u" Papers "_s, true, u"Papers"_s, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const TRenameCheck check = CheckRename(*catalogue, job, c.typed);
        EXPECT_EQ(check.Proceed, c.proceed);
        EXPECT_EQ(check.Name, c.name);
        EXPECT_EQ(check.Message, c.message);
    }
}

TEST_F(JobCatalogueCommandsTest, RenamingAJobThatNeverRanTouchesOnlyItsJobFile) {
    TJob_FilesAndFolders& job = Create(u"Docs"_s, HomePath(u"dest"_s));
    // A folder of that name on the storage is not the job's: it has never written there.
    ASSERT_TRUE(QDir().mkpath(HomePath(u"dest/Docs"_s)));
    TakeEventTexts();

    const TJobCommandResult result = Rename(job, u"Papers"_s);
    ASSERT_EQ(result.Outcome, TJobCommandOutcome::Done) << result.Message.toStdString();
    EXPECT_EQ(job.JobName, u"Papers"_s);
    // The existing Docs folder stays where it is and no Papers folder appears, while the job file
    // below does move to the new name.
    EXPECT_EQ(Folders(HomePath(u"dest"_s)), QStringList{u"Docs"_s});
    EXPECT_FALSE(QFile::exists(catalogue->JobFilePath(u"Docs"_s)));
    EXPECT_TRUE(QFile::exists(catalogue->JobFilePath(u"Papers"_s)));
    EXPECT_EQ(TakeEventTexts(), QStringList{u"Job \"Docs\" is renamed to \"Papers\"."_s});
    TJobsCatalogue reloaded(AppDir());
    ASSERT_TRUE(reloaded.LoadJobsListAndJobs());
    ASSERT_EQ(reloaded.Count(), 1);
    EXPECT_EQ(reloaded.At(0).JobName, u"Papers"_s);
}

TEST_F(JobCatalogueCommandsTest, AJobWhoseRunsNeverReachedTheStorageIsRenamedHere) {
    TJob_FilesAndFolders& job = Create(u"Docs"_s, HomePath(u"dest"_s));
    // An end time without any folder at the destination stands for a job that has run but left
    // nothing on the storage.
    job.Run.LastResult.EndTime = Now();
    const TJobCommandResult result = Rename(job, u"Papers"_s);
    ASSERT_EQ(result.Outcome, TJobCommandOutcome::Done) << result.Log.join(u'\n').toStdString();
    EXPECT_TRUE(Folders(HomePath(u"dest"_s)).isEmpty());
    EXPECT_TRUE(QFile::exists(catalogue->JobFilePath(u"Papers"_s)));

    // An unreachable storage still refuses: the job may have backups there.
    job.Settings.DestinationPath = HomePath(u"no-such-drive"_s);
    // The destination itself is missing now, which is not the same as a reachable one without the
    // job's folder: the rename fails and the name stays "Papers".
    const TJobCommandResult refused = Rename(job, u"Letters"_s);
    EXPECT_EQ(refused.Outcome, TJobCommandOutcome::Failed);
    EXPECT_EQ(job.JobName, u"Papers"_s);
}

TEST_F(JobCatalogueCommandsTest, RenamingTakesTheBackupsAlongAndTheChainGoesOn) {
    TJob_FilesAndFolders& job = Create(u"Docs"_s, HomePath(u"dest"_s));
    RunBackup(job);
    // Makes sure there is a log folder to move; otherwise the check that logs/Docs is gone would
    // hold for nothing.
    ASSERT_TRUE(QFileInfo(HomePath(u"logs/Docs"_s)).isDir());
    TakeEventTexts();

    const TJobCommandResult result = Rename(job, u"Papers"_s);
    ASSERT_EQ(result.Outcome, TJobCommandOutcome::Done) << result.Message.toStdString();
    EXPECT_EQ(job.Run.Status, jsNone);
    EXPECT_EQ(Folders(HomePath(u"dest"_s)), QStringList{u"Papers"_s});
    EXPECT_TRUE(QFile::exists(HomePath(u"dest/Papers.bmj"_s)));
    EXPECT_FALSE(QFile::exists(HomePath(u"dest/Docs.bmj"_s)));
    EXPECT_TRUE(QFileInfo(HomePath(u"logs/Papers"_s)).isDir());
    EXPECT_FALSE(QFileInfo(HomePath(u"logs/Docs"_s)).exists());
    EXPECT_TRUE(QFile::exists(catalogue->JobFilePath(u"Papers"_s)));
    const QString renamed = u"Renamed: "_s;
    // The first two lines fix the order on the storage: the backup folder goes first and the .bmj
    // copy second. The failure test below relies on that same order.
    ASSERT_EQ(result.Log.size(), 4) << result.Log.join(u'\n').toStdString();
    EXPECT_EQ(result.Log.at(0), renamed + HomePath(u"dest/Docs"_s) + u" -> "_s + HomePath(u"dest/Papers"_s));
    EXPECT_EQ(result.Log.at(1),
              renamed + HomePath(u"dest/Docs.bmj"_s) + u" -> "_s + HomePath(u"dest/Papers.bmj"_s));
    EXPECT_TRUE(TakeEventTexts().contains(u"Job \"Docs\" is renamed to \"Papers\"."_s));

    // The renamed job owns its folder still: the next run adds to the chain there.
    RunBackup(job);
    // One folder from the run before the rename and one from the run after it.
    EXPECT_EQ(Folders(HomePath(u"dest/Papers"_s)).size(), 2);
}

TEST_F(JobCatalogueCommandsTest, AnImportedJobThatNeverRanHereTakesItsFolderAlong) {
    TJob_FilesAndFolders& job = Create(u"Docs"_s, HomePath(u"dest"_s));
    RunBackup(job);
    // The false argument leaves dest/Docs and Docs.bmj on the storage, and the import below needs
    // both.
    ASSERT_EQ(RemoveJobFromCatalogue(*catalogue, job, false, RunContext()).Outcome, TJobCommandOutcome::Done);
    const TJobCommandResult imported =
        ImportStorageCopy(*catalogue, HomePath(u"dest/Docs.bmj"_s), u"Docs"_s, {}, {}, RunContext());
    ASSERT_EQ(imported.Outcome, TJobCommandOutcome::Done) << imported.Message.toStdString();
    // Its backups are on the storage although it has no run of its own here.
    imported.Job->Run.LastResult.EndTime = 0;

    // Like the job that never ran, this one has an end time of 0 and a folder of its name at the
    // destination, but here the folder holds its own backups and has to move with it.
    const TJobCommandResult result = Rename(*imported.Job, u"Papers"_s);
    ASSERT_EQ(result.Outcome, TJobCommandOutcome::Done) << result.Message.toStdString();
    EXPECT_EQ(Folders(HomePath(u"dest"_s)), QStringList{u"Papers"_s});
    EXPECT_TRUE(QFile::exists(HomePath(u"dest/Papers.bmj"_s)));
    RunBackup(static_cast<TJob_FilesAndFolders&>(*imported.Job));
    EXPECT_EQ(Folders(HomePath(u"dest/Papers"_s)).size(), 2);
}

// Each case blocks a different step of the rename, and afterwards the job must be found as it was:
// name, folder, .bmj copy, job file and logs.
TEST_F(JobCatalogueCommandsTest, AFailedRenameLeavesTheJobWithItsBackups) {
    struct Case {
        const char* what;
        QString blocker; // made a folder before the rename, so the step that needs it fails
        QStringList lines;
    };
    const QString dest = HomePath(u"dest"_s);
    // In the first case the folder step fails, so there is nothing to undo and one line is logged.
    // In the second the folder has already moved when the .bmj step fails, so a third line shows
    // it being moved back.
    const Case cases[] = {
        {"the new folder exists",
         u"Papers"_s,
         {u"Not renamed: "_s + dest + u"/Docs -> "_s + dest + u"/Papers"_s}},
        {"the storage copy cannot take the name",
         u"Papers.bmj"_s,
         {u"Renamed: "_s + dest + u"/Docs -> "_s + dest + u"/Papers"_s,
          u"Not renamed: "_s + dest + u"/Docs.bmj -> "_s + dest + u"/Papers.bmj"_s,
          u"Renamed: "_s + dest + u"/Papers -> "_s + dest + u"/Docs"_s}},
    };
    // One job serves both cases, so the second case also depends on the first having been undone
    // completely.
    TJob_FilesAndFolders& job = Create(u"Docs"_s, dest);
    RunBackup(job);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The inner folder keeps the blocker from being empty; on POSIX systems a folder may be
        // renamed onto an empty one, and then the step would not fail.
        ASSERT_TRUE(QDir().mkpath(dest + u'/' + c.blocker + u"/kept"_s));
        TakeEventTexts();
        const TJobCommandResult result = Rename(job, u"Papers"_s);
        EXPECT_EQ(result.Outcome, TJobCommandOutcome::Failed);
        EXPECT_EQ(result.Message,
                  u"Unable to rename the job. Please learn last error messages in the Events log."_s);
        EXPECT_EQ(result.Log, c.lines);
        EXPECT_EQ(job.JobName, u"Docs"_s);
        EXPECT_EQ(Folders(dest + u"/Docs"_s).size(), 1);
        EXPECT_TRUE(QFile::exists(dest + u"/Docs.bmj"_s));
        EXPECT_TRUE(QFile::exists(catalogue->JobFilePath(u"Docs"_s)));
        EXPECT_TRUE(QFileInfo(HomePath(u"logs/Docs"_s)).isDir());
        EXPECT_FALSE(TakeEventTexts().contains(u"Job \"Docs\" is renamed to \"Papers\"."_s));
        // Without this the Papers folder of the first case would also block the second, which
        // would then fail one step too early.
        ASSERT_TRUE(QDir(dest + u'/' + c.blocker).removeRecursively());
    }
    RunBackup(job);
    EXPECT_EQ(Folders(dest + u"/Docs"_s).size(), 2);
}

TEST_F(JobCatalogueCommandsTest, RemovingTheBackupsOfAJobWithNoneIsNoFailure) {
    TJob_FilesAndFolders& job = Create(u"Docs"_s, HomePath(u"dest"_s));
    // A neighbour's folder in the same destination, there to show that asking for the backups to
    // go removes nothing but the job's own.
    ASSERT_TRUE(QDir().mkpath(HomePath(u"dest/Other"_s)));
    const TJobCommandResult result = RemoveJobFromCatalogue(*catalogue, job, true, RunContext());
    EXPECT_EQ(result.Outcome, TJobCommandOutcome::Done) << result.Message.toStdString();
    EXPECT_EQ(catalogue->Count(), 0);
    EXPECT_EQ(Folders(HomePath(u"dest"_s)), QStringList{u"Other"_s});
}

TEST_F(JobCatalogueCommandsTest, RenameAndRemovalOnAShare) {
    MORVANE_REQUIRE_SAMBA(server);
    // A random name keeps this run apart from folders that other runs may have on the same share.
    const QString folder = u"names-"_s + QString::number(QRandomGenerator::global()->generate());
    // The same folder is reached in two ways: the job uses its UNC path, while the checks look at
    // it directly through this local path. It is set before the folder is made, so TearDown clears
    // it even if a later step fails.
    served = server->ShareFolder() + u'/' + folder;
    ASSERT_TRUE(QDir().mkpath(served));
    TJob_FilesAndFolders& job = Create(u"Docs"_s, server->UncPath(folder));
    ASSERT_EQ(job.Settings.DestinationType, dtNetwork);
    // Create passes no credentials, so they are put on the job before its first run.
    job.Settings.NetworkUsername = server->User();
    job.Settings.NetworkPassword = server->Password();
    RunBackup(job);
    ASSERT_EQ(Folders(served), QStringList{u"Docs"_s});

    const TJobCommandResult renamed = Rename(job, u"Papers"_s);
    ASSERT_EQ(renamed.Outcome, TJobCommandOutcome::Done)
        << renamed.Message.toStdString() << renamed.Log.join(u'\n').toStdString();
    EXPECT_EQ(Folders(served), QStringList{u"Papers"_s});
    EXPECT_TRUE(QFile::exists(served + u"/Papers.bmj"_s));
    EXPECT_FALSE(QFile::exists(served + u"/Docs.bmj"_s));
    RunBackup(job);
    EXPECT_EQ(Folders(served + u"/Papers"_s).size(), 2);

    // A wrong password leaves everything as it was and says why.
    job.Settings.NetworkPassword = u"wrong"_s;
    job.TakeRunContext(RunContext());
    // Calls ChangeName alone to see the single steps. FinishRename is not called, so this part
    // says nothing about the catalogue's reaction.
    const TRenameSteps refused = ChangeName(job, u"Letters"_s, AppDir());
    EXPECT_FALSE(refused.JobFile);
    EXPECT_FALSE(refused.StorageFolder);
    ASSERT_FALSE(refused.Lines.isEmpty());
    EXPECT_TRUE(refused.Lines.first().startsWith(u"ERROR:"_s)) << refused.Lines.first().toStdString();
    EXPECT_EQ(Folders(served), QStringList{u"Papers"_s});
    EXPECT_TRUE(QFile::exists(catalogue->JobFilePath(u"Papers"_s)));
    // The right password goes back in because the removal below has to reach the share again.
    job.Settings.NetworkPassword = server->Password();

    TakeEventTexts();
    const TJobCommandResult removed = RemoveJobFromCatalogue(*catalogue, job, true, RunContext());
    EXPECT_EQ(removed.Outcome, TJobCommandOutcome::Done) << removed.Message.toStdString();
    EXPECT_TRUE(Folders(served).isEmpty());
    EXPECT_FALSE(QFile::exists(served + u"/Papers.bmj"_s));
    EXPECT_EQ(catalogue->Count(), 0);
    // The order counts: the backups are reported removed before the job is.
    EXPECT_EQ(TakeEventTexts(),
              (QStringList{u"The backup folder has been removed successfully on the storage device."_s,
                           u"Job is removed."_s}));
}

} // namespace
} // namespace morvane
