// The point index kept in the user's cache folder, and opening a job's index through it.

#include "engine/point_index.h"

#include "engine/restore_run.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/program_state.h"
#include "platform/special_folders.h"
#include "storage/file_operation.h"
#include "storage/storage_connection.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

// The cache file: this header, then the index's bytes. The header names the storage copy the index was
// built from and holds the SHA-256 of the bytes after it, so a file cut short or changed is rebuilt.
constexpr char CacheMagic[] = "MORVANE-POINT-INDEX\n";
constexpr qsizetype MagicSize = sizeof CacheMagic - 1;
constexpr uint32_t CacheFormat = 1;
constexpr qsizetype DigestSize = 32;
constexpr qsizetype HeaderSize =
    MagicSize + qsizetype(sizeof(uint32_t)) + DigestSize + qsizetype(sizeof(uint64_t)) + DigestSize;

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

template <typename T> void Append(QByteArray& bytes, T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

bool ReadWhole(const QString& path, QByteArray& bytes) {
    const int fd = ::open(NameToBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(fd);
    return got == 0;
}

bool WriteWhole(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

} // namespace

QString PointIndexCachePath(const QString& jobName) {
    // A job name may hold anything a file name may not: the file is named by its digest.
    const QByteArray name = Sha256(jobName.toUtf8()).toHex().left(32);
    return JoinPath(JoinPath(CacheFolder(), QString::fromUtf16(ApplicationTitle)),
                    QString::fromLatin1(name) + QStringLiteral(".pointindex"));
}

std::optional<TPointIndex> LoadCachedPointIndex(const QString& path, const QByteArray& key) {
    QByteArray bytes;
    if (key.size() != DigestSize || !ReadWhole(path, bytes) || bytes.size() < HeaderSize ||
        !bytes.startsWith(QByteArray::fromRawData(CacheMagic, MagicSize)))
        return std::nullopt;
    qsizetype at = MagicSize;
    uint32_t format = 0;
    std::memcpy(&format, bytes.constData() + at, sizeof format);
    at += sizeof format;
    const QByteArray builtFrom = bytes.mid(at, DigestSize);
    at += DigestSize;
    uint64_t length = 0;
    std::memcpy(&length, bytes.constData() + at, sizeof length);
    at += sizeof length;
    const QByteArray digest = bytes.mid(at, DigestSize);
    at += DigestSize;
    if (format != CacheFormat || builtFrom != key || length != uint64_t(bytes.size() - at))
        return std::nullopt;
    const QByteArray body = bytes.mid(at);
    if (Sha256(body) != digest)
        return std::nullopt;
    return TPointIndex::FromBytes(body);
}

bool SaveCachedPointIndex(const QString& path, const QByteArray& key, const TPointIndex& index) {
    if (key.size() != DigestSize)
        return false;
    const QString folder = QFileInfo(path).path();
    if (PreparePrivateFolder(folder) != TPrivateFolderState::Ready)
        return false;
    const QByteArray body = index.ToBytes();
    QByteArray bytes(CacheMagic, MagicSize);
    Append(bytes, CacheFormat);
    bytes.append(key);
    Append(bytes, uint64_t(body.size()));
    bytes.append(Sha256(body));
    bytes.append(body);
    // Written beside the old file under a passing name and renamed over it: a reader sees one whole file.
    const QByteArray temporary = NameToBytes(path) + ".part-" + QByteArray::number(::getpid());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = WriteWhole(fd, bytes) && ::fchmod(fd, 0600) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.constData(), NameToBytes(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

QString OpenPointIndex(TJob_FilesAndFolders& job, TOpenedPointIndex& opened) {
    opened = TOpenedPointIndex();
    TRestorePoints points;
    if (const QString failure = ReadRestorePoints(job, points); !failure.isEmpty())
        return failure;
    const bool mirror = job.Specific.Backup.BackupType == btSync;
    if (points.UnfinishedMirror) {
        // clang-format off
        const QString message = job.TranslateText(QStringLiteral("Last backup job was cancelled, so %s is not able to restore your files. Please copy the backup folder \"%s\" from the storage manually."));
        // clang-format on
        return FormatText(message, {QString::fromUtf16(ApplicationTitle), job.JobName});
    }
    const TConnectResult connection = ConnectToStorage(job);
    if (!connection.Connected || connection.JobFolder.isEmpty())
        return job.TranslateText(QStringLiteral("Unable to connect to the backup storage.")) +
               QStringLiteral("\r\n") + connection.Error;
    opened.JobFolder = connection.JobFolder;
    const QString cachePath = PointIndexCachePath(job.JobName);
    // The key is the storage copy itself; the points it stood for are compared as well, as a copy read
    // in place of a damaged one stands for the run folders found beside it.
    if (std::optional<TPointIndex> cached = LoadCachedPointIndex(cachePath, points.JobCopyDigest);
        cached && cached->IsMirror() == mirror &&
        cached->PointNames() == (mirror ? QStringList{QString()} : points.Chain.MainBackupList)) {
        opened.Index = std::move(*cached);
        opened.FromCache = true;
        return QString();
    }
    try {
        TStorageAccess storage(job);
        opened.Index = BuildPointIndex(storage.For(opened.JobFolder), opened.JobFolder, points.Chain, mirror);
    } catch (const TStorageError& error) {
        DisconnectFromStorage(job);
        return error.Text;
    }
    if (!points.JobCopyDigest.isEmpty())
        SaveCachedPointIndex(cachePath, points.JobCopyDigest,
                             opened.Index); // a cache that cannot be kept is rebuilt next time
    return QString();
}

} // namespace morvane
