// Copies on a file system that can share blocks between files share them instead of writing the data
// again (by cloning, or by the kernel's in-place copy, which clones there too): a btrfs volume in an
// image file, mounted in this program's own mount namespace.

#include "engine/private_mounts.h"
#include "platform/file_copy.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>

namespace morvane {
namespace {

using namespace Qt::StringLiterals;

class BlockSharingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString refusal = testing::PrivateMountsRefusal(); !refusal.isEmpty())
            GTEST_SKIP() << refusal.toStdString();
        const QString mkfs = QStandardPaths::findExecutable(u"mkfs.btrfs"_s, {u"/usr/sbin"_s, u"/sbin"_s});
        if (mkfs.isEmpty())
            GTEST_SKIP() << "mkfs.btrfs is not installed";
        ASSERT_TRUE(dir_.isValid());
        const QString image = dir_.filePath(u"volume.img"_s);
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(256 << 20));
        file.close();
        ASSERT_EQ(Run(mkfs, {u"-q"_s, image}), QString());
        volume_ = dir_.filePath(u"volume"_s);
        ASSERT_TRUE(QDir().mkpath(volume_));
        // A loop device may be unavailable (a container without them); the copies are then untestable.
        if (const QString refusal = Run(u"mount"_s, {u"-o"_s, u"loop"_s, image, volume_}); !refusal.isEmpty())
            GTEST_SKIP() << "the volume could not be mounted: " << refusal.toStdString();
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_)
            ::umount2(QFile::encodeName(volume_).constData(), MNT_DETACH);
    }

    // Empty when the program ran and succeeded; otherwise what it said.
    static QString Run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return program + u" did not finish"_s;
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        return process.exitCode() == 0 ? QString() : output.isEmpty() ? program + u" failed"_s : output;
    }

    QString OnVolume(const QString& name) const { return volume_ + u'/' + name; }

    QTemporaryDir dir_;
    QString volume_;
    bool mounted_ = false;
};

// True when every extent of the file is shared with another file.
bool AllBlocksShared(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The extents follow the header in one buffer.
    constexpr unsigned MaxExtents = 64;
    alignas(fiemap) char buffer[sizeof(fiemap) + MaxExtents * sizeof(fiemap_extent)] = {};
    auto* map = reinterpret_cast<fiemap*>(buffer);
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = MaxExtents;
    const bool mapped = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
    ::close(fd);
    if (!mapped || map->fm_mapped_extents == 0)
        return false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if (!(map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED))
            return false;
    return true;
}

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(BlockSharingTest, EveryKindOfCopySharesTheSourcesBlocks) {
    QByteArray content(3 << 20, Qt::Uninitialized);
    std::mt19937 random(7);
    for (char& byte : content)
        byte = static_cast<char>(random());
    QFile source(OnVolume(u"source"_s));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly) && source.write(content) == content.size());
    source.close();
    ASSERT_FALSE(AllBlocksShared(OnVolume(u"source"_s)));

    // The copies share one memo, which a copy from another file system onto the volume taught that
    // blocks cannot be shared: what it learnt there must not keep the volume's own copies from it.
    TCopyWays ways;
    QTemporaryDir elsewhere;
    QFile outside(elsewhere.filePath(u"outside"_s));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly) && outside.write("outside") == 7);
    outside.close();
    ASSERT_EQ(CopyLocalFile(outside.fileName(), OnVolume(u"from outside"_s), {.Ways = &ways}), 0);
    ASSERT_TRUE(ways.CloneRefused);

    const struct {
        const char* name;
        TTargetWrite write;
    } cases[] = {{"atomic", TTargetWrite::Atomic},
                 {"new", TTargetWrite::NewOnly},
                 {"in-place", TTargetWrite::InPlace}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = OnVolume(QString::fromLatin1(c.name));
        std::atomic<int32_t> percent{-1};
        ASSERT_EQ(CopyLocalFile(OnVolume(u"source"_s), target,
                                {.Progress = &percent, .TargetWrite = c.write, .Ways = &ways}),
                  0);
        EXPECT_EQ(Bytes(target), content);
        EXPECT_EQ(percent.load(), 100);
        EXPECT_TRUE(AllBlocksShared(target)) << "the copy wrote its own blocks";
    }
}

} // namespace
} // namespace morvane
