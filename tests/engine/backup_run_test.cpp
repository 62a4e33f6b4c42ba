#include "engine/backup_fixture.h"
#include "engine/backup_run.h"
#include "engine/restore_run.h"
#include "engine/scripted_restore_dialogs.h"
#include "fixtures/thread_refusal.h"
#include "formats/encryptor.h"
#include "formats/events_log.h"
#include "i18n/catalogue_loader.h"
#include "jobs/job_file.h"
#include "jobs/run_log.h"
#include "options/options.h"
#include "platform/paths.h"
#include "platform/program_state.h"
#include "storage/storage_faults.h"
#include "storage/storage_helpers.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::ReadFileBytes;
using testing::StoredFiles;
using testing::WriteFileBytes;

QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

const QString FirstFull = u"2024-03-05 21;30;00 (Full)"_s;
const QString SecondDay = u"2024-03-06 21;30;00"_s;

class BackupRunTest : public testing::BackupTest {
protected:
    TBackupChainState StoredChain() const {
        TJob_FilesAndFolders reader(job->JobName);
        TBackupChainState chain;
        reader.LoadRemoteJobFile(JobFolder() + u".bmj"_s, false, chain);
        return chain;
    }
    // The example job: a folder source with a.txt and Tax/2023.pdf, and a single-file source.
    void MakeExampleJob() {
        WriteSource(u"Documents/a.txt"_s, "a");
        WriteSource(u"Documents/Tax/2023.pdf"_s, "pdf");
        WriteSource(u"notes.txt"_s, "notes");
        job->Specific.Sources.List = {Source(u"Documents/*"_s), Source(u"notes.txt"_s)};
    }
};

TEST_F(BackupRunTest, ExampleJobWritesTheLayoutAndListsOfAFullThenAnIncrementalRun) {
    MakeExampleJob();
    RunBackup();
    EXPECT_EQ(job->Run.Status, jsNone);
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogText().toStdString();
    EXPECT_FALSE(job->Run.LastResult.Cancelled);
    EXPECT_EQ(Subfolders(), QStringList{FirstFull});
    // Entries come in the order the file system lists them.
    EXPECT_EQ(Sorted(ListFile(FirstFull, u"_rf.qkl"_s)),
              (QStringList{u"Documents/Tax/2023.pdf"_s, u"Documents/a.txt"_s, u"notes.txt"_s}));
    EXPECT_EQ(ListFile(FirstFull, u"_rd.qkl"_s), (QStringList{u"Documents"_s, u"Documents/Tax"_s}));
    EXPECT_EQ(ReadFileBytes(JobFolder() + u'/' + FirstFull + u"/_rrf.qkl"_s), "\xEF\xBB\xBF");
    EXPECT_EQ(ReadFileBytes(JobFolder() + u'/' + FirstFull + u"/_rrd.qkl"_s), "\xEF\xBB\xBF");
    EXPECT_EQ(StoredFiles(JobFolder() + u'/' + FirstFull),
              (QMap<QString, QByteArray>{{u"Documents/a.txt"_s, "a"},
                                         {u"Documents/Tax/2023.pdf"_s, "pdf"},
                                         {u"notes.txt"_s, "notes"}}));
    EXPECT_FALSE(QFileInfo::exists(JobFolder() + u"/_startflag.qkl"_s));
    EXPECT_EQ(MainBackupList(), (QStringList{u"Incremental)"_s, FirstFull}));

    WriteSource(u"Documents/a.txt"_s, "a, edited", 60);
    RemoveSource(u"Documents/Tax/2023.pdf"_s);
    RunBackup();
    const QString second = SecondDay + u" (Incremental)"_s;
    EXPECT_EQ(Subfolders(), (QStringList{FirstFull, second}));
    EXPECT_EQ(ListFile(second, u"_rf.qkl"_s), QStringList{u"Documents/a.txt"_s});
    EXPECT_EQ(ListFile(second, u"_rd.qkl"_s), QStringList{});
    EXPECT_EQ(ListFile(second, u"_rrf.qkl"_s), QStringList{u"Documents/Tax/2023.pdf"_s});
    EXPECT_EQ(ListFile(second, u"_rrd.qkl"_s), QStringList{});
    EXPECT_EQ(StoredFiles(JobFolder() + u'/' + second),
              (QMap<QString, QByteArray>{{u"Documents/a.txt"_s, "a, edited"}}));
    EXPECT_EQ(MainBackupList(), (QStringList{u"Incremental)"_s, FirstFull, second}));
    EXPECT_TRUE(QFileInfo::exists(Dest(u"Docs.bmj"_s)));
}

TEST_F(BackupRunTest, RunWithoutChangesCopiesNothingButRecordsItself) {
    MakeExampleJob();
    RunBackup();
    TakeEventTexts();
    RunBackup();
    const QString second = SecondDay + u" (Incremental)"_s;
    EXPECT_EQ(ListFile(second, u"_rf.qkl"_s), QStringList{});
    EXPECT_TRUE(StoredFiles(JobFolder() + u'/' + second).isEmpty());
    const QStringList events = TakeEventTexts();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), u"Backup job \"Docs\" is finished. Files copied: 0."_s);
    EXPECT_EQ(job->LogList.size(), 2);
    EXPECT_TRUE(job->BackupHistory.last().endsWith(u": Backup job is finished."_s));
}

TEST_F(BackupRunTest, ClosingTextCountsFilesAndSize) {
    WriteSource(u"Documents/big.bin"_s, QByteArray(1536, 'x'));
    job->Specific.Sources.List = {Source(u"Documents/*"_s)};
    RunBackup();
    // The size is that of the user's files: the run's own lists, job copy and flags are left out.
    EXPECT_EQ(TakeEventTexts().last(),
              u"Backup job \"Docs\" is finished. Files copied: 1. Total size of the files: "_s +
                  SizeText(1536));
    WriteSource(u"Documents/small.bin"_s, QByteArray(512, 'y'));
    RunBackup();
    EXPECT_EQ(TakeEventTexts().last(),
              u"Backup job \"Docs\" is finished. Files copied: 1. Total size of the files: "_s +
                  SizeText(512));
}

TEST_F(BackupRunTest, FullCopyAfterTheGivenNumberOfIncrements) {
    MakeExampleJob();
    job->Specific.Backup.PerformFullBackup_EveryCopies = 2;
    for (int run = 0; run < 4; ++run)
        RunBackup();
    const QStringList list = MainBackupList();
    ASSERT_EQ(list.size(), 5);
    EXPECT_TRUE(list[1].endsWith(u"(Full)"_s));
    EXPECT_TRUE(list[2].endsWith(u"(Incremental)"_s));
    EXPECT_TRUE(list[3].endsWith(u"(Incremental)"_s));
    EXPECT_TRUE(list[4].endsWith(u"(Full)"_s));
    EXPECT_TRUE(LogText().contains(
        u"The number of incremental copies (2) has reached the specified value (2). We need to perform a full backup."_s));
    EXPECT_EQ(StoredFiles(JobFolder() + u'/' + list[4]).size(), 3); // a full copy holds everything again
}

TEST_F(BackupRunTest, PruningKeepsTheNewestFullCopiesAndTheirIncrements) {
    MakeExampleJob();
    job->Specific.Backup.PerformFullBackup_EveryCopies = 1;
    job->Specific.Backup.NumberFullCopiesToKeep = 2;
    for (int run = 0; run < 5; ++run) // Full A, Inc, Full B, Inc, Full C
        RunBackup();
    const QStringList list = MainBackupList();
    ASSERT_EQ(list.size(), 4) << list.join(u", "_s).toStdString();
    EXPECT_TRUE(list[1].endsWith(u"(Full)"_s));
    EXPECT_TRUE(list[2].endsWith(u"(Incremental)"_s));
    EXPECT_TRUE(list[3].endsWith(u"(Full)"_s));
    EXPECT_EQ(Subfolders(), list.mid(1));
}

// The job's copy is written in the temporary folder and then stored. When writing it fails (here: a
// copy already there is replaced through a passing name longer than a name may be), the older copy must
// not go up in its place: the run ends with an error before it stores or prunes anything, and every
// run that ends without one is named by the stored copy.
TEST_F(BackupRunTest, AJobCopyThatCannotBeWrittenEndsTheRunBeforeAnythingIsStored) {
    const struct {
        TBackupType type;
        bool pruneBefore;
    } cases[] = {{btInc, false}, {btFull, false}, {btFull, true}, {btSync, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type) * 10 + int(c.pruneBefore));
        // "<name>.bmj" fits in a name of 255 bytes, "<name>.bmj.XXXXXX" does not.
        job = std::make_unique<TJob_FilesAndFolders>(QString(247, u'j') + QString::number(&c - cases));
        job->Settings.DestinationPath = Dest();
        job->Specific.Sources.List = {Source(u"Docs/*"_s)};
        job->Specific.Backup.BackupType = c.type;
        job->Specific.Backup.PerformFullBackup_EveryCopies = 1;
        job->Specific.Backup.NumberFullCopiesToKeep = c.type == btFull ? 1 : 0;
        job->Specific.Backup.RemoveOldBackupsBeforeStartingNewBackup = c.pruneBefore;
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            const QString file = u"f"_s + QString::number(run) + u".txt"_s;
            WriteSource(u"Docs/"_s + file, "content");
            const QByteArray storedBefore = ReadFileBytes(JobFolder() + u".bmj"_s);
            RunBackup();
            const TBackupChainState stored = StoredChain();
            if (job->Run.LastResult.ErrorsCount == 0 && !job->Run.LastResult.Cancelled) {
                EXPECT_TRUE(stored.PreviousLocalFilesList.contains(u"Docs/"_s + file))
                    << LogText().toStdString();
                EXPECT_NE(run, 2) << "the copy from the storage is in the way of the new one";
            } else {
                EXPECT_TRUE(LogText().contains(u"ERROR: Unable to write the file: "_s))
                    << LogText().toStdString();
                EXPECT_EQ(ReadFileBytes(JobFolder() + u".bmj"_s), storedBefore);
            }
            // Whatever the run did, every point the storage lists is there.
            for (const QString& point : stored.MainBackupList.mid(1)) {
                if (c.type != btSync) {
                    EXPECT_TRUE(QDir(JobFolder(point)).exists()) << point.toStdString();
                }
            }
        }
    }
}

TEST_F(BackupRunTest, MirrorFollowsDeletionsOfFilesAndFolders) {
    MakeExampleJob();
    job->Specific.Backup.BackupType = btSync;
    RunBackup();
    EXPECT_EQ(StoredFiles(JobFolder()).size(), 3);
    RemoveSource(u"Documents/Tax"_s);
    WriteSource(u"Documents/new.txt"_s, "new");
    RunBackup();
    EXPECT_EQ(StoredFiles(JobFolder()),
              (QMap<QString, QByteArray>{
                  {u"Documents/a.txt"_s, "a"}, {u"Documents/new.txt"_s, "new"}, {u"notes.txt"_s, "notes"}}));
    EXPECT_FALSE(QFileInfo::exists(JobFolder() + u"/Documents/Tax"_s));
    EXPECT_EQ(MainBackupList(), QStringList{u"Syncronization)"_s});
}

// A copy the user already deleted from the mirror (by hand, on the disk) counts as removed when its
// source is gone too: no error, no wait for the storage to bring it back.
TEST_F(BackupRunTest, MirrorCopiesAlreadyGoneCountAsRemoved) {
    MakeExampleJob();
    job->Specific.Backup.BackupType = btSync;
    RunBackup();
    ASSERT_EQ(StoredFiles(JobFolder()).size(), 3);
    ASSERT_TRUE(QFile::remove(JobFolder(u"Documents/a.txt"_s)));
    ASSERT_TRUE(QDir(JobFolder(u"Documents/Tax"_s)).removeRecursively());
    RemoveSource(u"Documents/a.txt"_s);
    RemoveSource(u"Documents/Tax"_s);
    GlobalOptions().Processing.IfDestinationNotAvailable_Retry_Times = 1;
    RunBackup();
    EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogText().toStdString();
    EXPECT_FALSE(LogText().contains(u"Retry after"_s)) << LogText().toStdString();
    EXPECT_EQ(StoredFiles(JobFolder()), (QMap<QString, QByteArray>{{u"notes.txt"_s, "notes"}}));
    EXPECT_EQ(MainBackupList(), QStringList{u"Syncronization)"_s});
}

TEST_F(BackupRunTest, ChangedBackupTypeStartsAgainFromNothing) {
    MakeExampleJob();
    job->Specific.Backup.BackupType = btSync;
    RunBackup();
    job->Specific.Backup.BackupType = btFull;
    RunBackup();
    EXPECT_TRUE(LogText().contains(
        u"WARNING: Backup type has been changed in the settings. Going to remove existing backup before to run this job."_s));
    EXPECT_EQ(job->Run.LastResult.WarningsCount, 1);
    const QStringList subfolders = Subfolders();
    ASSERT_EQ(subfolders.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(JobFolder() + u"/Documents"_s)); // the mirror is gone
    EXPECT_EQ(MainBackupList(), (QStringList{u"Full)"_s, subfolders[0]}));
    EXPECT_TRUE(TakeEventTexts().last().contains(u"is finished with warnings."_s));
}

TEST_F(BackupRunTest, FiltersSkipListAndExclusions) {
    job->Specific.Sources.FilterType = ftIncludeOnly;
    job->Specific.Sources.Extensions = u"jpg;png"_s;
    WriteSource(u"Pics/a.JPG"_s, "1");
    WriteSource(u"Pics/b.jpeg"_s, "2");
    WriteSource(u"Pics/README"_s, "3");
    WriteSource(u"Pics/pagefile.sys"_s, "4");
    WriteSource(u"Pics/node_modules/x.png"_s, "5");
    WriteSource(u"Pics/deep/node_modules/y.png"_s, "6");
    WriteSource(u"Pics/skipme/z.png"_s, "7");
    WriteSource(u"Pics/keep/w.png"_s, "8");
    // Exclusions match names exactly: these differ from the excluded ones in letter case only.
    WriteSource(u"Pics/Node_Modules/v.png"_s, "9");
    WriteSource(u"Pics/SkipMe/u.png"_s, "10");
    GlobalOptions().ExcludedDirs = {u"%anypath%/node_modules"_s, Source(u"Pics/skipme"_s)};
    job->Specific.Sources.List = {Source(u"Pics/*"_s)};
    RunBackup();
    const QString full = Subfolders().value(0);
    EXPECT_EQ(StoredFiles(JobFolder() + u'/' + full).keys(),
              (QStringList{u"Pics/Node_Modules/v.png"_s, u"Pics/SkipMe/u.png"_s, u"Pics/a.JPG"_s,
                           u"Pics/keep/w.png"_s}));
    EXPECT_FALSE(QFileInfo::exists(JobFolder() + u'/' + full + u"/Pics/node_modules"_s));
}

TEST_F(BackupRunTest, ExcludeFilterAndHiddenEntries) {
    job->Specific.Sources.FilterType = ftExclude;
    job->Specific.Sources.Extensions = u"tmp"_s;
    WriteSource(u"D/x.tmp"_s, "1");
    WriteSource(u"D/x.tmp.bak"_s, "2");
    WriteSource(u"D/.hidden/h.txt"_s, "3");
    WriteSource(u"D/.dotfile"_s, "4");
    GlobalOptions().Processing.SkipHiddenSystemFiles = true;
    job->Specific.Sources.List = {Source(u"D/*"_s)};
    RunBackup();
    EXPECT_EQ(StoredFiles(JobFolder() + u'/' + Subfolders().value(0)).keys(), QStringList{u"D/x.tmp.bak"_s});
}

// Links are never followed: each is stored as a small file holding its target and listed as a link.
// A pipe is skipped with a warning, never opened. A socket (every home has some) is skipped with a
// plain line: a warning on every run would teach to ignore warnings.
TEST_F(BackupRunTest, LinksAreStoredAsTheirTargetsAndSpecialFilesAreSkipped) {
    WriteSource(u"D/real.txt"_s, "real");
    WriteSource(u"Elsewhere/inside.txt"_s, "elsewhere");
    ASSERT_EQ(::symlink(QFile::encodeName(Source(u"D/real.txt"_s)).constData(),
                        QFile::encodeName(Source(u"D/link.txt"_s)).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(Source(u"Elsewhere"_s)).constData(),
                        QFile::encodeName(Source(u"D/linked-folder"_s)).constData()),
              0);
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(Source(u"D/dangling"_s)).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(Source(u"D/pipe"_s)).constData(), 0600), 0);
    ASSERT_EQ(::mknod(QFile::encodeName(Source(u"D/agent.socket"_s)).constData(), S_IFSOCK | 0600, 0), 0);
    job->Specific.Sources.List = {Source(u"D/*"_s)};
    RunBackup();
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogText().toStdString();
    EXPECT_EQ(job->Run.LastResult.WarningsCount, 1) << LogText().toStdString();
    EXPECT_TRUE(LogText().contains(u"WARNING: Skipped, not a regular file, folder or link: "_s +
                                   Source(u"D/pipe"_s)));
    const QString socketLine = u"Skipped, a socket: "_s + Source(u"D/agent.socket"_s);
    EXPECT_EQ(job->Run.LastResult.Log.filter(socketLine).size(), 1) << LogText().toStdString();
    EXPECT_FALSE(LogText().contains(u"WARNING: "_s + socketLine)) << LogText().toStdString();
    const QString point = Subfolders().value(0);
    EXPECT_EQ(StoredFiles(JobFolder(point)),
              (QMap<QString, QByteArray>{{u"D/real.txt"_s, "real"},
                                         {u"D/link.txt"_s, Source(u"D/real.txt"_s).toUtf8()},
                                         {u"D/linked-folder"_s, Source(u"Elsewhere"_s).toUtf8()},
                                         {u"D/dangling"_s, "/nonexistent/target"}}));
    EXPECT_EQ(Sorted(ListFile(point, u"_rf.qkl"_s)),
              Sorted({u"D/real.txt"_s, u"/l/D/link.txt"_s, u"/l/D/linked-folder"_s, u"/l/D/dangling"_s}));
}

TEST_F(BackupRunTest, MissingSourceWarnsAndTheOthersGoOn) {
    WriteSource(u"here.txt"_s, "here");
    job->Specific.Sources.List = {Source(u"gone/*"_s), Source(u"here.txt"_s), Source(u"gone.txt"_s)};
    RunBackup();
    EXPECT_EQ(job->Run.LastResult.WarningsCount, 2);
    EXPECT_TRUE(LogText().contains(u"WARNING: The source does not exist: "_s + Source(u"gone.txt"_s)));
    EXPECT_EQ(StoredFiles(JobFolder() + u'/' + Subfolders().value(0)).keys(), QStringList{u"here.txt"_s});
}

TEST_F(BackupRunTest, TemporaryFolderInsideASourceIsNotBackedUp) {
    GlobalOptions().General.PathForTempFiles = Source(u"D/tmp"_s);
    WriteSource(u"D/tmp/junk.txt"_s, "junk");
    WriteSource(u"D/doc.txt"_s, "doc");
    job->Specific.Sources.List = {Source(u"D/*"_s)};
    RunBackup();
    EXPECT_EQ(StoredFiles(JobFolder() + u'/' + Subfolders().value(0)).keys(), QStringList{u"D/doc.txt"_s});
}

// The temporary folder holds copies of the user's files and the job's storage copy with the share's
// password: a run works only in a folder of this user's that no one else may enter.
TEST_F(BackupRunTest, TheTemporaryFolderIsTheUsersOwnOrTheRunIsRefused) {
    enum class Before { Missing, OpenToOthers, LinkInItsPlace, OtherUsers };
    struct Case {
        const char* name;
        Before before;
        const char* refusal; // empty: the run goes on in a folder of mode 0700
    };
    const Case cases[] = {
        {"fresh", Before::Missing, ""},
        {"mode 0755", Before::OpenToOthers, ""},
        {"link", Before::LinkInItsPlace, "The temporary folder is a link or not a folder."},
        {"other user's", Before::OtherUsers, "The temporary folder belongs to another user."},
    };
    MakeExampleJob();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before == Before::OtherUsers && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] another user's folder: needs root to give one away\n";
            continue;
        }
        const QString temp = HomePath(u"shared/"_s + QString::fromLatin1(c.name));
        const QString elsewhere = HomePath(u"elsewhere/"_s + QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        const QByteArray native = QFile::encodeName(temp);
        ASSERT_TRUE(QDir().mkpath(HomePath(u"shared"_s)));
        if (c.before == Before::OpenToOthers || c.before == Before::OtherUsers) {
            ASSERT_TRUE(QDir().mkpath(temp));
            ASSERT_EQ(::chmod(native.constData(), 0755), 0);
        }
        if (c.before == Before::OtherUsers) {
            ASSERT_EQ(::chown(native.constData(), 12345, 12345), 0);
        }
        if (c.before == Before::LinkInItsPlace) {
            ASSERT_TRUE(QFile::link(elsewhere, temp));
        }
        GlobalOptions().General.PathForTempFiles = temp;
        RunBackup();
        if (*c.refusal == 0) {
            EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
            struct stat info {};
            ASSERT_EQ(::lstat(native.constData(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0700u);
        } else {
            EXPECT_TRUE(job->Run.LastResult.Cancelled);
            EXPECT_TRUE(LogText().contains(u"ERROR: "_s + QString::fromLatin1(c.refusal).chopped(1)))
                << LogText().toStdString();
            EXPECT_TRUE(LogText().contains(temp)) << LogText().toStdString();
            EXPECT_TRUE(QDir(elsewhere).isEmpty());
        }
    }
}

// A save killed before its rename leaves "<job>.bmj.XXXXXX" with the share's password in it; the next
// run of the job removes it (and only its own). The job's storage copy is written for its user alone.
TEST_F(BackupRunTest, ARunRemovesWhatAKilledSaveLeftAndWritesTheStorageCopyForItsUserAlone) {
    MakeExampleJob();
    const QString temp = HomePath(u"temp"_s);
    GlobalOptions().General.PathForTempFiles = temp;
    ASSERT_TRUE(QDir().mkpath(temp));
    const QString leftover = JoinPath(temp, job->JobName + u".bmj.aB12cD"_s);
    const QString othersLeftover = JoinPath(temp, u"Other.bmj.aB12cD"_s);
    const QString notASave = JoinPath(temp, job->JobName + u".bmj.notes.txt"_s);
    for (const QString& path : {leftover, othersLeftover, notASave})
        WriteFileBytes(path, "user and password");
    RunBackup();
    ASSERT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFileInfo::exists(othersLeftover));
    EXPECT_TRUE(QFileInfo::exists(notASave));

    const mode_t previous = ::umask(022);
    const QString image = JoinPath(temp, job->JobName + u".bmj"_s);
    ASSERT_TRUE(job->SaveRemoteJobFile(image, TBackupChainState()));
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(image).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A destination, log folder or configuration folder inside a source would be copied into the backup
// by every run, the backups of the runs before included. The scan leaves each one out with a log line,
// however its path is spelt.
TEST_F(BackupRunTest, TheProgramsOwnFoldersInsideASourceAreNeverBackedUp) {
    ASSERT_EQ(::symlink(QFile::encodeName(Source(u"D"_s)).constData(),
                        QFile::encodeName(HomePath(u"link-to-D"_s)).constData()),
              0);
    struct Case {
        const char* what;
        QString destination;
        QString logs;
        QString leftOut; // as the scan meets it
    };
    const Case cases[] = {
        {"the destination", Source(u"D/backups"_s), HomePath(u"logs"_s), Source(u"D/backups"_s)},
        {"the destination through a link", HomePath(u"link-to-D/backups"_s), HomePath(u"logs"_s),
         Source(u"D/backups"_s)},
        {"the log folder", Dest(), Source(u"D/logs"_s), Source(u"D/logs"_s)},
    };
    WriteSource(u"D/doc.txt"_s, "doc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(Source(u"D/backups"_s)));
        GlobalOptions().Logging.PathForLogFiles = c.logs;
        job = std::make_unique<TJob_FilesAndFolders>(u"Docs"_s);
        QFile::remove(CompletedBackupMarkPath(Program().ApplicationDirectory, job->JobName));
        job->Settings.DestinationPath = c.destination;
        job->Specific.Sources.List = {Source(u"D/*"_s)};
        for (int run = 0; run < 3; ++run) {
            RunBackup();
            ASSERT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
            EXPECT_TRUE(LogText().contains(
                u"Left out of the backup, a folder of this program or of the job's backups: "_s + c.leftOut))
                << LogText().toStdString();
        }
        const QMap<QString, QByteArray> stored = StoredFiles(JoinPath(c.destination, job->JobName));
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            EXPECT_TRUE(it.key().endsWith(u")/D/doc.txt"_s)) << it.key().toStdString();
        EXPECT_EQ(stored.size(), 1);
        ASSERT_TRUE(QDir(Source(u"D/backups"_s)).removeRecursively());
        ASSERT_TRUE(QDir(Source(u"D/logs"_s)).removeRecursively() || !QFileInfo::exists(Source(u"D/logs"_s)));
        ASSERT_TRUE(QDir(Dest()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Dest()));
    }
}

TEST_F(BackupRunTest, UnreachableStorageEndsCancelledWithoutTouchingIt) {
    MakeExampleJob();
    job->Settings.DestinationPath = HomePath(u"no/such/drive"_s);
    RunBackup();
    EXPECT_TRUE(job->Run.LastResult.Cancelled);
    EXPECT_EQ(job->Run.Status, jsNone);
    EXPECT_TRUE(job->BackupHistory.last().contains(u"Backup is cancelled. "_s));
    EXPECT_FALSE(QFileInfo::exists(HomePath(u"no"_s)));
}

// The disk of a job that has completed a backup is not mounted: its destination is the empty folder it
// is mounted on. Nothing is written there; a job that never completed one, or whose folder was made
// again after its backups were removed on purpose, starts a new chain.
TEST_F(BackupRunTest, AStorageThatIsNotThereIsNeverStartedAnew) {
    const QString missing = u"ERROR: The backup storage of this job is not there (is the disk connected?) "_s;
    struct Case {
        const char* what;
        bool completedBefore; // a completed run, then the disk went
        bool refusedBefore;   // and a run already found it gone
        bool folderMadeAgain; // the user made the job folder after removing the backups
        bool refused;
    };
    const Case cases[] = {
        {"completed before", true, false, false, true},
        {"completed before, refused once already", true, true, false, true},
        {"backups removed on purpose, folder made again", true, false, true, false},
        {"never completed", false, false, false, false},
    };
    MakeExampleJob();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        job = std::make_unique<TJob_FilesAndFolders>(u"Docs"_s);
        job->Settings.DestinationPath = Dest();
        job->Specific.Sources.List = {Source(u"Documents/*"_s)};
        QFile::remove(CompletedBackupMarkPath(Program().ApplicationDirectory, job->JobName));
        ASSERT_TRUE(QDir(Dest()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Dest()));
        if (c.completedBefore) {
            RunBackup();
            ASSERT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
            // Unmounted: the mount point is an empty folder again.
            ASSERT_TRUE(QDir(Dest()).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(Dest()));
        }
        if (c.refusedBefore) {
            RunBackup();
            ASSERT_TRUE(job->Run.LastResult.Cancelled);
        }
        if (c.folderMadeAgain) {
            ASSERT_TRUE(QDir().mkpath(JobFolder()));
        }
        RunBackup();
        EXPECT_EQ(job->Run.LastResult.Cancelled, c.refused) << LogText().toStdString();
        EXPECT_EQ(LogText().contains(missing + JobFolder()), c.refused);
        if (c.refused) {
            EXPECT_TRUE(QDir(Dest()).isEmpty());
            EXPECT_FALSE(LogText().contains(u"Target: full copy"_s));
        } else {
            EXPECT_TRUE(QFileInfo::exists(Dest(u"Docs.bmj"_s)));
        }
    }
}

// Under the pause policy the run waits for the disk; once it is back, the chain goes on where it was.
TEST_F(BackupRunTest, AStorageThatIsNotThereIsWaitedForUnderThePausePolicy) {
    MakeExampleJob();
    RunBackup();
    ASSERT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
    const QString away = HomePath(u"unmounted"_s);
    ASSERT_TRUE(QDir().rename(Dest(), away));
    ASSERT_TRUE(QDir().mkpath(Dest()));
    GlobalOptions().Processing.IfDestinationNotAvailable_Then = 1;
    StartAndWaitUntilPaused();
    ASSERT_EQ(job->Run.Status, jsPaused) << LogText().toStdString();
    EXPECT_TRUE(QDir(Dest()).isEmpty());
    ASSERT_TRUE(QDir(Dest()).removeRecursively());
    ASSERT_TRUE(QDir().rename(away, Dest()));
    Resume();
    job->WaitForWorker();
    EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
    EXPECT_EQ(MainBackupList().size(), 3) << MainBackupList().join(u" | "_s).toStdString();
    EXPECT_TRUE(MainBackupList().value(2).endsWith(u"(Incremental)"_s));
}

TEST_F(BackupRunTest, WithoutAThreadBackupAndRestoreEndWithAnErrorAndChangeNothing) {
    MakeExampleJob();
    RunBackup();
    const QString noThread =
        u"The system refused to start another thread. Close some programs and try again."_s;
    const QString out = HomePath(u"out"_s);
    ASSERT_TRUE(QDir().mkpath(out));
    {
        testing::ThreadRefusal refusal;
        StartBackup(*job, RunContext());
        EXPECT_EQ(job->Run.Status, jsNone);
        EXPECT_TRUE(job->Run.LastResult.Cancelled);
        EXPECT_EQ(job->Run.LastResult.ErrorsCount, 1);
        EXPECT_TRUE(TakeEventTexts().contains(u"Error occured in job \"Docs\": "_s + noThread));
        ASSERT_EQ(job->LogList.size(), 2);
        EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(RunLogFilePath(*job, job->LogList.last())))
                        .contains(u"ERROR: The backup could not start: "_s + noThread));

        testing::ScriptedRestoreDialogs dialogs;
        dialogs.outputFolder = out;
        dialogs.point = 0;
        StartRestore(*job, dialogs, RunContext());
        EXPECT_EQ(job->Run.Status, jsNone);
        EXPECT_EQ(dialogs.errors, QStringList{noThread});
    }
    EXPECT_EQ(Subfolders(), QStringList{FirstFull});
    EXPECT_TRUE(QDir(out).isEmpty());

    // Nothing of the refused starts is left over: the next runs go as usual.
    WriteSource(u"Documents/b.txt"_s, "b");
    RunBackup();
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogText().toStdString();
    EXPECT_EQ(Subfolders().size(), 2);
    testing::ScriptedRestoreDialogs dialogs;
    dialogs.outputFolder = out;
    dialogs.point = 1;
    StartRestore(*job, dialogs, RunContext());
    job->WaitForWorker();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
    EXPECT_EQ(testing::TreeContents(out).value(u"Documents/b.txt"_s), "b");
}

// Storage that refuses a copy: a file stands where the mirror's folder must go.
class RefusingStorageTest : public BackupRunTest {
protected:
    void SetUp() override {
        BackupRunTest::SetUp();
        MakeExampleJob();
        job->Specific.Backup.BackupType = btSync;
        ASSERT_TRUE(QDir().mkpath(JobFolder()));
        WriteFileBytes(JobFolder() + u"/Documents"_s, "in the way");
    }
    void MakeStorageAcceptAgain() {
        QFile::remove(JobFolder() + u"/Documents"_s);
        QDir().mkpath(JobFolder() + u"/Documents/Tax"_s);
    }
};

TEST_F(RefusingStorageTest, PausePolicyWaitsAndRepeatsTheFailedStepAfterResume) {
    GlobalOptions().Processing.IfDestinationNotAvailable_Then = 1;
    StartAndWaitUntilPaused();
    ASSERT_EQ(job->Run.Status, jsPaused) << LogText().toStdString();
    EXPECT_EQ(job->Run.FileOperationType, atNone_WaitingForReconnection);
    MakeStorageAcceptAgain();
    Resume();
    job->WaitForWorker();
    EXPECT_FALSE(job->Run.LastResult.Cancelled);
    EXPECT_EQ(StoredFiles(JobFolder()).size(), 3);
}

// The folder was "made" while something stood in its place; once the storage takes files again, the
// resumed run makes it for real before copying into it.
TEST_F(RefusingStorageTest, AFolderRefusedBeforeThePauseIsMadeAgainAfterResume) {
    GlobalOptions().Processing.IfDestinationNotAvailable_Then = 1;
    StartAndWaitUntilPaused();
    ASSERT_EQ(job->Run.Status, jsPaused) << LogText().toStdString();
    ASSERT_TRUE(QFile::remove(JobFolder() + u"/Documents"_s));
    Resume();
    for (int i = 0; i < 3000 && job->Run.Status == jsRunning; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(job->Run.Status, jsNone) << LogText().toStdString();
    EXPECT_FALSE(job->Run.LastResult.Cancelled);
    EXPECT_EQ(StoredFiles(JobFolder()).size(), 3);
}

TEST_F(RefusingStorageTest, CancelPolicyEndsTheRunAndTheNextRunStartsAfresh) {
    RunBackup();
    EXPECT_TRUE(job->Run.LastResult.Cancelled);
    EXPECT_TRUE(
        LogText().contains(u"The job will be cancelled because destination is not accepting the file."_s));
    EXPECT_TRUE(QFileInfo::exists(JobFolder() + u"/_startflag.qkl"_s));

    MakeStorageAcceptAgain();
    RunBackup();
    // The interrupted first mirror run is found: the storage is checked against the source, and the run
    // completes without a warning.
    EXPECT_TRUE(LogText().contains(
        u"The previous run was interrupted: the mirror was checked against the storage"_s));
    EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
    EXPECT_EQ(job->Run.LastResult.WarningsCount, 0) << LogText().toStdString();
    EXPECT_EQ(StoredFiles(JobFolder()).size(), 3);
}

TEST_F(RefusingStorageTest, UserCancelOfAPausedRunClosesIt) {
    GlobalOptions().Processing.IfDestinationNotAvailable_Then = 1;
    StartAndWaitUntilPaused();
    ASSERT_EQ(job->Run.Status, jsPaused);
    job->Cancel();
    job->WaitForWorker();
    EXPECT_EQ(job->Run.Status, jsNone);
    EXPECT_TRUE(job->Run.LastResult.Cancelled);
    EXPECT_TRUE(job->BackupHistory.last().endsWith(u": Backup is cancelled."_s));
}

// The run's closing files meet the same policy as its copies: a storage that refuses the list of
// permissions at the end makes a paused run wait for the user, and ends a run under the cancel policy.
TEST_F(BackupRunTest, AClosingFileRefusedAtTheEndIsWaitedForUnderThePausePolicy) {
    for (const int policy : {1, 0}) {
        SCOPED_TRACE(policy);
        MakeExampleJob();
        job->Specific.Backup.BackupType = btSync;
        GlobalOptions().Processing.IfDestinationNotAvailable_Then = policy;
        const QString refused = JobFolder() + u"/_rm.qkl"_s;
        ASSERT_TRUE(QDir().mkpath(refused + u"/in the way"_s));
        if (policy == 1) {
            StartAndWaitUntilPaused();
            ASSERT_EQ(job->Run.Status, jsPaused) << LogText().toStdString();
            EXPECT_EQ(job->Run.FileOperationType, atNone_WaitingForReconnection);
            EXPECT_EQ(StoredFiles(JobFolder()).size(), 3) << "every source file is stored before the lists";
            ASSERT_TRUE(QDir(refused).removeRecursively());
            Resume();
            job->WaitForWorker();
            EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
            EXPECT_TRUE(QFileInfo(refused).isFile());
            EXPECT_FALSE(QFileInfo::exists(JobFolder() + u"/_startflag.qkl"_s));
        } else {
            RunBackup();
            EXPECT_TRUE(job->Run.LastResult.Cancelled);
            EXPECT_TRUE(QFileInfo::exists(JobFolder() + u"/_startflag.qkl"_s));
            ASSERT_TRUE(QDir(refused).removeRecursively());
            RunBackup();
            EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
        }
        ASSERT_TRUE(QDir(Dest()).removeRecursively() && QDir().mkpath(Dest()));
    }
}

// The run's flag goes to the storage before any source file, even while the user holds the run; a
// storage that refuses it meets the policy as at a source file: the run waits for the user, or ends
// with the reason.
TEST_F(BackupRunTest, AStartFlagRefusedMeetsTheStoragePolicy) {
    for (const int policy : {1, 0}) {
        SCOPED_TRACE(policy);
        MakeExampleJob();
        job->Specific.Backup.BackupType = btFull;
        GlobalOptions().Processing.IfDestinationNotAvailable_Then = policy;
        // A first run's copies: the storage copy of the job and the flag looked for, the owner file
        // stored, then the flag.
        qputenv("MORVANE_FAULT", "copy:4:ENOSPC");
        ReloadStorageFaults();
        if (policy == 1) {
            StartAndWaitUntilPaused();
            ASSERT_EQ(job->Run.Status, jsPaused) << LogText().toStdString();
            EXPECT_EQ(job->Run.FileOperationType, atNone_WaitingForReconnection);
            EXPECT_TRUE(StoredFiles(JobFolder()).isEmpty()) << "no source file before the flag";
            Resume();
            job->WaitForWorker();
            EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
            EXPECT_EQ(StoredFiles(JobFolder()).size(), 3);
        } else {
            RunBackup();
            EXPECT_TRUE(job->Run.LastResult.Cancelled);
            EXPECT_TRUE(LogText().contains(
                u"The job will be cancelled because destination is not accepting the file."_s))
                << LogText().toStdString();
        }
        qunsetenv("MORVANE_FAULT");
        ReloadStorageFaults();
        ASSERT_TRUE(QDir(Dest()).removeRecursively() && QDir().mkpath(Dest()));
    }
}

TEST_F(BackupRunTest, InterruptedFullRunIsSetAsideOrRemoved) {
    MakeExampleJob();
    job->Specific.Backup.BackupType = btFull;
    RunBackup();
    // Leave the storage as a run that died half-way leaves it.
    const QString broken = u"2024-03-06 10;00;00 (Full)"_s;
    ASSERT_TRUE(QDir().mkpath(JobFolder() + u'/' + broken));
    WriteFileBytes(JobFolder() + u"/_startflag.qkl"_s, "\xEF\xBB\xBF" + broken.toUtf8() + "\r\n");
    GlobalOptions().Processing.RemovePreviousBackupIfCancelled = false;
    RunBackup();
    EXPECT_TRUE(QFileInfo(JobFolder() + u'/' + broken + u" CANCELED"_s).isDir());
    EXPECT_EQ(job->Run.LastResult.WarningsCount, 1);

    ASSERT_TRUE(QDir().mkpath(JobFolder() + u'/' + broken));
    WriteFileBytes(JobFolder() + u"/_startflag.qkl"_s, "\xEF\xBB\xBF" + broken.toUtf8() + "\r\n");
    GlobalOptions().Processing.RemovePreviousBackupIfCancelled = true;
    RunBackup();
    EXPECT_FALSE(QFileInfo::exists(JobFolder() + u'/' + broken));
    EXPECT_TRUE(LogText().contains(u"We have to remove the previous backup."_s));
    EXPECT_FALSE(job->Run.LastResult.Cancelled);
}

TEST_F(BackupRunTest, HostileNamesOnTheStorageAreNeverFollowed) {
    MakeExampleJob();
    job->Specific.Backup.BackupType = btFull;
    RunBackup();
    WriteFileBytes(HomePath(u"victim.txt"_s), "must survive");
    WriteFileBytes(JobFolder() + u"/_startflag.qkl"_s, "\xEF\xBB\xBF../../victim.txt\r\n");
    GlobalOptions().Processing.RemovePreviousBackupIfCancelled = true;
    RunBackup();
    EXPECT_TRUE(job->Run.LastResult.Cancelled);
    EXPECT_GE(job->Run.LastResult.ErrorsCount, 1);
    EXPECT_EQ(ReadFileBytes(HomePath(u"victim.txt"_s)), "must survive");
}

TEST_F(BackupRunTest, RemoveDeletesTheBackupAndItsJobCopy) {
    MakeExampleJob();
    RunBackup();
    EXPECT_TRUE(RemoveBackups(*job, RunContext()));
    EXPECT_FALSE(QFileInfo::exists(JobFolder()));
    EXPECT_FALSE(QFileInfo::exists(JobFolder() + u".bmj"_s));
    EXPECT_FALSE(RemoveBackups(*job, RunContext())); // nothing left to remove
}

// Whether the storage was reached is decided on the connection's result, never on its text: no
// catalogue changes the decision, not even one whose "ERROR:" every local job folder begins with.
TEST_F(BackupRunTest, CatalogueOfTheJobNeverChangesWhetherTheStorageWasReached) {
    const std::optional<TTranslationTable> shipped =
        ParseTranslationFile(ReadFileBytes(QStringLiteral(MORVANE_SOURCE_DIR "/data/transl.dt")));
    ASSERT_TRUE(shipped.has_value());
    TTranslationTable misleading = *shipped;
    const qsizetype errorRow = misleading[0].indexOf(u"ERROR:"_s);
    ASSERT_GE(errorRow, 0);
    misleading[1][errorRow] = u"/"_s;
    struct Case {
        const char* name;
        int language;
        TTranslationTable table;
        QString errorMark;
    };
    const Case cases[] = {
        {"English", 0, *shipped, u"ERROR:"_s},
        {"German", 1, *shipped, u"FEHLER:"_s},
        {"German, error mark a path prefix", 1, misleading, u"/"_s},
    };
    MakeExampleJob();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalOptions().Language.iLanguage = c.language;
        GlobalOptions().Language.Translations = c.table;

        job->Settings.DestinationPath = HomePath(u"no/such/drive"_s);
        RunBackup();
        EXPECT_TRUE(job->Run.LastResult.Cancelled);
        EXPECT_EQ(job->Run.LastResult.ErrorsCount, 1);
        EXPECT_TRUE(LogText().contains(u": "_s + c.errorMark + u' ')) << LogText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(HomePath(u"no"_s)));

        job->Settings.DestinationPath = Dest();
        RunBackup();
        EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
        EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0);
        EXPECT_EQ(ReadFileBytes(JobFolder(Subfolders().value(0) + u"/Documents/a.txt"_s)), "a");

        EXPECT_TRUE(RemoveBackups(*job, RunContext()));
        EXPECT_FALSE(QFileInfo::exists(JobFolder()));
        job->Settings.DestinationPath = HomePath(u"no/such/drive"_s);
        EXPECT_FALSE(RemoveBackups(*job, RunContext()));
        EXPECT_TRUE(TakePendingEvents().join(u'\n').contains(c.errorMark + u' '));
    }
}

} // namespace
} // namespace morvane
