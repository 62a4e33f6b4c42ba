/*
 * Opens a job's way to its destination, a folder or a network share, closes it again, and words
 * the failures for the logs. OpenBackupRun starts the chain: ConnectToStorage makes a
 * TNetworkPathConnection for a share and stores it in the job, then looks for the destination
 * folder through that connection's SMB context. The result carries either the job folder or an
 * error text, and an error ends the run with its log saved. DisconnectFromStorage lets the
 * connection go, so it must come after the last use of the context.
 */
#include "storage/storage_connection.h"

#include "formats/events_log.h"
#include "i18n/translation.h"
#include "jobs/job.h"
#include "jobs/run_log.h"
#include "platform/local_files.h"
#include "platform/paths.h"
#include "storage/storage_fs.h"
#include "storage/storage_smb.h"

#include <QThread>

#include <cerrno>

namespace morvane {

namespace {

// Disconnect makes up to 100 release attempts with a pause between two of them: 99 pauses of 100
// ms, so a busy context can hold the calling thread for about 9.9 seconds.
constexpr int DisconnectAttempts = 100;
constexpr int DisconnectPauseMs = 100;

struct PrefixOfCode {
    int code;
    const char* prefix;
};

constexpr PrefixOfCode ConnectPrefixes[] = {
    {5, "Access denied:"},
    {66, "Bad device type:"},
    {67, "Bad network Name:"},
    {85, "Already assigned:"},
    {86, "Invalid password:"},
    {170, "Busy:"},
    {1200, "Bad device:"},
    {1202, "Device already remembered:"},
    {1203, "No Net or bad path:"},
    {1204, "Bad provider:"},
    {1205, "Cannot open profile:"},
    {1206, "Bad profile:"},
    {1208, "Extended error:"},
    {1222, "No Network:"},
    {1223, "Canceled:"},
};

// The system's message without trailing blanks and points.
QString PlainMessage(const QString& message) {
    QString text = message;
    // Strips blanks and points in whatever mix they end the text, so "Refused. ." becomes
    // "Refused". The empty check comes first because back() needs at least one character.
    while (!text.isEmpty() && (text.back() == u'.' || text.back().isSpace()))
        text.chop(1);
    return text;
}

bool DirectoryExistsOnStorage(const TJob& job, const QString& path) {
    // A storage error counts as no directory, so an unreachable storage and a missing folder give
    // the same answer. A network path also needs the job's open connection, so Connect has to come
    // first.
    try {
        if (IsNetworkPath(path)) {
            if (!job.NetworkConnection || !job.NetworkConnection->Context())
                return false;
            return MakeSmbFileSystem(*job.NetworkConnection->Context())->Stat(path).IsDirectory;
        }
        return MakeLocalFileSystem()->Stat(path).IsDirectory;
    } catch (const TStorageError&) {
        return false;
    }
}

// Steps 2.2 and 2.3 of both destination kinds: the job folder, or the missing-folder error.
TConnectResult JobFolderOrError(TJob& job) {
    if (DirectoryExistsOnStorage(job, job.Settings.DestinationPath))
        return TConnectResult::To(JoinPath(job.Settings.DestinationPath, job.JobName));
    const QString missing = job.TranslateText(QStringLiteral("The directory does not exist:"));
    AddErrorToRunLog(job, missing + u' ' + job.Settings.DestinationPath);
    return TConnectResult::Failed(job.TranslateText(QStringLiteral("ERROR:")) + u' ' + missing + u' ' +
                                  job.Settings.DestinationPath);
}

// The deleter of the job's connection pointer. The destructor it runs closes a connection that is
// still open, so resetting the pointer is enough to let go of a share.
void DeleteNetworkConnection(TNetworkPathConnection* connection) {
    delete connection;
}

void EndBackupWithoutConnection(TJob& job, TDateTime runStart, const QString& connectionError) {
    AddToRunLog(job, QStringLiteral("Backup is cancelled."));
    job.AddEventtoBackupHistory(
        job.TranslateText(QStringLiteral("Backup is cancelled.")) + u' ' + connectionError, false);
    AddToEventsLog(
        FormatText(job.TranslateText(QStringLiteral("\"%s\" backup is cancelled:")), {job.JobName}) + u' ' +
        connectionError);
    job.Run.LastResult.Cancelled = true;
    SaveRunLog(job, runStart);
}

} // namespace

QString ConnectErrorText(int windowsCode, const QString& message) {
    // With code 5 and "Refused. " the result is "Access denied: Refused"; with a code not in the
    // table, such as 0, it is "Refused".
    QString text = PlainMessage(message);
    for (const PrefixOfCode& entry : ConnectPrefixes) {
        if (entry.code == windowsCode)
            text = QString::fromLatin1(entry.prefix) + u' ' + text;
    }
    return text.trimmed();
}

// Maps errno values onto the codes of ConnectPrefixes: ETIMEDOUT gives 1222 and so "No Network:".
// Values without a case, such as the ENAMETOOLONG that Connect sets for an overlong path, give 0
// and leave the message without a prefix.
int ConnectErrorCode(int error) {
    switch (error) {
    case EACCES:
        return 86; // the server refused the user name and password
    case EPERM:
        return 5;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EINVAL:
        return 67;
    case ECONNREFUSED:
    case ECONNRESET:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
    case ETIMEDOUT:
        return 1222;
    case EBUSY:
        return 170;
    default:
        return 0;
    }
}

TNetworkPathConnection::TNetworkPathConnection() = default;

TNetworkPathConnection::~TNetworkPathConnection() {
    if (connected_)
        Disconnect(true);
}

void TNetworkPathConnection::ClearRemoteName() {
    pathUnits_.fill(0);
}

bool TNetworkPathConnection::Connect(const QString& networkPath, const QString& userName,
                                     const QString& password) {
    failed_ = false;
    lastError_.clear();
    const QString path = networkPath.trimmed();
    if (connected_)
        Disconnect(true);
    uri_ = path;
    ClearRemoteName();
    int error = 0;
    // One unit stays free for the closing zero: of the 4097 units a path may fill 4096.
    // ClearRemoteName has zeroed the array, so the copy below needs no terminator of its own.
    if (path.size() >= static_cast<qsizetype>(pathUnits_.size())) {
        error = ENAMETOOLONG; // refused rather than cut, so no other share is reached
    } else {
        std::copy(path.utf16(), path.utf16() + path.size(), pathUnits_.begin());
        // Blank user names count as none; a given name and password are passed as they are.
        auto context =
            std::make_unique<TSmbContext>(userName.trimmed().isEmpty() ? QString() : userName, password);
        error = context->InitError();
        if (error == 0)
            error = IsNetworkPath(path) ? SmbCheckShare(*context, path) : EINVAL;
        // The context is kept only once the share check has passed; on an error it is destroyed
        // with this block and Context() stays nullptr.
        if (error == 0)
            context_ = std::move(context);
    }
    if (error != 0) {
        ClearRemoteName();
        uri_.clear();
        lastError_ = ConnectErrorText(ConnectErrorCode(error), SmbContextErrorText(error));
        failed_ = !lastError_.isEmpty();
        return false;
    }
    owned_ = true;
    connected_ = true;
    user_ = userName;
    password_ = password;
    remotePath_ = path;
    return true;
}

void TNetworkPathConnection::Disconnect(bool force) {
    if (!connected_ || !owned_)
        return;
    if (context_) {
        int attempts = 1;
        while (context_->Release(force) == EBUSY && attempts < DisconnectAttempts) {
            QThread::msleep(DisconnectPauseMs);
            ++attempts;
        }
        // Files still open after the retries are closed with the context, which is never leaked.
        context_.reset();
    }
    connected_ = false;
    owned_ = false;
    remotePath_.clear();
    user_.clear();
    password_.clear();
    uri_.clear();
}

QString ReportConnectFailure(TJob& job, const QString& lastError) {
    AddErrorToRunLog(job, lastError);
    const QString error = job.TranslateText(QStringLiteral("ERROR:"));
    // This error gets a hint and a blank line in the log, and the caller a short text that points
    // there; other errors are returned in full.
    if (!lastError.contains(QStringLiteral("Multiple connections to")))
        return error + u' ' + lastError;
    // clang-format off
    const QString hint = job.TranslateText(QStringLiteral("Try to use the IP address of the remote server (instead of the hostname) in the network path. For example: smb://IP_Address/share/folder"));
    // clang-format on
    job.Run.LastResult.Log.append(QStringLiteral("***** ") + hint);
    job.Run.LastResult.Log.append(QString());
    return error + u' ' + job.TranslateText(QStringLiteral("Read the log for details."));
}

TConnectResult ConnectToStorage(TJob& job) {
    job.Run.FileOperationType = atNone;
    job.Run.CurrentPath.Set(QStringView());
    switch (job.Settings.DestinationType) {
    case dtExternalDevice:
        AddToRunLog(job, QStringLiteral("Connecting to the backup folder:"), job.Settings.DestinationPath);
        return JobFolderOrError(job);
    case dtNetwork: {
        AddToRunLog(job, QStringLiteral("Connecting to the network. Directory:"),
                    job.Settings.DestinationPath);
        job.NetworkConnection =
            decltype(job.NetworkConnection)(new TNetworkPathConnection, {&DeleteNetworkConnection});
        if (job.NetworkConnection->Connect(job.Settings.DestinationPath, job.Settings.NetworkUsername,
                                           job.Settings.NetworkPassword))
            return JobFolderOrError(job);
        // The text is copied out first, since lastError_ goes away with the connection.
        const QString error = ReportConnectFailure(job, job.NetworkConnection->lastError_);
        job.NetworkConnection.reset();
        return TConnectResult::Failed(error);
    }
    }
    return TConnectResult::To(job.JobName);
}

void DisconnectFromStorage(TJob& job) {
    AddToRunLog(job, QStringLiteral("Disconnecting from device."));
    if (job.Settings.DestinationType != dtNetwork)
        return;
    try {
        if (job.NetworkConnection && job.NetworkConnection->connected_)
            job.NetworkConnection->Disconnect(false);
    } catch (const std::exception& error) {
        AddErrorToRunLog(job, QString::fromUtf8(error.what()).remove(QStringLiteral("\r\n")));
    }
    // Also reached after a caught exception: if the release threw, connected_ is still set and the
    // destructor closes the connection by force.
    job.NetworkConnection.reset();
}

QString OpenBackupRun(TJob& job, TDateTime runStart) {
    job.AddEventtoBackupHistory(job.TranslateText(QStringLiteral("Starting the backup.")), false);
    const TConnectResult connection = ConnectToStorage(job);
    // Done for a failed connection too, before EndBackupWithoutConnection saves the run log.
    PrepareLogFolder(job, false);
    // An empty folder name is treated like a failure, because the empty string is what tells the
    // caller that the run has ended.
    if (connection.Connected && !connection.JobFolder.isEmpty())
        return connection.JobFolder;
    EndBackupWithoutConnection(job, runStart, connection.Error);
    return QString();
}

} // namespace morvane
