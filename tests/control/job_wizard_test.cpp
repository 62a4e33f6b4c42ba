/*
 * Tests the job wizards, from the checks of single pages up to the commands that create, copy and
 * edit jobs. A page check turns field values into an optional message; the wizards run these
 * checks behind Next and Save, and TJobWizardCommands carries settings between a job and its
 * wizard. ScriptedWindows plays the user, and ScriptedPrompt collects the messages shown in
 * `asked`. The remaining tests cover the source tree, background calls and the connection test,
 * whose results come through the event loop, so a test has to process events before it can see
 * them.
 */
#include "control/job_wizard.h"
#include "control/job_wizard_commands.h"
#include "control/off_thread.h"
#include "control/source_tree_model.h"

#include "fixtures/samba_server.h"
#include "fixtures/temp_home.h"
#include "fixtures/thread_refusal.h"
#include "jobs/job_file.h"
#include "options/options.h"
#include "platform/paths.h"
#include "process_events.h"
#include "scripted_prompt.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

// Messages are compared in full, so these texts must match the wizard's wording down to the line
// breaks.
const QString NoSources = u"Please add one or more sources to the list"_s;
const QString NetworkPathHint = u"Please enter a network path like smb://server/share/folder"_s;
const QString ExtensionsHintText = u"Please specify extensions separated by ;\r\nExample: txt;doc;pdf"_s;
const QString WholeDisk =
    u"You have selected the whole system disk (/) for backup.\r\n\r\nPlease note that only the "
    u"files and folders will be "
    "copied. You will not be able to restore the entire operating system from this "
    "backup.\r\nIf you want to make "
    "an exact copy of the operating system with all settings, files and applications, "
    "exit the Wizard.\r\nThen "
    "create a new backup job of type \"Drive Image Backup\"."_s;

// CheckSourcesPage both judges and rewrites: it returns a message or nothing, and it may put a
// tidied form of the extensions back into the string it was given. The table therefore states the
// text expected afterwards as well as the message.
TEST(JobWizardPages, SourcesPageChecks) {
    using Kind = TWizardMessage::Kind;
    struct Case {
        const char* name;
        QStringList sources;
        TFilterType filter;
        QString extensions;
        QString message; // empty: the page passes
        // This and `blocking` are compared only where a message is expected; in the passing cases
        // their values have no effect.
        Kind kind;
        bool blocking;
        // Null means that the text afterwards is not compared.
        QString extensionsAfter;
    };
    const QString duplicate =
        u"Among the items there are files or folders having the same name, therefore they could be "
        u"overwritten by "
        "each other and you could have incorrect backups.\r\n\r\nExample:\r\n/e/B/Data\r\n/d/A/Data"_s;
    const Case cases[] = {
        {"nothing chosen", {}, ftNoFilters, u"txt"_s, NoSources, Kind::Warning, true, u"txt"_s},
        {"extensions normalised",
         {u"/d/x/*"_s},
         ftIncludeOnly,
         u" ;TXT; Doc;"_s,
         {},
         Kind::Warning,
         true,
         u"txt;doc"_s},
        {"only a separator", {u"/d/x/*"_s}, ftExclude, u";"_s, ExtensionsHintText, Kind::Warning, true, {}},
        {"a dot",
         {u"/d/x/*"_s},
         ftIncludeOnly,
         u"txt;.doc"_s,
         u"Characters * . , \\ / are not allowed.\r\n\r\n"_s + ExtensionsHintText,
         Kind::Warning,
         true,
         u"txt;.doc"_s},
        {"no filter leaves the text alone",
         {u"/d/x/*"_s},
         ftNoFilters,
         u" ;A. "_s,
         {},
         Kind::Warning,
         true,
         u" ;A. "_s},
        {"two folders of one name",
         {u"/d/A/Data/*"_s, u"/e/B/Data/*"_s},
         ftNoFilters,
         {},
         duplicate,
         Kind::Error,
         true,
         {}},
        {"a folder and a file of one name",
         {u"/d/Data/*"_s, u"/e/Data"_s},
         ftNoFilters,
         {},
         {},
         Kind::Warning,
         true,
         {}},
        {"the whole system disk", {u"/*"_s}, ftNoFilters, {}, WholeDisk, Kind::Warning, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the check writes into its argument and the table is const.
        QString extensions = c.extensions;
        const std::optional<TWizardMessage> message = CheckSourcesPage(c.sources, c.filter, extensions);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(message.has_value());
        } else {
            ASSERT_TRUE(message.has_value());
            EXPECT_EQ(message->Text, c.message);
            EXPECT_EQ(message->MessageKind, c.kind);
            EXPECT_EQ(message->Blocking, c.blocking);
            // The message that two items share a name is the one that asks for the list of sources
            // to be shown.
            EXPECT_EQ(message->ShowList, c.kind == Kind::Error);
        }
        if (!c.extensionsAfter.isNull()) {
            EXPECT_EQ(extensions, c.extensionsAfter);
        }
    }
}

// Gives each test a small tree under the temporary home. The source folder holds "a" (with the
// folders x and y and file.txt), an empty "b" and a hidden folder, and there is an empty folder to
// serve as destination. Several tests depend on exactly these names and counts, so an added item
// changes what they expect.
class JobWizardTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        // The base class goes first, because the paths below are built under the home it prepares.
        TempHomeTest::SetUp();
        // Keeps log files inside the temporary home.
        UseDefaultOptions().Logging.PathForLogFiles = HomePath(u"logs"_s);
        source = HomePath(u"src"_s);
        target = HomePath(u"dst"_s);
        QDir().mkpath(JoinPath(source, u"a/x"_s));
        QDir().mkpath(JoinPath(source, u"a/y"_s));
        QDir().mkpath(JoinPath(source, u"b"_s));
        QDir().mkpath(JoinPath(source, u".hidden"_s));
        testing::WriteFileBytes(JoinPath(source, u"a/file.txt"_s), "text");
        QDir().mkpath(target);
    }
    QString source;
    QString target;
};

TEST_F(JobWizardTest, DestinationPageChecks) {
    struct Case {
        const char* name;
        bool network;
        QString local;
        QString networkPath;
        QString message;
    };
    const Case cases[] = {
        {"existing folder", false, target, {}, {}},
        {"missing folder", false, HomePath(u"nowhere"_s), {}, u"Please choose existing folder"_s},
        {"a file is no folder",
         false,
         JoinPath(source, u"a/file.txt"_s),
         {},
         u"Please choose existing folder"_s},
        {"empty path", false, {}, {}, u"Please choose existing folder"_s},
        {"default network text", true, {}, u"smb://"_s, NetworkPathHint},
        {"the old default text", true, {}, u"\\"_s, NetworkPathHint},
        {"a server without a share", true, {}, u"\\\\server"_s, NetworkPathHint},
        {"a local folder is no network path", true, {}, u"/mnt/share"_s, NetworkPathHint},
        {"typed with backslashes", true, {}, u"\\\\server\\share\\folder"_s, {}},
        {"network ignores the local path", true, {}, u"//server/share"_s, {}},
        {"the scheme and a share", true, {}, u"smb://server/share/folder"_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDestinationFields fields;
        fields.Network = c.network;
        fields.LocalPath = c.local;
        fields.NetworkPath = c.networkPath;
        const std::optional<TWizardMessage> message = CheckFilesDestinationPage(fields);
        // A passing page counts as an empty text, so one comparison covers both outcomes.
        EXPECT_EQ(message ? message->Text : QString(), c.message);
    }
}

// The returned optional is a refusal, so an empty one means that the time was added. Times go in
// out of order and must come out sorted; with two digits for each part, the order of the texts is
// also the order of the times. The repeated 08:00 gets a message and leaves the table at five
// entries.
TEST(JobWizardSchedule, TimetableKeepsOrderAndRefusesRepeats) {
    QStringList table;
    EXPECT_FALSE(AddTimeToTimetable(table, QTime(18, 0)));
    EXPECT_FALSE(AddTimeToTimetable(table, QTime(8, 0)));
    EXPECT_FALSE(AddTimeToTimetable(table, QTime(12, 0)));
    EXPECT_FALSE(AddTimeToTimetable(table, QTime(23, 59, 59)));
    EXPECT_FALSE(AddTimeToTimetable(table, QTime(0, 0, 1)));
    EXPECT_EQ(table,
              (QStringList{u"00:00:01"_s, u"08:00:00"_s, u"12:00:00"_s, u"18:00:00"_s, u"23:59:59"_s}));
    const std::optional<TWizardMessage> repeated = AddTimeToTimetable(table, QTime(8, 0));
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->Text, u"Record already exists"_s);
    EXPECT_EQ(table.size(), 5);
}

TEST(JobWizardSchedule, SaveChecks) {
    struct Case {
        const char* name;
        // Fills in a fresh set of fields, so a case names just what differs from the defaults.
        std::function<void(TScheduleFields&)> set;
        QString message;
    };
    // The day is checked before the time: the second case lacks both and is told about the day.
    // Days count for the chosen kind of schedule alone, so a marked month day does not satisfy a
    // weekly schedule.
    const Case cases[] = {
        {"no schedule saves whatever the timetable", [](TScheduleFields&) {}, {}},
        {"week without a day", [](TScheduleFields& f) { f.SetDaysOfWeekChecked(true); },
         u"Please specify at least one day."_s},
        {"week day but no time",
         [](TScheduleFields& f) {
             f.SetDaysOfWeekChecked(true);
             f.Weekdays[2] = true;
         },
         u"Please add at least one record to the timetable."_s},
        {"a month day does not count for the week",
         [](TScheduleFields& f) {
             f.SetDaysOfWeekChecked(true);
             f.MonthDays[0] = true;
             f.TimeTable = {u"08:00:00"_s};
         },
         u"Please specify at least one day."_s},
        {"month with day and time",
         [](TScheduleFields& f) {
             f.SetDaysOfMonthChecked(true);
             f.MonthDays[30] = true;
             f.TimeTable = {u"08:00:00"_s};
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScheduleFields fields;
        c.set(fields);
        const std::optional<TWizardMessage> message = CheckSchedulePage(fields);
        EXPECT_EQ(message ? message->Text : QString(), c.message);
    }
    // Turning on one kind of schedule turns off the other, so a plan cannot be weekly and monthly
    // at once.
    TScheduleFields exclusive;
    exclusive.SetDaysOfMonthChecked(true);
    exclusive.SetDaysOfWeekChecked(true);
    EXPECT_FALSE(exclusive.DaysOfMonthChecked);
}

// Walks one wizard through its pages in order, so each step depends on the page and fields the
// earlier ones left. Next leaves the page alone when a check blocks, and Save is refused before
// the last page.
TEST_F(JobWizardTest, PagesMoveOnlyPastTheirChecksAndSaveSetsTheResult) {
    test::ScriptedPrompt prompt;
    TFilesWizard wizard;
    EXPECT_FALSE(wizard.BackEnabled());
    EXPECT_TRUE(wizard.NextEnabled());
    EXPECT_FALSE(wizard.SaveEnabled());
    EXPECT_FALSE(wizard.Save(prompt, wrSave));

    EXPECT_FALSE(wizard.Next(prompt));
    EXPECT_EQ(prompt.asked, QStringList{u"Message: "_s + NoSources});
    // Emptied so that the next comparison sees just the message of the next step.
    prompt.asked.clear();

    // The whole-disk warning is shown and the wizard still moves on.
    wizard.Sources = {u"/*"_s};
    EXPECT_TRUE(wizard.Next(prompt));
    EXPECT_EQ(prompt.asked, QStringList{u"Message: "_s + WholeDisk});
    EXPECT_EQ(wizard.Page(), TFilesWizard::pgDestination);
    wizard.Back();
    EXPECT_EQ(wizard.Page(), TFilesWizard::pgSources);

    // The duplicate error shows the list after it.
    wizard.Sources = {u"/d/A/Data/*"_s, u"/e/B/Data/*"_s};
    QStringList listed;
    // The callback receives the sources behind the duplicate error, so the window can show the
    // user which items clash.
    EXPECT_FALSE(wizard.Next(prompt, [&](const QStringList& l) { listed = l; }));
    EXPECT_EQ(listed, wizard.Sources);

    wizard.Sources = {JoinPath(source, u"a/*"_s)};
    ASSERT_TRUE(wizard.Next(prompt));
    EXPECT_FALSE(wizard.Next(prompt)); // no destination yet
    wizard.Destination.LocalPath = target;
    ASSERT_TRUE(wizard.Next(prompt));
    ASSERT_TRUE(wizard.Next(prompt)); // the method page has no check
    EXPECT_FALSE(wizard.NextEnabled());
    EXPECT_TRUE(wizard.SaveEnabled());

    wizard.Schedule.SetDaysOfWeekChecked(true);
    // The weekly schedule still has no day, so the save is refused and the result stays at
    // wrDiscard. A caller reading the result does not mistake a failed save for a finished wizard.
    EXPECT_FALSE(wizard.Save(prompt, wrSaveAndRun));
    EXPECT_EQ(wizard.ResultCode(), wrDiscard);
    wizard.Schedule.Weekdays[0] = true;
    EXPECT_FALSE(AddTimeToTimetable(wizard.Schedule.TimeTable, QTime(9, 30)));
    EXPECT_TRUE(wizard.Save(prompt, wrSaveAndRun));
    EXPECT_EQ(wizard.ResultCode(), wrSaveAndRun);

    wizard.ClearControls();
    EXPECT_EQ(wizard.ResultCode(), wrDiscard);
    EXPECT_EQ(wizard.Page(), TFilesWizard::pgSources);
    EXPECT_TRUE(wizard.Sources.isEmpty());
    EXPECT_EQ(wizard.Destination.NetworkPath, u"smb://"_s);
    EXPECT_EQ(wizard.Extensions, u"txt;doc;pdf"_s);
}

// A scripted user at the wizard windows: each showing runs the next step on the wizard's model.
struct ScriptedWindows final : IJobWizardWindows {
    // While this is empty, AskNewJob returns no choice.
    std::optional<TNewJobChoice> choice;
    std::function<void(TFilesWizard&)> filesStep;
    std::function<void(TImageWizard&)> imageStep;
    QStringList titles;
    QStringList nameProblems; // what the window was told of each typed name
    // Runs the name check as a window would, but hands back the name whatever the check says. That
    // way the test also reaches the check that the command makes by itself.
    std::optional<TNewJobChoice> AskNewJob(const TNameCheck& check) override {
        if (choice)
            nameProblems.append(check(choice->Name));
        return choice;
    }
    void ShowFilesWizard(TFilesWizard& wizard, const QString& title) override {
        titles.append(title);
        // Reset before each showing, so that a save from an earlier showing is not taken for one
        // in this showing.
        wizard.ResetResult();
        // A test has to set the step first; calling an empty std::function throws.
        filesStep(wizard);
    }
    void ShowImageWizard(TImageWizard& wizard, const QString& title) override {
        titles.append(title);
        wizard.ResetResult();
        imageStep(wizard);
    }
};

class JobWizardCommandsTest : public JobWizardTest {
protected:
    void SetUp() override {
        JobWizardTest::SetUp();
        catalogue = std::make_unique<TJobsCatalogue>(AppDir());
        commands = std::make_unique<TJobWizardCommands>(*catalogue, prompt, windows, [] { return false; });
    }
    void TearDown() override {
        // The commands were built on the catalogue, so they are destroyed before it.
        commands.reset();
        catalogue.reset();
        JobWizardTest::TearDown();
    }
    // Walks the files wizard to its end and saves with `result`.
    void FillAndSave(TFilesWizard& w, TWizardResult result) {
        // The file is also inside the chosen folder. The page accepts this, since the last parts
        // of the two names, "a" and "file.txt", differ.
        w.Sources = {JoinPath(source, u"a/*"_s), JoinPath(source, u"a/file.txt"_s)};
        w.FilterType = ftExclude;
        // The first Next tidies this to "tmp", the form the tests expect in the saved job.
        w.Extensions = u" TMP;"_s;
        // A failing ASSERT leaves just this helper and not the test that called it, so the test
        // carries on with a wizard that was not saved.
        ASSERT_TRUE(w.Next(prompt));
        w.Destination.LocalPath = target;
        ASSERT_TRUE(w.Next(prompt));
        w.BackupType = btFull;
        ASSERT_TRUE(w.Next(prompt));
        ASSERT_TRUE(w.Save(prompt, result));
    }
    test::ScriptedPrompt prompt;
    ScriptedWindows windows;
    std::unique_ptr<TJobsCatalogue> catalogue;
    std::unique_ptr<TJobWizardCommands> commands;
};

// Creates one job with a plain save and one with save and run, and follows each from the typed
// name to the file on disk. The two differ in the status afterwards: jsNone for the first,
// jsWaiting for the second.
TEST_F(JobWizardCommandsTest, NewJobIsAddedSavedAndQueuedWhenRunNow) {
    for (const TWizardResult result : {wrSave, wrSaveAndRun}) {
        const QString name = result == wrSave ? u"Docs"_s : u"Photos"_s;
        // The blanks in front of the name show where it is trimmed: the job is called "Docs",
        // while the window title still has the name as typed.
        windows.choice = IJobWizardWindows::TNewJobChoice{u"  "_s + name, TJob::Kind::FilesAndFolders};
        windows.filesStep = [&](TFilesWizard& w) {
            FillAndSave(w, result);
        };
        const int row = commands->NewJob();
        ASSERT_EQ(row, catalogue->Count() - 1);
        auto& job = static_cast<TJob_FilesAndFolders&>(catalogue->At(row));
        EXPECT_EQ(job.JobName, name);
        EXPECT_EQ(windows.titles.last(), u"New Job -   "_s + name);
        EXPECT_EQ(job.Run.Status, result == wrSaveAndRun ? jsWaiting : jsNone);
        EXPECT_EQ(job.Specific.Sources.List,
                  (QStringList{JoinPath(source, u"a/*"_s), JoinPath(source, u"a/file.txt"_s)}));
        EXPECT_EQ(job.Specific.Sources.FilterType, ftExclude);
        EXPECT_EQ(job.Specific.Sources.Extensions, u"tmp"_s);
        EXPECT_EQ(job.Specific.Backup.BackupType, btFull);
        EXPECT_TRUE(job.Settings.NewSubfolderForEachBackup);
        EXPECT_EQ(job.Settings.DestinationType, dtExternalDevice);
        EXPECT_EQ(job.Settings.DestinationPath, target);
        // Zero would mean that saving did not record when the schedule was last changed.
        EXPECT_NE(job.Settings.Scheduling.LastModificationDateTime, 0);

        // What was saved is what the job holds.
        TJob_FilesAndFolders loaded(name);
        ASSERT_TRUE(loaded.LoadLocalJobFile(catalogue->JobFilePath(name)));
        EXPECT_EQ(loaded.Specific.Sources.List, job.Specific.Sources.List);
        EXPECT_EQ(loaded.Settings.DestinationPath, target);
    }
    // A second catalogue reading the same folder shows that the list of jobs was written too, and
    // not just the job files.
    TJobsCatalogue reread(AppDir());
    ASSERT_TRUE(reread.LoadJobsListAndJobs());
    EXPECT_EQ(reread.Count(), 2);
    EXPECT_TRUE(prompt.asked.isEmpty()) << prompt.asked.join(u'\n').toStdString();
}

TEST_F(JobWizardCommandsTest, DuplicateShowsTheSourcesSettingsAndAddsTheCopyWhenFinished) {
    windows.choice = IJobWizardWindows::TNewJobChoice{u"Docs"_s, TJob::Kind::FilesAndFolders};
    windows.filesStep = [&](TFilesWizard& w) {
        FillAndSave(w, wrSave);
    };
    // The test relies on this reference staying valid after the copy has been appended to the same
    // catalogue.
    const auto& original = static_cast<TJob_FilesAndFolders&>(catalogue->At(commands->NewJob()));

    // Closed without saving: nothing is added.
    QStringList shownSources;
    windows.filesStep = [&](TFilesWizard& w) {
        shownSources = w.Sources;
    };
    // The first name is the one the copy gets, the second is the text as typed, which goes into
    // the title. That is why the title checked below has two blanks before "Copy".
    EXPECT_EQ(commands->DuplicateFilesJob(original, u"Copy"_s, u" Copy"_s), -1);
    EXPECT_EQ(shownSources, original.Specific.Sources.List);
    EXPECT_EQ(catalogue->Count(), 1);

    // Walked through and saved with "run now": the copy holds the original's settings and is queued.
    windows.filesStep = [&](TFilesWizard& w) {
        // No fields are filled in here: the pages pass because the wizard already holds the
        // original's settings.
        ASSERT_TRUE(w.Next(prompt));
        ASSERT_TRUE(w.Next(prompt));
        ASSERT_TRUE(w.Next(prompt));
        ASSERT_TRUE(w.Save(prompt, wrSaveAndRun));
    };
    const int row = commands->DuplicateFilesJob(original, u"Copy"_s, u" Copy"_s);
    ASSERT_EQ(row, 1);
    const auto& copy = static_cast<TJob_FilesAndFolders&>(catalogue->At(row));
    EXPECT_EQ(copy.JobName, u"Copy"_s);
    EXPECT_EQ(windows.titles.last(), u"New Job -  Copy"_s);
    EXPECT_EQ(copy.Specific.Sources.List, original.Specific.Sources.List);
    EXPECT_EQ(copy.Specific.Sources.Extensions, u"tmp"_s);
    EXPECT_EQ(copy.Specific.Backup.BackupType, btFull);
    EXPECT_EQ(copy.Settings.DestinationPath, target);
    EXPECT_EQ(copy.Run.Status, jsWaiting);
    EXPECT_TRUE(QFile::exists(catalogue->JobFilePath(u"Copy"_s)));
    EXPECT_TRUE(prompt.asked.isEmpty()) << prompt.asked.join(u'\n').toStdString();
}

TEST_F(JobWizardCommandsTest, NewJobStopsOnABadNameOrACancelledWizard) {
    catalogue->Append(std::make_unique<TJob_FilesAndFolders>(u"Docs"_s));
    int shown = 0;
    windows.filesStep = [&](TFilesWizard&) {
        ++shown;
    }; // closed without saving
    // Differs from the existing "Docs" in case alone and must still count as taken.
    windows.choice = IJobWizardWindows::TNewJobChoice{u"DOCS"_s, TJob::Kind::FilesAndFolders};
    EXPECT_EQ(commands->NewJob(), -1);
    EXPECT_EQ(prompt.asked,
              QStringList{u"Error: Job \"DOCS\" already exists. Please specify another name."_s});
    windows.choice = IJobWizardWindows::TNewJobChoice{u"   "_s, TJob::Kind::FilesAndFolders};
    EXPECT_EQ(commands->NewJob(), -1);
    // Both names were refused before the wizard was shown.
    EXPECT_EQ(shown, 0);
    // The window hears why before it lets a name through, an empty one included.
    EXPECT_EQ(windows.nameProblems,
              (QStringList{u"Job \"DOCS\" already exists. Please specify another name."_s,
                           u"Please enter a name for the backup job."_s}));
    // A good name opens the wizard, which closes without a save. The job must then be left out of
    // the catalogue and must have no file on disk.
    windows.choice = IJobWizardWindows::TNewJobChoice{u"Fresh"_s, TJob::Kind::FilesAndFolders};
    EXPECT_EQ(commands->NewJob(), -1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(catalogue->Count(), 1);
    EXPECT_FALSE(QFileInfo::exists(catalogue->JobFilePath(u"Fresh"_s)));
}

// Covers an edit that meets a starting run. The first showing saves, but the job is running by
// then, so EditJob reports this and shows the same wizard again with its entries intact. The
// second showing finds the job idle and its save goes through, which makes two showings and one
// message.
TEST_F(JobWizardCommandsTest, EditingKeepsCredentialsDropsVanishedSourcesAndWaitsForAnIdleJob) {
    auto& job = static_cast<TJob_FilesAndFolders&>(
        catalogue->Append(std::make_unique<TJob_FilesAndFolders>(u"Docs"_s)));
    job.Specific.Sources.List = {JoinPath(source, u"b/*"_s), JoinPath(source, u"gone/*"_s),
                                 JoinPath(source, u"a/file.txt"_s)};
    job.Settings.DestinationType = dtNetwork;
    job.Settings.DestinationPath = u"//server/share"_s;
    job.Settings.NetworkUsername = u"user"_s;
    // The blanks are there to be kept. The wizard shows "pw", but the job must still hold " pw "
    // after an edit that did not touch the password.
    job.Settings.NetworkPassword = u" pw "_s;
    job.Settings.Scheduling.SchedulingType = stDaysOfMonth;
    job.Settings.Scheduling.DaysOfMonth[14] = true;
    job.Settings.Scheduling.TimeTable = {u"07:00:00"_s};

    int shown = 0;
    windows.filesStep = [&](TFilesWizard& w) {
        ++shown;
        if (shown == 1) {
            EXPECT_TRUE(w.EditingJob);
            // The window looks for the sources that are gone, as the real one does on its worker.
            EXPECT_EQ(w.Sources.size(), 3);
            w.DropSources(MissingSources(w.Sources));
            EXPECT_EQ(w.Sources,
                      (QStringList{JoinPath(source, u"b/*"_s), JoinPath(source, u"a/file.txt"_s)}));
            EXPECT_TRUE(w.Destination.Network);
            EXPECT_EQ(w.Destination.NetworkPassword, u"pw"_s);
            EXPECT_TRUE(w.Schedule.DaysOfMonthChecked);
            // Switching to a local folder must not wipe the stored network credentials, which are
            // checked after the edit.
            w.Destination.Network = false;
            w.Destination.LocalPath = target;
            ASSERT_TRUE(w.Next(prompt));
            ASSERT_TRUE(w.Next(prompt));
            ASSERT_TRUE(w.Next(prompt));
            // A run starts while the wizard is open.
            job.Run.Status = jsRunning;
        } else {
            // Shown again with the user's entries, on the page the user left.
            EXPECT_FALSE(w.Destination.Network);
            EXPECT_EQ(w.Page(), TFilesWizard::pgSchedule);
            // Makes the job idle again, so that this second save can be applied.
            job.Run.Status = jsNone;
        }
        // Saving the wizard succeeds in both showings. The refusal because of the running job
        // comes afterwards, from EditJob.
        ASSERT_TRUE(w.Save(prompt, wrSave));
    };
    ASSERT_TRUE(commands->EditJob(0));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(windows.titles.first(), u"Settings - Docs"_s);
    EXPECT_EQ(
        prompt.asked,
        QStringList{u"Message: Job is currently running.\r\nUnable to complete the action at the moment. "
                    "Please try again in several seconds."_s});
    EXPECT_EQ(job.Run.Status, jsNone);
    EXPECT_EQ(job.Settings.DestinationType, dtExternalDevice);
    EXPECT_EQ(job.Settings.DestinationPath, target);
    EXPECT_EQ(job.Settings.NetworkUsername, u"user"_s);
    EXPECT_EQ(job.Settings.NetworkPassword, u" pw "_s);
    EXPECT_EQ(job.Specific.Sources.List.size(), 2);
    EXPECT_EQ(job.Settings.Scheduling.SchedulingType, stDaysOfMonth);
    EXPECT_TRUE(job.Settings.Scheduling.DaysOfMonth[14]);

    // A job that is not idle is refused before the wizard opens.
    prompt.asked.clear();
    // A queued job is not idle either, although it has not started to run.
    job.Run.Status = jsWaiting;
    EXPECT_FALSE(commands->EditJob(0));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(prompt.asked.size(), 1);
}

// Blanks around both texts are dropped before they are compared, so "\tsecret" and "secret \n"
// agree on "secret". Blanks inside and upper or lower case still count. An empty result is an
// agreed empty password, while no result means that the two texts differ, and a caller must keep
// these apart.
TEST(JobWizardPassword, TwoTypedTextsMustAgreeWithoutTheirBlanks) {
    struct Case {
        QString typed, confirmation;
        std::optional<QString> result;
    };
    const Case cases[] = {
        {u"  secret "_s, u"secret"_s, u"secret"_s},
        {u"\tsecret"_s, u"secret \n"_s, u"secret"_s},
        {u""_s, u"  "_s, u""_s}, // clears the password
        {u"secret"_s, u"Secret"_s, std::nullopt},
        {u"se cret"_s, u"secret"_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConfirmedPassword(c.typed, c.confirmation), c.result) << c.typed.toStdString();
}

TEST(JobWizardMethod, ChangingAnExistingJobsMethodWarnsOncePerOpening) {
    TJob_FilesAndFolders job(u"Docs"_s);
    job.Specific.Backup.BackupType = btInc;
    TFilesWizard wizard;
    // A new job: nothing to lose.
    EXPECT_FALSE(wizard.ChooseBackupType(btFull));
    // Two rounds show that opening a job again brings the warning back.
    for (int opening = 0; opening < 2; ++opening) {
        wizard.ClearControls();
        // Loads the job's own method, btInc, which the choices below are measured against.
        wizard.JobToControls(job);
        wizard.EditingJob = true;
        EXPECT_FALSE(wizard.ChooseBackupType(btInc));
        // The first change away from the job's method warns. The next one, to btFull, stays silent
        // although it differs from btInc as well.
        const std::optional<TWizardMessage> warning = wizard.ChooseBackupType(btSync);
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->Text, u"Changing the backup type will cause the deletion of all backup files."_s);
        EXPECT_FALSE(wizard.ChooseBackupType(btFull));
        EXPECT_EQ(wizard.BackupType, btFull);
    }
}

// Takes a drive image job through creation and then through an edit that is given up. Two Next
// calls are meant to fail, one without a source and one without a destination, and they account
// for the two messages compared afterwards.
TEST_F(JobWizardCommandsTest, DriveImageJobFromItsWizard) {
    windows.choice = IJobWizardWindows::TNewJobChoice{u"System"_s, TJob::Kind::DriveImage};
    windows.imageStep = [&](TImageWizard& w) {
        EXPECT_FALSE(w.Next(prompt));
        // Checked in reverse order on purpose: the saved list must come out as "/" and then
        // "/mnt/d".
        w.SetDriveChecked(u"/mnt/d"_s, true);
        w.SetDriveChecked(u"/"_s, true);
        ASSERT_TRUE(w.Next(prompt));
        EXPECT_FALSE(w.Next(prompt));
        w.Destination.Network = true;
        w.Destination.NetworkPath = u"//nas/img"_s;
        ASSERT_TRUE(w.Next(prompt));
        w.KeepVersions = false;
        // With KeepVersions off the number is not checked, and the text is stored just as it was
        // typed.
        w.VersionsToKeep = u"abc"_s;
        ASSERT_TRUE(w.Save(prompt, wrSaveAndRun));
    };
    const int row = commands->NewJob();
    ASSERT_EQ(row, 0);
    EXPECT_EQ(prompt.asked, (QStringList{u"Message: Please add one or more sources to the list"_s,
                                         u"Message: Please choose a disk"_s}));
    auto& job = static_cast<TJob_DriveImage&>(catalogue->At(0));
    EXPECT_EQ(job.Specific.SourceDrivesList, (QStringList{u"/"_s, u"/mnt/d"_s}));
    EXPECT_EQ(job.Specific.NumberOfBackupVersionsToKeep, u"abc"_s);
    EXPECT_EQ(job.Settings.DestinationType, dtNetwork);
    EXPECT_TRUE(job.Settings.NewSubfolderForEachBackup);
    EXPECT_EQ(job.Run.Status, jsWaiting);

    // Editing: a destination drive that is not there fails the destination page.
    job.Run.Status = jsNone;
    // Sets up an external destination with no path, so the edited wizard opens without a chosen
    // drive.
    job.Settings.DestinationType = dtExternalDevice;
    job.Settings.DestinationPath = QString();
    windows.imageStep = [&](TImageWizard& w) {
        EXPECT_EQ(w.CheckedDrives, (QStringList{u"/"_s, u"/mnt/d"_s}));
        ASSERT_TRUE(w.Next(prompt));
        // Asks the page directly, which returns the message instead of sending it to the prompt.
        const std::optional<TWizardMessage> message = w.CheckPage(TImageWizard::pgDestination);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->Text, u"Please choose a disk"_s);

        // The disks being imaged cannot hold the image; with no other disk the user is told to connect one.
        const struct {
            const char* what;
            QStringList volumes;
            QString destination;
            QString shown;
        } cases[] = {
            {"a disk being imaged",
             {u"/"_s, u"/mnt/d"_s, u"/media/usb"_s},
             u"/mnt/d"_s,
             u"The image cannot be stored on a disk that is being backed up. Please choose another disk."_s},
            {"no other disk",
             {u"/"_s, u"/mnt/d"_s},
             QString(),
             u"Connect an external disk to store the image on, or choose a network folder."_s},
            {"another disk", {u"/"_s, u"/mnt/d"_s, u"/media/usb"_s}, u"/media/usb"_s, QString()},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Volumes are the disks on offer. With "/" and "/mnt/d" both being imaged, a list of
            // just these two leaves nowhere to store the image, so the advice is to connect
            // another disk; adding "/media/usb" makes that one acceptable.
            w.Volumes = c.volumes;
            w.DestinationDrive = c.destination;
            const std::optional<TWizardMessage> refusal = w.CheckPage(TImageWizard::pgDestination);
            EXPECT_EQ(refusal ? refusal->Text : QString(), c.shown);
        }
        w.Volumes.clear();
        w.DestinationDrive.clear();
    };
    // The step above returns without saving, so the edit counts as given up.
    EXPECT_FALSE(commands->EditJob(0));
    EXPECT_EQ(windows.titles.last(), u"Properties - System"_s);
}

// The selection is a list of paths in which a checked folder stands for everything below it, and
// the state of any item is worked out from that list. Parents of a checked item show as partly
// checked.
TEST_F(JobWizardTest, SourceTreeCheckStates) {
    TSourceTreeModel model({source});
    const QString a = JoinPath(source, u"a"_s);
    model.SetChecked(a, true);
    EXPECT_EQ(model.Selection(), QStringList{a + u"/*"_s});
    EXPECT_EQ(model.CheckStateOf(a), Qt::Checked);
    EXPECT_EQ(model.CheckStateOf(JoinPath(a, u"x"_s)), Qt::Checked);
    EXPECT_EQ(model.CheckStateOf(source), Qt::PartiallyChecked);
    EXPECT_EQ(model.CheckStateOf(JoinPath(source, u"b"_s)), Qt::Unchecked);

    // Unchecking inside a checked folder leaves its other items checked.
    model.SetChecked(JoinPath(a, u"x"_s), false);
    QStringList rest = model.Selection();
    // Sorted because the order of the replaced entries is not part of what is tested.
    rest.sort();
    EXPECT_EQ(rest, (QStringList{JoinPath(a, u"file.txt"_s), JoinPath(a, u"y/*"_s)}));
    EXPECT_EQ(model.CheckStateOf(a), Qt::PartiallyChecked);
    EXPECT_EQ(model.CheckStateOf(JoinPath(a, u"x"_s)), Qt::Unchecked);

    // Checking the folder again takes its checked items into it.
    model.SetChecked(a, true);
    // One entry again: the separate ones for file.txt and y must go, or the same files would be
    // listed twice.
    EXPECT_EQ(model.Selection(), QStringList{a + u"/*"_s});
    model.SetChecked(a, false);
    EXPECT_TRUE(model.Selection().isEmpty());

    // The view sees the same through the model's index and data.
    const QModelIndex b = model.IndexOf(JoinPath(source, u"b"_s));
    ASSERT_TRUE(b.isValid());
    EXPECT_TRUE(model.setData(b, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.data(b, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);

    // Hidden folders only on request.
    EXPECT_FALSE(model.IndexOf(JoinPath(source, u".hidden"_s)).isValid());
    model.SetShowHidden(true);
    EXPECT_TRUE(model.IndexOf(JoinPath(source, u".hidden"_s)).isValid());
    // Showing hidden folders changes what the tree offers but not what was chosen.
    EXPECT_EQ(model.Selection(), QStringList{JoinPath(source, u"b/*"_s)});
}

// A folder opened in the view is read on a worker; its items arrive through the event loop, and a
// reading that comes back after the tree was rebuilt is dropped.
TEST_F(JobWizardTest, SourceTreeReadsOpenedFoldersInTheBackground) {
    TSourceTreeModel model({source});
    const QModelIndex root = model.index(0, 0);
    ASSERT_TRUE(model.canFetchMore(root));
    model.fetchMore(root);
    // False as soon as the reading has been asked for, so a view does not start a second one while
    // the first is under way.
    EXPECT_FALSE(model.canFetchMore(root));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !model.Reading(); }));
    // The hidden folder is left out, which leaves "a" and "b".
    ASSERT_EQ(model.rowCount(root), 2);
    EXPECT_EQ(model.data(model.index(0, 0, root), Qt::DisplayRole).toString(), u"a"_s);
    EXPECT_EQ(model.data(model.index(1, 0, root), Qt::DisplayRole).toString(), u"b"_s);

    model.SetShowHidden(true);
    const QModelIndex again = model.index(0, 0);
    model.fetchMore(again);
    model.SetShowHidden(false); // rebuilt while the reading is under way
    // The rebuild made the earlier index stale, so the root is looked up again.
    const QModelIndex fresh = model.index(0, 0);
    model.fetchMore(fresh);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !model.Reading(); }));
    // One more round of events gives a late reading the chance to arrive. If the one started with
    // hidden folders on were accepted, the count below would be 3.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 2);
}

// An opened job's sources that went away are found on a worker and taken out of the wizard.
TEST_F(JobWizardTest, OpenedJobLosesOnlyTheSourcesThatAreGone) {
    const QString folder = JoinPath(source, u"a/*"_s);
    const QString file = JoinPath(source, u"a/file.txt"_s);
    const QStringList entries{
        folder,
        file,
        JoinPath(source, u"gone/*"_s),       // folder removed
        JoinPath(source, u"gone.txt"_s),     // file removed
        JoinPath(source, u"a/file.txt/*"_s), // a folder entry that is now a file
        JoinPath(source, u"a/x"_s),          // a file entry that is now a folder
    };
    const QStringList missing = MissingSources(entries);
    // The first two entries exist, so the missing ones are the rest, in their original order.
    EXPECT_EQ(missing, entries.mid(2));

    TJob_FilesAndFolders job(u"Docs"_s);
    job.Specific.Sources.List = entries;
    TFilesWizard wizard;
    wizard.JobToControls(job);
    EXPECT_EQ(wizard.Sources, entries); // nothing looked at on the interface thread
    wizard.DropSources(missing);
    EXPECT_EQ(wizard.Sources, (QStringList{folder, file}));
}

// The destination page takes a window's answer about the folder and does not look again.
TEST_F(JobWizardTest, DestinationCheckUsesTheAnswerItIsGiven) {
    TFilesWizard wizard;
    test::ScriptedPrompt prompt;
    wizard.Sources = {JoinPath(source, u"a/*"_s)};
    ASSERT_TRUE(wizard.Next(prompt));
    EXPECT_EQ(wizard.FolderToCheck(), QString());
    wizard.Destination.LocalPath = target;
    EXPECT_EQ(wizard.FolderToCheck(), target);
    // The folder does exist during the test, so a refusal shows that the wizard went by the answer
    // and did not look for itself.
    EXPECT_FALSE(wizard.Next(prompt, {}, false)); // gone since the window asked
    EXPECT_EQ(prompt.asked, QStringList{u"Message: Please choose existing folder"_s});
    ASSERT_TRUE(wizard.Next(prompt, {}, true));
    EXPECT_EQ(wizard.FolderToCheck(), QString()); // the method page looks at no folder
    wizard.Back();
    wizard.Destination.Network = true;
    EXPECT_EQ(wizard.FolderToCheck(), QString());
}

TEST(OffThreadCalls, HandsResultsToItsOwnThreadAndDropsThemOnceGone) {
    const std::thread::id interfaceThread = std::this_thread::get_id();
    std::vector<int> results;
    std::thread::id workerThread;
    std::thread::id doneThread;
    // Held by a pointer so that the test can destroy it while a call is still under way.
    auto calls = std::make_unique<TOffThreadCalls>();
    calls->Start(
        [&] {
            workerThread = std::this_thread::get_id();
            return 42;
        },
        [&](int result) {
            doneThread = std::this_thread::get_id();
            results.push_back(result);
        });
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !results.empty(); }));
    EXPECT_NE(workerThread, interfaceThread);
    EXPECT_EQ(doneThread, interfaceThread);

    // A result still on its way when the object goes is never delivered.
    std::promise<void> release;
    // Holds the worker back until the object is gone, which fixes the order of events that the
    // test is about.
    std::shared_future<void> released = release.get_future().share();
    // Shared and captured by value, because the worker goes on running after the object that
    // started it has been destroyed.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    calls->Start(
        [released, finished] {
            released.wait();
            *finished = true;
            return 7;
        },
        [&](int result) { results.push_back(result); });
    // Destroying the object must not wait for its worker: the worker is released on the next line,
    // so a wait here would not end.
    calls.reset();
    release.set_value();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return finished->load(); }));
    // The worker sets its flag before its result could be delivered, so events are processed once
    // more to let a wrong delivery show itself as a 7 in the list.
    QCoreApplication::processEvents();
    EXPECT_EQ(results, std::vector<int>{42});
}

TEST(OffThreadCalls, WithoutAThreadTheWorkRunsHereAndItsResultStillComesLater) {
    const std::thread::id interfaceThread = std::this_thread::get_id();
    std::vector<int> results;
    std::thread::id workerThread;
    TOffThreadCalls calls;
    // While this object exists, starting a thread fails.
    testing::ThreadRefusal refusal;
    calls.Start(
        [&] {
            workerThread = std::this_thread::get_id();
            return 42;
        },
        [&](int result) { results.push_back(result); });
    // The work has already run by the time Start returns, on the calling thread.
    EXPECT_EQ(workerThread, interfaceThread);
    EXPECT_TRUE(results.empty()) << "the result comes from the event loop, as it does from a worker";
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<int>{42});
}

TEST(ConnectionTest, WithoutAThreadFailsWithTheReasonAndCanBeTriedAgain) {
    TConnectionTest test;
    std::vector<std::pair<bool, QString>> results;
    QObject::connect(&test, &TConnectionTest::Finished,
                     [&](bool connected, const QString& error) { results.emplace_back(connected, error); });
    // The second attempt shows that a failed start does not leave the object marked as busy.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        testing::ThreadRefusal refusal;
        // Start reports true even without a thread; the failure comes through Finished, so a
        // caller has a single place to handle errors.
        ASSERT_TRUE(test.Start(u"\\\\127.0.0.1\\share"_s, u"user"_s, u"password"_s));
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return results.size() == std::size_t(attempt); }));
        EXPECT_EQ(
            results.back(),
            std::pair(false,
                      u"The system refused to start another thread. Close some programs and try again."_s));
    }
}

TEST(ConnectionTest, ReportsTheStoragesOwnErrorForAWrongPassword) {
    MORVANE_REQUIRE_SAMBA(server);
    TConnectionTest test;
    std::vector<std::pair<bool, QString>> results;
    QObject::connect(&test, &TConnectionTest::Finished,
                     [&](bool connected, const QString& error) { results.emplace_back(connected, error); });
    ASSERT_TRUE(test.Start(server->UncPath(), server->User(), u"wrong"_s));
    // A second start during a running test is refused and sends no result of its own, which is why
    // exactly one result is awaited next.
    EXPECT_FALSE(test.Start(server->UncPath(), server->User(), server->Password()));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return results.size() == 1; }));
    EXPECT_FALSE(results[0].first);
    EXPECT_FALSE(results[0].second.isEmpty());
    // Once the first result has arrived, the same object accepts a new test, and the right
    // password connects with an empty error text.
    ASSERT_TRUE(test.Start(server->UncPath(), server->User(), server->Password()));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return results.size() == 2; }));
    EXPECT_TRUE(results[1].first);
    EXPECT_TRUE(results[1].second.isEmpty());
}

} // namespace
} // namespace morvane
