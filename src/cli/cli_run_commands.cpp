// The commands that run a job or read what its runs left: backup, points, restore, log and history.

#include "cli/cli_commands.h"
#include "cli/cli_support.h"
#include "core/jobs_catalogue.h"
#include "engine/restore_run.h"
#include "formats/text_file.h"
#include "i18n/translation.h"
#include "jobs/run_log.h"
#include "platform/file_system.h"
#include "scheduler/job_starter.h"

#include <QFile>

namespace morvane {

namespace {

// A files-and-folders job of that name for the restore commands, or nullptr after saying why not;
// `status` is the exit status.
TJob_FilesAndFolders* FindFilesJob(const TJobsCatalogue& catalogue, const QString& name, int* status) {
    TJob* job = FindJob(catalogue, name);
    if (!job) {
        *status = ExitUnknownJob;
        return nullptr;
    }
    // The real type of the job decides, not a stored field. Restore and points need the
    // files-and-folders members, so another kind of job is refused here, before either command
    // does any work on it.
    auto* files = dynamic_cast<TJob_FilesAndFolders*>(job);
    if (!files)
        *status =
            Fail(QStringLiteral("\"") + job->JobName +
                     QStringLiteral("\" is a drive-image job: its images are restored from the system's "
                                    "recovery environment, not by morvane-cli."),
                 ExitCancelled);
    return files;
}

// Writes the log of the job's last result as it stands at the time of the call. The flush puts
// these lines out before whatever the caller reports next.
void PrintLog(const TJob& job, QTextStream& stream) {
    for (const QString& line : job.Run.LastResult.Log)
        stream << line << '\n';
    stream.flush();
}

// Answers the restore's questions from the command line.
class TCliRestoreDialogs final : public IRestoreDialogs {
public:
    TCliRestoreDialogs(QString output, std::optional<int> point, bool latest, bool keepPrivileges)
        : output_(std::move(output)), point_(point), latest_(latest), keepPrivileges_(keepPrivileges) {}

    // The directory suggested by the restore is ignored in favour of --to. The folder has to exist
    // already, as it is not created here. Fail is called for its message alone; its status is
    // dropped, and returning nothing tells the restore that no folder was chosen.
    std::optional<QString> ChooseOutputDirectory(const QString&) override {
        if (DirectoryExists(output_))
            return output_;
        Fail(QStringLiteral("The output folder does not exist: ") + output_, ExitCancelled);
        return std::nullopt;
    }
    void ShowRestorePointsLoading() override {}
    void CloseRestorePoints() override {}
    // Returns an index from 0, while the user counts from 1. With five points, --latest gives 4
    // and --point 2 gives 1; --point 6 gives nothing and prints the range 1 to 5. The last entry
    // is taken as the latest, so this depends on the list being in order of age.
    std::optional<int> ChooseRestorePoint(const QStringList& shownNames) override {
        if (latest_ && !shownNames.isEmpty())
            return static_cast<int>(shownNames.size()) - 1;
        // The upper bound can be tested only here, where the list is known; RestoreJob has already
        // refused numbers below 1.
        if (point_ && *point_ >= 1 && *point_ <= shownNames.size())
            return *point_ - 1;
        if (shownNames.isEmpty())
            Err() << "The job has no restore points.\n";
        else
            Err() << "Choose a restore point with --point N (1 to " << shownNames.size()
                  << ") or --latest.\n";
        Err().flush();
        return std::nullopt;
    }
    void ShowErrorMessage(const QString& text) override { Fail(text, ExitCancelled); }
    // No prompt is made during a restore: the answer is an empty string, whatever texts are passed
    // in.
    QString AskPassword(const QString&, const QString&) override { return QString(); }
    bool KeepPrivileges() const override { return keepPrivileges_; }

private:
    QString output_;
    // Counted from 1 as the user typed it, and empty when --point was not given.
    std::optional<int> point_;
    bool latest_;
    bool keepPrivileges_;
};

} // namespace

int BackupJob(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    TJob* job = FindJob(catalogue, arguments.positional.first());
    if (!job)
        return ExitUnknownJob;
    // The starter is a temporary that is gone after this statement, so the wait below follows the
    // run through the job itself and takes the exit status from it.
    TJobStarter(CliRunContext()).StartBackup(*job);
    // The imaging tool reports its own progress; file counters belong to files-and-folders runs.
    return WaitForRun(*job, job->JobKind() == TJob::Kind::FilesAndFolders);
}

int ListRestorePoints(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    int status = ExitOk;
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, arguments.positional.first(), &status);
    if (!job)
        return status;
    // The run context is handed over before the points are read, because the reading reports its
    // warnings and log through the job.
    job->TakeRunContext(CliRunContext());
    TRestorePoints points;
    // The last result may already hold warnings from before, so the count is remembered and only a
    // rise prints the log. With 2 before and 3 after it is printed; with 2 and 2 it is not.
    const int warningsBefore = job->Run.LastResult.WarningsCount;
    const QString failure = ReadRestorePoints(*job, points);
    if (!failure.isEmpty()) {
        PrintLog(*job, Err());
        return Fail(failure, ExitFailure);
    }
    // Points read from elsewhere than the storage copy (its previous copy, the backup folders) say so.
    if (job->Run.LastResult.WarningsCount > warningsBefore)
        PrintLog(*job, Err());
    // A mirror has no numbered points to list, so one word stands for it. The word is printed even
    // when the last run did not finish; the message and the exit status then tell the difference.
    if (job->Specific.Backup.BackupType == btSync) {
        Out() << "mirror\n";
        Out().flush();
        return points.UnfinishedMirror
                   ? Fail(QStringLiteral("The last mirror run did not finish."), ExitFailure)
                   : ExitOk;
    }
    // The number printed is the one --point takes: index 0 is shown as 1, and ChooseRestorePoint
    // subtracts the 1 again.
    for (qsizetype i = 0; i < points.Names.size(); ++i)
        Out() << (i + 1) << '\t' << ShownRestorePointName(points.Names[i]) << '\n';
    Out().flush();
    return ExitOk;
}

// What the options choose to restore; a usage problem in `problem`.
TRestoreSelection SelectionOf(const TCliArguments& arguments, QString& problem) {
    // The tests below form one chain, so the first problem found is the one reported. `problem`
    // must come in empty, because an empty text at the end means that the selection may be used.
    TRestoreSelection selection;
    selection.Entries = arguments.Values(QStringLiteral("--only"));
    selection.ToOriginalPlace = arguments.Has(QStringLiteral("--to-original"));
    const bool into = arguments.Has(QStringLiteral("--to"));
    if (into && selection.ToOriginalPlace)
        problem = QStringLiteral("--to and --to-original exclude each other.");
    else if (!into && !selection.ToOriginalPlace)
        problem = QStringLiteral("restore needs --to DIR.");
    else if (selection.Entries.isEmpty() && selection.ToOriginalPlace)
        problem = QStringLiteral("--to-original restores what --only PATH names.");
    else if (selection.Entries.isEmpty() && arguments.Has(QStringLiteral("--if-exists")))
        problem = QStringLiteral("--if-exists goes with --only PATH.");
    // The command line never asks: what to do with the user's files at the original place is said
    // beforehand.
    if (problem.isEmpty() && selection.ToOriginalPlace && !arguments.Has(QStringLiteral("--if-exists")))
        problem = QStringLiteral("--to-original needs --if-exists keep-both, overwrite or skip for files "
                                 "that are already there.");
    // Stops here on a problem, or when --if-exists was not given, which leaves IfExists as
    // TRestoreSelection set it up. Only a restore into --to can get this far without the option.
    if (!problem.isEmpty() || !arguments.Has(QStringLiteral("--if-exists")))
        return selection;
    // The three words are compared exactly, so "Skip" is refused, and no answer is assumed for a
    // word that is not known.
    const QString answer = arguments.Value(QStringLiteral("--if-exists"));
    if (answer == u"keep-both")
        selection.IfExists = TIfExists::KeepBoth;
    else if (answer == u"overwrite")
        selection.IfExists = TIfExists::Overwrite;
    else if (answer == u"skip")
        selection.IfExists = TIfExists::Skip;
    else
        problem = QStringLiteral("--if-exists takes keep-both, overwrite or skip.");
    return selection;
}

// The options are checked in full before the job is looked up, so a wrong combination is a usage
// error even when the job does not exist. After that the dialogs object answers in place of a
// user.
int RestoreJob(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    QString problem;
    const TRestoreSelection selection = SelectionOf(arguments, problem);
    if (!problem.isEmpty())
        return Usage(problem);
    if (arguments.Has(QStringLiteral("--point")) && arguments.Has(QStringLiteral("--latest")))
        return Usage(QStringLiteral("--point and --latest exclude each other."));
    std::optional<int> point;
    if (arguments.Has(QStringLiteral("--point"))) {
        bool ok = false;
        // toInt gives 0 for text that is no number, so `ok` and the lower bound are both tested.
        // "0", "-3" and "abc" all end in the usage message.
        point = arguments.Value(QStringLiteral("--point")).toInt(&ok);
        if (!ok || *point < 1)
            return Usage(QStringLiteral("--point takes the number that points shows."));
    }
    int status = ExitOk;
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, arguments.positional.first(), &status);
    if (!job)
        return status;
    // A local that lives until the function returns, so it outlasts both StartRestore and the wait
    // for the run.
    TCliRestoreDialogs dialogs(arguments.Value(QStringLiteral("--to")), point,
                               arguments.Has(QStringLiteral("--latest")),
                               arguments.Has(QStringLiteral("--keep-privileges")));
    StartRestore(*job, dialogs, CliRunContext(), selection);
    // Both conditions together mean that no restore run was begun, so there is nothing to wait for
    // and the command ends as cancelled.
    if (job->Run.Status == jsNone && job->Run.Operation != joRestore) {
        // The restore ended before its run: the reason is on stderr already, the log says more.
        PrintLog(*job, Err());
        PrintEvents(Err());
        return ExitCancelled;
    }
    const int ended = WaitForRun(*job, false);
    // A restore of chosen entries says which of them did not come back, and why.
    if (ended != ExitOk && !selection.WholePoint())
        PrintLog(*job, Err());
    return ended;
}

// Without a stamp the last entry of LogList is printed; with one, exactly that log, or an error if
// the job has no such entry.
int PrintRunLog(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    TJob* job = FindJob(catalogue, arguments.positional.first());
    if (!job)
        return ExitUnknownJob;
    job->TakeRunContext(CliRunContext());
    // This has to come before last() below, which must not be called on an empty list.
    if (job->LogList.isEmpty())
        return Fail(QStringLiteral("The job has no run logs."), ExitFailure);
    QString stamp = job->LogList.last();
    if (arguments.positional.size() > 1) {
        // The listed stamps have semicolons where a time has colons, so a stamp may be typed
        // either way: "10:30" is looked up as "10;30". Only a stamp found in the list goes on to
        // form a file path, and the error message repeats the text as it was typed.
        stamp = QString(arguments.positional[1]).replace(u':', u';');
        if (!job->LogList.contains(stamp))
            return Fail(QStringLiteral("No run log of the job has the stamp ") + arguments.positional[1] +
                            QStringLiteral("."),
                        ExitFailure);
    }
    QFile file(RunLogFilePath(*job, stamp));
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Unable to read the run log: ") + file.fileName(), ExitFailure);
    for (const QString& line : SplitTextLines(file.readAll()))
        Out() << line << '\n';
    Out().flush();
    return ExitOk;
}

int PrintHistory(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    const TJob* job = FindJob(catalogue, arguments.positional.first());
    if (!job)
        return ExitUnknownJob;
    // The lines come out in the order the job keeps them. A job without history prints nothing and
    // still ends with success.
    for (const QString& line : job->BackupHistory)
        Out() << line << '\n';
    Out().flush();
    return ExitOk;
}

} // namespace morvane
