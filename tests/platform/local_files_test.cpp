#include "platform/directory_reader.h"
#include "platform/local_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>
#include <string>

#include <cerrno>
#include <climits>

namespace morvane {
namespace {

// From now on every listing of a folder by this process fails with `error`, as a damaged disk fails one.
bool FailListings(int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getdents64, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// What a reader gives of a folder of two files whose listing fails after `entriesBefore` entries were
// read: the entries read, then the error ("0" when it ended without one). Read in a child process,
// which alone has its listings failed.
std::string ReadFailingAfter(const QString& folder, int entriesBefore) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        TDirectoryReader reader(folder);
        TDirectoryEntry entry;
        QByteArray rawName;
        std::string seen;
        for (int i = 0; i < entriesBefore && reader.Next(entry, rawName); ++i)
            seen += "entry ";
        if (!FailListings(EIO))
            ::_exit(2);
        while (reader.Next(entry, rawName))
            seen += "entry ";
        seen += std::to_string(reader.Error());
        const bool written =
            ::write(pipeEnds[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "child failed";
}

// A folder whose listing fails is not one that ended: the reader stops with the error, before any
// entry or after those the system had handed over already.
TEST(LocalFilesTest, AListingThatFailsIsNotOneThatEnded) {
    QTemporaryDir dir;
    for (const char* name : {"a", "b"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(ReadFailingAfter(dir.path(), 0), "5");
    // The first listing call handed over both entries; the next one, which would see the end, fails.
    EXPECT_EQ(ReadFailingAfter(dir.path(), 1), "entry entry 5");
    // Without a failure the end is no error.
    TDirectoryReader whole(dir.path());
    TDirectoryEntry entry;
    QByteArray rawName;
    int entries = 0;
    while (whole.Next(entry, rawName))
        ++entries;
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(whole.Error(), 0);
}

TEST(LocalFilesTest, CreateDirectoriesMakesEveryMissingLevelAndRefusesAFileInTheWay) {
    QTemporaryDir dir;
    const auto at = [&](const char* relative) {
        return dir.filePath(QString::fromLatin1(relative));
    };
    QDir().mkpath(at("there"));
    QFile file(at("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A folder deeper than the system's path limit is reached one level at a time.
    QString deep = at("deep");
    while (deep.size() < PATH_MAX + 100)
        deep += QStringLiteral("/level-of-a-long-path");

    struct Case {
        QString path;
        int error;
    };
    const Case cases[] = {
        {at("there"), 0},
        {at("new"), 0},
        {at("a/b/c/d"), 0},
        {at("there/x/y"), 0},
        {at("file"), ENOTDIR},
        {at("file/below"), ENOTDIR},
        {deep, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.left(120).toStdString());
        EXPECT_EQ(LocalCreateDirectories(c.path), c.error);
        TLocalEntry entry;
        EXPECT_EQ(LocalStat(c.path, entry), 0);
        EXPECT_EQ(entry.IsDirectory, c.error == 0);
    }
    // Removing a folder by its full path stops at the path limit; rm goes down level by level.
    EXPECT_EQ(
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), at("deep")}),
        0);
}

// Entries below a folder are looked at without following a link on the way or at the end; the folder
// itself may be reached through one.
TEST(LocalFilesTest, StatBelowNeverFollowsALinkBelowTheBase) {
    QTemporaryDir dir;
    const auto at = [&](const char* relative) {
        return QFile::encodeName(dir.filePath(QString::fromLatin1(relative)));
    };
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("base/real/deeper"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
    QFile file(dir.filePath(QStringLiteral("base/real/file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::symlink(at("elsewhere").constData(), at("base/link").constData()), 0);
    ASSERT_EQ(::symlink(at("base").constData(), at("base-link").constData()), 0);

    struct Case {
        const char* relative;
        int error;
        bool exists;
        bool link;
        bool folder;
    };
    const Case cases[] = {
        {"real/file", 0, true, false, false},
        {"real/deeper", 0, true, false, true},
        {"link", 0, true, true, false}, // the link itself, not what it names
        {"link/anything", ELOOP, false, false, false},
        {"link/x/y", ELOOP, false, false, false},
        {"real/missing/x", 0, false, false, false}, // nothing on the way to follow
        {"real/file/x", ENOTDIR, false, false, false},
    };
    for (const QString& base :
         {dir.filePath(QStringLiteral("base")), dir.filePath(QStringLiteral("base-link"))}) {
        // Each case alone, and all of them in turn through folders kept open from one to the next.
        TFoldersBelow kept(base);
        for (const Case& c : cases)
            for (const bool alone : {true, false}) {
                SCOPED_TRACE(QString(base + u' ' + QString::fromLatin1(c.relative) +
                                     (alone ? QStringLiteral(" alone") : QStringLiteral(" kept")))
                                 .toStdString());
                TLocalEntry entry;
                const QString relative = QString::fromLatin1(c.relative);
                EXPECT_EQ(alone ? LocalStatBelow(base, relative, entry)
                                : LocalStatBelow(kept, relative, entry),
                          c.error);
                EXPECT_EQ(entry.Exists, c.exists);
                EXPECT_EQ(entry.SymbolicLink, c.link);
                EXPECT_EQ(entry.IsDirectory, c.folder);
            }
    }
}

// A folder kept open stays the folder it was when opened: one replaced by a link afterwards is not
// followed, and after Forget() the link is met and refused.
TEST(LocalFilesTest, FoldersKeptOpenNeverLeadThroughALinkPutInTheirPlace) {
    QTemporaryDir dir;
    const auto at = [&](const char* relative) {
        return dir.filePath(QString::fromLatin1(relative));
    };
    ASSERT_TRUE(QDir().mkpath(at("base/real")));
    ASSERT_TRUE(QDir().mkpath(at("elsewhere")));
    QFile file(at("elsewhere/secret"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TFoldersBelow kept(at("base"));
    TLocalEntry entry;
    ASSERT_EQ(LocalStatBelow(kept, QStringLiteral("real/secret"), entry), 0);
    ASSERT_FALSE(entry.Exists);

    ASSERT_EQ(::rename(QFile::encodeName(at("base/real")).constData(),
                       QFile::encodeName(at("base/moved")).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(at("elsewhere")).constData(),
                        QFile::encodeName(at("base/real")).constData()),
              0);
    EXPECT_EQ(LocalStatBelow(kept, QStringLiteral("real/secret"), entry), 0);
    EXPECT_FALSE(entry.Exists);
    kept.Forget();
    EXPECT_EQ(LocalStatBelow(kept, QStringLiteral("real/secret"), entry), ELOOP);
    EXPECT_FALSE(entry.Exists);
}

} // namespace
} // namespace morvane
