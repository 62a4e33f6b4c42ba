// The window's catalogue commands with a scripted user: import, duplicate, rename and remove.

#include "control/main_commands.h"

#include "core/job_commands.h"
#include "engine/backup_run.h"
#include "fixtures/temp_home.h"
#include "fixtures/thread_refusal.h"
#include "options/options.h"
#include "scripted_prompt.h"
#include "silent_windows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

// The tests put "Message: " in front of this text, because that is how the scripted prompt records
// a plain message.
const QString Refusal =
    u"Unable to complete the action at the moment. Please try again in several seconds."_s;

// Answers the import dialog from the test and records the path it opened with.
struct ScriptedImportDialog final : IImportDialog {
    // Left empty it plays a user who closes the dialog without choosing. It is not used up by a
    // call, so it answers again until the test changes it.
    std::optional<TImportChoice> answer;
    QStringList opened;
    std::optional<TImportChoice> AskImport(const QString& defaultPath) override {
        opened.append(defaultPath);
        return answer;
    }
};

// Starts with one files job, "Docs" on row 0, with a real source file and an empty destination
// folder. Commands that finish on a worker are followed through two signals: the rows sent by
// CatalogueChanged gather in changed, and done counts CatalogueCommandDone.
class MainJobCommandsTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // Several tests make the storage fail on purpose, with a missing destination or a rename
        // target that is in the way. They expect that failure directly, so retries are turned off.
        TOptions& options = UseDefaultOptions(StorageRetries::Off);
        options.Logging.PathForLogFiles = HomePath(u"logs"_s);
        testing::WriteFileBytes(HomePath(u"src/a.txt"_s), "a");
        ASSERT_TRUE(QDir().mkpath(HomePath(u"dest"_s)));
        catalogue = std::make_unique<TJobsCatalogue>(AppDir());
        TNewFilesJobSettings settings;
        settings.Sources = {HomePath(u"src"_s)};
        settings.Destination = HomePath(u"dest"_s);
        // The catalogue owns the job. The cast leaves a null pointer null, so the assertion below
        // still catches a job that could not be created.
        job = static_cast<TJob_FilesAndFolders*>(
            CreateFilesJob(*catalogue, u"Docs"_s, u"Docs"_s, settings).Job);
        ASSERT_NE(job, nullptr);
        commands = std::make_unique<TMainCommands>(*catalogue, prompt, viewer, restoreDialogs, guidance,
                                                   [this] { return busy; });
        commands->SetImportDialog(&importDialog);
        QObject::connect(commands.get(), &TMainCommands::CatalogueChanged,
                         [this](int row) { changed << row; });
        QObject::connect(commands.get(), &TMainCommands::CatalogueCommandDone, [this] { ++done; });
        // Throws away the events written during the set-up, so a test that looks for an event
        // finds only what its own steps caused.
        TakeEventTexts();
    }
    void TearDown() override {
        // The commands go before the catalogue they refer to, and the temporary home goes last.
        commands.reset();
        catalogue.reset();
        TempHomeTest::TearDown();
    }

    // Makes a real backup and waits for it, which leaves the folder dest/Docs and the job file
    // dest/Docs.bmj next to it. The rename, removal and import tests need these on the storage.
    void BackUp() {
        StartBackup(*job, RunContext());
        job->WaitForWorker();
        ASSERT_EQ(job->Run.LastResult.ErrorsCount, 0) << job->Run.LastResult.Log.join(u'\n').toStdString();
        TakeEventTexts();
    }
    // Runs the event loop until a command that went to a worker has come back; the deadline only keeps
    // a broken flow from hanging the run.
    bool WaitForCommand() {
        // The limit is 60000 milliseconds, with passes of up to 20 milliseconds each. The counter
        // must be zero before the command starts: a 1 left from an earlier command would end the
        // wait at once. A second signal would make the result false.
        QDeadlineTimer deadline(60000);
        while (done == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done == 1;
    }
    // Lists folders only, sorted by name, so the .bmj files beside them do not show up in the
    // comparison.
    QStringList DestFolders() const {
        return QDir(HomePath(u"dest"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    test::ScriptedPrompt prompt;
    ScriptedImportDialog importDialog;
    test::NoViewer viewer;
    test::NoRestoreDialogs restoreDialogs;
    test::NoGuidance guidance;
    bool busy = false;
    std::unique_ptr<TJobsCatalogue> catalogue;
    // Points into the catalogue, so it must not be used once the job's record has been removed.
    TJob_FilesAndFolders* job = nullptr;
    std::unique_ptr<TMainCommands> commands;
    QList<int> changed;
    int done = 0;
};

TEST_F(MainJobCommandsTest, DuplicateAsksForANameAndAddsTheCopy) {
    using Answer = test::ScriptedPrompt::Answer;
    struct Case {
        const char* what;
        Answer answer;
        QStringList asked;
        QString added; // empty: no job added
    };
    const QString ask = u"AskText: Duplicate"_s;
    // Blank input ends quietly like a cancel. For " docs" the comparison ignores case and outer
    // spaces, yet the message quotes the name as typed. The two accepted cases come last because
    // they add jobs, which changes the count and the proposed name for whatever follows.
    const Case cases[] = {
        {"cancelled", std::monostate{}, {ask}, {}},
        {"blank", u"   "_s, {ask}, {}},
        {"taken",
         u" docs"_s,
         {ask, u"Error: Job \" docs\" already exists. Please specify another name."_s},
         {}},
        {"forbidden",
         u"a|b"_s,
         {ask, u"Error: The following symbols are not allowed in the title:\r\n\r\n<>:\"/\\|?*"_s},
         {}},
        {"proposed", u"Docs (Duplicated)"_s, {ask}, u"Docs (Duplicated)"_s},
        {"typed", u" Copy "_s, {ask}, u"Copy"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.asked.clear();
        prompt.proposed.clear();
        changed.clear();
        // Serves twice: as the count that must not change when the name is refused, and as the row
        // a new job gets, since it is added at the end.
        const int before = catalogue->Count();
        prompt.Push(c.answer);
        commands->Duplicate(0);
        EXPECT_EQ(prompt.asked, c.asked);
        // The next free name is proposed, also once the first one is taken.
        EXPECT_EQ(prompt.proposed,
                  QStringList{before == 1 ? u"Docs (Duplicated)"_s : u"Docs (Duplicated 2)"_s});
        if (c.added.isEmpty()) {
            EXPECT_EQ(catalogue->Count(), before);
            EXPECT_TRUE(changed.isEmpty());
            continue;
        }
        ASSERT_EQ(catalogue->Count(), before + 1);
        EXPECT_EQ(catalogue->At(before).JobName, c.added);
        EXPECT_EQ(changed, QList<int>{before});
        // The copy must also have its own job file on disk, not just an entry in the list.
        EXPECT_TRUE(QFile::exists(catalogue->JobFilePath(c.added)));
    }

    prompt.asked.clear();
    // A job that is not idle is refused before the question, so no answer is queued. The busy case
    // further down is refused after it, which is why that one pushes a name first.
    job->Run.Status = jsWaiting;
    commands->Duplicate(0);
    EXPECT_EQ(prompt.asked, QStringList{u"Message: "_s + Refusal});
    job->Run.Status = jsNone;

    // While the scheduler or a command-line tool has the jobs, the answer is not acted on.
    const int before = catalogue->Count();
    prompt.asked.clear();
    busy = true;
    prompt.Push(u"Later"_s);
    commands->Duplicate(0);
    EXPECT_EQ(prompt.asked, (QStringList{u"AskText: Duplicate"_s, u"Message: "_s + Refusal}));
    EXPECT_EQ(catalogue->Count(), before);
    busy = false;
}

// With the job wizard at hand, a files-and-folders job's copy is made there from the job's settings.
TEST_F(MainJobCommandsTest, DuplicateOfAFilesJobGoesThroughTheWizard) {
    QStringList edited;
    // The editor's return value is the new job's row, and -1 means the wizard was cancelled, in
    // which case no CatalogueChanged may be sent.
    int answer = -1;
    commands->SetFilesDuplicateEditor(
        [&](const TJob_FilesAndFolders& source, const QString& name, const QString& typed) {
            // Joining the three arguments shows that the wizard gets both forms of the name:
            // "Copy" without the outer spaces and " Copy " as the user typed it.
            edited.append(source.JobName + u'|' + name + u'|' + typed);
            return answer;
        });
    prompt.Push(u" Copy "_s);
    commands->Duplicate(0); // the wizard is cancelled
    EXPECT_EQ(edited, QStringList{u"Docs|Copy| Copy "_s});
    EXPECT_TRUE(changed.isEmpty());
    answer = 1;
    prompt.Push(u"Copy"_s);
    commands->Duplicate(0);
    // The row the editor returned is passed on as it is. The catalogue still holds one job here,
    // so the command does not look for a job on that row.
    EXPECT_EQ(changed, QList<int>{1});
    EXPECT_EQ(catalogue->Count(), 1) << "the wizard adds the job, not the command";
}

TEST_F(MainJobCommandsTest, RenameAsksThenRenamesOnAWorker) {
    // The backup gives the job a folder on the storage, so the test can check that the folder is
    // renamed along with the job.
    BackUp();
    struct Case {
        const char* what;
        test::ScriptedPrompt::Answer answer;
        bool schedulerBusy;
        QString shown; // the message after the question, if any
    };
    // "Docs " becomes the present name once the space is cut off, so it ends without a message. A
    // busy scheduler is noticed after the name has been given, and the question is not asked
    // again.
    const Case refusals[] = {
        {"cancelled", std::monostate{}, false, {}},
        {"own name", u"Docs "_s, false, {}},
        {"scheduler busy", u"Papers"_s, true, u"Message: "_s + Refusal},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.what);
        prompt.asked.clear();
        prompt.proposed.clear();
        busy = c.schedulerBusy;
        prompt.Push(c.answer);
        commands->Rename(0);
        QStringList asked{u"AskText: Rename Job"_s};
        if (!c.shown.isEmpty())
            asked << c.shown;
        EXPECT_EQ(prompt.asked, asked);
        EXPECT_EQ(prompt.proposed, QStringList{u"Docs"_s});
        EXPECT_EQ(job->JobName, u"Docs"_s);
        EXPECT_EQ(job->Run.Status, jsNone);
    }
    busy = false;
    EXPECT_EQ(DestFolders(), QStringList{u"Docs"_s});

    // A refused name comes back as typed, with the reason, until the user mends it or cancels.
    const struct {
        const char* what;
        QString typed;
        QString shown;
    } mended[] = {
        {"case only", u"DOCS"_s, u"Error: Job \"DOCS\" already exists. Please specify another name."_s},
        {"forbidden character", u"Tax/2026"_s,
         u"Error: The following symbols are not allowed in the title:\r\n\r\n<>:\"/\\|?*"_s},
    };
    for (const auto& c : mended) {
        SCOPED_TRACE(c.what);
        prompt.asked.clear();
        prompt.proposed.clear();
        // Two answers are queued, because a refused name leads to a second question. The cancel
        // ends that loop. Without it the command would ask again with no answer left.
        prompt.Push(c.typed);
        prompt.Cancel();
        commands->Rename(0);
        EXPECT_EQ(prompt.asked, (QStringList{u"AskText: Rename Job"_s, c.shown, u"AskText: Rename Job"_s}));
        // The first question proposes the present name and the second the refused text, so the
        // user can correct it instead of typing it again.
        EXPECT_EQ(prompt.proposed, (QStringList{u"Docs"_s, c.typed}));
        EXPECT_EQ(job->JobName, u"Docs"_s);
    }

    prompt.asked.clear();
    prompt.Push(u"Papers"_s);
    commands->Rename(0);
    // The job shows running until its name has changed, so nothing else starts on it meanwhile.
    EXPECT_EQ(job->Run.Status, jsRunning);
    EXPECT_EQ(job->Run.Operation, joRename);
    ASSERT_TRUE(WaitForCommand());
    EXPECT_EQ(prompt.asked, QStringList{u"AskText: Rename Job"_s});
    EXPECT_EQ(job->JobName, u"Papers"_s);
    EXPECT_EQ(job->Run.Status, jsNone);
    // The folder on the storage has moved with the job: "Papers" is there and "Docs" is gone, not
    // left behind as a second folder.
    EXPECT_EQ(DestFolders(), QStringList{u"Papers"_s});
    EXPECT_TRUE(QFile::exists(catalogue->JobFilePath(u"Papers"_s)));
    EXPECT_TRUE(TakeEventTexts().contains(u"Job \"Docs\" is renamed to \"Papers\"."_s));
    // The list has not been cleared since the set-up, so the single entry also shows that the
    // refused attempts above sent no change. A rename sends -1 rather than the job's row.
    EXPECT_EQ(changed, QList<int>{-1});

    // A rename that fails on the storage shows the message and keeps the name.
    done = 0;
    // The target folder already exists and is not empty, so the backup folder cannot be renamed to
    // "Letters". The name itself is fine, so the failure comes from the worker and not from the
    // check before it.
    ASSERT_TRUE(QDir().mkpath(HomePath(u"dest/Letters/kept"_s)));
    prompt.asked.clear();
    prompt.Push(u"Letters"_s);
    commands->Rename(0);
    ASSERT_TRUE(WaitForCommand());
    // After a failure on the storage the question does not come back, unlike after a refused name,
    // and the error points to the Events log.
    EXPECT_EQ(
        prompt.asked,
        (QStringList{
            u"AskText: Rename Job"_s,
            u"Error: Unable to rename the job. Please learn last error messages in the Events log."_s}));
    EXPECT_EQ(job->JobName, u"Papers"_s);
    EXPECT_EQ(job->Run.Status, jsNone);
}

TEST_F(MainJobCommandsTest, RemoveAsksForTheRecordThenForTheBackups) {
    BackUp();
    // Both questions name their answers, and the harmless one is the default.
    const QString first = u"Confirm: Remove the record for backup job Docs? [Remove Job | Cancel]"_s;
    const QString second = u"Confirm: Do you want also to remove the backup folder with all its contents? "
                           u"[Delete Backups | Keep Backups]"_s;

    struct Case {
        const char* what;
        QList<bool> answers;
        bool schedulerBusy;
        QStringList asked;
    };
    // When the scheduler is busy the refusal comes right after the first yes, so the question
    // about the backups is not reached.
    const Case kept[] = {
        {"no", {false}, false, {first}},
        {"scheduler busy", {true}, true, {first, u"Message: "_s + Refusal}},
    };
    for (const Case& c : kept) {
        SCOPED_TRACE(c.what);
        prompt.asked.clear();
        busy = c.schedulerBusy;
        for (const bool answer : c.answers)
            prompt.Push(answer);
        commands->Remove(0);
        EXPECT_EQ(prompt.asked, c.asked);
        EXPECT_EQ(catalogue->Count(), 1);
    }
    busy = false;

    // Without the backups: the record goes at once and the folder stays.
    TNewFilesJobSettings settings;
    settings.Sources = {HomePath(u"src"_s)};
    settings.Destination = HomePath(u"dest"_s);
    // This second job has never been backed up, and the question about its backup folder is asked
    // all the same. It sits on row 1, so "Docs" remains when it is removed.
    ASSERT_EQ(CreateFilesJob(*catalogue, u"Other"_s, u"Other"_s, settings).Outcome, TJobCommandOutcome::Done);
    prompt.asked.clear();
    prompt.Push(true);
    prompt.Push(false);
    commands->Remove(1);
    EXPECT_EQ(
        prompt.asked,
        (QStringList{u"Confirm: Remove the record for backup job Other? [Remove Job | Cancel]"_s, second}));
    ASSERT_EQ(catalogue->Count(), 1);
    // Once row 1 is gone the signal carries 0, the row of the job that is left. No wait is needed,
    // since the record is dropped within the call.
    EXPECT_EQ(changed, QList<int>{0});
    EXPECT_FALSE(QFile::exists(catalogue->JobFilePath(u"Other"_s)));

    // With them: the folder goes on the job's worker, then the record.
    changed.clear();
    prompt.asked.clear();
    prompt.Push(true);
    prompt.Push(true);
    commands->Remove(0);
    EXPECT_EQ(catalogue->Count(), 1) << "the record stays until the folder is gone";
    // The counter was not reset before this wait. Removing just the record sends no
    // CatalogueCommandDone, so the one counted here belongs to the removal with the backups.
    ASSERT_TRUE(WaitForCommand());
    EXPECT_EQ(prompt.asked, (QStringList{first, second}));
    EXPECT_EQ(catalogue->Count(), 0);
    // With the last job gone there is no row left to name, so the signal carries -1.
    EXPECT_EQ(changed, QList<int>{-1});
    EXPECT_TRUE(DestFolders().isEmpty());
    // The job file beside the backup folder goes as well. If it stayed, the storage would still
    // offer a job whose backups are gone.
    EXPECT_FALSE(QFile::exists(HomePath(u"dest/Docs.bmj"_s)));
    const QStringList events = TakeEventTexts();
    EXPECT_TRUE(events.contains(u"The backup folder has been removed successfully on the storage device."_s));
    EXPECT_TRUE(events.contains(u"Job is removed."_s));
}

TEST_F(MainJobCommandsTest, RemovalWithUnreachableBackupsSaysSoAndDropsTheRecord) {
    // The destination is changed after the job was created, to a folder that does not exist, so
    // the worker cannot reach the backups.
    job->Settings.DestinationPath = HomePath(u"no-such-drive"_s);
    prompt.Push(true);
    prompt.Push(true);
    commands->Remove(0);
    ASSERT_TRUE(WaitForCommand());
    // The failure does not keep the job alive: the user is told to remove the folder by hand and
    // the record still goes. Only the last message is compared, because the two questions come
    // before it.
    EXPECT_EQ(prompt.asked.last(), u"Error: Unable to remove the backup folder.\r\n\r\n"
                                   u"Make sure the storage device is connected. Then remove it manually"_s);
    EXPECT_EQ(catalogue->Count(), 0);
}

TEST_F(MainJobCommandsTest, RenameAndRemovalWithoutAThreadSayWhyAndKeepTheJob) {
    BackUp();
    const QString noThread =
        u"Error: The system refused to start another thread. Close some programs and try again."_s;
    struct Case {
        const char* what;
        std::function<void()> command;
        QString asked;
    };
    // RemoveWithoutConfirmation asks nothing and goes straight to removing the backups on a
    // worker. That case therefore leaves one recorded line, while the rename leaves its question
    // and the error.
    const Case cases[] = {
        {"rename",
         [this] {
             prompt.Push(u"Papers"_s);
             commands->Rename(0);
         },
         u"AskText: Rename Job"_s},
        {"removal with the backups", [this] { commands->RemoveWithoutConfirmation(0); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.asked.clear();
        done = 0;
        {
            testing::ThreadRefusal refusal;
            c.command();
        }
        // No events were processed after the call, so the signal must come from within the command
        // when the thread is refused.
        ASSERT_EQ(done, 1);
        EXPECT_EQ(prompt.asked.last(), noThread);
        EXPECT_EQ(prompt.asked.size(), c.asked.isEmpty() ? 1 : 2);
        ASSERT_EQ(catalogue->Count(), 1);
        EXPECT_EQ(job->JobName, u"Docs"_s);
        EXPECT_EQ(job->Run.Status, jsNone);
        EXPECT_EQ(DestFolders(), QStringList{u"Docs"_s});
        // The job file must still be there under the old name. Neither command may touch the
        // record before its worker has started.
        EXPECT_TRUE(QFile::exists(catalogue->JobFilePath(u"Docs"_s)));
    }
    // The job's worker is free again afterwards.
    done = 0;
    // The same rename that was refused above now succeeds, which shows that the failed starts left
    // neither the status nor the worker blocked.
    prompt.Push(u"Papers"_s);
    commands->Rename(0);
    ASSERT_TRUE(WaitForCommand());
    EXPECT_EQ(job->JobName, u"Papers"_s);
}

TEST_F(MainJobCommandsTest, ImportReadsTheStorageCopyOfARealBackup) {
    BackUp();
    // The backup leaves a copy of the job file next to the backup folder, and import reads this
    // copy.
    const QString copy = HomePath(u"dest/Docs.bmj"_s);
    ASSERT_TRUE(QFile::exists(copy));

    struct Case {
        const char* what;
        std::optional<TImportChoice> choice;
        QStringList asked;
    };
    busy = true;
    // A usable answer is ready although the dialog must not open. The empty list of opened paths
    // then shows that the busy check comes before the dialog.
    importDialog.answer = TImportChoice{copy, {}, {}};
    commands->Import();
    EXPECT_TRUE(importDialog.opened.isEmpty());
    EXPECT_EQ(prompt.asked, QStringList{u"Message: "_s + Refusal});
    busy = false;

    // The job name is taken from the file name, so Docs.bmj clashes with the existing job. The
    // file " lead.bmj" is not created anywhere, yet the message is about its name, so names are
    // checked before the file is read.
    const Case refusals[] = {
        {"cancelled", std::nullopt, {}},
        {"not a job file",
         TImportChoice{HomePath(u"src/a.txt"_s), {}, {}},
         {u"Error: Click \"Browse...\" and find the job file *.bmj."_s}},
        {"name taken",
         TImportChoice{copy, {}, {}},
         {u"Error: Job \"Docs\" already exists. Please specify another name."_s}},
        {"name with a space at its start",
         TImportChoice{HomePath(u"dest/ lead.bmj"_s), {}, {}},
         {u"Error: The job name \" lead\" begins or ends with a space. Rename the job file and its folder on "
          u"the storage, then import it."_s}},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.what);
        prompt.asked.clear();
        importDialog.answer = c.choice;
        commands->Import();
        EXPECT_EQ(prompt.asked, c.asked);
        EXPECT_EQ(catalogue->Count(), 1);
        // These refusals are settled within the call, so no CatalogueCommandDone may be sent for
        // them.
        EXPECT_EQ(done, 0);
    }

    // Under another name the copy is a job of its own, with its schedule off, added once the user has
    // seen what it backs up and where; turning it down adds nothing.
    ASSERT_TRUE(QFile::copy(copy, HomePath(u"dest/Copied.bmj"_s)));
    job->Settings.Scheduling.SchedulingType = stDaysOfWeek;
    QString sources;
    for (const QString& source : job->Specific.Sources.List)
        sources += u"\n  "_s + source.chopped(2);
    const QString question = u"Confirm: Sources:"_s + sources + u"\nDestination: "_s + HomePath(u"dest"_s) +
                             u"\n\nImport this job? [Import Job | Cancel]"_s;
    // Turning the job down comes first. The catalogue must stay at one job for the second pass to
    // import the same file under the same name.
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted);
        done = 0;
        importDialog.opened.clear();
        importDialog.answer = TImportChoice{HomePath(u"dest/Copied.bmj"_s), {}, {}};
        prompt.asked.clear();
        prompt.Push(accepted);
        commands->Import(HomePath(u"dest/Copied.bmj"_s));
        // The path given to Import is the one the dialog opens with, while the file actually read
        // is the one in the dialog's answer. Here they are the same.
        EXPECT_EQ(importDialog.opened, QStringList{HomePath(u"dest/Copied.bmj"_s)});
        // The command has returned but the file is still to be read, and Importing reports true
        // for that time. A declined import also ends with CatalogueCommandDone, so the wait works
        // in both passes.
        EXPECT_TRUE(commands->Importing());
        ASSERT_TRUE(WaitForCommand());
        EXPECT_EQ(prompt.asked, QStringList{question});
        EXPECT_EQ(catalogue->Count(), accepted ? 2 : 1);
    }
    ASSERT_EQ(catalogue->Count(), 2);
    const TJob& imported = catalogue->At(1);
    EXPECT_EQ(imported.JobName, u"Copied"_s);
    EXPECT_EQ(imported.Settings.Scheduling.SchedulingType, stDisabled);
    EXPECT_EQ(static_cast<const TJob_FilesAndFolders&>(imported).Specific.Sources.List,
              job->Specific.Sources.List);
    // The single entry is the row of the new job. The refusals and the declined import above sent
    // no change.
    EXPECT_EQ(changed, QList<int>{1});
    EXPECT_TRUE(TakeEventTexts().contains(u"Job is open: \"Copied\"."_s));

    // A copy that is not a job file reports the import failure.
    done = 0;
    // The name passes the checks that failed earlier, with the right extension and no clash, so
    // the bad content is found only when the file is read. That is why this failure has to be
    // waited for.
    testing::WriteFileBytes(HomePath(u"dest/Broken.bmj"_s), "not a job");
    importDialog.answer = TImportChoice{HomePath(u"dest/Broken.bmj"_s), {}, {}};
    commands->Import();
    ASSERT_TRUE(WaitForCommand());
    // The list still holds the question from the loop above, so only its last entry is compared.
    EXPECT_EQ(prompt.asked.last(), u"Error: Unable to open the job file from the backup storage."_s);
    EXPECT_EQ(catalogue->Count(), 2);
}

} // namespace
} // namespace morvane
