#include "storage/storage_fs.h"

#include "storage/storage_faults.h"

#include "platform/directory_reader.h"
#include "platform/file_copy.h"
#include "platform/local_files.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>

namespace morvane {

namespace {

constexpr int64_t ChunkBytes = 4 << 20;
constexpr int64_t SmallChunkBytes = 64 << 10;

[[noreturn]] void ThrowSystemError(int code) {
    throw TStorageError(code, SystemErrorMessage(code));
}

void Check(int error) {
    if (error != 0)
        ThrowSystemError(error);
}

// A local file opened by descriptor, so paths of any length work. Unbuffered: a copy moves whole
// chunks, which a buffer would only split into more calls (a small file read in two).
class LocalFile final : public IStorageFile {
public:
    LocalFile(int fd, QFile::OpenMode mode) {
        file_.open(fd, mode | QIODevice::Unbuffered, QFile::AutoCloseHandle);
        // A file opened for reading is described as it was opened: one look answers all that a copy
        // asks of its source.
        struct stat info {};
        if (!(mode & QIODevice::WriteOnly) && ::fstat(fd, &info) == 0)
            opened_ = info;
    }

    int64_t Read(char* buffer, int64_t size) override {
        const qint64 got = file_.read(buffer, size);
        if (got < 0)
            throw TStorageError(EIO, CopyErrorText(EIO));
        return got;
    }
    void Write(const char* buffer, int64_t size) override {
        if (file_.write(buffer, size) != size)
            ThrowSystemError(ErrorOf(file_.error()));
    }
    void Finish(int64_t lastWriteTime) override {
        if (file_.openMode() & QIODevice::WriteOnly) {
            if (!file_.flush()) {
                const int error = ErrorOf(file_.error());
                file_.close();
                ThrowSystemError(error);
            }
            // In UTC: a time in the local zone is looked up in the zone files for every file.
            file_.setFileTime(QDateTime::fromSecsSinceEpoch(lastWriteTime, Qt::UTC),
                              QFileDevice::FileModificationTime);
            if (readOnly_)
                file_.setPermissions(file_.permissions() & ~(QFile::WriteOwner | QFile::WriteUser));
        }
        file_.close();
    }
    int64_t Size() const override {
        const std::optional<struct stat> info = Stat();
        return info ? static_cast<int64_t>(info->st_size) : 0;
    }
    int64_t LastWriteTime() const override {
        const std::optional<struct stat> info = Stat();
        return info ? static_cast<int64_t>(info->st_mtime) : 0;
    }
    TStorageEntry Entry() const override {
        const std::optional<struct stat> info = Stat();
        if (!info)
            return {};
        return {true, S_ISDIR(info->st_mode), (info->st_mode & S_IWUSR) == 0,
                static_cast<int64_t>(info->st_size)};
    }
    void MarkReadOnly(bool readOnly) { readOnly_ = readOnly; }

private:
    static int ErrorOf(QFileDevice::FileError error) {
        return error == QFileDevice::ResourceError ? ENOSPC : EIO;
    }
    std::optional<struct stat> Stat() const {
        if (opened_)
            return opened_;
        struct stat info {};
        if (::fstat(file_.handle(), &info) != 0)
            return std::nullopt;
        return info;
    }

    QFile file_;
    std::optional<struct stat> opened_;
    bool readOnly_ = false;
};

class LocalFileSystem final : public IStorageFileSystem {
public:
    explicit LocalFileSystem(QString linkFreeRoot) : linkFreeRoot_(std::move(linkFreeRoot)) {}

    TStorageEntry Stat(const QString& path) override {
        TLocalEntry local;
        Check(LocalStat(path, local));
        return {local.Exists, local.IsDirectory, local.ReadOnly, local.Size};
    }
    void SetAttributesNone(const QString& path) override { Check(LocalMakeWritable(path)); }
    void DeleteFile(const QString& path) override { Check(LocalDeleteFile(path)); }
    void RemoveEmptyDirectory(const QString& path) override {
        LocalMakeWritable(path); // a read-only folder is removed all the same
        Check(LocalRemoveEmptyDirectory(path));
    }
    void RemoveTree(const QString& path) override { Check(LocalRemoveTree(path)); }
    void CreateDirectories(const QString& path) override {
        if (!path.startsWith(u'/'))
            throw TStorageError(EINVAL, QStringLiteral("The path is not absolute: ") + path);
        // Other refusals are not reported here: the next copy into the folder reports them.
        LocalCreateDirectories(path);
    }
    void Rename(const QString& from, const QString& to) override { Check(LocalRename(from, to)); }
    void ReplaceFile(const QString& from, const QString& to) override { Check(LocalReplaceFile(from, to)); }
    std::unique_ptr<IStorageFile> OpenForReading(const QString& path) override {
        const int fd =
            linkFreeRoot_.isEmpty() ? LocalOpenForReading(path) : LocalOpenForReadingBelow(linkFreeRoot_, path);
        if (fd < 0)
            throw TStorageError(-fd, CopyErrorText(-fd));
        return std::make_unique<LocalFile>(fd, QIODevice::ReadOnly);
    }
    // Always exclusive: a leftover is never written into, whatever `onlyNew` says.
    std::unique_ptr<IStorageFile> OpenForWriting(const QString& path, bool sourceReadOnly, bool) override {
        const int fd = LocalOpenForWriting(path, 0666, true);
        if (fd < 0)
            throw TStorageError(-fd, CopyErrorText(-fd));
        auto file = std::make_unique<LocalFile>(fd, QIODevice::WriteOnly);
        file->MarkReadOnly(sourceReadOnly);
        return file;
    }
    QList<TStorageListEntry> List(const QString& path) override {
        TDirectoryReader reader(path);
        Check(reader.Error());
        QList<TStorageListEntry> entries;
        TDirectoryEntry entry;
        QByteArray rawName;
        while (reader.Next(entry, rawName)) {
            const bool directory = entry.EntryType == TDirectoryEntry::Type::Directory;
            TStoredFileFacts facts;
            if (!directory)
                facts = {true, entry.EntryType == TDirectoryEntry::Type::File, entry.Size, entry.LastWrite,
                         entry.Changed};
            entries.append({entry.Name, directory, facts});
        }
        Check(reader.Error()); // a listing cut short is no listing
        return entries;
    }
    void Flush(const QString& path) override { Check(LocalSyncFileSystem(path)); }
    bool IsLocal() const override { return true; }
    std::optional<int64_t> FreeBytes(const QString& path) override {
        for (QString folder = path; !folder.isEmpty();) {
            struct statvfs info {};
            if (::statvfs(QFile::encodeName(folder).constData(), &info) == 0)
                return int64_t(info.f_bavail) * int64_t(info.f_frsize);
            const qsizetype slash = folder.lastIndexOf(u'/');
            folder = slash > 0 ? folder.left(slash)
                               : (slash == 0 && folder.size() > 1 ? QStringLiteral("/") : QString());
        }
        return std::nullopt;
    }
    QString LinkFreeRoot() const override { return linkFreeRoot_; }

private:
    QString linkFreeRoot_;
};

bool IsCancelled(const TCopyControl& control) {
    return control.CancelFlag && control.CancelFlag->load(std::memory_order_relaxed) != 0;
}

// Moves the bytes chunk by chunk; a cancelled copy throws ECANCELED.
void CopyChunks(IStorageFile& in, IStorageFile& out, const TCopyControl& control) {
    const int64_t total = in.Size();
    // Sized to the file: clearing a whole chunk's buffer for each small file costs more than its copy.
    std::vector<char> buffer(total > 0 ? std::min(total, ChunkBytes) : SmallChunkBytes);
    int64_t done = 0;
    CopyProgressRoutine(total, 0, control.Progress);
    // A file read up to the size it was opened with is complete: the read that would see its end
    // costs a request of its own on a share.
    while (total <= 0 || done < total) {
        if (IsCancelled(control))
            ThrowSystemError(ECANCELED);
        const int64_t got = in.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
        if (got == 0)
            return;
        out.Write(buffer.data(), got);
        done += got;
        CopyProgressRoutine(total, done, control.Progress);
    }
}

// The errno a storage call failed with, 0 when it worked: a copy cleans up before it reports its
// first error.
template <typename Call>
int FailureCode(Call&& call) {
    try {
        call();
        return 0;
    } catch (const TStorageError& error) {
        return error.Code;
    }
}

// Opens the source of a copy: a missing one gives ENOENT, a folder EISDIR.
std::unique_ptr<IStorageFile> OpenCopySource(IStorageFileSystem& from, const QString& source) {
    std::unique_ptr<IStorageFile> in;
    try {
        in = from.OpenForReading(source);
    } catch (const TStorageError& error) {
        if (error.Code != ENOTDIR)
            throw;
        throw TStorageError(ENOENT, CopyErrorText(ENOENT));
    }
    if (in->Entry().IsDirectory) {
        FinishReading(*in);
        throw TStorageError(EISDIR, CopyErrorText(EISDIR));
    }
    return in;
}

TCopyFileSettings LocalCopySettings(const TCopyControl& control, const QString& sourceBelow) {
    return {control.Progress,    control.CancelFlag, control.NoBuffering, control.TargetWrite,
            control.SourceSize,  control.Ways,       control.SizeIsFinal, control.Given,
            sourceBelow,         control.DropSetIdBits};
}

// Copies or moves between two local paths, counted as one copy for the fault seam; true when moved. A
// move across two file systems turns into a copy.
bool TransferLocalFile(IStorageFileSystem& from, const QString& source, const QString& target,
                       const TCopyControl& control, bool move) {
    const QString root = from.LinkFreeRoot();
    const QString sourceBelow = LocalPathIsBelow(root, source) ? root : QString();
    int error = CountLocalCopy(source, target, control.TargetWrite);
    if (error == 0 && move) {
        error = MoveLocalFile(source, target, control.TargetWrite != TTargetWrite::NewOnly, control.Ways);
        if (error == 0)
            return true;
        if (error == EXDEV)
            error = CopyLocalFile(source, target, LocalCopySettings(control, sourceBelow));
    } else if (error == 0) {
        error = CopyLocalFile(source, target, LocalCopySettings(control, sourceBelow));
    }
    if (error != 0)
        throw TStorageError(error, CopyErrorText(error));
    return false;
}

} // namespace

void FinishReading(IStorageFile& file) noexcept {
    try {
        file.Finish(0);
    } catch (const TStorageError&) {
        // Nothing read is lost by a failing close.
    }
}

QString CopyErrorText(int code) {
    // One sentence that keeps "Code: N" as it is, the part users search for.
    return QStringLiteral("System error (Code: %1): %2").arg(QString::number(code), SystemErrorMessage(code));
}

bool IsNetworkPath(const QString& path) {
    return path.startsWith(QStringLiteral("\\\\")) || path.startsWith(QStringLiteral("//")) ||
           path.startsWith(QStringLiteral("smb://"), Qt::CaseInsensitive);
}

std::unique_ptr<IStorageFileSystem> MakeLocalFileSystem(const QString& linkFreeRoot) {
    return WithStorageFaults(std::make_unique<LocalFileSystem>(linkFreeRoot));
}

void CopyStorageFile(IStorageFileSystem& from, const QString& source, IStorageFileSystem& to,
                     const QString& target, const TCopyControl& control) {
    if (from.IsLocal() && to.IsLocal()) {
        TransferLocalFile(from, source, target, control, false);
        return;
    }
    // The source is opened before anything is asked about it, and a new-only target is created
    // exclusively: on a share each look by name is a request of its own.
    const std::unique_ptr<IStorageFile> in = OpenCopySource(from, source);
    const TStorageEntry sourceEntry = in->Entry();
    if (control.SourceSize)
        *control.SourceSize = sourceEntry.Size;
    // Only a target that may hold a previous version is written under a passing name.
    const bool direct = control.TargetWrite != TTargetWrite::Atomic;
    const QString written = direct ? target : PartialFilePath(target);
    const std::unique_ptr<IStorageFile> out = to.OpenForWriting(written, sourceEntry.ReadOnly, direct);
    int error = FailureCode([&] { CopyChunks(*in, *out, control); });
    const int closeError = FailureCode([&] { out->Finish(in->LastWriteTime()); });
    FinishReading(*in);
    if (error == 0)
        error = closeError;
    if (error == 0 && !direct)
        error = FailureCode([&] { to.ReplaceFile(written, target); });
    if (error != 0) {
        try {
            to.DeleteFile(written);
        } catch (const TStorageError&) {
            // The copy's own error is the one worth reporting.
        }
        throw TStorageError(error, CopyErrorText(error));
    }
}

bool MoveStorageFile(IStorageFileSystem& from, const QString& source, IStorageFileSystem& to,
                     const QString& target, const TCopyControl& control) {
    if (from.IsLocal() && to.IsLocal())
        return TransferLocalFile(from, source, target, control, true);
    CopyStorageFile(from, source, to, target, control);
    return false;
}

} // namespace morvane
