#pragma once

#include <QString>
#include <QStringList>

namespace morvane {

// The extension text of a job's filter, as the job editor and the command-line tool accept it.
enum class TExtensionsCheck { Ok, Empty, ForbiddenCharacters };

// Removes every space, lower-cases, then drops one leading and one trailing ";".
QString NormalizeExtensionsText(const QString& text);
// Checks a normalised text: empty, or holding one of * / \ , . (extensions are given without dots).
TExtensionsCheck CheckExtensionsText(const QString& normalized);
// The translated warning for a failed check (empty for Ok).
QString ExtensionsCheckMessage(TExtensionsCheck check);

// The first entry of the selection list whose name equals (ignoring case) an earlier entry's of the
// same kind, as "this path" CR LF "earlier path" (folders without their trailing "/*"); empty when
// none. Two such sources would land in one place on the storage.
QString GetDuplicatedNamesOfFoldersOrFiles(const QStringList& entries);
// The translated error for a duplicate pair.
QString DuplicatedNamesMessage(const QString& pair);

// Where a local destination folder lies against the folder sources of a selection list. Folders are
// compared as they are on the disk (links resolved), so two spellings of one folder meet.
struct TDestinationOverlap {
    enum class Kind { None, InsideSource, SameAsSource };
    Kind Overlap = Kind::None;
    QString Source; // the folder source it meets, without its trailing "/*"
};
TDestinationOverlap CheckDestinationAgainstSources(const QStringList& entries, const QString& destination);
// The translated text for an overlap: a refusal for the same folder, a warning for one inside a source
// (the scan leaves the destination out); empty for none.
QString DestinationOverlapMessage(const TDestinationOverlap& overlap);

} // namespace morvane
