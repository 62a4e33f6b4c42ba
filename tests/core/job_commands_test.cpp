/*
 * Checks the commands that name, create, import, remove and schedule files jobs, against a
 * temporary home with real folders and job files. A result is looked at from up to three sides:
 * the returned outcome and message, the event texts, and the files, often read back through a
 * second catalogue on the same folder. TakeEventTexts empties what it returns, so tests call it
 * just before a step to see that step's events alone. Backups run in a worker, so LastResult is
 * read only after WaitForWorker. Much of the rest is tables, where a row changes a valid starting
 * point in one respect.
 */
#include "core/job_commands.h"

#include "core/jobs_catalogue.h"
#include "engine/backup_run.h"
#include "fixtures/temp_home.h"
#include "jobs/job_file.h"
#include "options/options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::WriteFileBytes;

// Fixture with a small source tree, an empty destination and a catalogue on the temporary home.
// Tests that need a saved job call Create; those that only check how settings are filled in use a
// job outside the catalogue.
class JobCommandsTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        UseDefaultOptions(StorageRetries::Off);
        catalogue = std::make_unique<TJobsCatalogue>(AppDir());
        WriteFileBytes(HomePath(u"src/docs/a.txt"_s), "a");
        WriteFileBytes(HomePath(u"src/notes.txt"_s), "n");
        // A second folder called docs, deeper in the tree, so that two sources can share a last
        // name; the duplicated-sources case needs it.
        WriteFileBytes(HomePath(u"src/other/docs/b.txt"_s), "b");
        ASSERT_TRUE(QDir().mkpath(HomePath(u"dest"_s)));
    }

    // A job made through the command from a folder source to the local destination.
    TJob_FilesAndFolders& Create(const QString& name) {
        // Everything not set here keeps the default of TNewFilesJobSettings. The job handed back
        // belongs to the catalogue, so the reference ends with the job's removal.
        TNewFilesJobSettings settings;
        settings.Sources = {HomePath(u"src/docs"_s)};
        settings.Destination = HomePath(u"dest"_s);
        const TJobCommandResult result = CreateFilesJob(*catalogue, name, name, settings);
        EXPECT_EQ(result.Outcome, TJobCommandOutcome::Done) << result.Message.toStdString();
        return *dynamic_cast<TJob_FilesAndFolders*>(result.Job);
    }

    std::unique_ptr<TJobsCatalogue> catalogue;
};

TEST_F(JobCommandsTest, NameChecksGiveTheNameToUseOrTheTextToShow) {
    // Needed for the "DOCS" row: a name counts as taken even when only the letter case differs.
    Create(u"Docs"_s);
    struct Case {
        QString typed;
        TJobNameCheck check;
        QString name;
        QString message;
    };
    // The rows cover each way a name is judged. Blanks and tabs are trimmed from both ends, so a
    // name of blanks alone is empty and gets no text. 201 times "n" is 201 bytes, one more than
    // the 200 allowed.
    const Case cases[] = {
        {u"  Photos\t"_s, TJobNameCheck::Ok, u"Photos"_s, {}},
        {u" "_s, TJobNameCheck::Empty, {}, {}}, // nothing to say: the command just stops
        {u"a/b"_s,
         TJobNameCheck::ForbiddenSymbols,
         {},
         u"The following symbols are not allowed in the title:\r\n\r\n"_s +
             TJobsCatalogue::ForbiddenNameSymbols},
        {u"DOCS"_s, TJobNameCheck::Taken, {}, u"Job \"DOCS\" already exists. Please specify another name."_s},
        {QString(201, u'n'),
         TJobNameCheck::TooLong,
         {},
         u"The name is too long. A job name may have at most 200 bytes; a letter other than A-Z takes two "
         "or more."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const TJobNameResult result = CheckJobName(*catalogue, c.typed);
        EXPECT_EQ(result.Check, c.check);
        // The name is compared only for an accepted one; for the others the table leaves it empty
        // and does not say what comes back.
        if (c.check == TJobNameCheck::Ok) {
            EXPECT_EQ(result.Name, c.name);
        }
        EXPECT_EQ(result.Message, c.message);
    }
}

TEST_F(JobCommandsTest, FindingAJobPrefersTheExactName) {
    // Names differing only in case can exist side by side when the list file was written by hand.
    catalogue->Append(std::make_unique<TJob_FilesAndFolders>(u"docs"_s));
    // Added second on purpose: a search that took the first match regardless of case would return
    // index 0 for "Docs".
    catalogue->Append(std::make_unique<TJob_FilesAndFolders>(u"Docs"_s));
    EXPECT_EQ(FindJobByName(*catalogue, u"Docs"_s), &catalogue->At(1));
    // "DOCS" fits neither job exactly, so the first one that matches without regard to case is
    // taken. "Doc" shows that part of a name is not enough.
    EXPECT_EQ(FindJobByName(*catalogue, u"DOCS"_s), &catalogue->At(0));
    EXPECT_EQ(FindJobByName(*catalogue, u"Doc"_s), nullptr);
    EXPECT_EQ(JobNotFoundMessage(u"Doc"_s), u"Job \"Doc\" is not found.");
}

TEST_F(JobCommandsTest, NewJobIsFilledFromTheSettings) {
    const QString src = HomePath(u"src"_s);
    struct Case {
        const char* what;
        // Changes the valid settings prepared in the loop, so a row states only what is special
        // about it.
        std::function<void(TNewFilesJobSettings&)> set;
        std::function<void(const TJob_FilesAndFolders&)> expect;
    };
    const Case cases[] = {
        {"defaults: a folder, a file and a local destination",
         [&](TNewFilesJobSettings& s) {
             // Replaces the sources of the loop with untidy spellings: a trailing slash, a "/./"
             // and, for the destination, a step up and back down. They must be stored as clean
             // paths.
             s.Sources = {src + u"/docs/"_s, src + u"/./notes.txt"_s};
             s.Destination = HomePath(u"dest/../dest"_s);
         },
         [&](const TJob_FilesAndFolders& job) {
             EXPECT_EQ(job.Specific.Sources.List, QStringList({src + u"/docs/*"_s, src + u"/notes.txt"_s}));
             EXPECT_EQ(job.Settings.DestinationType, dtExternalDevice);
             EXPECT_EQ(job.Settings.DestinationPath, HomePath(u"dest"_s));
             // From here on the defaults are checked: an incremental job with a full backup count
             // of 5 and 10 full copies kept. A change of default has to be made here as well.
             EXPECT_EQ(job.Specific.Backup.BackupType, btInc);
             EXPECT_EQ(job.Specific.Backup.PerformFullBackup_EveryCopies, 5);
             EXPECT_EQ(job.Specific.Backup.NumberFullCopiesToKeep, 10);
             EXPECT_FALSE(job.Specific.Backup.RemoveOldBackupsBeforeStartingNewBackup);
             EXPECT_TRUE(job.Settings.NewSubfolderForEachBackup);
             EXPECT_EQ(job.Specific.Sources.FilterType, ftNoFilters);
             EXPECT_TRUE(job.Specific.Sources.Extensions.isEmpty());
         }},
        {"a mirror keeps one folder; counts of 0 are kept",
         [&](TNewFilesJobSettings& s) {
             s.BackupType = btSync;
             // Zero is a valid count and must come through as 0, not be taken as "not set" and
             // replaced by the defaults 5 and 10. Negative numbers are refused in the next test.
             s.FullBackupEveryCopies = 0;
             s.FullCopiesToKeep = 0;
             s.RemoveOldBackupsFirst = true;
         },
         [](const TJob_FilesAndFolders& job) {
             EXPECT_EQ(job.Specific.Backup.BackupType, btSync);
             // The backup type alone decides this: btSync writes into one folder, while btInc and
             // btFull make a new subfolder for each backup.
             EXPECT_FALSE(job.Settings.NewSubfolderForEachBackup);
             EXPECT_EQ(job.Specific.Backup.PerformFullBackup_EveryCopies, 0);
             EXPECT_EQ(job.Specific.Backup.NumberFullCopiesToKeep, 0);
             EXPECT_TRUE(job.Specific.Backup.RemoveOldBackupsBeforeStartingNewBackup);
         }},
        {"a full-backup job adds a folder per backup", [](TNewFilesJobSettings& s) { s.BackupType = btFull; },
         [](const TJob_FilesAndFolders& job) {
             EXPECT_TRUE(job.Settings.NewSubfolderForEachBackup);
         }},
        {"extensions are stored normalised",
         [](TNewFilesJobSettings& s) {
             s.FilterType = ftIncludeOnly;
             // The list is split at the semicolons, blanks are trimmed, empty parts dropped and
             // letters lowered: "; JPG ; Png;" becomes "jpg;png".
             s.Extensions = u"; JPG ; Png;"_s;
         },
         [](const TJob_FilesAndFolders& job) {
             EXPECT_EQ(job.Specific.Sources.FilterType, ftIncludeOnly);
             EXPECT_EQ(job.Specific.Sources.Extensions, u"jpg;png");
         }},
        {"extensions without a filter are ignored", [](TNewFilesJobSettings& s) { s.Extensions = u"*"_s; },
         [](const TJob_FilesAndFolders& job) {
             // With a filter a "*" would be refused as forbidden, as the wildcard case in the next
             // test shows. Without one the extensions are neither checked nor stored.
             EXPECT_EQ(job.Specific.Sources.FilterType, ftNoFilters);
             EXPECT_TRUE(job.Specific.Sources.Extensions.isEmpty());
         }},
        {"a share keeps its path as given, with the credentials",
         [](TNewFilesJobSettings& s) {
             // The leading double slash marks a share: the type becomes dtNetwork and the path is
             // stored unchanged, where a local path becomes dtExternalDevice.
             s.Destination = u"//server/share/backups"_s;
             s.NetworkUser = u"anna"_s;
             s.NetworkPassword = u"secret"_s;
         },
         [](const TJob_FilesAndFolders& job) {
             EXPECT_EQ(job.Settings.DestinationType, dtNetwork);
             EXPECT_EQ(job.Settings.DestinationPath, u"//server/share/backups");
             EXPECT_EQ(job.Settings.NetworkUsername, u"anna");
             EXPECT_EQ(job.Settings.NetworkPassword, u"secret");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TNewFilesJobSettings settings;
        settings.Sources = {src + u"/docs"_s};
        settings.Destination = HomePath(u"dest"_s);
        c.set(settings);
        // This job never joins the catalogue, so only the filling is tested and nothing is saved.
        TJob_FilesAndFolders job(u"J"_s);
        const TNewJobFill fill = FillNewJob(job, settings);
        // Checked before the expectations, since the fields of a job that was refused need not
        // mean anything.
        ASSERT_EQ(fill.Problem, TNewJobProblem::None) << NewJobProblemMessage(fill).toStdString();
        c.expect(job);
    }
}

// FillNewJob reports one problem at a time. The table fixes which comes first when there are
// several, and what detail goes with it.
TEST_F(JobCommandsTest, NewJobProblemsComeInOrder) {
    const QString src = HomePath(u"src"_s);
    struct Case {
        const char* what;
        std::function<void(TNewFilesJobSettings&)> set;
        TNewJobProblem problem;
        QString detail;
    };
    // For two sources of one name the detail lists both paths, the one added later first, with a
    // line break between: src/other/docs, then src/docs. For a missing source it is the path
    // itself.
    const Case cases[] = {
        {"a negative count",
         [](TNewFilesJobSettings& s) { s.FullBackupEveryCopies = -1; },
         TNewJobProblem::FullEveryOutOfRange,
         {}},
        {"a negative count to keep, before a missing source",
         [&](TNewFilesJobSettings& s) {
             // Two things are wrong in this row, and only the count is reported: the numbers are
             // checked before any source is looked up.
             s.FullCopiesToKeep = -3;
             s.Sources.append(src + u"/gone"_s);
         },
         TNewJobProblem::KeepOutOfRange,
         {}},
        {"a missing source", [&](TNewFilesJobSettings& s) { s.Sources.append(src + u"/gone"_s); },
         TNewJobProblem::SourceMissing, src + u"/gone"_s},
        {"two folders of one name",
         [&](TNewFilesJobSettings& s) { s.Sources.append(src + u"/other/docs"_s); },
         TNewJobProblem::DuplicatedSources, src + u"/other/docs\r\n"_s + src + u"/docs"_s},
        {"only separators and blanks as extensions",
         [](TNewFilesJobSettings& s) {
             s.FilterType = ftExclude;
             // After splitting and trimming nothing is left, and a filter without a single
             // extension is refused rather than stored as empty.
             s.Extensions = u" ; "_s;
         },
         TNewJobProblem::ExtensionsEmpty,
         {}},
        {"a wildcard among the extensions",
         [](TNewFilesJobSettings& s) {
             s.FilterType = ftIncludeOnly;
             // One bad entry refuses the whole list; the good "jpg" beside it is not kept on its
             // own.
             s.Extensions = u"jpg;*.png"_s;
         },
         TNewJobProblem::ExtensionsForbidden,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TNewFilesJobSettings settings;
        settings.Sources = {src + u"/docs"_s};
        settings.Destination = HomePath(u"dest"_s);
        c.set(settings);
        TJob_FilesAndFolders job(u"J"_s);
        const TNewJobFill fill = FillNewJob(job, settings);
        EXPECT_EQ(fill.Problem, c.problem);
        EXPECT_EQ(fill.Detail, c.detail);
        // Out-of-range counts give an empty message, so a caller that wants to tell the user about
        // them has to look at Problem. The other problems in the table come with a text.
        const bool shown =
            c.problem != TNewJobProblem::FullEveryOutOfRange && c.problem != TNewJobProblem::KeepOutOfRange;
        EXPECT_EQ(NewJobProblemMessage(fill).isEmpty(), !shown);
    }
}

TEST_F(JobCommandsTest, CreatingSavesTheJobAndTheListOrNothing) {
    TJob_FilesAndFolders& created = Create(u"Docs"_s);
    EXPECT_EQ(TakeEventTexts(), QStringList({u"Created new job: \"Docs\"."_s}));
    // Reads the list and the job file back from disk. Looking at the first catalogue would not
    // show whether anything had been saved.
    TJobsCatalogue reloaded(AppDir());
    ASSERT_TRUE(reloaded.LoadJobsListAndJobs());
    ASSERT_EQ(reloaded.Count(), 1);
    auto* loaded = dynamic_cast<TJob_FilesAndFolders*>(&reloaded.At(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Specific.Sources.List, created.Specific.Sources.List);
    EXPECT_EQ(loaded->Settings.DestinationPath, created.Settings.DestinationPath);

    // The second half is about "nothing": the refused job must not be in the catalogue, have no
    // job file and leave no event. The count stays at 1 for the job created above.
    TNewFilesJobSettings refused;
    refused.Sources = {HomePath(u"src/gone"_s)};
    refused.Destination = HomePath(u"dest"_s);
    const TJobCommandResult result = CreateFilesJob(*catalogue, u"Gone"_s, u"Gone"_s, refused);
    EXPECT_EQ(result.Outcome, TJobCommandOutcome::Refused);
    EXPECT_EQ(result.Message, u"The source does not exist: "_s + HomePath(u"src/gone"_s));
    EXPECT_EQ(catalogue->Count(), 1);
    EXPECT_FALSE(QFile::exists(catalogue->JobFilePath(u"Gone"_s)));
    EXPECT_TRUE(TakeEventTexts().isEmpty());
}

// A destination that is a source folder, however spelt, is refused; one inside a source is created
// with a warning, as its runs leave the destination out.
TEST_F(JobCommandsTest, ADestinationInASourceIsRefusedOrPointedOut) {
    // Gives the source tree a second spelling, src-link, so that comparing the paths as text would
    // not find that both lead to the same place.
    ASSERT_EQ(QFile::link(HomePath(u"src"_s), HomePath(u"src-link"_s)), true);
    ASSERT_TRUE(QDir().mkpath(HomePath(u"src/docs/backups"_s)));
    const QString same = u"The destination folder is the source folder "_s;
    const QString inside = u"The destination folder lies inside the source folder "_s;
    struct Case {
        const char* what;
        QString source;
        QString destination;
        TJobCommandOutcome outcome;
        QString message; // the refusal, or the events line before the job is created
    };
    // Real locations count: src-link/docs/ is src/docs and is refused, and src/docs/backups lies
    // inside src-link. The last row has its destination in the folder that holds the source, but
    // as the source is a file no folder is being backed up into itself.
    const Case cases[] = {
        {"the same folder", HomePath(u"src/docs"_s), HomePath(u"src/docs"_s), TJobCommandOutcome::Refused,
         same},
        {"the same folder through a link", HomePath(u"src/docs"_s), HomePath(u"src-link/docs/"_s),
         TJobCommandOutcome::Refused, same},
        {"a folder inside", HomePath(u"src/docs"_s), HomePath(u"src/docs/backups"_s),
         TJobCommandOutcome::Done, inside},
        {"a folder inside, through a link", HomePath(u"src-link"_s), HomePath(u"src/docs/backups"_s),
         TJobCommandOutcome::Done, inside},
        {"beside", HomePath(u"src/docs"_s), HomePath(u"dest"_s), TJobCommandOutcome::Done, {}},
        {"a file source", HomePath(u"src/notes.txt"_s), HomePath(u"src"_s), TJobCommandOutcome::Done, {}},
    };
    int created = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the events of the row before, because the number of events is compared below.
        TakeEventTexts();
        TNewFilesJobSettings settings;
        settings.Sources = {c.source};
        settings.Destination = c.destination;
        // A new name for each row, "Job 1" to "Job 6", so that no row is refused because an
        // earlier one took the name. Refused rows use up a number too.
        const QString name = u"Job "_s + QString::number(++created);
        const TJobCommandResult result = CreateFilesJob(*catalogue, name, name, settings);
        EXPECT_EQ(result.Outcome, c.outcome) << result.Message.toStdString();
        const QStringList events = TakeEventTexts();
        // A refusal carries its text in the returned message. A warning is found in the events
        // instead, since the command itself ends as Done.
        if (c.outcome == TJobCommandOutcome::Refused) {
            EXPECT_TRUE(result.Message.startsWith(c.message)) << result.Message.toStdString();
            EXPECT_FALSE(QFile::exists(catalogue->JobFilePath(name)));
        } else if (!c.message.isEmpty()) {
            // The warning comes first and the line about the created job second. A row without a
            // warning has the second line only.
            ASSERT_EQ(events.size(), 2) << events.join(u'\n').toStdString();
            EXPECT_TRUE(events.first().startsWith(c.message)) << events.first().toStdString();
        } else {
            EXPECT_EQ(events.size(), 1) << events.join(u'\n').toStdString();
        }
    }
}

TEST_F(JobCommandsTest, StorageCopyPathsNameTheirJob) {
    // An empty optional means the path is no storage copy. That includes a bare ".bmj", which has
    // the right ending but leaves no name for the job.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {u"/media/usb/Docs.bmj"_s, u"Docs"_s},
        {u"//server/share/My job.bmj"_s, u"My job"_s},
        {u"/media/usb/.bmj"_s, std::nullopt},
        {u"/media/usb/Docs.txt"_s, std::nullopt},
        // The copy a storage copy replaced lies beside it and is no job of its own.
        {u"/media/usb/Docs.bmj.previous"_s, std::nullopt},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(JobNameOfStorageCopy(path), name) << path.toStdString();
}

TEST_F(JobCommandsTest, ImportedJobJoinsTheCatalogueOnlyWithItsJobFile) {
    TJob_FilesAndFolders& job = Create(u"Docs"_s);
    // A finished backup leaves Docs.bmj beside the job's folder at the destination; that copy is
    // what gets imported below.
    StartBackup(job, RunContext());
    job.WaitForWorker();
    ASSERT_EQ(job.Run.LastResult.ErrorsCount, 0) << job.Run.LastResult.Log.join(u'\n').toStdString();
    // Copied out now, because the removal below ends the job and with it the reference.
    const QStringList sources = job.Specific.Sources.List;
    const QString copy = HomePath(u"dest/Docs.bmj"_s);
    ASSERT_TRUE(QFile::exists(copy));
    // The backups stay, so the storage copy is still there, while the name becomes free again for
    // the import.
    ASSERT_EQ(RemoveJobFromCatalogue(*catalogue, job, false, RunContext()).Outcome, TJobCommandOutcome::Done);
    const std::optional<QString> name = JobNameOfStorageCopy(copy);
    ASSERT_TRUE(name);
    ASSERT_EQ(CheckJobName(*catalogue, *name).Check, TJobNameCheck::Ok);

    // A folder where the job file belongs: the file cannot be written.
    ASSERT_TRUE(QDir().mkpath(catalogue->JobFilePath(*name)));
    TakeEventTexts();
    // The copy itself is readable, so the import gets as far as saving the job file and fails
    // there. The job must then not be left in the catalogue, where it would have no file behind
    // it.
    const TJobCommandResult refused = ImportStorageCopy(*catalogue, copy, *name, {}, {}, RunContext());
    EXPECT_EQ(refused.Outcome, TJobCommandOutcome::JobFileNotSaved);
    EXPECT_EQ(refused.Message, u"Unable to save the job file: "_s + catalogue->JobFilePath(*name));
    EXPECT_EQ(catalogue->Count(), 0);
    EXPECT_FALSE(TakeEventTexts().contains(u"Job is open: \"Docs\"."_s));

    // With the blocking folder gone the very same call succeeds, so the refusal left nothing
    // behind that stands in the way.
    ASSERT_TRUE(QDir(catalogue->JobFilePath(*name)).removeRecursively());
    const TJobCommandResult imported = ImportStorageCopy(*catalogue, copy, *name, {}, {}, RunContext());
    ASSERT_EQ(imported.Outcome, TJobCommandOutcome::Done) << imported.Message.toStdString();
    ASSERT_EQ(catalogue->Count(), 1);
    // The result points at the catalogue's own job and not at a copy, so changes made through it
    // reach the catalogue.
    EXPECT_EQ(imported.Job, &catalogue->At(0));
    EXPECT_TRUE(TakeEventTexts().contains(u"Job is open: \"Docs\"."_s));
    TJobsCatalogue reloaded(AppDir());
    ASSERT_TRUE(reloaded.LoadJobsListAndJobs());
    ASSERT_EQ(reloaded.Count(), 1);
    auto* loaded = dynamic_cast<TJob_FilesAndFolders*>(&reloaded.At(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Specific.Sources.List, sources);
}

TEST_F(JobCommandsTest, RemovingTakesTheBackupsOnlyWhenAsked) {
    for (const bool withBackups : {false, true}) {
        SCOPED_TRACE(withBackups ? "with backups" : "without backups");
        // The first pass leaves its backups at the destination, so the second needs a name of its
        // own to start without them.
        const QString name = withBackups ? u"With"_s : u"Without"_s;
        TJob_FilesAndFolders& job = Create(name);
        StartBackup(job, RunContext());
        job.WaitForWorker();
        ASSERT_EQ(job.Run.LastResult.ErrorsCount, 0) << job.Run.LastResult.Log.join(u'\n').toStdString();
        const QString jobFolder = HomePath(u"dest/"_s + name);
        // These two checks make sure that the folder and the .bmj copy exist before the removal;
        // otherwise finding them gone afterwards would prove nothing.
        ASSERT_TRUE(QFileInfo(jobFolder).isDir());
        ASSERT_TRUE(QFile::exists(jobFolder + u".bmj"_s));
        TakeEventTexts();

        const TJobCommandResult result = RemoveJobFromCatalogue(*catalogue, job, withBackups, RunContext());
        EXPECT_EQ(result.Outcome, TJobCommandOutcome::Done) << result.Message.toStdString();
        EXPECT_EQ(catalogue->IndexOfName(name), -1);
        EXPECT_FALSE(QFile::exists(catalogue->JobFilePath(name)));
        // Folder and .bmj copy share one fate: both stay without the flag and both go with it. The
        // local job file is removed in either case.
        EXPECT_EQ(QFileInfo(jobFolder).exists(), !withBackups);
        EXPECT_EQ(QFile::exists(jobFolder + u".bmj"_s), !withBackups);
        // Built in the order of the events: the line about the backup folder, if there is one,
        // stands before the line about the job.
        QStringList events = {u"Job is removed."_s};
        if (withBackups)
            events.prepend(u"The backup folder has been removed successfully on the storage device."_s);
        EXPECT_EQ(TakeEventTexts(), events);
        TJobsCatalogue reloaded(AppDir());
        reloaded.LoadJobsListAndJobs();
        EXPECT_EQ(reloaded.IndexOfName(name), -1);
    }
}

TEST_F(JobCommandsTest, RemovingLeavesTheCatalogueEvenWhenTheBackupsStay) {
    TJob_FilesAndFolders& job = Create(u"Docs"_s);
    // Points the job at a folder that does not exist, so its backups cannot be reached and their
    // removal has to fail.
    job.Settings.DestinationPath = HomePath(u"no-such-drive"_s);
    TakeEventTexts();
    const TJobCommandResult result = RemoveJobFromCatalogue(*catalogue, job, true, RunContext());
    // Failed speaks of the backups only. The job is gone from the catalogue all the same, so a
    // caller must not use the reference again after this outcome.
    EXPECT_EQ(result.Outcome, TJobCommandOutcome::Failed);
    EXPECT_EQ(result.Message, u"Unable to remove the backup folder.\r\n\r\n"
                              u"Make sure the storage device is connected. Then remove it manually"_s);
    EXPECT_EQ(catalogue->Count(), 0);
    EXPECT_TRUE(TakeEventTexts().contains(u"Job is removed."_s));
}

TEST_F(JobCommandsTest, SchedulesAreBuiltOrRefused) {
    // The schedule a job already has. Its weekday and time are there so that the switching-off
    // step at the end has something to keep.
    TSchedulingSettings current;
    current.SchedulingType = stDaysOfWeek;
    current.DaysOfWeek[0] = true;
    current.TimeTable = {u"07:00:00"_s};
    using Kind = TScheduleRequest::Kind;
    struct Case {
        const char* what;
        Kind type;
        QStringList times;
        std::vector<int> monthDays;
        TScheduleProblem problem;
        // For time problems this is the time at fault; the other problems in the table leave it
        // empty.
        QString detail;
        QStringList table; // when built
    };
    // Times are brought to full form before they are sorted and compared: "8:05" becomes
    // "08:05:00" and comes before "08:05:30", and "8:00" and "08:00:00" count as the same time.
    // The repeated one is reported in full form, an invalid one as it was typed. Days 0 and 32 lie
    // just outside the allowed 1 to 31.
    const Case cases[] = {
        {"times sorted and written in full",
         Kind::DaysOfMonth,
         {u"21:30"_s, u"8:05"_s, u"08:05:30"_s},
         {1, 31},
         TScheduleProblem::None,
         {},
         {u"08:05:00"_s, u"08:05:30"_s, u"21:30:00"_s}},
        {"no time", Kind::DaysOfWeek, {}, {}, TScheduleProblem::NoTimes, {}, {}},
        {"not a time", Kind::DaysOfWeek, {u"25:00"_s}, {}, TScheduleProblem::TimeInvalid, u"25:00"_s, {}},
        {"a time twice",
         Kind::DaysOfWeek,
         {u"8:00"_s, u"08:00:00"_s},
         {},
         TScheduleProblem::TimeRepeated,
         u"08:00:00"_s,
         {}},
        {"a time problem comes before a day problem",
         Kind::DaysOfMonth,
         {u"x"_s},
         {32},
         TScheduleProblem::TimeInvalid,
         u"x"_s,
         {}},
        {"day 0", Kind::DaysOfMonth, {u"8:00"_s}, {0}, TScheduleProblem::MonthDayOutOfRange, {}, {}},
        {"day 32", Kind::DaysOfMonth, {u"8:00"_s}, {32}, TScheduleProblem::MonthDayOutOfRange, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TScheduleRequest request;
        request.Type = c.type;
        request.Times = c.times;
        request.MonthDays = c.monthDays;
        const TScheduleResult result = BuildSchedule(current, request);
        EXPECT_EQ(result.Problem, c.problem);
        EXPECT_EQ(result.Detail, c.detail);
        // Only a request without a problem has a schedule worth looking at. The expected type and
        // days below are those of the one successful row, so another such row would need columns
        // of its own.
        if (c.problem == TScheduleProblem::None) {
            EXPECT_EQ(result.Schedule.TimeTable, c.table);
            EXPECT_EQ(result.Schedule.SchedulingType, stDaysOfMonth);
            std::array<bool, 31> days{};
            // Days count from 1 and the array from 0, so the days 1 and 31 are the elements 0 and
            // 30.
            days[0] = days[30] = true;
            EXPECT_EQ(result.Schedule.DaysOfMonth, days);
        }
    }

    // The weekly kind is built apart from the table because it also carries the two switches for
    // catching up and shutting down. Weekday 4 differs from the day 0 set in the current schedule,
    // so the equality below also shows that the old day is not kept.
    TScheduleRequest weekly;
    weekly.Type = Kind::DaysOfWeek;
    weekly.Weekdays[4] = true;
    weekly.Times = {u"9:00"_s};
    weekly.CatchUp = weekly.Shutdown = true;
    const TSchedulingSettings built = BuildSchedule(current, weekly).Schedule;
    EXPECT_EQ(built.SchedulingType, stDaysOfWeek);
    EXPECT_EQ(built.DaysOfWeek, weekly.Weekdays);
    EXPECT_TRUE(built.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed);
    EXPECT_TRUE(built.ShutdownPCInTheEnd);

    // Switching off keeps the days and times for switching on again.
    const TSchedulingSettings off = BuildSchedule(current, TScheduleRequest{}).Schedule;
    // A request left at its defaults switches the schedule off. Only the type changes; weekday 0
    // and 07:00:00 come from the current schedule.
    EXPECT_EQ(off.SchedulingType, stDisabled);
    EXPECT_EQ(off.DaysOfWeek, current.DaysOfWeek);
    EXPECT_EQ(off.TimeTable, current.TimeTable);
}

TEST_F(JobCommandsTest, SavedScheduleReachesTheJobFile) {
    TJob_FilesAndFolders& job = Create(u"Docs"_s);
    TScheduleRequest request;
    request.Type = TScheduleRequest::Kind::DaysOfMonth;
    request.MonthDays = {15};
    request.Times = {u"12:00"_s};
    // Building works on values and changes no job; the schedule reaches the job and its file
    // through SaveJobSchedule.
    const TScheduleResult built = BuildSchedule(job.Settings.Scheduling, request);
    ASSERT_EQ(built.Problem, TScheduleProblem::None);
    EXPECT_EQ(SaveJobSchedule(*catalogue, job, built.Schedule).Outcome, TJobCommandOutcome::Done);
    // The request sets no modification time, so a value above 0 was put there on saving.
    EXPECT_GT(job.Settings.Scheduling.LastModificationDateTime, 0);

    // A fresh job loaded straight from the file, without the catalogue, so that nothing can come
    // from the object in memory.
    TJob_FilesAndFolders loaded(u"Docs"_s);
    ASSERT_TRUE(loaded.LoadLocalJobFile(catalogue->JobFilePath(u"Docs"_s)));
    EXPECT_EQ(loaded.Settings.Scheduling.SchedulingType, stDaysOfMonth);
    // Day 15 is element 14, and "12:00" comes back in its full form "12:00:00".
    EXPECT_TRUE(loaded.Settings.Scheduling.DaysOfMonth[14]);
    EXPECT_EQ(loaded.Settings.Scheduling.TimeTable, QStringList({u"12:00:00"_s}));
}

} // namespace
} // namespace morvane
