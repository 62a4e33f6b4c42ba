/*
 * Checks what a user enters for a files-and-folders job: the destination against the sources, the
 * extension filter, and sources whose names would collide. Each check returns a plain result, and
 * a separate function turns that result into translated text, so callers decide how to show it. An
 * extension text has to be normalised before it is checked, since the check does not strip spaces
 * or outer semicolons itself.
 */
#include "core/source_rules.h"

#include "i18n/translation.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

namespace morvane {

namespace {

QString ExtensionsHint() {
    return Translate(QStringLiteral("Please specify extensions separated by ;")) + QStringLiteral("\r\n") +
           Translate(QStringLiteral("Example:")) + QStringLiteral(" txt;doc;pdf");
}

// A folder entry "path/*" stands for its folder; a root ("/*") has no name of its own.
QString FolderOfEntry(const QString& entry) {
    return entry.size() > 2 ? entry.chopped(2) : entry.chopped(1);
}

// The folder as it is on the disk, links resolved; the cleaned absolute path when it does not exist.
QString FolderOnDisk(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The added slash keeps "/database" from counting as below "/data". The root already ends in one,
// and "//" would match no cleaned path.
bool IsBelow(const QString& folder, const QString& path) {
    return path.startsWith(folder == QStringLiteral("/") ? folder : folder + u'/');
}

} // namespace

TDestinationOverlap CheckDestinationAgainstSources(const QStringList& entries, const QString& destination) {
    if (destination.trimmed().isEmpty())
        return {};
    const QString target = FolderOnDisk(destination);
    TDestinationOverlap found;
    for (const QString& entry : entries) {
        // Entries for single files are passed over, as no folder can lie inside a file.
        if (!entry.endsWith(QStringLiteral("/*")))
            continue;
        const QString source = FolderOfEntry(entry);
        const QString folder = FolderOnDisk(source);
        if (folder == target)
            return {TDestinationOverlap::Kind::SameAsSource, source};
        // Only the first containing source is kept, but the loop goes on because a later entry may
        // be the destination itself.
        if (found.Overlap == TDestinationOverlap::Kind::None && IsBelow(folder, target))
            found = {TDestinationOverlap::Kind::InsideSource, source};
    }
    return found;
}

QString DestinationOverlapMessage(const TDestinationOverlap& overlap) {
    switch (overlap.Overlap) {
    case TDestinationOverlap::Kind::None:
        return QString();
    case TDestinationOverlap::Kind::SameAsSource:
        // clang-format off
        return FormatText(Translate(QStringLiteral("The destination folder is the source folder %s: a backup cannot be kept in the folder it backs up. Please choose another destination folder.")), {overlap.Source});
    case TDestinationOverlap::Kind::InsideSource:
        return FormatText(Translate(QStringLiteral("The destination folder lies inside the source folder %s. The backups leave it out; a destination outside the sources is safer.")), {overlap.Source});
        // clang-format on
    }
    return QString();
}

QString NormalizeExtensionsText(const QString& text) {
    // Spaces go first, so that a semicolon behind a blank is found at the edge: " TXT; Doc; "
    // becomes "txt;doc;" and then "txt;doc". A lone ";" ends up empty and is reported as Empty.
    QString normalized = QString(text).remove(u' ').toLower();
    if (normalized.startsWith(u';'))
        normalized.remove(0, 1);
    if (normalized.endsWith(u';'))
        normalized.chop(1);
    return normalized;
}

TExtensionsCheck CheckExtensionsText(const QString& normalized) {
    if (normalized.isEmpty())
        return TExtensionsCheck::Empty;
    for (const QChar c : {u'*', u'/', u'\\', u',', u'.'})
        if (normalized.contains(c))
            return TExtensionsCheck::ForbiddenCharacters;
    return TExtensionsCheck::Ok;
}

QString ExtensionsCheckMessage(TExtensionsCheck check) {
    switch (check) {
    case TExtensionsCheck::Ok:
        return QString();
    case TExtensionsCheck::Empty:
        return ExtensionsHint();
    case TExtensionsCheck::ForbiddenCharacters:
        return Translate(QStringLiteral("Characters * . , \\ / are not allowed.")) +
               QStringLiteral("\r\n\r\n") + ExtensionsHint();
    }
    return QString();
}

QString GetDuplicatedNamesOfFoldersOrFiles(const QStringList& entries) {
    QStringList folderNames, folderPaths, fileNames, filePaths;
    for (const QString& entry : entries) {
        const bool folder = entry.endsWith(u'*');
        const QString path = folder ? FolderOfEntry(entry) : entry;
        const QString name = ExtractFileName(path);
        // A path that yields no name has nothing to collide with.
        if (name.isEmpty())
            continue;
        // Folders and files are kept apart, so a folder and a file of one name do not clash. In
        // each pair of lists names[i] belongs to paths[i], so both must grow together.
        QStringList& names = folder ? folderNames : fileNames;
        QStringList& paths = folder ? folderPaths : filePaths;
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0)
                return path + QStringLiteral("\r\n") + paths[i];
        names.append(name);
        paths.append(path);
    }
    return QString();
}

QString DuplicatedNamesMessage(const QString& pair) {
    // clang-format off
    const QString text = Translate(QStringLiteral("Among the items there are files or folders having the same name, therefore they could be overwritten by each other and you could have incorrect backups."));
    // clang-format on
    return text + QStringLiteral("\r\n\r\n") + Translate(QStringLiteral("Example:")) +
           QStringLiteral("\r\n") + pair;
}

} // namespace morvane
