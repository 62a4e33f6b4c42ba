// The point index against the restore: on random histories of a source (adds, changes, deletes,
// renames, files becoming folders or links and back, odd names), every point's index must describe the
// very tree a whole-point restore of that point gives, and its stored paths must hold the restored bytes.
// MORVANE_INDEX_SEED=N repeats one history.

#include "engine/backup_fixture.h"
#include "engine/point_index.h"
#include "engine/restore_run.h"
#include "engine/scripted_restore_dialogs.h"
#include "jobs/job_file.h"
#include "platform/file_names.h"
#include "platform/local_files.h"
#include "platform/program_state.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

// An entry as a tree holds it, compared field by field.
struct Seen {
    // Stays '?' for anything that is no file, folder or link. On the index side it also stays '?'
    // for an entry marked deleted, so such an entry never equals a restored one.
    char kind = '?';
    // Zero for folders on both sides, because the size lstat gives a folder depends on the
    // filesystem and not on the backup. For a link it is the length of the target.
    int64_t size = 0;
    int64_t seconds = 0;
    long nanoseconds = 0;
    uint32_t mode = 0;
    QByteArray data; // a file's bytes, a link's target
    bool operator==(const Seen&) const = default;
};
using Tree = QMap<QByteArray, Seen>;

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison of two Seen
// values fails. The data is cut to 40 bytes and shown as hex because it need not be text, and
// std::dec puts the stream back after the octal mode.
void PrintTo(const Seen& seen, std::ostream* out) {
    *out << seen.kind << " size " << seen.size << " time " << seen.seconds << '.' << seen.nanoseconds
         << " mode " << std::oct << seen.mode << std::dec << " data "
         << seen.data.left(40).toHex().toStdString();
}

// A file that cannot be opened gives a marker text instead of empty content, so a wrong stored
// path shows up as a difference even when the restored file is empty.
QByteArray ReadBytes(const QByteArray& path) {
    QByteArray content;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    char buffer[4096];
    for (ssize_t got = ::read(fd, buffer, sizeof buffer); got > 0; got = ::read(fd, buffer, sizeof buffer))
        content.append(buffer, got);
    ::close(fd);
    return content;
}

// Walks a restored tree by bytes, never following a link.
void Walk(const QByteArray& root, const QByteArray& relative, Tree& tree) {
    // An empty relative path means the root itself. The root gets no entry in the tree, so both
    // trees hold just what lies below it.
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + relative;
    DIR* dir = ::opendir(folder.constData());
    // ASSERT macros need a function that returns void, which is why the result goes out through
    // the tree parameter. A failure leaves this call alone; callers further up go on with what was
    // gathered.
    ASSERT_NE(dir, nullptr) << folder.toStdString();
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        // Without this skip the recursion would enter the folder itself and its parent again and
        // again.
        if (name == "." || name == "..")
            continue;
        const QByteArray rel = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray path = root + '/' + rel;
        struct stat info {};
        // lstat describes a link itself; stat would describe what it points to, or fail on a link
        // that points to nothing.
        ASSERT_EQ(::lstat(path.constData(), &info), 0);
        // The mask drops the file type bits and keeps permissions with the set-ID and sticky bits:
        // 0100644 becomes 0644.
        Seen seen{'?', 0, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, uint32_t(info.st_mode & 07777), {}};
        if (S_ISREG(info.st_mode)) {
            seen.kind = 'f';
            seen.size = info.st_size;
            seen.data = ReadBytes(path);
        } else if (S_ISDIR(info.st_mode)) {
            seen.kind = 'd';
            // The children go into the tree before their folder does. That is harmless, as the map
            // is sorted by path.
            Walk(root, rel, tree);
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            // readlink writes no terminating zero, so the target is built from the returned
            // length.
            const ssize_t length = ::readlink(path.constData(), target, sizeof target);
            seen.kind = 'l';
            seen.size = info.st_size;
            seen.mode = 0; // links have no mode of their own
            seen.data = QByteArray(target, int(length));
        }
        tree.insert(rel, seen);
    }
    ::closedir(dir);
}

// What the index says a point holds, with the bytes its stored paths give.
Tree IndexedTree(const TPointIndex& index, int point, const QString& jobFolder, IStorageFileSystem& fs) {
    Tree tree;
    for (const TPointEntry& entry : index.Below(index.Root(), point)) {
        const TEntryVersion& version = entry.Version;
        Seen seen{'?', version.Size, version.LastWrite.tv_sec, version.LastWrite.tv_nsec, version.Mode, {}};
        // The path is asked for with the version, not the point: a file unchanged since an earlier
        // run is read from the copy that run stored.
        const QString stored = index.StoredPath(jobFolder, entry.Id, version);
        switch (version.Kind) {
        case TIndexKind::File:
            seen.kind = 'f';
            seen.data = ReadBytes(NameToBytes(stored));
            break;
        case TIndexKind::Folder:
            seen.kind = 'd';
            seen.size = 0;
            break;
        case TIndexKind::Link:
            seen.kind = 'l';
            seen.mode = 0;
            // A link whose target cannot be read gets a marker text, so the comparison fails on
            // that entry instead of the test stopping here.
            seen.data = ReadStoredLinkTarget(fs, stored).value_or("<no target>");
            break;
        case TIndexKind::Deleted:
            break;
        }
        tree.insert(index.PathBytes(entry.Id), seen);
    }
    return tree;
}

// Changes a small source at random: the kinds of change the restore must follow.
class HistoryMaker {
public:
    // The seed fixes the random sequence, but the choices also depend on what is in the folder, so
    // one seed repeats a history only from the same starting tree. The standard leaves the
    // distribution's algorithm open, so another standard library may give another history.
    HistoryMaker(QByteArray root, uint32_t seed) : root_(std::move(root)), random_(seed) {}

    void Change(int count) {
        for (int i = 0; i < count; ++i)
            ChangeOne();
    }

private:
    // Names that are awkward for line-based lists: line breaks, a carriage return, bytes that are
    // not UTF-8, and texts that look like percent escapes. "/l/x" resembles a list line for a
    // link; it is used unaltered as a link target, while SomePath turns its slashes into
    // underscores.
    static inline const QByteArray Names[] = {"a",           "b.txt",   "line\nbreak", "bad\xFF\xFE",
                                              "caf\xC3\xA9", "100%",    "sp ace",      "/l/x",
                                              "c",           "%0A.txt", "d\rr"};

    // Gives 0 to count - 1, both included, so count must be at least 1. Pick(2) is a coin flip.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    QByteArray Full(const QByteArray& relative) const { return root_ + '/' + relative; }

    // A path of up to three names, below folders that exist now.
    QByteArray SomePath() {
        // Each round adds one name and goes deeper only if the path so far is an existing folder
        // and the coin gives 1. With a folder "a" the result may be "a", or "a/c" whether or not
        // "c" exists. The result may thus name something present or something new.
        QByteArray path;
        for (int depth = 0; depth < 3; ++depth) {
            QByteArray name = Names[Pick(std::size(Names))];
            // "/l/x" becomes "_l_x", one name instead of three path parts.
            name.replace('/', '_');
            path = path.isEmpty() ? name : path + '/' + name;
            struct stat info {};
            // The order of the conditions matters to the random sequence: the coin is flipped just
            // when the path is a folder.
            if (::lstat(Full(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || Pick(2) == 0)
                break;
        }
        return path;
    }

    // A path without a slash sits directly in the root, which the test has created. lstat makes a
    // link to a folder count as no folder, so no change is made through a link.
    bool ParentIsFolder(const QByteArray& path) const {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0)
            return true;
        struct stat info {};
        return ::lstat(Full(path.left(slash)).constData(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    void SetTime(const QByteArray& path) {
        // The counter gives each stamped change a time of its own, 37 seconds apart: tick 2 gives
        // 1'700'000'074 seconds and 2'000'006 nanoseconds. The odd nanoseconds let a lost fraction
        // show in the comparison. The flag stamps a link itself and not its target.
        ++tick_;
        const timespec times[2] = {{1'700'000'000 + tick_ * 37, tick_ * 1'000'003 % 1'000'000'000},
                                   {1'700'000'000 + tick_ * 37, tick_ * 1'000'003 % 1'000'000'000}};
        ::utimensat(AT_FDCWD, Full(path).constData(), times, AT_SYMLINK_NOFOLLOW);
    }

    // A missing path is no error. A link is unlinked even when it points to a folder, since lstat
    // sees the link, so its target stays.
    void Remove(const QByteArray& path) {
        struct stat info {};
        if (::lstat(Full(path).constData(), &info) != 0)
            return;
        if (S_ISDIR(info.st_mode))
            LocalRemoveTree(NameFromBytes(Full(path)));
        else
            ::unlink(Full(path).constData());
    }

    void WriteFile(const QByteArray& path) {
        // Needed before the open: a folder at this path would make it fail, and a link would send
        // the write to its target.
        Remove(path);
        // The mode asked for is 0600 or, when the coin gives 1, 0600 | 044 = 0644, less what the
        // umask takes away.
        const int fd =
            ::open(Full(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600 | Pick(2) * 044);
        if (fd < 0)
            return;
        // The content begins with the current tick, which SetTime raises after each write, so no
        // two writes of one history give equal bytes even when the padding is empty.
        const QByteArray content = QByteArray::number(tick_) + QByteArray(Pick(300), char('a' + Pick(26)));
        (void)!::write(fd, content.constData(), size_t(content.size()));
        ::close(fd);
        // Comes after the write, which would otherwise replace the stamp with the current time.
        SetTime(path);
    }

    void ChangeOne() {
        const QByteArray path = SomePath();
        if (!ParentIsFolder(path))
            return;
        // Two of six choices write a file; deletion, folder, link and rename have one each. A
        // choice may change nothing, as when the path to delete does not exist.
        switch (Pick(6)) {
        case 0:
        case 1: // a new file or a changed one, or a folder or link that becomes a file
            WriteFile(path);
            break;
        case 2: // a deletion
            Remove(path);
            break;
        case 3: // a folder
            Remove(path);
            ::mkdir(Full(path).constData(), Pick(2) ? 0755 : 0700);
            SetTime(path);
            break;
        case 4: // a link
            Remove(path);
            (void)!::symlink(Names[Pick(std::size(Names))].constData(), Full(path).constData());
            SetTime(path);
            break;
        case 5: { // a rename
            const QByteArray to = SomePath();
            // Leaves out a rename to itself, to a place without a folder, and of a folder into
            // itself, such as "a" to "a/c". The added slash keeps "a" from also ruling out "ab".
            if (to != path && ParentIsFolder(to) && !to.startsWith(QByteArray(path + '/'))) {
                // The target goes first, since rename does not replace a folder that holds
                // something. If the source is missing, or lies below the target ("a/c" to "a"),
                // the rename fails and the step amounts to a deletion. A moved file keeps its old
                // time, as no new stamp is set.
                Remove(to);
                ::rename(Full(path).constData(), Full(to).constData());
            }
            break;
        }
        }
    }

    QByteArray root_;
    std::mt19937 random_;
    int tick_ = 0;
};

// The points the storage copy of the job file lists, without the type marker.
TBackupChainState StoredChain(const QString& jobFolder) {
    // This job object just lends its reader; the points come back in the chain. The job file lies
    // beside the job folder, its name with ".bmj" added.
    TJob_FilesAndFolders reader(u"reader"_s);
    TBackupChainState chain;
    reader.LoadRemoteJobFile(jobFolder + u".bmj"_s, false, chain);
    // The guard is needed because removeFirst must not be called on an empty list. After it,
    // position 0 in the list is point 0.
    if (!chain.MainBackupList.isEmpty())
        chain.MainBackupList.removeFirst();
    return chain;
}

std::vector<uint32_t> Seeds() {
    // A value that is no number turns into seed 0, since toUInt gives 0 on failure.
    if (const QByteArray seed = qgetenv("MORVANE_INDEX_SEED"); !seed.isEmpty())
        return {seed.toUInt()};
    return {1, 2, 3, 4};
}

class PointIndexTest : public testing::BackupTest, public ::testing::WithParamInterface<TBackupType> {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        NewJob();
    }
    // A job that has run no backup yet, on an empty storage.
    void NewJob() {
        // A worker may still be using the job object that the next line replaces.
        job->WaitForWorker();
        job = std::make_unique<TJob_FilesAndFolders>(u"Docs"_s);
        job->Settings.DestinationPath = Dest();
        job->Specific.Backup.BackupType = GetParam();
        job->Specific.Backup.PerformFullBackup_EveryCopies = 3;
        job->Specific.Sources.List = {Source(u"Docs/*"_s)};
        // By bytes: the odd names are no text.
        LocalRemoveTree(Dest());
        ASSERT_TRUE(QDir().mkpath(Dest()));
        // The mark lies in the application directory under the job's name, so emptying the storage
        // does not remove it, and the next seed uses the same name.
        QFile::remove(CompletedBackupMarkPath(Program().ApplicationDirectory, job->JobName));
    }
    void TearDown() override {
        job->WaitForWorker();
        for (const QString& folder : {u"src"_s, u"dest"_s, u"out"_s})
            LocalRemoveTree(HomePath(folder));
        BackupTest::TearDown();
    }

    Tree RestoredTree(int point) {
        const QString out = HomePath(u"out"_s);
        LocalRemoveTree(out);
        // EXPECT and not ASSERT, because this function returns a value. The folder is made anew
        // for each restore, so nothing from another point can appear in the tree.
        EXPECT_TRUE(QDir().mkpath(out));
        testing::ScriptedRestoreDialogs dialogs;
        dialogs.outputFolder = out;
        dialogs.point = point;
        StartRestore(*job, dialogs, RunContext());
        // The restore goes on in the job's worker; its result and the output folder may be read
        // only after this wait.
        job->WaitForWorker();
        EXPECT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogText().toStdString();
        Tree tree;
        Walk(NameToBytes(out), {}, tree);
        return tree;
    }

    // Every point of the index against its restore.
    void CompareEveryPoint(uint32_t seed) {
        const std::unique_ptr<IStorageFileSystem> fs = MakeLocalFileSystem();
        const TPointIndex index =
            BuildPointIndex(*fs, JobFolder(), StoredChain(JobFolder()), GetParam() == btSync);
        for (int point = 0; point < index.PointCount(); ++point) {
            const Tree restored = RestoredTree(point);
            const Tree indexed = IndexedTree(index, point, JobFolder(), *fs);
            // Comparing the paths first shows entries the index has too many as well as those it
            // lacks; the loop below starts from the restored entries and would miss the extra
            // ones. A path missing from the index gives a default Seen, whose '?' fails the
            // comparison.
            EXPECT_EQ(indexed.keys(), restored.keys()) << "seed " << seed << " point " << point;
            for (auto it = restored.begin(); it != restored.end(); ++it)
                EXPECT_EQ(indexed.value(it.key()), it.value())
                    << "seed " << seed << " point " << point << " entry " << it.key().toStdString();
        }
    }
};

TEST_P(PointIndexTest, EveryPointIsWhatItsRestoreGives) {
    for (const uint32_t seed : Seeds()) {
        SCOPED_TRACE(seed);
        LocalRemoveTree(Source());
        NewJob();
        ASSERT_TRUE(QDir().mkpath(Source(u"Docs"_s)));
        // One maker serves all runs of a seed, so its random sequence and its tick go on from run
        // to run.
        HistoryMaker history(NameToBytes(Source(u"Docs"_s)), seed);
        const int runs = GetParam() == btSync ? 3 : 5;
        for (int run = 0; run < runs; ++run) {
            // The first run builds up a tree with 40 changes; the later ones alter it with 12
            // each, which leaves part of it unchanged between points.
            history.Change(run == 0 ? 40 : 12);
            RunBackup();
            ASSERT_EQ(job->Run.LastResult.ErrorsCount, 0) << LogText().toStdString();
            if (GetParam() == btSync) // a mirror has its newest state only
                CompareEveryPoint(seed);
        }
        if (GetParam() != btSync)
            CompareEveryPoint(seed);
    }
}

using PointIndexQueriesTest = testing::BackupTest;

// Keeps the order of the entries, so the expected lists below check the order of each query's
// answer too.
std::vector<QByteArray> PathsOf(const TPointIndex& index, const std::vector<TPointEntry>& entries) {
    std::vector<QByteArray> paths;
    for (const TPointEntry& entry : entries)
        paths.push_back(index.PathBytes(entry.Id));
    return paths;
}

// Three points of a known history: the queries a browser of points asks.
TEST_F(PointIndexQueriesTest, FollowAKnownHistory) {
    job->Specific.Backup.PerformFullBackup_EveryCopies = 10;
    job->Specific.Sources.List = {Source(u"Docs/*"_s)};
    WriteSource(u"Docs/a.txt"_s, "one", 1);
    WriteSource(u"Docs/sub/b.txt"_s, "bee", 2);
    ASSERT_TRUE(QDir().mkpath(Source(u"Docs/z"_s)));
    // Point 0: a.txt with "one", sub/b.txt and the empty folder z. Point 1 changes a.txt to
    // "two!", drops b.txt and adds c.txt. Point 2 drops a.txt.
    RunBackup();
    WriteSource(u"Docs/a.txt"_s, "two!", 3);
    RemoveSource(u"Docs/sub/b.txt"_s);
    WriteSource(u"Docs/c.txt"_s, "sea", 4);
    RunBackup();
    RemoveSource(u"Docs/a.txt"_s);
    RunBackup();
    const std::unique_ptr<IStorageFileSystem> fs = MakeLocalFileSystem();
    const TPointIndex index = BuildPointIndex(*fs, JobFolder(), StoredChain(JobFolder()), false);
    ASSERT_EQ(index.PointCount(), 3);
    const TEntryId docs = index.Find("Docs").value();
    // Folders come before files, so "Docs/sub" and "Docs/z" stand ahead of "Docs/a.txt". The
    // folder sub is still listed at point 2, although its one file is gone.
    EXPECT_EQ(PathsOf(index, index.Children(docs, 0)),
              (std::vector<QByteArray>{"Docs/sub", "Docs/z", "Docs/a.txt"}));
    EXPECT_EQ(PathsOf(index, index.Children(docs, 2)),
              (std::vector<QByteArray>{"Docs/sub", "Docs/z", "Docs/c.txt"}));
    EXPECT_FALSE(index.Find("Docs/nothing").has_value());
    // Find takes no point: it knows c.txt although point 0 lacks it. A file has no children, which
    // gives an empty list.
    EXPECT_TRUE(index.Children(index.Find("Docs/c.txt").value(), 1).empty());

    const TEntryId a = index.Find("Docs/a.txt").value();
    const std::vector<THistoryItem> versions = index.Versions(a);
    ASSERT_EQ(versions.size(), 3u);
    const std::pair<int, TVersionChange> expected[] = {
        {0, TVersionChange::Added}, {1, TVersionChange::Changed}, {2, TVersionChange::Deleted}};
    for (size_t i = 0; i < versions.size(); ++i) {
        EXPECT_EQ(versions[i].Version.Point, expected[i].first) << i;
        EXPECT_EQ(versions[i].Change, expected[i].second) << i;
    }
    EXPECT_EQ(versions[0].Version.Size, 3);
    EXPECT_EQ(versions[1].Version.Size, 4);
    // The first version still leads to the bytes "one" after the second run has stored "two!".
    EXPECT_EQ(ReadBytes(NameToBytes(index.StoredPath(JobFolder(), a, versions[0].Version))), "one");

    // c.txt is held by the last point from the copy the second one made.
    const TEntryId c = index.Find("Docs/c.txt").value();
    EXPECT_EQ(index.At(c, 2)->ContentPoint, 1);
    EXPECT_FALSE(index.At(c, 0).has_value());

    // Deletions add up: point 2 lists b.txt, gone since point 1, along with a.txt. These lists are
    // in path order, unlike those of Children.
    EXPECT_EQ(PathsOf(index, index.DeletedBy(2)), (std::vector<QByteArray>{"Docs/a.txt", "Docs/sub/b.txt"}));
    EXPECT_EQ(PathsOf(index, index.DeletedBy(1)), (std::vector<QByteArray>{"Docs/sub/b.txt"}));
    EXPECT_TRUE(index.DeletedBy(0).empty());

    // A pattern without a slash is matched against the last name, so "[bz]*" finds
    // "Docs/sub/b.txt". Without a point the search covers entries of all points, including a.txt
    // and b.txt, which the last one no longer has.
    const struct {
        QByteArray pattern;
        std::optional<int> point;
        std::vector<QByteArray> paths;
    } searches[] = {
        {"*.txt", 0, {"Docs/a.txt", "Docs/sub/b.txt"}},
        {"*.txt", 2, {"Docs/c.txt"}},
        {"*.txt", std::nullopt, {"Docs/a.txt", "Docs/c.txt", "Docs/sub/b.txt"}},
        {"Docs/s*", 0, {"Docs/sub", "Docs/sub/b.txt"}}, // a '*' spans folders in a whole-path pattern
        {"?.txt", 1, {"Docs/a.txt", "Docs/c.txt"}},
        {"[bz]*", 0, {"Docs/sub/b.txt", "Docs/z"}},
        {"nothing*", std::nullopt, {}},
    };
    for (const auto& search : searches)
        EXPECT_EQ(PathsOf(index, index.Match(search.pattern, search.point)), search.paths)
            << search.pattern.toStdString();
}

// A cache file is used only when it is whole and was built from the same storage copy; anything else
// is rebuilt, never trusted.
TEST_F(PointIndexQueriesTest, CacheFileIsTrustedOnlyWhenWholeAndBuiltFromTheSameCopy) {
    job->Specific.Sources.List = {Source(u"Docs/*"_s)};
    WriteSource(u"Docs/a.txt"_s, "one", 1);
    WriteSource(u"Docs/sub/b.txt"_s, "bee", 2);
    RunBackup();
    const std::unique_ptr<IStorageFileSystem> fs = MakeLocalFileSystem();
    const TPointIndex index = BuildPointIndex(*fs, JobFolder(), StoredChain(JobFolder()), false);
    // The key is the hash of the storage's job file, so a cache built before that file changed no
    // longer fits.
    const QByteArray key =
        QCryptographicHash::hash(testing::ReadFileBytes(JobFolder() + u".bmj"_s), QCryptographicHash::Sha256);
    const QString path = PointIndexCachePath(job->JobName);
    ASSERT_TRUE(SaveCachedPointIndex(path, key, index));

    const std::optional<TPointIndex> loaded = LoadCachedPointIndex(path, key);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->ToBytes(), index.ToBytes());
    EXPECT_EQ(loaded->PathBytes(loaded->Find("Docs/sub/b.txt").value()), "Docs/sub/b.txt");
    struct stat info {};
    ASSERT_EQ(::stat(NameToBytes(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(NameToBytes(QFileInfo(path).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const QByteArray whole = testing::ReadFileBytes(path);
    // The file is a header followed by the index bytes, so the difference of the two sizes is the
    // header's length.
    const qsizetype header = whole.size() - index.ToBytes().size();
    // A header that holds for the bytes after it, which are no whole index.
    const auto checksummed = [&](const QByteArray& body) -> QByteArray {
        // The last 40 bytes of the header are an 8-byte length and a 32-byte SHA-256 of the body.
        // Both are made anew here for the altered body, so a refusal must come from reading the
        // index itself.
        QByteArray bytes = whole.left(header - 40);
        const uint64_t length = uint64_t(body.size());
        bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
        return bytes + QCryptographicHash::hash(body, QCryptographicHash::Sha256) + body;
    };
    QByteArray flipped = whole;
    // The fifth byte from the end lies in the index bytes, so the header stays as it was and its
    // checksum no longer fits.
    flipped[whole.size() - 5] = char(flipped[whole.size() - 5] ^ 0x10);
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray key;
    } cases[] = {
        {"another storage copy", whole, QCryptographicHash::hash("other", QCryptographicHash::Sha256)},
        {"cut short", whole.left(whole.size() - 1), key},
        {"header only", whole.left(header), key},
        {"a flipped bit", flipped, key},
        {"no cache file", "not an index at all", key},
        {"empty", QByteArray(), key},
        {"a checksummed index cut short", checksummed(index.ToBytes().chopped(8)), key},
        {"a checksummed index with more after it", checksummed(index.ToBytes() + 'x'), key},
    };
    for (const auto& item : cases) {
        // Each case replaces the whole file, so none depends on the one before.
        testing::WriteFileBytes(path, item.bytes);
        EXPECT_FALSE(LoadCachedPointIndex(path, item.key).has_value()) << item.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, PointIndexTest, ::testing::Values(btInc, btFull, btSync),
                         [](const auto& param) {
                             // The names become the last part of the test names, where GoogleTest
                             // allows no spaces or dashes.
                             return param.param == btInc    ? "Incremental"
                                    : param.param == btFull ? "Full"
                                                            : "Mirror";
                         });

} // namespace
} // namespace morvane
