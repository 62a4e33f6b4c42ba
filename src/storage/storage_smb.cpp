#include "storage/storage_smb.h"

#include "platform/file_names.h"
#include "platform/local_files.h"
#include "storage/smb_thread_functions.h"
#include "storage/storage_faults.h"

#include <libsmbclient.h>

#include <dlfcn.h>

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/time.h>
#include <type_traits>

namespace morvane {

namespace {

constexpr int TimeoutMilliseconds = 20000;
constexpr const char* SmbLibraryName = "libsmbclient.so.0";

[[noreturn]] void ThrowSmbError(int code) {
    throw TStorageError(code, SystemErrorMessage(code));
}

int LastError() {
    return errno != 0 ? errno : EIO;
}

// A name as the share sends it: a U+FEFF that starts it is part of the name, not a byte-order mark.
QString NameFromShare(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// Characters a Linux name may hold that shares refuse in a name: the control characters (line breaks,
// tabs, ...) and : * ? " < > | \. Other SMB clients store each as the private-use character U+F000 +
// its code, and so does this program: such names look alike from every client, and turn back into the
// Linux name when read.
constexpr char16_t SharePrivateUseBase = 0xF000;

bool IsRefusedByShares(char16_t c) {
    return (c > 0 && c < 0x20) || QStringView(u":*?\"<>|\\").contains(QChar(c));
}

bool IsMappedFromRefused(char16_t c) {
    return c >= SharePrivateUseBase && IsRefusedByShares(char16_t(c - SharePrivateUseBase));
}

// Splits a path in any of the accepted forms into its parts: server, share, folders and name. A path
// written as \\server\share\folder separates what was written with backslashes; the names the program
// joins on follow a slash, and there a backslash is a character of a Linux name. So backslashes
// separate only before the first slash, and not at all in the //server and smb://server forms.
QStringList SmbParts(const QString& path) {
    QString rest = path;
    if (rest.startsWith(QStringLiteral("smb:"), Qt::CaseInsensitive))
        rest = rest.mid(4);
    const qsizetype firstSlash = rest.indexOf(u'/');
    for (qsizetype i = 0; i < (firstSlash < 0 ? rest.size() : firstSlash); ++i) {
        if (rest[i] == u'\\')
            rest[i] = u'/';
    }
    return rest.split(u'/', Qt::SkipEmptyParts);
}

// The client decodes percent escapes and treats '?' as the start of options, so both are escaped.
QByteArray PercentEscaped(const QString& name) {
    return QUrl::toPercentEncoding(name, "!$&'()*+,;=:@ []{}^`~\"<>|");
}

// A name of the program's as the share holds it; throws EILSEQ for a name that has none there.
QByteArray EscapePart(const QString& part) {
    const std::optional<QString> onShare = SmbShareName(part);
    if (!onShare)
        ThrowSmbError(EILSEQ);
    return PercentEscaped(*onShare);
}

// The client library is loaded when a job first reaches a share, so the programs start without the
// hundred-odd libraries it brings in, and a computer without it runs every local job.
#define MORVANE_SMB_FUNCTIONS(X)                                                                             \
    X(free_context)                                                                                          \
    X(getFunctionChmod)                                                                                      \
    X(getFunctionClose)                                                                                      \
    X(getFunctionClosedir)                                                                                   \
    X(getFunctionFstat)                                                                                      \
    X(getFunctionGetCachedServer)                                                                            \
    X(getFunctionMkdir)                                                                                      \
    X(getFunctionOpen)                                                                                       \
    X(getFunctionOpendir)                                                                                    \
    X(getFunctionRead)                                                                                       \
    X(getFunctionReaddir)                                                                                    \
    X(getFunctionRename)                                                                                     \
    X(getFunctionRmdir)                                                                                      \
    X(getFunctionStat)                                                                                       \
    X(getFunctionUnlink)                                                                                     \
    X(getFunctionUtimes)                                                                                     \
    X(getFunctionWrite)                                                                                      \
    X(getOptionUserData)                                                                                     \
    X(init_context)                                                                                          \
    X(new_context)                                                                                           \
    X(setFunctionAuthDataWithContext)                                                                        \
    X(setFunctionGetCachedServer)                                                                            \
    X(setOptionNoAutoAnonymousLogin)                                                                         \
    X(setOptionUserData)                                                                                     \
    X(setTimeout)

struct TSmbLibrary {
#define MORVANE_SMB_POINTER(name) decltype(&::smbc_##name) name = nullptr;
    MORVANE_SMB_FUNCTIONS(MORVANE_SMB_POINTER)
#undef MORVANE_SMB_POINTER
    // Lists a folder with each entry's size and times in the same answer. Older libraries lack it:
    // their listings give names only.
    decltype(&::smbc_getFunctionReaddirPlus2) getFunctionReaddirPlus2 = nullptr;
};

// With the thread functions given (smb_thread_functions.h), calls on separate contexts run at once,
// each context being used by one thread at a time (its own lock). Creating or freeing a context and
// connecting to a server still touch what the whole process shares (settings, name caches, one-time set-up):
// those take this lock, and so does every call where the thread functions could not be given.
std::recursive_mutex libraryLock;
bool callsMayOverlap = false;
std::atomic<smbc_get_cached_srv_fn> findCachedServer{nullptr}; // the library's own look-up
thread_local int connectLocksHeld = 0;

// The loaded library, or nothing when it is not installed.
const TSmbLibrary* LoadSmbLibrary() {
    static const std::optional<TSmbLibrary> library = []() -> std::optional<TSmbLibrary> {
        void* handle = ::dlopen(SmbLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return std::nullopt;
        TSmbLibrary functions;
        bool complete = true;
        const auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
            complete = complete && function;
        };
#define MORVANE_SMB_BIND(name) bind(functions.name, "smbc_" #name);
        MORVANE_SMB_FUNCTIONS(MORVANE_SMB_BIND)
#undef MORVANE_SMB_BIND
        if (!complete)
            return std::nullopt;
        functions.getFunctionReaddirPlus2 = reinterpret_cast<decltype(functions.getFunctionReaddirPlus2)>(
            ::dlsym(handle, "smbc_getFunctionReaddirPlus2"));
        callsMayOverlap = GiveSmbThreadFunctions(handle); // before the library makes any frame
        return functions;
    }();
    return library ? &*library : nullptr;
}

// Only reached through a context, which exists only when the library was loaded.
const TSmbLibrary& Smb() {
    return *LoadSmbLibrary();
}

void ReleaseConnectLock() {
    for (; connectLocksHeld > 0; --connectLocksHeld)
        libraryLock.unlock();
}

} // namespace

// Held around every call into the library.
class SmbCall {
public:
    // A call on one context.
    explicit SmbCall(TSmbContext& context) : context_(context.callLock_) {
        if (!callsMayOverlap)
            whole_ = std::unique_lock(libraryLock);
    }
    // Creating or freeing a context.
    SmbCall() : whole_(libraryLock) {}
    ~SmbCall() { ReleaseConnectLock(); }
    SmbCall(const SmbCall&) = delete;
    SmbCall& operator=(const SmbCall&) = delete;

private:
    std::unique_lock<std::recursive_mutex> context_;
    std::unique_lock<std::recursive_mutex> whole_;
};

namespace {

QByteArray JoinUrl(const QStringList& parts) {
    QByteArray url("smb://");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            url += '/';
        url += i == 0 ? parts[i].toUtf8() : EscapePart(parts[i]);
    }
    return url;
}

} // namespace

struct SmbCallbacks {
    static void Fill(SMBCCTX* context, const char*, const char*, char*, int, char* user, int userSize,
                     char* password, int passwordSize) {
        const auto* self = static_cast<const TSmbContext*>(Smb().getOptionUserData(context));
        if (!self || self->user_.isEmpty())
            return;
        std::snprintf(user, static_cast<std::size_t>(userSize), "%s", self->user_.constData());
        std::snprintf(password, static_cast<std::size_t>(passwordSize), "%s", self->password_.constData());
    }

    // The library looks for a server in its cache first under a default user name; finding none, it
    // asks for the credentials and looks again under the name given, and connects when that look
    // finds none either (also after finding a server dead). So a miss under the context's own name
    // (any miss for a context without one) takes the process-wide lock, until a look finds a server
    // or else to the end of the call.
    static SMBCSRV* FindServerOrConnectAlone(SMBCCTX* context, const char* server, const char* share,
                                             const char* workgroup, const char* user) {
        SMBCSRV* found =
            findCachedServer.load(std::memory_order_relaxed)(context, server, share, workgroup, user);
        if (found) {
            ReleaseConnectLock();
            return found;
        }
        const auto* self = static_cast<const TSmbContext*>(Smb().getOptionUserData(context));
        const bool connecting = !self || self->user_.isEmpty() || !user || self->user_ == user;
        if (connecting && connectLocksHeld == 0) {
            libraryLock.lock();
            ++connectLocksHeld;
        }
        return found;
    }
};

TSmbContext::TSmbContext(const QString& user, const QString& password)
    : user_(NameToBytes(user)), password_(NameToBytes(password)) {
    const SmbCall call;
    if (!LoadSmbLibrary()) {
        initError_ = ELIBACC;
        return;
    }
    context_ = Smb().new_context();
    if (!context_) {
        initError_ = LastError();
        return;
    }
    Smb().setOptionUserData(context_, this);
    Smb().setFunctionAuthDataWithContext(context_, &SmbCallbacks::Fill);
    Smb().setTimeout(context_, TimeoutMilliseconds);
    // A wrong password must fail rather than quietly become a guest session.
    Smb().setOptionNoAutoAnonymousLogin(context_, !user_.isEmpty());
    findCachedServer.store(Smb().getFunctionGetCachedServer(context_), std::memory_order_relaxed);
    Smb().setFunctionGetCachedServer(context_, &SmbCallbacks::FindServerOrConnectAlone);
    if (!Smb().init_context(context_)) {
        initError_ = LastError();
        Smb().free_context(context_, 1);
        context_ = nullptr;
    }
}

TSmbContext::~TSmbContext() {
    Release(true);
}

int TSmbContext::Release(bool force) {
    if (!context_)
        return 0;
    const std::lock_guard calls(callLock_);
    const SmbCall call;
    if (Smb().free_context(context_, force ? 1 : 0) != 0)
        return LastError();
    context_ = nullptr;
    return 0;
}

std::optional<QString> SmbShareName(const QString& name) {
    // A share names its files in Unicode, so a local name whose bytes are not UTF-8 has no name there.
    if (HasEscapedBytes(name))
        return std::nullopt;
    QString onShare = name;
    for (QChar& c : onShare) {
        if (IsRefusedByShares(c.unicode()))
            c = QChar(char16_t(SharePrivateUseBase + c.unicode()));
        else if (IsMappedFromRefused(c.unicode()))
            return std::nullopt; // it would read back as the character it stands for
    }
    return onShare;
}

QString NameFromShareName(const QString& onShare) {
    QString name = onShare;
    for (QChar& c : name) {
        if (IsMappedFromRefused(c.unicode()))
            c = QChar(char16_t(c.unicode() - SharePrivateUseBase));
    }
    return name;
}

QByteArray SmbUrl(const QString& path) {
    return JoinUrl(SmbParts(path));
}

namespace {

// The URL earlier versions gave a path: every backslash separated names (a folder whose name held one
// became nested folders), and names reached the share as they are. Empty when they had none for it.
QByteArray EarlierSmbUrl(const QString& path) {
    QString slashed = path;
    const QStringList parts = SmbParts(slashed.replace(u'\\', u'/'));
    QByteArray url("smb://");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (HasEscapedBytes(parts[i]))
            return QByteArray();
        if (i > 0)
            url += '/';
        url += i == 0 ? parts[i].toUtf8() : PercentEscaped(parts[i]);
    }
    return url;
}

} // namespace

QByteArray SmbShareUrl(const QString& path) {
    const QStringList parts = SmbParts(path);
    return parts.size() < 2 ? QByteArray() : JoinUrl(parts.mid(0, 2));
}

int SmbCheckShare(TSmbContext& context, const QString& path) {
    const QByteArray share = SmbShareUrl(path);
    if (share.isEmpty())
        return EINVAL;
    const SmbCall call(context);
    SMBCCTX* ctx = context.Get();
    errno = 0;
    SMBCFILE* dir = Smb().getFunctionOpendir(ctx)(ctx, share.constData());
    if (!dir)
        return LastError();
    Smb().getFunctionClosedir(ctx)(ctx, dir);
    return 0;
}

namespace {

class SmbFile final : public IStorageFile {
public:
    SmbFile(TSmbContext& owner, QByteArray url, SMBCFILE* file, bool writing)
        : owner_(owner), context_(owner.Get()), url_(std::move(url)), file_(file), writing_(writing) {
        // A file opened for writing was just created or emptied: asking the server adds nothing.
        if (writing_)
            return;
        const SmbCall call(owner_);
        struct stat info {};
        if (Smb().getFunctionFstat(context_)(context_, file_, &info) == 0) {
            // The client shows the read-only attribute as missing write bits.
            entry_ = {true, S_ISDIR(info.st_mode), (info.st_mode & S_IWUSR) == 0,
                      static_cast<int64_t>(info.st_size)};
            lastWrite_ = info.st_mtime;
        }
    }
    ~SmbFile() override { Close(); }

    int64_t Read(char* buffer, int64_t size) override {
        const SmbCall call(owner_);
        errno = 0;
        const ssize_t got =
            Smb().getFunctionRead(context_)(context_, file_, buffer, static_cast<size_t>(size));
        if (got < 0) {
            const int error = LastError();
            throw TStorageError(error, CopyErrorText(error));
        }
        return got;
    }
    void Write(const char* buffer, int64_t size) override {
        const SmbCall call(owner_);
        while (size > 0) {
            errno = 0;
            const ssize_t written =
                Smb().getFunctionWrite(context_)(context_, file_, buffer, static_cast<size_t>(size));
            if (written <= 0)
                ThrowSmbError(LastError());
            buffer += written;
            size -= written;
        }
    }
    void Finish(int64_t lastWriteTime) override {
        const SmbCall call(owner_);
        if (const int error = Close())
            ThrowSmbError(error);
        if (writing_) {
            struct timeval times[2] = {{static_cast<time_t>(lastWriteTime), 0},
                                       {static_cast<time_t>(lastWriteTime), 0}};
            Smb().getFunctionUtimes(context_)(context_, url_.constData(), times);
            if (readOnly_)
                Smb().getFunctionChmod(context_)(context_, url_.constData(), 0444);
        }
    }
    int64_t Size() const override { return entry_.Size; }
    int64_t LastWriteTime() const override { return lastWrite_; }
    TStorageEntry Entry() const override { return entry_; }
    void MarkReadOnly(bool readOnly) { readOnly_ = readOnly; }

private:
    int Close() {
        const SmbCall call(owner_);
        if (!file_)
            return 0;
        errno = 0;
        const int rc = Smb().getFunctionClose(context_)(context_, file_);
        file_ = nullptr;
        return rc == 0 ? 0 : LastError();
    }

    TSmbContext& owner_;
    SMBCCTX* context_;
    QByteArray url_;
    SMBCFILE* file_;
    bool writing_;
    bool readOnly_ = false;
    TStorageEntry entry_{true, false, false, 0};
    int64_t lastWrite_ = 0;
};

class SmbFileSystem final : public IStorageFileSystem {
public:
    explicit SmbFileSystem(TSmbContext& context) : owner_(context), ctx_(context.Get()) {}

    TStorageEntry Stat(const QString& path) override {
        const SmbCall call(owner_);
        struct stat info {};
        errno = 0;
        if (Smb().getFunctionStat(ctx_)(ctx_, SmbUrl(path).constData(), &info) != 0) {
            const int error = LastError();
            if (error == ENOENT || error == ENOTDIR)
                return {};
            ThrowSmbError(error);
        }
        // The client shows the read-only attribute as missing write bits.
        return {true, S_ISDIR(info.st_mode), (info.st_mode & S_IWUSR) == 0,
                static_cast<int64_t>(info.st_size)};
    }
    void SetAttributesNone(const QString& path) override {
        const SmbCall call(owner_);
        // Mode bits without execute bits map to no archive, system or hidden attribute.
        Check(Smb().getFunctionChmod(ctx_)(ctx_, SmbUrl(path).constData(), 0666));
    }
    void DeleteFile(const QString& path) override {
        const SmbCall call(owner_);
        Check(Smb().getFunctionUnlink(ctx_)(ctx_, SmbUrl(path).constData()));
    }
    void RemoveEmptyDirectory(const QString& path) override {
        const SmbCall call(owner_);
        const QByteArray url = SmbUrl(path);
        Smb().getFunctionChmod(ctx_)(ctx_, url.constData(), 0777); // a read-only folder goes all the same
        errno = 0;
        Check(Smb().getFunctionRmdir(ctx_)(ctx_, url.constData()));
    }
    void RemoveTree(const QString& path) override {
        const SmbCall call(owner_);
        const TStorageEntry entry = Stat(path);
        if (entry.Exists)
            RemoveUrl(SmbUrl(path), entry.IsDirectory);
    }
    void CreateDirectories(const QString& path) override {
        const SmbCall call(owner_);
        const QStringList parts = SmbParts(path);
        if (parts.size() < 2 || SmbCheckShareOf(parts) != 0)
            throw TStorageError(ENODEV, QStringLiteral("The drive cannot be found"));
        // Other refusals are not reported here: the next copy into the folder reports them.
        for (qsizetype depth = 3; depth <= parts.size() && SmbShareName(parts[depth - 1]); ++depth)
            Smb().getFunctionMkdir(ctx_)(ctx_, JoinUrl(parts.mid(0, depth)).constData(), 0777);
    }
    void Rename(const QString& from, const QString& to) override {
        const SmbCall call(owner_);
        // The client replaces an existing file at the new path; a move must never do that.
        if (Stat(to).Exists)
            ThrowSmbError(EEXIST);
        Check(Smb().getFunctionRename(ctx_)(ctx_, SmbUrl(from).constData(), ctx_, SmbUrl(to).constData()));
    }
    void ReplaceFile(const QString& from, const QString& to) override {
        const SmbCall call(owner_);
        const QByteArray target = SmbUrl(to);
        // The server refuses to replace a read-only file; the caller meant to replace it anyway.
        if (Stat(to).Exists) {
            Smb().getFunctionChmod(ctx_)(ctx_, target.constData(), 0666);
            Check(Smb().getFunctionUnlink(ctx_)(ctx_, target.constData()));
        }
        Check(Smb().getFunctionRename(ctx_)(ctx_, SmbUrl(from).constData(), ctx_, target.constData()));
    }
    std::unique_ptr<IStorageFile> OpenForReading(const QString& path) override {
        QByteArray url;
        try {
            url = SmbUrl(path);
            return Open(url, O_RDONLY, false);
        } catch (const TStorageError& error) {
            // What the backups of earlier versions hold is still read where they put it.
            const QByteArray earlier = EarlierSmbUrl(path);
            if ((error.Code != ENOENT && error.Code != EILSEQ) || earlier.isEmpty() || earlier == url)
                throw;
            return Open(earlier, O_RDONLY, false);
        }
    }
    std::unique_ptr<IStorageFile> OpenForWriting(const QString& path, bool sourceReadOnly,
                                                 bool onlyNew) override {
        const QStringList parts = SmbParts(path);
        std::unique_ptr<IStorageFile> file;
        try {
            file = Open(JoinUrl(parts), O_WRONLY | O_CREAT | (onlyNew ? O_EXCL : O_TRUNC), true);
        } catch (const TStorageError& error) {
            if (error.Code == ENOENT)
                ThrowIfFolderNameRefused(parts);
            throw;
        }
        static_cast<SmbFile&>(*file).MarkReadOnly(sourceReadOnly);
        return file;
    }
    QList<TStorageListEntry> List(const QString& path) override {
        const SmbCall call(owner_);
        errno = 0;
        SMBCFILE* dir = Smb().getFunctionOpendir(ctx_)(ctx_, SmbUrl(path).constData());
        if (!dir)
            ThrowSmbError(LastError());
        QList<TStorageListEntry> entries =
            Smb().getFunctionReaddirPlus2 ? ListWithFacts(dir) : ListNames(dir);
        Smb().getFunctionClosedir(ctx_)(ctx_, dir);
        return entries;
    }
    // The client library offers no call that asks the server to write its cache out; every write has
    // reached the server when its call returned, and what the server keeps in memory is beyond reach.
    void Flush(const QString&) override {}
    bool IsLocal() const override { return false; }

private:
    static void Check(int rc) {
        if (rc != 0)
            ThrowSmbError(LastError());
    }

    std::unique_ptr<IStorageFile> Open(const QByteArray& url, int flags, bool writing) {
        const SmbCall call(owner_);
        errno = 0;
        SMBCFILE* file = Smb().getFunctionOpen(ctx_)(ctx_, url.constData(), flags, 0666);
        if (!file) {
            const int error = LastError();
            throw TStorageError(error, CopyErrorText(error));
        }
        return std::make_unique<SmbFile>(owner_, url, file, writing);
    }

    // A folder the share refused to make (CreateDirectories does not say so) is missing for every copy
    // into it; its name is what to report then, as no wait mends it. Looks from the nearest folder
    // upwards, to the first one there.
    void ThrowIfFolderNameRefused(const QStringList& parts) {
        const SmbCall call(owner_);
        for (qsizetype depth = parts.size() - 1; depth >= 3; --depth) {
            struct stat info {};
            errno = 0;
            if (Smb().getFunctionStat(ctx_)(ctx_, JoinUrl(parts.mid(0, depth)).constData(), &info) == 0)
                return;
            const int error = LastError();
            if (error == EINVAL || error == ENAMETOOLONG)
                ThrowSmbError(error);
            if (error != ENOENT)
                return;
        }
    }

    QList<TStorageListEntry> ListNames(SMBCFILE* dir) {
        QList<TStorageListEntry> entries;
        while (const smbc_dirent* entry = Smb().getFunctionReaddir(ctx_)(ctx_, dir)) {
            const QByteArray name(entry->name);
            if (name != "." && name != ".." &&
                (entry->smbc_type == SMBC_DIR || entry->smbc_type == SMBC_FILE))
                entries.append({NameFromShareName(NameFromShare(name)), entry->smbc_type == SMBC_DIR, {}});
        }
        return entries;
    }

    QList<TStorageListEntry> ListWithFacts(SMBCFILE* dir) {
        QList<TStorageListEntry> entries;
        const smbc_readdirplus2_fn next = Smb().getFunctionReaddirPlus2(ctx_);
        struct stat info {};
        while (const libsmb_file_info* entry = next(ctx_, dir, &info)) {
            const QByteArray name(entry->name);
            const bool directory = S_ISDIR(info.st_mode);
            if (name == "." || name == ".." || !(directory || S_ISREG(info.st_mode)))
                continue;
            TStoredFileFacts facts;
            if (!directory)
                facts = {true, true, static_cast<int64_t>(info.st_size), info.st_mtim, entry->btime_ts};
            entries.append({NameFromShareName(NameFromShare(name)), directory, facts});
        }
        return entries;
    }

    int SmbCheckShareOf(const QStringList& parts) {
        SMBCFILE* dir = Smb().getFunctionOpendir(ctx_)(ctx_, JoinUrl(parts.mid(0, 2)).constData());
        if (!dir)
            return LastError();
        Smb().getFunctionClosedir(ctx_)(ctx_, dir);
        return 0;
    }

    // Deletes an entry and, for a folder, everything below it, deepest first; errors are skipped so
    // as much as possible goes. True when the entry is gone.
    // Removes what it can below `url`; throws when `url` itself is left.
    void RemoveUrl(const QByteArray& url, bool isDirectory) {
        Smb().getFunctionChmod(ctx_)(ctx_, url.constData(), isDirectory ? 0777 : 0666);
        errno = 0;
        if (!isDirectory) {
            Check(Smb().getFunctionUnlink(ctx_)(ctx_, url.constData()));
            return;
        }
        QList<QPair<QByteArray, bool>> children;
        if (SMBCFILE* dir = Smb().getFunctionOpendir(ctx_)(ctx_, url.constData())) {
            while (const smbc_dirent* entry = Smb().getFunctionReaddir(ctx_)(ctx_, dir)) {
                const QByteArray name(entry->name);
                if (name == "." || name == "..")
                    continue;
                if (entry->smbc_type == SMBC_DIR || entry->smbc_type == SMBC_FILE)
                    children.append(
                        {url + '/' + PercentEscaped(NameFromShare(name)), entry->smbc_type == SMBC_DIR});
            }
            Smb().getFunctionClosedir(ctx_)(ctx_, dir);
        }
        for (const auto& [child, childIsDirectory] : children) {
            try {
                RemoveUrl(child, childIsDirectory);
            } catch (const TStorageError&) {
                // What is left makes the folder's own removal below fail, which is reported.
            }
        }
        errno = 0;
        Check(Smb().getFunctionRmdir(ctx_)(ctx_, url.constData()));
    }

    TSmbContext& owner_;
    SMBCCTX* ctx_;
};

} // namespace

QString SmbContextErrorText(int error) {
    if (error == ELIBACC)
        return QStringLiteral("The SMB client library (%1) is not installed")
            .arg(QLatin1String(SmbLibraryName));
    return SystemErrorMessage(error);
}

bool SmbCallsMayOverlap() {
    return callsMayOverlap;
}

std::unique_ptr<IStorageFileSystem> MakeSmbFileSystem(TSmbContext& context) {
    return WithStorageFaults(std::make_unique<SmbFileSystem>(context));
}

} // namespace morvane
