// Drive-image jobs running the real morvane-imager: each test mounts a source and a target volume of
// its own (in the program's private mount namespace), so the tool images nothing else.

#include "image/drive_image_e2e.h"
#include "image/drive_image_run.h"
#include "image/imaging_command_lines.h"
#include "image/recording_processes.h"

#include "fixtures/temp_home.h"
#include "jobs/job.h"
#include "options/options.h"
#include "platform/date_time.h"
#include "platform/volumes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::RecordingProcesses;
using Call = RecordingProcesses::Call;

// Waits for something a program started without waiting for it (stop, prune, delete) has done.
bool WaitUntil(const std::function<bool()>& condition) {
    // 1200 rounds of 50 ms give the condition about a minute, and a condition that holds early
    // ends the wait at once.
    for (int i = 0; i < 1200; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Asked once more, so that a condition met during the last sleep still counts.
    return condition();
}

// Gives each test two small volumes under the temporary home, a run folder for the tool and a
// search path that does not hold it, and points the job at them. The runs go through a recorder
// that notes the commands while the real tool does the work, so tests can compare both the
// commands and the files left on the target.
class DriveImageEndToEndTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The skip leaves before the environment is touched or a volume is mounted. TearDown still
        // runs after it, and finds savedPath_ null and mounted_ empty.
        if (!testing::InPrivateMountNamespace() || ::geteuid() != 0)
            GTEST_SKIP() << "needs root and a private mount namespace to mount the test volumes";
        qputenv("MORVANE_IMAGER_RUN_DIR", QFile::encodeName(RunFolder()));
        // A null value means that PATH was not set or not reached; TearDown then leaves the
        // variable alone.
        savedPath_ = qgetenv("PATH");
        // The tool is found by name only where a test puts it.
        ASSERT_TRUE(QDir().mkpath(HomePath(u"path"_s)));
        // This folder becomes the whole search path, so starting the tool by name fails until a
        // test puts a link there.
        qputenv("PATH", QFile::encodeName(HomePath(u"path"_s)));
        Mount(Source());
        Mount(Target());
        // Never let the tool see a real volume.
        ASSERT_EQ(VolumeRootOf(Source()), Source());
        // The Backups folder is made further down; for a path that does not exist yet the volume
        // of the nearest existing parent counts.
        ASSERT_EQ(VolumeRootOf(Target() + u"/Backups"_s), Target());

        UseDefaultOptions(StorageRetries::Off);
        ASSERT_TRUE(QDir().mkpath(Target() + u"/Backups"_s));
        job.Specific.SourceDrivesList = {Source()};
        job.Settings.DestinationPath = Target() + u"/Backups"_s;
        job.ProcessService = &processes;
    }

    void TearDown() override {
        // A test that ended at a fatal check may have left its run going. Cancelling first keeps
        // the wait for the worker from lasting as long as the whole backup.
        job.Cancel();
        job.WaitForWorker();
        // Stop, prune and delete commands outlive the runs; the volumes go once they have ended.
        EXPECT_TRUE(WaitUntil([this] { return NoToolRuns(); }));
        // MNT_DETACH takes the volume out of the tree even while a file on it is still open, where
        // a plain unmount would fail as busy.
        for (const QString& volume : mounted_)
            ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
        if (!savedPath_.isNull())
            qputenv("PATH", savedPath_);
        qunsetenv("MORVANE_IMAGER_RUN_DIR");
        TempHomeTest::TearDown();
    }

    void Mount(const QString& folder) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(
            ::mount("morvane-test", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64m,mode=0755"),
            0)
            << folder.toStdString();
        // Noted after the mount has succeeded, so TearDown unmounts nothing that was not mounted
        // here.
        mounted_.append(folder);
    }

    // The blank in the name is deliberate work for the command line: the source has to be quoted
    // there to stay one argument.
    QString Source() const { return HomePath(u"source volume"_s); }
    QString Target() const { return HomePath(u"target"_s); }
    QString RunFolder() const { return HomePath(u"run"_s); }
    static QString Beside() { return QCoreApplication::applicationDirPath() + u"/morvane-imager"_s; }

    // Takes an empty run folder as the sign that no tool is at work. A folder that does not exist
    // lists nothing either, so this also holds before a launched command has begun; pair it with a
    // visible result, such as the number of versions.
    bool NoToolRuns() const {
        return QDir(RunFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
    }

    // Empty unless there is exactly one host folder: before the first image, and also if a second
    // host appeared.
    QString HostFolder() const {
        const QDir images(Target() + u"/MorvaneImageBackup"_s);
        const QStringList hosts = images.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return hosts.size() == 1 ? images.filePath(hosts.first()) : QString();
    }
    // Finished versions, oldest first.
    QStringList Versions() const {
        QStringList versions;
        // QDir takes an empty path as the current directory, whose folders would otherwise be
        // counted as versions.
        if (HostFolder().isEmpty())
            return versions;
        for (const QString& name :
             QDir(HostFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (!name.endsWith(u".partial"_s) && !name.endsWith(u".deleting"_s))
                versions.append(name);
        return versions;
    }
    // Lists hidden folders as well, which Versions leaves out.
    QStringList Unfinished() const {
        return HostFolder().isEmpty()
                   ? QStringList()
                   : QDir(HostFolder()).entryList({u"*.partial"_s}, QDir::Dirs | QDir::Hidden);
    }

    // Waits for the run itself. A prune command launched at its end may still be working when this
    // returns.
    void RunBackup() {
        StartBackup(job, RunContext());
        job.WaitForWorker();
    }

    QString StartArguments() const {
        return u"start backup -backupTarget:"_s + Target() + u" -include:\""_s + Source() +
               u"\" -allCritical -quiet"_s;
    }
    QString LogText() const { return job.Run.LastResult.Log.join(u'\n'); }

    // The line before "Removing the temporary files.": the run's closing line.
    QString ClosingLine() const {
        // Searches from the end and stops before index 0, so that a previous line exists. An empty
        // result is also what a successful run gives, hence the recorded failure when the marker
        // is missing.
        const QStringList& log = job.Run.LastResult.Log;
        for (qsizetype i = log.size() - 1; i > 0; --i)
            if (log[i].endsWith(u": Removing the temporary files."_s))
                return log[i - 1];
        ADD_FAILURE() << LogText().toStdString();
        return {};
    }

    // Declared before the job, which holds a pointer to it, and therefore destroyed after it.
    RecordingProcesses processes;
    TJob_DriveImage job{u"System"_s};

private:
    QStringList mounted_;
    QByteArray savedPath_;
};

TEST_F(DriveImageEndToEndTest, ABackupWritesAnImageOfTheVolumeAndTheStorageCopyOfTheJob) {
    ASSERT_TRUE(QDir().mkpath(Source() + u"/Documents"_s));
    testing::WriteFileBytes(Source() + u"/Documents/letter.txt"_s, "Dear Ann,\n");
    testing::WriteFileBytes(Source() + u"/notes.txt"_s, QByteArray(100000, 'n'));

    RunBackup();

    // Not on the search path, so found beside the program, with the volume mount points as drives.
    EXPECT_EQ(processes.Started(),
              (std::vector<Call>{{u"morvane-imager"_s, StartArguments()}, {Beside(), StartArguments()}}));
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 0) << LogText().toStdString();
    EXPECT_FALSE(job.Run.LastResult.Cancelled);
    EXPECT_EQ(job.Run.Status, jsNone);
    const QStringList versions = Versions();
    ASSERT_EQ(versions.size(), 1) << LogText().toStdString();
    EXPECT_TRUE(QFileInfo(HostFolder() + u'/' + versions[0] + u"/volume-1.tar.zst"_s).size() > 0);
    EXPECT_TRUE(Unfinished().isEmpty());

    // Read back into a fresh job, so the source list can only come from the stored file.
    TJob_DriveImage stored(u"System"_s);
    ASSERT_TRUE(QFileInfo::exists(Target() + u"/Backups/System.bmj"_s));
    stored.LoadRemoteJobFile(Target() + u"/Backups/System.bmj"_s, true);
    EXPECT_EQ(stored.Specific.SourceDrivesList, QStringList{Source()});

    // The tool's own lines are kept as they are; banner and progress are not logged.
    EXPECT_TRUE(job.Run.LastResult.Log.contains(u"The backup operation successfully completed."_s))
        << LogText().toStdString();
    EXPECT_FALSE(LogText().contains(u"Copyright"_s));
    EXPECT_FALSE(LogText().contains(u", copied ("_s));
    // A run without errors has an empty line here, where a cancelled one names the cancellation.
    EXPECT_EQ(ClosingLine(), QString());
    EXPECT_TRUE(processes.Launched().empty());
    EXPECT_EQ(TakeEventTexts(), QStringList{u"Starting the \"System\" backup."_s});
}

TEST_F(DriveImageEndToEndTest, PruningKeepsTheNewestVersionsOnlyAfterARunWithoutErrors) {
    testing::WriteFileBytes(Source() + u"/file.txt"_s, "content");
    RunBackup();
    RunBackup();
    ASSERT_EQ(Versions().size(), 2) << LogText().toStdString();
    job.Specific.AutocleanOldBackups = true;
    job.Specific.NumberOfBackupVersionsToKeep = u"1"_s;

    // A held target makes the tool refuse the run: an error, so nothing is pruned.
    const int lock = ::open(QFile::encodeName(HostFolder() + u"/.lock"_s).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    RunBackup();
    ::close(lock);
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 1);
    EXPECT_TRUE(
        job.Run.LastResult.Log.filter(u": ERROR:Another backup or recovery operation is in progress"_s)
            .size() == 1)
        << LogText().toStdString();
    EXPECT_TRUE(processes.Launched().empty());
    EXPECT_EQ(Versions().size(), 2);

    // With the lock gone this run adds a third version, and keeping one then removes the two older
    // ones.
    RunBackup();
    ASSERT_EQ(job.Run.LastResult.ErrorsCount, 0) << LogText().toStdString();
    // Read while the prune may already be working. That does not matter, as the newest name sorts
    // last and is the one that is kept.
    const QString newest = Versions().last();
    // The prune goes straight to the program that the start ended up with; the name is not tried
    // again.
    EXPECT_EQ(processes.Launched(),
              (std::vector<Call>{
                  {Beside(), u"delete backup -backuptarget:"_s + Target() + u" -keepversions:1 -quiet"_s}}));
    EXPECT_TRUE(WaitUntil([this] { return Versions().size() == 1 && NoToolRuns(); }));
    EXPECT_EQ(Versions(), QStringList{newest});
}

TEST_F(DriveImageEndToEndTest, CancellingStopsTheToolThroughTheProgramThatStartedIt) {
    // A large sparse file takes long to read whole, yet costs no space.
    {
        QFile big(Source() + u"/disk.img"_s);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // This is 64 GiB on a volume limited to 64 MiB, possible because resizing writes no data.
        // The cast comes first because 64 << 30 does not fit an int.
        ASSERT_TRUE(big.resize(qint64(64) << 30));
    }
    for (const bool byName : {true, false}) {
        SCOPED_TRACE(byName ? "started by name" : "started beside the program");
        // Clears the link of the first pass, so that the second has to fall back to the program
        // beside the tests.
        QFile::remove(HomePath(u"path/morvane-imager"_s));
        if (byName) {
            ASSERT_TRUE(QFile::link(Beside(), HomePath(u"path/morvane-imager"_s)));
        }
        // A fresh recorder for each pass, so the counts below do not include the commands of the
        // other one.
        RecordingProcesses recorder;
        job.ProcessService = &recorder;

        StartBackup(job, RunContext());
        // The tool runs once it reports progress.
        ASSERT_TRUE(
            WaitUntil([this] { return !job.Run.CurrentPath.Text().isEmpty() || job.Run.Status == jsNone; }));
        // The wait above also ends when the run does, instead of sitting out its minute. A run
        // that is already over leaves nothing to cancel.
        ASSERT_NE(job.Run.Status, jsNone) << LogText().toStdString();
        job.Cancel();
        job.WaitForWorker();

        const std::vector<Call> started = recorder.Started();
        // The link makes the first start succeed. Without it the failed start by name is recorded
        // too, which gives two.
        ASSERT_EQ(started.size(), byName ? 1u : 2u);
        const QString program = byName ? u"morvane-imager"_s : Beside();
        EXPECT_EQ(started.back().program, program);
        EXPECT_EQ(recorder.Launched(), (std::vector<Call>{{program, u"stop job -quiet"_s}}));
        EXPECT_TRUE(job.Run.LastResult.Cancelled);
        EXPECT_TRUE(ClosingLine().endsWith(u": Backup is cancelled."_s)) << LogText().toStdString();
        EXPECT_TRUE(TakeEventTexts().contains(u"\"System\" backup is cancelled."_s));
        EXPECT_FALSE(QFileInfo::exists(Target() + u"/Backups/System.bmj"_s));

        // The stopped tool removes what it had begun.
        EXPECT_TRUE(WaitUntil([this] { return NoToolRuns() && Unfinished().isEmpty(); }));
        EXPECT_TRUE(Versions().isEmpty());
        // A path left over from this pass would satisfy the next wait at once, and the run would
        // be cancelled before its tool reports anything.
        job.Run.CurrentPath.Set(QStringView());
        // The recorder ends with this pass, so the job must not keep pointing at it.
        job.ProcessService = &processes;
    }
}

TEST_F(DriveImageEndToEndTest, RemoveDeletesEveryVersionOnlyWhenOldVersionsAreCleaned) {
    testing::WriteFileBytes(Source() + u"/file.txt"_s, "content");
    const QString deleteAll = u"delete backup -backuptarget:"_s + Target() + u" -keepversions:0 -quiet"_s;
    // The order matters: the first pass leaves its image, as the check for exactly one version
    // expects, and the second adds another and has both deleted.
    for (const bool autoclean : {false, true}) {
        SCOPED_TRACE(autoclean ? "autoclean" : "no autoclean");
        RunBackup();
        ASSERT_EQ(job.Run.LastResult.ErrorsCount, 0) << LogText().toStdString();
        ASSERT_FALSE(Versions().isEmpty());
        ASSERT_TRUE(QFileInfo::exists(Target() + u"/Backups/System.bmj"_s));
        // Put in after the backup, so that it records the commands of the removal alone.
        RecordingProcesses recorder;
        job.ProcessService = &recorder;
        // Set after the backup as well, since a run without errors would otherwise launch a prune
        // of its own.
        job.Specific.AutocleanOldBackups = autoclean;

        EXPECT_EQ(RemoveBackups(job, RunContext()), autoclean);

        EXPECT_FALSE(QFileInfo::exists(Target() + u"/Backups/System.bmj"_s));
        if (autoclean) {
            // By name first, then beside the program, where it is.
            EXPECT_EQ(recorder.Launched(),
                      (std::vector<Call>{{u"morvane-imager"_s, deleteAll}, {Beside(), deleteAll}}));
            EXPECT_TRUE(WaitUntil([this] { return Versions().isEmpty() && NoToolRuns(); }));
            EXPECT_TRUE(Versions().isEmpty());
        } else {
            EXPECT_TRUE(recorder.Launched().empty());
            EXPECT_EQ(Versions().size(), 1);
        }
        job.ProcessService = &processes;
    }
}

} // namespace
} // namespace morvane
