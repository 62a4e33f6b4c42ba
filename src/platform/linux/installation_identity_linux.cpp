/*
 * Keeps one random UUID per application folder in a small text file, made the first time it is
 * asked for. A missing file is created first, and the identity is then read back from disk, so the
 * caller gets what the file holds even when another process made it. Failures come back as an
 * empty string, with the reason in an optional out parameter.
 */
#include "platform/installation_identity.h"

#include "platform/paths.h"
#include "platform/special_folders.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace morvane {

namespace {

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The identity a file holds; empty when it holds none.
QString ReadIdentity(const QString& path, QString* problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = path + QStringLiteral(": ") + file.errorString();
        return QString();
    }
    // Text that does not parse as a UUID gives a null one, so an empty or damaged file is reported
    // rather than replaced.
    const QUuid identity = QUuid::fromString(QString::fromLatin1(file.read(64).trimmed()));
    if (identity.isNull()) {
        *problem = path + QStringLiteral(": no identity in the file");
        return QString();
    }
    return identity.toString(QUuid::WithoutBraces);
}

// Writes a new identity to a private file beside `path`, then links it in under `path`. Linking never
// replaces an existing file, so when two programs race, the first link wins and both read its identity.
bool CreateIdentity(const QString& path, QString* problem) {
    const QByteArray target = QFile::encodeName(path);
    // The process number keeps two programs from writing to the same draft.
    const QByteArray draft = target + ".new." + QByteArray::number(::getpid());
    const QByteArray text = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '\n';
    const int fd = ::open(draft.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *problem = path + QStringLiteral(": ") + SystemText(errno);
        return false;
    }
    // Flushed before the link is made, so the final name does not appear ahead of its content.
    const bool written =
        ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    const bool linked = written && (::link(draft.constData(), target.constData()) == 0 || errno == EEXIST);
    // Kept now because the unlink below may change errno.
    const int linkError = errno;
    ::unlink(draft.constData());
    if (!linked)
        *problem = path + QStringLiteral(": ") + SystemText(written ? linkError : writeError);
    return linked;
}

} // namespace

QString InstallationIdentityPath(const QString& applicationDirectory) {
    return JoinPath(applicationDirectory, QStringLiteral("installation.id"));
}

QString InstallationIdentity(const QString& applicationDirectory, QString* problem) {
    QString reason;
    const QString path = InstallationIdentityPath(applicationDirectory);
    QString identity;
    if (QFile::exists(path) ||
        (CreatePrivateDirectory(applicationDirectory) && CreateIdentity(path, &reason)))
        identity = ReadIdentity(path, &reason);
    else if (reason.isEmpty())
        reason = applicationDirectory + QStringLiteral(": ") + SystemText(EACCES);
    // On success the caller's text is cleared, so an old message does not linger.
    if (problem)
        *problem = identity.isEmpty() ? reason : QString();
    return identity;
}

} // namespace morvane
