/*
 * Moves the options between the record in memory and a scrambled binary file, and restores the
 * defaults. Loading unscrambles the bytes and lets ReadBody take the fields one after another;
 * saving has BuildBody lay them out in the same order, then scrambles and writes them. The version
 * at the head of the body decides which fields are expected, so older files still load. The
 * language table is not part of the file and reaches the record through CopyCatalogueToOptions.
 */
#include "options/options_file.h"

#include "formats/encryptor.h"
#include "formats/events_log.h"
#include "formats/file_image.h"
#include "formats/text_file.h"
#include "i18n/translation.h"
#include "options/options.h"
#include "options/temp_folder.h"
#include "platform/paths.h"
#include "platform/special_folders.h"
#include "platform/system_effects.h"

#include <QFile>
#include <QSaveFile>

namespace morvane {

namespace {

// Versions from which a field is stored; older files lack it and keep the record's value.
constexpr int32_t SleepBlockingSince = 8;
constexpr int32_t DestinationThenSince = 6;
constexpr int32_t RemoveCancelledSince = 7;
constexpr int32_t SkipLockedSince = 3;
constexpr int32_t ExcludedDirsSince = 5;

// The fields carry no names or tags, so each read must match the written order and type, or
// everything after it shifts. A version 6 file, for example, has the excluded directories and the
// choice after the retries, but neither the sleep setting (8) nor the removal of cancelled backups
// (7).
void ReadBody(TFileImageReader& r, TOptions& o) {
    const int32_t version = r.Int32();
    o.Language.LanguageOfInterface = r.String();
    o.General.RunProgramAtLogon = r.Bool8();
    o.General.ProtectConfigurationbyPassword = r.Bool8();
    if (version >= SleepBlockingSince)
        o.General.BlockSleepModeifJobIsScheduled = r.Bool8();
    o.General.strProtectConfiguration_Password = r.String();
    o.General.ProcessPriority = r.Int32();
    o.General.PathForTempFiles = StoredTempFolder(r.String());
    o.Logging.MaxNumberOfLogsForEachJob = r.Int32();
    o.Logging.MaxNumberOfLinesInHistory = r.Int32();
    o.Logging.MaxNumberOfLinesInEventsLog = r.Int32();
    o.Logging.DontLogCopyingInternalFiles = r.Bool8();
    o.Logging.PathForLogFiles = r.String();
    o.Processing.RunOnlyOneJobAtATime = r.Bool8();
    o.Processing.IfDestinationNotAvailable_Retry_Times = r.Int32();
    o.Processing.IfDestinationNotAvailable_Wait_Sec = r.Int32();
    if (version >= DestinationThenSince)
        o.Processing.IfDestinationNotAvailable_Then = r.Int32();
    if (version >= RemoveCancelledSince)
        o.Processing.RemovePreviousBackupIfCancelled = r.Bool8();
    o.Processing.PreventOtherAppsFromWritingDuringZipping = r.Bool8();
    o.Processing.DontUseBufferingForCopyOperations = r.Bool8();
    o.Processing.SkipHiddenSystemFiles = r.Bool8();
    if (version >= SkipLockedSince)
        o.Processing.SkipLockedFiles = r.Bool8();
    // The stored directories are added behind those already in the record, so a record with an
    // empty list ends up with just the stored ones.
    if (version >= ExcludedDirsSince)
        o.ExcludedDirs.append(r.StringList());
}

// Writes every field in the current version's layout, whatever version was loaded. A new field
// needs a higher OptionsFileVersion, a "Since" constant and the same position here and in
// ReadBody.
QByteArray BuildBody(const TOptions& o) {
    TFileImageWriter w;
    w.Int32(OptionsFileVersion);
    w.String(o.Language.LanguageOfInterface);
    w.Bool8(o.General.RunProgramAtLogon);
    w.Bool8(o.General.ProtectConfigurationbyPassword);
    w.Bool8(o.General.BlockSleepModeifJobIsScheduled);
    w.String(o.General.strProtectConfiguration_Password);
    w.Int32(o.General.ProcessPriority);
    w.String(o.General.PathForTempFiles);
    w.Int32(o.Logging.MaxNumberOfLogsForEachJob);
    w.Int32(o.Logging.MaxNumberOfLinesInHistory);
    w.Int32(o.Logging.MaxNumberOfLinesInEventsLog);
    w.Bool8(o.Logging.DontLogCopyingInternalFiles);
    w.String(o.Logging.PathForLogFiles);
    w.Bool8(o.Processing.RunOnlyOneJobAtATime);
    w.Int32(o.Processing.IfDestinationNotAvailable_Retry_Times);
    w.Int32(o.Processing.IfDestinationNotAvailable_Wait_Sec);
    w.Int32(o.Processing.IfDestinationNotAvailable_Then);
    w.Bool8(o.Processing.RemovePreviousBackupIfCancelled);
    w.Bool8(o.Processing.PreventOtherAppsFromWritingDuringZipping);
    w.Bool8(o.Processing.DontUseBufferingForCopyOperations);
    w.Bool8(o.Processing.SkipHiddenSystemFiles);
    w.Bool8(o.Processing.SkipLockedFiles);
    w.StringList(o.ExcludedDirs);
    return w.TakeBytes();
}

// Code 2: the file could not be opened or read; code 1: its content is damaged.
void ReportLoadError(int code) {
    AddToEventsLog(code == 2 ? Translate(QStringLiteral("Error loading options. Code: 2"))
                             : Translate(QStringLiteral("Error loading options. Code: 1")));
}

} // namespace

QString OptionsFilePath(const QString& applicationDirectory) {
    return JoinPath(applicationDirectory, QStringLiteral("options.qko"));
}

// A missing file returns false without an events line; the other failures are reported.
bool LoadOptions(TOptions& options, const QString& path) {
    QFile file(path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        ReportLoadError(2);
        return false;
    }
    QByteArray stored = file.readAll();
    // readAll returns whatever it got before a failure, so only the file's error state tells a
    // broken read from a short file.
    if (file.error() != QFileDevice::NoError) {
        ReportLoadError(2);
        return false;
    }
    try {
        TFileImageReader reader(UnscrambleFileImage(std::move(stored)));
        ReadBody(reader, options);
        return true;
    } catch (const TFileImageError&) {
        ReportLoadError(1);
        return false;
    }
}

bool SaveOptions(const TOptions& options, const QString& path) {
    const QByteArray stored = ScrambleFileImage(BuildBody(options));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed open or
    // write leaves the previous options file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(stored) != stored.size())
        return false;
    return file.commit();
}

bool SetAutorun(bool enable) {
    if (WriteAutorunEntry(enable, JoinPath(ExecutableDirectory(), QStringLiteral("morvane-backup"))))
        return true;
    AddToEventsLog(
        Translate(QStringLiteral("Error writing the autostart entry. Make sure you have the rights.")));
    return false;
}

// Handles one variable per entry, at its start: in "%TEMP%/cache" the name runs from the second
// character to the next percent sign, and with TEMP set to "/tmp" the entry becomes "/tmp/cache".
// An entry whose variable is unset or empty stays as it is.
void ExpandEnvironmentVariables(QStringList& entries) {
    for (QString& entry : entries) {
        if (entry.isEmpty())
            continue;
        const qsizetype closing = entry.indexOf(u'%', 1);
        if (closing < 0)
            continue;
        const QString name = entry.mid(1, closing - 1);
        const QString value =
            name.isEmpty() ? QString() : qEnvironmentVariable(name.toLocal8Bit().constData());
        if (value.isEmpty())
            continue;
        const QString variable = u'%' + name + u'%';
        const qsizetype at = entry.indexOf(variable, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        entry = entry.left(at) + value + entry.mid(at + variable.size());
    }
}

void ApplyDefaultOptions(TOptions& options) {
    const TOptions defaults = DefaultOptions();
    // These copies are taken before the whole record is overwritten below. The language index and
    // table are put back, while the language code goes to its default.
    const QStringList keptExcludedDirs = options.ExcludedDirs;
    const TLanguageOptions language = options.Language;
    options = defaults;
    options.Language.iLanguage = language.iLanguage;
    options.Language.Translations = language.Translations;
    options.ExcludedDirs = keptExcludedDirs;
    // Stores whether the autostart entry was really written, so the option does not claim an
    // autostart that failed.
    options.General.RunProgramAtLogon = SetAutorun(true);

    QFile list(FindDataFile(QStringLiteral("excluded-directories.txt")));
    // If the list file cannot be opened, the directories kept from before remain and are expanded
    // instead.
    if (list.open(QIODevice::ReadOnly))
        options.ExcludedDirs = SplitTextLines(list.readAll());
    ExpandEnvironmentVariables(options.ExcludedDirs);
}

// Index and table are copied together because the index selects a column of that table. Call this
// again after the catalogue changes, as the copy does not follow it.
void CopyCatalogueToOptions(TOptions& options, const TTranslationCatalogue& catalogue) {
    options.Language.iLanguage = catalogue.CurrentLanguageIndex;
    options.Language.Translations = catalogue.Table;
}

} // namespace morvane
