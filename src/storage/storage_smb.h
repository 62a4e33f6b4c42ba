#pragma once

#include "storage/storage_fs.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

struct _SMBCCTX;

namespace morvane {

// One SMB client context with its credentials, and its connection once it reached a server. Each job
// has its own, held by its network connection; its calls take turns, those of other contexts need not.
class TSmbContext {
public:
    // An empty user name leaves the client's defaults, which may fall back to a guest session.
    TSmbContext(const QString& user, const QString& password);
    ~TSmbContext();
    TSmbContext(const TSmbContext&) = delete;
    TSmbContext& operator=(const TSmbContext&) = delete;

    // 0 when the context was created; otherwise the errno of the failure (ELIBACC: no client library).
    int InitError() const { return initError_; }
    _SMBCCTX* Get() const { return context_; }
    // Releases the context; without force it refuses with EBUSY while files are open. 0 when released.
    int Release(bool force);

private:
    friend struct SmbCallbacks;
    friend class SmbCall;
    std::recursive_mutex callLock_;
    _SMBCCTX* context_ = nullptr;
    int initError_ = 0;
    QByteArray user_;
    QByteArray password_;
};

// The name a share holds for a name of the program's: the characters shares refuse in a name (the
// control characters and : * ? " < > | \) become U+F000 + their code, as other SMB clients store them.
// Nothing for a name that has none there: bytes that are not UTF-8, or a private-use character that
// stands for one of those, which would read back as the character it stands for.
std::optional<QString> SmbShareName(const QString& name);
// The name of the program's for a name read from a share.
QString NameFromShareName(const QString& onShare);

// The client's URL (smb://server[:port]/share/path) for \\server\share\path, //server/share/path or
// smb://server/share/path. Names joined on with slashes may follow a path written with backslashes; a
// backslash after the first slash is a character of a name.
QByteArray SmbUrl(const QString& path);
// The URL of the share alone (smb://server[:port]/share); empty when the path names no share.
QByteArray SmbShareUrl(const QString& path);

// Tries to open the share of `path`; 0 or the errno of the failure.
int SmbCheckShare(TSmbContext& context, const QString& path);

std::unique_ptr<IStorageFileSystem> MakeSmbFileSystem(TSmbContext& context);

// The text of a context's InitError(); ELIBACC says that the client library could not be loaded.
QString SmbContextErrorText(int error);

// Whether calls on separate contexts run at once rather than taking turns; known once a context exists.
bool SmbCallsMayOverlap();

} // namespace morvane
