// The commands that change the job catalogue: new, import, duplicate, rename and remove.

#include "cli/cli_commands.h"
#include "cli/cli_support.h"
#include "core/job_commands.h"
#include "core/job_import.h"
#include "core/jobs_catalogue.h"
#include "formats/events_log.h"
#include "i18n/translation.h"
#include "platform/file_names.h"
#include "platform/program_state.h"
#include "platform/terminal_input.h"

#include <cstdio>
#include <optional>

namespace morvane {

namespace {

// The message for a name the catalogue refuses; empty when the name may be used.
QString NameProblem(const TJobsCatalogue& catalogue, const QString& typed, QString* trimmed) {
    // CheckJobName does the judging; this only sorts its answer into a cleaned name and a message.
    // The name is written to `trimmed` before the verdict is looked at, so a caller must test the
    // returned text first and use the name only when that text is empty.
    const TJobNameResult checked = CheckJobName(catalogue, typed);
    *trimmed = checked.Name;
    // An empty name gets its own wording here. For other verdicts the catalogue's message is
    // passed on, and an empty message is what tells the callers to go on.
    if (checked.Check == TJobNameCheck::Empty)
        return QStringLiteral("The job name is empty.");
    return checked.Message;
}

// The comparison is exact and case-sensitive: "full" gives btFull, while "Full" or an unknown word
// gives nothing, which ReadNewJobSettings turns into a usage problem.
std::optional<TBackupType> BackupTypeOf(const QString& text) {
    if (text == u"mirror")
        return btSync;
    if (text == u"full")
        return btFull;
    if (text == u"incremental")
        return btInc;
    return std::nullopt;
}

// Text that is no number and a number outside the valid range both end as nothing. `ok` has to be
// tested as well as the value, because toInt returns 0 for text like "abc", and 0 would otherwise
// look like a count the user had typed.
std::optional<int32_t> CountOf(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && IsValidCopyCount(value) ? std::optional<int32_t>(value) : std::nullopt;
}

// The password on the standard input, one line. Its bytes are kept: those that are not UTF-8 through
// the mapping file names use (U+DC80 + byte), so the share is given them back as they came. Nothing
// when the line is empty.
std::optional<QString> ReadPasswordFromStdin() {
    const QByteArray bytes = ReadSecretLine((Translate(QStringLiteral("Password:")) + u' ').toUtf8());
    if (bytes.isEmpty())
        return std::nullopt;
    return NameFromBytes(bytes);
}

// Shared by new and import, which return its result directly, so an empty password ends both with
// the usage status before a job is created or read.
int RefuseEmptyPassword() {
    return Fail(Translate(QStringLiteral("The password given on the standard input is empty.")), ExitUsage);
}

// Reads the settings of a new job from the arguments; the usage problem, or empty.
QString ReadNewJobSettings(TNewFilesJobSettings& settings, const TCliArguments& arguments) {
    // --source may be given several times and Values collects them all. --dest is only tested for
    // presence here; its value is read at the end, once the other options have passed.
    settings.Sources = arguments.Values(QStringLiteral("--source"));
    if (settings.Sources.isEmpty() || !arguments.Has(QStringLiteral("--dest")))
        return QStringLiteral("new needs at least one --source and a --dest.");
    const bool include = arguments.Has(QStringLiteral("--include"));
    const bool exclude = arguments.Has(QStringLiteral("--exclude"));
    // Both options fill the same FilterType and Extensions below, so a job can hold only one of
    // the two filters.
    if (include && exclude)
        return QStringLiteral("--include and --exclude exclude each other.");
    // Without --type the field stays as TNewFilesJobSettings set it up. A word that is given but
    // not known is refused rather than replaced by a default.
    if (arguments.Has(QStringLiteral("--type"))) {
        settings.BackupType = BackupTypeOf(arguments.Value(QStringLiteral("--type")));
        if (!settings.BackupType)
            return QStringLiteral("--type is mirror, full or incremental.");
    }
    // Each pair ties an option to the address of the field it fills, so both counts pass through
    // the same check and the same message. Another count option needs only another pair.
    for (const auto& [option, field] :
         {std::pair{QStringLiteral("--full-every"), &settings.FullBackupEveryCopies},
          std::pair{QStringLiteral("--keep"), &settings.FullCopiesToKeep}}) {
        // An option that was not given leaves its field untouched, which keeps "not said" apart
        // from a count of 0.
        if (!arguments.Has(option))
            continue;
        *field = CountOf(arguments.Value(option));
        if (!*field)
            return option + QStringLiteral(" takes a number of 0 or more.");
    }
    settings.RemoveOldBackupsFirst = arguments.Has(QStringLiteral("--prune-before"));
    // Both options carry their extensions as one text; which option was given decides only the
    // filter type. With neither, the filter fields are left alone.
    if (include || exclude) {
        settings.FilterType = include ? ftIncludeOnly : ftExclude;
        settings.Extensions =
            arguments.Value(include ? QStringLiteral("--include") : QStringLiteral("--exclude"));
    }
    settings.Destination = arguments.Value(QStringLiteral("--dest"));
    settings.NetworkUser = arguments.Value(QStringLiteral("--user"));
    return QString();
}

} // namespace

// The checks run from the name to the options to the password, so nobody is asked for a password
// for a command that would be refused anyway. Nothing is handed to the catalogue until all three
// have passed.
int NewJob(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    const QString typed = arguments.positional.first();
    QString name;
    // A refused name ends with the failure status, a wrong option with the usage status. The
    // cleaned name lands in `name`, but `typed` is kept, since CreateFilesJob takes both.
    if (const QString problem = NameProblem(catalogue, typed, &name); !problem.isEmpty())
        return Fail(problem, ExitFailure);
    TNewFilesJobSettings settings;
    if (const QString problem = ReadNewJobSettings(settings, arguments); !problem.isEmpty())
        return Usage(problem);
    if (arguments.Has(QStringLiteral("--password-stdin"))) {
        const std::optional<QString> password = ReadPasswordFromStdin();
        if (!password)
            return RefuseEmptyPassword();
        settings.NetworkPassword = *password;
    }
    const TJobCommandResult result = CreateFilesJob(catalogue, name, typed, settings);
    switch (result.Outcome) {
    case TJobCommandOutcome::Done:
        PrintEvents(Out());
        return ExitOk;
    // The events are the whole report in this case, so they go to stderr and no message is added.
    case TJobCommandOutcome::JobsListNotSaved:
        PrintEvents(Err());
        return ExitFailure;
    // These outcomes share one ending: the message from the result goes through Fail after the
    // switch, and no events are printed.
    case TJobCommandOutcome::Refused:
    case TJobCommandOutcome::JobFileNotSaved:
    case TJobCommandOutcome::Failed:
        break;
    }
    return Fail(result.Message, ExitFailure);
}

// The job's name is taken from the path of the copy, not from an argument. The job is read first,
// shown second, and added only with --yes, so the same command without --yes serves as a preview.
int ImportJob(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    const QString path = arguments.positional.first();
    const std::optional<QString> typed = JobNameOfStorageCopy(path);
    if (!typed)
        return Usage(QStringLiteral("import takes the path of a job's storage copy (.bmj)."));
    // Two separate checks: first whether the name taken from the storage copy is acceptable in
    // itself, then whether the catalogue accepts it. Both must pass before the password is asked
    // for and the copy is read.
    if (const QString problem = StorageCopyNameProblem(*typed); !problem.isEmpty())
        return Fail(problem, ExitFailure);
    QString name;
    if (const QString problem = NameProblem(catalogue, *typed, &name); !problem.isEmpty())
        return Fail(problem, ExitFailure);

    // A copy on a share that needs a user name is read with the one given; the job's own are inside it.
    const QString user = arguments.Value(QStringLiteral("--user"));
    QString password;
    if (arguments.Has(QStringLiteral("--password-stdin"))) {
        const std::optional<QString> given = ReadPasswordFromStdin();
        if (!given)
            return RefuseEmptyPassword();
        password = *given;
    }
    TImportedJob imported = ReadJobFromStorage(path, name, user, password, CliRunContext());
    // A job file says where the user's files go: nothing is added before the user has seen that.
    if (imported.Job) {
        // The summary is printed with --yes too, so the output of an import shows what was added.
        // Without --yes the command ends with the failure status, which tells a script that the
        // catalogue did not change.
        Out() << ImportedJobSummary(*imported.Job) << '\n';
        if (!arguments.Has(QStringLiteral("--yes")))
            return Fail(Translate(QStringLiteral("The job was not added. Check its sources and destination, "
                                                 "then import it again with --yes.")),
                        ExitFailure);
        // Called only past the --yes test, so a preview run never reaches it. It works on the
        // imported job before AddImportedJob receives it.
        TakeOverImportedJob(imported, path, CliRunContext());
    }
    // Also reached when no job could be read; the outcome and message of the result then report
    // it. `imported` is moved from here, so nothing below may use it.
    const TJobCommandResult result = AddImportedJob(catalogue, std::move(imported), name);
    // All on stderr, from detail to conclusion: the log lines, the events, then the message that
    // closes the command.
    if (result.Outcome == TJobCommandOutcome::Failed) {
        for (const QString& line : result.Log)
            Err() << line << '\n';
        PrintEvents(Err());
        return Fail(result.Message, ExitFailure);
    }
    if (result.Outcome == TJobCommandOutcome::JobFileNotSaved) {
        PrintEvents(Err());
        return Fail(result.Message, ExitFailure);
    }
    // Only Done counts as success from here on. The other outcomes left report through their
    // events, sent to stderr without a further message.
    const bool saved = result.Outcome == TJobCommandOutcome::Done;
    PrintEvents(saved ? Out() : Err());
    return saved ? ExitOk : ExitFailure;
}

int RemoveJob(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    TJob* job = FindJob(catalogue, arguments.positional.first());
    if (!job)
        return ExitUnknownJob;
    // A drive-image job's images go through the imaging tool, which needs this program's rights to be
    // enough: the command line never restarts itself elevated.
    const TJobCommandResult result = RemoveJobFromCatalogue(
        catalogue, *job, arguments.Has(QStringLiteral("--with-backups")), CliRunContext());
    // The events are printed whatever the outcome was, so what the removal did is visible even
    // when a failure message follows.
    PrintEvents(Out());
    if (result.Outcome == TJobCommandOutcome::Failed)
        return Fail(result.Message, ExitFailure);
    return ExitOk;
}

// The second argument is optional. Without it NextDuplicateName proposes a name from the source's,
// and that proposal passes through the same NameProblem check as a typed one.
int DuplicateJobCommand(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    const TJob* source = FindJob(catalogue, arguments.positional.first());
    if (!source)
        return ExitUnknownJob;
    const QString typed = arguments.positional.size() > 1 ? arguments.positional.at(1)
                                                          : NextDuplicateName(catalogue, source->JobName);
    QString name;
    if (const QString problem = NameProblem(catalogue, typed, &name); !problem.isEmpty())
        return Fail(problem, ExitFailure);
    const TJobCommandResult result = DuplicateJob(catalogue, *source, name, typed);
    // Only this outcome is reported by its message. The others are told by the events, and Done
    // alone sends those to stdout.
    if (result.Outcome == TJobCommandOutcome::JobFileNotSaved)
        return Fail(result.Message, ExitFailure);
    const bool saved = result.Outcome == TJobCommandOutcome::Done;
    PrintEvents(saved ? Out() : Err());
    return saved ? ExitOk : ExitFailure;
}

// Needs two arguments, the job and its new name: both are read here without counting them, so the
// caller must have made sure they are there.
int RenameJobCommand(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    TJob* job = FindJob(catalogue, arguments.positional.first());
    if (!job)
        return ExitUnknownJob;
    const TRenameCheck check = CheckRename(catalogue, *job, arguments.positional.at(1));
    if (!check.Message.isEmpty())
        return Fail(check.Message, ExitFailure);
    // No message and no go-ahead leaves two cases, told apart by the name: an empty one is a usage
    // error, while a job that already has the name is a success with nothing to do.
    if (!check.Proceed) {
        if (check.Name.isEmpty())
            return Usage(QStringLiteral("The new job name is empty."));
        Out() << "The job is named " << check.Name << " already.\n";
        return ExitOk;
    }
    // The order is fixed: the job gets its run context, ChangeName does its part and returns the
    // steps, and FinishRename needs those steps to settle the catalogue and give the outcome.
    job->TakeRunContext(CliRunContext());
    const TRenameSteps steps = ChangeName(*job, check.Name, Program().ApplicationDirectory);
    const TJobCommandResult result = FinishRename(catalogue, *job, check.Name, steps);
    // One flag picks the stream for both the log lines and the events, so they stay together:
    // stdout when the rename is done, stderr otherwise.
    const bool done = result.Outcome == TJobCommandOutcome::Done;
    for (const QString& line : result.Log)
        (done ? Out() : Err()) << line << '\n';
    PrintEvents(done ? Out() : Err());
    if (result.Outcome == TJobCommandOutcome::Failed)
        return Fail(result.Message, ExitFailure);
    return done ? ExitOk : ExitFailure;
}

} // namespace morvane
