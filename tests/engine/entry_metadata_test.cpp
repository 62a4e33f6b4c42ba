// Permissions, owners and times of backed-up entries, kept by the backup and given back by the restore
// on a local folder and on an SMB share.

#include "engine/backup_fixture.h"
#include "engine/entry_metadata.h"
#include "engine/restore_dialogs.h"
#include "engine/restore_run.h"
#include "fixtures/samba_server.h"
#include "formats/text_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

using testing::ReadFileBytes;
using testing::TreeContents;
using testing::WriteFileBytes;

// What the restore must give back of one entry.
struct EntryState {
    // StateOf writes 'd', 'l' or 'f' and never '?', so a default EntryState stands for an entry
    // that was not found: it equals no state read from the disk.
    char kind = '?';
    uint32_t mode = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    int64_t seconds = 0;
    long nanoseconds = 0;
    // All six fields count, the nanoseconds too. A field added here joins the comparison by itself
    // but has to be added to the printing below by hand.
    bool operator==(const EntryState&) const = default;
};

// GoogleTest prints a failed comparison through this. std::oct stays in force on the stream, so
// std::dec has to come back before the owner. The nanoseconds have no leading zeros: "10.5" is 10
// s and 5 ns, not ten and a half seconds.
std::ostream& operator<<(std::ostream& out, const EntryState& s) {
    return out << s.kind << ' ' << std::oct << s.mode << std::dec << ' ' << s.owner << ':' << s.group << ' '
               << s.seconds << '.' << s.nanoseconds;
}

// lstat describes a link itself, not what it points to. A failed call is reported as a test
// failure, but the function goes on with the zeroed struct and returns an 'f' with mode 0.
EntryState StateOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    const char kind = S_ISDIR(info.st_mode) ? 'd' : S_ISLNK(info.st_mode) ? 'l' : 'f';
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
    // 0100644 becomes 0644.
    return {kind, info.st_mode & 07777u, info.st_uid, info.st_gid, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// Every entry below `root` and `root` itself (as ""), by relative path; links are not followed.
QMap<QString, EntryState> Snapshot(const QString& root) {
    QMap<QString, EntryState> states{{QString(), StateOf(root)}};
    // Hidden and System bring in dot files and broken links, which the iterator would otherwise
    // pass over. Without FollowSymlinks a linked folder is listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Cuts off the root and the slash after it, so "/x/Docs/Sub/a" below "/x/Docs" gets the
        // key "Sub/a". The root must therefore be given without a trailing slash.
        states.insert(path.mid(root.size() + 1), StateOf(path));
    }
    return states;
}

// Sets the access and the modification time to the same value, on a link itself if the path is
// one. An ASSERT in a helper like this ends only the helper; the calling test goes on with the
// failure recorded.
void SetTimes(const QString& path, int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void SetMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Giving an entry to another user takes root, so the callers check geteuid() first.
void SetOwner(const QString& path, uid_t owner, gid_t group) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner, group), 0);
}

// Answers the restore's questions without a user: the test sets `output` and `point` before
// StartRestore, and the restore gets them back when it asks. Both choices return a value each
// time, so a user backing out is not played here.
class ScriptedDialogs final : public IRestoreDialogs {
public:
    QString output;
    int point = 0;
    std::optional<QString> ChooseOutputDirectory(const QString&) override { return output; }
    void ShowRestorePointsLoading() override {}
    void CloseRestorePoints() override {}
    std::optional<int> ChooseRestorePoint(const QStringList&) override { return point; }
    void ShowErrorMessage(const QString&) override {}
    QString AskPassword(const QString&, const QString&) override { return QString(); }
};

enum class Storage { Local, Smb };

struct MetadataCase {
    Storage storage;
    TBackupType type;
};

// GoogleTest finds this by its name and uses it to show the parameter, as in "SMB mirror". Any
// type but btSync is shown as a chain.
void PrintTo(const MetadataCase& c, std::ostream* out) {
    *out << (c.storage == Storage::Local ? "local " : "SMB ") << (c.type == btSync ? "mirror" : "chain");
}

// The suffix of the test's name, which GoogleTest wants unique and free of spaces, hence
// "SmbMirror" and not the text of PrintTo.
std::string CaseName(const ::testing::TestParamInfo<MetadataCase>& info) {
    return std::string(info.param.storage == Storage::Local ? "Local" : "Smb") +
           (info.param.type == btSync ? "Mirror" : "Chain");
}

// Runs backups of one small tree to a local folder or to the share, and restores a chosen point
// into a folder of its own, so that a test can compare the result with the source as it was before
// that run.
class EntryMetadataTest : public testing::BackupTest, public ::testing::WithParamInterface<MetadataCase> {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        job->Specific.Sources.List = {Source(u"Docs/*"_s)};
        job->Specific.Backup.BackupType = btInc;
        // The test makes two runs, well below this count.
        job->Specific.Backup.PerformFullBackup_EveryCopies = 10;
    }
    // `server` is set only when UseShare found one, so a local case has nothing to remove here.
    // The folder on the share is removed before the base class tears down.
    void TearDown() override {
        if (server)
            QDir(server->ShareFolder() + u'/' + shareFolder).removeRecursively();
        BackupTest::TearDown();
    }

    // Sends the job's backups to a fresh folder on the test share; false when no server runs here.
    bool UseShare() {
        server = testing::SambaServer::Shared();
        if (!server)
            return false;
        // A random name keeps this test's backups apart from those of other cases and from
        // leftovers on the same share.
        shareFolder = u"meta-"_s + QString::number(QRandomGenerator::global()->generate());
        EXPECT_TRUE(QDir().mkpath(server->ShareFolder() + u'/' + shareFolder));
        job->Settings.DestinationType = dtNetwork;
        // The same folder under its other name: the test creates and removes it through the
        // server's local path, while the job reaches it only by its network path.
        job->Settings.DestinationPath = server->UncPath(shareFolder);
        job->Settings.NetworkUsername = server->User();
        job->Settings.NetworkPassword = server->Password();
        return true;
    }

    // The restore works in the background, so the log, the counters and the output may be read
    // only after WaitForWorker returns. The log is emptied first, so failure messages do not show
    // the backup's lines.
    void Restore(int point, const QString& output) {
        ASSERT_TRUE(QDir().mkpath(output));
        dialogs.output = output;
        dialogs.point = point;
        job->Run.LastResult.Log.clear();
        StartRestore(*job, dialogs, RunContext());
        job->WaitForWorker();
    }
    // A folder for each point ("out0", "out1"), so that files of one restore cannot hide that
    // another restore left them out.
    QString Output(int point) const { return HomePath(u"out"_s + QString::number(point)); }

    // Folders 0755, 0700 and 0750, files 0600, 0755 and 0644, some owned by someone else, every time with
    // its own nanoseconds; folder times set last, as writing into a folder moves its time.
    void BuildFirstTree() {
        WriteFileBytes(Source(u"Docs/private/key.txt"_s), "secret");
        WriteFileBytes(Source(u"Docs/run.sh"_s), "#!/bin/sh\n");
        WriteFileBytes(Source(u"Docs/Sub/data.txt"_s), "data");
        WriteFileBytes(Source(u"Docs/Sub/Deep/old.txt"_s), "old");
        SetMode(Source(u"Docs/private/key.txt"_s), 0600);
        SetMode(Source(u"Docs/run.sh"_s), 0755);
        SetMode(Source(u"Docs/Sub/data.txt"_s), 0644);
        SetMode(Source(u"Docs/private"_s), 0700);
        SetMode(Source(u"Docs/Sub"_s), 0750);
        SetMode(Source(u"Docs"_s), 0755);
        // Without root the entries keep the user's own owner and group, which the snapshots still
        // compare. Only the case of foreign owners is then not covered.
        if (::geteuid() == 0) {
            SetOwner(Source(u"Docs/private/key.txt"_s), 1234, 1234);
            SetOwner(Source(u"Docs/private"_s), 1234, 1234);
            // Owner and group differ here, so a restore that swapped the two would be noticed.
            SetOwner(Source(u"Docs/Sub/data.txt"_s), 1234, 4321);
        }
        SetTimes(Source(u"Docs/private/key.txt"_s), 1'600'000'001, 123'456'789);
        // Values such as 1 and 999'999'999 show any loss of precision: kept in steps of 100 ns, as
        // SMB file times are, they would come back as 0 and 999'999'900.
        SetTimes(Source(u"Docs/run.sh"_s), 1'600'000'002, 1);
        SetTimes(Source(u"Docs/Sub/data.txt"_s), 1'600'000'003, 999'999'999);
        SetTimes(Source(u"Docs/Sub/Deep/old.txt"_s), 1'600'000'004, 500'000'000);
        SetTimes(Source(u"Docs/Sub/Deep"_s), 1'500'000'005, 5);
        SetTimes(Source(u"Docs/Sub"_s), 1'500'000'006, 66'000'000);
        SetTimes(Source(u"Docs/private"_s), 1'500'000'007, 777);
        SetTimes(Source(u"Docs"_s), 1'500'000'008, 888'888'888);
    }

    // New content, mode and owner for key.txt, a new file in Sub, Deep gone, every folder time moved.
    void ChangeTree() {
        // run.sh and Sub/data.txt are left as they are, so the second point also has to give back
        // the state of files that did not change between the runs.
        WriteFileBytes(Source(u"Docs/private/key.txt"_s), "secret, changed");
        SetMode(Source(u"Docs/private/key.txt"_s), 0640);
        if (::geteuid() == 0)
            SetOwner(Source(u"Docs/private/key.txt"_s), 4321, 1234);
        SetTimes(Source(u"Docs/private/key.txt"_s), 1'600'100'001, 42);
        WriteFileBytes(Source(u"Docs/Sub/new.txt"_s), "new");
        // Not even the owner may write this file, so the restore has to end with this mode
        // although it had to write the content.
        SetMode(Source(u"Docs/Sub/new.txt"_s), 0400);
        SetTimes(Source(u"Docs/Sub/new.txt"_s), 1'600'100'002, 200'000'002);
        // Has to come before the time of Sub is set below: removing Deep and adding new.txt both
        // change Sub's own modification time.
        ASSERT_TRUE(QDir(Source(u"Docs/Sub/Deep"_s)).removeRecursively());
        SetMode(Source(u"Docs/Sub"_s), 0711);
        SetTimes(Source(u"Docs/Sub"_s), 1'500'100'006, 600);
        SetTimes(Source(u"Docs/private"_s), 1'500'100'007, 700'000'007);
        SetTimes(Source(u"Docs"_s), 1'500'100'008, 8);
    }

    testing::SambaServer* server = nullptr;
    QString shareFolder;
    ScriptedDialogs dialogs;
};

// Takes a snapshot of states and contents before each of the two runs, then restores the points
// and compares. Entry i of both lists belongs to run i, so a snapshot must be taken after the tree
// is changed and before the run that saves it.
TEST_P(EntryMetadataTest, EachPointRestoresModesOwnersAndTimesOfFilesAndFolders) {
    if (GetParam().storage == Storage::Smb && !UseShare())
        GTEST_SKIP() << "Samba server unavailable: " << testing::SambaServer::StartFailure().toStdString();
    job->Specific.Backup.BackupType = GetParam().type;

    BuildFirstTree();
    QList<QMap<QString, EntryState>> snapshots{Snapshot(Source(u"Docs"_s))};
    QList<QMap<QString, QByteArray>> contents{TreeContents(Source(u"Docs"_s))};
    RunBackup();
    ASSERT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
    ChangeTree();
    snapshots.append(Snapshot(Source(u"Docs"_s)));
    contents.append(TreeContents(Source(u"Docs"_s)));
    RunBackup();
    ASSERT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
    ASSERT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogText().toStdString();

    // A mirror holds only its last state.
    const int first = GetParam().type == btSync ? 1 : 0;
    // A chain is checked at points 0 and 1, a mirror at 1 alone. For a mirror the dialog answers
    // -1, while `point` still picks the snapshot and the output folder.
    for (int point = first; point < snapshots.size(); ++point) {
        SCOPED_TRACE(point);
        Restore(GetParam().type == btSync ? -1 : point, Output(point));
        EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
        EXPECT_EQ(job->Run.LastResult.WarningsCount, 0) << LogText().toStdString();
        const QString restored = Output(point) + u"/Docs"_s;
        EXPECT_EQ(TreeContents(restored), contents[point]);
        const QMap<QString, EntryState> states = Snapshot(restored);
        // Comparing the names first catches entries that should not be there, which the loop below
        // would miss as it visits only the expected ones. The key "" stands for Docs itself, so
        // its mode and times are checked too.
        EXPECT_EQ(states.keys(), snapshots[point].keys());
        for (auto it = snapshots[point].cbegin(); it != snapshots[point].cend(); ++it)
            EXPECT_EQ(states.value(it.key()), it.value()) << "Docs/" << it.key().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(StorageKinds, EntryMetadataTest,
                         ::testing::Values(MetadataCase{Storage::Local, btInc},
                                           MetadataCase{Storage::Smb, btInc},
                                           MetadataCase{Storage::Local, btSync},
                                           MetadataCase{Storage::Smb, btSync}),
                         CaseName);

class EntryMetadataLocalTest : public testing::BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        job->Specific.Sources.List = {Source(u"Docs/*"_s)};
        job->Specific.Backup.BackupType = btFull;
    }
    // Needs exactly one finished run: with no point folder the [0] would reach into an empty list.
    QString OnlyPoint() const {
        return JobFolder(QDir(JobFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)[0]);
    }
    void Restore() {
        ASSERT_TRUE(QDir().mkpath(HomePath(u"out"_s)));
        dialogs.output = HomePath(u"out"_s);
        job->Run.LastResult.Log.clear();
        StartRestore(*job, dialogs, RunContext());
        job->WaitForWorker();
    }
    ScriptedDialogs dialogs;
};

TEST_F(EntryMetadataLocalTest, ABackupWithoutAMetadataListRestoresAsBefore) {
    WriteSource(u"Docs/a.txt"_s, "a");
    WriteSource(u"Docs/Sub/b.txt"_s, "b");
    RunBackup();
    // The backup keeps the modes, owners and times in this file. Without it the restore must still
    // bring back every file, with no warning; modes and times are not compared here.
    ASSERT_TRUE(QFile::remove(OnlyPoint() + u"/_rm.qkl"_s));
    Restore();
    EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
    EXPECT_EQ(job->Run.LastResult.WarningsCount, 0) << LogText().toStdString();
    EXPECT_EQ(TreeContents(HomePath(u"out"_s)),
              (QMap<QString, QByteArray>{{u"Docs/a.txt"_s, "a"}, {u"Docs/Sub/b.txt"_s, "b"}}));
}

// Lines that cannot be read, entries that climb out, and links in the output: each is left alone with
// a warning, and nothing behind a link changes.
TEST_F(EntryMetadataLocalTest, UnreadableLinesAndLinksInTheOutputAreLeftAlone) {
    WriteSource(u"Docs/a.txt"_s, "a");
    SetTimes(Source(u"Docs"_s), 1'500'000'000, 5);
    RunBackup();
    const QString outside = HomePath(u"outside"_s);
    WriteFileBytes(outside + u"/target.txt"_s, "t");
    SetMode(outside + u"/target.txt"_s, 0644);
    SetTimes(outside + u"/target.txt"_s, 1'400'000'000, 0);
    const EntryState before = StateOf(outside + u"/target.txt"_s);
    // Read after target.txt was written, since creating it changed the folder's own time.
    const EntryState folderBefore = StateOf(outside);
    ASSERT_TRUE(QDir().mkpath(HomePath(u"out/Docs"_s)));
    ASSERT_TRUE(QFile::link(outside + u"/target.txt"_s, HomePath(u"out/Docs/file-link"_s)));
    ASSERT_TRUE(QFile::link(outside, HomePath(u"out/Docs/folder-link"_s)));

    QStringList lines = SplitTextLines(ReadFileBytes(OnlyPoint() + u"/_rm.qkl"_s));
    // Mode 0777 and time 1 differ from everything set above, so any line applied through a link
    // would show. The three link entries give one warning each. The path with "..", the line
    // without fields and mode 0999, whose 9 is no octal digit, share one: 3 + 1 = 4.
    lines << u"f 0777 0 0 1.000000000 Docs/file-link"_s
          << u"f 0777 0 0 1.000000000 Docs/folder-link/target.txt"_s
          << u"d 0777 0 0 1.000000000 Docs/folder-link"_s << u"f 0777 0 0 1.000000000 ../outside/target.txt"_s
          << u"not a metadata line"_s << u"f 0999 0 0 1.000000000 Docs/a.txt"_s;
    ASSERT_TRUE(WriteTextFileLines(OnlyPoint() + u"/_rm.qkl"_s, lines));

    Restore();
    EXPECT_FALSE(job->Run.LastResult.Cancelled) << LogText().toStdString();
    EXPECT_EQ(StateOf(outside + u"/target.txt"_s), before);
    EXPECT_EQ(StateOf(outside), folderBefore);
    EXPECT_EQ(StateOf(HomePath(u"out/Docs/file-link"_s)).kind, 'l');
    // One warning for the unreadable lines, one for each link met.
    EXPECT_EQ(job->Run.LastResult.WarningsCount, 4) << LogText().toStdString();
    // The readable lines still apply.
    EXPECT_EQ(StateOf(HomePath(u"out/Docs"_s)).seconds, 1'500'000'000);
    // mkpath made this folder with the current time, so these values can only come from the line
    // the backup itself wrote for Docs.
    EXPECT_EQ(StateOf(HomePath(u"out/Docs"_s)).nanoseconds, 5);
}

TEST(EntryMetadataLines, EntriesAndLinesSurviveTheirRoundTrip) {
    struct Case {
        QString path;
        QString entry; // as a list line writes it
        QByteArray bytes;
    };
    // A path is written as it is unless a line break or a byte that is not valid UTF-8 is in it.
    // Only then comes the "/f/" form, in which "%" is escaped too: "100%.txt" stays, but "lines%"
    // next to a line break becomes "lines%25". QChar 0xDCFF stands for the raw byte FF.
    const Case cases[] = {
        {u"Docs/with space/a b.txt"_s, u"Docs/with space/a b.txt"_s, "Docs/with space/a b.txt"},
        {u"Docs/100%.txt"_s, u"Docs/100%.txt"_s, "Docs/100%.txt"},
        {u"Docs/Übersicht.txt"_s, u"Docs/Übersicht.txt"_s,
         "Docs/\xC3\x9C"
         "bersicht.txt"},
        {u"Docs/two\nlines%\r.txt"_s, u"/f/Docs/two%0Alines%25%0D.txt"_s, "Docs/two\nlines%\r.txt"},
        {u"Docs/bad"_s + QChar(0xDCFF) + u"Ü.txt"_s, u"/f/Docs/bad%FFÜ.txt"_s, "Docs/bad\xFF\xC3\x9C.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(EncodeListEntry(c.path), c.entry);
        EXPECT_EQ(DecodeListEntry(c.entry), c.bytes);
        // Covers the setuid bit and a time before 1970. Seconds and nanoseconds are written side
        // by side, not as one decimal number: {-5, 7} becomes "-5.000000007", though the moment it
        // means is -4.999999993.
        const TFileMetadata metadata{04755, 1234, 4321, {-5, 7}};
        const QString line = FormatMetadataLine(TMetadataTarget::Folder, metadata, c.path);
        EXPECT_EQ(line, u"d 4755 1234 4321 -5.000000007 "_s + c.entry);
        // The list holds one entry a line, so a raw line break in a name would cut the entry in
        // two.
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r'));
        TMetadataLine parsed;
        ASSERT_TRUE(ParseMetadataLine(line, parsed));
        EXPECT_EQ(parsed.Kind, TMetadataTarget::Folder);
        EXPECT_EQ(parsed.Metadata.Mode, 04755u);
        EXPECT_EQ(parsed.Metadata.Owner, 1234u);
        EXPECT_EQ(parsed.Metadata.Group, 4321u);
        EXPECT_EQ(parsed.Metadata.LastWrite.tv_sec, -5);
        EXPECT_EQ(parsed.Metadata.LastWrite.tv_nsec, 7);
        EXPECT_EQ(parsed.Entry, c.entry);
    }
    // In order: an unknown kind, a fraction without its nine digits, no path, a negative owner, a
    // mode above 07777, and a stray character right after the time.
    for (const QString& bad :
         {u"x 0644 0 0 1.000000000 a"_s, u"f 0644 0 0 1.5 a"_s, u"f 0644 0 0 1.000000000"_s,
          u"f 0644 -1 0 1.000000000 a"_s, u"f 10000 0 0 1.000000000 a"_s, u"f 0644 0 0 1.000000000x a"_s}) {
        TMetadataLine parsed;
        EXPECT_FALSE(ParseMetadataLine(bad, parsed)) << bad.toStdString();
    }
}

// A newer point's word on an entry wins, and an entry a newer point copies, creates or deletes without
// a line of its own keeps nothing of the older one's.
TEST(EntryMetadataLines, TheNewestPointDecidesAndFoldersComeLastDeepestFirst) {
    TChainMetadata chain;
    EXPECT_EQ(chain.Add({u"f 0600 1 1 10.000000000 Docs/a.txt"_s, u"d 0700 1 1 11.000000000 Docs"_s,
                         u"d 0700 1 1 12.000000000 Docs/Sub/Deep"_s, u"d 0700 1 1 13.000000000 Docs/Sub"_s,
                         u"f 0600 1 1 14.000000000 Docs/gone.txt"_s}),
              0);
    // The older line for gone.txt is dropped, and as no later Add names the file, it must be
    // missing from the result.
    chain.Forget(TListEntries{{u"Docs/gone.txt"_s, false}});
    // Add returns the number of lines it refused, here the garbage and the path with "..". The
    // good line beside them still replaces the 10 of a.txt with 20.
    EXPECT_EQ(chain.Add({u"f 0644 2 2 20.000000000 Docs/a.txt"_s, u"garbage"_s,
                         u"f 0644 2 2 20.000000000 Docs/../x"_s}),
              2);
    QStringList order;
    // Files go first because work inside a folder can move its time. Among folders the deepest
    // goes first, as a parent given a stricter mode could shut off what lies below it.
    for (const TChainMetadata::TItem& item : chain.InApplyOrder())
        order.append(QString::fromUtf8(item.Path) + u' ' + QString::number(item.Metadata.LastWrite.tv_sec));
    EXPECT_EQ(order,
              (QStringList{u"Docs/a.txt 20"_s, u"Docs/Sub/Deep 12"_s, u"Docs/Sub 13"_s, u"Docs 11"_s}));
}

// A file its copy left just as its line asks needs nothing more (the owner counts only where the
// restore sets owners); anything else still does, and a newer point's line for it asks again.
TEST(EntryMetadataLines, OnlyFilesTheirCopyLeftAsAskedAreSettled) {
    const QString line = u" 0640 7 8 10.000000005 Docs/"_s;
    // chopped(1) takes the slash off the end, which turns the shared text into the line for the
    // folder Docs itself.
    QStringList lines{u"d"_s + line.chopped(1)};
    for (const char* name : {"same", "mode", "time", "owner", "group", "unknown", "again", "owner-unset"})
        lines.append(u"f"_s + line + QString::fromLatin1(name));
    TChainMetadata chain;
    chain.Add(lines);
    const TFileMetadata asked{0640, 7, 8, {10, 5}};
    // The defaults describe the usual case: the state the copy left is known, and the restore sets
    // owners.
    const auto settle = [&](const char* path, TFileMetadata is, bool known = true, bool withOwner = true) {
        chain.Settle(path, {known, is}, withOwner);
    };
    settle("Docs/same", asked);
    settle("Docs/mode", {0644, 7, 8, {10, 5}});
    // Only the 5 ns are missing, and that alone keeps the file on the list.
    settle("Docs/time", {0640, 7, 8, {10, 0}});
    settle("Docs/owner", {0640, 0, 8, {10, 5}});
    settle("Docs/group", {0640, 7, 0, {10, 5}});
    // The values are right but marked as not known, so they must not count.
    settle("Docs/unknown", asked, false);
    settle("Docs/again", asked);
    settle("Docs/owner-unset", {0640, 0, 0, {10, 5}}, true, false);
    // Settling is for files: the folder stays on the list although its values match. The path
    // after it has no line, so settling it must neither fail nor add an entry.
    settle("Docs", asked);
    settle("Docs/not-listed", asked);
    chain.Add({u"f"_s + line + u"again"_s});
    QStringList left;
    for (const TChainMetadata::TItem& item : chain.InApplyOrder())
        left.append(QString::fromUtf8(item.Path));
    // "same" and "owner-unset" are settled and gone, while "again" is back through its newer line.
    // The files come out sorted by path, not in the order they were added, and the folder follows
    // them.
    EXPECT_EQ(left, (QStringList{u"Docs/again"_s, u"Docs/group"_s, u"Docs/mode"_s, u"Docs/owner"_s,
                                 u"Docs/time"_s, u"Docs/unknown"_s, u"Docs"_s}));
}

} // namespace
} // namespace morvane
