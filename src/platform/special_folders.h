#pragma once

#include <QString>

namespace morvane {

// Folders the operating system assigns to the current user. They honour HOME and the XDG variables,
// so tests can run in a temporary home.
QString ApplicationDataFolder();       // per-user configuration root
QString CommonApplicationDataFolder(); // data root shared by the user's programs
QString DocumentsFolder();
QString CacheFolder(); // per-user cache root: what may be rebuilt at any time
QString TempDirectory();
// The folder of the running executable (where "transl.dt" and the default lists are looked up).
QString ExecutableDirectory();

// Creates the directory with owner-only permissions (missing parents with default ones) and tightens
// an existing one to them.
// Returns false when the folder does not exist afterwards.
bool CreatePrivateDirectory(const QString& path);

// What PreparePrivateFolder found.
enum class TPrivateFolderState { Ready, NotCreated, NotAFolder, OtherOwner };

// Makes a folder only the current user may enter, for files that pass through on their way to the
// storage (missing parents get default permissions). The folder itself is never followed as a link,
// one of another user is refused, and one of this user's that others may enter is tightened to 0700.
TPrivateFolderState PreparePrivateFolder(const QString& path);

// The default temporary folder's name for the current user: a shared temporary directory holds one
// per user, so no user ever works in another's.
QString UserTempFolderName();

// The primary language of the user interface as the numeric identifiers the default-language tables
// are keyed by (German 7, French 12, …); 0 when unknown.
int SystemUiLanguagePrimaryId();

} // namespace morvane
