/*
 * Runs FileOperation against real folders under a temporary home, where src plays the local side
 * and store the storage, and checks the result code, the files left behind and the state published
 * in job.Run. The calls share one argument order: job, action, local path (or the new name in a
 * rename), storage path, retry count, whether to log errors. Log lines and ErrorsCount build up in
 * the job across calls, so tests clear them where a count must cover one step. The cancel tests
 * use a second thread that watches job.Run while FileOperation blocks the first.
 */
#include "fixtures/temp_home.h"
#include "jobs/job.h"
#include "platform/local_files.h"
#include "storage/file_operation.h"
#include "storage_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <iostream>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::CountLines;
using testing::LogTexts;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Returns 0 when stat fails. The cancel test compares two results to learn whether two folders lie
// on different file systems.
dev_t DeviceOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : 0;
}

// The job is named Docs and its temporary copies go to a subfolder of that name, so tmp/Docs has
// to exist before a copy through the temporary folder can work.
class FileOperationTest : public testing::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        testing::PrepareJob(job, HomePath(u"tmp"_s));
        QDir().mkpath(HomePath(u"src"_s));
        QDir().mkpath(HomePath(u"store"_s));
        QDir().mkpath(HomePath(u"tmp/Docs"_s));
    }
    QString Src(const QString& name) const { return HomePath(u"src/"_s + name); }
    QString Store(const QString& name) const { return HomePath(u"store/"_s + name); }
    // Replaces the whole permission set, so the write bits go for owner, group and others alike.
    static void MakeReadOnly(const QString& path) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup);
    }
    static bool IsReadOnly(const QString& path) {
        TLocalEntry entry;
        LocalStat(path, entry);
        return entry.ReadOnly;
    }

    TJob_FilesAndFolders job{u"Docs"_s};
};

TEST_F(FileOperationTest, FailedAttemptsAreLoggedAndRetriedRetryCountTimes) {
    struct Case {
        int retryCount;
        bool logError;
        int errorLines;
        int retryLines;
    };
    // A count of n means n + 1 attempts: 2 gives three error lines and two retry lines. Turning
    // error logging off also keeps ErrorsCount at 0 but leaves the retry lines. With -1 the call
    // still returns the error, yet nothing is logged, even with logError true.
    const Case cases[] = {{0, true, 1, 0}, {2, true, 3, 2}, {2, false, 0, 2}, {-1, true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retryCount);
        // The job outlives each case, so old lines would add to the next counts.
        job.Run.LastResult.Log.clear();
        job.Run.LastResult.ErrorsCount = 0;
        const TOperationResult result = FileOperation(job, atRemoveRemoteFile, QString(),
                                                      Store(u"missing.txt"_s), c.retryCount, c.logError);
        EXPECT_EQ(result, orERROR_RemoteAccess);
        EXPECT_EQ(CountLines(job, u"ERROR: The specified file was not found"_s), c.errorLines);
        EXPECT_EQ(CountLines(job, u"Retry after 0 seconds."_s), c.retryLines);
        EXPECT_EQ(job.Run.LastResult.ErrorsCount, c.errorLines);
        EXPECT_EQ(job.Run.LastResult.Log.size(), c.errorLines + c.retryLines);
    }
}

TEST_F(FileOperationTest, CopyToStorageKeepsContentTimeAndModeAndCountsSize) {
    const QByteArray content(100'000, 'x');
    WriteFileBytes(Src(u"a.txt"_s), content);
    // A whole second well in the past: a target stamped with the time of copying could not match
    // it.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    {
        // The inner block closes the file before it is copied. The time is set while the file is
        // still writable, because opening it for writing could fail once it is read-only.
        QFile file(Src(u"a.txt"_s));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(stamp, QFileDevice::FileModificationTime);
    }
    MakeReadOnly(Src(u"a.txt"_s));
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFile, Src(u"a.txt"_s), Store(u"a.txt"_s), 0, true),
              orSuccess);
    EXPECT_EQ(ReadFileBytes(Store(u"a.txt"_s)), content);
    EXPECT_EQ(QFileInfo(Store(u"a.txt"_s)).lastModified(), stamp);
    EXPECT_TRUE(IsReadOnly(Store(u"a.txt"_s)));
    // The size is counted in bytes, while the progress below is a percentage.
    EXPECT_EQ(job.Run.BackupSize, 100'000);
    EXPECT_EQ(job.Run.FileOperationProgress, 100);
    // The whole log is compared, so an extra line, such as a retry, would fail here too.
    EXPECT_EQ(LogTexts(job), QStringList{u"Copying the file: "_s + Src(u"a.txt"_s)});
    EXPECT_EQ(job.Run.CurrentPath.Text(), Src(u"a.txt"_s));
}

TEST_F(FileOperationTest, ReadOnlyTargetIsMadeWritableOnEachAttemptAndReplaced) {
    WriteFileBytes(Src(u"a.txt"_s), "new");
    WriteFileBytes(Store(u"a.txt"_s), "old");
    MakeReadOnly(Store(u"a.txt"_s));
    // Two retries are allowed, but the first attempt succeeds, so the attribute line appears once.
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFile, Src(u"a.txt"_s), Store(u"a.txt"_s), 2, true),
              orSuccess);
    EXPECT_EQ(ReadFileBytes(Store(u"a.txt"_s)), "new");
    EXPECT_EQ(CountLines(job, u"Removing the read-only attribute: "_s + Store(u"a.txt"_s)), 1);

    // A scanned file by way of its temporary copy replaces a read-only file the same way.
    WriteFileBytes(Src(u"c.txt"_s), "third");
    // The copy above gave the target the writable mode of its source, so the attribute has to be
    // set again.
    MakeReadOnly(Store(u"a.txt"_s));
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Src(u"c.txt"_s),
                            Store(u"a.txt"_s), 0, true),
              orSuccess);
    EXPECT_EQ(ReadFileBytes(Store(u"a.txt"_s)), "third");
    // The log was not cleared, so this counts one line from each of the two copies.
    EXPECT_EQ(CountLines(job, u"Removing the read-only attribute: "_s + Store(u"a.txt"_s)), 2);

    // Copying back over a read-only local file works the same way.
    WriteFileBytes(Src(u"b.txt"_s), "stale");
    MakeReadOnly(Src(u"b.txt"_s));
    // The local path stays in third place although it is now the target. Only the action sets the
    // direction.
    EXPECT_EQ(FileOperation(job, atCopyFromRemoteToLocalFile, Src(u"b.txt"_s), Store(u"a.txt"_s), 0, true),
              orSuccess);
    EXPECT_EQ(ReadFileBytes(Src(u"b.txt"_s)), "third");
    EXPECT_EQ(CountLines(job, u"Removing the read-only attribute: "_s + Src(u"b.txt"_s)), 1);
}

TEST_F(FileOperationTest, InternalFilesAreCopiedSilentlyWhenTheOptionSaysSo) {
    job.JobOptions.Logging.DontLogCopyingInternalFiles = true;
    struct Case {
        const char* name;
        bool logged;
    };
    // The option goes by the file name. JOB.BMJ is logged while job.bmj is not, so letter case
    // matters.
    const Case cases[] = {{"job.bmj", false}, {"_rf.qkl", false}, {"JOB.BMJ", true}, {"notes.txt", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        WriteFileBytes(Src(name), "x");
        job.Run.LastResult.Log.clear();
        EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFile, Src(name), Store(name), 0, true),
                  orSuccess);
        EXPECT_EQ(CountLines(job, u"Copying the file:"_s), c.logged ? 1 : 0);
        job.Run.LastResult.Log.clear();
        // Removes the file that the copy above has just put on the storage, so the order within
        // the loop matters.
        EXPECT_EQ(FileOperation(job, atRemoveRemoteFile, QString(), Store(name), 0, true), orSuccess);
        EXPECT_EQ(CountLines(job, u"Removing the file:"_s), c.logged ? 1 : 0);
    }
    // A folder is logged even when its name ends like that of an internal file: the option covers
    // files.
    QDir().mkpath(Store(u"run.qkl"_s));
    job.Run.LastResult.Log.clear();
    EXPECT_EQ(FileOperation(job, atRemoveRemoteNotEmptyFolder, QString(), Store(u"run.qkl"_s), 0, true),
              orSuccess);
    EXPECT_EQ(CountLines(job, u"Removing the full directory:"_s), 1);
}

TEST_F(FileOperationTest, MissingLocalFileEndsTheCopyWithoutRetry) {
    // Two retries are allowed, but a missing source on the local side ends the call after one
    // attempt. The result names the local side, so a caller can tell it from a storage failure.
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFile, Src(u"none"_s), Store(u"none"_s), 2, true),
              orERROR_LocalAccess);
    EXPECT_EQ(LogTexts(job), (QStringList{u"Copying the file: "_s + Src(u"none"_s),
                                          u"ERROR: The file does not exist. "_s + Src(u"none"_s)}));
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 1);
    EXPECT_FALSE(QFile::exists(Store(u"none"_s)));

    // A missing file on the storage is an ordinary failure, retried like any other.
    job.Run.LastResult.Log.clear();
    // One retry gives two attempts and so two error lines, and the result names the storage side.
    EXPECT_EQ(FileOperation(job, atCopyFromRemoteToLocalFile, Src(u"none"_s), Store(u"none"_s), 1, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(CountLines(job, u"ERROR: The file does not exist."_s), 2);
}

TEST_F(FileOperationTest, FailedCopyShowsTheSystemErrorAndCountsTheSizeOnce) {
    WriteFileBytes(Src(u"a.txt"_s), "12345");
    // The copy does not create the missing parent folder, so every attempt fails at the target.
    const QString target = Store(u"no-such-folder/a.txt"_s);
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFile, Src(u"a.txt"_s), target, 2, true),
              orERROR_RemoteAccess);
    // Code 2 is ENOENT. One attempt and two retries log it three times, each after its own copying
    // line.
    EXPECT_EQ(CountLines(job, u"ERROR: System error (Code: 2): No such file or directory"_s), 3);
    EXPECT_EQ(CountLines(job, u"Copying the file:"_s), 3);
    // Three attempts at a file of 5 bytes still count 5, not 15.
    EXPECT_EQ(job.Run.BackupSize, 5);
    EXPECT_EQ(job.Run.FileOperationProgress, 0);
}

TEST_F(FileOperationTest, CopyThroughTemporaryFolderUsesAndRemovesTheTemporaryCopy) {
    WriteFileBytes(Src(u"report.docx"_s), "report");
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Src(u"report.docx"_s),
                            Store(u"report.docx"_s), 0, true),
              orSuccess);
    EXPECT_EQ(ReadFileBytes(Store(u"report.docx"_s)), "report");
    // The two stages log a single line, which names the original file and not the temporary one.
    EXPECT_EQ(LogTexts(job), QStringList{u"Copying the file: "_s + Src(u"report.docx"_s)});
    EXPECT_FALSE(QFile::exists(HomePath(u"tmp/Docs/report.docx"_s)));
    // The published type changes to the plain copy for the second stage. The cancel test below
    // relies on this to tell the stages apart.
    EXPECT_EQ(job.Run.FileOperationType, atCopyFromLocalToRemoteFile);

    // A retry after the temporary copy names the temporary file.
    job.Run.LastResult.Log.clear();
    // The store has no folder named gone, so the first stage succeeds and the second fails twice.
    // The first attempt logs the original path and the retry the temporary one, hence one line
    // with the latter.
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Src(u"report.docx"_s),
                            Store(u"gone/report.docx"_s), 1, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(CountLines(job, u"Copying the file: "_s + HomePath(u"tmp/Docs/report.docx"_s)), 1);
    // The temporary copy is removed after a failure as well, once the retries are used up.
    EXPECT_FALSE(QFile::exists(HomePath(u"tmp/Docs/report.docx"_s)));
}

TEST_F(FileOperationTest, TemporaryCopyFailuresAreLocalAndNeverRetried) {
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Src(u"none"_s),
                            Store(u"none"_s), 2, true),
              orERROR_LocalAccess);
    // The error text has no path after it here, unlike that of the direct copy. The full
    // comparison also shows that no retry was logged.
    EXPECT_EQ(LogTexts(job),
              (QStringList{u"Copying the file: "_s + Src(u"none"_s), u"ERROR: The file does not exist."_s}));

    // The job's temporary folder is missing: the temporary copy itself fails.
    WriteFileBytes(Src(u"a.txt"_s), "a");
    // This folder is never created, so the source is readable and the failure comes from writing
    // the temporary copy.
    job.JobOptions.General.PathForTempFiles = HomePath(u"missing-tmp"_s);
    job.Run.LastResult.Log.clear();
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFileThroughTempFolder, Src(u"a.txt"_s),
                            Store(u"a.txt"_s), 2, true),
              orERROR_LocalAccess);
    // One error line despite two allowed retries: the retry count applies to the storage stage and
    // not to this one.
    EXPECT_EQ(CountLines(job, u"ERROR: System error (Code: 2):"_s), 1);
    EXPECT_EQ(CountLines(job, u"Retry after"_s), 0);
}

TEST_F(FileOperationTest, ZeroByteFileCopiesWithProgressZero) {
    WriteFileBytes(Src(u"empty"_s), QByteArray());
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFile, Src(u"empty"_s), Store(u"empty"_s), 0, true),
              orSuccess);
    EXPECT_TRUE(QFile::exists(Store(u"empty"_s)));
    EXPECT_EQ(QFileInfo(Store(u"empty"_s)).size(), 0);
    // A successful copy of an empty file leaves 0 and not 100, so the progress cannot serve as a
    // sign of success. The result code does that.
    EXPECT_EQ(job.Run.FileOperationProgress, 0);
}

// The canceller acts only once the storage side of the copy published progress, so this also shows
// progress during a copy. A target that existed keeps its previous content; a new one is removed.
TEST_F(FileOperationTest, CancelDuringALongCopyKeepsThePreviousTargetAndLeavesNoPartialFile) {
    struct Case {
        TFileOperationType type;
        bool targetExists;
    };
    const Case cases[] = {
        {atCopyFromLocalToRemoteFile, true},
        {atCopyFromLocalToRemoteFileThroughTempFolder, true},
        {atCopyFromLocalToRemoteFileThroughTempFolder, false},
        {atCopyFromRemoteToLocalFile, true},
        {atCopyFromRemoteToLocalFile, false},
    };
    // A temporary copy on the storage's own file system is moved into place, which no cancel stops
    // half-way: the copies through the temporary folder make it on another file system.
    QTemporaryDir otherVolume(u"/dev/shm/morvane-test-XXXXXX"_s);
    // /dev/shm may be absent or share the store's file system. The cases through the temporary
    // folder are then left out, since a mere move would leave nothing to cancel.
    const bool otherVolumeUsable =
        otherVolume.isValid() && DeviceOf(otherVolume.path()) != DeviceOf(Store({}));
    const QString big = Src(u"big.bin"_s);
    {
        // Allocated rather than sparse: a copy skips holes and would be over before the cancel.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 512 MiB, so that the copy lasts long enough to be interrupted. posix_fallocate returns
        // the error number itself, hence the comparison with 0.
        ASSERT_EQ(::posix_fallocate(file.handle(), 0, off_t(512) << 20), 0);
    }
    for (const Case& c : cases) {
        // Packs the case into one number: the tens and above are the action type, the last digit
        // tells whether the target existed.
        SCOPED_TRACE(int(c.type) * 10 + int(c.targetExists));
        const bool throughTemp = c.type == atCopyFromLocalToRemoteFileThroughTempFolder;
        if (throughTemp && !otherVolumeUsable) {
            std::cerr << "no second file system for the temporary folder: case left out\n";
            continue;
        }
        job.JobOptions.General.PathForTempFiles = throughTemp ? otherVolume.path() : HomePath(u"tmp"_s);
        // SetUp made the Docs subfolder in tmp alone, so the other volume needs its own.
        QDir().mkpath(job.JobOptions.General.PathForTempFiles + u"/Docs"_s);
        // The listing at the end of each case must match exactly, so files of the previous case
        // have to go.
        QDir(Store(QString())).removeRecursively();
        QDir().mkpath(Store(QString()));
        const bool toStorage = c.type != atCopyFromRemoteToLocalFile;
        // When copying back, the target plays the local side but still lies in the store folder.
        // One listing then covers the target and any partial file in both directions.
        const QString target = toStorage ? Store(u"big.bin"_s) : Store(u"restored.bin"_s);
        const QString source = toStorage ? big : Store(u"big.bin"_s);
        if (!toStorage) {
            ASSERT_TRUE(QFile::copy(big, source));
        }
        if (c.targetExists)
            WriteFileBytes(target, "previous");
        // A copy through the temporary folder publishes the plain copy type once it reaches the
        // storage stage. Waiting for that type keeps the cancel out of the first stage, where a
        // failure would be reported as local.
        const TFileOperationType storageSide = toStorage ? atCopyFromLocalToRemoteFile : c.type;
        job.Run.LastResult.Log.clear();
        job.Run.LastResult.ErrorsCount = 0;
        std::atomic<bool> done{false};
        std::thread canceller([&] {
            // The done flag lets the thread end if the copy finishes before any progress is seen.
            // Without it the join below could wait forever.
            while (!done && (job.Run.FileOperationType.load() != storageSide ||
                             job.Run.FileOperationProgress.load() == 0))
                std::this_thread::yield();
            job.Run.CancelFileOperation = -1;
        });
        // The two calls differ in argument order because the local path always comes third: it is
        // the source on the way to the storage and the target on the way back.
        const TOperationResult result = toStorage ? FileOperation(job, c.type, source, target, 2, true)
                                                  : FileOperation(job, c.type, target, source, 2, true);
        done = true;
        canceller.join();
        EXPECT_EQ(result, orERROR_RemoteAccess);
        // Code 125 is ECANCELED on Linux. A cancel counts as one ordinary error but uses none of
        // the two retries.
        EXPECT_EQ(CountLines(job, u"ERROR: System error (Code: 125):"_s), 1);
        EXPECT_EQ(CountLines(job, u"Retry after"_s), 0);
        EXPECT_EQ(job.Run.LastResult.ErrorsCount, 1);
        QStringList expected;
        if (!toStorage)
            expected << u"big.bin"_s;
        if (c.targetExists) {
            EXPECT_EQ(ReadFileBytes(target), "previous");
            expected << QFileInfo(target).fileName();
        }
        expected.sort();
        // Hidden files are listed too, so a partial copy under a dot name would show. When copying
        // back over an existing target, for example, exactly big.bin and restored.bin must remain.
        EXPECT_EQ(QDir(Store(QString())).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        EXPECT_TRUE(QDir(job.JobOptions.General.PathForTempFiles + u"/Docs"_s).isEmpty());
        // The operation takes the request back to 0, otherwise the next case would start already
        // cancelled.
        EXPECT_EQ(job.Run.CancelFileOperation, 0);
    }
}

TEST_F(FileOperationTest, FolderActionsOnTheStorage) {
    // Creating a nested folder, then removing it while empty.
    EXPECT_EQ(FileOperation(job, atCreateRemoteFolder, QString(), Store(u"a/b/c"_s), 0, true), orSuccess);
    EXPECT_TRUE(QFileInfo(Store(u"a/b/c"_s)).isDir());
    // Creating a folder that already exists counts as success.
    EXPECT_EQ(FileOperation(job, atCreateRemoteFolder, QString(), Store(u"a/b/c"_s), 0, true), orSuccess);
    EXPECT_EQ(FileOperation(job, atRemoveRemoteEmptyFolder, QString(), Store(u"a/b/c"_s), 0, true),
              orSuccess);
    EXPECT_FALSE(QFile::exists(Store(u"a/b/c"_s)));

    // A missing folder counts as removed.
    job.Run.LastResult.Log.clear();
    EXPECT_EQ(FileOperation(job, atRemoveRemoteEmptyFolder, QString(), Store(u"none"_s), 0, true), orSuccess);
    EXPECT_EQ(FileOperation(job, atRemoveRemoteNotEmptyFolder, QString(), Store(u"none"_s), 0, true),
              orSuccess);
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 0);

    // A full folder with a read-only file inside a read-only folder goes entirely.
    QDir().mkpath(Store(u"full/sub"_s));
    WriteFileBytes(Store(u"full/sub/f.txt"_s), "f");
    MakeReadOnly(Store(u"full/sub/f.txt"_s));
    // Deleting an entry needs write permission on the folder that holds it, so the removal must
    // change the mode of sub as well as deal with the file. The mode is set last because the file
    // could not be created afterwards.
    QFile::setPermissions(Store(u"full/sub"_s), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(FileOperation(job, atRemoveRemoteNotEmptyFolder, QString(), Store(u"full"_s), 0, true),
              orSuccess);
    EXPECT_FALSE(QFile::exists(Store(u"full"_s)));

    // Renaming onto an existing folder fails without touching either.
    QDir().mkpath(Store(u"old/x"_s));
    QDir().mkpath(Store(u"taken"_s));
    job.Run.LastResult.Log.clear();
    // In a rename the third argument is the new path and the fourth the existing one.
    EXPECT_EQ(FileOperation(job, atRenameRemoteFolder, Store(u"taken"_s), Store(u"old"_s), 0, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(LogTexts(job), (QStringList{u"Renaming the directory: "_s + Store(u"old"_s),
                                          u"ERROR: The specified directory already exists"_s}));
    // The source is still in place after the refused rename, and its subfolder x moves along with
    // it.
    EXPECT_EQ(FileOperation(job, atRenameRemoteFolder, Store(u"new"_s), Store(u"old"_s), 0, true), orSuccess);
    EXPECT_TRUE(QFileInfo(Store(u"new/x"_s)).isDir());
}

TEST_F(FileOperationTest, FileRemovalAndRename) {
    WriteFileBytes(Store(u"a.txt"_s), "a");
    WriteFileBytes(Store(u"b.txt"_s), "b");
    job.Run.LastResult.Log.clear();
    // A plain POSIX rename would silently replace b.txt. The operation refuses instead, and both
    // files keep their content.
    EXPECT_EQ(FileOperation(job, atRenameRemoteFile, Store(u"b.txt"_s), Store(u"a.txt"_s), 0, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(CountLines(job, u"ERROR: The specified file already exists"_s), 1);
    EXPECT_EQ(ReadFileBytes(Store(u"b.txt"_s)), "b");
    EXPECT_EQ(FileOperation(job, atRenameRemoteFile, Store(u"c.txt"_s), Store(u"a.txt"_s), 0, true),
              orSuccess);
    EXPECT_EQ(ReadFileBytes(Store(u"c.txt"_s)), "a");

    MakeReadOnly(Store(u"c.txt"_s));
    job.Run.LastResult.Log.clear();
    EXPECT_EQ(FileOperation(job, atRemoveRemoteFile, QString(), Store(u"c.txt"_s), 0, true), orSuccess);
    // The attribute has its own line, logged before the removal.
    EXPECT_EQ(LogTexts(job), (QStringList{u"Removing the read-only attribute: "_s + Store(u"c.txt"_s),
                                          u"Removing the file: "_s + Store(u"c.txt"_s)}));
    EXPECT_FALSE(QFile::exists(Store(u"c.txt"_s)));
}

TEST_F(FileOperationTest, NoActionTypesSucceedWithoutLogging) {
    for (const TFileOperationType type : {atNone, atNone_WaitingForReconnection}) {
        EXPECT_EQ(FileOperation(job, type, QString(), Store(u"x"_s), 0, true), orSuccess);
        // The type is published even though there is nothing to do, so a watcher of job.Run sees
        // these states too.
        EXPECT_EQ(job.Run.FileOperationType, type);
    }
    EXPECT_TRUE(job.Run.LastResult.Log.isEmpty());
}

TEST_F(FileOperationTest, UnbufferedCopyMatchesTheSource) {
    job.JobOptions.Processing.DontUseBufferingForCopyOperations = true;
    QByteArray content;
    // The size is 3,145,851 bytes, 123 more than a multiple of 512, so the copy ends with a
    // partial block. A tail that was cut or padded would fail the comparison.
    for (int i = 0; i < 3 * 1024 * 1024 + 123; ++i)
        content.append(static_cast<char>(i * 7));
    WriteFileBytes(Src(u"odd.bin"_s), content);
    EXPECT_EQ(
        FileOperation(job, atCopyFromLocalToRemoteFile, Src(u"odd.bin"_s), Store(u"odd.bin"_s), 0, true),
        orSuccess);
    EXPECT_EQ(ReadFileBytes(Store(u"odd.bin"_s)), content);
    EXPECT_EQ(job.Run.FileOperationProgress, 100);
}

// Every action on a folder deeper than the system's path limit, with names of the longest length.
TEST_F(FileOperationTest, PathsBeyondTheSystemLimitWorkForEveryAction) {
    // NAME_MAX counts bytes, and this letter takes one byte in UTF-8, so the name has exactly the
    // longest allowed length.
    const QString longName(NAME_MAX, u'n');
    QString deep = Store(QString());
    // Each round adds 201 bytes: a name of 200, within NAME_MAX, and a slash. The length is
    // measured in UTF-8 because PATH_MAX is a limit on bytes, and the extra 200 puts the folder
    // itself clearly past it.
    while (deep.toUtf8().size() <= PATH_MAX + 200)
        deep += QString(200, u'd') + u'/';
    deep += u"leaf"_s;
    const QString file = deep + u'/' + longName;
    WriteFileBytes(Src(u"a.txt"_s), "deep");

    EXPECT_EQ(FileOperation(job, atCreateRemoteFolder, QString(), deep, 0, true), orSuccess);
    EXPECT_EQ(FileOperation(job, atCopyFromLocalToRemoteFile, Src(u"a.txt"_s), file, 0, true), orSuccess);
    // A file renamed onto itself is refused: the one error this test expects.
    EXPECT_EQ(FileOperation(job, atRenameRemoteFile, file, file, 0, true), orERROR_RemoteAccess);
    const QString renamed = deep + u"/renamed"_s;
    EXPECT_EQ(FileOperation(job, atRenameRemoteFile, renamed, file, 0, true), orSuccess);
    // Copying back to a short path lets the content be checked with ordinary file calls, which
    // could not open the deep one.
    EXPECT_EQ(FileOperation(job, atCopyFromRemoteToLocalFile, Src(u"back.txt"_s), renamed, 0, true),
              orSuccess);
    EXPECT_EQ(ReadFileBytes(Src(u"back.txt"_s)), "deep");
    EXPECT_EQ(FileOperation(job, atRenameRemoteFolder, deep + u"2"_s, deep, 0, true), orSuccess);
    EXPECT_EQ(FileOperation(job, atRemoveRemoteFile, QString(), deep + u"2/renamed"_s, 0, true), orSuccess);
    EXPECT_EQ(FileOperation(job, atRemoveRemoteEmptyFolder, QString(), deep + u"2"_s, 0, true), orSuccess);
    TLocalEntry entry;
    // QFile::exists would answer false for any path this long, whether the folder was there or
    // not, so the check goes through LocalStat.
    LocalStat(deep + u"2"_s, entry);
    EXPECT_FALSE(entry.Exists);
    // The path given is short, but the tree below it runs past the limit, so the removal has to
    // cope with that on its way down.
    EXPECT_EQ(FileOperation(job, atRemoveRemoteNotEmptyFolder, QString(), Store(QString(200, u'd')), 0, true),
              orSuccess);
    EXPECT_FALSE(QFile::exists(Store(QString(200, u'd'))));
    EXPECT_EQ(job.Run.LastResult.ErrorsCount, 1);
}

// The wait before a retry is shown as such, with the moment of the next attempt, and a cancel ends it
// at once, by the flag or by the run turning to cancelling. A run that was cancelling already (its
// closing steps) keeps its retries.
TEST_F(FileOperationTest, ACancelEndsTheWaitBeforeARetry) {
    // Long enough that the wait cannot run out before the cancel arrives, so one error line proves
    // that the cancel ended it.
    job.JobOptions.Processing.IfDestinationNotAvailable_Wait_Sec = 60;
    for (const bool byFlag : {true, false}) {
        SCOPED_TRACE(byFlag);
        job.Run.LastResult.Log.clear();
        // The second pass leaves the run cancelling, and the wait heeds a change to that state, so
        // each pass must start from running.
        job.Run.Status = jsRunning;
        // The thread writes these two and the test reads them after the join, so they need no
        // lock.
        bool sawWait = false;
        QDateTime deadline;
        std::thread canceller([&] {
            // Bounds the watching to 20 seconds, so a wait that never shows fails the test through
            // sawWait and does not hang it.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (job.Run.FileOperationType.load() != atNone_WaitingForReconnection &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawWait = job.Run.FileOperationType.load() == atNone_WaitingForReconnection;
            // Read before the cancel, because the deadline is invalid again once the wait has
            // ended.
            deadline = job.Run.RetryDeadline();
            if (byFlag)
                job.Run.CancelFileOperation = -1;
            else
                job.Run.Status = jsCancelling;
        });
        const QDateTime start = CurrentDateTime();
        const TOperationResult result =
            FileOperation(job, atRemoveRemoteFile, QString(), Store(u"missing.txt"_s), 5, true);
        canceller.join();
        EXPECT_EQ(result, orERROR_RemoteAccess);
        EXPECT_TRUE(sawWait);
        // The deadline should lie 60 seconds after the first failure, which follows the start
        // almost at once. The 5 seconds allow for a slow machine.
        EXPECT_NEAR(start.msecsTo(deadline) / 1000.0, 60, 5);
        EXPECT_EQ(CountLines(job, u"ERROR:"_s), 1); // no attempt after the cancelled wait
        EXPECT_EQ(CountLines(job, u"Retry after 60 seconds."_s), 1);
        EXPECT_FALSE(job.Run.RetryDeadline().isValid());
        // After the wait the published type goes back from waiting to the action itself.
        EXPECT_EQ(job.Run.FileOperationType, atRemoveRemoteFile);
    }

    // With no wait the retries follow at once. The run is cancelling before the call and not
    // turned so during it, so both retries take place: 1 + 2 = 3 error lines.
    job.JobOptions.Processing.IfDestinationNotAvailable_Wait_Sec = 0;
    job.Run.Status = jsCancelling;
    job.Run.LastResult.Log.clear();
    EXPECT_EQ(FileOperation(job, atRemoveRemoteFile, QString(), Store(u"missing.txt"_s), 2, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(CountLines(job, u"ERROR:"_s), 3);
}

} // namespace
} // namespace morvane
