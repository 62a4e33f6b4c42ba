/*
 * Holds the rules by which backup folders, start flags and temporary files are named and
 * recognised, so that the code that writes them and the code that reads them agree. Type markers
 * tie a folder name to its backup type. A start flag is weighed against the stored backup list or
 * the digest of the storage copy to tell a completed run from an interrupted one. The helpers for
 * local files return empty results on failure.
 */
#include "engine/backup_layout.h"

#include "formats/text_file.h"
#include "options/temp_folder.h"
#include "platform/paths.h"
#include "platform/special_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace morvane {

QString MarkerOf(TBackupType type) {
    switch (type) {
    case btFull:
        return FullMarker;
    case btInc:
        return IncrementalMarker;
    case btSync:
        return MirrorMarker;
    }
    return MirrorMarker;
}

// On false `type` keeps its value; the backup run relies on this by setting a default before the
// call.
bool TypeOfMarker(const QString& marker, TBackupType& type) {
    if (marker == FullMarker)
        type = btFull;
    else if (marker == IncrementalMarker)
        type = btInc;
    else if (marker == MirrorMarker)
        type = btSync;
    else
        return false;
    return true;
}

bool EndsFullCopy(const QString& name) {
    // Looks at the first marker only: a name with "Full)" both in the middle and at the end is not
    // a full copy.
    const qsizetype at = name.indexOf(FullMarker);
    return at >= 0 && at == name.size() - FullMarker.size();
}

bool EndsIncrementalCopy(const QString& name) {
    return name.endsWith(IncrementalMarker);
}

bool IsRunFolderName(const QString& name) {
    // The closing anchor matters: a folder renamed with " CANCELED" at its end no longer matches,
    // so the removal of leftovers spares it.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2};\\d{2};\\d{2} \\((Full|Incremental)\\)$"));
    return form.match(name).hasMatch();
}

namespace {

const QString CommitPrefix = QStringLiteral("commit ");

QString DigestText(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

bool StartFlagShowsCompletedRun(const QStringList& flagLines, const QStringList& mainBackupList,
                                const QByteArray& storageCopy) {
    if (flagLines.isEmpty())
        return false;
    // Entry 0 of the list is the type marker, so a run folder counts only from index 1 on.
    if (!flagLines.first().isEmpty())
        return mainBackupList.indexOf(flagLines.first()) >= 1;
    // Empty bytes also stand for a copy that could not be read, so they prove nothing and the run
    // counts as unfinished.
    return flagLines.size() >= 2 && !storageCopy.isEmpty() &&
           flagLines[1] == CommitPrefix + DigestText(storageCopy);
}

QStringList MirrorCommitFlag(const QByteArray& storageCopy) {
    return {QString(), CommitPrefix + DigestText(storageCopy)};
}

QString JobTempFolder(const TJob& job) {
    return JoinPath(job.JobOptions.General.PathForTempFiles, job.JobName);
}

QString LocalJobCopy(const TJob& job) {
    return JobTempFolder(job) + JobCopyExtension;
}

QString LocalPreviousJobCopy(const TJob& job) {
    return JobTempFolder(job) + PreviousJobCopyExtension;
}

QByteArray ReadLocalFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<QTemporaryDir> MakePrivateTempFolder(const TJob& job) {
    QString root = job.JobOptions.General.PathForTempFiles;
    if (root.isEmpty())
        root = TempDirectory();
    // PrepareTempFolder returns a text, and an empty one means that the folder can be used.
    if (!PrepareTempFolder(root).isEmpty())
        return nullptr;
    // QTemporaryDir replaces the X's with characters that make the name unique, so callers at work
    // together get separate folders.
    auto folder = std::make_unique<QTemporaryDir>(JoinPath(root, QStringLiteral(" private-XXXXXX")));
    return folder->isValid() ? std::move(folder) : nullptr;
}

QStringList ReadTextFileLines(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? SplitTextLines(file.readAll()) : QStringList();
}

std::optional<QString> SourceFolder(const QString& entry) {
    // The separator is required, so "/a/b*" is taken for a file and not for the folder "/a/b".
    if (!entry.endsWith(QString(PathSeparator) + u'*'))
        return std::nullopt;
    const QString path = entry.chopped(2);
    return path.isEmpty() ? QString(PathSeparator) : path;
}

} // namespace morvane
