/*
 * Works out folder paths from environment variables, Qt and /proc, creates folders closed to other
 * users, and maps the system language to a number. Both creating functions first make missing
 * parents with default permissions, then the last folder with mode 0700, and accept a folder that
 * is already there. CreatePrivateDirectory follows a link and tolerates another owner, whereas
 * PreparePrivateFolder refuses both and returns a state that tells the caller why.
 */
#include "platform/special_folders.h"

#include "platform/file_names.h"
#include "platform/program_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace morvane {

namespace {

QString XdgFolder(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    // A relative value is ignored like an unset one, since it would otherwise depend on the
    // current directory.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + u'/' + fallbackUnderHome);
}

} // namespace

QString ApplicationDataFolder() {
    return XdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString CommonApplicationDataFolder() {
    return XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString CacheFolder() {
    return XdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() + QStringLiteral("/Documents") : documents;
}

QString TempDirectory() {
    return QDir::cleanPath(QDir::tempPath());
}

QString ExecutableDirectory() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object Qt cannot give the folder, so the kernel's link to the running
    // program is resolved and its last part dropped: /opt/app/bin/tool gives /opt/app/bin.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

bool CreatePrivateDirectory(const QString& path) {
    // A new account may not have its configuration folder yet: the parents get default permissions.
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray native = NameToBytes(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Only the owner may change the mode, and the mask keeps just the owner's bits: 0750 becomes
    // 0700, 0550 becomes 0500.
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
        ::chmod(native.constData(), info.st_mode & 0700);
    return true;
}

// Type, owner and mode are checked and tightened through one open descriptor, so a folder swapped
// in under the same name meanwhile is never the one changed.
TPrivateFolderState PreparePrivateFolder(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray native = NameToBytes(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return TPrivateFolderState::NotCreated;
    // Opened without following a link, so what is checked is what the name holds.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? TPrivateFolderState::NotAFolder
                                                  : TPrivateFolderState::NotCreated;
    struct stat info {};
    TPrivateFolderState state = TPrivateFolderState::Ready;
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode))
        state = TPrivateFolderState::NotAFolder;
    else if (info.st_uid != ::geteuid())
        state = TPrivateFolderState::OtherOwner;
    else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        state = TPrivateFolderState::NotCreated;
    ::close(fd);
    return state;
}

QString UserTempFolderName() {
    // The effective user id keeps the names of users who share a temporary directory apart.
    return Program().TempFolderName + u'-' + QString::number(::geteuid());
}

int SystemUiLanguagePrimaryId() {
    // Only the language counts, not the country: Swiss and Austrian German both give 7. Unlisted
    // languages give 0.
    switch (QLocale::system().language()) {
    case QLocale::Arabic:
        return 1;
    case QLocale::Chinese:
        return 4;
    case QLocale::Czech:
        return 5;
    case QLocale::German:
        return 7;
    case QLocale::Greek:
        return 8;
    case QLocale::Spanish:
        return 10;
    case QLocale::French:
        return 12;
    case QLocale::Hungarian:
        return 14;
    case QLocale::Italian:
        return 16;
    case QLocale::Japanese:
        return 17;
    case QLocale::Korean:
        return 18;
    case QLocale::Dutch:
        return 19;
    case QLocale::Polish:
        return 21;
    case QLocale::Portuguese:
        return 22;
    case QLocale::Romanian:
        return 24;
    case QLocale::Russian:
        return 25;
    case QLocale::Turkish:
        return 31;
    default:
        return 0;
    }
}

} // namespace morvane
