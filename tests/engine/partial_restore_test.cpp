// The restore of chosen entries of a point, on real backups of a small source: into a folder, and to
// the original place with each answer to an entry that is already there.

#include "engine/backup_fixture.h"
#include "engine/restore_run.h"
#include "engine/scripted_restore_dialogs.h"
#include "platform/file_metadata.h"
#include "platform/file_names.h"
#include "platform/local_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::ReadFileBytes;
using testing::ScriptedRestoreDialogs;
using testing::TreeContents;
using testing::WriteFileBytes;

// A name whose bytes are not UTF-8, as the program holds it.
const QString OddName = NameFromBytes("caf\xE9 \x01.txt");

// Two points of one source folder "Docs": the first holds every kind of entry, the second has
// "a.txt" changed and "sub" deleted. The points' folders are named after the fake clock: the first
// "2024-03-05 21;30;00 (Full)", the second a day later.
class PartialRestoreTest : public testing::BackupTest {
protected:
    // The last argument of WriteSource sets the file's time as an offset in seconds: 10 becomes
    // 1,700,000,010, which the mode and time test expects. That test also relies on the 0640 set
    // here.
    void SetUp() override {
        BackupTest::SetUp();
        job->Specific.Sources.List = {Source(u"Docs/*"_s)};
        job->Specific.Backup.BackupType = btInc;
        WriteSource(u"Docs/a.txt"_s, "first a", 10);
        ASSERT_EQ(::chmod(QFile::encodeName(Source(u"Docs/a.txt"_s)).constData(), 0640), 0);
        WriteSource(u"Docs/b.txt"_s, "b", 20);
        WriteSource(u"Docs/sub/c.txt"_s, "c", 30);
        WriteRaw(Source(u"Docs/"_s + OddName), "odd");
        // The target is relative, so a restored link points at a "b.txt" beside itself in the
        // output folder, not back into the source.
        ASSERT_EQ(::symlink("b.txt", QFile::encodeName(Source(u"Docs/link"_s)).constData()), 0);
        RunBackup();
        WriteSource(u"Docs/a.txt"_s, "second a", 50);
        RemoveSource(u"Docs/sub"_s);
        RunBackup();
        // Two runs give three list entries, one more than there are points; the tests address the
        // points as 0 and 1.
        ASSERT_EQ(MainBackupList().size(), 3);
        ASSERT_TRUE(QDir().mkpath(Output()));
    }

    void TearDown() override {
        // The odd name is removed by bytes: the temporary home's own clean-up reads names as text.
        job->WaitForWorker();
        // The results are not checked, since a folder such as "elsewhere" is made by one test
        // only. This must come before the base class's clean-up.
        for (const QString& folder : {u"src"_s, u"dest"_s, u"out"_s, u"elsewhere"_s})
            LocalRemoveTree(HomePath(folder));
        BackupTest::TearDown();
    }

    // A failed assertion leaves only this helper, not the calling test, which goes on with the
    // failure recorded.
    void EmptyOutput() {
        ASSERT_EQ(LocalRemoveTree(Output()), 0);
        ASSERT_TRUE(QDir().mkpath(Output()));
    }

    QString Output(const QString& relative = QString()) const {
        return relative.isEmpty() ? HomePath(u"out"_s) : HomePath(u"out/"_s + relative);
    }

    // Restores the entries of a point (0 the older) and waits for the run's end.
    void Restore(int point, const TRestoreSelection& selection) {
        // The dialogs object lives on this stack frame and is handed to the restore, so the wait
        // for the worker must come before the return. The wait also lets the callers read the
        // result and the log of a finished run.
        ScriptedRestoreDialogs dialogs;
        dialogs.outputFolder = Output();
        dialogs.point = point;
        StartRestore(*job, dialogs, RunContext(), selection);
        job->WaitForWorker();
        // Errors shown in a dialog are kept apart from the run's error count. Tests that expect a
        // failed run still pass through this check, so their failure has to appear in the count
        // and the log, not in a dialog.
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
    }

    // Fills in the entries alone; the other fields keep their defaults, and the files go to the
    // output folder given by the dialogs.
    static TRestoreSelection Into(const QStringList& entries) {
        TRestoreSelection selection;
        selection.Entries = entries;
        return selection;
    }
    // The true sends the entries to their original place, so the output folder that Restore sets
    // is not where they arrive.
    static TRestoreSelection ToOriginal(const QStringList& entries, TIfExists ifExists) {
        TRestoreSelection selection{entries, true, ifExists};
        return selection;
    }

    // Through the name's own bytes, which Qt's file names would not keep.
    static void WriteRaw(const QString& path, const QByteArray& content) {
        const int fd = ::open(NameToBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
    }
    // Follows links, so reading a restored link gives its target's content. The "(missing)" text
    // keeps a file that can't be opened apart from an empty one.
    static QByteArray ReadRaw(const QString& path) {
        const int fd = ::open(NameToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return "(missing)";
        // Content beyond 64 bytes is cut off, so the texts compared through this helper must stay
        // shorter.
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        return QByteArray(buffer, got < 0 ? 0 : int(got));
    }

    // Files and links, whatever their names' bytes.
    static qsizetype FilesBelow(const QString& root) {
        // nftw takes a plain function pointer and no user data, so the callback can't capture a
        // local; the counter is static instead and must be reset on each call.
        static qsizetype count = 0;
        count = 0;
        const auto countOne = [](const char*, const struct stat*, int kind, FTW*) {
            count += kind == FTW_F || kind == FTW_SL ? 1 : 0;
            return 0;
        };
        // FTW_PHYS reports a link as itself instead of following it. A link is thus counted once,
        // even when its target was not restored, and nothing behind it is counted.
        EXPECT_EQ(::nftw(NameToBytes(root).constData(), countOne, 16, FTW_PHYS), 0);
        return count;
    }

    int Errors() const { return job->Run.LastResult.ErrorsCount; }
};

TEST_F(PartialRestoreTest, ChosenEntriesComeIntoAFolderAsThePointHeldThem) {
    struct Case {
        const char* what;
        int point;
        QStringList entries;
        QMap<QString, QByteArray> expected; // below the output folder, links followed
    };
    // Entries may carry a leading or trailing slash. In the last case "Docs" already covers
    // "Docs/b.txt", so the result is four files, not five; "sub" is absent because the second
    // point no longer holds it.
    const QList<Case> cases = {
        {"a file of the newest point", 1, {u"Docs/a.txt"_s}, {{u"Docs/a.txt"_s, "second a"}}},
        {"the older version of a changed file", 0, {u"Docs/a.txt"_s}, {{u"Docs/a.txt"_s, "first a"}}},
        {"a file deleted by the later point, from the earlier one",
         0,
         {u"/Docs/sub/c.txt"_s},
         {{u"Docs/sub/c.txt"_s, "c"}}},
        {"a folder with everything below it", 0, {u"Docs/sub/"_s}, {{u"Docs/sub/c.txt"_s, "c"}}},
        {"a name that is not UTF-8", 1, {u"Docs/"_s + OddName}, {{u"Docs/"_s + OddName, "odd"}}},
        {"a link", 1, {u"Docs/link"_s}, {}},
        {"several entries, one inside another",
         1,
         {u"Docs"_s, u"Docs/b.txt"_s},
         {{u"Docs/a.txt"_s, "second a"},
          {u"Docs/b.txt"_s, "b"},
          {u"Docs/"_s + OddName, "odd"},
          {u"Docs/link"_s, "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files left by the previous case would be included in the count below.
        EmptyOutput();
        Restore(c.point, Into(c.entries));
        EXPECT_EQ(Errors(), 0) << LogText().toStdString();
        EXPECT_FALSE(job->Run.LastResult.Cancelled);
        // The link arrives without its target and so dangles; reading through it would give
        // "(missing)". Its target text is checked instead, which is why this case has no expected
        // files.
        if (c.entries == QStringList{u"Docs/link"_s}) {
            QByteArray target;
            EXPECT_EQ(LocalReadLink(Output(u"Docs/link"_s), target), 0);
            EXPECT_EQ(target, "b.txt");
            EXPECT_FALSE(QFileInfo::exists(Output(u"Docs/b.txt"_s))); // only the link was chosen
            continue;
        }
        // The loop looks only at expected names; the count is what catches a file restored in
        // excess.
        EXPECT_EQ(FilesBelow(Output()), c.expected.size());
        for (auto file = c.expected.cbegin(); file != c.expected.cend(); ++file)
            EXPECT_EQ(ReadRaw(Output(file.key())), file.value()) << file.key().toStdString();
    }
}

TEST_F(PartialRestoreTest, AMirrorGivesItsEntriesFromTheMirror) {
    job->Specific.Backup.BackupType = btSync; // a changed type starts the backups anew
    RunBackup();
    // The mirror takes the first place in the list, so point 0 below means the mirror and no
    // longer the older incremental point.
    ASSERT_EQ(MainBackupList().value(0), u"Syncronization)"_s);
    Restore(0, Into({u"Docs/a.txt"_s, u"Docs/link"_s}));
    EXPECT_EQ(Errors(), 0) << LogText().toStdString();
    EXPECT_EQ(ReadRaw(Output(u"Docs/a.txt"_s)), "second a");
    QByteArray target;
    EXPECT_EQ(LocalReadLink(Output(u"Docs/link"_s), target), 0);
    EXPECT_EQ(target, "b.txt");
    // The file and the link make two; "b.txt", to which the link points, must not come along.
    EXPECT_EQ(FilesBelow(Output()), 2);
}

TEST_F(PartialRestoreTest, ARestoredFileGetsItsModeAndTime) {
    // Point 0 holds the version written with offset 10; the later one has offset 50, so the time
    // also tells which version came back.
    Restore(0, Into({u"Docs/a.txt"_s}));
    TFileMetadata metadata;
    ASSERT_EQ(LocalReadMetadata(Output(u"Docs/a.txt"_s), metadata), 0);
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky.
    EXPECT_EQ(metadata.Mode & 07777, 0640u);
    EXPECT_EQ(metadata.LastWrite.tv_sec, 1'700'000'010);
}

TEST_F(PartialRestoreTest, AnEntryTheChosenPointDoesNotHoldRestoresNothing) {
    // "Docs/b.txt" is in this point and "Docs/sub/c.txt" is not. One missing entry stops the whole
    // request, so the output stays empty and even "b.txt" is not restored.
    Restore(1, Into({u"Docs/b.txt"_s, u"Docs/sub/c.txt"_s}));
    EXPECT_GT(Errors(), 0);
    EXPECT_TRUE(LogText().contains(u"The entry is not in the restore point: Docs/sub/c.txt"_s))
        << LogText().toStdString();
    EXPECT_TRUE(LogText().contains(u"Restore job \"Docs\" is finished with errors."_s));
    EXPECT_TRUE(TreeContents(Output()).isEmpty());
}

TEST_F(PartialRestoreTest, TheRootIsTheWholePointRestore) {
    // A default selection names no entries and stands for the whole point; "/" must give the same
    // tree.
    Restore(0, TRestoreSelection());
    const QMap<QString, QByteArray> whole = TreeContents(Output());
    // The five are "a.txt", "b.txt", "sub/c.txt", the odd name and the link.
    ASSERT_EQ(FilesBelow(Output()), 5);
    EmptyOutput();
    Restore(0, Into({u"/"_s}));
    EXPECT_EQ(TreeContents(Output()), whole);
    EXPECT_EQ(FilesBelow(Output()), 5);
    EXPECT_TRUE(LogText().contains(u"Restoring the directory:"_s)); // the whole restore's own line
}

// What is at the original place when "Docs/a.txt" of the first point comes back there, and what each
// answer leaves.
TEST_F(PartialRestoreTest, AnExistingFileIsHandledAsTheUserChose) {
    // The point's time, 21:30 on 2024-03-05, goes before the extension, with a hyphen in place of
    // the colon. If that name is taken, a 2 is added inside the brackets.
    const QString keptBeside = u"Docs/a (restored 2024-03-05 21-30).txt"_s;
    struct Case {
        const char* what;
        TIfExists ifExists;
        bool restoredBefore;                // a copy restored beside it once already
        QMap<QString, QByteArray> expected; // of the source folder's "a" files
    };
    const QList<Case> cases = {
        {"keep both", TIfExists::KeepBoth, false, {{u"Docs/a.txt"_s, "edited"}, {keptBeside, "first a"}}},
        {"keep both, that name taken too",
         TIfExists::KeepBoth,
         true,
         {{u"Docs/a.txt"_s, "edited"},
          {keptBeside, "first a"},
          {u"Docs/a (restored 2024-03-05 21-30 2).txt"_s, "first a"}}},
        {"overwrite", TIfExists::Overwrite, false, {{u"Docs/a.txt"_s, "first a"}}},
        {"skip", TIfExists::Skip, false, {{u"Docs/a.txt"_s, "edited"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies kept by an earlier case would occupy the names that the next one expects to be
        // free.
        for (const QString& name : QDir(Source(u"Docs"_s)).entryList({u"a (restored*"_s}))
            ASSERT_TRUE(QFile::remove(Source(u"Docs/"_s + name)));
        // The content must differ from the point's "first a": an identical file is left alone
        // whatever the answer, and the choice would not be tested.
        WriteSource(u"Docs/a.txt"_s, "edited", 90);
        // This first restore takes the plain "restored" name, so the one under test has to find
        // the next. It makes a second copy although the first holds the same content.
        if (c.restoredBefore)
            Restore(0, ToOriginal({u"Docs/a.txt"_s}, TIfExists::KeepBoth));
        Restore(0, ToOriginal({u"Docs/a.txt"_s}, c.ifExists));
        EXPECT_EQ(Errors(), 0) << LogText().toStdString();
        QMap<QString, QByteArray> found = TreeContents(Source());
        // Keeps "a.txt" and the copies beside it; the other source files play no part in the
        // answer.
        found.removeIf([](const auto& file) { return !file.key().startsWith(u"Docs/a"_s); });
        EXPECT_EQ(found, c.expected);
    }
}

TEST_F(PartialRestoreTest, AnIdenticalFileAtTheOriginalPlaceIsLeft) {
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(Source(u"Docs/a.txt"_s)).constData(), &before), 0);
    // The source has not changed since the second point. Keep both is the telling answer here,
    // because a file not recognised as identical would get a copy beside it.
    Restore(1, ToOriginal({u"Docs"_s}, TIfExists::KeepBoth));
    EXPECT_EQ(Errors(), 0) << LogText().toStdString();
    EXPECT_TRUE(LogText().contains(u"The file is the same as in the backup and is left as it is:"_s));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(Source(u"Docs/a.txt"_s)).constData(), &after), 0);
    // An equal inode number shows that the file was not replaced by a new one. The change time
    // would also move if its content, mode or times were set in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_TRUE(QDir(Source(u"Docs"_s)).entryList({u"*restored*"_s}).isEmpty());
}

TEST_F(PartialRestoreTest, AMissingFolderAtTheOriginalPlaceIsMade) {
    // The second half of the set-up deleted "sub", so both folder and file are missing. Skip
    // concerns only what already exists and doesn't hold back a missing file.
    Restore(0, ToOriginal({u"Docs/sub/c.txt"_s}, TIfExists::Skip));
    EXPECT_EQ(Errors(), 0) << LogText().toStdString();
    EXPECT_EQ(ReadFileBytes(Source(u"Docs/sub/c.txt"_s)), "c");
    EXPECT_TRUE(LogText().contains(u"Starting the \"Docs\" restore to the original place."_s));
}

TEST_F(PartialRestoreTest, NothingIsWrittenThroughALinkInTheOriginalPath) {
    const QString elsewhere = HomePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The name "sub" is free since the set-up deleted that folder; the link now stands where the
    // restore would need a real one.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(Source(u"Docs/sub"_s)).constData()),
              0);
    // Overwrite allows the replacing of an existing file, yet it gives no leave to write through
    // the link.
    Restore(0, ToOriginal({u"Docs/sub/c.txt"_s}, TIfExists::Overwrite));
    EXPECT_GT(Errors(), 0);
    EXPECT_TRUE(LogText().contains(u"The path passes through a symbolic link and is skipped:"_s))
        << LogText().toStdString();
    EXPECT_TRUE(LogText().contains(u"Restore job \"Docs\" is finished with errors."_s));
    // The log alone would not prove it: the folder behind the link must have received nothing.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

} // namespace
} // namespace morvane
