/*
 * Builds a JSON object from a job. JobToJson picks the settings converter that fits the job's
 * class and puts its result beside the fields both kinds share, while small helpers turn lists,
 * flag arrays, the last result and the schedule into nested values. The job is only read, and
 * nothing here turns JSON back into a job.
 */
#include "core/job_json.h"

#include "jobs/job.h"

#include <QJsonArray>

namespace morvane {

namespace {

QJsonArray ToJson(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

// Keeps one entry per flag, false ones included, because the position tells which day is meant:
// {true, false, true} becomes [true, false, true], not a list of chosen days.
template <std::size_t N> QJsonArray ToJson(const std::array<bool, N>& flags) {
    QJsonArray array;
    for (const bool flag : flags)
        array.append(flag);
    return array;
}

// The fields are atomics, and load() gives the plain value a QJsonValue can be made from. Each is
// read on its own, so during a run the object may mix values from slightly different moments.
QJsonObject ResultToJson(const TJobResult& result) {
    return {
        {QStringLiteral("StartTime"), result.StartTime.load()},
        {QStringLiteral("EndTime"), result.EndTime.load()},
        {QStringLiteral("Cancelled"), result.Cancelled.load()},
        {QStringLiteral("ErrorsCount"), result.ErrorsCount.load()},
        {QStringLiteral("WarningsCount"), result.WarningsCount.load()},
    };
}

QJsonObject ScheduleToJson(const TSchedulingSettings& s) {
    return {
        {QStringLiteral("SchedulingType"), EnumName(s.SchedulingType)},
        {QStringLiteral("DaysOfWeek"), ToJson(s.DaysOfWeek)},
        {QStringLiteral("DaysOfMonth"), ToJson(s.DaysOfMonth)},
        {QStringLiteral("TimeTable"), ToJson(s.TimeTable)},
        {QStringLiteral("LastModificationDateTime"), s.LastModificationDateTime},
        {QStringLiteral("RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed"),
         s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed},
        {QStringLiteral("ShutdownPCInTheEnd"), s.ShutdownPCInTheEnd},
    };
}

QJsonObject SettingsToJson(const TJob_FilesAndFolders& job) {
    const auto& sources = job.Specific.Sources;
    const auto& backup = job.Specific.Backup;
    const QJsonObject sourcesJson{
        {QStringLiteral("List"), ToJson(sources.List)},
        {QStringLiteral("FilterType"), EnumName(sources.FilterType)},
        {QStringLiteral("Extensions"), sources.Extensions},
    };
    const QJsonObject backupJson{
        {QStringLiteral("BackupType"), EnumName(backup.BackupType)},
        {QStringLiteral("PerformFullBackup_EveryCopies"), backup.PerformFullBackup_EveryCopies},
        {QStringLiteral("NumberFullCopiesToKeep"), backup.NumberFullCopiesToKeep},
        {QStringLiteral("RemoveOldBackupsBeforeStartingNewBackup"),
         backup.RemoveOldBackupsBeforeStartingNewBackup},
    };
    // Two nested sections follow the layout of Specific; the drive image overload returns a flat
    // object instead, so a reader of "Settings" has to look at "JobKind" first.
    return {{QStringLiteral("Sources"), sourcesJson}, {QStringLiteral("Backup"), backupJson}};
}

QJsonObject SettingsToJson(const TJob_DriveImage& job) {
    return {
        {QStringLiteral("SourceDrivesList"), ToJson(job.Specific.SourceDrivesList)},
        {QStringLiteral("AutocleanOldBackups"), job.Specific.AutocleanOldBackups},
        {QStringLiteral("NumberOfBackupVersionsToKeep"), job.Specific.NumberOfBackupVersionsToKeep},
    };
}

} // namespace

QJsonObject JobToJson(const TJob& job) {
    const auto* files = dynamic_cast<const TJob_FilesAndFolders*>(&job);
    // The static_cast is not checked at run time: it relies on a job that is not files-and-folders
    // being a drive image. A third kind of job needs a branch of its own here.
    const QJsonObject settings =
        files ? SettingsToJson(*files) : SettingsToJson(static_cast<const TJob_DriveImage&>(job));
    // LogList is the job's stored list, not the log lines held in Run.LastResult. The password
    // entry is an empty string or the word "set", so the value itself does not reach the output.
    return {
        {QStringLiteral("JobName"), job.JobName},
        {QStringLiteral("JobKind"), static_cast<int>(job.JobKind())},
        {QStringLiteral("LastJobResult"), ResultToJson(job.Run.LastResult)},
        {QStringLiteral("LogList"), ToJson(job.LogList)},
        {QStringLiteral("BackupHistory"), ToJson(job.BackupHistory)},
        {QStringLiteral("Settings"), settings},
        {QStringLiteral("DestinationType"), EnumName(job.Settings.DestinationType)},
        {QStringLiteral("DestinationPath"), job.Settings.DestinationPath},
        {QStringLiteral("Destination_NetworkUsername"), job.Settings.NetworkUsername},
        {QStringLiteral("Destination_NetworkPassword"),
         job.Settings.NetworkPassword.isEmpty() ? QString() : QStringLiteral("set")},
        {QStringLiteral("SchedulingSettings"), ScheduleToJson(job.Settings.Scheduling)},
    };
}

} // namespace morvane
