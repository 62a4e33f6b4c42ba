// Reading and writing the four variants of the job file: the local file (".qkd") and the storage copy
// (".bmj"), each for files-and-folders and drive-image jobs.

#include "jobs/job_file.h"

#include "formats/encryptor.h"
#include "formats/events_log.h"
#include "formats/file_image.h"
#include "i18n/translation.h"
#include "jobs/job.h"
#include "platform/paths.h"
#include "platform/program_state.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace morvane {

namespace {

// These numbers are stored in the job files, so changing one would make existing files fail
// RequireKind.
enum class TFileKindField : int32_t { FilesAndFolders = 1, DriveImage = 2 };

// --- Whole-file input and output -------------------------------------------------------------------

enum class TLoadFailure { None, Missing, Open, Read };

// The bytes are filled in only when the failure is None.
struct LoadedImage {
    TLoadFailure failure = TLoadFailure::None;
    QByteArray plain;
};

LoadedImage ReadPlainImage(const QString& fileName) {
    QFile file(fileName);
    // Tested apart from opening, because callers treat a missing file as an ordinary case and
    // report nothing for it.
    if (!file.exists())
        return {TLoadFailure::Missing, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {TLoadFailure::Open, {}};
    QByteArray stored = file.readAll();
    // readAll returns whatever it got and does not signal a failure itself, so a partly read file
    // shows only in the error state.
    if (file.error() != QFileDevice::NoError)
        return {TLoadFailure::Read, {}};
    return {TLoadFailure::None, UnscrambleFileImage(std::move(stored))};
}

// Replaces the file as a whole: the image goes to a sibling file that is then renamed over the target,
// so a crash leaves either the old file or the new one. Only the user may read it: it holds the
// share's password, scrambled with a key anyone can know.
bool WritePlainImage(const QString& fileName, QByteArray plain) {
    QSaveFile file(fileName);
    // The permissions are narrowed before the first byte is written, so the password does not lie
    // in the new file under wider ones.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const QByteArray stored = ScrambleFileImage(std::move(plain));
    // A short write, as on a full disk, drops the sibling file and leaves the target as it was.
    if (file.write(stored) != stored.size()) {
        file.cancelWriting();
        return false;
    }
    // The target is replaced only here, so a failed rename also counts as a failed save.
    return file.commit();
}

// The version, and the kind where the version carries one.
int32_t ReadHeader(TFileImageReader& reader) {
    const int32_t version = reader.Int32();
    // Versions up to 3 hold no kind and count as files-and-folders: version 3 returns 1 and reads
    // no further, while version 4 takes the kind from the next number. Either way the reader
    // stands at the first field of the body.
    if (version <= 3)
        return static_cast<int32_t>(TFileKindField::FilesAndFolders);
    return reader.Int32();
}

void WriteHeader(TFileImageWriter& writer, TFileKindField kind) {
    writer.Int32(JobFileVersion);
    writer.Int32(static_cast<int32_t>(kind));
}

// The throw becomes an events-log line in LoadLocal but passes through OpenRemote to its caller.
void RequireKind(int32_t stated, TFileKindField expected) {
    if (stated != static_cast<int32_t>(expected))
        throw TFileImageError("the file belongs to the other kind of job");
}

// --- Field groups shared by several variants ---------------------------------------------------------

void WriteResultAndRecords(TFileImageWriter& w, const TJob& job) {
    // The fields carry no names, so their order and widths are the format: a change here needs the
    // same change in ReadResultAndRecords and a thought for files already written. The lines of
    // LastResult.Log are not among them; LogList is.
    w.DateTime(job.Run.LastResult.StartTime);
    w.DateTime(job.Run.LastResult.EndTime);
    w.Bool8(job.Run.LastResult.Cancelled);
    w.Int32(job.Run.LastResult.ErrorsCount);
    w.Int32(job.Run.LastResult.WarningsCount);
    w.StringList(job.LogList);
    w.StringList(job.BackupHistory);
}

void ReadResultAndRecords(TFileImageReader& r, TJob& job) {
    job.Run.LastResult.StartTime = r.DateTime();
    job.Run.LastResult.EndTime = r.DateTime();
    job.Run.LastResult.Cancelled = r.Bool8();
    job.Run.LastResult.ErrorsCount = r.Int32();
    job.Run.LastResult.WarningsCount = r.Int32();
    job.LogList = r.StringList();
    job.BackupHistory = r.StringList();
}

void WriteDestination(TFileImageWriter& w, const TJobSettings& settings) {
    w.String(settings.DestinationPath);
    w.String(settings.NetworkUsername);
    w.String(settings.NetworkPassword);
}

void ReadDestination(TFileImageReader& r, TJobSettings& settings) {
    settings.DestinationPath = r.String();
    settings.NetworkUsername = r.String();
    settings.NetworkPassword = r.String();
}

void WriteSchedule(TFileImageWriter& w, const TSchedulingSettings& s) {
    w.Enum32(s.SchedulingType);
    // The 7 weekday and 31 month-day flags are written without a count, so the array sizes are
    // part of the format: 38 flags lie between the type and the timetable.
    for (const bool day : s.DaysOfWeek)
        w.Bool8(day);
    for (const bool day : s.DaysOfMonth)
        w.Bool8(day);
    w.StringList(s.TimeTable);
    w.DateTime(s.LastModificationDateTime);
    w.Bool8(s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed);
    w.Bool8(s.ShutdownPCInTheEnd);
}

void ReadSchedule(TFileImageReader& r, TSchedulingSettings& s) {
    // The count is the bound for the stored ordinal: with 3, the values 0 to 2 name a scheduling
    // type.
    s.SchedulingType = static_cast<TSchedulingType>(r.Enum32(SchedulingTypeCount));
    for (bool& day : s.DaysOfWeek)
        day = r.Bool8();
    for (bool& day : s.DaysOfMonth)
        day = r.Bool8();
    s.TimeTable = r.StringList();
    s.LastModificationDateTime = r.DateTime();
    s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = r.Bool8();
    s.ShutdownPCInTheEnd = r.Bool8();
}

void WriteFilesSettings(TFileImageWriter& w, const TJobSettings& common,
                        const TFilesAndFoldersSettings& specific) {
    const auto& sources = specific.Sources;
    const auto& backup = specific.Backup;
    w.StringList(sources.List);
    // The filter type takes the 8-bit form while the other enumerations here take the 32-bit one;
    // the reader must use the same widths or every later field shifts.
    w.Enum8(sources.FilterType);
    w.String(sources.Extensions);
    WriteDestination(w, common);
    w.Enum32(common.DestinationType);
    w.Enum32(backup.BackupType);
    w.Int32(backup.PerformFullBackup_EveryCopies);
    w.Int32(backup.NumberFullCopiesToKeep);
    w.Bool8(backup.RemoveOldBackupsBeforeStartingNewBackup);
    WriteSchedule(w, common.Scheduling);
}

void ReadFilesSettings(TFileImageReader& r, TJobSettings& common, TFilesAndFoldersSettings& specific) {
    auto& sources = specific.Sources;
    auto& backup = specific.Backup;
    sources.List = r.StringList();
    sources.FilterType = static_cast<TFilterType>(r.Enum8(FilterTypeCount));
    sources.Extensions = r.String();
    ReadDestination(r, common);
    common.DestinationType = static_cast<TDestinationType>(r.Enum32(DestinationTypeCount));
    backup.BackupType = static_cast<TBackupType>(r.Enum32(BackupTypeCount));
    // The flag is not stored but follows from the backup type: btSync gives false, btFull and
    // btInc give true. A value set against this rule would be lost on the next load.
    common.NewSubfolderForEachBackup = backup.BackupType != btSync;
    backup.PerformFullBackup_EveryCopies = r.Int32();
    backup.NumberFullCopiesToKeep = r.Int32();
    backup.RemoveOldBackupsBeforeStartingNewBackup = r.Bool8();
    ReadSchedule(r, common.Scheduling);
}

void WriteDriveSettings(TFileImageWriter& w, const TJobSettings& common,
                        const TDriveImageSettings& specific) {
    w.StringList(specific.SourceDrivesList);
    w.Bool8(specific.AutocleanOldBackups);
    w.String(specific.NumberOfBackupVersionsToKeep);
    // Here the destination type comes before the path and the credentials, in a files-and-folders
    // job after them, so the two layouts cannot share one reader for the whole group.
    w.Enum32(common.DestinationType);
    WriteDestination(w, common);
    WriteSchedule(w, common.Scheduling);
}

void ReadDriveSettings(TFileImageReader& r, TJobSettings& common, TDriveImageSettings& specific) {
    // Not stored for this kind either; it is set to the same value the constructor gives.
    common.NewSubfolderForEachBackup = true;
    specific.SourceDrivesList = r.StringList();
    specific.AutocleanOldBackups = r.Bool8();
    specific.NumberOfBackupVersionsToKeep = r.String();
    common.DestinationType = static_cast<TDestinationType>(r.Enum32(DestinationTypeCount));
    ReadDestination(r, common);
    ReadSchedule(r, common.Scheduling);
}

void WriteChainState(TFileImageWriter& w, const TBackupChainState& chain) {
    // The lists hold every path of the source; the settings that follow them usually take far less
    // than this (more only grows the buffer again).
    constexpr qsizetype SettingsRoom = 64 * 1024;
    // Sizes the buffer once from the four lists, which spares repeated growth and copying when
    // they are long. The number is only an estimate and does not limit what is written.
    w.Reserve(TFileImageWriter::StringListBytes(chain.MainBackupList) +
              TFileImageWriter::StringListBytes(chain.PreviousLocalFilesList) +
              TFileImageWriter::StringListBytes(chain.PreviousLocalFilesTimeList) +
              TFileImageWriter::StringListBytes(chain.PreviousLocalDirsList) + SettingsRoom);
    w.StringList(chain.MainBackupList);
    w.StringList(chain.PreviousLocalFilesList);
    w.StringList(chain.PreviousLocalFilesTimeList);
    w.StringList(chain.PreviousLocalDirsList);
    w.Int64(chain.SizeOfLastFullBackup);
    w.Int64(chain.SizeOfAllIncrementsOrLastDifferentialCopy);
}

void ReadChainState(TFileImageReader& r, TBackupChainState& chain) {
    // Lists grow while sizes are replaced: a chain with 2 main backups that reads a file with 3
    // ends with 5, but with that file's sizes. A throw midway leaves the lists already read in the
    // chain, so a caller that then tries another copy needs a fresh chain state.
    chain.MainBackupList.append(r.StringList());
    chain.PreviousLocalFilesList.append(r.StringList());
    chain.PreviousLocalFilesTimeList.append(r.StringList());
    chain.PreviousLocalDirsList.append(r.StringList());
    chain.SizeOfLastFullBackup = r.Int64();
    chain.SizeOfAllIncrementsOrLastDifferentialCopy = r.Int64();
}

// --- Local loading and saving with their reports ---------------------------------------------------

QString TranslateFor(const TJob* job, const QString& text) {
    // The job picks the lookup that fits the thread. Without a job a worker has no copy of its own
    // to look in, so it gets the English text.
    if (job)
        return job->TranslateForCurrentThread(text);
    return IsUserInterfaceThread() ? Translate(text) : text;
}

// Only a failure to open gives code 2. Code 1 covers both a failed read and content that is
// damaged or of the other kind, since callers pass Read for those.
void ReportLoadFailure(const TJob* translator, const QString& subject, TLoadFailure failure) {
    const QString pattern = failure == TLoadFailure::Open ? TR_NOOP("Error loading job \"%s\". Code: 2")
                                                          : TR_NOOP("Error loading job \"%s\". Code: 1");
    AddToEventsLog(FormatText(TranslateFor(translator, pattern), {subject}));
}

// Reads the image, checks its kind and hands the reader to `readBody`; failures are reported in the
// events log. Fields read before a failure stay in the job.
template <typename ReadBody>
bool LoadLocal(TJob& job, const QString& path, TFileKindField kind, ReadBody readBody) {
    const LoadedImage image = ReadPlainImage(path);
    // Returns false without a line in the events log, unlike the failures below.
    if (image.failure == TLoadFailure::Missing)
        return false;
    if (image.failure != TLoadFailure::None) {
        ReportLoadFailure(&job, job.JobName, image.failure);
        return false;
    }
    try {
        TFileImageReader reader(image.plain);
        // The kind is checked before the body is read, so a file of the other kind leaves the
        // job's fields untouched.
        RequireKind(ReadHeader(reader), kind);
        readBody(reader);
        return true;
    } catch (const TFileImageError&) {
        ReportLoadFailure(&job, job.JobName, TLoadFailure::Read);
        return false;
    }
}

bool SaveLocal(const TJob& job, const QString& path, QByteArray plain) {
    if (WritePlainImage(path, std::move(plain)))
        return true;
    // The failure is reported here, so the job classes' save methods only pass the result on.
    AddToEventsLog(job.TranslateForCurrentThread(QStringLiteral(
                       "Unable to save the settings. Please check the possibility to write to the file:")) +
                   u' ' + path);
    return false;
}

// The storage copy's readers throw every failure to the caller, which chooses what to fall back on
// (the previous copy, the folders on the storage); a missing file changes nothing.
std::optional<TFileImageReader> OpenRemote(const QString& path, TFileKindField kind) {
    LoadedImage image = ReadPlainImage(path);
    // An empty result means no file, which the callers take as nothing to load; every other
    // trouble is thrown.
    if (image.failure == TLoadFailure::Missing)
        return std::nullopt;
    if (image.failure != TLoadFailure::None)
        throw TFileImageError("the storage copy of the job cannot be read");
    TFileImageReader reader(image.plain);
    RequireKind(ReadHeader(reader), kind);
    return reader;
}

} // namespace

// --- Files-and-folders job ---------------------------------------------------------------------------

bool TJob_FilesAndFolders::SaveLocalJobFile(const QString& path) {
    TFileImageWriter w;
    // Header, records, settings: LoadLocalJobFile reads in this same order. The job's name is not
    // among the fields; LocalJobFilePath puts it into the file name.
    WriteHeader(w, TFileKindField::FilesAndFolders);
    WriteResultAndRecords(w, *this);
    WriteFilesSettings(w, Settings, Specific);
    return SaveLocal(*this, path, w.TakeBytes());
}

bool TJob_FilesAndFolders::LoadLocalJobFile(const QString& path) {
    return LoadLocal(*this, path, TFileKindField::FilesAndFolders, [this](TFileImageReader& r) {
        ReadResultAndRecords(r, *this);
        ReadFilesSettings(r, Settings, Specific);
    });
}

void TJob_FilesAndFolders::LoadRemoteJobFile(const QString& path, bool LoadJobSettings,
                                             TBackupChainState& chain) {
    std::optional<TFileImageReader> reader = OpenRemote(path, TFileKindField::FilesAndFolders);
    if (!reader)
        return;
    // The chain comes before the settings in the file, so it must be read even when only the
    // settings matter, and a caller that wants the chain alone can stop after it.
    ReadChainState(*reader, chain);
    if (LoadJobSettings) {
        ReadFilesSettings(*reader, Settings, Specific);
        // Only the type is reset; the days and the timetable from the file stay in the settings.
        Settings.Scheduling.SchedulingType = stDisabled;
    }
}

bool TJob_FilesAndFolders::SaveRemoteJobFile(const QString& fileName, const TBackupChainState& chain) const {
    TFileImageWriter w;
    WriteHeader(w, TFileKindField::FilesAndFolders);
    // The storage copy has the chain where the local file has the last result, the logs and the
    // history. Both carry the same header, so the kind check cannot tell them apart and each needs
    // its own loader.
    WriteChainState(w, chain);
    WriteFilesSettings(w, Settings, Specific);
    // Unlike SaveLocal this adds nothing to the events log.
    return WritePlainImage(fileName, w.TakeBytes());
}

// --- Drive-image job ---------------------------------------------------------------------------------

bool TJob_DriveImage::SaveLocalJobFile(const QString& path) {
    TFileImageWriter w;
    WriteHeader(w, TFileKindField::DriveImage);
    WriteResultAndRecords(w, *this);
    WriteDriveSettings(w, Settings, Specific);
    return SaveLocal(*this, path, w.TakeBytes());
}

bool TJob_DriveImage::LoadLocalJobFile(const QString& path) {
    return LoadLocal(*this, path, TFileKindField::DriveImage, [this](TFileImageReader& r) {
        ReadResultAndRecords(r, *this);
        ReadDriveSettings(r, Settings, Specific);
    });
}

void TJob_DriveImage::LoadRemoteJobFile(const QString& path, bool LoadJobSettings) {
    std::optional<TFileImageReader> reader = OpenRemote(path, TFileKindField::DriveImage);
    // Without LoadJobSettings only the header has been checked, so a damaged body goes unnoticed.
    if (reader && LoadJobSettings) {
        ReadDriveSettings(*reader, Settings, Specific);
        Settings.Scheduling.SchedulingType = stDisabled;
    }
}

bool TJob_DriveImage::SaveRemoteJobFile(const QString& fileName) const {
    TFileImageWriter w;
    WriteHeader(w, TFileKindField::DriveImage);
    // There is no chain state for this kind, so the settings follow the header directly.
    WriteDriveSettings(w, Settings, Specific);
    return WritePlainImage(fileName, w.TakeBytes());
}

QString LocalJobFilePath(const QString& applicationDirectory, const QString& jobName) {
    // A job named "Docs" is kept in "Docs.qkd" in the given folder, and its mark beside it in
    // "Docs.completed".
    return JoinPath(applicationDirectory, jobName + QStringLiteral(".qkd"));
}

QString CompletedBackupMarkPath(const QString& applicationDirectory, const QString& jobName) {
    return JoinPath(applicationDirectory, jobName + QStringLiteral(".completed"));
}

bool HasCompletedBackup(const TJob& job, const QString& applicationDirectory) {
    // The last run counts when it has an end time and was not cancelled. A new run clears the end
    // time, so from then on the answer rests on the mark, which outlasts later cancelled runs.
    if (job.Run.LastResult.EndTime.load() != 0 && !job.Run.LastResult.Cancelled.load())
        return true;
    return QFileInfo::exists(CompletedBackupMarkPath(applicationDirectory, job.JobName));
}

bool MarkCompletedBackup(const TJob& job, const QString& applicationDirectory) {
    QFile mark(CompletedBackupMarkPath(applicationDirectory, job.JobName));
    // Opening for writing creates the empty file, and its mere existence is what
    // HasCompletedBackup tests. An existing mark is left alone; false means that none could be
    // created.
    return mark.exists() || mark.open(QIODevice::WriteOnly);
}

// --- By kind -----------------------------------------------------------------------------------------

bool SaveLocalJobFile(TJob& job, const QString& path) {
    // Whatever is not a files-and-folders job is cast to a drive-image job unchecked, so a third
    // kind of job would need a branch of its own here and in LoadLocalJobFile.
    if (auto* files = dynamic_cast<TJob_FilesAndFolders*>(&job))
        return files->SaveLocalJobFile(path);
    return static_cast<TJob_DriveImage&>(job).SaveLocalJobFile(path);
}

bool LoadLocalJobFile(TJob& job, const QString& path) {
    if (auto* files = dynamic_cast<TJob_FilesAndFolders*>(&job))
        return files->LoadLocalJobFile(path);
    return static_cast<TJob_DriveImage&>(job).LoadLocalJobFile(path);
}

// Gives the kind as the file states it, 1 or 2 for the known kinds, and 0 when the file is missing
// or cannot be read. The translator may be null.
int GetJobFileKind(const QString& fileName, const TJob* translator) {
    const LoadedImage image = ReadPlainImage(fileName);
    if (image.failure == TLoadFailure::Missing)
        return 0;
    if (image.failure != TLoadFailure::None) {
        ReportLoadFailure(translator, fileName, image.failure);
        return 0;
    }
    try {
        TFileImageReader reader(image.plain);
        // Only the header is read, so a kind returned here does not mean that the rest will load,
        // and a number other than 1 or 2 is passed on as it stands.
        return ReadHeader(reader);
    } catch (const TFileImageError&) {
        ReportLoadFailure(translator, fileName, TLoadFailure::Read);
        return 0;
    }
}

} // namespace morvane
