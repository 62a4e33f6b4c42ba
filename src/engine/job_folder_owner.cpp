/*
 * Decides which installation a job folder belongs to and, where asked, writes this installation's
 * mark into it. LookAtOwner does the deciding for all four entry points: it gets the identity
 * first, then looks at the storage, and returns a verdict or a problem text. The problem has to be
 * tested before the verdict, because after a failure the verdict still holds its default, Absent.
 * Claiming and taking over go on to WriteOwnerFile, which builds the file locally and sends it
 * through FileOperation.
 */
#include "engine/job_folder_owner.h"

#include "engine/backup_layout.h"
#include "formats/events_log.h"
#include "formats/text_file.h"
#include "i18n/translation.h"
#include "jobs/run_log.h"
#include "platform/installation_identity.h"
#include "platform/paths.h"
#include "storage/file_operation.h"

#include <QUuid>

namespace morvane {

namespace {

// An owner file is one short line; more than this is not one of ours.
constexpr int64_t OwnerFileLimit = 4096;

// Read may return fewer bytes than asked for, so the loop goes on until it returns 0 or the buffer
// is full. A longer file is cut at the limit, not refused, and its first line is still judged. The
// buffer starts uninitialized, so it must be truncated to what was filled.
QByteArray ReadSmallFile(IStorageFileSystem& fs, const QString& path) {
    const std::unique_ptr<IStorageFile> file = fs.OpenForReading(path);
    QByteArray bytes(OwnerFileLimit, Qt::Uninitialized);
    int64_t filled = 0;
    while (filled < OwnerFileLimit) {
        const int64_t read = file->Read(bytes.data() + filled, OwnerFileLimit - filled);
        if (read == 0)
            break;
        filled += read;
    }
    FinishReading(*file);
    bytes.truncate(filled);
    return bytes;
}

// Comparing parsed UUIDs makes letter case irrelevant. The null test matters: two texts that
// cannot be parsed would both give a null UUID and count as equal.
bool NamesIdentity(const QByteArray& ownerFile, const QString& identity) {
    const QStringList lines = SplitTextLines(ownerFile);
    const QUuid owner = lines.isEmpty() ? QUuid() : QUuid::fromString(lines.first().trimmed());
    return !owner.isNull() && owner == QUuid::fromString(identity);
}

struct TOwnerLook {
    TOwnerCheck Check;
    QString Identity;
    // Tells WriteOwnerFile whether it has to create the folder before copying the file into it.
    bool FolderExists = false;
};

TOwnerLook LookAtOwner(TJob& job, const QString& jobFolder) {
    TOwnerLook look;
    look.Identity = InstallationIdentity(job.ApplicationDirectory, &look.Check.Problem);
    if (look.Identity.isEmpty())
        return look;
    try {
        TStorageAccess storage(job);
        const QString ownerFile = JoinPath(jobFolder, OwnerFile);
        IStorageFileSystem& fs = storage.For(ownerFile);
        const TStorageEntry owner = fs.Stat(ownerFile);
        // An existing owner file proves its folder exists, which saves the second look-up.
        look.FolderExists = owner.Exists || fs.Stat(jobFolder).Exists;
        // Unmarked does not imply that the folder exists: a storage copy beside a missing folder
        // is enough, and WriteOwnerFile then creates the folder.
        if (owner.Exists)
            look.Check.Owner = NamesIdentity(ReadSmallFile(fs, ownerFile), look.Identity)
                                   ? TFolderOwner::Ours
                                   : TFolderOwner::Foreign;
        else if (look.FolderExists || fs.Stat(jobFolder + JobCopyExtension).Exists)
            look.Check.Owner = TFolderOwner::Unmarked;
    } catch (const TStorageError& error) {
        look.Check.Problem = error.Text + u' ' + jobFolder;
    }
    return look;
}

// Writes this installation's identity into the job folder, creating the folder when missing.
bool WriteOwnerFile(TJob& job, const TOwnerLook& look, const QString& jobFolder, int retries) {
    // Has to live until the copy below has ended, since destroying it removes the local file.
    const std::unique_ptr<QTemporaryDir> temp = MakePrivateTempFolder(job);
    // Without a temporary folder the bare file name serves just the error message.
    const QString local = temp ? JoinPath(temp->path(), OwnerFile) : OwnerFile;
    if (!temp || !WriteTextFileLines(local, {look.Identity})) {
        AddErrorToRunLog(job, job.TranslateText(QStringLiteral("Unable to write the file:")) + u' ' + local);
        return false;
    }
    if (!look.FolderExists &&
        FileOperation(job, atCreateRemoteFolder, QString(), jobFolder, 0, true) != orSuccess)
        return false;
    return FileOperation(job, atCopyFromLocalToRemoteFile, local, JoinPath(jobFolder, OwnerFile), retries,
                         true) == orSuccess;
}

QString UncheckedOwnerText(TJob& job, const QString& problem) {
    return job.TranslateText(QStringLiteral("Unable to check who owns the backup folder:")) + u' ' + problem;
}

QString ForeignFolderText(TJob& job, const QString& jobFolder) {
    // clang-format off
    const QString text = job.TranslateText(QStringLiteral("The backup folder %s belongs to a job of another user or computer; this job does not use it. To take the backup over, remove this job (keeping the backup folder) and import the job file %s."));
    // clang-format on
    return FormatText(text, {jobFolder, jobFolder + JobCopyExtension});
}

} // namespace

TOwnerCheck CheckJobFolderOwner(TJob& job, const QString& jobFolder) {
    return LookAtOwner(job, jobFolder).Check;
}

// Ours and Absent both return true with nothing written. Once the run has created an absent
// folder, the next call finds it Unmarked and writes the owner file then.
bool ClaimJobFolder(TJob& job, const QString& jobFolder) {
    const TOwnerLook look = LookAtOwner(job, jobFolder);
    QString refusal;
    if (!look.Check.Problem.isEmpty())
        refusal = UncheckedOwnerText(job, look.Check.Problem);
    else if (look.Check.Owner == TFolderOwner::Foreign)
        refusal = ForeignFolderText(job, jobFolder);
    if (!refusal.isEmpty()) {
        AddErrorToRunLog(job, refusal);
        AddToEventsLog(job.TranslateText(QStringLiteral("ERROR:")) + u' ' + refusal);
        return false;
    }
    if (look.Check.Owner != TFolderOwner::Unmarked)
        return true;
    return WriteOwnerFile(job, look, jobFolder,
                          job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times);
}

// An owner that could not be learnt refuses the folder just as a foreign one does.
QString RefuseForeignJobFolder(TJob& job, const QString& jobFolder) {
    const TOwnerCheck check = CheckJobFolderOwner(job, jobFolder);
    if (!check.Problem.isEmpty())
        return UncheckedOwnerText(job, check.Problem);
    return check.Owner == TFolderOwner::Foreign ? ForeignFolderText(job, jobFolder) : QString();
}

// Unlike a claim, this writes over a foreign owner file and also marks an absent folder, which
// WriteOwnerFile creates first.
bool TakeOverJobFolder(TJob& job, const QString& jobFolder) {
    const TOwnerLook look = LookAtOwner(job, jobFolder);
    if (!look.Check.Problem.isEmpty()) {
        AddErrorToRunLog(job, UncheckedOwnerText(job, look.Check.Problem));
        return false;
    }
    return look.Check.Owner == TFolderOwner::Ours || WriteOwnerFile(job, look, jobFolder, 0);
}

} // namespace morvane
