// Drive-image runs that end before the imaging tool does any work, the removal without image deletion,
// and the storage check of a restore. The tool itself is started only in the end-to-end tests, on
// volumes of their own.

#include "image/drive_image_run.h"
#include "image/recording_processes.h"
#include "image/restore_guidance.h"

#include "fixtures/samba_server.h"
#include "fixtures/temp_home.h"
#include "jobs/job.h"
#include "jobs/run_log.h"
#include "options/options.h"
#include "platform/date_time.h"
#include "platform/program_state.h"
#include "scheduler/scheduler_fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::RecordingProcesses;

// Takes the place of the restore's dialogs, so that a test can tell whether the guidance or an
// error was shown, and how often.
class RecordingGuidance final : public IDriveImageRestoreGuidance {
public:
    void ShowRestoreGuidance() override { ++shown; }
    void ShowErrorMessage(const QString& text) override { errors.append(text); }
    int shown = 0;
    QStringList errors;
};

// Runs the job against a folder in the temporary home under a fixed clock. The source is the real
// root volume, so a backup test has to end the run before the imaging tool works: through the
// storage, the temporary folder, or a replacement program in the recorder.
class DriveImageJobTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        SetClock(&clock_);
        UseDefaultOptions(StorageRetries::Off);
        ASSERT_TRUE(QDir().mkpath(Dest()));
        job.Specific.SourceDrivesList = {u"/"_s};
        job.Settings.DestinationPath = Dest();
        job.ProcessService = &processes;
    }
    void TearDown() override {
        // The worker stamps its log lines with the fake clock, so it has to be done before the
        // clock is taken away.
        job.WaitForWorker();
        SetClock(nullptr);
        TempHomeTest::TearDown();
    }

    QString Dest() const { return HomePath(u"dest"_s); }
    // Builds a whole log line for exact comparison, which works because the run and the test read
    // the same fixed time.
    QString Timed(const QString& text) const {
        return LongTimeText(clock_.CurrentDateTime().time()) + u": "_s + text;
    }
    void RunBackup() {
        StartBackup(job, RunContext());
        job.WaitForWorker();
    }
    // No test creates this folder, so pointing the job at it is how the storage is made
    // unreachable.
    QString MissingError() const {
        return u"ERROR: The directory does not exist: "_s + HomePath(u"missing"_s);
    }

    TFakeClock clock_{QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))};
    RecordingProcesses processes;
    TJob_DriveImage job{u"System"_s};
};

TEST_F(DriveImageJobTest, AnUnreachableStorageCancelsTheRunBeforeTheTool) {
    job.Settings.DestinationPath = HomePath(u"missing"_s);
    RunBackup();

    EXPECT_TRUE(processes.Started().empty());
    EXPECT_EQ(job.Run.Status, jsNone);
    EXPECT_TRUE(job.Run.LastResult.Cancelled);
    // The cancellation is the last line here. A run that got as far as starting the tool goes on
    // to remove its temporary files.
    EXPECT_EQ(job.Run.LastResult.Log.last(), Timed(u"Backup is cancelled."_s));
    // History and event carry the cause along with the cancellation, which the last log line does
    // not.
    EXPECT_EQ(job.BackupHistory.last(),
              DateTimeText(clock_.CurrentDateTime()) + u": Backup is cancelled. "_s + MissingError());
    EXPECT_EQ(TakeEventTexts(), (QStringList{u"Starting the \"System\" backup."_s,
                                             u"\"System\" backup is cancelled: "_s + MissingError()}));
    // The log is kept and the job file written, as after every run.
    EXPECT_EQ(job.LogList, QStringList{LogFileStamp(Now())});
    EXPECT_TRUE(QFileInfo::exists(RunLogFilePath(job, job.LogList.last())));
    // This is the job's own file in the program folder, not the copy on the storage, which ends in
    // .bmj.
    EXPECT_TRUE(QFileInfo::exists(AppDir() + u"/System.qkd"_s));
}

TEST_F(DriveImageJobTest, AToolThatCannotBeStartedEitherWayCancelsTheRunWithoutAStopCommand) {
    // The recorder notes the program that was asked for but starts this path instead, so both
    // attempts fail while their names can still be checked.
    processes.replacement = HomePath(u"no such tool"_s);
    RunBackup();

    const std::vector<RecordingProcesses::Call> started = processes.Started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].program, u"morvane-imager");
    EXPECT_EQ(started[1].program, QCoreApplication::applicationDirPath() + u"/morvane-imager"_s);
    EXPECT_EQ(started[0].arguments, started[1].arguments);
    EXPECT_TRUE(started[0].arguments.startsWith(u"start backup -backupTarget:"_s));
    // No tool came to life, so there is none to send a stop command to.
    EXPECT_TRUE(processes.Launched().empty());

    const QStringList& log = job.Run.LastResult.Log;
    EXPECT_TRUE(log.contains(Timed(u"ERROR:No such file or directory"_s))) << log.join(u'\n').toStdString();
    const qsizetype removing = log.indexOf(Timed(u"Removing the temporary files."_s));
    // indexOf gives -1 when the line is missing, and the check below reads the line before it, so
    // index 0 would not do either.
    ASSERT_GE(removing, 1);
    EXPECT_EQ(log[removing - 1], Timed(u"Backup is cancelled."_s));
    EXPECT_TRUE(job.Run.LastResult.Cancelled);
    EXPECT_EQ(job.Run.Status, jsNone);
    EXPECT_EQ(TakeEventTexts(),
              (QStringList{u"Starting the \"System\" backup."_s, u"\"System\" backup is cancelled."_s}));
    EXPECT_FALSE(QFileInfo::exists(Dest() + u"/System.bmj"_s));
}

// A share's password reaches the imaging tool on its standard input, through the real process
// service, and never in its arguments, which every local user can read. A stand-in for the tool records
// what it was given.
TEST_F(DriveImageJobTest, TheSharesPasswordReachesTheToolOnItsInputNeverInItsArguments) {
    MORVANE_REQUIRE_SAMBA(server);
    // A random name keeps the folder apart from those that other runs leave on the same share.
    const QString folder = u"image-"_s + QString::number(QRandomGenerator::global()->generate());
    ASSERT_TRUE(QDir().mkpath(server->ShareFolder() + u'/' + folder));
    const QString record = HomePath(u"tool-record"_s);
    const QString tool = HomePath(u"recording-tool"_s);
    // The script writes each argument on a line of its own, then "---", then its whole standard
    // input. cat returns at the end of input, so the run can finish only once the process service
    // has closed that side.
    testing::WriteFileBytes(tool, "#!/bin/sh\n{ printf '%s\\n' \"$@\"; echo ---; cat; } > '" +
                                      QFile::encodeName(record) + "'\n");
    ASSERT_TRUE(QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner));
    processes.replacement = tool;
    job.Settings.DestinationType = dtNetwork;
    // The same folder that was made above through the server's local path, now named the way the
    // job reaches it over the network.
    job.Settings.DestinationPath = u"//"_s + server->Host() + u'/' + server->Share() + u'/' + folder;
    job.Settings.NetworkUsername = server->User();
    job.Settings.NetworkPassword = server->Password();
    RunBackup();

    const QByteArray password = server->Password().toUtf8();
    const std::vector<RecordingProcesses::Call> started = processes.Started();
    // The replacement starts at the first attempt, so the program beside the tests is not tried. A
    // second entry would mean that the first start had failed.
    ASSERT_EQ(started.size(), 1u) << job.Run.LastResult.Log.join(u'\n').toStdString();
    EXPECT_TRUE(started[0].arguments.contains(u" -user:"_s + server->User() + u" -passwordStdin "_s))
        << started[0].arguments.toStdString();
    EXPECT_FALSE(started[0].arguments.contains(server->Password()));
    const QByteArray recorded = testing::ReadFileBytes(record);
    const qsizetype separator = recorded.indexOf("---\n");
    // Without the separator the script did not run to that point, and the two halves below would
    // mean nothing.
    ASSERT_GE(separator, 0) << recorded.toStdString();
    EXPECT_TRUE(recorded.left(separator).contains("-passwordStdin\n")) << recorded.toStdString();
    EXPECT_FALSE(recorded.left(separator).contains(password)) << recorded.toStdString();
    // Four is the length of the separator with its line end. The rest must be the password and one
    // line end exactly, so a missing or doubled line end fails too.
    EXPECT_EQ(recorded.mid(separator + 4), password + '\n');
}

// The job's storage copy with the share's password passes through the temporary folder: a file or a
// link in its place cancels the run before the tool starts.
TEST_F(DriveImageJobTest, ATemporaryFolderThatIsNoFolderCancelsTheRunBeforeTheTool) {
    testing::WriteFileBytes(HomePath(u"a-file"_s), "in the way");
    GlobalOptions().General.PathForTempFiles = HomePath(u"a-file"_s);
    RunBackup();

    EXPECT_TRUE(processes.Started().empty());
    EXPECT_EQ(job.Run.Status, jsNone);
    EXPECT_TRUE(job.Run.LastResult.Cancelled);
    EXPECT_TRUE(job.Run.LastResult.Log.contains(Timed(
        u"ERROR: The temporary folder is a link or not a folder. Remove it or choose another one in the "
        u"options: "_s +
        HomePath(u"a-file"_s))))
        << job.Run.LastResult.Log.join(u'\n').toStdString();
    // The file in the way is reported but neither removed nor overwritten.
    EXPECT_EQ(testing::ReadFileBytes(HomePath(u"a-file"_s)), "in the way");
}

TEST_F(DriveImageJobTest, RestoreShowsTheGuidanceOnlyWhenTheStorageAnswers) {
    RecordingGuidance guidance;
    // The outcome is there when the call returns; no worker has to be waited for.
    StartRestore(job, guidance, RunContext());
    EXPECT_EQ(guidance.shown, 1);
    EXPECT_TRUE(guidance.errors.isEmpty());
    EXPECT_TRUE(TakeEventTexts().isEmpty());

    job.Settings.DestinationPath = HomePath(u"missing"_s);
    // Set to something other than zero, so that both a reset and an added error would show below.
    job.Run.LastResult.ErrorsCount = 2;
    StartRestore(job, guidance, RunContext());
    // Still 1 from the first restore: the failed check shows the error in place of the guidance.
    EXPECT_EQ(guidance.shown, 1);
    // The dialog gets both sentences as one text with a line break, while the event list takes
    // them as two entries.
    EXPECT_EQ(guidance.errors, QStringList{MissingError() + u"\r\n\"System\" restore is cancelled."_s});
    EXPECT_EQ(TakeEventTexts(), (QStringList{MissingError(), u"\"System\" restore is cancelled."_s}));
    // A failed check is not an error of the last run.
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 2);
    EXPECT_TRUE(processes.Started().empty());
}

TEST_F(DriveImageJobTest, RemoveDeletesTheStorageCopyAndLeavesTheImagesUnlessAllowed) {
    // Each row holds back the deletion for a different reason: the option is off, or it is on but
    // the last run had errors.
    const struct {
        const char* name;
        bool autoclean;
        int errorsOfLastRun;
    } cases[] = {
        {"old versions kept", false, 0},
        {"last run had errors", true, 1},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Written anew in each pass, because the removal before it deleted the file.
        testing::WriteFileBytes(Dest() + u"/System.bmj"_s, "storage copy");
        job.Specific.AutocleanOldBackups = item.autoclean;
        job.Run.LastResult.ErrorsCount = item.errorsOfLastRun;
        EXPECT_FALSE(RemoveBackups(job, RunContext()));
        EXPECT_FALSE(QFileInfo::exists(Dest() + u"/System.bmj"_s));
        EXPECT_EQ(job.Run.Operation, joRemove);
    }
    EXPECT_TRUE(processes.Launched().empty());

    // The option is on and the errors are cleared, so the unreachable storage is the one reason
    // left for launching nothing.
    job.Settings.DestinationPath = HomePath(u"missing"_s);
    job.Specific.AutocleanOldBackups = true;
    job.Run.LastResult.ErrorsCount = 0;
    // Drops the events of the removals above, so that the next check sees those of this one alone.
    TakeEventTexts();
    EXPECT_FALSE(RemoveBackups(job, RunContext()));
    EXPECT_EQ(TakeEventTexts(), QStringList{MissingError()});
    EXPECT_TRUE(processes.Launched().empty());
}

// Whether the restart is accepted or not, the program closes.
TEST_F(DriveImageJobTest, RestartingIntoRecoveryClosesTheProgramWhateverTheAnswer) {
    for (const bool accepted : {true, false}) {
        // The flag belongs to the whole program, so it is cleared first; otherwise the second pass
        // would find it set by the first.
        Program().ClosingRequested = false;
        testing::FakePowerControl power;
        power.RestartSucceeds = accepted;
        RestartIntoRecoveryAndClose(power);
        EXPECT_EQ(power.Calls, QStringList{u"restart into recovery"_s});
        EXPECT_TRUE(Program().ClosingRequested);
    }
    // Left set, it would tell later tests in the same process that the program is closing.
    Program().ClosingRequested = false;
}

} // namespace
} // namespace morvane
