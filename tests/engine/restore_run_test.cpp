// The restore on storage layouts written by hand, as a backup leaves them, with scripted dialogs.

#include "engine/backup_fixture.h"
#include "engine/backup_layout.h"
#include "engine/entry_metadata.h"
#include "engine/job_folder_owner.h"
#include "engine/restore_run.h"
#include "engine/scripted_restore_dialogs.h"
#include "formats/text_file.h"
#include "jobs/job_file.h"
#include "jobs/run_log.h"
#include "options/options.h"
#include "platform/file_metadata.h"
#include "platform/paths.h"
#include "platform/program_state.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::ScriptedRestoreDialogs;

// One backup folder as a backup run writes it: its files and its four lists.
struct BackupFolder {
    // Holds the time with ';' where the chooser shows ':', and the type in parentheses.
    QString name;
    // Keys are paths relative to the backup folder, values the stored bytes.
    QMap<QString, QByteArray> files; // "_rf.qkl" lists them
    QStringList createdDirs;         // "_rd.qkl"
    QStringList removedFiles;        // "_rrf.qkl"
    QStringList removedDirs;         // "_rrd.qkl"
};

using Tree = QMap<QString, QByteArray>;
using testing::TreeContents;
using testing::WriteFileBytes;

// Restores from a storage layout written by hand into an output folder, answering from a script.
class RestoreRunTest : public testing::BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Output()));
        // The answer most tests keep; those that replace the dialogs object must set it again.
        dialogs.outputFolder = Output();
    }

    QString Output(const QString& relative = QString()) const {
        return relative.isEmpty() ? HomePath(u"out"_s) : HomePath(u"out/"_s + relative);
    }

    void WriteBackupFolder(const BackupFolder& folder) {
        // Writes the files under the backup folder, then the four lists, which are written even
        // when empty because a missing list ends a restore. Tests that need special list lines
        // overwrite a list after this.
        const QString root = JobFolder(folder.name);
        for (auto it = folder.files.cbegin(); it != folder.files.cend(); ++it)
            WriteFileBytes(JoinPath(root, it.key()), it.value());
        // A backup without files, such as the third of FiveRuns, has no folder until this line.
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(WriteTextFileLines(JoinPath(root, u"_rf.qkl"_s), folder.files.keys()));
        ASSERT_TRUE(WriteTextFileLines(JoinPath(root, u"_rd.qkl"_s), folder.createdDirs));
        ASSERT_TRUE(WriteTextFileLines(JoinPath(root, u"_rrf.qkl"_s), folder.removedFiles));
        ASSERT_TRUE(WriteTextFileLines(JoinPath(root, u"_rrd.qkl"_s), folder.removedDirs));
    }

    void WriteJobCopy(const TBackupChainState& chain) {
        ASSERT_TRUE(QDir().mkpath(JobFolder()));
        // The job file goes beside the job folder: "Docs.bmj" next to "Docs".
        ASSERT_TRUE(job->SaveRemoteJobFile(Dest(u"Docs.bmj"_s), chain));
    }

    // A chain of incremental backups: the marker, then each folder's name, oldest first.
    void WriteChain(const QList<BackupFolder>& folders) {
        TBackupChainState chain;
        chain.MainBackupList.append(u"Incremental)"_s);
        for (const BackupFolder& folder : folders) {
            WriteBackupFolder(folder);
            chain.MainBackupList.append(folder.name);
        }
        WriteJobCopy(chain);
    }

    void WriteMirror(const Tree& files, const QStringList& dirs) {
        // A mirror keeps its files directly in the job folder, without dated folders, and its
        // lists are in the job file. The list of times runs parallel to the list of files, so each
        // file adds one entry to both.
        TBackupChainState chain;
        chain.MainBackupList = {u"Syncronization)"_s};
        chain.PreviousLocalDirsList = dirs;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            WriteFileBytes(JobFolder(it.key()), it.value());
            chain.PreviousLocalFilesList.append(it.key());
            chain.PreviousLocalFilesTimeList.append(u"2024-03-05 21:30:00:000"_s);
        }
        WriteJobCopy(chain);
    }

    void RunRestore() {
        // The restore works in the job's worker. Waiting here lets the tests read the log, the
        // counts and the output as soon as this returns.
        StartRestore(*job, dialogs, RunContext());
        job->WaitForWorker();
    }

    QStringList LogTexts() const {
        QStringList texts;
        for (const QString& line : job->Run.LastResult.Log) {
            // Cuts each line after its first ": ", which removes the stamp but keeps a later
            // "ERROR: " or "WARNING: " at the start of the text. A line without ": " stays whole.
            const qsizetype at = line.indexOf(u": "_s);
            texts.append(at < 0 ? line : line.mid(at + 2));
        }
        return texts;
    }
    QStringList LinesStartingWith(const QString& start) const {
        QStringList lines;
        for (const QString& text : LogTexts())
            if (text.startsWith(start))
                lines.append(text);
        return lines;
    }
    // Looks for any file in the log folder, so the answer tells something about one restore only
    // if no earlier one in the same test wrote a log.
    bool LogFileWritten() const { return !QDir(JobLogFolder(*job)).entryList(QDir::Files).isEmpty(); }
    QString HistoryEnd() const {
        const QString last = job->BackupHistory.isEmpty() ? QString() : job->BackupHistory.last();
        // With no history, indexOf gives -1 and mid(1) of an empty text is empty again, so the
        // result equals QString().
        return last.mid(last.indexOf(u": "_s) + 2);
    }

    // Starts again from an empty job folder and an empty output folder.
    void StartAfresh() {
        // The job file beside the folder stays until the next WriteChain replaces it. The results
        // are reset as well, because the same job object runs the next case.
        ASSERT_TRUE(QDir(JobFolder()).removeRecursively());
        ASSERT_TRUE(QDir(Output()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Output()));
        job->Run.LastResult.Log.clear();
        job->Run.LastResult.ErrorsCount = 0;
        job->Run.LastResult.Cancelled = false;
    }

    ScriptedRestoreDialogs dialogs;
};

void ReplaceByLink(const QString& path, const QString& target) {
    // The original has to go first, since symlink fails when the path exists. The kind is asked
    // for because a folder needs a recursive removal.
    if (QFileInfo(path).isDir())
        ASSERT_TRUE(QDir(path).removeRecursively());
    else
        ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

// Full A, Inc B, Inc C, Full D, Inc E. B changes a.txt, C deletes it and the folder Sub, D is a new full
// copy, E adds a file.
QList<BackupFolder> FiveRuns() {
    // A full copy starts a new chain, so points 0 to 2 build on the first folder, while points 3
    // and 4 need nothing older than the fourth.
    return {
        {u"2024-03-01 10;00;00 (Full)"_s,
         {{u"Docs/a.txt"_s, "a1"}, {u"Docs/b.txt"_s, "b1"}, {u"Docs/Sub/c.txt"_s, "c1"}},
         {u"Docs"_s, u"Docs/Sub"_s},
         {},
         {}},
        {u"2024-03-02 10;00;00 (Incremental)"_s, {{u"Docs/a.txt"_s, "a2"}}, {}, {}, {}},
        {u"2024-03-03 10;00;00 (Incremental)"_s,
         {},
         {},
         {u"Docs/a.txt"_s, u"Docs/Sub/c.txt"_s},
         {u"Docs/Sub"_s}},
        {u"2024-03-04 10;00;00 (Full)"_s, {{u"Docs/b.txt"_s, "b2"}}, {u"Docs"_s}, {}, {}},
        {u"2024-03-05 10;00;00 (Incremental)"_s, {{u"Docs/new.txt"_s, "n"}}, {}, {}, {}},
    };
}

// A storage copy that cannot be read gives way to the previous copy beside it, which, one run behind,
// gains the run it does not name from the run folders and loses the one pruned since; with both
// unreadable the points are rebuilt from the folders' lists. Either way every point restores its tree and the
// log says which happened.
TEST_F(RestoreRunTest, AnUnreadableJobCopyGivesWayToItsPreviousCopyThenToTheRunFolders) {
    const QList<BackupFolder> runs = FiveRuns();
    // The expected files of each point, by its number: point 2 has lost a.txt and Sub, and point 3
    // starts over with b.txt alone.
    const QList<Tree> trees = {
        {{u"Docs/a.txt"_s, "a1"}, {u"Docs/b.txt"_s, "b1"}, {u"Docs/Sub/c.txt"_s, "c1"}},
        {{u"Docs/a.txt"_s, "a2"}, {u"Docs/b.txt"_s, "b1"}, {u"Docs/Sub/c.txt"_s, "c1"}},
        {{u"Docs/b.txt"_s, "b1"}},
        {{u"Docs/b.txt"_s, "b2"}},
        {{u"Docs/b.txt"_s, "b2"}, {u"Docs/new.txt"_s, "n"}},
    };
    const QString previousCopy = Dest(u"Docs.bmj.previous"_s);
    for (const testing::FileDamage damage : testing::EveryFileDamage) {
        for (const bool both : {false, true}) {
            SCOPED_TRACE(testing::FileDamageName(damage));
            SCOPED_TRACE(both ? "both copies" : "the storage copy");
            // Takes away both job files and all backup folders, so the damage of one round does
            // not reach the next.
            ASSERT_TRUE(QDir(Dest()).removeRecursively());
            WriteChain(runs);
            // The copy the last run replaced names the points before it, and one the last run pruned.
            TBackupChainState before;
            // The previous copy names five points: one whose folder is not on the storage and the
            // first four runs. Dropping the first and adding the fifth run gives the five points
            // the chooser must show.
            before.MainBackupList = {u"Incremental)"_s, u"2024-02-29 10;00;00 (Full)"_s};
            // The bound i + 1 leaves out the last run.
            for (qsizetype i = 0; i + 1 < runs.size(); ++i)
                before.MainBackupList.append(runs[i].name);
            ASSERT_TRUE(job->SaveRemoteJobFile(previousCopy, before));
            testing::DamageFile(Dest(u"Docs.bmj"_s), damage);
            if (both)
                testing::DamageFile(previousCopy, damage);
            const QString said =
                both
                    ? u"WARNING: The job file on the storage and its previous copy cannot be read, so the "
                      u"restore points were rebuilt from the backup folders: "_s +
                          JobFolder()
                    : u"WARNING: The job file on the storage cannot be read, so its previous copy is used: "_s +
                          previousCopy;
            for (int point = 0; point < runs.size(); ++point) {
                SCOPED_TRACE(point);
                ASSERT_TRUE(QDir(Output()).removeRecursively() && QDir().mkpath(Output()));
                // A new object for each restore, so the points it records come from this run
                // alone.
                dialogs = ScriptedRestoreDialogs();
                dialogs.outputFolder = Output();
                dialogs.point = point;
                RunRestore();
                EXPECT_EQ(dialogs.shownPoints.size(), runs.size());
                EXPECT_EQ(TreeContents(Output()), trees[point]);
                // Compares the whole list: exactly one warning, and the one that fits the damage.
                EXPECT_EQ(LinesStartingWith(u"WARNING: "_s), QStringList{said});
                EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogTexts().join(u'\n').toStdString();
                EXPECT_TRUE(LogTexts().contains(u"Restore job \"Docs\" is finished with warnings."_s));
            }
        }
    }
}

TEST_F(RestoreRunTest, EachPointRestoresItsChainInOrder) {
    WriteChain(FiveRuns());
    // Besides the resulting tree, each case names the folders the log must show. A wrong chain
    // could give the right files by chance, as with the third run, which stores no file.
    struct Case {
        int point;
        QStringList folders; // the backup folders restored, in order
        Tree tree;
    };
    const Case cases[] = {
        {0,
         {u"2024-03-01 10;00;00 (Full)"_s},
         {{u"Docs/a.txt"_s, "a1"}, {u"Docs/b.txt"_s, "b1"}, {u"Docs/Sub/c.txt"_s, "c1"}}},
        {1,
         {u"2024-03-01 10;00;00 (Full)"_s, u"2024-03-02 10;00;00 (Incremental)"_s},
         {{u"Docs/a.txt"_s, "a2"}, {u"Docs/b.txt"_s, "b1"}, {u"Docs/Sub/c.txt"_s, "c1"}}},
        {2,
         {u"2024-03-01 10;00;00 (Full)"_s, u"2024-03-02 10;00;00 (Incremental)"_s,
          u"2024-03-03 10;00;00 (Incremental)"_s},
         {{u"Docs/b.txt"_s, "b1"}}},
        {3, {u"2024-03-04 10;00;00 (Full)"_s}, {{u"Docs/b.txt"_s, "b2"}}},
        {4,
         {u"2024-03-04 10;00;00 (Full)"_s, u"2024-03-05 10;00;00 (Incremental)"_s},
         {{u"Docs/b.txt"_s, "b2"}, {u"Docs/new.txt"_s, "n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        ASSERT_TRUE(QDir(Output()).removeRecursively() && QDir().mkpath(Output()));
        dialogs.point = c.point;
        RunRestore();
        QStringList restored;
        // "Restoring the directory: " is 25 characters long, so the rest is the path, and its last
        // part is the backup folder's name.
        for (const QString& line : LinesStartingWith(u"Restoring the directory: "_s))
            restored.append(QFileInfo(line.mid(25)).fileName());
        EXPECT_EQ(restored, c.folders);
        EXPECT_EQ(TreeContents(Output()), c.tree);
        // TreeContents is compared as files and their bytes, so a folder left behind empty would
        // not show there. The condition limits this check to point 2, where the third run has
        // removed Sub.
        EXPECT_FALSE(QDir(Output(u"Docs/Sub"_s)).exists() && c.point == 2);
        EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogTexts().join(u'\n').toStdString();
        EXPECT_FALSE(job->Run.LastResult.Cancelled);
        EXPECT_EQ(LogTexts().last(), u"Disconnecting from device."_s);
        EXPECT_TRUE(LogTexts().contains(u"Restore job \"Docs\" is finished."_s));
        EXPECT_EQ(HistoryEnd(), u"Restore job is finished.");
        // The status goes back to none at the end, while the operation still tells that a restore
        // ran last.
        EXPECT_EQ(job->Run.Status, jsNone);
        EXPECT_EQ(job->Run.Operation, joRestore);
    }
    EXPECT_EQ(dialogs.title, u"Choose an output directory");
    // The folder's "10;00;00" is shown as "10:00:00".
    EXPECT_EQ(dialogs.shownPoints.first(), u"2024-03-01 10:00:00 (Full)");
    EXPECT_EQ(dialogs.chooserShown, dialogs.chooserClosed);
    EXPECT_TRUE(dialogs.chooserUpAtChoice) << "the chooser was closed and shown again";
    EXPECT_EQ(dialogs.passwordAsked, 0);
    EXPECT_TRUE(LogFileWritten());
    // The storage is left as it was and the job's temporary files are gone.
    EXPECT_EQ(QDir(JobFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 5);
    EXPECT_FALSE(QDir(JoinPath(job->JobOptions.General.PathForTempFiles, u"Docs"_s)).exists());
}

TEST_F(RestoreRunTest, RestoringOverExistingFilesReplacesThemAndKeepsOthers) {
    WriteChain({FiveRuns()[0], FiveRuns()[1]});
    WriteFileBytes(Output(u"Docs/a.txt"_s), "mine");
    // The file is read-only, so a user other than root could not open it for writing; the restore
    // has to replace it all the same.
    ASSERT_EQ(::chmod(QFile::encodeName(Output(u"Docs/a.txt"_s)).constData(), 0444), 0);
    WriteFileBytes(Output(u"Docs/other.txt"_s), "other");
    dialogs.point = 1;
    RunRestore();
    const Tree tree = TreeContents(Output());
    EXPECT_EQ(tree.value(u"Docs/a.txt"_s), "a2");
    EXPECT_EQ(tree.value(u"Docs/other.txt"_s), "other");
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogTexts().join(u'\n').toStdString();
}

TEST_F(RestoreRunTest, TheStoredTypeMarkerDecidesTheJobsType) {
    // Set against the marker on purpose: WriteChain stores "Incremental)", and the restore must
    // turn the job into btInc.
    job->Specific.Backup.BackupType = btSync;
    WriteChain({FiveRuns()[0]});
    dialogs.point = 0;
    RunRestore();
    EXPECT_EQ(job->Specific.Backup.BackupType, btInc);
    // A second job object reads the local job file, which shows that the new type was saved and
    // not just changed in memory.
    TJob_FilesAndFolders saved(u"Docs"_s);
    ASSERT_TRUE(saved.LoadLocalJobFile(LocalJobFilePath(AppDir(), u"Docs"_s)));
    EXPECT_EQ(saved.Specific.Backup.BackupType, btInc);
    EXPECT_EQ(saved.LogList.size(), 1);
}

TEST_F(RestoreRunTest, MirrorRestoresTheFilesOfItsLastRun) {
    job->Specific.Backup.BackupType = btSync;
    // "notes.txt" lies outside the folder Docs, and "Docs/Empty" holds no file, so it can come
    // back just from the list of folders.
    WriteMirror({{u"Docs/a.txt"_s, "a"}, {u"Docs/Sub/c.txt"_s, "c"}, {u"notes.txt"_s, "n"}},
                {u"Docs"_s, u"Docs/Sub"_s, u"Docs/Empty"_s});
    // In the mirror's folder but not in its lists, so it must stay out of the output.
    WriteFileBytes(JobFolder(u"Docs/stale.txt"_s), "not recorded");
    RunRestore();
    EXPECT_TRUE(dialogs.shownPoints.isEmpty());
    EXPECT_EQ(TreeContents(Output()),
              (Tree{{u"Docs/a.txt"_s, "a"}, {u"Docs/Sub/c.txt"_s, "c"}, {u"notes.txt"_s, "n"}}));
    EXPECT_TRUE(QDir(Output(u"Docs/Empty"_s)).exists());
    EXPECT_TRUE(LogTexts().contains(u"Restore job \"Docs\" is finished."_s));
}

TEST_F(RestoreRunTest, AnUnfinishedMirrorIsRefused) {
    job->Specific.Backup.BackupType = btSync;
    WriteMirror({{u"Docs/a.txt"_s, "a"}}, {u"Docs"_s});
    // This flag in the job folder marks a mirror run that did not end. Mixed old and new files may
    // lie there, so the restore refuses before it writes anything.
    WriteFileBytes(JobFolder(u"_startflag.qkl"_s), "\xEF\xBB\xBF");
    RunRestore();
    const QString message =
        u"Last backup job was cancelled, so Morvane Backup is not able to restore your files. "
        u"Please copy the backup folder \"Docs\" from the storage manually."_s;
    EXPECT_EQ(dialogs.errors, QStringList{message});
    EXPECT_TRUE(LinesStartingWith(u"ERROR: "_s).contains(u"ERROR: "_s + message));
    EXPECT_TRUE(job->Run.LastResult.Cancelled);
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 1);
    EXPECT_EQ(HistoryEnd(), u"Restore is cancelled.");
    EXPECT_TRUE(TreeContents(Output()).isEmpty());
    EXPECT_FALSE(LogFileWritten());
    EXPECT_EQ(job->Run.Status, jsNone);
    EXPECT_TRUE(TakeEventTexts().contains(u"\"Docs\" restore is cancelled."_s));
}

TEST_F(RestoreRunTest, HostileListEntriesAreRefusedAndTheRestGoesOn) {
    // Two files with the same name, one beside the storage and one in the job folder, are there
    // for the "../" entries to reach. The first must be unchanged at the end.
    WriteFileBytes(HomePath(u"keep.txt"_s), "outside");
    WriteFileBytes(HomePath(u"dest/Docs/keep.txt"_s), "inside the job folder");
    BackupFolder full{
        u"2024-03-01 10;00;00 (Full)"_s, {{u"Docs/a.txt"_s, "a"}}, {u"Docs"_s, u"../evil"_s}, {}, {}};
    WriteChain({full});
    // The lists name paths that leave the output folder (and the backup folder) in every way.
    const QString root = JobFolder(full.name);
    // Comes after WriteChain, which has written the plain lists. In the escaped entries %2F stands
    // for '/' and %2E for '.', so they leave the folder only once decoded; the last entry ends in
    // an escape with one digit missing.
    ASSERT_TRUE(
        WriteTextFileLines(JoinPath(root, u"_rf.qkl"_s),
                           {u"Docs/a.txt"_s, u"../keep.txt"_s, u"/etc/x"_s, u"Docs//a.txt"_s,
                            u"Docs/../../keep.txt"_s, u"."_s, u"/f/..%2F..%2Fkeep.txt"_s, u"/l/%2Fetc%2Fx"_s,
                            u"/f/Docs/%2E%2E/%2E%2E/keep.txt"_s, u"/f/Docs/a%2"_s}));
    ASSERT_TRUE(WriteTextFileLines(JoinPath(root, u"_rrf.qkl"_s), {u"../../keep.txt"_s}));
    ASSERT_TRUE(WriteTextFileLines(JoinPath(root, u"_rrd.qkl"_s), {u""_s, u".."_s}));
    dialogs.point = 0;
    RunRestore();
    EXPECT_EQ(TreeContents(Output()), (Tree{{u"Docs/a.txt"_s, "a"}}));
    EXPECT_EQ(testing::ReadFileBytes(HomePath(u"keep.txt"_s)), "outside");
    EXPECT_FALSE(QDir(HomePath(u"evil"_s)).exists());
    EXPECT_TRUE(QDir(HomePath(u"dest"_s)).exists());
    // The 13 are nine of the ten file entries, all but "Docs/a.txt", then "../evil" from the
    // created folders, one file to remove and two folders to remove.
    EXPECT_EQ(
        LinesStartingWith(u"ERROR: The entry leads outside the output folder and is skipped: "_s).size(), 13)
        << LogTexts().join(u'\n').toStdString();
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 13);
    EXPECT_FALSE(job->Run.LastResult.Cancelled);
    EXPECT_TRUE(LogTexts().contains(u"Restore job \"Docs\" is finished with errors."_s));
}

// A link in the output folder, restored or already there, is never written through: an entry below
// one is refused, and a file restored over one replaces the link itself.
TEST_F(RestoreRunTest, NothingIsWrittenThroughALinkInTheOutputFolder) {
    const QString outside = HomePath(u"outside"_s);
    WriteFileBytes(outside + u"/victim.txt"_s, "victim");
    WriteFileBytes(outside + u"/gone/kept.txt"_s, "kept");
    WriteFileBytes(HomePath(u"mine.txt"_s), "mine");
    ASSERT_TRUE(QDir().mkpath(Output(u"Docs"_s)));
    // A link already in the output where the restore wants to put b.txt. Writing through it would
    // change mine.txt.
    ASSERT_EQ(::symlink(QFile::encodeName(HomePath(u"mine.txt"_s)).constData(),
                        QFile::encodeName(Output(u"Docs/b.txt"_s)).constData()),
              0);
    // The content stored for "Docs/a" is the path of the outside folder, so once it is listed as a
    // link it leads out of the output.
    BackupFolder full{u"2024-03-01 10;00;00 (Full)"_s,
                      {{u"Docs/a"_s, outside.toUtf8()}, {u"Docs/b.txt"_s, "b"}},
                      {u"Docs"_s},
                      {},
                      {}};
    // One entry of each list lies below the link: a file to write, a folder to make, a file and a
    // folder to remove. Each must be refused, which gives the four errors counted below.
    BackupFolder next{u"2024-03-02 10;00;00 (Incremental)"_s,
                      {{u"Docs/a/passwd"_s, "hostile"}},
                      {u"Docs/a/sub"_s},
                      {u"Docs/a/victim.txt"_s},
                      {u"Docs/a/gone"_s}};
    WriteChain({full, next});
    // The "/l/" in front turns the stored file into a link. WriteChain has listed it as a plain
    // file, so the list is replaced afterwards.
    ASSERT_TRUE(
        WriteTextFileLines(JoinPath(JobFolder(full.name), u"_rf.qkl"_s), {u"/l/Docs/a"_s, u"Docs/b.txt"_s}));
    dialogs.point = 1;
    RunRestore();
    EXPECT_EQ(QFileInfo(Output(u"Docs/a"_s)).symLinkTarget(), outside);
    EXPECT_EQ(TreeContents(outside), (Tree{{u"victim.txt"_s, "victim"}, {u"gone/kept.txt"_s, "kept"}}));
    EXPECT_EQ(testing::ReadFileBytes(HomePath(u"mine.txt"_s)), "mine");
    // The link itself has been replaced by a real file, which is why mine.txt still holds its own
    // bytes.
    EXPECT_FALSE(QFileInfo(Output(u"Docs/b.txt"_s)).isSymLink());
    EXPECT_EQ(testing::ReadFileBytes(Output(u"Docs/b.txt"_s)), "b");
    EXPECT_EQ(LinesStartingWith(u"ERROR: The path passes through a symbolic link and is skipped: "_s).size(),
              4)
        << LogTexts().join(u'\n').toStdString();
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 4);
}

// Whoever can write to the storage may put a link where a backup keeps a folder or a file: the restore
// names it in an error line, never reads through it, and does not end as finished.
TEST_F(RestoreRunTest, LinksPlantedInTheStorageAreNeverFollowed) {
    const QString outside = HomePath(u"outside"_s);
    // The same names as in the backup, so a followed link would find a file for each list entry
    // and "secret" would reach the output without an error.
    for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"Sub/c.txt"_s})
        WriteFileBytes(JoinPath(outside, name), "secret");
    const BackupFolder full = FiveRuns()[0]; // Docs/a.txt, Docs/b.txt, Docs/Sub/c.txt
    struct Case {
        const char* what;
        QString planted; // below the backup folder
        QString target;
    };
    const Case cases[] = {
        {"a folder", u"Docs"_s, outside},
        {"a folder deeper down", u"Docs/Sub"_s, outside + u"/Sub"_s},
        {"a file", u"Docs/b.txt"_s, outside + u"/b.txt"_s},
    };
    // Waiting never mends a link: a retry would only wait before the same refusal.
    GlobalOptions().Processing.IfDestinationNotAvailable_Retry_Times = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfresh();
        WriteChain({full});
        const QString planted = JoinPath(JobFolder(full.name), c.planted);
        // Done after WriteChain, which would otherwise write its files through the link.
        ReplaceByLink(planted, c.target);
        dialogs.point = 0;
        RunRestore();
        const Tree restored = TreeContents(Output());
        for (auto it = restored.cbegin(); it != restored.cend(); ++it) {
            EXPECT_NE(it.value(), "secret") << it.key().toStdString();
            // The link's target path contains "outside", so this catches a restore that stores the
            // target text as a file's content.
            EXPECT_FALSE(it.value().contains("outside")) << it.key().toStdString();
        }
        const QStringList refused =
            LinesStartingWith(u"ERROR: The backup storage holds a symbolic link that is not followed: "_s);
        // A single line, even when the linked folder holds several listed files.
        ASSERT_EQ(refused.size(), 1) << LogTexts().join(u'\n').toStdString();
        EXPECT_TRUE(refused.first().contains(planted)) << refused.first().toStdString();
        EXPECT_TRUE(LinesStartingWith(u"Retry after"_s).isEmpty());
        EXPECT_TRUE(job->Run.LastResult.Cancelled || job->Run.LastResult.ErrorsCount > 0);
        EXPECT_FALSE(LogTexts().contains(u"Restore job \"Docs\" is finished."_s));
    }
}

// Run as root, owners and set-user/group-ID bits make a program that runs as anyone: they come back
// from a job folder this installation wrote, or when asked for, and never from the stored file's mode.
TEST_F(RestoreRunTest, OwnersAndSetIdBitsComeBackOnlyFromATrustedFolder) {
    // Without root, chown to another user fails, so the expected owners could not come about.
    if (!RunningAsRoot())
        GTEST_SKIP() << "only root can give a file another owner or keep its set-user-ID bit";
    const BackupFolder full{
        u"2024-03-01 10;00;00 (Full)"_s, {{u"Docs/tool"_s, "#!/bin/sh\n"}}, {u"Docs"_s}, {}, {}};
    // An id other than root's 0, so a restored owner can be told from that of a file the test's
    // own user made.
    constexpr uint32_t Other = 4321;
    struct Case {
        const char* what;
        bool ownFolder;
        bool keepPrivileges;
        bool listed; // the permissions list names the file
        uint32_t mode;
        uint32_t owner;
    };
    // The list gives 06755 and owner 4321, which come back if the folder is this installation's or
    // keeping them is asked for. Otherwise the set-ID bits 06000 go, leaving 0755 and root.
    // Without the list neither switch helps: the bits on the stored file alone do not count.
    const Case cases[] = {
        {"a folder no installation marked", false, false, true, 0755, 0},
        {"a folder no installation marked, asked to keep", false, true, true, 06755, Other},
        {"this installation's folder", true, false, true, 06755, Other},
        {"only the stored file has the bits", false, false, false, 0755, 0},
        {"only the stored file has the bits, asked to keep", false, true, false, 0755, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfresh();
        WriteChain({full});
        const QString stored = JoinPath(JobFolder(full.name), u"Docs/tool"_s);
        // Puts the bits on the stored file in each case, so a restore that simply copied its mode
        // would fail those expecting 0755.
        ASSERT_EQ(::chmod(QFile::encodeName(stored).constData(), 06755), 0);
        if (c.listed) {
            const TFileMetadata listed{06755, Other, Other, {1'700'000'000, 0}};
            ASSERT_TRUE(
                WriteTextFileLines(JoinPath(JobFolder(full.name), MetadataFile),
                                   {FormatMetadataLine(TMetadataTarget::File, listed, u"Docs/tool"_s)}));
        }
        if (c.ownFolder) {
            // Marks the job folder as this installation's. StartAfresh removes the folder for the
            // next case, and the mark with it.
            ASSERT_TRUE(ClaimJobFolder(*job, JobFolder()));
        }
        dialogs.keepPrivileges = c.keepPrivileges;
        dialogs.point = 0;
        RunRestore();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(Output(u"Docs/tool"_s)).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogTexts().join(u'\n').toStdString();
    }
}

// A stored link is a file holding the target; one that cannot be a target is refused as damaged.
TEST_F(RestoreRunTest, ADamagedStoredLinkIsRefused) {
    BackupFolder full{
        u"2024-03-01 10;00;00 (Full)"_s,
        {{u"Docs/long"_s, QByteArray(4097, 'x')}, {u"Docs/empty"_s, ""}, {u"Docs/ok"_s, "target"}},
        {u"Docs"_s},
        {},
        {}};
    WriteChain({full});
    ASSERT_TRUE(WriteTextFileLines(JoinPath(JobFolder(full.name), u"_rf.qkl"_s),
                                   {u"/l/Docs/long"_s, u"/l/Docs/empty"_s, u"/l/Docs/ok"_s}));
    dialogs.point = 0;
    RunRestore();
    EXPECT_EQ(LinesStartingWith(u"ERROR: The stored symbolic link is damaged: "_s).size(), 2);
    // exists() follows links and is false for one that leads nowhere, so isSymLink is needed to
    // show that no link was made.
    EXPECT_FALSE(QFileInfo::exists(Output(u"Docs/long"_s)) || QFileInfo(Output(u"Docs/long"_s)).isSymLink());
    // The stored target is relative; symLinkTarget gives it as an absolute path beside the link.
    EXPECT_EQ(QFileInfo(Output(u"Docs/ok"_s)).symLinkTarget(), Output(u"Docs/target"_s));
}

TEST_F(RestoreRunTest, AHostileBackupNameIsRefused) {
    WriteFileBytes(HomePath(u"x/_rf.qkl"_s), "\xEF\xBB\xBF../../../keep.txt\r\n");
    TBackupChainState chain;
    // From the job folder "dest/Docs" the name climbs two levels, to a folder x beside the
    // storage. The restore must end before it opens any folder.
    chain.MainBackupList = {u"Incremental)"_s, u"../../x/(Full)"_s};
    WriteJobCopy(chain);
    dialogs.point = 0;
    RunRestore();
    EXPECT_EQ(
        LinesStartingWith(u"ERROR: The backup name leads outside the backup folder: ../../x/(Full)"_s).size(),
        1);
    EXPECT_TRUE(job->Run.LastResult.Cancelled);
    EXPECT_TRUE(LinesStartingWith(u"Restoring the directory:"_s).isEmpty());
}

TEST_F(RestoreRunTest, FailuresBeforeTheRunEndItWithoutALogFile) {
    struct Case {
        const char* name;
        // Runs after the defaults of the round are set, so it spoils just one of them.
        std::function<void()> arrange;
        QString message; // the error box, empty when none
        bool cancelled;  // the restore records its cancellation
    };
    const BackupFolder full = FiveRuns()[0];
    const Case cases[] = {
        {"output folder dialog cancelled", [&] { dialogs.outputFolder.reset(); }, QString(), false},
        {"output folder missing", [&] { dialogs.outputFolder = Output(u"missing"_s); }, QString(), false},
        {"storage unreachable", [&] { job->Settings.DestinationPath = Dest(u"gone"_s); },
         u"Unable to connect to the backup storage.\r\nERROR: The directory does not exist: "_s +
             Dest(u"gone"_s),
         false},
        // Nothing stands in for it: no previous copy, and no backup folder holding its lists.
        {"no job copy on the storage",
         [&] {
             // Both have to go: with a readable list in the backup folder, the points would be
             // rebuilt from it and the restore would go on.
             QFile::remove(Dest(u"Docs.bmj"_s));
             QFile::remove(JobFolder(full.name + u"/_rf.qkl"_s));
         },
         u"Unable to copy the job file \"Docs.bmj\" from the backup directory."_s, false},
        {"damaged job copy",
         [&] {
             WriteFileBytes(Dest(u"Docs.bmj"_s), "not a job file");
             QFile::remove(JobFolder(full.name + u"/_rf.qkl"_s));
         },
         u"Unable to open the job file from the backup storage."_s, false},
        {"chooser cancelled", [&] { dialogs.point.reset(); }, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteChain({full});
        // Undoes the changed destination of an earlier case, as WriteChain above brings back its
        // files.
        job->Settings.DestinationPath = Dest();
        job->BackupHistory.clear();
        dialogs = ScriptedRestoreDialogs();
        dialogs.outputFolder = Output();
        dialogs.point = 0;
        c.arrange();
        RunRestore();
        EXPECT_EQ(dialogs.errors, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(job->Run.Status, jsNone);
        EXPECT_TRUE(TreeContents(Output()).isEmpty());
        EXPECT_FALSE(LogFileWritten());
        EXPECT_EQ(job->Run.LastResult.Cancelled.load(), c.cancelled);
        // Cancelling the chooser is the one case here that leaves a history entry; the others end
        // before the restore counts as begun.
        EXPECT_EQ(HistoryEnd(), c.cancelled ? u"Restore is cancelled."_s : QString());
        EXPECT_FALSE(QDir(JoinPath(job->JobOptions.General.PathForTempFiles, u"Docs"_s)).exists());
    }
}

// A list file that cannot be read ends the restore: what the folder changes is unknown. A file the lists
// name but the backup does not hold (deleted there, or named by a damaged line), or one to delete that
// is not there, is an error of its own, at once, without waiting for the storage; the rest is restored.
TEST_F(RestoreRunTest, FailuresInsideTheRunAreErrorsAndKeepWhatWasRestored) {
    struct Case {
        const char* name;
        BackupFolder second;
        std::function<void()> arrange;
        bool cancelled;
        Tree restored;
    };
    const BackupFolder full = FiveRuns()[0];
    const QString second = u"2024-03-02 10;00;00 (Incremental)"_s;
    const Tree fromFull{{u"Docs/a.txt"_s, "a1"}, {u"Docs/b.txt"_s, "b1"}, {u"Docs/Sub/c.txt"_s, "c1"}};
    // The state after both folders. The case with the damaged line expects it, as the wrong name
    // "a.tyt" is one error and the right line after it still restores "a2".
    Tree changedInSecond = fromFull;
    changedInSecond[u"Docs/a.txt"_s] = "a2";
    const Case cases[] = {
        {"a list file is missing",
         FiveRuns()[1],
         [&] { QFile::remove(JobFolder(second + u"/_rd.qkl"_s)); },
         true,
         {}},
        {"a backed-up file is missing", FiveRuns()[1],
         [&] { QFile::remove(JobFolder(second + u"/Docs/a.txt"_s)); }, false, fromFull},
        {"a list line is damaged", FiveRuns()[1],
         [&] {
             ASSERT_TRUE(
                 WriteTextFileLines(JobFolder(second + u"/_rf.qkl"_s), {u"Docs/a.tyt"_s, u"Docs/a.txt"_s}));
         },
         false, changedInSecond},
        {"a file to delete is missing", {second, {}, {}, {u"Docs/never.txt"_s}, {}}, [] {}, false, fromFull},
    };
    // Waiting would be seen as a retry line.
    GlobalOptions().Processing.IfDestinationNotAvailable_Retry_Times = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Output and job folder are emptied before each case, since the arranged damage and the
        // restored files would carry over.
        ASSERT_TRUE(QDir(Output()).removeRecursively() && QDir().mkpath(Output()));
        ASSERT_TRUE(QDir(JobFolder()).removeRecursively());
        WriteChain({full, c.second});
        c.arrange();
        dialogs.point = 1;
        RunRestore();
        const QString log = LogTexts().join(u'\n');
        EXPECT_EQ(job->Run.LastResult.Cancelled, c.cancelled) << log.toStdString();
        EXPECT_EQ(job->Run.LastResult.ErrorsCount, 1) << log.toStdString();
        EXPECT_EQ(LogTexts().contains(u"Restore is cancelled."_s), c.cancelled);
        EXPECT_FALSE(log.contains(u"Retry after"_s)) << log.toStdString();
        // Holds for the cancelled case as well: the full folder is restored before the second
        // one's lists are read, and its files are kept.
        EXPECT_EQ(TreeContents(Output()).value(u"Docs/b.txt"_s), "b1");
        // After a cancellation just the check of b.txt above applies; the empty tree in that case
        // is not compared.
        if (!c.cancelled) {
            EXPECT_EQ(TreeContents(Output()), c.restored);
        }
        EXPECT_TRUE(LogFileWritten());
        EXPECT_EQ(job->Run.Status, jsNone);
    }
}

// A permissions list that is there but cannot be read leaves the files as the copy made them: the
// restore goes on and ends with an error, never as finished.
TEST_F(RestoreRunTest, AnUnreadablePermissionsListIsAnError) {
    const BackupFolder full = FiveRuns()[0];
    WriteChain({full});
    // A folder under the list's name exists but cannot be read as a file. Unlike taking away read
    // permission, this also works when the tests run as root.
    ASSERT_TRUE(QDir().mkpath(JobFolder(full.name + u"/_rm.qkl"_s)));
    dialogs.point = 0;
    RunRestore();
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 1) << LogTexts().join(u'\n').toStdString();
    EXPECT_TRUE(LogTexts().filter(u"Unable to read the permissions and times of the backup:"_s).size() == 1);
    EXPECT_EQ(TreeContents(Output()).value(u"Docs/b.txt"_s), "b1");
}

TEST_F(RestoreRunTest, AnIncrementalPointWithoutAFullOneRestoresNothing) {
    // A chain of one incremental folder has no full copy to start from. No folder is restored, and
    // the run still ends as finished.
    WriteChain({FiveRuns()[1]});
    dialogs.point = 0;
    RunRestore();
    EXPECT_TRUE(LinesStartingWith(u"Restoring the directory:"_s).isEmpty());
    EXPECT_TRUE(LogTexts().contains(u"Restore job \"Docs\" is finished."_s));
}

TEST_F(RestoreRunTest, AZipPointAsksForAPasswordAndRestoresAsUsual) {
    BackupFolder zip = FiveRuns()[0];
    // The "ZIP" in the name is what makes the restore ask for a password. The files are stored
    // plain here, so all three come back.
    zip.name = u"2024-03-01 10;00;00 (ZIP , Full)"_s;
    WriteChain({zip});
    dialogs.point = 0;
    RunRestore();
    EXPECT_EQ(dialogs.passwordAsked, 1);
    EXPECT_EQ(TreeContents(Output()).size(), 3);
}

// This program cannot open archives: a file kept only inside one is an error, never a silent gap.
TEST_F(RestoreRunTest, AFileInsideAZipArchiveIsAnErrorOfTheRestore) {
    BackupFolder zip = FiveRuns()[0];
    zip.name = u"2024-03-01 10;00;00 (ZIP , Full)"_s;
    WriteChain({zip});
    // The plain file is taken away and a ".zip" of the same name is put in its place, while the
    // list still names "Docs/b.txt". The error has to name the archive as the reason.
    ASSERT_TRUE(QFile::remove(JobFolder(zip.name + u"/Docs/b.txt"_s)));
    WriteFileBytes(JobFolder(zip.name + u"/Docs/b.txt.zip"_s), "PK\x03\x04");
    dialogs.point = 0;
    RunRestore();
    EXPECT_EQ(dialogs.passwordAsked, 1);
    EXPECT_EQ(TreeContents(Output()), (Tree{{u"Docs/a.txt"_s, "a1"}, {u"Docs/Sub/c.txt"_s, "c1"}}));
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 1) << LogTexts().join(u'\n').toStdString();
    EXPECT_EQ(LogTexts().filter(u"This program cannot open ZIP archives"_s).size(), 1);
    EXPECT_TRUE(LogTexts().contains(u"Restore job \"Docs\" is finished with errors."_s));
}

TEST_F(RestoreRunTest, AFolderOfAnotherInstallationsJobIsNeitherListedNorRestored) {
    WriteChain(FiveRuns());
    // A new random id cannot be the one this installation uses, so the folder counts as someone
    // else's.
    WriteFileBytes(JobFolder(u"_owner.qkl"_s),
                   "\xEF\xBB\xBF" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "\r\n");
    dialogs.point = 4;
    RunRestore();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors.first().startsWith(u"The backup folder "_s + JobFolder() +
                                                  u" belongs to a job of another user or computer"_s))
        << dialogs.errors.first().toStdString();
    // The refusal must come before the chooser, so not even the names of the points are shown.
    EXPECT_TRUE(dialogs.shownPoints.isEmpty());
    EXPECT_TRUE(TreeContents(Output()).isEmpty());
    EXPECT_EQ(job->Run.Status, jsNone);
}

// A backup of the job may be running in another process while its points are read and restored: its
// temporary folder and its copy of the job file stay as they are.
TEST_F(RestoreRunTest, TheTemporaryFilesOfARunningBackupAreLeftAlone) {
    WriteChain(FiveRuns());
    // ReadRestorePoints is called directly below, without StartRestore, so the job is given its
    // run context here.
    job->TakeRunContext(RunContext());
    const QString tempRoot = job->JobOptions.General.PathForTempFiles;
    // These stand at the names the job's own temporary files would have, so a restore that used or
    // cleaned up those names would change or remove them.
    const Tree running = {{u"Docs/_startflag.qkl"_s, "the running backup's flag"},
                          {u"Docs/_rf.qkl"_s, "the running backup's list"},
                          {u"Docs.bmj"_s, "the running backup's job copy"}};
    for (auto it = running.cbegin(); it != running.cend(); ++it)
        WriteFileBytes(JoinPath(tempRoot, it.key()), it.value());

    TRestorePoints points;
    // An empty text means success; otherwise it is the error message.
    EXPECT_TRUE(ReadRestorePoints(*job, points).isEmpty());
    EXPECT_EQ(points.Names.size(), 5);
    EXPECT_EQ(TreeContents(tempRoot), running);

    dialogs.point = 4;
    RunRestore();
    EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogTexts().join(u'\n').toStdString();
    EXPECT_EQ(TreeContents(Output()), (Tree{{u"Docs/b.txt"_s, "b2"}, {u"Docs/new.txt"_s, "n"}}));
    EXPECT_EQ(TreeContents(tempRoot), running);
    // Compares the top level with hidden names included, so an extra folder left there, even an
    // empty one, would be found.
    EXPECT_EQ(QDir(tempRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"Docs"_s, u"Docs.bmj"_s}));
}

} // namespace
} // namespace morvane
