#include "platform/file_copy.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace morvane {
namespace {

using namespace Qt::StringLiterals;

constexpr off_t MiB = off_t(1) << 20;

struct Piece {
    off_t offset;
    QByteArray data;
};

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

int64_t Allocated(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int64_t(info.st_blocks) * 512 : -1;
}

// A copy has the content of its source and keeps its holes, wherever they lie, in every way of
// writing the target.
TEST(FileCopyTest, HolesStayHolesAndTheContentIsEqual) {
    struct Case {
        const char* name;
        QList<Piece> pieces;
        off_t size;
    };
    const Case cases[] = {
        {"dense", {{0, QByteArray(100000, 'd')}}, 100000},
        {"hole first", {{2 * MiB, "tail"}}, 2 * MiB + 4},
        {"hole between", {{0, "head"}, {2 * MiB, "middle"}, {4 * MiB, "tail"}}, 4 * MiB + 4},
        {"hole last", {{0, "head"}}, 3 * MiB},
        {"only a hole", {}, 3 * MiB},
        {"empty", {}, 0},
    };
    const TTargetWrite writes[] = {TTargetWrite::Atomic, TTargetWrite::NewOnly, TTargetWrite::InPlace};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString source = dir.filePath(QString::fromLatin1(c.name));
        const int fd = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
        ASSERT_GE(fd, 0);
        for (const Piece& piece : c.pieces)
            ASSERT_EQ(::pwrite(fd, piece.data.constData(), size_t(piece.data.size()), piece.offset),
                      ssize_t(piece.data.size()));
        ASSERT_EQ(::ftruncate(fd, c.size), 0);
        ::close(fd);
        const QByteArray content = Bytes(source);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &info), 0);
        // Plainly, and with the shortcuts a run's own copies take: a memo that earlier copies from this
        // device taught every refusal (so the copy takes the last way left), and the size taken as final.
        const TCopyWays everyWayRefused{false, uint64_t(info.st_dev), true, true};
        for (const bool shortcuts : {false, true})
            for (const TTargetWrite write : writes) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(int(write)) +
                             (shortcuts ? " shortcuts" : ""));
                const QString target = source + QStringLiteral(".copy");
                QFile::remove(target);
                std::atomic<int32_t> progress{-1};
                TCopyWays ways = everyWayRefused;
                TCopyFileSettings settings;
                settings.Progress = &progress;
                settings.TargetWrite = write;
                settings.Ways = shortcuts ? &ways : nullptr;
                settings.SizeIsFinal = shortcuts;
                ASSERT_EQ(CopyLocalFile(source, target, settings), 0);
                EXPECT_EQ(Bytes(target), content);
                EXPECT_LE(Allocated(target), Allocated(source) + 64 * 1024);
                EXPECT_EQ(progress, c.size > 0 ? 100 : 0);
            }
    }
}

// A link is never followed: its copy is a small file holding its target, with the link's own time.
TEST(FileCopyTest, ALinkIsCopiedAsItsTargetNeverFollowed) {
    QTemporaryDir dir;
    const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("link")));
    const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("secret")));
    QFile secret(dir.filePath(QStringLiteral("secret")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly) && secret.write("secret") == 6);
    secret.close();
    ASSERT_EQ(::symlink(target.constData(), link.constData()), 0);
    const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    const QString copy = dir.filePath(QStringLiteral("copy"));
    ASSERT_EQ(CopyLocalFile(QFile::decodeName(link), copy, {}), 0);
    EXPECT_EQ(Bytes(copy), target);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(copy).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mtim.tv_sec, 1'600'000'000);
}

struct stat StatOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

// A temporary copy moved into place ends as its copy would: same content, mode, times and owner; a
// move that must not replace leaves an existing target alone.
TEST(FileCopyTest, AMovedFileEndsAsItsCopyWould) {
    struct Case {
        const char* name;
        mode_t mode;
        bool targetExists;
    };
    const Case cases[] = {
        {"new", 0640, false},
        {"read-only", 0444, false},
        {"executable", 0755, false},
        {"replacing", 0600, true},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = [&](const char* role) {
            return dir.filePath(QString::fromLatin1(c.name) + u'.' + QLatin1String(role));
        };
        QFile source(path("source"));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly) && source.write(QByteArray(5000, 'm')) == 5000);
        source.close();
        const QByteArray encoded = QFile::encodeName(path("source"));
        const timespec times[2] = {{1'500'000'000, 123456789}, {1'600'000'000, 987654321}};
        ASSERT_EQ(::utimensat(AT_FDCWD, encoded.constData(), times, 0), 0);
        ASSERT_EQ(::chmod(encoded.constData(), c.mode), 0);
        // The storage side of a run: from a temporary copy, by a copy or by a move.
        ASSERT_EQ(CopyLocalFile(path("source"), path("temp"), {.TargetWrite = TTargetWrite::InPlace}), 0);
        ASSERT_EQ(CopyLocalFile(path("source"), path("moved"), {.TargetWrite = TTargetWrite::InPlace}), 0);
        if (c.targetExists) {
            QFile old(path("target"));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
            old.close();
            EXPECT_EQ(MoveLocalFile(path("moved"), path("target"), false), EEXIST);
            EXPECT_EQ(Bytes(path("target")), "old");
        }
        ASSERT_EQ(CopyLocalFile(path("temp"), path("copied"), {.TargetWrite = TTargetWrite::Atomic}), 0);
        ASSERT_EQ(MoveLocalFile(path("moved"), path("target"), c.targetExists), 0);
        EXPECT_FALSE(QFileInfo::exists(path("moved")));
        EXPECT_EQ(Bytes(path("target")), Bytes(path("copied")));
        const struct stat copied = StatOf(path("copied"));
        const struct stat moved = StatOf(path("target"));
        EXPECT_EQ(moved.st_mode, copied.st_mode);
        EXPECT_EQ(moved.st_uid, copied.st_uid);
        EXPECT_EQ(moved.st_gid, copied.st_gid);
        EXPECT_EQ(moved.st_mtim.tv_sec, copied.st_mtim.tv_sec);
        EXPECT_EQ(moved.st_mtim.tv_nsec, copied.st_mtim.tv_nsec);
        EXPECT_EQ(moved.st_atim.tv_sec, copied.st_atim.tv_sec);
        EXPECT_EQ(moved.st_mtim.tv_sec, 1'600'000'000);
    }
}

// A group other than the process's own that it may give a file: any group for the superuser, else a
// supplementary group.
std::optional<gid_t> OtherGroup() {
    if (::geteuid() == 0)
        return 4242;
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(
        static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    for (const gid_t group : groups)
        if (group != ::getegid())
            return group;
    return std::nullopt;
}

// A default access list in the kernel's form: owner rwx, user 4242 rwx, group r-x, mask rwx, others r-x.
QByteArray DefaultAccessList() {
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    const uint32_t version = 2, undefined = UINT32_MAX;
    const Entry entries[] = {{0x01, 7, undefined},
                             {0x02, 7, 4242},
                             {0x04, 5, undefined},
                             {0x10, 7, undefined},
                             {0x20, 5, undefined}};
    QByteArray bytes(reinterpret_cast<const char*>(&version), sizeof version);
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return bytes;
}

QByteArray AccessList(const QString& path) {
    char buffer[256];
    const ssize_t size =
        ::getxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", buffer, sizeof buffer);
    return size > 0 ? QByteArray(buffer, size) : QByteArray();
}

// A storage folder may pass its group (set-group-ID) or an access list (a default one) on to the files
// made in it; a temporary copy moved there ends with what a copy written there gets.
TEST(FileCopyTest, AFileMovedIntoAFolderTakesWhatTheFolderPassesOn) {
    QTemporaryDir dir;
    const QString temp = dir.filePath(u"temp"_s), store = dir.filePath(u"store"_s);
    ASSERT_TRUE(QDir().mkpath(temp) && QDir().mkpath(store));
    const QByteArray storeName = QFile::encodeName(store);
    bool folderPassesSomething = false;
    if (const std::optional<gid_t> group = OtherGroup()) {
        ASSERT_EQ(::chown(storeName.constData(), static_cast<uid_t>(-1), *group), 0);
        ASSERT_EQ(::chmod(storeName.constData(), 02775), 0);
        folderPassesSomething = true;
    }
    const QByteArray list = DefaultAccessList();
    if (::setxattr(storeName.constData(), "system.posix_acl_default", list.constData(),
                   static_cast<size_t>(list.size()), 0) == 0)
        folderPassesSomething = true;
    if (!folderPassesSomething)
        GTEST_SKIP() << "neither another group nor access lists are available here";

    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing" : "new");
        const QString source = dir.filePath(u"source"_s), temporary = JoinPath(temp, u"file"_s);
        const QString copied = JoinPath(store, u"copied"_s), moved = JoinPath(store, u"moved"_s);
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("data") == 4);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
        if (replacing) {
            QFile old(moved);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        }
        ASSERT_EQ(CopyLocalFile(source, temporary, {.TargetWrite = TTargetWrite::InPlace}), 0);
        ASSERT_EQ(CopyLocalFile(temporary, copied, {.TargetWrite = TTargetWrite::Atomic}), 0);
        const int moveError = MoveLocalFile(temporary, moved, replacing);
        // The caller copies when a file cannot be moved, as across two file systems.
        if (moveError == EXDEV)
            ASSERT_EQ(CopyLocalFile(temporary, moved, {.TargetWrite = TTargetWrite::Atomic}), 0);
        else
            ASSERT_EQ(moveError, 0);
        EXPECT_EQ(Bytes(moved), "data");
        EXPECT_EQ(StatOf(moved).st_gid, StatOf(copied).st_gid);
        EXPECT_EQ(StatOf(moved).st_mode, StatOf(copied).st_mode);
        EXPECT_EQ(AccessList(moved), AccessList(copied));
        QFile::remove(moved);
        QFile::remove(copied);
        QFile::remove(temporary);
    }
}

// A copy that tells what its target became (as a restore asks) ends with its source's mode, also where
// creating the target gave it another one: the owner's write bit a new file is made with, bits the
// process's mask takes away, set-user-ID, or the mode of a file written over. What it tells is the
// target's own.
// Writes a small file and gives it `mode`; false when either fails.
bool WriteFileWithMode(const QString& path, mode_t mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("content") != 7)
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

TEST(FileCopyTest, ACopyThatTellsItsTargetEndsWithTheSourceMode) {
    struct Case {
        const char* name;
        mode_t mode;
        TTargetWrite targetWrite;
        mode_t existingMode; // 0: no target before the copy
    };
    const Case cases[] = {
        {"as created", 0644, TTargetWrite::NewOnly, 0},
        {"read-only", 0444, TTargetWrite::NewOnly, 0},
        {"masked bits", 0666, TTargetWrite::Atomic, 0},
        {"set-user-ID", 04755, TTargetWrite::Atomic, 0},
        {"over another mode", 0640, TTargetWrite::InPlace, 0604},
        {"over the same mode", 0600, TTargetWrite::InPlace, 0600},
    };
    const mode_t oldMask = ::umask(022);
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.filePath(QString::fromLatin1(c.name) + u".source"_s);
        const QString target = dir.filePath(QString::fromLatin1(c.name) + u".target"_s);
        ASSERT_TRUE(WriteFileWithMode(source, c.mode));
        if (c.existingMode != 0) {
            ASSERT_TRUE(WriteFileWithMode(target, c.existingMode));
        }
        TGivenMetadata given;
        ASSERT_EQ(CopyLocalFile(source, target, {.TargetWrite = c.targetWrite, .Given = &given}), 0);
        const struct stat info = StatOf(target);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_TRUE(given.Known);
        EXPECT_EQ(given.Metadata.Mode, info.st_mode & 07777);
        EXPECT_EQ(given.Metadata.LastWrite.tv_sec, info.st_mtim.tv_sec);
        EXPECT_EQ(given.Metadata.LastWrite.tv_nsec, info.st_mtim.tv_nsec);
    }
    ::umask(oldMask);
}

// Telling the target's metadata changes nothing of what the copy gives it in a folder that passes an
// access list on to new files.
TEST(FileCopyTest, ACopyThatTellsItsTargetTakesTheFolderAccessListAsAnyCopy) {
    QTemporaryDir dir;
    const QString store = dir.filePath(u"store"_s);
    ASSERT_TRUE(QDir().mkpath(store));
    const QByteArray list = DefaultAccessList();
    if (::setxattr(QFile::encodeName(store).constData(), "system.posix_acl_default", list.constData(),
                   static_cast<size_t>(list.size()), 0) != 0)
        GTEST_SKIP() << "access lists are not available here";
    for (const mode_t mode : {0640, 0750, 0444}) {
        SCOPED_TRACE(mode);
        const QString source = dir.filePath(u"source"_s);
        ASSERT_TRUE(WriteFileWithMode(source, mode));
        const QString told = JoinPath(store, u"told"_s), plain = JoinPath(store, u"plain"_s);
        TGivenMetadata given;
        ASSERT_EQ(CopyLocalFile(source, told, {.TargetWrite = TTargetWrite::NewOnly, .Given = &given}), 0);
        ASSERT_EQ(CopyLocalFile(source, plain, {.TargetWrite = TTargetWrite::NewOnly}), 0);
        EXPECT_EQ(StatOf(told).st_mode, StatOf(plain).st_mode);
        EXPECT_EQ(AccessList(told), AccessList(plain));
        EXPECT_EQ(given.Metadata.Mode, StatOf(told).st_mode & 07777);
        QFile::remove(told);
        QFile::remove(plain);
        QFile::remove(source);
    }
}

} // namespace
} // namespace morvane
