/*
 * Carries out file and folder operations, also for paths too long for one system call. A path is
 * first turned into a folder descriptor and a name; a long one is walked folder by folder, so that
 * the *at calls see only its last part. Functions that open something return a descriptor or a
 * negative errno, while most others return 0 or a positive errno. Lookups below a base folder do
 * not follow links under it, and partial names, unnamed files and renames let finished content
 * appear under its final name in one step.
 */
#include "platform/local_files.h"

#include "platform/file_names.h"

#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace morvane {

namespace {

// Trailing slashes are dropped because splitting "/a/b/" would otherwise leave an empty last name;
// "/" alone stays as it is.
QByteArray NativePath(const QString& path) {
    QByteArray native = NameToBytes(path);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    return native;
}

// Reads errno straight away, so the system call should be the argument itself, with nothing run in
// between.
int Result(int rc) {
    return rc == 0 ? 0 : errno;
}

// Opens each folder of `folders` below `start` in turn; returns the last one or -errno.
int WalkFolders(int start, const QList<QByteArray>& folders) {
    int current = start;
    for (const QByteArray& folder : folders) {
        // A leading or doubled slash gives empty names: "/a//b" splits into "", "a", "" and "b".
        if (folder.isEmpty())
            continue;
        const int next = ::openat(current, folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        // `start` belongs to the caller, so only the folders opened by this walk are closed.
        if (current != start)
            ::close(current);
        if (next < 0)
            return -error;
        current = next;
    }
    // When no folder was opened, a new descriptor stands in for `start`, so the caller can own the
    // result even if `start` is AT_FDCWD.
    return current == start ? ::openat(start, ".", O_PATH | O_DIRECTORY | O_CLOEXEC) : current;
}

// Removes everything inside the open folder `dirFd`, depth first; takes ownership of the descriptor.
int EmptyFolderAt(int dirFd) {
    // From here closedir also closes dirFd; only when fdopendir fails must it be closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        const int error = errno;
        ::close(dirFd);
        return error;
    }
    int result = 0;
    // readdir returns null both at the end and on failure, so errno is cleared before each call,
    // also after a `continue`, to tell the two apart.
    for (errno = 0; const dirent* entry = ::readdir(dir); errno = 0) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info {};
        // An entry that cannot be examined is passed over; if it is still there, removing the
        // parent folder fails and reports it.
        if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        int error = 0;
        // The owner needs read, write and search rights to empty a folder, so mode 0555 becomes
        // 0755 first. The mask strips the file type bits from st_mode.
        if (S_ISDIR(info.st_mode)) {
            ::fchmodat(::dirfd(dir), name, (info.st_mode & 07777) | S_IRWXU, 0);
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            error = child < 0 ? errno : EmptyFolderAt(child);
            if (error == 0)
                error = Result(::unlinkat(::dirfd(dir), name, AT_REMOVEDIR));
        } else {
            error = Result(::unlinkat(::dirfd(dir), name, 0));
        }
        // The first error is kept, and the remaining entries are still removed.
        if (result == 0)
            result = error;
    }
    // A folder that could not be read to its end is not empty, whatever was removed from it.
    if (result == 0)
        result = errno;
    ::closedir(dir);
    return result;
}

} // namespace

// Paths shorter than PATH_MAX are kept whole, relative to AT_FDCWD. For longer ones the parent
// folder is opened and only the last name is kept. Callers must check Error() before using Dir()
// and Name().
TPathAt::TPathAt(const QString& path) : dirFd_(AT_FDCWD) {
    const QByteArray native = NativePath(path);
    if (native.isEmpty()) {
        error_ = ENOENT;
        return;
    }
    if (native.size() < PATH_MAX) {
        name_ = native;
        return;
    }
    QList<QByteArray> parts = native.split('/');
    name_ = parts.takeLast();
    const int start = native.startsWith('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
    const int folder = WalkFolders(start, parts);
    // AT_FDCWD is negative, so only a descriptor really opened on "/" is closed here.
    if (start >= 0 && start != folder)
        ::close(start);
    if (folder < 0)
        error_ = -folder;
    else
        dirFd_ = folder;
}

TPathAt::~TPathAt() {
    // Negative for AT_FDCWD, which is not a descriptor to close.
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

// A missing path is not an error: the result is 0 with Exists left false. Links are followed, so a
// dangling link looks missing.
int LocalStat(const QString& path, TLocalEntry& entry) {
    entry = {};
    const TPathAt at(path);
    if (at.Error())
        return at.Error() == ENOENT || at.Error() == ENOTDIR ? 0 : at.Error();
    struct stat info {};
    if (::fstatat(at.Dir(), at.Name(), &info, 0) != 0)
        return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    entry.Exists = true;
    entry.IsDirectory = S_ISDIR(info.st_mode);
    // Only the owner's write bit is looked at, which does not tell whether this process may write.
    entry.ReadOnly = (info.st_mode & S_IWUSR) == 0;
    entry.Size = info.st_size;
    return 0;
}

namespace {

void FillEntry(const struct stat& info, TLocalEntry& entry) {
    entry.Exists = true;
    entry.SymbolicLink = S_ISLNK(info.st_mode);
    entry.IsDirectory = S_ISDIR(info.st_mode);
    // Linux does not use a link's own mode bits for access, so a link is never marked read-only.
    entry.ReadOnly = !entry.SymbolicLink && (info.st_mode & S_IWUSR) == 0;
    entry.Size = info.st_size;
}

int LinkStatAt(int dirFd, const char* name, TLocalEntry& entry) {
    entry = {};
    struct stat info {};
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    FillEntry(info, entry);
    return 0;
}

// Opens the folder `name` inside `dirFd` without following a link; -ELOOP when it is a link, -ENOTDIR
// when it is something else.
int OpenFolderNoFollow(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0) {
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
            return fd;
        ::close(fd);
        return -ELOOP;
    }
    const int error = errno;
    if (error == ENOENT)
        return -ENOENT;
    // With O_DIRECTORY the kernel can answer ENOTDIR for a link too, so a second look without
    // following separates links from other things that are not folders.
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return -ELOOP;
    return -error;
}

} // namespace

// Describes the link itself rather than its target, so a dangling link exists here, unlike in
// LocalStat.
int LocalLinkStat(const QString& path, TLocalEntry& entry) {
    entry = {};
    const TPathAt at(path);
    if (at.Error())
        return at.Error() == ENOENT || at.Error() == ENOTDIR ? 0 : at.Error();
    return LinkStatAt(at.Dir(), at.Name(), entry);
}

// Keeps the base and the folder opened last, so a run of lookups in the same or deeper folders
// opens few of them again. The descriptors that Open returns still belong to this object, and
// opening a different folder may close the previous one, so callers must neither close nor store
// them.
TFoldersBelow::TFoldersBelow(const QString& base) : base_(base) {}

TFoldersBelow::~TFoldersBelow() {
    Forget();
    if (baseFd_ >= 0)
        ::close(baseFd_);
}

// The base stays open, since later walks start from it again.
void TFoldersBelow::Forget() {
    if (lastFd_ >= 0)
        ::close(lastFd_);
    lastFd_ = -1;
    lastFolders_.clear();
}

int TFoldersBelow::OpenBase() {
    if (baseFd_ >= 0)
        return baseFd_;
    const TPathAt at(base_);
    if (at.Error())
        return -at.Error();
    // The folder the user chose may itself be reached through a link; nothing below it is.
    const int fd = ::openat(at.Dir(), at.Name(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    baseFd_ = fd;
    return fd;
}

int TFoldersBelow::Open(const QList<QByteArray>& folders) {
    if (folders.isEmpty())
        return OpenBase();
    if (lastFd_ >= 0 && folders == lastFolders_)
        return lastFd_;
    // Going down from the folder opened last saves opening the folders above it again.
    const bool below = lastFd_ >= 0 && folders.size() > lastFolders_.size() &&
                       std::equal(lastFolders_.cbegin(), lastFolders_.cend(), folders.cbegin());
    // After a/b, a request for a/b/c starts at the kept b and opens only c, while a/d starts again
    // at the base.
    int current = below ? lastFd_ : OpenBase();
    if (current < 0)
        return current;
    int opened = -1; // the walk's own descriptor; the kept ones are closed only when replaced
    for (qsizetype i = below ? lastFolders_.size() : 0; i < folders.size(); ++i) {
        const int next = OpenFolderNoFollow(current, folders[i].constData());
        if (opened >= 0)
            ::close(opened);
        // A failed walk leaves the kept folder and its list as they were, ready for the next
        // request.
        if (next < 0)
            return next;
        opened = current = next;
    }
    // Must come after the walk, which may have started from the very descriptor closed here.
    Forget();
    lastFolders_ = folders;
    lastFd_ = opened;
    return lastFd_;
}

int LocalStatBelow(TFoldersBelow& base, const QString& relative, TLocalEntry& entry) {
    entry = {};
    QList<QByteArray> folders = NameToBytes(relative).split('/');
    folders.removeAll(QByteArray());
    // An empty relative path asks about the base itself.
    const QByteArray last = folders.isEmpty() ? QByteArray(".") : folders.takeLast();
    // The base is opened on its own first so that its absence is an error. After that, ENOENT from
    // the walk can only concern a folder below it, which means the entry does not exist.
    if (const int top = base.Open({}); top < 0)
        return -top;
    const int folder = base.Open(folders);
    if (folder == -ENOENT && !folders.isEmpty())
        return 0; // a missing folder on the way: the entry is missing
    if (folder < 0)
        return -folder;
    return LinkStatAt(folder, last.constData(), entry);
}

// Opens the base anew at each call; for many lookups, keep one TFoldersBelow and use the other
// overload.
int LocalStatBelow(const QString& base, const QString& relative, TLocalEntry& entry) {
    TFoldersBelow folders(base);
    return LocalStatBelow(folders, relative, entry);
}

// Adds the owner's write bit and keeps the others, so 0444 becomes 0644. A link is followed, and
// its target is what changes.
int LocalMakeWritable(const QString& path) {
    const TPathAt at(path);
    struct stat info {};
    if (at.Error())
        return at.Error();
    if (::fstatat(at.Dir(), at.Name(), &info, 0) != 0)
        return errno;
    return Result(::fchmodat(at.Dir(), at.Name(), (info.st_mode & 07777) | S_IWUSR, 0));
}

// Removes a link itself, not its target. A missing file is an error here, unlike in
// LocalRemoveTree.
int LocalDeleteFile(const QString& path) {
    const TPathAt at(path);
    return at.Error() ? at.Error() : Result(::unlinkat(at.Dir(), at.Name(), 0));
}

int LocalRemoveEmptyDirectory(const QString& path) {
    const TPathAt at(path);
    return at.Error() ? at.Error() : Result(::unlinkat(at.Dir(), at.Name(), AT_REMOVEDIR));
}

// Succeeds when nothing is there. A link at the top is removed without touching the folder it
// points to.
int LocalRemoveTree(const QString& path) {
    const TPathAt at(path);
    if (at.Error())
        return at.Error() == ENOENT ? 0 : at.Error();
    struct stat info {};
    if (::fstatat(at.Dir(), at.Name(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(info.st_mode))
        return Result(::unlinkat(at.Dir(), at.Name(), 0));
    ::fchmodat(at.Dir(), at.Name(), (info.st_mode & 07777) | S_IRWXU, 0);
    const int fd = ::openat(at.Dir(), at.Name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int emptied = EmptyFolderAt(fd);
    const int removed = Result(::unlinkat(at.Dir(), at.Name(), AT_REMOVEDIR));
    // If the folder itself is gone, earlier errors no longer matter. Otherwise the first error
    // from inside says more than the ENOTEMPTY that usually follows from it.
    return removed == 0 ? 0 : (emptied ? emptied : removed);
}

namespace {

// 0 when a folder creation refused with EEXIST found a folder there, ENOTDIR when something else.
int ExistingFolder(const QByteArray& path) {
    // stat follows links, so a link to a folder counts as a folder.
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Creates a folder whose path fits the system's limit, and its missing parents. Usually only the last
// level is missing, which takes one call; the parents are tried only when that call says so.
int CreateShortPathChain(const QByteArray& path) {
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    if (errno == EEXIST)
        return ExistingFolder(path);
    // The recursion stops at a path such as "a" or "/a", which has no parent left to create.
    const qsizetype slash = path.lastIndexOf('/');
    if (errno != ENOENT || slash <= 0)
        return errno;
    if (const int error = CreateShortPathChain(path.left(slash)))
        return error;
    // With only a present, a/b/c fails at first, the recursion makes a/b, and this second try
    // makes c. Another program may have made it meanwhile, so EEXIST is accepted if a folder is
    // there.
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    return errno == EEXIST ? ExistingFolder(path) : errno;
}

} // namespace

int LocalCreateDirectories(const QString& path) {
    const QByteArray native = NativePath(path);
    if (native.isEmpty())
        return ENOENT;
    if (native.size() < PATH_MAX)
        return CreateShortPathChain(native);
    // For a long path each level is made and opened relative to the one before, so no call is
    // given the whole path.
    int current = native.startsWith('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                         : ::openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (current < 0)
        return errno;
    for (const QByteArray& part : native.split('/')) {
        if (part.isEmpty())
            continue;
        // EEXIST may pass because the open below insists on a folder and fails if something else
        // has the name.
        if (::mkdirat(current, part.constData(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(current);
            return error;
        }
        const int next = ::openat(current, part.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        ::close(current);
        if (next < 0)
            return error;
        current = next;
    }
    ::close(current);
    return 0;
}

int LocalRename(const QString& from, const QString& to) {
    const TPathAt source(from);
    const TPathAt target(to);
    if (source.Error())
        return source.Error();
    if (target.Error())
        return target.Error();
    // Never replaces what is at the new path, even when it appears between a check and the move.
    if (::renameat2(source.Dir(), source.Name(), target.Dir(), target.Name(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL comes from a file system without the no-replace flag, ENOSYS from a kernel without
    // the call. A plain rename would replace the target, so its presence is checked first.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat info {};
    if (::fstatat(target.Dir(), target.Name(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return Result(::renameat(source.Dir(), source.Name(), target.Dir(), target.Name()));
}

// The target is replaced in one step, so its name shows either the old file or the new one. Both
// paths must be on the same file system, or the call fails with EXDEV.
int LocalReplaceFile(const QString& from, const QString& to) {
    const TPathAt source(from);
    const TPathAt target(to);
    if (source.Error())
        return source.Error();
    if (target.Error())
        return target.Error();
    return Result(::renameat(source.Dir(), source.Name(), target.Dir(), target.Name()));
}

QString PartialFilePath(const QString& target) {
    const qsizetype slash = std::max(target.lastIndexOf(u'/'), target.lastIndexOf(u'\\'));
    // The passing name starts with the target's name, so whoever owns the target can recognise its own
    // leftovers after a crash; a long name is shortened to keep the whole within the system's limit.
    const QString suffix = QStringLiteral(".morvane-%1.part")
                               .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    QString name = target.mid(slash + 1);
    // The limit counts encoded bytes, not characters. The suffix takes 30 of the 255, so a plain
    // ASCII name of 250 loses its last 25 characters. Both halves of a surrogate pair go together,
    // since half of one is not a valid character.
    while (!name.isEmpty() && NameToBytes(QString(name + suffix)).size() > NAME_MAX)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    // Staying in the target's folder lets the finished file be renamed into place. Without a slash
    // the folder part is empty.
    return target.left(slash + 1) + name + suffix;
}

// What follows the target's name must be exactly the suffix, so a partial file of a.txt.bak is not
// taken for one of a.txt.
bool IsPartialFileName(const QString& name, const QString& targetName) {
    static const QRegularExpression suffix(QStringLiteral("^\\.morvane-[0-9a-f]{16}\\.part$"));
    return name.startsWith(targetName) && suffix.match(QStringView(name).mid(targetName.size())).hasMatch();
}

// Flushes the whole file system that holds `path`, so one call can cover many files written there.
int LocalSyncFileSystem(const QString& path) {
    const TPathAt at(path);
    if (at.Error())
        return at.Error();
    const int fd = ::openat(at.Dir(), at.Name(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// The file has no name until LocalLinkUnnamed gives it one, so it vanishes if the descriptor is
// closed or the program ends before that. It is made in the target's folder because a link cannot
// cross file systems.
int LocalOpenUnnamedBeside(const QString& target, unsigned mode) {
    const TPathAt at(target);
    if (at.Error())
        return -at.Error();
    const char* name = at.Name();
    const char* slash = std::strrchr(name, '/');
    // "/a/b" gives "/a", "/b" gives "/", and a bare name gives ".", which is also the case for a
    // long path whose parent is already open in `at`.
    const QByteArray folder = !slash          ? QByteArray(".")
                              : slash == name ? QByteArray("/")
                                              : QByteArray(name, slash - name);
    const int fd = ::openat(at.Dir(), folder.constData(), O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
    return fd >= 0 ? fd : -errno;
}

int LocalLinkUnnamed(int fd, const QString& target) {
    const TPathAt at(target);
    if (at.Error())
        return at.Error();
    // Linking a descriptor by its /proc name needs no privilege, unlike AT_EMPTY_PATH on older kernels.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    // AT_SYMLINK_FOLLOW is needed to reach the file behind the /proc entry, which is itself a
    // link. An existing target is not replaced but gives EEXIST.
    return Result(::linkat(AT_FDCWD, self.constData(), at.Dir(), at.Name(), AT_SYMLINK_FOLLOW));
}

// A link as the last name is refused with ELOOP, but links among the folders above it are
// followed.
int LocalOpenForReading(const QString& path) {
    const TPathAt at(path);
    if (at.Error())
        return -at.Error();
    // Non-blocking, so opening a pipe by mistake cannot hang; regular files ignore the flag.
    const int fd = ::openat(at.Dir(), at.Name(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

namespace {

constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

// The names below `base` that lead to `path`; false when `path` is not below it.
bool NamesBelow(const QString& base, const QString& path, QList<QByteArray>& names) {
    const QByteArray root = NativePath(base);
    const QByteArray native = NativePath(path);
    // The slash check keeps /data2/x from counting as below /data. A path equal to the base is not
    // below it either.
    if (root.isEmpty() || native.size() <= root.size() + 1 || !native.startsWith(root) ||
        (root != "/" && native[root.size()] != '/'))
        return false;
    names = native.mid(root.size()).split('/');
    names.removeAll(QByteArray());
    return !names.isEmpty();
}

// The kernel resolves the whole path at once and refuses every link on the way; -ENOSYS on a kernel
// without openat2, which is then not asked again.
int OpenWithoutLinks(int baseFd, const QByteArray& relative) {
    // Shared by all threads; relaxed order is enough because the flag guards no other data. A path
    // too long for the call gives the same answer without setting it, so only that path takes the
    // slower way.
    static std::atomic<bool> unavailable{false};
    if (unavailable.load(std::memory_order_relaxed) || relative.size() >= PATH_MAX)
        return -ENOSYS;
    open_how how{};
    how.flags = ReadFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, baseFd, relative.constData(), &how, sizeof how);
    if (fd >= 0)
        return static_cast<int>(fd);
    const int error = errno;
    if (error == ENOSYS || error == EPERM) // EPERM: a sandbox that forbids the call
        unavailable.store(true, std::memory_order_relaxed);
    // Both are reported as -ENOSYS, the one value that makes the caller fall back to opening name
    // by name.
    return error == ENOSYS || error == EPERM ? -ENOSYS : -error;
}

// One name at a time, none of them followed when it is a link.
int OpenNameByName(int baseFd, QList<QByteArray> names) {
    // The list is passed by value, so taking its last name leaves the caller's untouched. It must
    // not be empty, which NamesBelow ensures.
    const QByteArray last = names.takeLast();
    int current = baseFd;
    for (const QByteArray& name : names) {
        const int next = OpenFolderNoFollow(current, name.constData());
        if (current != baseFd)
            ::close(current);
        if (next < 0)
            return next;
        current = next;
    }
    const int fd = ::openat(current, last.constData(), ReadFlags);
    const int error = errno;
    if (current != baseFd)
        ::close(current);
    return fd >= 0 ? fd : -error;
}

} // namespace

// Compares the text of the paths only and does not touch the disk.
bool LocalPathIsBelow(const QString& base, const QString& path) {
    QList<QByteArray> names;
    return NamesBelow(base, path, names);
}

int LocalOpenForReadingBelow(const QString& base, const QString& path) {
    QList<QByteArray> names;
    // A path outside the base is opened by the plain rule, which checks only the last name for a
    // link.
    if (!NamesBelow(base, path, names))
        return LocalOpenForReading(path);
    const TPathAt at(base);
    if (at.Error())
        return -at.Error();
    // Here the base itself may not be a link, unlike in TFoldersBelow::OpenBase.
    const int baseFd = ::openat(at.Dir(), at.Name(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (baseFd < 0)
        return -errno;
    int fd = OpenWithoutLinks(baseFd, names.join('/'));
    if (fd == -ENOSYS)
        fd = OpenNameByName(baseFd, names);
    ::close(baseFd);
    return fd;
}

int LocalOpenForWriting(const QString& path, unsigned mode, bool exclusive) {
    const TPathAt at(path);
    if (at.Error())
        return -at.Error();
    // With `exclusive` an existing file gives EEXIST and keeps its content; otherwise it is
    // emptied.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::openat(at.Dir(), at.Name(), flags, mode);
    return fd >= 0 ? fd : -errno;
}

int LocalReadLink(const QString& path, QByteArray& target) {
    target.clear();
    const TPathAt at(path);
    if (at.Error())
        return at.Error();
    // readlinkat cuts a long target without saying so, so a result that fills the buffer may be
    // incomplete and is read again into one four times larger, from 4096 bytes up to 1 MiB.
    for (qsizetype size = 4096; size <= (1 << 20); size *= 4) {
        QByteArray buffer(size, Qt::Uninitialized);
        const ssize_t length = ::readlinkat(at.Dir(), at.Name(), buffer.data(), static_cast<size_t>(size));
        if (length < 0)
            return errno;
        if (length < size) {
            target = buffer.left(length);
            return 0;
        }
    }
    return ENAMETOOLONG;
}

int LocalCreateLink(const QByteArray& target, const QString& path) {
    const TPathAt at(path);
    if (at.Error())
        return at.Error();
    // Made under a passing name and moved over what is there, so an existing link is replaced, not
    // followed, and the name never shows a half-made entry.
    const QString partial = PartialFilePath(path);
    const TPathAt passing(partial);
    if (passing.Error())
        return passing.Error();
    if (::symlinkat(target.constData(), passing.Dir(), passing.Name()) != 0)
        return errno;
    if (::renameat(passing.Dir(), passing.Name(), at.Dir(), at.Name()) == 0)
        return 0;
    // Saved before the clean-up, which may change errno.
    const int error = errno;
    ::unlinkat(passing.Dir(), passing.Name(), 0);
    return error;
}

QString SystemErrorMessage(int error) {
    char buffer[256] = {};
    // The GNU strerror_r may return a fixed text and leave the buffer unused, so its return value
    // is what counts.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

} // namespace morvane
