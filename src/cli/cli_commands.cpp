/*
 * Takes one command line from its words to an exit status. A table gives each command its options,
 * its argument counts and its function, and RunCli checks the words against it before touching
 * anything on disk. It then prepares the program's paths and options, takes the instance lock for
 * commands that change or run jobs, loads the catalogue and calls the function. When another
 * program holds the lock, the command is handed to it if it listens, or refused.
 */
#include "cli/cli_commands.h"

#include "cli/cli_forward.h"
#include "cli/cli_support.h"
#include "core/job_json.h"
#include "core/job_texts.h"
#include "core/jobs_catalogue.h"
#include "core/program_setup.h"
#include "formats/events_log.h"
#include "i18n/catalogue_loader.h"
#include "i18n/translation.h"
#include "options/options.h"
#include "options/options_file.h"
#include "options/temp_folder.h"
#include "platform/instance_lock.h"
#include "platform/program_state.h"
#include "platform/settings_store.h"
#include "platform/special_folders.h"
#include "platform/system_effects.h"

#include <QDir>
#include <QJsonDocument>

#include <functional>
#include <map>
#include <optional>

namespace morvane {

namespace {

// One row of the command table. valueOptions take a value after them, flags stand alone, and both
// positional limits are inclusive. The rows below are written in this field order, so a swapped
// pair of sets would still compile.
struct TCommand {
    QSet<QString> valueOptions;
    QSet<QString> flags;
    int minPositional;
    int maxPositional;
    std::function<int(TJobsCatalogue&, const TCliArguments&)> run;
};

QString KindText(const TJob& job) {
    return job.JobKind() == TJob::Kind::FilesAndFolders ? Translate(QStringLiteral("Files and folders"))
                                                        : Translate(QStringLiteral("Drive image"));
}

// One job a line in four tab-separated columns: name, kind, destination, last result. An empty
// catalogue prints nothing and still succeeds.
int ListJobs(TJobsCatalogue& catalogue, const TCliArguments&) {
    for (int i = 0; i < catalogue.Count(); ++i) {
        const TJob& job = catalogue.At(i);
        Out() << job.JobName << '\t' << KindText(job) << '\t' << job.Settings.DestinationPath << '\t'
              << LastResultText(job) << '\n';
    }
    Out().flush();
    return ExitOk;
}

// JSON is the only form there is, so the switch is required, and its absence is a usage error
// found before the job is looked up.
int ShowJob(TJobsCatalogue& catalogue, const TCliArguments& arguments) {
    if (!arguments.Has(QStringLiteral("--json")))
        return Usage(QStringLiteral("show takes a job name and --json."));
    const TJob* job = FindJob(catalogue, arguments.positional.first());
    if (!job)
        return ExitUnknownJob;
    Out() << QString::fromUtf8(QJsonDocument(JobToJson(*job)).toJson(QJsonDocument::Indented));
    Out().flush();
    return ExitOk;
}

// Built at the first call and kept until the program ends, so the reference RunCli takes to a row
// stays valid while the command runs. A new command that changes or runs jobs must also be added
// to ChangesJobs, or it will run without the lock.
const std::map<QString, TCommand>& Commands() {
    static const std::map<QString, TCommand> commands = {
        {QStringLiteral("list"), {{}, {}, 0, 0, ListJobs}},
        {QStringLiteral("show"), {{}, {QStringLiteral("--json")}, 1, 1, ShowJob}},
        {QStringLiteral("new"),
         {{QStringLiteral("--source"), QStringLiteral("--dest"), QStringLiteral("--type"),
           QStringLiteral("--full-every"), QStringLiteral("--keep"), QStringLiteral("--include"),
           QStringLiteral("--exclude"), QStringLiteral("--user")},
          {QStringLiteral("--prune-before"), QStringLiteral("--password-stdin")},
          1,
          1,
          NewJob}},
        {QStringLiteral("backup"), {{}, {}, 1, 1, BackupJob}},
        {QStringLiteral("points"), {{}, {}, 1, 1, ListRestorePoints}},
        {QStringLiteral("restore"),
         {{QStringLiteral("--to"), QStringLiteral("--point"), QStringLiteral("--only"),
           QStringLiteral("--if-exists")},
          {QStringLiteral("--latest"), QStringLiteral("--keep-privileges"), QStringLiteral("--to-original")},
          1,
          1,
          RestoreJob}},
        {QStringLiteral("log"), {{}, {}, 1, 2, PrintRunLog}},
        {QStringLiteral("history"), {{}, {}, 1, 1, PrintHistory}},
        {QStringLiteral("import"),
         {{QStringLiteral("--user")},
          {QStringLiteral("--password-stdin"), QStringLiteral("--yes")},
          1,
          1,
          ImportJob}},
        {QStringLiteral("remove"), {{}, {QStringLiteral("--with-backups")}, 1, 1, RemoveJob}},
        {QStringLiteral("rename"), {{}, {}, 2, 2, RenameJobCommand}},
        {QStringLiteral("duplicate"), {{}, {}, 1, 2, DuplicateJobCommand}},
        {QStringLiteral("schedule"),
         {{QStringLiteral("--weekdays"), QStringLiteral("--month-days"), QStringLiteral("--at")},
          {QStringLiteral("--off"), QStringLiteral("--catch-up"), QStringLiteral("--shutdown")},
          1,
          1,
          ScheduleJob}},
        {QStringLiteral("run-scheduler"), {{}, {}, 0, 0, RunScheduler}},
        {QStringLiteral("ls"),
         {{QStringLiteral("--point")},
          {QStringLiteral("--latest"), QStringLiteral("--json")},
          1,
          2,
          ListPointEntries}},
        {QStringLiteral("versions"), {{}, {}, 2, 2, ListEntryVersions}},
        {QStringLiteral("find"),
         {{QStringLiteral("--point")},
          {QStringLiteral("--latest"), QStringLiteral("--all-points")},
          2,
          2,
          FindPointEntries}},
        {QStringLiteral("cat"),
         {{QStringLiteral("--point")}, {QStringLiteral("--latest")}, 2, 2, PrintStoredFile}},
    };
    return commands;
}

// Commands that change jobs or run them. Only one program of a user may own the jobs at a time, or
// two runs of one job could write the same backup chain and one program's save undo the other's.
bool ChangesJobs(const QString& name) {
    static const QSet<QString> names = {
        QStringLiteral("new"),    QStringLiteral("backup"),    QStringLiteral("restore"),
        QStringLiteral("import"), QStringLiteral("remove"),    QStringLiteral("schedule"),
        QStringLiteral("rename"), QStringLiteral("duplicate"), QStringLiteral("run-scheduler")};
    return names.contains(name);
}

// Tells two cases apart: the lock could not be tried at all, which Problem describes, or someone
// else holds it. The process number is added only when the holder is known, that is, above 0.
QString LockRefusal(const TInstanceLock& lock) {
    if (!lock.Problem().isEmpty())
        return QStringLiteral("Unable to take the instance lock: ") + lock.Problem();
    const int64_t holder = TInstanceLock::HolderProcessId(InstanceLockPath(Program().ApplicationDirectory));
    return QStringLiteral("Another Morvane Backup program of this user is running") +
           (holder > 0 ? QStringLiteral(" (process %1)").arg(holder) : QString()) +
           QStringLiteral(" and owns the jobs. Stop it first, or let it do this.");
}

// Empty when the count fits. For "log", with limits 1 and 2, one or two arguments pass and three
// give "log: wrong number of arguments."
QString PositionalProblem(const QString& name, const TCommand& command, qsizetype count) {
    if (count >= command.minPositional && count <= command.maxPositional)
        return QString();
    if (name == u"list")
        return QStringLiteral("list takes no arguments.");
    if (name == u"show")
        return QStringLiteral("show takes a job name and --json.");
    return name + QStringLiteral(": wrong number of arguments.");
}

// What the desktop program does at start, without its effects on the session: the language, the
// application directories, the options (defaults when there is no file), the log and temporary
// folders.
void PrepareProgram() {
    // Comes first, because the steps below build on the paths in Program().
    InitProgramPaths();
    LoadCatalogue(FindDataFile(QStringLiteral("transl.dt")), TSettingsStore(), SystemUiLanguagePrimaryId());
    QString errorText;
    if (!PrepareApplicationDirectories(Program(), &errorText))
        Fail(errorText, ExitFailure);
    TOptions& options = GlobalOptions();
    // The order counts: defaults first, then the file over them, so settings absent from the file
    // keep a value, then the texts of the catalogue loaded above. The folders made below take
    // their paths from the result.
    options = DefaultOptions();
    LoadOptions(options, OptionsFilePath(Program().ApplicationDirectory));
    CopyCatalogueToOptions(options, Catalogue());
    QDir().mkpath(options.Logging.PathForLogFiles);
    PrepareTempFolder(options.General.PathForTempFiles); // a run says what is wrong with it
    TakePendingEvents(); // the directories' creation lines are the desktop program's events panel's
}

} // namespace

// The help and version switches are answered before any preparation, so they work without
// application directories.
int RunCli(const QStringList& arguments) {
    if (arguments.isEmpty())
        return Usage(QString());
    if (arguments.first() == u"--help" || arguments.first() == u"-h")
        return Help();
    if (arguments.first() == u"--version") {
        Out() << QStringLiteral("morvane-cli %1\n").arg(QStringLiteral(MORVANE_VERSION));
        Out().flush();
        return ExitOk;
    }
    const auto found = Commands().find(arguments.first());
    if (found == Commands().end())
        return Usage(QStringLiteral("Unknown command: ") + arguments.first());
    const TCommand& command = found->second;
    // The command word is cut off here, but forwarding below sends the whole list, because the
    // receiver needs the word as well.
    const TCliArguments parsed(arguments.mid(1), command.valueOptions, command.flags);
    if (!parsed.problem.isEmpty())
        return Usage(parsed.problem);
    const QString problem = PositionalProblem(found->first, command, parsed.positional.size());
    if (!problem.isEmpty())
        return Usage(problem);

    PrepareProgram();
    // Declared outside the block so that the lock lasts until the command has returned. It is also
    // declared before the catalogue, which is therefore destroyed while the lock is still held.
    std::optional<TInstanceLock> lock;
    // A tool started by the lock holder skips the lock: its parent has it, so trying to take it
    // here would only fail.
    if (ChangesJobs(found->first) && !DelegatedByLockHolder()) {
        lock.emplace(InstanceLockPath(Program().ApplicationDirectory));
        if (!lock->Held()) {
            // The desktop program owns the jobs: it does the command itself.
            if (lock->Problem().isEmpty() && found->first != u"run-scheduler") {
                // No status means that nobody listened, and the refusal below follows.
                // run-scheduler is not forwarded, nor is a command whose lock failed with a
                // problem of its own.
                if (const std::optional<int> status = ForwardToDesktopProgram(arguments))
                    return *status;
            }
            // Scripts can tell a run that did not start from other failures: a refused "backup"
            // ends with 2, a refused "rename" with 1.
            const bool run = found->first == u"backup" || found->first == u"restore";
            return Fail(LockRefusal(*lock), run ? ExitCancelled : ExitFailure);
        }
    }
    // Loaded only after the lock is settled, so a command that changes jobs starts from a list no
    // other program is rewriting.
    TJobsCatalogue catalogue(Program().ApplicationDirectory);
    catalogue.LoadJobsListAndJobs();
    // Goes to the error stream, so the output of "list" or "show --json" holds nothing but the
    // answer.
    PrintEvents(Err());
    InstallInterruptHandlers();
    return command.run(catalogue, parsed);
}

} // namespace morvane
