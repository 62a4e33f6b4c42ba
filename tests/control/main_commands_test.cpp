/*
 * Drives TMainCommands through a scripted prompt and recording dialogs, then checks both what the
 * user was shown and the state left on the jobs. The first fixture holds two jobs whose statuses
 * the tests set by hand, so most commands can be checked right after the call. The second makes a
 * real backup and restores it, which needs a worker thread and a running event loop. Work sent to
 * a worker reports back through RestoreStepDone, so those tests count that signal before they look
 * at results. Commands and assertions share the same prompt, viewer and dialog objects.
 */
#include "control/main_commands.h"

#include "engine/backup_fixture.h"
#include "fixtures/temp_home.h"
#include "fixtures/thread_refusal.h"
#include "formats/text_file.h"
#include "options/options.h"
#include "platform/paths.h"
#include "process_events.h"
#include "scripted_prompt.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

// The bare text of the refusal. The scripted prompt records a call as its kind, a colon and the
// text, so the tests put "Message: " in front when they compare.
const QString Refusal =
    u"Unable to complete the action at the moment. Please try again in several seconds."_s;

// Joins the path and the controls flag into one string, so a single list comparison checks which
// reports were opened, in what order and with which flag.
struct RecordingViewer final : IReportViewer {
    QStringList opened; // "path|true" or "path|false"
    void OpenReport(const QString& path, bool controls) override {
        opened.append(path + (controls ? u"|true"_s : u"|false"_s));
    }
};

// Records each question in order with whether it came on the interface thread.
struct RecordingRestoreDialogs final : IRestoreDialogs {
    // An empty optional plays a user who cancels, and that is the default for both answers. A test
    // that wants the restore to go on must set output and point first.
    std::optional<QString> output;
    std::optional<int> point;
    QStringList calls;
    QStringList shownPoints;
    // Latches: one call from another thread turns it false for the rest of the test, whatever
    // comes later.
    bool allOnInterfaceThread = true;

    void Note(const QString& call) {
        // The call is recorded on the calling thread without a lock, so the list is meant to be
        // read after the worker has reported back or been waited for.
        calls.append(call);
        allOnInterfaceThread = allOnInterfaceThread && QThread::currentThread() == qApp->thread();
    }
    std::optional<QString> ChooseOutputDirectory(const QString&) override {
        Note(u"output"_s);
        return output;
    }
    void ShowRestorePointsLoading() override { Note(u"loading"_s); }
    void CloseRestorePoints() override { Note(u"close"_s); }
    std::optional<int> ChooseRestorePoint(const QStringList& names) override {
        Note(u"point"_s);
        shownPoints = names;
        return point;
    }
    void ShowErrorMessage(const QString& text) override { Note(u"error: "_s + text); }
    QString AskPassword(const QString&, const QString&) override {
        Note(u"password"_s);
        return {};
    }
};

struct RecordingGuidance final : IDriveImageRestoreGuidance {
    QStringList calls;
    void ShowRestoreGuidance() override { calls.append(u"guidance"_s); }
    void ShowErrorMessage(const QString& text) override { calls.append(u"error: "_s + text); }
};

// Row 0 is the files job "Docs" and row 1 the drive image job "System". The tests address jobs by
// these row numbers, so the order of the two Append calls in SetUp matters.
class MainCommandsTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        catalogue = std::make_unique<TJobsCatalogue>(AppDir());
        // Sends the logs into the temporary home, where LogPath looks for them and where the
        // history export is expected.
        UseDefaultOptions().Logging.PathForLogFiles = HomePath(u"logs"_s);
        // The catalogue owns the job and the fixture keeps a plain pointer to it. The downcast
        // holds because the object was created with that type in the same statement.
        files = static_cast<TJob_FilesAndFolders*>(
            &catalogue->Append(std::make_unique<TJob_FilesAndFolders>(u"Docs"_s)));
        image =
            static_cast<TJob_DriveImage*>(&catalogue->Append(std::make_unique<TJob_DriveImage>(u"System"_s)));
        // The busy callback reads the fixture's flag at the time of the call, so a test can switch
        // busy on and off after the commands are built.
        commands = std::make_unique<TMainCommands>(*catalogue, prompt, viewer, restoreDialogs, guidance,
                                                   [this] { return busy; });
    }
    void TearDown() override {
        // The commands work on the catalogue they were given, so they go first. The temporary home
        // is taken down last, after the objects that use its paths.
        commands.reset();
        catalogue.reset();
        TempHomeTest::TearDown();
    }

    // Builds the path a log is stored under, with the job's name as the folder: job "Docs" and
    // stem "2025-01-01 10;00;00" give logs/Docs/2025-01-01 10;00;00.txt.
    QString LogPath(const QString& job, const QString& stem) const {
        return JoinPath(JoinPath(HomePath(u"logs"_s), job), stem + u".txt"_s);
    }

    test::ScriptedPrompt prompt;
    RecordingViewer viewer;
    RecordingRestoreDialogs restoreDialogs;
    RecordingGuidance guidance;
    bool busy = false;
    std::unique_ptr<TJobsCatalogue> catalogue;
    TJob_FilesAndFolders* files = nullptr;
    TJob_DriveImage* image = nullptr;
    std::unique_ptr<TMainCommands> commands;
};

// A manual backup only marks the job: the status is waiting when the call returns and no worker is
// started here to go further.
TEST_F(MainCommandsTest, BackupMarksAnIdleJobWaiting) {
    commands->Backup(0);
    EXPECT_EQ(files->Run.Status, jsWaiting);
    EXPECT_TRUE(prompt.asked.isEmpty());
}

// Each command on a job that is not idle, or while a tick is busy: the refusal, and nothing else.
TEST_F(MainCommandsTest, CommandsRefuseOnABusyTickOrAJobThatIsNotIdle) {
    // The job gets a listed log whose file really exists. Without it, ViewLog and OpenLogEntry
    // would have nothing to open, and the empty viewer below would prove nothing about the
    // refusal.
    files->LogList = {u"2025-01-01 10;00;00"_s};
    QDir().mkpath(JoinPath(HomePath(u"logs"_s), u"Docs"_s));
    WriteTextFileLines(LogPath(u"Docs"_s, files->LogList.first()), {u"line"_s});
    struct Case {
        const char* name;
        std::function<void(TMainCommands&)> command;
        TJobStatus status;
        bool busy;
    };
    // In the busy cases the status is one the command would otherwise accept, such as pausing a
    // running job or resuming a paused one. The refusal can then come only from the busy flag.
    const Case cases[] = {
        {"backup running", [](TMainCommands& c) { c.Backup(0); }, jsRunning, false},
        {"backup waiting", [](TMainCommands& c) { c.Backup(0); }, jsWaiting, false},
        {"backup busy", [](TMainCommands& c) { c.Backup(0); }, jsNone, true},
        {"restore paused", [](TMainCommands& c) { c.Restore(0); }, jsPaused, false},
        {"restore busy", [](TMainCommands& c) { c.Restore(0); }, jsNone, true},
        {"pause busy", [](TMainCommands& c) { c.Pause(0); }, jsRunning, true},
        {"resume busy", [](TMainCommands& c) { c.Resume(0); }, jsPaused, true},
        {"cancel busy", [](TMainCommands& c) { c.Cancel(0); }, jsRunning, true},
        {"view log running", [](TMainCommands& c) { c.ViewLog(0); }, jsRunning, false},
        {"log entry cancelling", [](TMainCommands& c) { c.OpenLogEntry(0, u"2025-01-01 10:00:00"_s); },
         jsCancelling, false},
        {"history waiting", [](TMainCommands& c) { c.ViewHistory(0); }, jsWaiting, false},
    };
    // The cases share one job, so the status, the flag and the recorded questions are set anew for
    // each. The viewer and dialog records are not cleared, because they must stay empty
    // throughout.
    for (const Case& c : cases) {
        prompt.asked.clear();
        files->Run.Status = c.status;
        busy = c.busy;
        c.command(*commands);
        EXPECT_EQ(prompt.asked, QStringList{u"Message: "_s + Refusal}) << c.name;
        EXPECT_EQ(files->Run.Status, c.status) << c.name;
        EXPECT_TRUE(restoreDialogs.calls.isEmpty()) << c.name;
        EXPECT_TRUE(viewer.opened.isEmpty()) << c.name;
    }
    // A refused ViewHistory must stop before it exports, so no history file may be left on disk
    // either.
    EXPECT_FALSE(QFileInfo::exists(JoinPath(HomePath(u"logs"_s), u"history - Docs.txt"_s)));
}

// The steps build on each other: running, paused, running again, then cancelling. The last Resume
// therefore meets a job that is already on its way out.
TEST_F(MainCommandsTest, PauseResumeAndCancelActOnTheSelectedJob) {
    files->Run.Status = jsRunning;
    commands->Pause(0);
    EXPECT_EQ(files->Run.Status, jsPaused);
    commands->Resume(0);
    EXPECT_EQ(files->Run.Status, jsRunning);
    commands->Cancel(0);
    EXPECT_EQ(files->Run.Status, jsCancelling);
    // Resume never wakes a job that is not paused.
    commands->Resume(0);
    EXPECT_EQ(files->Run.Status, jsCancelling);
    EXPECT_TRUE(prompt.asked.isEmpty());
}

// Unlike the commands for one job, which answer a busy tick with the refusal message, the two
// commands for all jobs return without a word.
TEST_F(MainCommandsTest, PauseAllAndCancelAllDoNothingSilentlyWhileBusy) {
    files->Run.Status = jsRunning;
    image->Run.Status = jsRunning;
    busy = true;
    commands->PauseAll();
    commands->CancelAll();
    EXPECT_EQ(files->Run.Status, jsRunning);
    EXPECT_TRUE(prompt.asked.isEmpty());
    busy = false;
    commands->PauseAll();
    EXPECT_EQ(files->Run.Status, jsPaused);
    // CancelAll follows PauseAll directly, so the files job is cancelled from the paused state,
    // without being resumed first.
    commands->CancelAll();
    EXPECT_EQ(files->Run.Status, jsCancelling);
    EXPECT_EQ(image->Run.Status, jsCancelling);
}

TEST_F(MainCommandsTest, CommandsWithoutASelectedJobDoNothing) {
    // Two jobs make rows 0 and 1 valid. Row -1 stands for no selection and row 2 is one past the
    // end, so both edges of the range are tried.
    for (int row : {-1, 2}) {
        commands->Backup(row);
        commands->Restore(row);
        commands->Pause(row);
        commands->Cancel(row);
        commands->ViewLog(row);
        commands->ViewHistory(row);
        EXPECT_TRUE(commands->LogMenuEntries(row).isEmpty());
        // A row that names no job comes back unchanged, so the caller can use the result as the
        // row to select without a check of its own.
        EXPECT_EQ(commands->MoveUp(row), row);
    }
    EXPECT_TRUE(prompt.asked.isEmpty());
    EXPECT_TRUE(viewer.opened.isEmpty());
    EXPECT_EQ(files->Run.Status, jsNone);
}

TEST_F(MainCommandsTest, TheLogMenuOffersTheThirtyNewestLogsOldestFirst) {
    // The stamps are 3661 seconds apart, that is one hour, one minute and one second. Log 15 is
    // 15;15;15 on the first day and log 44 is 20;44;44 on the second, so no two logs share a stem.
    for (int i = 0; i < 45; ++i)
        files->LogList.append(
            QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(i * 3661).toString(u"yyyy-MM-dd HH;mm;ss"_s));
    const QStringList entries = commands->LogMenuEntries(0);
    // Of 45 logs the 30 newest remain, so the first 15 are dropped: entry 0 is log 15 and entry 29
    // is log 44. In general entry n is log 15 + n.
    ASSERT_EQ(entries.size(), 30);
    // Stems are stored with semicolons in the time, and the menu shows colons instead.
    // OpenLogEntry has to turn the shown text back into the stem to find the file.
    EXPECT_EQ(entries.first(), QString(files->LogList[15]).replace(u';', u':'));
    EXPECT_EQ(entries.last(), QString(files->LogList[44]).replace(u';', u':'));
    for (const QString& entry : entries)
        EXPECT_FALSE(entry.contains(u';')) << entry.toStdString();

    // Opening an entry finds its file by the stored stem.
    const QString existing = LogPath(u"Docs"_s, files->LogList[20]);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(existing).path()));
    ASSERT_TRUE(WriteTextFileLines(existing, {u"a line"_s}));
    // Entry 5 is log 20, the one whose file was just written. Its neighbour, entry 6, is log 21
    // and has no file, so it leads to the message with the full path.
    commands->OpenLogEntry(0, entries[5]);
    EXPECT_EQ(viewer.opened, QStringList{existing + u"|true"_s});

    commands->OpenLogEntry(0, entries[6]);
    EXPECT_EQ(prompt.asked,
              QStringList{u"Message: Log file does not exist: "_s + LogPath(u"Docs"_s, files->LogList[21])});
}

TEST_F(MainCommandsTest, ViewLogOpensTheNewestLogOrSaysItIsMissing) {
    commands->ViewLog(0);
    EXPECT_TRUE(prompt.asked.isEmpty() && viewer.opened.isEmpty()) << "no logs: nothing happens";

    // The list runs from oldest to newest, so the last element is the one to open. Two entries are
    // needed to tell the newest from the first.
    files->LogList = {u"2025-01-01 10;00;00"_s, u"2025-01-02 10;00;00"_s};
    commands->ViewLog(0);
    EXPECT_EQ(prompt.asked, QStringList{u"Message: Log file does not exist: "_s +
                                        LogPath(u"Docs"_s, u"2025-01-02 10;00;00"_s)});
    ASSERT_TRUE(QDir().mkpath(JoinPath(HomePath(u"logs"_s), u"Docs"_s)));
    ASSERT_TRUE(WriteTextFileLines(LogPath(u"Docs"_s, u"2025-01-02 10;00;00"_s), {u"x"_s}));
    commands->ViewLog(0);
    EXPECT_EQ(viewer.opened, QStringList{LogPath(u"Docs"_s, u"2025-01-02 10;00;00"_s) + u"|true"_s});
}

TEST_F(MainCommandsTest, HistoryIsWrittenAfreshAndOpenedWithoutErrorControls) {
    const QString path = JoinPath(HomePath(u"logs"_s), u"history - Docs.txt"_s);
    // The old file is longer than the new export. If the command overwrote it without truncating,
    // the tail of the old text would remain and the byte comparison below would fail.
    testing::WriteFileBytes(path, "an older export that is much longer than the new one\r\n");
    files->BackupHistory = {u"01/01/2025 10:00:00: Starting the backup. Target: full copy"_s,
                            u"Ünïcode ok"_s};
    commands->ViewHistory(0);
    EXPECT_EQ(viewer.opened, QStringList{path + u"|false"_s});
    // Compares bytes, not text, so the encoding is checked as well: a UTF-8 byte order mark, CRLF
    // between the lines and one more after the last. The accented line shows that text outside
    // ASCII survives.
    EXPECT_EQ(testing::ReadFileBytes(path),
              QByteArray("\xEF\xBB\xBF") + files->BackupHistory.join(u"\r\n"_s).toUtf8() + "\r\n");
}

TEST_F(MainCommandsTest, AboutNamesTheVersionAndTheWebSite) {
    commands->About();
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_EQ(prompt.asked.first(), u"Information: Morvane Backup\nVersion: 2.3\n\nWebsite: "_s +
                                        QString::fromUtf16(MakerWebAddress));
    // Only the ends of the addresses are compared, so the host part may change without breaking
    // the test.
    EXPECT_TRUE(TMainCommands::UserGuideUrl().endsWith(u"/redirect/tutorial-morvane-backup.html"_s));
    EXPECT_TRUE(TMainCommands::SupportUrl().endsWith(u"/support.html"_s));
}

// The web pages open through the desktop's opener; when there is none, or it finds no browser, the
// address is shown so the user can still get there.
TEST_F(MainCommandsTest, AWebAddressThatCannotBeOpenedIsShown) {
    const QString bin = HomePath(u"bin"_s);
    ASSERT_TRUE(QDir().mkpath(bin));
    const QByteArray path = qgetenv("PATH");
    // With nothing but this folder on the search path, an xdg-open installed on the machine cannot
    // be found and no real browser opens. The scripts still run, since they name /bin/sh by its
    // full path and use only shell built-ins.
    qputenv("PATH", bin.toLocal8Bit());
    struct Case {
        const char* what;
        QByteArray opener; // the script standing in for xdg-open; empty: there is none
        bool shown;
    };
    // Each script writes the address it was given to a file named after itself plus ".called". The
    // exit code then decides the outcome: 3 must lead to the message, while 0 must stay silent.
    const Case cases[] = {
        {"no opener", {}, true},
        {"no browser", "#!/bin/sh\necho \"$1\" > \"$0.called\"\nexit 3\n", true},
        {"opened", "#!/bin/sh\necho \"$1\" > \"$0.called\"\nexit 0\n", false},
    };
    const QString url = TMainCommands::UserGuideUrl();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.asked.clear();
        const QString opener = JoinPath(bin, u"xdg-open"_s);
        // Clears the script and its trace from the case before, so that a ".called" file read
        // below was written by the present case.
        QFile::remove(opener);
        QFile::remove(opener + u".called"_s);
        if (!c.opener.isEmpty()) {
            testing::WriteFileBytes(opener, c.opener);
            // The file is written as plain data, so it needs the owner's execute permission before
            // it can be started as a program.
            QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        commands->OpenAddress(url);
        // The opener runs as a child QProcess of the commands object, and its disappearance is the
        // sign that it has been dealt with. Processing events by hand can leave deleteLater
        // requests pending, so they are sent explicitly. Without that the child could stay in the
        // list and the wait would run out.
        ASSERT_TRUE(test::ProcessEventsUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return commands->findChildren<QProcess*>().isEmpty();
        }));
        if (!c.opener.isEmpty()) {
            EXPECT_EQ(testing::ReadFileBytes(opener + u".called"_s).trimmed(), url.toUtf8());
        }
        const QStringList shown =
            c.shown ? QStringList{u"Information: No web browser could be opened. The address is:\n"_s + url}
                    : QStringList{};
        EXPECT_EQ(prompt.asked, shown);
    }
    qputenv("PATH", path);
}

TEST_F(MainCommandsTest, MovingAJobReturnsItsNewRow) {
    // At either end of the list the row stays the same: moving row 0 up gives 0 and moving the
    // last row, 1, down gives 1. In between, the result follows the job, so the caller can keep it
    // selected.
    EXPECT_EQ(commands->MoveUp(0), 0);
    EXPECT_EQ(commands->MoveDown(1), 1);
    EXPECT_EQ(commands->MoveDown(0), 1);
    EXPECT_EQ(&catalogue->At(1), files);
    EXPECT_EQ(commands->MoveUp(1), 0);
    EXPECT_EQ(&catalogue->At(0), files);
}

TEST_F(MainCommandsTest, ADriveImageRestoreWaitsForOtherJobsToFinish) {
    // A paused job still counts as running here, even though it does no work at the moment. The
    // drive image job itself stays idle and no guidance is shown.
    files->Run.Status = jsPaused;
    commands->Restore(1);
    EXPECT_EQ(prompt.asked, QStringList{u"Error: Some jobs are currently running."_s});
    EXPECT_TRUE(guidance.calls.isEmpty());
    EXPECT_EQ(image->Run.Status, jsNone);
}

TEST_F(MainCommandsTest, ADriveImageRestoreChecksTheStorageAwayFromTheInterfaceThread) {
    ASSERT_TRUE(QDir().mkpath(HomePath(u"images"_s)));
    image->Settings.DestinationPath = HomePath(u"images"_s);
    int steps = 0;
    QObject::connect(commands.get(), &TMainCommands::RestoreStepDone, [&] { ++steps; });
    commands->Restore(1);
    // The check runs on the job's worker; the job counts as busy until it reports back.
    EXPECT_EQ(image->Run.Status, jsRunning);
    EXPECT_TRUE(guidance.calls.isEmpty());
    // Running the event loop lets the worker's answer reach the interface thread. The guidance
    // appears in this step, and the job is idle again by the time the signal has been counted.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return steps == 1; }));
    EXPECT_EQ(guidance.calls, QStringList{u"guidance"_s});
    EXPECT_EQ(image->Run.Status, jsNone);

    image->Settings.DestinationPath = HomePath(u"missing"_s);
    // A failed check of the storage is not a failed backup, so the error count of the job's last
    // result must stay as it was.
    const int errorsBefore = image->Run.LastResult.ErrorsCount;
    commands->Restore(1);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return steps == 2; }));
    ASSERT_EQ(guidance.calls.size(), 2);
    EXPECT_TRUE(guidance.calls[1].startsWith(u"error: "_s)) << guidance.calls[1].toStdString();
    EXPECT_EQ(image->Run.LastResult.ErrorsCount, errorsBefore);
    EXPECT_EQ(image->Run.Status, jsNone);
}

TEST_F(MainCommandsTest, WithoutAThreadTheDriveImageRestoreCheckSaysWhy) {
    int steps = 0;
    QObject::connect(commands.get(), &TMainCommands::RestoreStepDone, [&] { ++steps; });
    {
        // Threads are refused only while this object lives. The inner block ends the refusal
        // before the assertions, so it covers the Restore call and nothing more.
        testing::ThreadRefusal refusal;
        commands->Restore(1);
    }
    // No events have been processed since the call, so the signal must have been sent from within
    // Restore itself. Whoever waits for it is released in the failing case too.
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(
        prompt.asked,
        QStringList{
            u"Error: The system refused to start another thread. Close some programs and try again."_s});
    EXPECT_TRUE(guidance.calls.isEmpty());
    EXPECT_EQ(image->Run.Status, jsNone);
}

TEST_F(MainCommandsTest, CancellingTheOutputFolderEndsTheRestoreAtOnce) {
    // The fixture leaves output unset, which is the cancel answer. The restore must end there,
    // with no loading window and no status change.
    commands->Restore(0);
    EXPECT_EQ(restoreDialogs.calls, QStringList{u"output"_s});
    EXPECT_EQ(files->Run.Status, jsNone);
}

// A real backup on a local storage, restored through the commands: the points are read on the job's
// worker while the interface thread goes on, and the run restores the files.
class MainCommandsRestoreTest : public testing::BackupTest {
protected:
    // Backs up the "Docs" folder written by the test, then hands the job to a catalogue whose commands
    // restore it into "out".
    TJob& BackUpAndOfferForRestore() {
        // The source is the folder's content mask, and the restored tree is expected to keep
        // "Docs" as its top folder.
        job->Specific.Sources.List = {Source(u"Docs/*"_s)};
        RunBackup();
        catalogue = std::make_unique<TJobsCatalogue>(AppDir());
        // The job pointer of the base fixture is empty after the move, so from here on the tests
        // must use the returned reference, which points at the job in the catalogue.
        TJob& restored = catalogue->Append(std::move(job));
        dialogs.output = HomePath(u"out"_s);
        dialogs.point = 0;
        // An EXPECT is used because the fatal ASSERT macros return without a value and so do not
        // compile in a function that returns a reference.
        EXPECT_TRUE(QDir().mkpath(*dialogs.output));
        commands = std::make_unique<TMainCommands>(*catalogue, prompt, viewer, dialogs, guidance,
                                                   [] { return false; });
        QObject::connect(commands.get(), &TMainCommands::RestoreStepDone, [this] { ++steps; });
        return restored;
    }
    void TearDown() override {
        commands.reset();
        catalogue.reset();
        BackupTest::TearDown();
    }

    test::ScriptedPrompt prompt;
    RecordingViewer viewer;
    RecordingRestoreDialogs dialogs;
    RecordingGuidance guidance;
    std::unique_ptr<TJobsCatalogue> catalogue;
    std::unique_ptr<TMainCommands> commands;
    int steps = 0;
};

TEST_F(MainCommandsRestoreTest, ARestoreReadsItsPointsOffTheInterfaceThreadAndRestoresTheFiles) {
    WriteSource(u"Docs/a.txt"_s, "alpha");
    WriteSource(u"Docs/Sub/b.txt"_s, "beta");
    TJob& restored = BackUpAndOfferForRestore();
    ASSERT_EQ(restored.Run.Status, jsNone);

    commands->Restore(0);
    // Back on the interface thread before any point was shown: the reading goes on elsewhere.
    EXPECT_EQ(dialogs.calls, (QStringList{u"output"_s, u"loading"_s}));
    EXPECT_EQ(restored.Run.Status, jsRunning);
    EXPECT_EQ(restored.Run.Operation, joReadRestorePoints);

    ASSERT_TRUE(test::ProcessEventsUntil([&] { return steps == 1; }));
    // The chooser shown while loading goes on to the choice without being closed in between.
    EXPECT_EQ(dialogs.calls, (QStringList{u"output"_s, u"loading"_s, u"point"_s}));
    EXPECT_TRUE(dialogs.allOnInterfaceThread);
    // One backup was made, so there is one point to offer, and the prepared answer 0 picks it.
    EXPECT_EQ(dialogs.shownPoints.size(), 1);
    // RestoreStepDone tells that the points were read and the choice made. The restore run itself
    // goes on afterwards, so the worker has to finish before the status and the files are checked.
    restored.WaitForWorker();
    EXPECT_EQ(restored.Run.Status, jsNone);
    EXPECT_FALSE(restored.Run.LastResult.Cancelled) << restored.Run.LastResult.Log.join(u'\n').toStdString();

    const QMap<QString, QByteArray> expected{{u"Docs/a.txt"_s, "alpha"}, {u"Docs/Sub/b.txt"_s, "beta"}};
    EXPECT_EQ(testing::TreeContents(*dialogs.output), expected);
}

TEST_F(MainCommandsRestoreTest, WithoutAThreadTheRestoreClosesItsChooserAndSaysWhy) {
    WriteSource(u"Docs/a.txt"_s, "alpha");
    TJob& restored = BackUpAndOfferForRestore();
    {
        // The backup was made before this block, since it needs a worker of its own. Only the
        // thread for reading the restore points is refused.
        testing::ThreadRefusal refusal;
        commands->Restore(0);
    }
    EXPECT_EQ(steps, 1);
    // The loading window is already open when the thread is refused, so it is closed before the
    // error appears. The message comes through the restore dialogs here, whereas the drive image
    // check reports the same failure through the prompt.
    EXPECT_EQ(
        dialogs.calls,
        (QStringList{
            u"output"_s, u"loading"_s, u"close"_s,
            u"error: The system refused to start another thread. Close some programs and try again."_s}));
    EXPECT_EQ(restored.Run.Status, jsNone);
    EXPECT_TRUE(testing::TreeContents(*dialogs.output).isEmpty());
}

TEST_F(MainCommandsRestoreTest, ARestoreCancelledWhileItsPointsAreReadAsksNoMore) {
    WriteSource(u"Docs/a.txt"_s, "alpha");
    TJob& restored = BackUpAndOfferForRestore();

    commands->Restore(0);
    // No events are processed between Restore and Cancel. Even if the worker has already read the
    // points, its answer has not been handled on the interface thread yet, so the cancel comes
    // first.
    commands->Cancel(0);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return steps == 1; }));
    restored.WaitForWorker();
    // A valid point is prepared, so its absence from the calls shows that the cancel, not a
    // missing answer, ended the restore. The loading window is closed instead of turning into the
    // choice.
    EXPECT_EQ(dialogs.calls, (QStringList{u"output"_s, u"loading"_s, u"close"_s}));
    EXPECT_EQ(restored.Run.Status, jsNone);
    EXPECT_TRUE(restored.Run.LastResult.Cancelled);
    EXPECT_TRUE(testing::TreeContents(*dialogs.output).isEmpty());
}

} // namespace
} // namespace morvane
