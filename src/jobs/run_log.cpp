/*
 * Builds the record a run leaves behind and clears its temporary files. Lines collect in
 * job.Run.LastResult.Log while the run works, and errors and warnings are counted beside them. The
 * run's start, made unique by UniqueRunStart, becomes the stamp that names its log file and stands
 * in LogList. At the end SaveRunLog writes the collected lines, has RemoveOldLogs bring LogList
 * and the files within the limit, and saves the job. PrepareLogFolder belongs before that, since
 * SaveRunLog writes no log file when the folder is missing.
 */
#include "jobs/run_log.h"

#include "formats/events_log.h"
#include "formats/text_file.h"
#include "i18n/translation.h"
#include "jobs/job.h"
#include "jobs/job_file.h"
#include "options/temp_folder.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/program_state.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

namespace morvane {

namespace {

const QString LogFileExtension = QStringLiteral(".txt");

// A save killed before its rename leaves its sibling "<file>.XXXXXX" behind; a storage copy's holds
// the share's password.
void RemoveUnfinishedSaves(const QString& folder, const QString& savedFile) {
    // The dot belongs to the prefix: for "Docs.bmj" it is 9 characters long, so only names of 15
    // characters match. "Docs.bmj.previous" has 8 characters after the dot and is left alone.
    const QString prefix = ExtractFileName(savedFile) + u'.';
    constexpr qsizetype suffixLength = 6;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (name.size() == prefix.size() + suffixLength && name.startsWith(prefix))
            QFile::remove(JoinPath(folder, name));
}

// Each line is built in one piece: a run logs a line for every file it copies.
void AddTimedLine(TJob& job, const QString& text) {
    job.Run.LastResult.Log.append(CurrentLongTimeText() % u": " % text);
}

void AddTimedLine(TJob& job, const QString& text, const QString& more) {
    job.Run.LastResult.Log.append(CurrentLongTimeText() % u": " % text % u' ' % more);
}

// Only the mark is translated here; the text must arrive in its final form.
void AddMarkedLine(TJob& job, const QString& englishMark, const QString& text) {
    AddTimedLine(job, job.TranslateText(englishMark), text);
}

} // namespace

void AddToRunLog(TJob& job, const QString& englishText, const QString& path) {
    if (path.isEmpty())
        AddTimedLine(job, job.TranslateText(englishText));
    else
        AddTimedLine(job, job.TranslateText(englishText), path);
}

void AddTranslatedToRunLog(TJob& job, const QString& text) {
    AddTimedLine(job, text);
}

void AddErrorToRunLog(TJob& job, const QString& text) {
    AddMarkedLine(job, TR_NOOP("ERROR:"), text);
    job.Run.LastResult.ErrorsCount.fetch_add(1);
}

void AddWarningToRunLog(TJob& job, const QString& text) {
    AddMarkedLine(job, TR_NOOP("WARNING:"), text);
    job.Run.LastResult.WarningsCount.fetch_add(1);
}

// Semicolons stand in for colons, which Windows does not allow in file names: 14:07:09 becomes
// 14;07;09. The stamp stops at seconds, so two starts within one second would share it.
QString LogFileStamp(TDateTime runStart) {
    return FromDateTimeValue(runStart).toString(QStringLiteral("yyyy-MM-dd HH;mm;ss"));
}

QString ShownLogStamp(const QString& stamp) {
    return QString(stamp).replace(u';', u':');
}

TDateTime UniqueRunStart(const TJob& job, TDateTime start, const std::function<bool(const QString&)>& taken) {
    QDateTime moment = FromDateTimeValue(start);
    bool waited = false;
    while (true) {
        const QString stamp = LogFileStamp(ToDateTimeValue(moment));
        // LogList and the disk are both asked, as a log file may exist without an entry and an
        // entry without its file.
        if (!job.LogList.contains(stamp) && !FileExists(RunLogFilePath(job, stamp)) &&
            !(taken && taken(stamp)))
            return ToDateTimeValue(moment);
        // With a taken start of 14:07:09.300 and the clock still there, this sleeps 700 ms and
        // tries 14:07:10. A start that already lies a full second or more back skips the wait and
        // moves on by whole seconds.
        const QDateTime now = FromDateTimeValue(Now());
        if (!waited && moment.secsTo(now) <= 0) {
            // A run in the same second as the last one waits for the next second, so its name still
            // tells when it ran.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 - now.time().msec()));
            moment = FromDateTimeValue(Now());
            waited = true;
            continue;
        }
        // Still taken after that: the clock was set back past earlier runs. The next free second keeps
        // the names apart.
        moment = moment.addSecs(1);
    }
}

QString JobLogFolder(const TJob& job) {
    return JoinPath(job.JobOptions.Logging.PathForLogFiles, job.JobName);
}

QString RunLogFilePath(const TJob& job, const QString& stamp) {
    return JoinPath(JobLogFolder(job), stamp + LogFileExtension);
}

bool PrepareLogFolder(TJob& job, bool restoreRun) {
    const QString folder = JobLogFolder(job);
    if (DirectoryExists(folder) || QDir().mkpath(folder))
        return true;
    const QString text = restoreRun ? TR_NOOP("Unable to create folder for log files:")
                                    : TR_NOOP("Unable to create a folder for the log files:");
    AddToEventsLog(job.TranslateText(text) + u' ' + folder);
    return false;
}

// The file must be written before RemoveOldLogs runs, because that drops stamps without a file and
// would discard the new one. An error it logs therefore misses the text file but stays in
// LastResult.Log. The end time and the pruned LogList are set before the job file is saved.
void SaveRunLog(TJob& job, TDateTime runStart) {
    const QString stamp = LogFileStamp(runStart);
    if (DirectoryExists(JobLogFolder(job))) {
        WriteTextFileLines(RunLogFilePath(job, stamp), job.Run.LastResult.Log);
        job.LogList.append(stamp);
        job.RemoveOldLogs();
    }
    job.Run.LastResult.EndTime = Now();
    if (!Program().ClosingRequested)
        SaveLocalJobFile(job, LocalJobFilePath(job.ApplicationDirectory, job.JobName));
    // Reached on every path, also when the program is closing and the job file is not saved.
    job.Run.Status = jsNone;
}

QString HistoryExportPath(const TOptions& options, const QString& jobName) {
    return JoinPath(options.Logging.PathForLogFiles,
                    QStringLiteral("history - ") + jobName + LogFileExtension);
}

bool ExportHistory(const TJob& job, const TOptions& options) {
    const QString path = HistoryExportPath(options, job.JobName);
    // The result is not checked: if the folder cannot be made, the write below fails and reports
    // it.
    QDir().mkpath(QFileInfo(path).path());
    return WriteTextFileLines(path, job.BackupHistory);
}

// --- Records kept in the job -------------------------------------------------------------------------

void TJob::AddEventtoBackupHistory(const QString& event, bool AppendToLastString) {
    // An empty history has no last line to extend, so the event then starts a dated line of its
    // own even when appending was asked for.
    if (AppendToLastString && !BackupHistory.isEmpty())
        BackupHistory.last() += u' ' + event;
    else
        BackupHistory.append(DateTimeText(CurrentDateTime()) + QStringLiteral(": ") + event);
    // A negative setting counts as 0, and 0 empties the history, including the event just added.
    // With a limit of 500, a 501st line pushes out the oldest.
    const qsizetype limit = std::max(0, JobOptions.Logging.MaxNumberOfLinesInHistory);
    while (BackupHistory.size() > limit)
        BackupHistory.removeFirst();
}

void TJob::RemoveOldLogs() {
    // Runs backwards so that removeAt does not shift the entries still to be checked. Logs deleted
    // by hand thus stop counting towards the limit.
    for (qsizetype i = LogList.size() - 1; i >= 0; --i)
        if (!FileExists(RunLogFilePath(*this, LogList[i])))
            LogList.removeAt(i);
    const qsizetype limit = std::max(0, JobOptions.Logging.MaxNumberOfLogsForEachJob);
    while (LogList.size() > limit) {
        QFile oldest(RunLogFilePath(*this, LogList.first()));
        // The stamp leaves LogList only once its file is gone. After a failure the loop has to
        // stop, as it would meet the same first entry forever; the stamp stays, so the next call
        // tries again.
        if (!oldest.remove()) {
            AddErrorToRunLog(*this, TranslateText(QStringLiteral("Unable to remove the old log files.")) +
                                        u' ' + oldest.errorString());
            return;
        }
        LogList.removeFirst();
    }
}

void TJob::DeleteTempFiles() {
    const QString temp = JobOptions.General.PathForTempFiles;
    if (temp.isEmpty()) // no options copy yet: there is nothing of this job's to remove
        return;
    // Never through a folder another user holds or a link planted in its place.
    if (!QFileInfo::exists(temp) || PreparePrivateFolder(temp) != TPrivateFolderState::Ready)
        return;
    ForceDeleteTree(JoinPath(temp, JobName));
    ForceDeleteTree(CopyAheadFolder());
    const QString storageCopy = JoinPath(temp, JobName + QStringLiteral(".bmj"));
    if (FileExists(storageCopy))
        QFile::remove(storageCopy);
    // The copy a run keeps to store as the previous one beside the storage copy.
    const QString previousCopy = storageCopy + QStringLiteral(".previous");
    if (FileExists(previousCopy))
        QFile::remove(previousCopy);
    // Runs even when the storage copy itself is absent, since a save killed early may leave only
    // its sibling.
    RemoveUnfinishedSaves(temp, storageCopy);
}

QString TJob::CopyAheadFolder() const {
    return JoinPath(JobOptions.General.PathForTempFiles, JobName + QStringLiteral(":ahead"));
}

bool PrepareJobTempFolder(TJob& job) {
    const QString temp = job.JobOptions.General.PathForTempFiles;
    if (temp.isEmpty())
        return true;
    // PrepareTempFolder answers with an untranslated English text ending in a colon, or an empty
    // string on success, so the path goes after it.
    const QString problem = PrepareTempFolder(temp);
    if (problem.isEmpty())
        return true;
    AddErrorToRunLog(job, job.TranslateText(problem) + u' ' + temp);
    return false;
}

} // namespace morvane
