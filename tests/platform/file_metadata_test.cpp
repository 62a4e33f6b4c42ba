/*
 * Applies metadata with LocalApplyMetadata to real files, folders and links in a temporary folder,
 * then reads the entry back with StatOf to see what the disk holds. The result is 0 on success or
 * an errno value. Two tests walk a table of cases through one shared TFoldersBelow, the third
 * passes the folder's path instead.
 */
#include "platform/file_metadata.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace morvane {
namespace {

// Looks at the entry itself, so a link would report its own data. A failed call fails the test but
// still returns, with every field zero.
struct stat StatOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &info, AT_SYMLINK_NOFOLLOW), 0);
    return info;
}

// Each entry ends up with the mode, owner and time asked for, whatever it had; the set-user and
// set-group bits survive a change of owner, which clears them.
TEST(FileMetadataTest, EntriesGetExactlyWhatIsAskedFor) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Docs/Sub")));
    const bool asRoot = RunningAsRoot();
    struct Case {
        const char* relative;
        TMetadataTarget target;
        mode_t before;
        TFileMetadata wanted;
        bool needsRoot;
    };
    const uid_t me = ::geteuid();
    const gid_t group = ::getegid();
    // "same.txt" already has its mode, so just the time has to change. "kept" starts at 06755, the
    // mode it wants, but the change of owner drops it to 0755, so comparing modes only beforehand
    // would lose the bits.
    const Case cases[] = {
        {"Docs/a.txt", TMetadataTarget::File, 0600, {0644, me, group, {1'500'000'000, 5}}, false},
        {"Docs/same.txt", TMetadataTarget::File, 0640, {0640, me, group, {1'400'000'000, 0}}, false},
        {"Docs/Sub/run", TMetadataTarget::File, 0755, {04755, 1234, 4321, {1'300'000'000, 9}}, true},
        {"Docs/Sub/kept", TMetadataTarget::File, 06755, {06755, 1234, 4321, {1'300'000'000, 9}}, true},
        {"Docs/Sub", TMetadataTarget::Folder, 0755, {0711, me, group, {1'200'000'000, 1}}, false},
    };
    TFoldersBelow folders(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        // Giving an entry to another owner, here 1234, takes root; an ordinary user passes over
        // those rows.
        if (c.needsRoot && !asRoot)
            continue;
        const QString path = root + u'/' + QString::fromLatin1(c.relative);
        // The folder case exists since mkpath. The file closes at the end of this block, before
        // its metadata is set.
        if (c.target == TMetadataTarget::File) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Sets the starting mode outright, because the one a new file gets depends on the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.before), 0);
        EXPECT_EQ(LocalApplyMetadata(folders, c.relative, c.target, c.wanted, asRoot), 0);
        const struct stat info = StatOf(path);
        // The mask drops the file type: 0100644 becomes 0644.
        EXPECT_EQ(info.st_mode & 07777, c.wanted.Mode);
        EXPECT_EQ(info.st_mtim.tv_sec, c.wanted.LastWrite.tv_sec);
        EXPECT_EQ(info.st_mtim.tv_nsec, c.wanted.LastWrite.tv_nsec);
        if (asRoot) {
            EXPECT_EQ(info.st_uid, c.wanted.Owner);
            EXPECT_EQ(info.st_gid, c.wanted.Group);
        }
    }
}

TEST(FileMetadataTest, AnEntryAlreadyAsAskedIsLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const TFileMetadata wanted{0640, ::geteuid(), ::getegid(), {1'500'000'000, 5}};
    ASSERT_EQ(LocalApplyMetadata(dir.path(), "a.txt", TMetadataTarget::File, wanted, RunningAsRoot()), 0);
    // The system moves the change time on a chmod, chown or time update even if the value stays
    // the same, so an equal change time shows that the second call wrote nothing.
    const timespec changed = StatOf(path).st_ctim;
    // Long enough for the system's coarse clock to move, so a change would show in the change time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(LocalApplyMetadata(dir.path(), "a.txt", TMetadataTarget::File, wanted, RunningAsRoot()), 0);
    EXPECT_EQ(StatOf(path).st_ctim.tv_sec, changed.tv_sec);
    EXPECT_EQ(StatOf(path).st_ctim.tv_nsec, changed.tv_nsec);
}

TEST(FileMetadataTest, AnEntryOfAnotherKindOrAnUnsafeNameChangesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Docs"))));
    QFile file(dir.filePath(QStringLiteral("target")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(file.fileName(), dir.filePath(QStringLiteral("Docs/link"))));
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("Docs")), dir.filePath(QStringLiteral("folder-link"))));
    // Both values differ from what the target has, so a write that reached it through a link would
    // show below.
    const TFileMetadata wanted{0777, ::geteuid(), ::getegid(), {1, 0}};
    struct Case {
        const char* relative;
        TMetadataTarget target;
        int error;
    };
    // "folder-link/link" names a link and asks for one, yet fails because the way there passes
    // through another link. "Docs/../target" would resolve to an existing file, but a ".." or an
    // empty part is refused as a name.
    const Case cases[] = {
        {"Docs/link", TMetadataTarget::File, ELOOP},        {"Docs", TMetadataTarget::File, EINVAL},
        {"folder-link/link", TMetadataTarget::Link, ELOOP}, {"Docs/../target", TMetadataTarget::File, EINVAL},
        {"Docs//link", TMetadataTarget::Link, EINVAL},      {"Docs/missing", TMetadataTarget::File, ENOENT},
    };
    TFoldersBelow folders(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(LocalApplyMetadata(folders, c.relative, c.target, wanted, false), c.error);
    }
    EXPECT_EQ(StatOf(file.fileName()).st_mode & 07777, 0644u);
    // The file was made moments ago, so a time of 1 could come only from the wanted metadata.
    EXPECT_NE(StatOf(file.fileName()).st_mtim.tv_sec, 1);
}

} // namespace
} // namespace morvane
